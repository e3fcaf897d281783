// The firmware update's Win32 side: the boot-wait timer on the settings
// window, the upload worker thread over the boot socket, the hooks that
// tie the update's logic (firmware_control.h) to the card link, the main
// timers and the alarm windows, and the flags the rest of the program
// reads. The settings window calls the page's entry points of
// firmware_control.h (OnFirmwareWriteButton, OnFirmwareCancelButton,
// OnFirmwarePromptButton, OnBootModeWaitTimer, OnFirmwareUpdateDone,
// FirmwareTabControls, FirmwareTabCanLeave, ResetFirmwarePanel).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "firmware_control.h"

constexpr UINT_PTR TIMER_BOOT_WAIT = 1233;   // on SettingsWindow, 250 ms
constexpr UINT WM_FIRMWARE_REFRESH = 0x84D0;  // WM_APP + 0x4D0, to SettingsWindow, no parameters

// Installs the hooks; settings_unlocked tells whether the settings lock
// is open and page_shown whether the FIRMWARE page is the current page.
void InstallFirmwareControl(bool (*settings_unlocked)(), bool (*page_shown)());

bool IsFirmwareUpdateBusy();  // FirmwareUpdateBusy is set
// Shutdown: FirmwareCancelRequested = 1, wait for the upload worker at most
// wait_ms, close its handle and forget it. Nothing when no worker exists.
void CancelFirmwareWorker(DWORD wait_ms);

// --- What the settings window calls for the FIRMWARE page (firmware_page_win.cpp)

// The page's buttons (Write, Cancel, the prompt's two) for the state.
void UpdateFirmwareTabControls();
// The page content inside its card, on the settings window's scaled back buffer.
void PaintFirmwarePage(HDC dc);
// The program's version line (settings footer, About box).
std::wstring BuildVersionLine();
// Commands of the page's controls 4201 Write, 4202 Cancel, 4204 / 4205 the
// prompt's buttons; unlocked is the settings lock's state.
void OnFirmwarePageCommand(HWND host, int id, bool unlocked);
// WM_FIRMWARE_REFRESH on SettingsWindow.
void OnFirmwareRefresh(HWND host);
