// The one way every input message of the main message loop takes before it
// is dispatched, so that an operator key always reaches the main window's
// key handling whichever child window holds the keyboard focus:
// - a function key pressed goes to the top-level window of the window it
//   was meant for (a text box that has the focus does nothing with it);
// - a mouse button pressed on a window that is no text entry takes the
//   focus from a text entry to that window's top-level window, so the jog
//   keys that a text entry's focus holds back work again;
// - a key meant for a text entry that is no longer shown (a settings page
//   closed, the MDI line of a panel mode left) goes to its top-level window
//   and the focus with it.
// The jog keys themselves reach the keyboard jog through the keyboard hook
// whatever has the focus (keyboard_hook_win.h). GUI thread only.
#pragma once

#include <windows.h>

// Changes msg's window where the key is the top-level window's, and moves
// the focus where a click or a key says it leaves a text entry.
void RouteInputMessage(MSG& msg);
