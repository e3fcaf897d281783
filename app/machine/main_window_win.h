// The main window's procedure (class WinDrawWin32Class): layout rescale on
// every resize, the window keys, the close guard and the shutdown on
// destruction; its timers run the settings push after a connection and the
// supervisor tick. GUI thread only.
#pragma once

#include <windows.h>

constexpr UINT_PTR TIMER_SUPERVISOR = 2501;  // the 50 ms supervisor tick
// Posted to the main window by the version check; no parameters.
#include "machine_inputs_win.h"  // MSG_VERSION_MISMATCH

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
