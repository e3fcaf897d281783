// The MENU button and the side-menu drawer. The drawer's commands, slide
// and hooks are not in the program yet: the button shows its face and the
// drawer window exists, hidden. GUI thread only.
#include "side_menu_win.h"

#include <objidl.h>

#include <commctrl.h>

#include "draw_kit_win.h"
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
  return DefWindowProcW(window, message, wparam, lparam);
}
