// The stop sequence's two ways (nothing running: a finish and the reset at
// once; running: stop, wait for the halt, lift Z, wait for Z at rest) and
// the home-all sequence's order Z, then Y and X by the home corner, its
// settling, its completion reset and its cancellation by a run. Then the
// whole home-all against the simulated card, which homes.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_card.h"
#include "loaded_file.h"
#include "linked_card_library.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "park_sequences.h"
#include "stop_sequences.h"
#include "tool_change_scenario.h"
#include "config_file.h"
#include "runtime_settings.h"
#include "ui_texts.h"

namespace {

using Calls = std::vector<std::string>;

// Counted in globals because the hooks are set as lambdas without captures. SetUp zeroes both
// before each test.
int g_alarm_hides = 0;
int g_jog_clears = 0;

// Adds to the shared sequencer fixture what the stop and home-all tests need: known motion values
// and counters behind the two home-all hooks.
class StopSequences : public fake_card::SequencerTest {
 protected:
  void SetUp() override {
    SequencerTest::SetUp();
    // The values differ from each other, so that the arguments in an expected move such as
    // MOVE_POS(2,801,8003,601,...) show which setting each one came from. The 9000 is used again
    // by the time limit test.
    SetMotion(801, 9000, 601, 501, 8003, 301);
    g_alarm_hides = 0;
    g_jog_clears = 0;
    SetHomeAllHideAlarmWindowsHook([] { ++g_alarm_hides; });
    SetHomeAllClearHeldJogKeysHook([] { ++g_jog_clears; });
  }
  void TearDown() override {
    // The hooks are global and would otherwise stay in place for tests of other fixtures.
    SetHomeAllHideAlarmWindowsHook(nullptr);
    SetHomeAllClearHeldJogKeysHook(nullptr);
    SequencerTest::TearDown();
  }
};

// With no program running there is no halt to wait for, so one step stops the axes and the
// spindle, drops every pending sequence and returns to idle.
TEST_F(StopSequences, StopWhileIdleFinishesAndResetsInTheNextTick) {
  RunControlRecord& run = RunControl();
  run.StopSequence = kStopRequested;
  run.HomeAllSequence = kHomeAllHomingZ;
  run.GoToOriginStep = 5;
  run.G28ParkStep = 3;
  // A start still waiting for its lift does not count as running. It takes the immediate way and
  // is dropped with the rest.
  run.RunState = kRunStartWaitLift;
  OperatorControls().SpindleOn = true;
  LineSelection().ResumeArmed = true;
  StopSequenceStep();
  EXPECT_EQ(TakeCalls(), (Calls{"FINISH_STOP(5)", "SPINDLE_RUN(0)"})) << "no Z move";
  EXPECT_EQ(run.StopSequence, kStopIdle);
  EXPECT_EQ(run.RunState, kRunIdle);
  EXPECT_EQ(run.HomeAllSequence, 0);
  EXPECT_EQ(run.GoToOriginStep, 0);
  EXPECT_EQ(run.G28ParkStep, 0);
  EXPECT_FALSE(OperatorControls().SpindleOn);
  EXPECT_FALSE(LineSelection().ResumeArmed) << "the program-run reset ran";
  EXPECT_EQ(fake_card::State().path_trail_clears, 1);
}

// Follows the slow way step by step. The three rows differ in the retract alone; the halt before
// it and the wait after it are the same, with or without a move.
TEST_F(StopSequences, StopWhileRunningWaitsForTheHaltThenRetractsZ) {
  // A homed machine retracts to machine 0 unless Z is already there within 0.01 mm. Without homing
  // machine coordinates mean nothing, so Z rises 5 mm from where it halted: -3.25 + 5 = 1.750 in
  // work.
  const struct {
    const char* name;
    bool homed;
    float machineZ, workZ;
    Calls retract;
  } cases[] = {
      {"homed, deep", true, -20.0f, -3.0f, {"MOVE_MAC_POS(2,801,8003,601,0.000)"}},
      {"homed, -0.005 is not below -0.01", true, -0.005f, -3.0f, {}},
      {"not homed: 5 mm above the halt", false, -20.0f, -3.25f, {"MOVE_POS(2,801,8003,601,1.750)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunControlRecord& run = RunControl();
    run.RunState = kRunRunning;
    run.StopSequence = kStopRequested;
    run.Paused = false;
    MachineStatus().Homed = c.homed;
    CardRunState() = kCardExecuting;
    OperatorControls().Water = true;
    OperatorControls().SpindleOn = true;
    fake_card::State().redraws.clear();

    StopSequenceStep();
    // The pause goes out before STOP_MAC. Outputs 1 and 2 are switched off on the card while the
    // operator's setting is kept.
    EXPECT_EQ(TakeCalls(), (Calls{"OUT_CHANGE(1,0)", "OUT_CHANGE(2,0)", "PAUSE_MAC(1)", "STOP_MAC()"}));
    EXPECT_EQ(run.StopSequence, kStopWaitHalt);
    // The run state is idle from the first step on, although the card may still be executing;
    // StopSequence is what marks the stop as unfinished.
    EXPECT_EQ(run.RunState, kRunIdle);
    EXPECT_TRUE(run.Paused);
    EXPECT_TRUE(OperatorControls().Water) << "the set-point stays";

    Advance(2999);
    StopSequenceStep();
    EXPECT_EQ(run.StopSequence, kStopWaitHalt) << "up to 3 s for the card to halt";
    EXPECT_TRUE(TakeCalls().empty());

    CardRunState() = kCardHalted;
    LivePositions().Machine[2] = c.machineZ;
    LivePositions().Work[2] = c.workZ;
    StopSequenceStep();
    // The pause set for the stop is released first, ahead of the retract move.
    Calls expected{"PAUSE_MAC(0)"};
    expected.insert(expected.end(), c.retract.begin(), c.retract.end());
    EXPECT_EQ(TakeCalls(), expected);
    EXPECT_FALSE(run.Paused);
    EXPECT_EQ(run.StopSequence, kStopRetractZ);

    // The 60 ms count from the step that began the retract. They keep a Z which has not yet
    // started to move from being taken for one that has finished.
    Advance(59);
    StopSequenceStep();
    EXPECT_EQ(run.StopSequence, kStopRetractZ) << "60 ms first, also without a Z move";
    Advance(1);
    fake_card::State().axis_status[2] = 1;
    StopSequenceStep();
    EXPECT_EQ(run.StopSequence, kStopRetractZ) << "Z still moving";
    fake_card::State().axis_status[2] = 0;
    StopSequenceStep();
    // The spindle keeps turning until Z is at rest, so the tool is not stopped while still in the
    // material.
    EXPECT_EQ(TakeCalls(), Calls{"SPINDLE_RUN(0)"});
    EXPECT_EQ(run.StopSequence, kStopIdle);
    EXPECT_FALSE(OperatorControls().SpindleOn);
    EXPECT_EQ(fake_card::State().redraws,
              (std::vector<PanelId>{PanelId::Spindle, PanelId::Program, PanelId::Main}));
  }
}

// The home corner flags B4..B6 into the run-time copies.
void SetHomeCorner(bool b4, bool b5, bool b6) {
  SetSettingFlag(4, b4);
  SetSettingFlag(5, b5);
  SetSettingFlag(6, b6);
  // The sequence reads the run-time copies, so the flags have no effect before this call.
  LoadRuntimeSettings();
}

// Walks the whole home-all for each corner: quieten the machine, settle, Z alone, then Y and X
// together, and the completion reset.
TEST_F(StopSequences, HomeAllHomesZThenYAndXByTheHomeCorner) {
  // The second argument of HOME is the direction: 1 for Y in the two top rows, 1 for X in the two
  // right rows. With none of the flags set the corner is bottom left.
  const struct {
    const char* name;
    bool b4, b5, b6;
    Calls xy;
  } cases[] = {
      {"top right", true, false, false, {"HOME(1,1,1)", "HOME(0,1,1)"}},
      {"top left", false, true, false, {"HOME(1,1,1)", "HOME(0,0,1)"}},
      {"bottom right", false, false, true, {"HOME(1,0,1)", "HOME(0,1,1)"}},
      {"bottom left", false, false, false, {"HOME(1,0,1)", "HOME(0,0,1)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetHomeCorner(c.b4, c.b5, c.b6);
    RunControlRecord& run = RunControl();
    run.HomeAllSequence = kHomeAllRequested;
    run.Paused = true;
    OperatorControls().JogStepMode = 3;
    OperatorControls().HandwheelMode = true;

    HomeAllSequenceStep();
    EXPECT_EQ(TakeCalls(),
              (Calls{"PAUSE_MAC(0)", "HAND_WEEL(0)", "OUT_CHANGE(4,0)", "SPINDLE_RUN(0)", "FINISH_STOP(5)"}));
    EXPECT_EQ(run.HomeAllSequence, kHomeAllSettling);
    EXPECT_EQ(OperatorControls().JogStepMode, 0);

    // Settling lasts 60 ms after the stop commands, so that the first HOME does not follow them
    // immediately.
    Advance(59);
    HomeAllSequenceStep();
    EXPECT_TRUE(TakeCalls().empty()) << "settling";
    Advance(1);
    HomeAllSequenceStep();
    EXPECT_EQ(TakeCalls(), Calls{"HOME(2,1,1)"}) << "Z first, always upwards";
    EXPECT_EQ(run.HomeAllSequence, kHomeAllHomingZ);

    // The fake reports homing through this status. The sequence has to see it set before it may
    // take a cleared status for the end of the homing.
    fake_card::State().home_status[2] = 1;
    Advance(60);
    HomeAllSequenceStep();
    EXPECT_TRUE(TakeCalls().empty()) << "Z still homing";
    fake_card::State().home_status[2] = 0;
    HomeAllSequenceStep();
    // Y and X are sent in the same step, Y first, and not before Z is done.
    EXPECT_EQ(TakeCalls(), c.xy);
    EXPECT_EQ(run.HomeAllSequence, kHomeAllHomingXY);

    // Both axes are shown homing and then finish one after the other; a single finished axis must
    // not complete the sequence.
    fake_card::State().home_status[0] = 1;
    fake_card::State().home_status[1] = 1;
    Advance(60);
    HomeAllSequenceStep();
    fake_card::State().home_status[1] = 0;
    HomeAllSequenceStep();
    EXPECT_EQ(run.HomeAllSequence, kHomeAllHomingXY) << "X still homing";
    fake_card::State().home_status[0] = 0;
    HomeAllSequenceStep();
    EXPECT_EQ(run.HomeAllSequence, kHomeAllIdle);
    EXPECT_EQ(TakeCalls(), (Calls{"PAUSE_MAC(0)", "SPINDLE_RUN(0)", "HAND_WEEL(0)", "OUT_CHANGE(1,0)",
                                  "OUT_CHANGE(2,0)"}))
        << "the completion reset";
  }
}

// Brings the sequence to its last wait, fills every record with leftovers and takes one more step.
// What is clean afterwards was cleared by the completion reset.
TEST_F(StopSequences, HomeAllCompletionResetsRunJobAndAlarms) {
  RunControlRecord& run = RunControl();
  // Y and X were seen homing and now stand at their home.
  run.HomeAllSequence = kHomeAllSettling;
  // Puts the beginning of the settling 60 ms into the past, so the first step sends HOME for Z
  // without moving the clock.
  SequenceStepTick() = fake_card::State().now - 60;
  HomeAllSequenceStep();
  fake_card::State().home_status[2] = 1;
  HomeAllSequenceStep();
  fake_card::State().home_status[2] = 0;
  Advance(60);
  HomeAllSequenceStep();
  fake_card::State().home_status[0] = fake_card::State().home_status[1] = 1;
  HomeAllSequenceStep();
  fake_card::State().home_status[0] = fake_card::State().home_status[1] = 0;
  ASSERT_EQ(run.HomeAllSequence, kHomeAllHomingXY);
  // Drops the calls and redraws of the approach, so the lists compared below hold the last step
  // alone.
  TakeCalls();
  fake_card::State().redraws.clear();
  SequenceStepTick() = fake_card::State().now - 60;
  // From here on the leftovers are set. Doing so after the homing steps makes sure that none of
  // them was cleared on the way.
  run.StopSequence = 2;
  run.GoToOriginStep = 4;
  run.G28ParkStep = 2;
  run.Paused = true;
  OperatorControlsRecord& controls = OperatorControls();
  controls.SpindleOn = controls.Water = controls.Air = controls.HandwheelMode = true;
  MachineStatus().SpindleStatus = 1;
  MachineStatus().ProgramFinished = true;
  AlarmFlagsRecord& alarms = AlarmFlags();
  alarms.SpindleFault = alarms.ServoFault = alarms.LimitAlarm = alarms.ProgramOutsideTravel = true;
  alarms.LimitLatch = 2;
  alarms.SpindleFaultLatch = 1;
  alarms.ServoFaultLatch = 1;
  LoadedProgram().PartialParse = true;
  // Has to live until the last step, which undoes the partial parse by parsing the loaded program
  // again.
  const LoadedProgramFile file;
  ResumeFirstBlock() = 40;
  // Filled by position, so a member added to or moved within the record changes what these values
  // stand for.
  LineSelection() = {true, 12, true, 40, 5, 33, 20, 25, 7};
  SimulationState().Running = true;
  SimulationState().RecordIndex = 12;

  HomeAllSequenceStep();

  // The active tool is handed over before the parse, and the parse from block 0 comes before the
  // reset's own commands.
  EXPECT_EQ(TakeCalls(), (Calls{"SET_ACTIVE_TOOL(1)", "GCODE_PARSER(0)", "PAUSE_MAC(0)", "SPINDLE_RUN(0)",
                                "HAND_WEEL(0)", "OUT_CHANGE(1,0)", "OUT_CHANGE(2,0)"}));
  EXPECT_FALSE(LoadedProgram().PartialParse);
  EXPECT_EQ(ResumeFirstBlock(), 0);
  EXPECT_EQ(run.StopSequence, 0);
  EXPECT_EQ(run.GoToOriginStep, 0);
  EXPECT_EQ(run.G28ParkStep, 0);
  EXPECT_FALSE(run.Paused);
  EXPECT_FALSE(controls.SpindleOn || controls.Water || controls.Air || controls.HandwheelMode);
  EXPECT_EQ(MachineStatus().SpindleStatus, 0);
  EXPECT_FALSE(MachineStatus().ProgramFinished);
  EXPECT_FALSE(alarms.SpindleFault || alarms.ServoFault || alarms.LimitAlarm || alarms.ProgramOutsideTravel);
  // The reset clears the present alarm flags but not the latches beside them.
  EXPECT_EQ(alarms.LimitLatch, 2) << "latches stay";
  EXPECT_EQ(alarms.SpindleFaultLatch, 1);
  EXPECT_EQ(alarms.ServoFaultLatch, 1);
  // Selected and resume line return to -1 for none, while the current line returns to 0, the top
  // of the program.
  EXPECT_EQ(LineSelection().SelectedLine, -1);
  EXPECT_EQ(LineSelection().ResumeLine, -1);
  EXPECT_FALSE(LineSelection().ResumeArmed);
  EXPECT_EQ(LineSelection().CurrentLine, 0);
  EXPECT_FALSE(SimulationState().Running);
  EXPECT_EQ(SimulationState().RecordIndex, 0);
  EXPECT_EQ(fake_card::State().path_trail_clears, 1);
  EXPECT_EQ(g_alarm_hides, 1);
  EXPECT_EQ(g_jog_clears, 1);
  EXPECT_EQ(fake_card::State().redraws, (std::vector<PanelId>{PanelId::Spindle, PanelId::Program, PanelId::Main}));
}

// A finished homing needs two proofs: the axis was seen moving or homing, and it now stands at
// machine 0 within a small tolerance (0.04 mm passes, -3 mm does not). An idle status alone would
// also fit a card that ignored the command.
TEST_F(StopSequences, AnAxisCountsAsHomedOnlyOnceSeenHomingAndStandingAtItsHome) {
  struct Case {
    const char* what;
    bool seen;
    float machineZ;
    bool homed;
  };
  const Case cases[] = {
      {"seen homing, at machine 0", true, 0.04f, true},
      {"never seen homing: the card did not start it", false, 0.0f, false},
      {"seen homing, stopped on the way", true, -3.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Forgets which axes were seen homing; otherwise the second row would inherit the proof of the
    // first.
    ResetHomeAllForTest();
    RunControl().HomeAllSequence = kHomeAllSettling;
    SequenceStepTick() = fake_card::State().now - 60;
    HomeAllSequenceStep();  // HOME Z
    TakeCalls();
    // The general motion status is used here instead of the homing status, and it counts as having
    // been seen as well.
    fake_card::State().axis_status[2] = c.seen ? 1 : 0;
    Advance(60);
    HomeAllSequenceStep();
    fake_card::State().axis_status[2] = 0;
    LivePositions().Machine[2] = c.machineZ;
    // Several ticks, so that a sequence which merely needs longer than one step would show itself.
    for (int i = 0; i < 5; ++i) {
      Advance(50);
      HomeAllSequenceStep();
    }
    EXPECT_EQ(RunControl().HomeAllSequence, c.homed ? kHomeAllHomingXY : kHomeAllHomingZ);
    // One bit per axis, bit 0 for X: 0x04 is Z alone, 0x03 is X and Y. An axis that fails the
    // proofs stays in the mask.
    EXPECT_EQ(HomeAllHomingAxes(), c.homed ? 0x03 : 0x04);
    RunControl().HomeAllSequence = 0;
  }
}

// An axis that keeps homing past its limit ends the whole sequence: all axes are stopped, the
// alarm is raised, the box names the axis, and the completion reset is left out.
TEST_F(StopSequences, AnAxisThatDoesNotHomeInTimeStopsEverythingAndRaisesTheHomingAlarm) {
  ApplyUiLanguage(1);
  SetSettingValue(11, 100);  // Z travel 100 mm
  SetSettingValue(50, 600);  // Z home speed 600 mm/min: 2 x 10 s + 10 s
  LoadRuntimeSettings();
  ASSERT_EQ(HomeAxisTimeLimitMs(2), 30000u);
  RunControl().HomeAllSequence = kHomeAllSettling;
  SequenceStepTick() = fake_card::State().now - 60;
  HomeAllSequenceStep();
  fake_card::State().home_status[2] = 1;  // homing, and never done
  TakeCalls();
  // 600 ticks of 50 ms reach exactly 30000 ms, which is still allowed. The tick after the loop
  // exceeds it.
  for (uint32_t t = 0; t < 30000; t += 50) {
    Advance(50);
    HomeAllSequenceStep();
  }
  EXPECT_EQ(RunControl().HomeAllSequence, kHomeAllHomingZ);
  EXPECT_FALSE(AlarmFlags().HomingFailed);
  Advance(50);
  HomeAllSequenceStep();
  EXPECT_EQ(RunControl().HomeAllSequence, kHomeAllIdle);
  EXPECT_TRUE(AlarmFlags().HomingFailed);
  EXPECT_EQ(TakeCalls(), Calls{"FINISH_STOP(5)"});
  ASSERT_EQ(fake_card::State().boxes.size(), 1u);
  EXPECT_EQ(fake_card::State().boxes[0], L"Home-all stopped: Z did not reach home in time.");
  EXPECT_EQ(g_alarm_hides, 0) << "no completion reset";
  // An alarm the machine is recovered from by homing again.
  MakeMachineReadyForTest();
  EXPECT_TRUE(AlarmActive());
  // This alarm must leave home-all permitted, or the machine could not be recovered; starting a
  // program and manual commands stay blocked.
  EXPECT_TRUE(ActionAllowed(MachineAction::HomeAll));
  EXPECT_FALSE(ActionAllowed(MachineAction::Start));
  EXPECT_FALSE(ActionAllowed(MachineAction::Mdi));

  // The next home-all starts afresh.
  RunControl().HomeAllSequence = kHomeAllRequested;
  // The request step itself clears the alarm, before any axis has homed.
  HomeAllSequenceStep();
  EXPECT_FALSE(AlarmFlags().HomingFailed);
  // The language is shared by the whole test program, so it is put back.
  ApplyUiLanguage(0);
}

// The limit is twice the time for the full travel at home speed plus 10 s, never below 30 s. For
// the last row: half of the fixture's 9000 is 4500 mm/min, 1000 mm take 13.333 s, and twice that
// plus 10 s is 36.666 s.
TEST_F(StopSequences, HomeAxisTimeLimitFollowsTravelAndHomeSpeed) {
  const struct {
    int axis;
    int32_t travel, homeSpeed;
    uint32_t limit;
  } cases[] = {
      {0, 1000, 500, 250000},  // 2 x 120 s + 10 s
      {1, 0, 500, 120000},     // travel not set
      {2, 10, 6000, 30000},    // at least 30 s
      {0, 1000, 0, 36666},     // no home speed: half the G0 velocity (4500)
  };
  for (const auto& c : cases) {
    // Travel and home speed are stored per axis in consecutive settings: 9 to 11 and 48 to 50.
    SetSettingValue(9 + c.axis, c.travel);
    SetSettingValue(48 + c.axis, c.homeSpeed);
    LoadRuntimeSettings();
    EXPECT_EQ(HomeAxisTimeLimitMs(c.axis), c.limit) << c.axis << " " << c.travel << " " << c.homeSpeed;
  }
}

// The completion reset switches outputs off, so the outputs of the active tool must be applied
// after it. That is why the test looks at the last two calls.
TEST_F(StopSequences, HomeAllEndsWithTheActiveToolsOutputsAppliedAgain) {
  // Scenarios are indexed from 0, so tool 2 has index 1.
  FillDefaultScenario(2, CurrentToolScenarios()[1]);
  OperatorControls().ActiveTool = 2;
  RunControl().HomeAllSequence = kHomeAllRequested;
  Calls calls;
  for (int i = 0; i < 40 && RunControl().HomeAllSequence != kHomeAllIdle; ++i) {
    // Each axis homes on the tick after its HOME.
    for (int axis = 0; axis < 3; ++axis) fake_card::State().home_status[axis] = 0;
    // The HOME commands of the previous step set the status here, and the next pass clears it
    // again. The sequence thus sees each axis homing for one tick and then finished.
    for (const std::string& c : TakeCalls()) {
      // "HOME(" has five characters, so the character at index 5 is the axis digit.
      if (c.rfind("HOME(", 0) == 0) fake_card::State().home_status[c[5] - '0'] = 1;
      calls.push_back(c);
    }
    HomeAllSequenceStep();
    // 60 ms per pass satisfy both the settling and the waits after each HOME.
    Advance(60);
  }
  ASSERT_EQ(RunControl().HomeAllSequence, kHomeAllIdle);
  // The loop ends right after the last step, whose calls have not been collected yet.
  for (const std::string& c : TakeCalls()) calls.push_back(c);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(Calls(calls.end() - 2, calls.end()), (Calls{"OUT_CHANGE(4,0)", "OUT_CHANGE(5,1)"}));
  // Puts the current scenarios back to the stored ones, since they outlive this test.
  CurrentToolScenarios() = ToolScenarios();
}

// A program run takes precedence over a home-all in any step. Up to the Z homing the run state is
// left as it is; in the Y and X step the completion reset runs too and sets it to idle.
TEST_F(StopSequences, ARunCancelsHomeAllAndOnlyStep3EndsWithTheReset) {
  const struct {
    uint8_t step;
    bool reset;
  } cases[] = {{kHomeAllRequested, false}, {kHomeAllSettling, false}, {kHomeAllHomingZ, false},
               {kHomeAllHomingXY, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.step));
    g_alarm_hides = 0;
    RunControl().RunState = kRunRunning;
    RunControl().HomeAllSequence = c.step;
    HomeAllSequenceStep();
    EXPECT_EQ(RunControl().HomeAllSequence, 0);
    EXPECT_EQ(RunControl().RunState, c.reset ? kRunIdle : kRunRunning);
    EXPECT_EQ(g_alarm_hides, c.reset ? 1 : 0);
    // A home-all that has commanded something stops it before it yields.
    const Calls calls = TakeCalls();
    if (c.step == kHomeAllRequested) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.front(), "FINISH_STOP(5)");
    }
    // FINISH_STOP is the sole command of a plain cancellation; further calls can come from the
    // completion reset alone.
    EXPECT_EQ(calls.size() > 1, c.reset) << "no other command, except the reset's";
  }
}

// Any card state but executing is a card at rest after STOP_MAC.
TEST_F(StopSequences, StopTakesAnyStateButExecutingAsHalted) {
  for (uint8_t state : {kCardIdle, kCardFinished, kCardHalted}) {
    SCOPED_TRACE(int(state));
    RunControl().StopSequence = kStopWaitHalt;
    // The wait begins now, so the 3 s limit plays no part and the card state decides.
    SequenceStepTick() = fake_card::State().now;
    CardRunState() = state;
    // Homed and at machine 0, so the retract has nothing to move and the rows differ in the card
    // state alone.
    MachineStatus().Homed = true;
    LivePositions().Machine[2] = 0;
    StopSequenceStep();
    EXPECT_EQ(RunControl().StopSequence, kStopRetractZ);
    TakeCalls();
  }
}

// A card that never halts: after 3 s the stop path stops every axis and the
// spindle, and the operator is told.
TEST_F(StopSequences, CardThatDoesNotHaltWithin3sIsStoppedHardAndReported) {
  ApplyUiLanguage(1);
  RunControlRecord& run = RunControl();
  run.RunState = kRunRunning;
  run.StopSequence = kStopRequested;
  CardRunState() = kCardExecuting;
  OperatorControls().SpindleOn = true;
  StopSequenceStep();
  TakeCalls();
  // One millisecond more than the longest wait accepted in the running test above, and the limit
  // is reached.
  Advance(3000);
  StopSequenceStep();
  const Calls calls = TakeCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "FINISH_STOP(5)"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SPINDLE_RUN(0)"), calls.end());
  EXPECT_FALSE(OperatorControls().SpindleOn);
  // Straight to idle within the same step: there is no retract while the card may still be
  // executing the program.
  EXPECT_EQ(run.StopSequence, kStopIdle);
  ASSERT_EQ(fake_card::State().boxes.size(), 1u);
  EXPECT_NE(fake_card::State().boxes[0].find(L"did not halt"), std::wstring::npos);
  ApplyUiLanguage(0);
}

// --- Against the simulated card ---

uint32_t g_sim_now = 0;

// The sequence runs against a card that answers by itself, so the test polls as the program would
// and records which axes were homing after each command.
TEST_F(MachineOnSimulatedCard, HomeAllHomesZThenYAndXUntilTheCardReportsHomed) {
  // The switches lie far enough away that each homing is still under way
  // when the card's answer to its command is looked at, however slowly a
  // loaded machine brings the requests between: Z's alone, then Y's and X's.
  sim_->SetHomeSwitchDistance(2, 16000);
  sim_->SetHomeSwitchDistance(1, 4000);
  sim_->SetHomeSwitchDistance(0, 4000);
  sim_->SetTimeScale(4.0);
  ASSERT_FALSE(sim_->State().homed);
  g_sim_now = 5000;
  // The sequence's clock is driven by the polls, 50 ms each, independently of the real time in
  // which the simulated card moves.
  SetNowMsSource([] { return g_sim_now; });

  RunControl().HomeAllSequence = kHomeAllRequested;
  // 0xFF marks a value that was not recorded. It has all homing bits set, so the checks at the end
  // fail if a step was missed.
  uint8_t homingWithZ = 0xFF, homingWithXY = 0xFF;  // the card's homing bits once each command arrived
  const bool done = WaitFor(
      [&] {
        Card().GET_POS(&LivePositions());
        // Comparing the step before and after the call finds the very poll in which a HOME was
        // sent.
        const uint8_t before = RunControl().HomeAllSequence;
        HomeAllSequenceStep();
        g_sim_now += 50;
        const uint8_t after = RunControl().HomeAllSequence;
        if (after != before && (after == kHomeAllHomingZ || after == kHomeAllHomingXY)) {
          // The next poll must see the card's answer to the command.
          sim_->WaitForRequests(sim_->GetCounters().requests + 10, 5000);
          (after == kHomeAllHomingZ ? homingWithZ : homingWithXY) = sim_->State().homing_bits & 7;
        }
        // Real time has to pass as well, because the simulated card works alongside the test.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return after == kHomeAllIdle;
      },
      60000);
  ASSERT_TRUE(done) << "home-all did not end";
  // One homing bit per axis: 4 is Z alone, 3 is X and Y together.
  EXPECT_EQ(homingWithZ, 4) << "Z homes alone first";
  EXPECT_EQ(homingWithXY & 3, 3) << "then Y and X together";
  EXPECT_EQ(homingWithXY & 4, 0) << "after Z has finished";
  // Polled, since the library learns of the finished homing through the card's status and may lag
  // behind the sequence.
  EXPECT_TRUE(WaitFor([] { return GET_HOME_RESET_STATUS(); }, 5000));
  EXPECT_TRUE(sim_->State().homed);
  EXPECT_EQ(sim_->State().homing_bits, 0);
  EXPECT_EQ(RunControl().RunState, kRunIdle);
}

}  // namespace
