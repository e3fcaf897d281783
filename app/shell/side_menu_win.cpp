// The MENU button and the side-menu drawer. The drawer's slide, hooks and
// painting are not in the program yet: the button shows its face and the
// drawer window exists, hidden. Its commands arrive as WM_COMMAND with the
// element's hit code (from the drawer's button-up); Open File and the
// recent-file rows load through the program loader. GUI thread only.
#include "side_menu_win.h"

#include <objidl.h>

#include <commctrl.h>

#include "draw_kit_win.h"
#include "machine_state.h"
#include "program_loader_win.h"
#include "theme_win.h"

namespace {

OffscreenCache g_menu_button_buffer;  // the MENU button's back buffer

void PaintMenuButton(HWND window) {
  PaintWithBackBuffer(window, g_menu_button_buffer, [](HDC dc, int32_t w, int32_t h) {
    const bool dark = DarkMode();
    GdiObject<HBRUSH> fill(CreateSolidBrush(dark ? RGB(30, 36, 46) : RGB(250, 250, 250)));
    RECT r{0, 0, w, h};
    FillRect(dc, &r, fill.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, dark ? RGB(230, 236, 242) : RGB(30, 30, 30));
    DrawTextW(dc, L"\x2630  MENU", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  });
}

// The hit codes of the drawer's elements that load a program.
constexpr int kOpenFileCode = 0;
constexpr int kFirstRecentRowCode = 10;
constexpr int kLastRecentRowCode = 14;

// Open File and the recent rows are locked while a program runs: a beep,
// and the drawer stays. Otherwise the drawer closes at once, then the command runs.
void OnLoadCommand(HWND drawer, int code) {
  if (RunControl().RunState == kRunRunning) {
    MessageBeep(MB_ICONEXCLAMATION);
    return;
  }
  ShowWindow(drawer, SW_HIDE);
  if (code == kOpenFileCode) {
    RunOpenFileCommand();
  } else {
    RunRecentFileCommand(code - kFirstRecentRowCode);
  }
}

void OnCommand(HWND drawer, int code) {
  if (code == kOpenFileCode || (code >= kFirstRecentRowCode && code <= kLastRecentRowCode)) OnLoadCommand(drawer, code);
}

}  // namespace

LRESULT CALLBACK MenuButtonSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_PAINT:
      PaintMenuButton(window);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    default:
      return DefSubclassProc(window, message, wparam, lparam);
  }
}

LRESULT CALLBACK SideMenuWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(window, LOWORD(wparam));
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}
