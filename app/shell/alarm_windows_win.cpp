// The alarm windows' procedures. Their cards and blink timer are not in the
// program yet; what is here is what they must never lose: a STATIC window
// answers hit tests as transparent, so over a top-level STATIC window a
// click would fall through to whatever lies below (START, a jog key). Both
// answer hit tests as the default window does: client areas take the mouse.
// Their caption's close box hides them instead of destroying them, so the
// next alarm can still be shown. GUI thread only.
#include "alarm_windows_win.h"

#include <commctrl.h>

namespace {

LRESULT AlarmDefault(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCHITTEST:
      return DefWindowProcW(window, message, wparam, lparam);
    case WM_CLOSE:
      ShowWindow(window, SW_HIDE);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT r;
      GetClientRect(window, &r);
      FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      EndPaint(window, &ps);
      return 0;
    }
    default:
      return DefSubclassProc(window, message, wparam, lparam);
  }
}

}  // namespace

LRESULT CALLBACK AlarmOverlayWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  return AlarmDefault(window, message, wparam, lparam);
}

LRESULT CALLBACK AlarmSourceWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  return AlarmDefault(window, message, wparam, lparam);
}
