// The Win32 side of the input checks: the hooks they call (link monitor,
// tick timers, alarm windows, the firmware page, the version-mismatch
// message) and the version-mismatch box the main window shows. GUI thread.
#pragma once

#include <windows.h>

constexpr UINT MSG_VERSION_MISMATCH = 0x84B8;  // to the main window, no parameters

// Installs the Win32 members of InputHooks(); done before the main function
// runs (card_link_state_win.cpp).
void InstallMachineInputHooks();

// The main window's answer to MSG_VERSION_MISMATCH: the warning box with the
// program, library and card versions; the program carries on afterwards.
void ShowVersionMismatchBox(HWND owner);
