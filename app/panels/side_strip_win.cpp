// The side button strip: coolant, air and light keys, G28 and PROBE, and the
// tool-sensor lamp. A button window: the button guard keeps its face.
// Until its own paint and keys land it shows the interim panel face with
// its caption in the current language. GUI thread only.
#include "panel_procs_win.h"

#include <commctrl.h>

#include "button_panel_guard_win.h"
#include "panel_face_win.h"
#include "ui_texts.h"

namespace {

OffscreenCache g_back_buffer;  // the panel's back buffer, kept for the process

}  // namespace

LRESULT CALLBACK SideStripProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_PAINT:
      PaintPanelFace(window, g_back_buffer, UiText(4).c_str());
      return 0;
    case WM_ERASEBKGND:
      return 1;
    default:
      return ButtonPanelDefault(window, message, wparam, lparam);
  }
}
