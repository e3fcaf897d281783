// The firmware update's GUI side with recording hooks and a driven clock.
#include "firmware_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "firmware_upload.h"
#include "hex_test_text.h"
#include "linked_card_library.h"
#include "machine_safety.h"
#include "boot_loader.h"
#include "machine_inputs.h"
#include "machine_operations.h"

namespace {

// Plain state behind the hooks of the first suite. The hooks read it when they are called, so a
// test changes what the update sees by setting a field between two calls. The defaults describe a
// machine ready for an update: linked, idle, unlocked, X10 active.
struct Machine {
  uint32_t now = 5000;
  bool connected = true;
  bool monitor = false;
  bool busy = false;
  bool unlocked = true;
  int x10 = 1;
  bool worker_starts = true;
  // No real timer exists here. The start and stop hooks set and clear this flag, and Tick consults
  // it before it calls the timer's handler.
  bool boot_timer = false;
  int workers = 0;
  int main_timer_stops = 0;
  int link_closes = 0;
  int monitor_starts = 0;
  int estop_clears = 0;
  int beeps = 0;
  std::shared_ptr<const PreparedFirmware> firmware;  // what the last worker was given
};
// Global because the hook lambdas capture nothing. SetUp assigns a fresh value, so the hooks of
// each run see the new state without being rebuilt around it.
Machine m;

class FirmwareControl : public ::testing::Test {
 protected:
  // Also called directly by tests that loop over cases, so it has to bring everything back by
  // itself: the control's state, the recorded machine, the hooks and the choice of image.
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
    hooks.StartBootWaitTimer = [] { m.boot_timer = true; };
    hooks.StopBootWaitTimer = [] { m.boot_timer = false; };
    hooks.StopMainTimers = [] { ++m.main_timer_stops; };
    // Closing the link also changes the answer of the CardConnected hook, as a real close would,
    // so what the control does afterwards sees a card without a link.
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
    // Records the call and keeps the firmware, but uploads nothing and leaves the busy flag alone.
    // An update handed over here stays running until a test calls WorkerEnds. A refused start is
    // counted too, since the counter goes up before worker_starts is returned.
    hooks.StartWorker = [](std::shared_ptr<const PreparedFirmware> firmware) {
      ++m.workers;
      m.firmware = std::move(firmware);
      return m.worker_starts;
    };
    hooks.Beep = [] { ++m.beeps; };
    SetFirmwareControlHooks(hooks);
    // Gives the Write button an image to work with, so a test gets as far as the confirmation
    // without a HEX file on disk.
    FirmwareSource().UseEmbeddedFirmware = true;
  }
  void TearDown() override { ResetFirmwareControlForTest(); }

  // Write, then Yes on the confirmation.
  void StartWait() {
    // The ASSERT leaves this helper alone, not the calling test, so after a failure here the test
    // goes on without a started wait and its later checks fail as well.
    OnFirmwareWriteButton();
    ASSERT_EQ(FirmwarePrompt().Action, kActionConfirmUpdate);
    OnFirmwarePromptButton(true);
  }
  // Moves the clock first and then calls the handler, so the handler reads the new time. Once the
  // control has stopped its timer, a tick moves the clock and does nothing else, as with a real
  // stopped timer.
  void Tick(uint32_t ms) {
    m.now += ms;
    if (m.boot_timer) OnBootModeWaitTimer();
  }
  // Asks for one line at most and takes the newest. An empty log gives an empty string, so a
  // comparison fails with a readable message instead of reading past the vector.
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
    // Keeps the order log, stage, busy flag. OnFirmwareUpdateDone ignores an update that is still
    // busy, so clearing the flag comes last, when the result and its log lines are already in
    // place to be shown.
    for (int i = 1; i <= log_lines; ++i) FwLogAppend(L"line " + std::to_wstring(i));
    FwResetProgress(ok ? kFwSucceeded : kFwFailed, -1, false);
    FirmwareUpdateBusy().exchange(0);
  }
};

// Each case spoils one condition of an otherwise ready machine and expects its own prompt. The
// action kActionNone matters most: pressing the prompt's button afterwards must have nothing to
// start.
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
    // Undoes what the previous case spoiled. Without it the case of the running machine would
    // still be locked and show the wrong text.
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

// The confirmation alone must not claim anything. After No the prompt is gone, the busy flag was
// not taken, no wait runs, and Write is enabled again because no prompt covers the page.
TEST_F(FirmwareControl, NoOnTheConfirmationChangesNothing) {
  OnFirmwareWriteButton();
  OnFirmwarePromptButton(false);
  EXPECT_EQ(FirmwarePrompt().Kind, kPromptNone);
  EXPECT_EQ(FirmwareUpdateBusy().load(), 0);
  EXPECT_FALSE(m.boot_timer);
  EXPECT_TRUE(FirmwareTabControls().WriteEnabled);
}

// The check made when Write was pressed can be out of date by the time the operator answers, so
// Yes has to repeat it. Here the machine starts between the two.
TEST_F(FirmwareControl, TheMachineIsAskedAgainWhenYesIsPressed) {
  OnFirmwareWriteButton();
  ASSERT_EQ(FirmwarePrompt().Action, kActionConfirmUpdate);
  m.busy = true;  // started while the question stood open
  OnFirmwarePromptButton(true);
  EXPECT_EQ(FirmwarePrompt().Kind, kPromptWarning);
  EXPECT_EQ(FirmwarePrompt().Text, L"Firmware cannot be updated while the machine is running.\nStop it first.");
  EXPECT_EQ(FirmwareUpdateBusy().load(), 0);
  EXPECT_FALSE(m.boot_timer);
  EXPECT_FALSE(FirmwareLinkHold());
  // Nothing of the refused update is left to confirm later.
  m.busy = false;
  // The machine is idle again, so the busy check would now let an update through. That nothing
  // starts shows that the warning replaced the confirmation's action and did not merely cover it.
  OnFirmwarePromptButton(true);
  EXPECT_FALSE(m.boot_timer);
}

// Follows the whole wait with the card linked. The clock starts at 5000, and the time is measured
// between inactive readings, not from the press on Yes.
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
  // The seven readings run from 6250 to 7750, exactly 1500 ms, which is not yet enough. The next
  // tick reads at 8000, which makes 1750 ms, and the worker starts. Had the active reading at 6000
  // not restarted the count, it would have run from 5250 and ended much earlier.
  for (int i = 0; i < 7; ++i) Tick(250);  // 1500 ms since the first new inactive reading
  EXPECT_EQ(m.workers, 0);
  Tick(250);
  EXPECT_EQ(m.workers, 1);
  EXPECT_FALSE(m.boot_timer);
  // The handover closes the link once and records that the card left application mode. Both belong
  // to the path where X10 was seen inactive while the link was still up.
  EXPECT_EQ(m.link_closes, 1);
  EXPECT_EQ(m.estop_clears, 1);
  EXPECT_EQ(CardLeftApplicationMode().load(), 1);
  EXPECT_EQ(LastLog(), L"The card is ready for upload.");
}

// X10 still reads active here, so the lost link alone ends the wait, on the first tick and without
// the 1500 ms. There is no link left to close, hence the count of zero.
TEST_F(FirmwareControl, ALinkThatDropsDuringTheWaitHandsOverAtOnce) {
  StartWait();
  m.connected = false;
  Tick(250);
  EXPECT_EQ(m.workers, 1);
  EXPECT_EQ(m.link_closes, 0);
  EXPECT_EQ(LastLog(), L"The card left application mode.");
}

// With no link there is no X10 to read, so Yes goes straight to the worker without arming the
// timer. The flag CardLeftApplicationMode stays 0 because the program did not see the card leave
// that mode.
TEST_F(FirmwareControl, WithoutACardTheWorkerStartsAtOnce) {
  m.connected = false;
  StartWait();
  EXPECT_EQ(m.workers, 1);
  EXPECT_FALSE(m.boot_timer);
  EXPECT_EQ(CardLeftApplicationMode().load(), 0);
}

// Both ways out must give back everything the wait took: the timer, the busy flag and the hold on
// the link. The card is still in application mode, so its link stays open, and the stage returns
// to idle rather than to failed.
TEST_F(FirmwareControl, TheWaitEndsOnTimeoutOrCancelWithTheLinkKeptAndNoResult) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "timeout");
    SetUp();
    StartWait();
    if (cancel) {
      OnFirmwareCancelButton();
      // One tick after the button, so the checks below hold whether the wait ends in the button's
      // handler or at the timer's next call.
      Tick(250);
    } else {
      // X10 stays active, so the wait can end by time alone. The inclusive bound gives one tick
      // more than the timeout holds, which takes the clock past the limit whatever the constant
      // is.
      for (uint32_t t = 0; t <= kBootWaitTimeoutMs; t += 250) Tick(250);
    }
    EXPECT_FALSE(m.boot_timer);
    EXPECT_EQ(Stage(), kFwIdle);
    EXPECT_EQ(FirmwareUpdateBusy().load(), 0);
    EXPECT_FALSE(FirmwareLinkHold());
    EXPECT_EQ(m.link_closes, 0);
    EXPECT_EQ(LastLog(), cancel ? L"Cancelled."
                                : L"Timeout: X10 was not set inactive. The card is in application mode, connection kept.");
    // An idle stage is no result, so a completion message that arrives after the wait ended must
    // not raise a prompt.
    OnFirmwareUpdateDone();
    EXPECT_EQ(FirmwarePrompt().Kind, kPromptNone);
  }
}

TEST_F(FirmwareControl, TheResultIsShownOnceWithTheLastFourLines) {
  m.connected = false;
  StartWait();
  // The worker hook never finishes by itself, so the busy flag is still set and a completion that
  // comes too early must be ignored. Cancel remains possible meanwhile.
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
  // The serial tells one prompt from the next. Comparing kind and text would miss a second prompt
  // with the same content, while an unchanged serial shows that the result was not raised again.
  const int serial = FirmwarePrompt().Serial;
  OnFirmwareUpdateDone();
  EXPECT_EQ(FirmwarePrompt().Serial, serial);
  // Cancel on the failure reconnects.
  OnFirmwarePromptButton(false);
  EXPECT_FALSE(FirmwareLinkHold());
  EXPECT_EQ(m.monitor_starts, 1);
}

// A success has one answer, so the second button is hidden. The link stays held until OK, since
// the card needs X10 active again before a reconnect makes sense.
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

// No worker exists to report its end, so the control itself must set the failed stage and clear
// the busy flag. The result then takes the usual way through OnFirmwareUpdateDone.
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

// Sets the hold directly instead of running an update. Held and without a link, the page refuses
// to be left, beeps and asks. OK starts the monitor and ends the hold.
TEST_F(FirmwareControl, LeavingThePageWhileTheCardMayBeInBootMode) {
  SetFirmwareLinkHold(true);
  m.connected = false;
  EXPECT_FALSE(FirmwareTabCanLeave());
  EXPECT_EQ(FirmwarePrompt().Action, kActionCardNotConnected);
  EXPECT_EQ(m.beeps, 1);
  OnFirmwarePromptButton(true);
  EXPECT_EQ(m.monitor_starts, 1);
  EXPECT_FALSE(FirmwareLinkHold());
  // The card is still not connected here. What differs from the first attempt is the running
  // monitor, which the hook recorded when OK was pressed, and that is enough to let the operator
  // leave and to drop the hold.
  SetFirmwareLinkHold(true);
  EXPECT_TRUE(FirmwareTabCanLeave());  // the monitor runs now
  EXPECT_FALSE(FirmwareLinkHold());
}

TEST_F(FirmwareControl, ResetChoosesTheBuiltInImageWhenNoHexIsSelected) {
  // Takes back the built-in image chosen in SetUp, so that there is neither a HEX path nor an
  // embedded choice and Write is disabled.
  FirmwareSource() = FirmwareSourceRecord{};
  EXPECT_FALSE(FirmwareTabControls().WriteEnabled);
  ResetFirmwarePanel();
  EXPECT_TRUE(FirmwareSource().UseEmbeddedFirmware);
  // Searching backwards from position 0 can match at the start alone, so this tests a prefix. The
  // version text after it changes with the built-in image and is left open.
  EXPECT_EQ(LastLog().rfind(L"Card firmware   ·  ", 0), 0u);
  EXPECT_TRUE(FirmwareTabControls().WriteEnabled);
}

}  // namespace

// --- On the simulated card ---------------------------------------------------
//
// The update's GUI side over the card library linked in and connected to a
// simulated card, with the machine's busy predicate and the link check of
// the supervisor: what a bad image or a lost link does to the card itself.

namespace on_card {

// Holds less than Machine above, because the link, X10 and the busy state now come from the card
// library and the machine code. What remains is the driven clock, the timer flag and what the
// hooks recorded.
struct Recorded {
  uint32_t now = 5000;  // the update's clock, ms
  bool boot_timer = false;
  int workers = 0;
  std::shared_ptr<const PreparedFirmware> firmware;  // what the worker was given
  int monitor_starts = 0;
  bool monitor = false;
  bool page_shown = true;
  UploadKeyState key = UploadKeyState::Absent;
};
Recorded r;

std::string DataRecord(uint32_t offset, size_t n, uint8_t value = 0x5A) {
  return HexRecordLine(offset, 0x00, std::vector<uint8_t>(n, value));
}
// A type 04 record carries the upper 16 bits of the address, high byte first, for the data records
// after it. LinearBase(4) therefore moves them to 0x40000.
std::string LinearBase(uint16_t upper) { return HexRecordLine(0, 0x04, {uint8_t(upper >> 8), uint8_t(upper)}); }
const std::string& kEndRecord = kHexEndRecord;

// 16-byte records from address 0 up to end, with the linear bases they need.
std::string ImageUpTo(uint32_t end) {
  std::string text;
  // The last record is cut to what is left. For 253441 that is a record with a single byte at
  // address 253440, after 15840 full ones. A base record is written at 0 and at each further 64
  // KiB, four in all for that size.
  for (uint32_t a = 0; a < end; a += 16) {
    if (a % 0x10000 == 0) text += LinearBase(uint16_t(a >> 16));
    text += DataRecord(a & 0xFFFF, std::min<uint32_t>(16, end - a));
  }
  return text;
}

class UpdateOnSimulatedCard : public MachineOnSimulatedCard {
 protected:
  void SetUp() override {
    MachineOnSimulatedCard::SetUp();
    // The clock's tick count in the name keeps separate runs from writing into one another's
    // directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("orvik_fwcard_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir_);
    Restart();
  }
  // The update's side back at its start, over the same connected card.
  void Restart() {
    // Does not touch the connection, so a test that loops over cases relies on the previous case
    // leaving the card connected.
    ResetFirmwareControlForTest();
    ResetMachineInputsForTest();
    r = Recorded{};
    FirmwareControlHooks hooks;
    hooks.Language = [] { return int32_t(1); };
    hooks.Now = [] { return r.now; };
    hooks.CardConnected = [] { return CardLinkState().Connected; };
    hooks.LinkMonitorRunning = [] { return r.monitor; };
    hooks.MachineBusy = MachineBusy;
    hooks.SettingsUnlocked = [] { return true; };
    hooks.FirmwarePageShown = [] { return r.page_shown; };
    hooks.ReadX10 = [] { return Card().INPUT_X(0, 10); };
    hooks.BindWinsock = [] { return true; };
    hooks.InstallationKey = [] { return r.key; };
    hooks.StartBootWaitTimer = [] { r.boot_timer = true; };
    hooks.StopBootWaitTimer = [] { r.boot_timer = false; };
    // Closes the library's connection and clears the program's own flag together. The update reads
    // the flag, so without the second step it would still take the card for linked.
    hooks.CloseCardLink = [] {
      Card().CONNECT_TO_CLOSE();
      CardLinkState().Connected = false;
    };
    hooks.StartLinkMonitor = [] {
      ++r.monitor_starts;
      r.monitor = true;
    };
    hooks.StopLinkMonitor = [] { r.monitor = false; };
    hooks.StartWorker = [](std::shared_ptr<const PreparedFirmware> firmware) {
      ++r.workers;
      r.firmware = std::move(firmware);
      // Sets the busy flag as a running worker would hold it. Nothing in this fixture clears it,
      // so a test that wants the update to end must do so before it calls OnFirmwareUpdateDone.
      FirmwareUpdateBusy().exchange(1);  // the worker clears it as its last act
      return true;
    };
    hooks.LostOnFirmwarePage = [] { return CardLinkState().LostOnFirmwarePage; };
    hooks.ClearLostOnFirmwarePage = [] { CardLinkState().LostOnFirmwarePage = false; };
    SetFirmwareControlHooks(hooks);
    // The page owns the card while it is shown and also while an update runs after it was left.
    // This decides whether a lost link is reconnected at once or marked as lost on the page.
    InputHooks().FirmwarePageOwnsCard = [] { return r.page_shown || FirmwareUpdateBusy().load() != 0; };
  }
  // The error code overload keeps a file that cannot be deleted from throwing here, which would
  // skip the resets and the base class's own clean-up.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    ResetFirmwareControlForTest();
    ResetMachineInputsForTest();
    MachineOnSimulatedCard::TearDown();
  }
  // Reuses one file name, so a second call replaces the content under the same path. The temporary
  // stream is closed at the end of its statement, before the path is handed on, and binary mode
  // keeps the line ends as given.
  void UseHexText(const std::string& text) {
    const std::filesystem::path file = dir_ / "Plenar Q7.hex";
    std::ofstream(file, std::ios::binary) << text;
    FirmwareSource().UseEmbeddedFirmware = false;
    FirmwareSource().SelectedHexPath = file.wstring();
  }
  // Counts damaged frames along with good ones, so even a garbled byte sequence that reached the
  // boot loader shows up as contact.
  uint64_t BootFrames() {
    uint64_t frames = 0;
    sim_->WithBootLoader([&](cardsim::BootLoader& b) { frames = b.State().frames + b.State().bad_frames; });
    return frames;
  }
  // Nothing of the update reached the card: the link runs on, the card is
  // in application mode, its boot loader heard nothing, no wait, no worker.
  void ExpectCardUntouched() {
    EXPECT_EQ(FirmwareUpdateBusy().load(), 0);
    EXPECT_FALSE(r.boot_timer);
    EXPECT_EQ(r.workers, 0);
    EXPECT_FALSE(FirmwareLinkHold());
    EXPECT_EQ(Card().CONNECT_STATUS(), 0);
    EXPECT_FALSE(sim_->InBootMode());
    EXPECT_EQ(BootFrames(), 0u);
    // A connected status could be stale, so the link has to prove itself: five more requests must
    // reach the simulated card within 5000 ms.
    const uint64_t before = sim_->GetCounters().requests;
    EXPECT_TRUE(sim_->WaitForRequests(before + 5, 5000)) << "the card still hears the program";
  }

  std::filesystem::path dir_;
};

TEST_F(UpdateOnSimulatedCard, ABadImageIsRefusedBeforeTheCardIsAskedIntoBootMode) {
  struct Case {
    const char* what;
    std::string text;
    const wchar_t* reason;
  };
  const std::string good = DataRecord(0, 16);
  std::string bad_sum = good;
  // Changes one checksum digit to a value that is sure to differ: a 0 becomes 1 and anything else
  // becomes 0.
  bad_sum[bad_sum.size() - 3] = bad_sum[bad_sum.size() - 3] == '0' ? '1' : '0';
  // Says 16 bytes and holds 15, with a sum that fits what it holds.
  const std::string short_count = HexRecordLine(0x10, 0x00, std::vector<uint8_t>(15, 1), 16);
  const Case cases[] = {
      {"one byte too big for the card", ImageUpTo(253441) + kEndRecord,
       L"The program does not fit the application area."},
      {"a record outside the flash", good + LinearBase(4) + DataRecord(0, 4) + kEndRecord,
       L"HEX address outside flash: line 3"},
      {"a byte count that disagrees with its data", good + short_count + kEndRecord, L"HEX line checksum failed: 2"},
      {"a wrong checksum", good + bad_sum + kEndRecord, L"HEX line checksum failed: 2"},
      {"overlapping data", good + DataRecord(8, 4, 0x11) + kEndRecord, L"HEX data overwrites earlier data: line 2"},
      {"a record crossing its 64 KiB segment", good + DataRecord(0xFFF8, 16) + kEndRecord,
       L"HEX record crosses a 64 KiB segment: line 2"},
      {"no end record", good + DataRecord(16, 16), L"File incomplete: HEX end record (:00000001FF) missing."},
      {"data after the end record", good + kEndRecord + DataRecord(16, 16), L"Data found after the end record."},
      {"no data", kEndRecord, L"No data in the HEX file."},
      {"not a HEX file", "Plenar Q7 firmware\r\n", L"Corrupt HEX line: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    UseHexText(c.text);
    OnFirmwareWriteButton();
    EXPECT_EQ(FirmwarePrompt().Kind, kPromptError);
    EXPECT_EQ(FirmwarePrompt().Text, std::wstring(L"The HEX file is corrupt or incomplete:\n\n") + c.reason);
    EXPECT_EQ(FirmwarePrompt().Action, kActionNone) << "no confirmation to answer";
    OnFirmwarePromptButton(true);  // OK
    ExpectCardUntouched();
  }
}

TEST_F(UpdateOnSimulatedCard, AMissingFileOrAMalformedKeyIsRefusedAsWell) {
  struct Case {
    const char* what;
    bool file_exists;
    UploadKeyState key;
    const wchar_t* text;
  };
  const Case cases[] = {
      {"missing file", false, UploadKeyState::Absent,
       L"The HEX file is corrupt or incomplete:\n\nHEX file could not be opened."},
      // A key that is there but not 32 digits is a fault of the installation.
      {"malformed key", true, UploadKeyState::Malformed,
       L"The upload key in Installation.xml is not 32 hexadecimal digits.\nCorrect the file; nothing was sent to the "
       L"card."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    // Has to follow Restart, which replaces the whole record and would put the key back to Absent.
    r.key = c.key;
    UseHexText(DataRecord(0, 16) + kEndRecord);
    // A good file was written just before, so the missing file is the one thing wrong in this
    // case.
    if (!c.file_exists) FirmwareSource().SelectedHexPath = (dir_ / "gone.hex").wstring();
    OnFirmwareWriteButton();
    EXPECT_EQ(FirmwarePrompt().Kind, kPromptError);
    EXPECT_EQ(FirmwarePrompt().Text, c.text);
    ExpectCardUntouched();
  }
}

// The image is read and checked when Write is pressed, and that same copy goes to the worker. The
// replacement file holds other bytes and lacks its end record, so a second reading would either be
// refused or show 0x77.
TEST_F(UpdateOnSimulatedCard, WhatWasCheckedIsWhatTheWorkerGets) {
  UseHexText(DataRecord(0, 16, 0x21) + kEndRecord);
  OnFirmwareWriteButton();
  ASSERT_EQ(FirmwarePrompt().Action, kActionConfirmUpdate);
  // The file is rewritten while the question stands: what was checked is what goes.
  UseHexText(DataRecord(0, 16, 0x77));
  OnFirmwarePromptButton(true);  // Yes: the boot-mode wait begins
  ASSERT_TRUE(r.boot_timer);
  sim_->SetInput(10, false);     // the operator sets X10 inactive
  // X10 reaches the update through the card library, which learns of the change with a delay.
  // Waiting here in real time keeps the driven clock from running on while the old value is still
  // read.
  ASSERT_TRUE(WaitFor([] { return Card().INPUT_X(0, 10) == 0; }));
  // The first inactive reading is at 5250 and the eighth, at 7000, is the first more than 1500 ms
  // later, so ten ticks leave room without hiding a wait that never ends.
  for (int i = 0; i < 10 && r.workers == 0; ++i) {
    r.now += 250;
    OnBootModeWaitTimer();
  }
  ASSERT_EQ(r.workers, 1);
  EXPECT_FALSE(CardLinkState().Connected) << "the card link is closed for the boot loader";
  ASSERT_TRUE(r.firmware);
  EXPECT_EQ(r.firmware->Length, 16u);
  EXPECT_EQ(r.firmware->Image[0], 0x21);
  EXPECT_EQ(r.firmware->Image[15], 0x21);
}

// --- The reconnect after a link lost on the FIRMWARE page

// The card link monitor's own test before it connects again (the Win32
// side asks the same), then the connection it makes.
bool MonitorReconnects(const std::string& address) {
  // Refuses while a link is up or the firmware side holds the card. Otherwise it drops what is
  // left of the old connection first and sets the flag after the library reports success, so a
  // failed attempt can simply be repeated.
  if (CardLinkState().Connected || FirmwareHoldsReconnect()) return false;
  Card().CONNECT_TO_CLOSE();
  if (Card().CONNECT_TO_CARD(3, address.c_str()) != 0) return false;
  CardLinkState().Connected = true;
  return true;
}

TEST_F(UpdateOnSimulatedCard, ALinkLostOnThePageReconnectsOnceTheCardIsGivenBack) {
  sim_->CloseConnection();
  // The library has to notice the drop before CheckLinkAndInputs is called, since that call turns
  // the lost link into the mark LostOnFirmwarePage.
  ASSERT_TRUE(WaitFor([] { return Card().CONNECT_STATUS() != 0; }));
  EXPECT_FALSE(CheckLinkAndInputs());
  ASSERT_TRUE(CardLinkState().LostOnFirmwarePage);
  EXPECT_EQ(r.monitor_starts, 0) << "the page owns the card";
  EXPECT_FALSE(MonitorReconnects(options_.address));

  // Leaving the page asks for X10 first: the card may be in boot mode.
  EXPECT_FALSE(FirmwareTabCanLeave());
  EXPECT_EQ(FirmwarePrompt().Action, kActionCardNotConnected);
  // Asking the question releases nothing. The reconnect stays blocked until the operator confirms
  // that the card is back in application mode.
  EXPECT_FALSE(MonitorReconnects(options_.address));
  OnFirmwarePromptButton(true);  // OK: the card is in application mode
  EXPECT_EQ(r.monitor_starts, 1);
  EXPECT_FALSE(CardLinkState().LostOnFirmwarePage);
  ASSERT_TRUE(MonitorReconnects(options_.address));
  EXPECT_TRUE(sim_->WaitForRequests(sim_->GetCounters().requests + 5, 5000));
  EXPECT_TRUE(FirmwareTabCanLeave());
}

// The page can be left before or after the update ends, and both orders must finish with a working
// link. The reconnect at the end of the first case also provides the connection that the second
// one starts from.
TEST_F(UpdateOnSimulatedCard, ALinkLostDuringAnUpdateIsReleasedByItsEndAndThePageLeft) {
  struct Case {
    const char* what;
    bool leave_before_the_end;
  };
  for (const Case c : {Case{"page left during the upload", true}, Case{"page left after the result", false}}) {
    SCOPED_TRACE(c.what);
    Restart();
    FirmwareSource().UseEmbeddedFirmware = true;
    OnFirmwareWriteButton();
    ASSERT_EQ(FirmwarePrompt().Action, kActionConfirmUpdate);
    OnFirmwarePromptButton(true);
    // The link drops during the boot-mode wait.
    sim_->CloseConnection();
    ASSERT_TRUE(WaitFor([] { return Card().CONNECT_STATUS() != 0; }));
    EXPECT_FALSE(CheckLinkAndInputs());
    ASSERT_TRUE(CardLinkState().LostOnFirmwarePage);
    // One tick is enough, because the wait hands over as soon as the link is gone and does not ask
    // for X10.
    r.now += 250;
    OnBootModeWaitTimer();
    ASSERT_EQ(r.workers, 1);
    if (c.leave_before_the_end) {
      EXPECT_TRUE(FirmwareTabCanLeave()) << "the page may be left while the update runs";
      // Cleared before the page-left call, because the ownership hook reads it. The busy flag
      // still makes the firmware side the owner, so the mark of the lost link must survive leaving
      // the page.
      r.page_shown = false;
      OnFirmwarePageLeft();
      EXPECT_TRUE(CardLinkState().LostOnFirmwarePage) << "the update still runs";
    }
    // The worker ends well and the card runs its new firmware.
    FwResetProgress(kFwSucceeded, 100, false);
    FirmwareUpdateBusy().exchange(0);
    OnFirmwareUpdateDone();
    EXPECT_EQ(FirmwarePrompt().Action, kActionUpdateSucceeded);
    // With the page already left, the end of the update is the last thing holding the mark, so it
    // is cleared here. With the page still shown it stays until OK is pressed.
    EXPECT_EQ(CardLinkState().LostOnFirmwarePage, !c.leave_before_the_end);
    EXPECT_FALSE(MonitorReconnects(options_.address)) << "until the operator says the card is back";
    r.page_shown = true;
    OnFirmwarePromptButton(true);  // OK on the result
    EXPECT_FALSE(CardLinkState().LostOnFirmwarePage);
    EXPECT_GE(r.monitor_starts, 1);
    // Repeats the attempt for up to 5000 ms, since the simulated card need not accept a new
    // connection the first time.
    ASSERT_TRUE(WaitFor([&] { return MonitorReconnects(options_.address); }, 5000));
    EXPECT_TRUE(sim_->WaitForRequests(sim_->GetCounters().requests + 5, 5000));
  }
}

}  // namespace on_card
