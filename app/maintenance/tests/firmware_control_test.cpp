// The firmware update's GUI side with recording hooks and a driven clock.
#include "firmware_control.h"

#include <gtest/gtest.h>

#include "firmware_upload.h"

namespace {

struct Machine {
  uint32_t now = 5000;
  bool connected = true;
  bool monitor = false;
  bool busy = false;
  bool unlocked = true;
  int x10 = 1;
  bool worker_starts = true;
  bool boot_timer = false;
  int workers = 0;
  int main_timer_stops = 0;
  int link_closes = 0;
  int monitor_starts = 0;
  int estop_clears = 0;
  int beeps = 0;
};
Machine m;

class FirmwareControl : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFirmwareControlForTest();
    m = Machine{};
    FirmwareControlHooks hooks;
    hooks.Language = [] { return int32_t(1); };
    hooks.Now = [] { return m.now; };
    hooks.CardConnected = [] { return m.connected; };
    hooks.LinkMonitorRunning = [] { return m.monitor; };
    hooks.MachineBusy = [] { return m.busy; };
    hooks.SettingsUnlocked = [] { return m.unlocked; };
    hooks.FirmwarePageShown = [] { return true; };
    hooks.ReadX10 = [] { return m.x10; };
    hooks.BindWinsock = [] { return true; };
    hooks.ValidateHex = [](std::wstring&) { return true; };
    hooks.StartBootWaitTimer = [] { m.boot_timer = true; };
    hooks.StopBootWaitTimer = [] { m.boot_timer = false; };
    hooks.StopMainTimers = [] { ++m.main_timer_stops; };
    hooks.CloseCardLink = [] {
      ++m.link_closes;
      m.connected = false;
    };
    hooks.StartLinkMonitor = [] {
      ++m.monitor_starts;
      m.monitor = true;
    };
    hooks.StopLinkMonitor = [] { m.monitor = false; };
    hooks.ClearEStopAlarm = [] { ++m.estop_clears; };
    hooks.StartWorker = [] {
      ++m.workers;
      return m.worker_starts;
    };
    hooks.Beep = [] { ++m.beeps; };
    SetFirmwareControlHooks(hooks);
    FirmwareSource().UseEmbeddedFirmware = true;
  }
  void TearDown() override { ResetFirmwareControlForTest(); }

  // Write, then Yes on the confirmation.
  void StartWait() {
    OnFirmwareWriteButton();
    ASSERT_EQ(FirmwarePrompt().Action, kActionConfirmUpdate);
    OnFirmwarePromptButton(true);
  }
  void Tick(uint32_t ms) {
    m.now += ms;
    if (m.boot_timer) OnBootModeWaitTimer();
  }
  std::wstring LastLog() {
    std::vector<std::wstring> lines;
    FwGetProgress(nullptr, nullptr, lines, 1);
    return lines.empty() ? L"" : lines.back();
  }
  int Stage() {
    int stage = 0;
    std::vector<std::wstring> lines;
    FwGetProgress(&stage, nullptr, lines, 0);
    return stage;
  }
  // The worker's end as it reports it.
  void WorkerEnds(bool ok, int log_lines) {
    for (int i = 1; i <= log_lines; ++i) FwLogAppend(L"line " + std::to_wstring(i));
    FwResetProgress(ok ? kFwSucceeded : kFwFailed, -1, false);
    FirmwareUpdateBusy().exchange(0);
  }
};

TEST_F(FirmwareControl, RefusalsShowAPromptAndStartNothing) {
  struct Case {
    const char* name;
    void (*set)();
    int kind;
    const wchar_t* text;
  } cases[] = {
      {"locked", [] { m.unlocked = false; }, kPromptInfo, L"Unlock first to update the firmware."},
      {"no image", [] { FirmwareSource().UseEmbeddedFirmware = false; }, kPromptInfo, L"Select a .hex file first."},
      {"machine running", [] { m.busy = true; }, kPromptWarning,
       L"Firmware cannot be updated while the machine is running.\nStop it first."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.set();
    OnFirmwareWriteButton();
    EXPECT_EQ(FirmwarePrompt().Kind, c.kind);
    EXPECT_EQ(FirmwarePrompt().Text, c.text);
    EXPECT_EQ(FirmwarePrompt().Action, kActionNone);
    EXPECT_EQ(FirmwareUpdateBusy().load(), 0);
    EXPECT_FALSE(FirmwareTabControls().WriteEnabled);  // a prompt is shown
  }
}

TEST_F(FirmwareControl, ACorruptHexFileIsRefusedWithTheValidatorsReason) {
  FirmwareSource().UseEmbeddedFirmware = false;
  FirmwareSource().SelectedHexPath = L"C:\\fw.hex";
  FirmwareControlHooks hooks;  // only what this case needs
  hooks.Language = [] { return int32_t(1); };
  hooks.SettingsUnlocked = [] { return true; };
  hooks.BindWinsock = [] { return true; };
  hooks.ValidateHex = [](std::wstring& e) {
    e = L"HEX line checksum failed: 3";
    return false;
  };
  SetFirmwareControlHooks(hooks);
  OnFirmwareWriteButton();
  EXPECT_EQ(FirmwarePrompt().Kind, kPromptError);
  EXPECT_EQ(FirmwarePrompt().Text, L"The HEX file is corrupt or incomplete:\n\nHEX line checksum failed: 3");
}

TEST_F(FirmwareControl, NoOnTheConfirmationChangesNothing) {
  OnFirmwareWriteButton();
  OnFirmwarePromptButton(false);
  EXPECT_EQ(FirmwarePrompt().Kind, kPromptNone);
  EXPECT_EQ(FirmwareUpdateBusy().load(), 0);
  EXPECT_FALSE(m.boot_timer);
  EXPECT_TRUE(FirmwareTabControls().WriteEnabled);
}

TEST_F(FirmwareControl, X10MustStayInactiveForMoreThan1500Ms) {
  StartWait();
  EXPECT_TRUE(m.boot_timer);
  EXPECT_TRUE(FirmwareLinkHold());
  EXPECT_EQ(Stage(), kFwWaitingForBootMode);
  m.x10 = 0;
  Tick(250);  // first inactive reading
  Tick(250);
  Tick(250);
  m.x10 = 1;
  Tick(250);  // one active reading restarts the count
  m.x10 = 0;
  for (int i = 0; i < 7; ++i) Tick(250);  // 1500 ms since the first new inactive reading
  EXPECT_EQ(m.workers, 0);
  Tick(250);
  EXPECT_EQ(m.workers, 1);
  EXPECT_FALSE(m.boot_timer);
  EXPECT_EQ(m.link_closes, 1);
  EXPECT_EQ(m.estop_clears, 1);
  EXPECT_EQ(CardLeftApplicationMode().load(), 1);
  EXPECT_EQ(LastLog(), L"The card is ready for upload.");
}

TEST_F(FirmwareControl, ALinkThatDropsDuringTheWaitHandsOverAtOnce) {
  StartWait();
  m.connected = false;
  Tick(250);
  EXPECT_EQ(m.workers, 1);
  EXPECT_EQ(m.link_closes, 0);
  EXPECT_EQ(LastLog(), L"The card left application mode.");
}

TEST_F(FirmwareControl, WithoutACardTheWorkerStartsAtOnce) {
  m.connected = false;
  StartWait();
  EXPECT_EQ(m.workers, 1);
  EXPECT_FALSE(m.boot_timer);
  EXPECT_EQ(CardLeftApplicationMode().load(), 0);
}

TEST_F(FirmwareControl, TheWaitEndsOnTimeoutOrCancelWithTheLinkKeptAndNoResult) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "timeout");
    SetUp();
    StartWait();
    if (cancel) {
      OnFirmwareCancelButton();
      Tick(250);
    } else {
      for (uint32_t t = 0; t <= kBootWaitTimeoutMs; t += 250) Tick(250);
    }
    EXPECT_FALSE(m.boot_timer);
    EXPECT_EQ(Stage(), kFwIdle);
    EXPECT_EQ(FirmwareUpdateBusy().load(), 0);
    EXPECT_FALSE(FirmwareLinkHold());
    EXPECT_EQ(m.link_closes, 0);
    EXPECT_EQ(LastLog(), cancel ? L"Cancelled."
                                : L"Timeout: X10 was not set inactive. The card is in application mode, connection kept.");
    OnFirmwareUpdateDone();
    EXPECT_EQ(FirmwarePrompt().Kind, kPromptNone);
  }
}

TEST_F(FirmwareControl, TheResultIsShownOnceWithTheLastFourLines) {
  m.connected = false;
  StartWait();
  OnFirmwareUpdateDone();  // still busy: nothing
  EXPECT_EQ(FirmwarePrompt().Kind, kPromptNone);
  EXPECT_TRUE(FirmwareTabControls().CancelEnabled);
  WorkerEnds(false, 6);
  OnFirmwareUpdateDone();
  EXPECT_EQ(FirmwarePrompt().Kind, kPromptError);
  EXPECT_EQ(FirmwarePrompt().Buttons, kButtonsRetryCancel);
  const std::wstring& text = FirmwarePrompt().Text;
  EXPECT_NE(text.find(L"Last log:\n\u2022 line 3\n\u2022 line 4\n\u2022 line 5\n\u2022 line 6"), std::wstring::npos);
  EXPECT_EQ(text.find(L"line 2"), std::wstring::npos);
  const int serial = FirmwarePrompt().Serial;
  OnFirmwareUpdateDone();
  EXPECT_EQ(FirmwarePrompt().Serial, serial);
  // Cancel on the failure reconnects.
  OnFirmwarePromptButton(false);
  EXPECT_FALSE(FirmwareLinkHold());
  EXPECT_EQ(m.monitor_starts, 1);
}

TEST_F(FirmwareControl, SuccessAsksForX10AndOkReconnects) {
  m.connected = false;
  StartWait();
  WorkerEnds(true, 1);
  OnFirmwareUpdateDone();
  EXPECT_EQ(FirmwarePrompt().Kind, kPromptSuccess);
  EXPECT_EQ(FirmwareTabControls().FirstCaption, L"OK");
  EXPECT_FALSE(FirmwareTabControls().SecondShown);
  OnFirmwarePromptButton(true);
  EXPECT_EQ(m.monitor_starts, 1);
  EXPECT_FALSE(FirmwareLinkHold());
}

TEST_F(FirmwareControl, AWorkerThatCannotStartIsAFailure) {
  m.connected = false;
  m.worker_starts = false;
  StartWait();
  EXPECT_EQ(FirmwareUpdateBusy().load(), 0);
  EXPECT_EQ(Stage(), kFwFailed);
  EXPECT_EQ(LastLog(), L"Worker thread could not be started.");
  OnFirmwareUpdateDone();
  EXPECT_EQ(FirmwarePrompt().Action, kActionUpdateFailed);
}

TEST_F(FirmwareControl, LeavingThePageWhileTheCardMayBeInBootMode) {
  SetFirmwareLinkHold(true);
  m.connected = false;
  EXPECT_FALSE(FirmwareTabCanLeave());
  EXPECT_EQ(FirmwarePrompt().Action, kActionCardNotConnected);
  EXPECT_EQ(m.beeps, 1);
  OnFirmwarePromptButton(true);
  EXPECT_EQ(m.monitor_starts, 1);
  EXPECT_FALSE(FirmwareLinkHold());
  SetFirmwareLinkHold(true);
  EXPECT_TRUE(FirmwareTabCanLeave());  // the monitor runs now
  EXPECT_FALSE(FirmwareLinkHold());
}

TEST_F(FirmwareControl, ResetChoosesTheBuiltInImageWhenNoHexIsSelected) {
  FirmwareSource() = FirmwareSourceRecord{};
  EXPECT_FALSE(FirmwareTabControls().WriteEnabled);
  ResetFirmwarePanel();
  EXPECT_TRUE(FirmwareSource().UseEmbeddedFirmware);
  EXPECT_EQ(LastLog().rfind(L"Card firmware   ·  ", 0), 0u);
  EXPECT_TRUE(FirmwareTabControls().WriteEnabled);
}

}  // namespace
