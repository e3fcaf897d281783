// The settings window: for now the window itself, hidden, with its page
// state and a labelled placeholder face; its pages, fields, fonts and saves
// join here. Owns the page index and LastUserSettingsTab. GUI thread only.
#include "settings_window_win.h"

#include <commctrl.h>

#include "window_tree_win.h"

namespace {

struct SettingsWindowState {
  int tab = 0;                // current page, 0..7
  int last_user_tab = 5;      // LastUserSettingsTab: 4 or 5
  bool user_mode = false;     // USER (pages 4, 5) or MACHINE mode
};
SettingsWindowState g_settings;

void OnPaint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT r;
  GetClientRect(window, &r);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(230, 230, 230));
  DrawTextW(dc, L"SETTINGS", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  EndPaint(window, &ps);
}

}  // namespace

void CreateSettingsWindow() {
  AppWindowHandles& w = AppWindows();
  if (!w.MainWindow || w.SettingsWindow) return;
  w.SettingsWindow = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_CLIPCHILDREN | SS_NOTIFY, 20, 50, 1050, 640,
                                     w.MainWindow, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (w.SettingsWindow) SetWindowSubclass(w.SettingsWindow, SettingsWindowProc, 0, 0);
}

void ShowSettingsTab(int tab) {
  if (tab < 0 || tab >= kSettingsPageCount) return;
  g_settings.tab = tab;
  g_settings.user_mode = tab == 4 || tab == 5;
  if (g_settings.user_mode) g_settings.last_user_tab = tab;
  if (HWND w = AppWindows().SettingsWindow) InvalidateRect(w, nullptr, FALSE);
}

void RelabelSettingsWindow() {
  HWND w = AppWindows().SettingsWindow;
  if (!w) return;
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The placeholder window has no fonts yet, so there is nothing to rescale.
void RescaleSettingsFonts() {}

int GetSettingsTab() { return g_settings.tab; }
int GetLastUserSettingsTab() { return g_settings.last_user_tab; }

LRESULT CALLBACK SettingsWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      OnPaint(window);
      return 0;
    default:
      return DefSubclassProc(window, message, wparam, lparam);
  }
}
