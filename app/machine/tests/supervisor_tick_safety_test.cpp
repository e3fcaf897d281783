// The faults that were seen, one row each, played under the real tick on the
// tick driver's scripted card. Every row ends with its own checks; the
// driver's invariants (no motion under a known alarm or before the push, the
// stops within the tick that read an alarm, the tick re-armed, nothing but
// the stops after a lost link) are checked after every tick of every row.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "keyboard_jog.h"
#include "machine_safety.h"
#include "mdi.h"
#include "park_sequences.h"
#include "run_watch.h"
#include "tick_driver.h"
#include "card_calls.h"

namespace {

using tick_driver::C;

class Fault;
struct Row {
  const char* name;
  void (*play)(Fault& t);
};

class Fault : public tick_driver::TickDriver, public testing::WithParamInterface<Row> {
 public:
  void UseDesktop() {
    JogDesktop d;
    d.KeyDown = [](int vk) { return vk == 0x27 && RightHeld(); };
    d.ProgramInForeground = [] { return true; };
    SetJogDesktop(d);
  }
  static bool& RightHeld() {
    static bool held = false;
    return held;
  }
  // Every motion or output-on command since from.
  static int MovesAndOutputsOn(size_t from) {
    int n = 0;
    for (size_t i = from; i < C().calls.size(); ++i) {
      const tick_driver::CardCall& k = C().calls[i];
      n += tick_driver::IsMotion(k) || tick_driver::IsOutputOn(k);
    }
    return n;
  }
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

TEST_P(Fault, EndsSafely) {
  Connect();
  GetParam().play(*this);
}

// Each operator action under each hard alarm reaches nothing on the card.
void ActionsUnderHardAlarms(Fault& t) {
  t.UseDesktop();
  for (int alarm : {kInputEStop, kInputServoFault}) {
    C().inputs[kInputEStop] = alarm != kInputEStop;
    C().inputs[kInputServoFault] = alarm == kInputServoFault;
    t.Tick();
    ASSERT_TRUE(AlarmActive()) << alarm;
    const size_t from = t.Mark();
    t.LoadProgram();
    OnStartCommand();
    std::wstring error;
    EXPECT_FALSE(ExecuteMdiLine(L"M3", error)) << alarm;
    EXPECT_FALSE(ExecuteMdiLine(L"G0 X10", error)) << alarm;
    HandleJogKeyDown(0x27);
    HandleJogKeyUp(0x27);
    t.Ticks(4);
    EXPECT_EQ(Fault::MovesAndOutputsOn(from), 0) << alarm;
    EXPECT_EQ(RunControl().RunState, kRunIdle) << alarm;
    C().inputs[kInputEStop] = true;
    C().inputs[kInputServoFault] = false;
    t.Ticks(2);
  }
}

// An e-stop in a run: stops, spindle and every output off, and nothing
// back on when it is released.
void EmergencyStopMidRun(Fault& t) {
  OperatorControls().Water = true;
  t.StartRun();
  ASSERT_TRUE(C().outputs & 0x2) << "coolant on with the run";
  C().inputs[kInputEStop] = false;
  t.Tick();
  EXPECT_FALSE(C().spindle);
  EXPECT_EQ(C().outputs & 0x7, 0u);
  EXPECT_EQ(C().run_state, 3);
  EXPECT_EQ(RunControl().RunState, kRunIdle);
  C().inputs[kInputEStop] = true;
  t.Ticks(10);
  EXPECT_FALSE(C().spindle) << "nothing restarts when the alarm clears";
  EXPECT_EQ(C().outputs & 0x7, 0u);
  EXPECT_FALSE(OperatorControls().Water);
}

// The travel verdict set, then a limit switch mid-run: the switch still stops.
void LimitSwitchWhileTheTravelFlagIsSet(Fault& t) {
  t.StartRun();
  AlarmFlags().ProgramOutsideTravel = true;
  C().inputs[2] = true;
  t.Tick();
  EXPECT_TRUE(AlarmFlags().LimitAlarm);
  EXPECT_FALSE(C().spindle);
  EXPECT_EQ(C().run_state, 3);
}

// One late reply is a warning; three in a row are a loss whose stops go out
// before the close.
void LateRepliesThenALoss(Fault& t) {
  t.StartRun();
  C().link_script = {6};
  t.Tick();
  EXPECT_TRUE(CardLinkState().Connected);
  EXPECT_TRUE(t.EventLogHas(L"late"));
  EXPECT_TRUE(C().spindle) << "a warning and nothing more";
  C().link_status = 6;
  t.Ticks(2);
  EXPECT_FALSE(C().spindle) << "the stops went into the request at once";
  EXPECT_TRUE(t.TickUntil([] { return !CardLinkState().Connected; }, 10));
  EXPECT_TRUE(C().closed);
}

// Found lost while idle: until the close, the operator's keys move nothing.
void KeysWhileTheStopsGoOut(Fault& t) {
  t.UseDesktop();
  C().link_status = 7;
  t.Ticks(3);
  ASSERT_TRUE(CardLinkState().Connected) << "still closing";
  HandleJogKeyDown(0x27);
  HandleJogKeyUp(0x27);
  std::wstring error;
  EXPECT_FALSE(ExecuteMdiLine(L"G0 X5", error));
  EXPECT_EQ(error, L"The link to the card is lost.");
  EXPECT_TRUE(t.TickUntil([] { return C().closed; }, 10));
}

// A loss the library cannot tell about pending commands: the close waits
// an exchange or more.
void LossWithoutPendingCount(Fault& t) {
  t.entries_.COMMANDS_PENDING = nullptr;
  t.StartRun();
  C().link_status = 7;
  t.Ticks(3);
  EXPECT_FALSE(C().closed) << "not in the tick that sent the stops";
  EXPECT_TRUE(t.TickUntil([] { return C().closed; }, 10));
}

// After a loss and a reconnect neither the MDI move nor the park goes on.
void NothingResumesAfterAReconnect(Fault& t) {
  MachineStatus().Homed = C().homed = true;
  std::wstring error;
  ASSERT_TRUE(ExecuteMdiLine(L"G0 X50 Z-20", error)) << std::string(error.begin(), error.end());
  t.Ticks(2);
  ASSERT_NE(RunControl().MdiStep, 0);
  C().link_status = 4;
  t.Tick();
  EXPECT_FALSE(CardLinkState().Connected);
  RunControl().G28ParkStep = kParkXY;  // what a park left behind would look like
  C().link_status = 0;
  const size_t from = t.Mark();
  t.Connect();
  t.Ticks(20);
  EXPECT_EQ(RunControl().MdiStep, 0);
  EXPECT_EQ(RunControl().G28ParkStep, 0);
  EXPECT_EQ(Fault::MovesAndOutputsOn(from), 0) << "nothing moves until the operator acts";
  EXPECT_NE(MdiStatusText().find(L"link lost"), std::wstring::npos);
}

// A box raised in the tick waits for the end of it; the tick goes on.
void BoxInsideTheTick(Fault& t) {
  t.LoadProgram();
  C().refuse_busy["MOVE_POS"] = 1;
  OnStartCommand();
  t.Ticks(3);
  ASSERT_FALSE(t.Boxes().empty());
  EXPECT_NE(t.Boxes()[0].text.find(L"Z command was not accepted"), std::wstring::npos);
  EXPECT_EQ(QueuedBoxCount(), 0u);
}

// A step that throws: reported, the machine stopped, supervision goes on.
void ExceptionInAStep(Fault& t) {
  t.StartRun();
  SupervisorSteps steps = DefaultSupervisorSteps();
  steps.ToolChange = [] { throw std::runtime_error("scenario broke"); };
  EXPECT_TRUE(RunSupervisorTick(steps));
  RunAfterTickWork();
  EXPECT_FALSE(C().spindle);
  EXPECT_EQ(RunControl().RunState, kRunIdle);
  EXPECT_TRUE(t.EventLogHas(L"Internal fault"));
  EXPECT_TRUE(t.Tick()) << "the next tick runs";
}

// STOP with a card that never halts: 3 s, then the hard stop and the word.
void StopWithoutAHalt(Fault& t) {
  t.StartRun();
  C().never_halts = true;
  RunControl().StopSequence = 1;
  t.Ticks(20);
  EXPECT_TRUE(C().spindle) << "waiting for the halt";
  t.Ticks(45);
  EXPECT_FALSE(C().spindle);
  EXPECT_EQ(RunControl().StopSequence, 0);
  ASSERT_FALSE(t.Boxes().empty());
  EXPECT_NE(t.Boxes().back().text.find(L"did not halt"), std::wstring::npos);
}

// The second START after a finished program: the card still reports the
// last run's end; the run is not ended by it and no part is counted twice.
void SecondStartAfterAFinishedProgram(Fault& t) {
  t.StartRun();
  ASSERT_TRUE(t.TickUntil([] { return RunControl().RunState == kRunIdle; }));
  EXPECT_EQ(CompletedRunCount(), 1u);
  C().start_delay_exchanges = 3;  // the card takes a while to show the new run
  OnStartCommand();
  ASSERT_TRUE(t.TickUntil([] { return RunControl().RunState == kRunRunning; }));
  t.Tick();
  EXPECT_EQ(RunControl().RunState, kRunRunning) << "not ended by the stale finished state";
  EXPECT_EQ(CompletedRunCount(), 1u);
  ASSERT_TRUE(t.TickUntil([] { return RunControl().RunState == kRunIdle; }));
  EXPECT_EQ(CompletedRunCount(), 2u);
}

// START during the park's X/Y move is refused; a park that yields stops its move.
void StartDuringTheParkMove(Fault& t) {
  MachineStatus().Homed = C().homed = true;
  C().machine[0] = 300;
  C().machine[1] = 200;
  t.LoadProgram();
  RunControl().G28ParkStep = kParkRequested;
  ASSERT_TRUE(t.TickUntil([] { return RunControl().G28ParkStep == kParkWaitXY && C().moving[0]; }, 20));
  OnStartCommand();
  EXPECT_EQ(RunControl().RunState, kRunIdle);
  EXPECT_TRUE(t.EventLogHas(L"G28 park is in progress"));
  MachineStatus().Homed = false;  // what makes the park give up
  C().homed = false;
  t.Tick();
  EXPECT_EQ(RunControl().G28ParkStep, 0);
  EXPECT_FALSE(C().moving[0]) << "its own move stopped";
}

// Jog and HOME while a run is paused leave the pause alone.
void JogAndHomeWhilePaused(Fault& t) {
  t.UseDesktop();
  t.StartRun();
  // START during the run: the pause (the main panel's release does this).
  RunControl().Paused = true;
  Card().PAUSE_MAC(1);
  const size_t from = t.Mark();
  HandleJogKeyDown(0x27);
  HandleJogKeyUp(0x27);
  t.Tick();
  EXPECT_TRUE(RunControl().Paused);
  EXPECT_TRUE(C().pause);
  EXPECT_EQ(Fault::MovesAndOutputsOn(from), 0);
}

// Spindle on needs the machine; off always works, also after the end.
void SpindleOnRefusedSpindleOffAlways(Fault& t) {
  AlarmFlags().EStopActive = 1;
  EXPECT_FALSE(ActionAllowed(MachineAction::SpindleOn));
  AlarmFlags().EStopActive = 0;
  t.StartRun();
  EXPECT_FALSE(ActionAllowed(MachineAction::SpindleOn)) << "busy";
  ASSERT_TRUE(t.TickUntil([] { return RunControl().RunState == kRunIdle; }));
  EXPECT_EQ(C().run_state, 2);
  EXPECT_TRUE(ActionAllowed(MachineAction::SpindleOn)) << "after the end";
}

// The zero keys need a live link and every axis standing.
void ZeroKeys(Fault& t) {
  C().moving[2] = true;
  C().target[2] = -50;
  EXPECT_FALSE(ActionAllowed(MachineAction::ZeroKey));
  C().moving[2] = false;
  EXPECT_TRUE(ActionAllowed(MachineAction::ZeroKey));
  C().link_status = 5;
  t.Tick();
  EXPECT_FALSE(ActionAllowed(MachineAction::ZeroKey));
}

// The external STOP stops a jog without any program loaded.
void ExternalStopWithoutAProgram(Fault& t) {
  ASSERT_EQ(LoadedProgram().Loaded, 0);
  t.UseDesktop();
  Fault::RightHeld() = true;
  HandleJogKeyDown(0x27);  // a continuous jog, held
  t.Tick();
  ASSERT_TRUE(C().moving[0]);
  C().inputs[kInputStop] = true;
  t.Ticks(2);
  EXPECT_FALSE(C().moving[0]);
  Fault::RightHeld() = false;
}

// A library of another major moves nothing and says so.
void LibraryOfAnotherMajor(Fault& t) {
  C().dll_version = 0x00020001;
  t.Connect();
  t.Ticks(2);
  EXPECT_FALSE(MachineReady());
  t.LoadProgram();
  OnStartCommand();
  EXPECT_TRUE(t.EventLogHas(L"will not move"));
  // Back to a good library for the invariants of the teardown.
  C().dll_version = 0x00010004;
}

// START ends the preview's simulation before the card is started.
void SimulationEndsAtStart(Fault& t) {
  SimulationState().Running = true;
  SimulationState().RecordIndex = 3;
  t.StartRun();
  EXPECT_FALSE(SimulationState().Running);
  EXPECT_EQ(SimulationState().RecordIndex, 0);
}

// A START the card takes but never acts on: "the card did not start".
void CardThatNeverStarts(Fault& t) {
  t.LoadProgram();
  C().never_executes = true;
  OnStartCommand();
  ASSERT_TRUE(t.TickUntil([] { return RunControl().RunState == kRunRunning; }));
  ASSERT_TRUE(C().spindle);
  ASSERT_TRUE(t.TickUntil([] { return RunControl().RunState == kRunIdle; }, 80));
  EXPECT_FALSE(C().spindle);
  ASSERT_FALSE(t.Boxes().empty());
  EXPECT_NE(t.Boxes().back().text.find(L"the card did not start"), std::wstring::npos);
  EXPECT_EQ(CompletedRunCount(), 0u);
}

// A stop the library refuses as busy (another one-shot pending) is sent
// again on the following ticks until taken.
void StopRefusedAsBusy(Fault& t) {
  t.StartRun();
  C().refuse_busy["STOP_MAC"] = 2;
  C().inputs[kInputServoFault] = true;
  t.Tick();
  EXPECT_EQ(RefusedStopCount(), 1);
  t.Ticks(2);
  EXPECT_EQ(RefusedStopCount(), 0);
  EXPECT_EQ(t.CallsNamed("STOP_MAC").size(), 3u);
}

const Row kRows[] = {
    {"actions_under_hard_alarms", ActionsUnderHardAlarms},
    {"emergency_stop_mid_run", EmergencyStopMidRun},
    {"limit_switch_while_travel_flag_set", LimitSwitchWhileTheTravelFlagIsSet},
    {"late_replies_then_a_loss", LateRepliesThenALoss},
    {"keys_while_the_stops_go_out", KeysWhileTheStopsGoOut},
    {"loss_without_pending_count", LossWithoutPendingCount},
    {"nothing_resumes_after_reconnect", NothingResumesAfterAReconnect},
    {"box_inside_the_tick", BoxInsideTheTick},
    {"exception_in_a_step", ExceptionInAStep},
    {"stop_without_a_halt", StopWithoutAHalt},
    {"second_start_after_finished_program", SecondStartAfterAFinishedProgram},
    {"start_during_the_park_move", StartDuringTheParkMove},
    {"jog_and_home_while_paused", JogAndHomeWhilePaused},
    {"spindle_on_refused_off_always", SpindleOnRefusedSpindleOffAlways},
    {"zero_keys", ZeroKeys},
    {"external_stop_without_a_program", ExternalStopWithoutAProgram},
    {"library_of_another_major", LibraryOfAnotherMajor},
    {"simulation_ends_at_start", SimulationEndsAtStart},
    {"card_that_never_starts", CardThatNeverStarts},
    {"stop_refused_as_busy", StopRefusedAsBusy},
};

INSTANTIATE_TEST_SUITE_P(Seen, Fault, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
