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
