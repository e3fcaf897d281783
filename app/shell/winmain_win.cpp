// Entry point of the operator program: refuses to start without its two
// libraries, starts GDI+, applies the stored theme and language, registers
// the main window class, builds the window tree and runs the message loop;
// after the loop it releases the theme objects before GDI+ shuts down.
// GUI thread (the process's first thread).
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include "firmware_check_win.h"
#include "main_window_win.h"
#include "splash_win.h"
#include "startup_services_win.h"
#include "config_file.h"
#include "fonts_win.h"
#include "key_route_win.h"
#include "library_binding_win.h"
#include "machine_state.h"
#include "screen_services_win.h"
#include "theme_win.h"
#include "ui_language_win.h"
#include "window_tree_win.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // The view library is tested first; the boxes are the system's, in
  // English, because nothing of the interface exists yet.
  if (!CheckLibrariesOrReport()) return 0;
  // The sequencers measure with the same tick as the rest of Windows.
  SetNowMsSource([]() -> uint32_t { return GetTickCount(); });
  InstallScreenServices();

  FixDataPathsAtStartUp();

  Gdiplus::GdiplusStartupInput gdiplus_input;  // version 1, no callback, no external codecs
  ULONG_PTR gdiplus_token = 0;
  Gdiplus::GdiplusStartup(&gdiplus_token, &gdiplus_input, nullptr);

  SetDarkMode(ReadConfigDarkMode());
  const ThemePalette& palette = DarkMode() ? DarkPalette : LightPalette;
  ApplyThemePalette(palette);
  SetUiLanguage(ReadConfigLanguage());

  WNDCLASSW wc{};
  wc.lpfnWndProc = MainWndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = CreateClassBackgroundBrush(palette);
  wc.lpszClassName = kMainWindowClass;
  RegisterClassW(&wc);

  if (!InitInstance(instance)) return 0;

  CheckDeveloperFirmware();

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    RouteInputMessage(msg);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  // Every GDI+ object must go before GDI+ itself.
  ReleaseSplashResources();
  ReleaseThemeObjects();
  ReleaseFontCache();
  Gdiplus::GdiplusShutdown(gdiplus_token);
  return static_cast<int>(msg.wParam);
}
