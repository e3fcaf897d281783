// The firmware upload worker: finds the card's boot loader, takes the image
// that was read and checked before boot mode (the built-in one or a HEX
// file, PrepareFirmwareImage), enciphers its pages under the installation's
// key when the loader asks, writes it 16 bytes a frame, has it checked,
// starts it, and reports a stage, a percent and a log that the FIRMWARE
// page reads. The
// sequence runs over a link and a clock handed in (the boot socket and the
// system's sleep in the program, a simulated card in the tests); it owns
// the link for its whole run and leaves it closed.
//
// FirmwareProgress is guarded by one lock, created on first use and never
// deleted, held only while its fields are copied. FirmwareCancelRequested,
// FirmwareUpdateBusy and CardLeftApplicationMode are 32-bit flags written
// with atomic exchanges. The worker tells the GUI thread only by the
// refresh notifier, which posts and never waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "boot_frame.h"
#include "intel_hex.h"

enum FirmwareStage : int {
  kFwIdle = 0,
  kFwWaitingForBootMode = 1,
  kFwPreparing = 2,
  kFwWriting = 3,
  kFwVerifying = 4,
  kFwSucceeded = 5,
  kFwFailed = 6,
};

inline constexpr size_t kFirmwareLogMaxLines = 200;
inline constexpr uint32_t kFirmwarePageBytes = 256;

// --- Progress ----------------------------------------------------------------

// The notifier posts WM_FIRMWARE_REFRESH to the settings window; null: none.
void SetFirmwareRefreshNotifier(void (*notify)());
void NotifyFirmwareRefresh();
// The clock of FwSetProgress's pacing on other threads than the worker's; null: 0.
void SetFirmwareProgressClock(uint32_t (*now_ms)());
// Any thread.
void FwLogAppend(const std::wstring& line);
// A negative percent leaves the percent as it is. A stage change notifies
// at once, a percent change at most once per 100 ms.
void FwSetProgress(int stage, int percent);
void FwGetProgress(int* stage, int* percent, std::vector<std::wstring>& lines, int max_lines);
// The GUI thread's writes while no worker runs: stage and percent without
// the notification rule, the log cleared.
void FwResetProgress(int stage, int percent, bool clear_log);

// --- Shared flags ------------------------------------------------------------

std::atomic<int32_t>& FirmwareCancelRequested();
std::atomic<int32_t>& FirmwareUpdateBusy();
std::atomic<int32_t>& CardLeftApplicationMode();

// --- The worker --------------------------------------------------------------

// The boot link and the clock the worker runs over.
class FirmwareUploadLink {
 public:
  virtual ~FirmwareUploadLink() = default;
  // Binds the socket library and starts it once, counted; false when either fails.
  virtual bool StartSockets() = 0;
  virtual bool Connect(int* error) = 0;
  // One request, one usable reply (resends on busy or damaged replies).
  virtual bool Exchange(BootFrame& request, BootFrame& reply, BootExchangeMode mode) = 0;
  virtual void Close() = 0;
  // Every counted start-up cleaned up.
  virtual void CleanUpSockets() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  virtual uint32_t NowMs() = 0;
};

// The image an update sends, read and checked once, before the card is
// asked into boot mode, and handed to the worker as it is: a file that
// changes meanwhile changes nothing that is sent.
struct PreparedFirmware {
  FlashImage Image;    // kFlashImageSize bytes, the firmware in 0 .. Length - 1
  uint32_t Length = 0;
  uint32_t Crc32 = 0;  // of the plain bytes 0 .. Length - 1
};

// The built-in image restored and its CRC-32 checked, or the HEX file at
// hex_path through the one strict reader. False with error set to the
// operator's text (the reader's, or the built-in image's fault).
bool PrepareFirmwareImage(bool use_embedded, const std::wstring& hex_path, int32_t language, PreparedFirmware* out,
                          std::wstring* error);

// What this run uploads; read once when the worker starts.
struct FirmwareUploadSource {
  std::shared_ptr<const PreparedFirmware> Firmware;  // null: nothing prepared, nothing is sent
  std::wstring VersionLabel;                          // FormatFirmwareVersionLabel
  int32_t Language = 0;                               // 1 English, else Turkish
  // The installation's upload key, shared with the boot loader, read when
  // the loader asks for enciphered pages; false when none is configured
  // (the run then ends before a page is sent).
  bool (*UploadKey)(uint32_t key[4]) = nullptr;
};

inline constexpr uint32_t kBootSearchMs = 180000;
inline constexpr uint32_t kBootRestartPauseMs = 3000;
inline constexpr int kFrameAttempts = 4;

// The whole run; true on success. Ends with the link closed, the start-ups
// cleaned up, stage 5 or 6, FirmwareUpdateBusy 0 and one more notification.
bool RunFirmwareUpload(FirmwareUploadLink& link, const FirmwareUploadSource& source);

// The page encryption: every 256-byte page in CBC with XTEA, its initial
// vector the decipherment of (offset, ~offset). length is a multiple of 256.
void EncipherFirmwarePages(uint8_t* bytes, uint32_t length, const uint32_t key[4]);
void XteaDecryptBlock(uint32_t block[2], const uint32_t key[4]);
