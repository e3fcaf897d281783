// The default processing of the button-class panels: answers every message
// on which the button procedure would paint its face or move the focus,
// and gives focus that arrives on the panel back to its top-level window.
// GUI thread only.
#include "button_panel_guard_win.h"

#include <commctrl.h>

LRESULT ButtonPanelDefault(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETFOCUS: {
      HWND root = GetAncestor(window, GA_ROOT);
      if (root && root != window) SetFocus(root);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_MOUSEHOVER:
    case WM_KILLFOCUS:
    case WM_CAPTURECHANGED:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_UPDATEUISTATE:
    case BM_SETSTATE:
    case BM_SETCHECK:
    case BM_SETSTYLE:
    case BM_CLICK:
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_ENABLE:
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_SETTEXT: {
      // Stores the text without the button's immediate repaint.
      const LRESULT r = DefWindowProcW(window, message, wparam, lparam);
      InvalidateRect(window, nullptr, FALSE);
      return r;
    }
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      // A panel that leaves its paint here shows its back buffer's last
      // picture, never the button face.
      return DefWindowProcW(window, message, wparam, lparam);
    default:
      return DefSubclassProc(window, message, wparam, lparam);
  }
}
