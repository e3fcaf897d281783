// The firmware update's flags that the rest of the program reads: whether
// an update runs, the worker's cancel request and its join at shutdown, and
// the boot-wait timer on the settings window. The flags are atomic because
// the upload worker reads them; everything else is GUI thread.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr UINT_PTR TIMER_BOOT_WAIT = 1233;  // on SettingsWindow

bool IsFirmwareUpdateBusy();  // FirmwareUpdateBusy is set
// Shutdown: FirmwareCancelRequested = 1, wait for the upload worker at most
// wait_ms, close its handle and forget it. Nothing when no worker exists.
void CancelFirmwareWorker(DWORD wait_ms);

// --- What the settings window calls for the FIRMWARE page ---------------
#include <string>

constexpr UINT WM_FIRMWARE_REFRESH = WM_APP + 0x4D0;  // posted to SettingsWindow, both parameters 0

// False keeps the FIRMWARE page (the card may still be in boot mode).
bool FirmwareTabCanLeave();
// The page's buttons (Write, Cancel, the prompt's two) for the state.
void UpdateFirmwareTabControls();
// Back to the idle page; when the FIRMWARE page is shown with the lock open.
void ResetFirmwarePanel();
// The page content inside its card, on the settings window's scaled back buffer.
void PaintFirmwarePage(HDC dc);
// The program's version line (settings footer, About box).
std::wstring BuildVersionLine();
// TIMER_BOOT_WAIT on SettingsWindow.
void OnBootModeWaitTimer();
// Commands of the page's controls 4201 Write, 4202 Cancel, 4204 / 4205 the
// prompt's buttons; unlocked is the settings lock's state.
void OnFirmwarePageCommand(HWND host, int id, bool unlocked);
// WM_FIRMWARE_REFRESH on SettingsWindow.
void OnFirmwareRefresh(HWND host);
// FirmwareLinkHold: keeps the card link monitor from reconnecting.
void SetFirmwareLinkHold(bool hold);
