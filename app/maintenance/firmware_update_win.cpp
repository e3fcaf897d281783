// Shared flags of the firmware update (FirmwareUpdateBusy,
// FirmwareCancelRequested) and the upload worker's thread handle. The
// update itself joins here; until then no worker ever runs. The flags are
// read by the worker thread, hence atomic.
#include "firmware_update_win.h"

#include <atomic>

namespace {

struct FirmwareWorkerState {
  std::atomic<int32_t> busy{0};              // FirmwareUpdateBusy: 1 while an update runs
  std::atomic<int32_t> cancel_requested{0};  // FirmwareCancelRequested
  HANDLE thread = nullptr;                   // the upload worker, none when idle
};
FirmwareWorkerState g_firmware;

}  // namespace

bool IsFirmwareUpdateBusy() { return g_firmware.busy.load() != 0; }

void CancelFirmwareWorker(DWORD wait_ms) {
  if (!g_firmware.thread) return;
  g_firmware.cancel_requested.exchange(1);
  WaitForSingleObject(g_firmware.thread, wait_ms);
  CloseHandle(g_firmware.thread);
  g_firmware.thread = nullptr;
}
