// The input checks of a connected tick: which input counts as active and
// when each is read, the alarm latches and what each step sends, the
// emergency stop, the external buttons' edges, the link loss, the version
// check and its warning text; and, against the card simulator, that an
// input raised on the card and a dropped connection are seen.
#include <gtest/gtest.h>

#include "linked_card_library.h"
#include "machine_inputs.h"
#include "machine_operations.h"
#include "machine_state.h"
#include "event_log.h"
#include "input_recording_card.h"
#include "tool_change_file.h"

namespace {

using Strings = std::vector<std::string>;

// --- Polarity -------------------------------------------------------------

struct PolarityCase {
  // One row: the X number of the input, whether the sensor is a normally closed type, the raw
  // reading, and whether that counts as active.
  uint8_t input;
  bool nc;
  int value;
  bool active;
};

// Needs no card fixture, because the function under test works from its arguments alone.
class InputPolarity : public testing::TestWithParam<PolarityCase> {};

TEST_P(InputPolarity, ActiveByRole) {
  const PolarityCase& c = GetParam();
  EXPECT_EQ(InputActive(c.input, c.value, c.nc), c.active)
      << "X" << int(c.input) << (c.nc ? " NC" : " NO") << " reads " << c.value;
}

// X4 is the input listed with both sensor types: closed makes 0 active, open makes 1 active. X0,
// X3, X7, X8 and X9 are active at 1 although the closed flag is set, so the flag does not turn
// them round. X10 and X11 are active at 0.
INSTANTIATE_TEST_SUITE_P(
    Table, InputPolarity,
    testing::Values(PolarityCase{0, true, 1, true}, PolarityCase{0, true, 0, false},
                    PolarityCase{3, true, 1, true}, PolarityCase{3, true, 0, false},
                    PolarityCase{4, true, 0, true}, PolarityCase{4, true, 1, false},
                    PolarityCase{4, true, -1, true},  // NC: anything but 1 is contact
                    PolarityCase{4, false, 1, true}, PolarityCase{4, false, 0, false},
                    PolarityCase{7, true, 1, true}, PolarityCase{7, true, 0, false},
                    PolarityCase{8, true, 1, true}, PolarityCase{9, true, 1, true},
                    PolarityCase{10, true, 0, true}, PolarityCase{10, true, 1, false},
                    PolarityCase{11, true, 0, true}, PolarityCase{11, true, 1, false}));

// --- When each input is read ----------------------------------------------

using InputChecks = OnRecordingCard;

// The checks as the tick makes them, with what waits for the end of the
// tick (the external START) carried out after.
bool Check() {
  // The result is that of the checks alone. The work left for the end of the tick runs even when
  // they report a lost link.
  const bool up = CheckLinkAndInputs();
  RunAfterTickWork();
  return up;
}

TEST_F(InputChecks, LimitSensorsAreReadInOrderUpToTheFirstActive) {
  // X1 is active, so reading stops there and X2 and X3 are not asked for in this tick.
  Rec().inputs[1] = 1;
  ASSERT_TRUE(Check());
  EXPECT_TRUE(Rec().Read(0));
  EXPECT_TRUE(Rec().Read(1));
  EXPECT_FALSE(Rec().Read(2));
  EXPECT_FALSE(Rec().Read(3));
  EXPECT_TRUE(AlarmFlags().LimitAlarm);
}

TEST_F(InputChecks, WhileHomeAllRunsOnlyTheSwitchesOfTheAxesBeingHomedAreLeftAlone) {
  struct Case {
    uint8_t step;
    int input;
    bool stops;
  };
  // In these rows only steps 2 and 3 let a switch be active without an alarm, and only the
  // switches of the axes that step moves.
  const Case cases[] = {
      {2, 2, false},  // homing Z: Z's own switch
      {2, 0, true},   // homing Z: X's switch still stops
      {3, 0, false},  // homing Y and X: X's switch
      {3, 1, false},  //   Y's
      {3, 3, false},  //   the gantry's second Y
      {3, 2, true},   //   Z's switch stops
      {1, 2, true},   // requested: nothing homes yet
      {5, 0, true},   // settling
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << int(c.step) << " X" << c.input);
    // Clears the latch as well as the flag. With a latch left over from the row before, a new
    // limit would not count as a fresh alarm and StopMachine would not be called.
    AlarmFlags() = AlarmFlagsRecord();
    Rec().events.clear();
    // Exactly one of the four limit switches is active in each row, so the result belongs to that
    // switch.
    for (int n = 0; n <= 3; ++n) Rec().inputs[n] = n == c.input ? 1 : 0;
    RunControl().HomeAllSequence = c.step;
    ASSERT_TRUE(Check());
    EXPECT_EQ(AlarmFlags().LimitAlarm, c.stops);
    EXPECT_EQ(Rec().Count("StopMachine"), c.stops ? 1 : 0);
  }
}

TEST_F(InputChecks, StartIsNotReadWithoutAProgramButStopIsAlways) {
  // Armed and pressed would mean a start if the input were read. The latch staying at 1 shows that
  // it was not even looked at.
  ButtonLatches().StartInputArmed = 1;
  Rec().inputs[kInputStart] = 1;
  ASSERT_TRUE(Check());
  EXPECT_FALSE(Rec().Read(kInputStart));
  EXPECT_EQ(ButtonLatches().StartInputArmed, 1);
  EXPECT_EQ(Rec().Count("OnStartCommand"), 0);
  EXPECT_TRUE(Rec().Read(kInputStop));
  // The first check read the stop input as released, which arms it; the press that follows is then
  // an edge.
  EXPECT_EQ(ButtonLatches().StopInputArmed, 1);
  Rec().inputs[kInputStop] = 1;
  ASSERT_TRUE(Check());
  EXPECT_EQ(RunControl().StopSequence, 1) << "a stop button stops whatever moves, program or not";
}

TEST_F(InputChecks, SpindleFaultInputIsReadOnlyWhileTheSpindleIsOn) {
  // 0 is the fault value and is present from the start, so the first check stays quiet only
  // because the input is not read while the spindle is off.
  Rec().inputs[kInputSpindleFault] = 0;
  ASSERT_TRUE(Check());
  EXPECT_FALSE(Rec().Read(kInputSpindleFault));
  EXPECT_FALSE(AlarmFlags().SpindleFault);
  OperatorControls().SpindleOn = true;
  ASSERT_TRUE(Check());
  EXPECT_TRUE(Rec().Read(kInputSpindleFault));
  EXPECT_TRUE(AlarmFlags().SpindleFault);
}

TEST_F(InputChecks, EveryTickReadsToolSensorServoAndEmergencyStop) {
  ASSERT_TRUE(Check());
  EXPECT_TRUE(Rec().Read(kInputToolSensor));
  EXPECT_TRUE(Rec().Read(kInputServoFault));
  EXPECT_TRUE(Rec().Read(kInputEStop));
  // X5, X6 and X12 are not part of these checks.
  EXPECT_FALSE(Rec().Read(5));
  EXPECT_FALSE(Rec().Read(6));
  EXPECT_FALSE(Rec().Read(12));
}

// --- External START and STOP ------------------------------------------------

TEST_F(InputChecks, StartHeldAtStartUpStartsNothingUntilReleasedOnce) {
  // START is read only with a program loaded. A released reading arms the latch, and a pressed
  // reading while armed starts once and disarms it. The readings 1, 1, 0, 1, 1 therefore give a
  // single start, at the fourth.
  LoadedProgram().Loaded = 1;
  Rec().inputs[kInputStart] = 1;
  ASSERT_TRUE(Check());
  ASSERT_TRUE(Check());
  EXPECT_EQ(Rec().Count("OnStartCommand"), 0);
  Rec().inputs[kInputStart] = 0;
  ASSERT_TRUE(Check());
  EXPECT_EQ(ButtonLatches().StartInputArmed, 1);
  Rec().inputs[kInputStart] = 1;
  ASSERT_TRUE(Check());
  ASSERT_TRUE(Check());  // held: one start per press
  EXPECT_EQ(Rec().Count("OnStartCommand"), 1);
  EXPECT_EQ(ButtonLatches().StartInputArmed, 0);
}

TEST_F(InputChecks, StartEdgeWhileARunIsUnderWayIsUsedUpWithoutAStart) {
  LoadedProgram().Loaded = 1;
  ButtonLatches().StartInputArmed = 1;
  RunControl().RunState = kRunRunning;
  Rec().inputs[kInputStart] = 1;
  ASSERT_TRUE(Check());
  EXPECT_EQ(Rec().Count("OnStartCommand"), 0);
  // The press disarms the latch although no start is made. If it stayed armed, a button still held
  // when the run ends would start the program again by itself.
  EXPECT_EQ(ButtonLatches().StartInputArmed, 0);
  RunControl().RunState = kRunIdle;
  ASSERT_TRUE(Check());
  EXPECT_EQ(Rec().Count("OnStartCommand"), 0);
}

TEST_F(InputChecks, StopEdgeRequestsTheStopSequenceWhateverTheRunState) {
  LoadedProgram().Loaded = 1;
  RunControl().RunState = kRunStartWaitLift;
  ASSERT_TRUE(Check());  // released: arms
  Rec().inputs[kInputStop] = 1;
  ASSERT_TRUE(Check());
  EXPECT_EQ(RunControl().StopSequence, 1);
  // Moving the sequence on by hand makes a repeated request visible: it would set the value back
  // to 1.
  RunControl().StopSequence = 2;  // the stop sequence moves on
  ASSERT_TRUE(Check());  // still held: no new request
  EXPECT_EQ(RunControl().StopSequence, 2);
}

// --- Latches ----------------------------------------------------------------

struct LatchCase {
  // One row for each fault. Pointers to members pick the latch and the flag, so the same test body
  // covers the limit, spindle and servo alarms.
  const char* name;
  uint8_t input;
  int active_value;
  bool spindle_on;  // the spindle set-point the fault needs to be read
  // The latch is 0 with no fault, 1 from the alarm until the card has halted, and 2 after that.
  int32_t AlarmFlagsRecord::*latch;
  bool AlarmFlagsRecord::*flag;
  StopCause cause;
};

// GoogleTest finds this by name lookup and prints the case name in a failure instead of the bytes
// of the struct.
void PrintTo(const LatchCase& c, std::ostream* os) { *os << c.name; }

// OnRecordingCard already is a test class, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class AlarmLatch : public OnRecordingCard, public testing::WithParamInterface<LatchCase> {};

TEST_P(AlarmLatch, RaisedThenCardHaltedThenCleared) {
  const LatchCase& c = GetParam();
  AlarmFlagsRecord& a = AlarmFlags();
  OperatorControls().SpindleOn = c.spindle_on;
  RunControl().Paused = true;
  // The card has to be executing at first, otherwise the step from 1 to 2 could not be told apart
  // from the alarm itself.
  CardRunState() = kCardExecuting;
  Rec().inputs[c.input] = c.active_value;

  // 0 -> 1: the flag, the stop path once, the popup.
  ASSERT_TRUE(Check());
  EXPECT_EQ(a.*c.latch, 1);
  EXPECT_TRUE(a.*c.flag);
  EXPECT_EQ(Rec().Count("StopMachine"), 1);
  EXPECT_EQ(Rec().stop_causes, std::vector<StopCause>{c.cause});
  EXPECT_EQ(Rec().Count("popup"), 1);
  // The stop path is replaced by a recorder here, so an empty list shows that the input check
  // sends nothing to the card on its own.
  EXPECT_EQ(Rec().calls, Strings{});

  // Still executing: the latch waits for the card to halt; no second stop.
  Rec().Clear();
  ASSERT_TRUE(Check());
  EXPECT_EQ(a.*c.latch, 1);
  EXPECT_EQ(Rec().calls, Strings{});
  EXPECT_EQ(Rec().Count("StopMachine"), 0);

  // 1 -> 2 once the card has halted: everything was stopped already.
  CardRunState() = kCardHalted;
  ASSERT_TRUE(Check());
  EXPECT_EQ(a.*c.latch, 2);
  EXPECT_EQ(Rec().calls, Strings{});
  EXPECT_EQ(Rec().Count("popup"), 0);
  EXPECT_EQ(Rec().Count("StopMachine"), 0);

  // Back to normal: latch and flag clear (the spindle fault once the stop
  // path has switched the spindle set-point off).
  Rec().inputs[c.input] = c.active_value == 1 ? 0 : 1;
  OperatorControls().SpindleOn = false;
  ASSERT_TRUE(Check());
  EXPECT_EQ(a.*c.latch, 0);
  EXPECT_FALSE(a.*c.flag);
}

// The spindle fault is active at 0, the other two at 1. The servo row runs with the spindle off,
// which shows that its input is read regardless. The last argument turns the row name into the
// test name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, AlarmLatch,
    testing::Values(LatchCase{"limit", 2, 1, true, &AlarmFlagsRecord::LimitLatch, &AlarmFlagsRecord::LimitAlarm,
                              StopCause::LimitSensor},
                    LatchCase{"spindle", kInputSpindleFault, 0, true, &AlarmFlagsRecord::SpindleFaultLatch,
                              &AlarmFlagsRecord::SpindleFault, StopCause::SpindleFault},
                    LatchCase{"servo", kInputServoFault, 1, false, &AlarmFlagsRecord::ServoFaultLatch,
                              &AlarmFlagsRecord::ServoFault, StopCause::ServoFault}),
    [](const testing::TestParamInfo<LatchCase>& info) { return std::string(info.param.name); });

// Latch and flag end at different times: the latch as soon as the input recovers, the flag only
// once the spindle set-point is off. Code that wants to know whether the alarm still stands must
// look at the flag.
TEST_F(InputChecks, SpindleFaultFlagLastsUntilTheSpindleSetPointIsOff) {
  OperatorControls().SpindleOn = true;
  Rec().inputs[kInputSpindleFault] = 0;
  ASSERT_TRUE(Check());
  Rec().inputs[kInputSpindleFault] = 1;  // the fault input recovers
  ASSERT_TRUE(Check());
  EXPECT_EQ(AlarmFlags().SpindleFaultLatch, 0);
  EXPECT_TRUE(AlarmFlags().SpindleFault);
  OperatorControls().SpindleOn = false;
  ASSERT_TRUE(Check());
  EXPECT_FALSE(AlarmFlags().SpindleFault);
}

// A reset that clears the flags (home-all, a reconnection) leaves the
// latches; an input still active raises its flag again on the next check,
// without a second stop.
TEST_F(InputChecks, FaultStillActiveAfterAResetIsAnAlarmAgain) {
  struct Case {
    uint8_t input;
    int active;
    bool AlarmFlagsRecord::*flag;
  };
  for (const Case c : {Case{kInputServoFault, 1, &AlarmFlagsRecord::ServoFault},
                       Case{1, 1, &AlarmFlagsRecord::LimitAlarm}}) {
    AlarmFlags() = AlarmFlagsRecord{};
    Rec().Clear();
    Rec().inputs[c.input] = c.active;
    ASSERT_TRUE(Check());
    // Only the flag is cleared and the latch keeps its 1, so the next check raises the flag again
    // without calling StopMachine a second time.
    AlarmFlags().*c.flag = false;  // the reset
    ASSERT_TRUE(Check());
    EXPECT_TRUE(AlarmFlags().*c.flag) << int(c.input);
    EXPECT_EQ(Rec().Count("StopMachine"), 1) << int(c.input);
    // Puts the input back to its resting value, so that the servo fault is not still active during
    // the limit case.
    Rec().inputs[c.input] = 1 - c.active;
  }
}

// --- Emergency stop -----------------------------------------------------------

TEST_F(InputChecks, EmergencyStopFollowsX10AndStopsOncePerPress) {
  // X10 reads 0 when the button is pressed. The readings 0, 0, 1, 0 contain two presses; the
  // second 0 is the same press and must not stop the machine or show the overlay again.
  Rec().inputs[kInputEStop] = 0;
  ASSERT_TRUE(Check());
  ASSERT_TRUE(Check());
  EXPECT_EQ(AlarmFlags().EStopActive, 1);
  EXPECT_EQ(Rec().Count("StopMachine"), 1);
  EXPECT_EQ(Rec().Count("overlay shown"), 1);

  Rec().inputs[kInputEStop] = 1;
  ASSERT_TRUE(Check());
  EXPECT_EQ(AlarmFlags().EStopActive, 0);
  EXPECT_FALSE(Rec().overlay_visible);

  Rec().inputs[kInputEStop] = 0;
  ASSERT_TRUE(Check());
  // The recorder was not cleared in between, so this is one stop for each of the two presses.
  EXPECT_EQ(Rec().Count("StopMachine"), 2);
  EXPECT_TRUE(Rec().overlay_visible);
}

TEST_F(InputChecks, EmergencyStopOnTheFirmwarePageStopsButShowsNoOverlayUntilItIsLeft) {
  // The overlay follows the open page on every tick, while the stop belongs to the press. Leaving
  // the page and coming back with the button still down changes the overlay but keeps the count at
  // one stop.
  Rec().firmware_page = true;
  Rec().inputs[kInputEStop] = 0;
  ASSERT_TRUE(Check());
  EXPECT_EQ(Rec().Count("StopMachine"), 1);
  EXPECT_FALSE(Rec().overlay_visible);
  Rec().firmware_page = false;
  ASSERT_TRUE(Check());
  EXPECT_TRUE(Rec().overlay_visible);
  Rec().firmware_page = true;
  ASSERT_TRUE(Check());
  EXPECT_FALSE(Rec().overlay_visible);
  EXPECT_EQ(Rec().Count("StopMachine"), 1);
}

// --- Tool sensor lamp ----------------------------------------------------------

TEST_F(InputChecks, ToolSensorLampFollowsX4ByTheSensorTypeAndRedrawsOnChange) {
  CurrentProbeSettings().NC = true;
  Rec().inputs[kInputToolSensor] = 1;  // closed: no contact
  ASSERT_TRUE(Check());
  EXPECT_FALSE(MachineStatus().ToolSensorLamp);
  // The lamp was off and stays off, so nothing is drawn.
  EXPECT_EQ(Rec().Count("redraw side strip"), 0);
  Rec().inputs[kInputToolSensor] = 0;
  ASSERT_TRUE(Check());
  // A second tick with the same reading, to show that the strip is redrawn on a change and not on
  // each tick.
  ASSERT_TRUE(Check());
  EXPECT_TRUE(MachineStatus().ToolSensorLamp);
  EXPECT_EQ(Rec().Count("redraw side strip"), 1);
  // The reading is still 0; only the sensor type changes. For an open sensor 0 means no contact,
  // so the lamp goes out.
  CurrentProbeSettings().NC = false;
  ASSERT_TRUE(Check());
  EXPECT_FALSE(MachineStatus().ToolSensorLamp);
  // Leaves the default probe settings behind, since this test changed the sensor type.
  CurrentProbeSettings() = ProbeSettings{};
}

// --- Link loss -------------------------------------------------------------------

class LinkLoss : public OnRecordingCard, public testing::WithParamInterface<int> {};

// The exchange has ended (closed, failed, no library): the stop path and
// the close at once.
TEST_P(LinkLoss, AnEndedExchangeStopsAndDisconnectsAndHandsOverToTheMonitor) {
  Rec().connect_status = GetParam();
  // An emergency stop is pressed in the same tick. It must not show up as a cause, because the
  // checks end at the lost link before any input is read.
  Rec().inputs[kInputEStop] = 0;
  EXPECT_FALSE(Check());
  EXPECT_FALSE(CardLinkState().Connected);
  EXPECT_EQ(Rec().stop_causes, std::vector<StopCause>{StopCause::LinkLost});
  EXPECT_EQ(Rec().calls, Strings{"CONNECT_TO_CLOSE"});
  // The order matters as well as the content: the machine is stopped before the timers are killed,
  // the jog keys are released and the monitor takes over.
  EXPECT_EQ(Rec().events, (Strings{"StopMachine", "kill timers", "jog keys released", "monitor", "overlay shown",
                                   "redraw header"}));
  EXPECT_TRUE(Rec().inputs_read.empty());  // the tick ends here
  EXPECT_FALSE(CardLinkState().LostOnFirmwarePage);

  Rec().Clear();
  EXPECT_FALSE(Check());  // already disconnected: nothing again
  EXPECT_TRUE(Rec().calls.empty());
  EXPECT_TRUE(Rec().events.empty());
}

// Each of these statuses ends the connection on the first tick, unlike 6 and 7 below.
INSTANTIATE_TEST_SUITE_P(Statuses, LinkLoss, testing::Values(4, 5, -1));

// A late reply or a bad check is a warning; three ticks in a row are a loss.
class LateReplies : public OnRecordingCard, public testing::WithParamInterface<int> {};

TEST_P(LateReplies, WarnThenCountAsLostOnTheThirdTickInARow) {
  Rec().connect_status = GetParam();
  // Starts from an empty log, so that the one line counted below belongs to this streak.
  ClearEventLogLines();
  EXPECT_TRUE(Check());
  EXPECT_TRUE(Check());
  EXPECT_TRUE(CardLinkState().Connected);
  EXPECT_EQ(EventLogLines().size(), 1u) << "one warning line per streak";
  EXPECT_EQ(Rec().Count("StopMachine"), 0);
  EXPECT_FALSE(Check());
  EXPECT_EQ(Rec().stop_causes, std::vector<StopCause>{StopCause::LinkLost});
  EXPECT_EQ(Rec().calls.back(), "CONNECT_TO_CLOSE");
  EXPECT_FALSE(CardLinkState().Connected);
}

// The same rule holds for both statuses: two ticks are tolerated and the third disconnects.
INSTANTIATE_TEST_SUITE_P(Statuses, LateReplies, testing::Values(6, 7));

TEST_F(InputChecks, AGoodExchangeEndsTheStreakOfLateReplies) {
  // Five of the seven readings are late or bad, but no more than two follow each other. The 0 in
  // between starts the count again, so the link is kept.
  for (int status : {6, 6, 0, 7, 7, 0, 6}) {
    Rec().connect_status = status;
    EXPECT_TRUE(Check()) << status;
  }
  EXPECT_TRUE(CardLinkState().Connected);
  EXPECT_EQ(Rec().Count("StopMachine"), 0);
}

TEST_F(InputChecks, LinkLostOnTheFirmwarePageStartsNoMonitor) {
  Rec().connect_status = 4;
  Rec().firmware_page = true;
  // Overlay and emergency stop are set beforehand, so that the checks below show them being
  // cleared and not merely left off.
  Rec().overlay_visible = true;
  AlarmFlags().EStopActive = 1;
  EXPECT_FALSE(Check());
  // Records where the link was lost; on this page the monitor is not started.
  EXPECT_TRUE(CardLinkState().LostOnFirmwarePage);
  EXPECT_EQ(AlarmFlags().EStopActive, 0);
  EXPECT_EQ(Rec().Count("monitor"), 0);
  EXPECT_FALSE(Rec().overlay_visible);
  EXPECT_EQ(Rec().Count("redraw header"), 1);
  EXPECT_EQ(Rec().Count("redraw settings"), 1);
}

TEST_F(InputChecks, NoCardLibraryCountsAsNoLink) {
  // Without the entry table no status can be asked for, and that is treated as a lost link and not
  // as a good one.
  UseCardEntries(nullptr);
  EXPECT_FALSE(Check());
  EXPECT_FALSE(CardLinkState().Connected);
}

// --- Version check -------------------------------------------------------------------

struct VersionCase {
  const char* name;
  // False removes the card version entry, as with a library that does not export it.
  bool card_bound;
  // The answer of the card version query: 0 is still pending, 1 comes with a version, 2 comes
  // without one.
  int result;
  uint8_t firmware[3];
  bool library_bound;
  // The major version sits from bit 16 upwards, so 0x00010004 has major 1 and 0x00020000 has major
  // 2.
  uint32_t library;
  // Whether the check counts as finished for this connection. A pending answer leaves it open, so
  // that a later tick can ask again.
  bool checked;
  bool warned;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class VersionCheck : public OnRecordingCard, public testing::WithParamInterface<VersionCase> {};

// Runs the check twice for each row. The second run must not warn again, and once the check is
// finished it must not even query the card.
TEST_P(VersionCheck, WarnsOnlyOnAMismatchAndOncePerConnection) {
  const VersionCase& c = GetParam();
  if (!c.card_bound) entries_.GET_CARD_VERSION = nullptr;
  if (!c.library_bound) entries_.GET_DLL_VERSION = nullptr;
  Rec().card_version_result = c.result;
  std::copy(c.firmware, c.firmware + 3, Rec().firmware);
  Rec().library_version = c.library;
  RunVersionCheck();
  EXPECT_EQ(CardLinkState().VersionChecked, c.checked);
  EXPECT_EQ(Rec().Count("version mismatch"), c.warned ? 1 : 0);
  const int queries = Rec().card_version_queries;
  RunVersionCheck();
  EXPECT_EQ(Rec().Count("version mismatch"), c.warned ? 1 : 0);
  if (c.checked) {
    EXPECT_EQ(Rec().card_version_queries, queries);
  }
}

// Only the major number counts: firmware 1.2.0 passes although the library is at 0x00010004. A
// library without a version entry is a mismatch by itself, while a missing card version, or a card
// that gives none, is accepted as long as the library's major fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionCheck,
    testing::Values(VersionCase{"pending", true, 0, {1, 0, 4}, true, 0x00010004u, false, false},
                    VersionCase{"same_release", true, 1, {1, 2, 0}, true, 0x00010004u, true, false},
                    VersionCase{"no_answer", true, 2, {0, 0, 0}, true, 0x00010004u, true, false},
                    VersionCase{"firmware_2", true, 1, {2, 0, 0}, true, 0x00010004u, true, true},
                    VersionCase{"library_2", true, 2, {0, 0, 0}, true, 0x00020000u, true, true},
                    VersionCase{"no_library_version", true, 1, {1, 0, 4}, false, 0, true, true},
                    VersionCase{"no_card_version", false, 1, {1, 0, 4}, true, 0x00010004u, true, false},
                    VersionCase{"no_card_version_library_2", false, 1, {1, 0, 4}, true, 0x00020000u, true, true}),
    [](const testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST_F(InputChecks, VersionCheckWaitsForTheConnection) {
  // Without a connection the check neither asks nor marks itself as done, so it is still due after
  // the connect.
  CardLinkState().Connected = false;
  RunVersionCheck();
  EXPECT_EQ(Rec().card_version_queries, 0);
  EXPECT_FALSE(CardLinkState().VersionChecked);
}

TEST_F(InputChecks, WarningNamesTheThreeVersions) {
  Rec().firmware[0] = 2;
  Rec().firmware[1] = 0;
  Rec().firmware[2] = 0;
  const std::wstring english = VersionMismatchText(1);
  // rfind with position 0 tests whether the text begins with this heading. The argument 1 selects
  // English and 0 Turkish.
  EXPECT_EQ(english.rfind(L"VERSION MISMATCH\n\nPC 6.2.10  ·  DLL 1.0.4  ·  Card 2.0.0\n\n", 0), 0u) << english;
  EXPECT_NE(english.find(L"expects DLL major version 1;"), std::wstring::npos);
  const std::wstring turkish = VersionMismatchText(0);
  EXPECT_EQ(turkish.rfind(L"SÜRÜM UYUMSUZLUĞU\n\nPC 6.2.10  ·  DLL 1.0.4  ·  Kart 2.0.0\n\n", 0), 0u);
  EXPECT_NE(turkish.find(L"DLL ana sürümü 1 bekliyor"), std::wstring::npos);
}

TEST_F(InputChecks, WarningWithoutCardOrLibraryVersion) {
  // Result 2 means a card that gives no version, shown as old; a library without its version entry
  // is shown as a dash.
  Rec().card_version_result = 2;
  entries_.GET_DLL_VERSION = nullptr;
  EXPECT_NE(VersionMismatchText(1).find(L"PC 6.2.10  ·  DLL —  ·  Card old\n"), std::wstring::npos);
  EXPECT_NE(VersionMismatchText(0).find(L"PC 6.2.10  ·  DLL —  ·  Kart eski\n"), std::wstring::npos);
}

// --- Against the card simulator --------------------------------------------------------

class InputsOnSimulatedCard : public MachineOnSimulatedCard {
 protected:
  void SetUp() override {
    // The base class connects first. The recorders go in afterwards, so stops, popups and redraws
    // are recorded while the inputs still come from the simulated card.
    MachineOnSimulatedCard::SetUp();
    ResetMachineInputsForTest();
    Rec() = RecordingCard{};
    InstallRecorders();
  }
  void TearDown() override {
    // The input state is cleared before the base class closes the link and stops the simulator.
    ResetMachineInputsForTest();
    MachineOnSimulatedCard::TearDown();
  }
};

TEST_F(InputsOnSimulatedCard, SensorRaisedOnTheCardRaisesTheLimitAlarm) {
  // A first check at rest shows that the alarm below comes from the raised sensor and not from the
  // starting state.
  ASSERT_TRUE(Check());
  EXPECT_EQ(AlarmFlags().EStopActive, 0);  // the card's X10 reads 1 at rest
  EXPECT_FALSE(AlarmFlags().LimitAlarm);
  sim_->SetInput(2, true);
  // The library picks up inputs on its own link cycle. Without this wait the check could still
  // read the old value and the test would fail now and then.
  ASSERT_TRUE(WaitFor([] { return INPUT_X(0, 2) == 1; }));
  ASSERT_TRUE(Check());
  EXPECT_TRUE(AlarmFlags().LimitAlarm);
  EXPECT_EQ(AlarmFlags().LimitLatch, 1);
  EXPECT_EQ(Rec().Count("popup"), 1);
}

TEST_F(InputsOnSimulatedCard, EmergencyStopPressedOnTheCard) {
  // False is the pressed state here, since X10 reads 1 at rest.
  sim_->SetInput(kInputEStop, false);
  ASSERT_TRUE(WaitFor([] { return INPUT_X(0, kInputEStop) == 0; }));
  ASSERT_TRUE(Check());
  EXPECT_EQ(AlarmFlags().EStopActive, 1);
  EXPECT_EQ(Rec().Count("StopMachine"), 1);
}

TEST_F(InputsOnSimulatedCard, ClosedConnectionIsFoundLost) {
  ASSERT_TRUE(Check());
  sim_->CloseConnection();
  // Waits until the library itself has noticed the closed connection, because the check relies on
  // its status.
  ASSERT_TRUE(WaitFor([] { return CONNECT_STATUS() != 0; }));
  EXPECT_FALSE(Check());
  EXPECT_FALSE(CardLinkState().Connected);
  EXPECT_EQ(Rec().Count("monitor"), 1);
  EXPECT_EQ(Rec().Count("overlay shown"), 1);
}

TEST_F(InputsOnSimulatedCard, FirmwareOfTheSameReleaseGivesNoWarning) {
  // Only the returned value matters, so no buffers are passed; 0 means that the card's answer is
  // still pending.
  ASSERT_TRUE(WaitFor([] { return GET_CARD_VERSION(nullptr, nullptr) != 0; }));
  RunVersionCheck();
  EXPECT_TRUE(CardLinkState().VersionChecked);
  EXPECT_EQ(Rec().Count("version mismatch"), 0);
}

class InputsOnNewerFirmware : public InputsOnSimulatedCard {
 protected:
  // The base set-up calls this before it creates the simulator, so the card reports 2.0.0 from the
  // first exchange on.
  void ConfigureCard(cardsim::Options& options) override {
    options.firmware[0] = 2;
    options.firmware[1] = 0;
    options.firmware[2] = 0;
  }
};

TEST_F(InputsOnNewerFirmware, FirmwareOfAnotherMajorIsWarnedOnce) {
  ASSERT_TRUE(WaitFor([] { return GET_CARD_VERSION(nullptr, nullptr) != 0; }));
  // Called twice on purpose: the second call must not add another warning for the same connection.
  RunVersionCheck();
  RunVersionCheck();
  EXPECT_EQ(Rec().Count("version mismatch"), 1);
  EXPECT_EQ(VersionMismatchText(1).rfind(L"VERSION MISMATCH\n\nPC 6.2.10  ·  DLL 1.0.4  ·  Card 2.0.0\n", 0), 0u);
}

}  // namespace
