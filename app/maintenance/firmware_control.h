// The GUI side of a firmware update: the checks and confirmation before
// it, the wait for the operator to put the card into boot mode (X10
// inactive), the hand-over to the upload worker, the result prompt, the
// guard on leaving the FIRMWARE page and the state of its buttons. All
// that it needs of the machine and of Win32 comes through hooks, so the
// state transitions run in a native test with a driven clock. GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "installation_file.h"

struct PreparedFirmware;

enum FirmwarePromptKind : int { kPromptNone = 0, kPromptInfo = 1, kPromptWarning = 2, kPromptError = 3, kPromptSuccess = 4 };
enum FirmwarePromptButtons : int { kButtonsOk = 0, kButtonsYesNo = 1, kButtonsRetryCancel = 2 };
enum FirmwarePromptAction : int {
  kActionNone = 0,
  kActionConfirmUpdate = 1,
  kActionUpdateSucceeded = 2,
  kActionUpdateFailed = 3,
  kActionCardNotConnected = 4,
};

struct FirmwarePromptRecord {
  std::wstring Text;
  int Kind = kPromptNone;
  int Buttons = kButtonsOk;
  int Action = kActionNone;
  int Serial = 0;
};
const FirmwarePromptRecord& FirmwarePrompt();

struct FirmwareControlHooks {
  int32_t (*Language)() = nullptr;             // 1 English
  uint32_t (*Now)() = nullptr;
  bool (*CardConnected)() = nullptr;
  bool (*LinkMonitorRunning)() = nullptr;
  bool (*MachineBusy)() = nullptr;             // the machine's busy predicate, the operator actions' own
  bool (*SettingsUnlocked)() = nullptr;
  bool (*FirmwarePageShown)() = nullptr;
  int (*ReadX10)() = nullptr;                  // INPUT_X (0, 10)
  bool (*BindWinsock)() = nullptr;
  UploadKeyState (*InstallationKey)() = nullptr;  // what Installation.xml holds; null: absent
  void (*StartBootWaitTimer)() = nullptr;      // TIMER_BOOT_WAIT, 250 ms
  void (*StopBootWaitTimer)() = nullptr;
  void (*StopMainTimers)() = nullptr;          // TIMER_CARD_SETUP and TIMER_SUPERVISOR
  void (*CloseCardLink)() = nullptr;           // CONNECT_TO_CLOSE, marked not connected
  void (*StartLinkMonitor)() = nullptr;
  void (*StopLinkMonitor)() = nullptr;
  void (*ClearEStopAlarm)() = nullptr;         // the alarm flag and the overlay
  void (*RedrawStatusHeader)() = nullptr;
  // Starts the upload of the image checked before boot mode; false: the
  // thread could not be created.
  bool (*StartWorker)(std::shared_ptr<const PreparedFirmware> firmware) = nullptr;
  // The supervisor's mark of a link lost while the page owned the card
  // (CardLinkState().LostOnFirmwarePage) and its release.
  bool (*LostOnFirmwarePage)() = nullptr;
  void (*ClearLostOnFirmwarePage)() = nullptr;
  void (*Beep)() = nullptr;
  void (*PostRefresh)() = nullptr;             // WM_FIRMWARE_REFRESH
};
void SetFirmwareControlHooks(const FirmwareControlHooks& hooks);

// The firmware source of this run (written at start-up by the developer
// check, and by the page's reset).
struct FirmwareSourceRecord {
  bool UseEmbeddedFirmware = false;
  std::wstring SelectedHexPath;
  std::wstring DeveloperHexDate;
  std::wstring DeveloperFirmwareNote;
};
FirmwareSourceRecord& FirmwareSource();

// The card may be in boot mode: the link monitor must not reconnect.
bool FirmwareLinkHold();
void SetFirmwareLinkHold(bool hold);

// Whether the firmware update keeps the link monitor from reconnecting:
// an update runs, the card may be in boot mode, or the link was lost while
// the page owned the card and that has not been released yet.
bool FirmwareHoldsReconnect();
// The settings window left the FIRMWARE page (another page, or the window
// closed). A link lost on the page is released once the page is left and
// no update runs, whichever comes last; the link monitor then takes over.
void OnFirmwarePageLeft();

inline constexpr uint32_t kBootWaitTimeoutMs = 180000;
inline constexpr uint32_t kX10InactiveSettleMs = 1500;

void ShowFirmwarePrompt(int kind, const std::wstring& text, int buttons, int action);
// Checks the machine, the installation's key and the image (read once, by
// the strict reader) and asks for confirmation; a refusal is a prompt and
// the card is not touched.
void BeginFirmwareUpdate();
void WaitForBootModeStart();
void OnBootModeWaitTimer();
void StartFirmwareWorker();
void OnFirmwareUpdateDone();
bool FirmwareTabCanLeave();
// The page's Write while the lock is closed, and Cancel.
void OnFirmwareWriteButton();
void OnFirmwareCancelButton();
// The prompt's first (4204) and second (4205) button.
void OnFirmwarePromptButton(bool first);
void ResetFirmwarePanel();
// The built-in image's date, or the developer HEX's marked as a new build.
std::wstring FormatFirmwareVersionLabel();

struct FirmwareTabControlsState {
  bool WriteEnabled = false;
  bool CancelEnabled = false;
  bool PromptButtonsShown = false;  // the first one; the second also when SecondShown
  bool SecondShown = false;
  std::wstring FirstCaption, SecondCaption;
};
FirmwareTabControlsState FirmwareTabControls();

// Back to the start-up state (tests).
void ResetFirmwareControlForTest();
