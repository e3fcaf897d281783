// Routing of input messages around text entries in the main message loop.
#include "key_route_win.h"

#include "keyboard_jog.h"

namespace {

bool IsTextEntry(HWND window) {
  wchar_t name[64] = {};
  return window && GetClassNameW(window, name, 64) > 0 && IsTextEntryClass(name);
}

// A combo box's own edit is its child: the entry is the pair.
bool InTextEntry(HWND window) { return IsTextEntry(window) || IsTextEntry(GetParent(window)); }

bool IsFunctionKey(WPARAM key) { return key >= VK_F1 && key <= VK_F24; }

HWND TopLevelOf(HWND window) {
  HWND root = GetAncestor(window, GA_ROOT);
  return root ? root : window;
}

}  // namespace

void RouteInputMessage(MSG& msg) {
  if (!msg.hwnd) return;
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
      if (!InTextEntry(msg.hwnd)) return;
      HWND root = TopLevelOf(msg.hwnd);
      if (root == msg.hwnd) return;
      if (!IsWindowVisible(msg.hwnd)) {
        if (GetFocus() == msg.hwnd) SetFocus(root);
        msg.hwnd = root;
      } else if (IsFunctionKey(msg.wParam)) {
        msg.hwnd = root;
      }
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      HWND focus = GetFocus();
      if (!focus || !InTextEntry(focus) || InTextEntry(msg.hwnd)) return;
      HWND root = TopLevelOf(msg.hwnd);
      if (TopLevelOf(focus) == root) SetFocus(root);
      return;
    }
    default:
      return;
  }
}
