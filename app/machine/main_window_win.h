// The main window's procedure (class WinDrawWin32Class): layout rescale on
// every resize, the window keys, the close guard and the shutdown on
// destruction. GUI thread only.
#pragma once

#include <windows.h>

constexpr UINT_PTR TIMER_SUPERVISOR = 2501;  // the 50 ms supervisor tick

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
