// Default processing for the panels that are button windows (side strip,
// spindle, feed and program panel, status header). The BUTTON class's own
// procedure would paint the classic button face over the custom paint on a
// press, a focus change or a state message, and take the keyboard focus
// from the main window, whose keys the operator relies on; so those
// messages never reach it. GUI thread only.
#pragma once

#include <windows.h>

// A left press as a button panel sees it: the class has double clicks on,
// so a quick second press arrives as a double click, and it counts as a
// press like any other.
inline bool IsPanelPress(UINT message) { return message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK; }

// In place of DefSubclassProc for everything the panel did not handle
// itself: mouse, focus, keyboard, state and paint messages are answered
// here; the rest goes on to the default subclass processing.
LRESULT ButtonPanelDefault(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
