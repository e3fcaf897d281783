// The jog panel: HOME, GOTO ORIGIN, the press-and-hold jog keys, the step
// selector and the speed dial.
// Until its own paint and keys land it shows the interim panel face with
// its caption in the current language. GUI thread only.
#include "panel_procs_win.h"

#include <commctrl.h>

#include "panel_face_win.h"
#include "ui_texts.h"

namespace {

OffscreenCache g_back_buffer;  // the panel's back buffer, kept for the process

}  // namespace

LRESULT CALLBACK JogPanelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_PAINT:
      PaintPanelFace(window, g_back_buffer, UiText(8).c_str());
      return 0;
    case WM_ERASEBKGND:
      return 1;
    default:
      return DefSubclassProc(window, message, wparam, lparam);
  }
}
