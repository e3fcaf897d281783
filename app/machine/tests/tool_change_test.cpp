// The tool-change executor over a recording card table and a driven clock:
// the card request and its arming, each step kind, the return to the M6
// point, the cancel road, the manual change and its refusals; and one M6 of
// a running program on the card simulator.
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <sstream>

#include "linked_card_library.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "program_loader.h"
#include "tool_fake_card.h"

namespace {

using tool_fake::Call;
using tool_fake::G;
using tool_fake::kJogAccel;
using tool_fake::kJogDecel;
using tool_fake::kMoveSpeed;

// A change of the running program that is cancelled: the cancel answer,
// then the stop path, so the program does not cut on with a tool the
// change did not bring.
bool CancelAnsweredAndProgramStopped() {
  // Two searches in sequence: the second starts at the cancel answer found by the first, so a
  // spindle stop recorded before the answer does not count. With no answer in the record the
  // function returns false before the second search starts from the end.
  const std::vector<Call>& calls = G().calls;
  const auto answer = std::find(calls.begin(), calls.end(), Call{"SET_TOOL_CHANGE_STATUS", 2});
  return answer != calls.end() && std::find(answer, calls.end(), Call{"SPINDLE_RUN", 0}) != calls.end();
}


// Builds the expected record of one axis move at the fixture's jog speed and ramps. The target
// takes a round trip through float so that it equals a value that was narrowed to float on its way
// to the card: 12.5 survives unchanged, while a target such as 0.1 would not compare equal as a
// plain double.
Call MoveCall(const char* name, int axis, double target) {
  return {name, axis, static_cast<double>(static_cast<float>(target)), kMoveSpeed, kJogAccel, kJogDecel};
}

// Time moves only through Tick here, so a test counts ticks and milliseconds exactly. Most tests
// follow one pattern: Request takes the change on its own tick, later ticks play the steps, and
// Place moves an axis by hand because the fake card does not carry out moves.
class ToolChange : public tool_fake::ToolFixture {
 protected:
  // Tool numbers count from 1 and the scenario list from 0, so T2 is stored at index 1. The number
  // is not checked, so it must name an existing slot. The list is replaced whole.
  void SetScenario(int tool, std::vector<ToolChangeStep> steps) { CurrentToolScenarios()[tool - 1] = std::move(steps); }

  // A card request for tool while the program runs, taken on this tick.
  void Request(int tool) {
    // The run state has to be set before the tick, because a request seen while no program runs is
    // left waiting. The request stays raised on the fake card afterwards; a test that wants a
    // second change must lower it and tick once to re-arm.
    RunControl().RunState = kRunRunning;
    G().tool_change_status = tool;
    Tick();
  }
  // The clock advances before the executor runs, so the step sees the new time. Tick(0) therefore
  // runs the executor once with no time passed, and a timer that a step starts on this tick does
  // not include the ms given here.
  void Tick(uint32_t ms = 50) {
    Advance(ms);
    RunToolChangeStep();
  }
  // Reads the stored tool change file byte for byte, so the tests can look for single attributes
  // in it. A file that does not exist gives an empty string.
  std::string SavedFile() const {
    std::ifstream in(dir_ / "ToolChange.xml", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Follows one request through its whole life: taken on the first tick, one step on the second,
// return and answer on the third. In the recorded answers 1 means done and 2 means cancelled.
TEST_F(ToolChange, CardRequestIsTakenOnceAndRearmedOnlyAfterATickWithoutRequest) {
  SetScenario(2, {{kStepSetOutput, 7, 1}});
  Request(2);
  EXPECT_EQ(RunControl().ToolChangePhase, 1);
  EXPECT_EQ(ToolChangeTarget(), 2);
  EXPECT_TRUE(IsToolChangeActive());
  EXPECT_EQ(OperationStatusText(), L"TOOL CHANGE: T1 \u2192 T2");
  Tick();  // the step
  EXPECT_EQ(Calls().back(), (Call{"OUT_CHANGE", 7, 1}));
  Tick();  // the return: already at the M6 point
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_EQ(OperatorControls().ActiveTool, 2);
  EXPECT_EQ(Calls().back(), (Call{"SET_TOOL_CHANGE_STATUS", 1}));
  EXPECT_EQ(OperationStatusText(), L"Tool changed: T2 – program continues");
  EXPECT_EQ(LastLog(), L"T2 ready – program continues");
  EXPECT_NE(SavedFile().find("ActiveTool=\"2\""), std::string::npos);

  // The card still shows the answered request for a while: not taken again.
  SetScenario(1, {{kStepSetOutput, 6, 1}});
  // The request now names T1 while T2 is down and T1 has a scenario, so it would be a real change.
  // It is ignored because no tick has read 0 since the last answer; a different tool number alone
  // does not re-arm the executor.
  G().tool_change_status = 1;
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_EQ(CountCalls("SET_TOOL_CHANGE_STATUS"), 1);
  EXPECT_TRUE(IsToolChangeActive());  // the card's request counts as busy

  // One tick that reads 0 is enough to re-arm, and it also ends the busy state that the raised
  // request kept up while the phase was already 0.
  G().tool_change_status = 0;
  Tick();
  EXPECT_FALSE(IsToolChangeActive());
  G().tool_change_status = 1;
  Tick();
  EXPECT_EQ(RunControl().ToolChangePhase, 1);
  EXPECT_EQ(ToolChangeTarget(), 1);
}

// The library refuses the answer as busy while a move it lays in the same
// slots is on its way: it goes again each tick; one never taken stops the run.
TEST_F(ToolChange, AnswerRefusedAsBusyIsSentAgainUntilTakenOrTheRunStops) {
  // The two cases lie on either side of kAnswerRetryMs. The second goes 200 ms past it, four ticks
  // of 50 ms, so that the limit is surely crossed before the card is made to accept again.
  struct Case {
    uint32_t refused_for_ms;
    bool run_stopped;
  };
  const Case cases[] = {{150, false}, {kAnswerRetryMs + 200, true}};
  for (const Case& c : cases) {
    // Both cases share one fixture, so the executor, the tool down and the request are put back
    // first. The tick with status 0 re-arms, and the calls are cleared afterwards so that the
    // counts belong to this case alone.
    ResetToolChangeExecutorForTest();
    OperatorControls().ActiveTool = 1;
    G().tool_change_status = 0;
    Tick();
    Calls().clear();
    SetScenario(2, {{kStepSetOutput, 7, 1}});
    Request(2);
    // A result of 1 makes the fake refuse the answer and 0 makes it accept. It is set before the
    // return, so the very first answer is already refused although the phase has gone back to 0.
    G().tool_change_answer_result = 1;
    Tick();  // the step
    Tick();  // the return: the answer refused
    EXPECT_EQ(RunControl().ToolChangePhase, 0);
    const uint32_t refused_at = G().now;
    while (G().now - refused_at < c.refused_for_ms) Tick();
    // For 150 ms the count is 4: the first attempt at the return and one more on each of the three
    // ticks at 50, 100 and 150 ms.
    const int sent = CountCalls("SET_TOOL_CHANGE_STATUS");
    EXPECT_GT(sent, 2) << c.refused_for_ms;
    G().tool_change_answer_result = 0;
    Tick();
    Tick();
    // Two ticks follow the acceptance: the first sends the waiting answer, the second must send
    // nothing more. After the run was stopped the answer has been given up, so the count stays
    // where it was even though the card would now take it.
    EXPECT_EQ(CountCalls("SET_TOOL_CHANGE_STATUS"), c.run_stopped ? sent : sent + 1) << c.refused_for_ms;
    // The change itself succeeded, so giving up stops the run without a cancel answer, and T2
    // stays the tool down in both cases.
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), Call{"SET_TOOL_CHANGE_STATUS", 2}), 0);
    EXPECT_EQ(CountCalls("SPINDLE_RUN") > 0, c.run_stopped) << c.refused_for_ms;
    EXPECT_EQ(OperatorControls().ActiveTool, 2);
    if (c.run_stopped) {
      EXPECT_EQ(OperationStatusText(), L"Tool change CANCELLED: the card did not take the tool change answer");
    }
  }

  // The program stopped while "done" waited: it is not sent any more.
  ResetToolChangeExecutorForTest();
  OperatorControls().ActiveTool = 1;
  G().tool_change_status = 0;
  Tick();
  SetScenario(2, {{kStepSetOutput, 7, 1}});
  Request(2);
  G().tool_change_answer_result = 1;
  Tick();
  Tick();
  G().tool_change_answer_result = 0;
  // The program ends while the answer is still waiting and the card is ready to accept it. A late
  // "done" would speak for a run that no longer exists, so five ticks must pass without one.
  RunControl().RunState = kRunIdle;
  Calls().clear();
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(CountCalls("SET_TOOL_CHANGE_STATUS"), 0);
}

// A request seen while no program runs is recorded in CardRequestedTool but does not start the
// change. That record alone is enough to refuse a manual change and a probe start.
TEST_F(ToolChange, RequestWhileNotRunningWaitsAndKeepsOthersOff) {
  SetScenario(3, {{kStepDelay, 0, 0}});
  RunControl().RunState = kRunIdle;
  G().tool_change_status = 3;
  Tick();
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_EQ(RunControl().CardRequestedTool, 3);
  EXPECT_TRUE(IsToolChangeActive());
  std::wstring reason;
  EXPECT_FALSE(CheckManualToolChange(3, reason));
  EXPECT_EQ(reason, L"A tool change is in progress.");
  // The probe settings are marked valid so that the refusal that follows comes from the waiting
  // request and not from missing probe data.
  CurrentProbeSettings().XYValid = true;
  CurrentProbeSettings().DValid = true;
  EXPECT_FALSE(CheckProbeStart(reason));
  EXPECT_EQ(reason, L"A tool change is in progress.");
  RunControl().RunState = kRunRunning;  // armed all along: taken as soon as the program runs
  Tick();
  EXPECT_EQ(RunControl().ToolChangePhase, 1);
}

// Three requests are settled on the tick that reads them, without entering phase 1: a number
// outside the tool range, the tool that is already down, and a tool with an empty scenario. The
// second is answered as done; the other two are cancelled and the tool number stays 1.
TEST_F(ToolChange, RequestsThatEndAtOnce) {
  const struct {
    int request;
    int answer;
    const wchar_t* status;
    int active_after;
  } cases[] = {
      {7, 2, L"Tool change CANCELLED: invalid tool number", 1},
      {1, 1, L"Tool changed: T1 – program continues", 1},
      {4, 2, L"Tool change CANCELLED: no scenario defined for T4", 1},
  };
  for (const auto& c : cases) {
    Calls().clear();
    RunControl().ToolChangePhase = 0;
    G().tool_change_status = 0;
    Tick();  // re-arm
    RunControl().RunState = kRunRunning;
    Request(c.request);
    EXPECT_EQ(RunControl().ToolChangePhase, 0) << c.request;
    // This is an assertion and not an expectation because the next line reads the first element,
    // which must exist.
    ASSERT_FALSE(Calls().empty()) << c.request;
    EXPECT_EQ(Calls()[0], (Call{"SET_TOOL_CHANGE_STATUS", c.answer})) << c.request;
    // A cancel is followed by the calls of the stop path, so only its order is checked. A request
    // for the tool already down must leave the program alone, so the answer has to be the sole
    // call.
    if (c.answer == 2) {
      EXPECT_TRUE(CancelAnsweredAndProgramStopped()) << c.request;
    } else {
      EXPECT_EQ(Calls().size(), 1u) << c.request;
    }
    EXPECT_EQ(OperationStatusText(), c.status);
    EXPECT_EQ(OperatorControls().ActiveTool, c.active_after);
  }
  // Language 0 is Turkish and 1 is English in these tests. The status line and the log build their
  // texts separately, so both are checked after the switch.
  ApplyUiLanguage(0);
  G().tool_change_status = 0;
  Tick();
  RunControl().RunState = kRunRunning;
  Request(4);
  EXPECT_EQ(OperationStatusText(), L"Takım değişimi İPTAL: T4 için senaryo tanımlı değil");
  EXPECT_EQ(LastLog(), L"İPTAL: T4 için senaryo tanımlı değil");
}

// One step is played per tick. The texts count steps from 1 while ToolChangeStepIndex counts from
// 0 and has already moved on: after the tick that announces step 1/3 it reads 1. For an output,
// any second value other than 0 switches on, so 0.5 is recorded as 1.
TEST_F(ToolChange, EachStepAnnouncesItselfAndTheNextStartsOnTheNextTick) {
  SetScenario(2, {{kStepSetOutput, 3, 0.5}, {kStepSetOutput, 7.9, 0}, {kStepSpindleStop, 0, 0}});
  Request(2);
  Tick();
  EXPECT_EQ(OperationStatusText(), L"TOOL CHANGE: T1 \u2192 T2   (step 1/3: Set output)");
  EXPECT_EQ(LastLog(), L"1/3  Set output   Y3 = ON");
  EXPECT_EQ(LastLogKind(), kEventStep);
  EXPECT_EQ(Calls().back(), (Call{"OUT_CHANGE", 3, 1}));
  EXPECT_EQ(ToolChangeStepIndex(), 1);
  Tick();  // output 7.9 is output 7
  EXPECT_EQ(Calls().back(), (Call{"OUT_CHANGE", 7, 0}));
  EXPECT_EQ(ToolChangeStepIndex(), 2);
  // The flag is set and the redraw list emptied first, so that the cleared flag and the Spindle
  // panel redraw can only come from the stop step itself.
  OperatorControls().SpindleOn = true;
  G().redraws.clear();
  Tick();
  EXPECT_FALSE(OperatorControls().SpindleOn);
  EXPECT_EQ(Calls().back(), (Call{"SPINDLE_RUN", 0, 0}));
  EXPECT_NE(std::find(G().redraws.begin(), G().redraws.end(), PanelId::Spindle), G().redraws.end());
}

// The three waits cover an input already in its state, one that changes later and one that never
// does. The limit is 10000 ms counted from the step's first tick, and it is exceeded only after
// that value.
TEST_F(ToolChange, WaitInputStep) {
  // any p2 other than 0 means active
  SetScenario(2, {{kStepWaitInput, 4, 0.5}, {kStepWaitInput, 5, 0}, {kStepWaitInput, 6, 1}});
  G().inputs[4] = 1;
  G().inputs[5] = 1;
  Request(2);
  Tick();  // X4 already active: done on its first tick
  EXPECT_EQ(ToolChangeStepIndex(), 1);
  // The clock jumps before the step runs for the first time, so these 10000 ms lie ahead of its
  // timer. X5 is still on and the step keeps waiting instead of timing out.
  Tick(10000);  // waits for X5 to drop
  EXPECT_EQ(ToolChangeStepIndex(), 1);
  G().inputs[5] = 0;
  Tick();
  EXPECT_EQ(ToolChangeStepIndex(), 2);
  Tick();
  // The tick before this one started the timer for X6. 9950 ms and then 50 ms bring it to exactly
  // 10000, which still waits; the next single millisecond makes 10001 and cancels.
  Tick(10000 - 50);
  Tick(50);  // exactly 10000 ms: still waiting
  EXPECT_EQ(RunControl().ToolChangePhase, 1);
  Tick(1);
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_EQ(OperationStatusText(), L"Tool change CANCELLED: Input X6 did not reach the expected state");
  EXPECT_TRUE(CancelAnsweredAndProgramStopped());
  EXPECT_EQ(OperatorControls().ActiveTool, 1);
}

// A delay needs one tick to start its timer and a later one to find it elapsed. The fraction is
// dropped: 500.9 runs as 500 ms, so it is unfinished at 499 and done at exactly 500. Unlike the
// input limit, reaching the value is enough.
TEST_F(ToolChange, DelayStep) {
  SetScenario(2, {{kStepDelay, 0, 0}, {kStepDelay, 500.9, 0}, {kStepDelay, 0, 0}});
  Request(2);
  Tick(0);  // a 0 ms delay is issued on one tick and done on the next
  EXPECT_EQ(ToolChangeStepIndex(), 0);
  Tick(0);
  EXPECT_EQ(ToolChangeStepIndex(), 1);
  Tick(0);
  Tick(499);
  EXPECT_EQ(ToolChangeStepIndex(), 1);
  Tick(1);
  EXPECT_EQ(ToolChangeStepIndex(), 2);
  Tick(0);
  Tick(0);
  EXPECT_EQ(ToolChangeStepIndex(), 3);
}

// The second parameter picks the coordinate system: 0 is work and anything else, -2 included, is
// machine. It decides both which command is sent and which position is compared with the target.
TEST_F(ToolChange, MoveStepsInWorkAndMachineCoordinates) {
  const struct {
    int kind;
    double p2;
    const char* command;
    int axis;
  } cases[] = {
      {kStepMoveX, 0, "MOVE_POS", 0},
      {kStepMoveY, 1, "MOVE_MAC_POS", 1},
      {kStepMoveZ, 0, "MOVE_POS", 2},
      {kStepMoveZ, -2, "MOVE_MAC_POS", 2},
  };
  for (const auto& c : cases) {
    ResetToolChangeExecutorForTest();
    RunControl().ToolChangePhase = 0;
    OperatorControls().ActiveTool = 1;
    G().tool_change_status = 0;
    Tick();
    for (int axis = 0; axis < 3; ++axis) Place(axis, 0, 0);
    // X and Y move only after a Z move: a Z step to where Z stands comes first.
    const bool xy = c.kind != kStepMoveZ;
    std::vector<ToolChangeStep> steps = {{c.kind, 12.5, c.p2}};
    if (xy) steps.insert(steps.begin(), {kStepMoveZ, 0, 0});
    SetScenario(2, steps);
    Request(2);
    // Two ticks use up the leading Z step: one sends its move and the next finds Z already on
    // target. The index must then be 1, or the call checked below would belong to the wrong step.
    if (xy) {
      Tick();
      Tick();
      ASSERT_EQ(ToolChangeStepIndex(), 1) << c.command;
    }
    const int first = xy ? 1 : 0;
    Calls().clear();
    Tick();
    ASSERT_EQ(Calls().size(), 1u) << c.command;
    EXPECT_EQ(Calls()[0], MoveCall(c.command, c.axis, 12.5));
    // The other coordinate at the target does not count.
    const bool machine = c.p2 != 0;
    // Place takes the work position first and the machine position second. Here the target is put
    // in the coordinate that the step does not use, so the step must stay open. The axis is idle
    // and off target, but only 50 ms after the command, too early to count as a failure.
    Place(c.axis, machine ? 12.5 : 0, machine ? 0 : 12.5);
    Tick();
    EXPECT_EQ(ToolChangeStepIndex(), first) << c.command;
    // Both positions lie 0.009 from the target of 12.5, one above and one below, so arrival is
    // judged with a tolerance on either side and not by equality.
    Place(c.axis, machine ? 0 : 12.509, machine ? 12.491 : 0);
    Tick();
    EXPECT_EQ(ToolChangeStepIndex(), first + 1) << c.command;
  }
}

// The travel is checked at two moments. A machine target can be judged from the scenario alone,
// before any step is played. A work target depends on where the work zero lies when the move is
// due, so earlier steps may already have run.
TEST_F(ToolChange, ScenarioMoveOutsideTheTravelNeverReachesTheCard) {
  SetSettingValue(9, 1000);
  SetSettingValue(10, 600);
  SetSettingValue(11, 200);
  LoadRuntimeSettings();
  for (int axis = 0; axis < 3; ++axis) Place(axis, 0, 10);
  // A machine target is known to lie outside before the change begins: nothing is played.
  SetScenario(2, {{kStepSetOutput, 5, 1}, {kStepMoveX, 5000, 1}});
  Request(2);
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  // Calls that switch an output off are subtracted, because a cancelled change may switch outputs
  // off on its stop path. What is left are outputs switched on, and the first step would have been
  // one.
  EXPECT_EQ(CountCalls("OUT_CHANGE") - CountCallsOff("OUT_CHANGE"), 0) << "not even the step before the move";
  EXPECT_EQ(CountCalls("MOVE_MAC_POS"), 0);
  EXPECT_EQ(Calls()[0], (Call{"SET_TOOL_CHANGE_STATUS", 2}));
  EXPECT_EQ(OperationStatusText(), L"Tool change CANCELLED: T2 scenario, step 2: X target 5000.000 lies outside the travel");

  // A work target is checked where it lands, when it is commanded.
  G().tool_change_status = 0;
  Tick();
  // X stands at work 0 and machine 900, so the work zero is 900 along a travel of 0 to 1000. That
  // allows work targets from -900 to 100, and 500 would land at machine 1400.
  Place(0, 0, 900);
  Place(2, 0, 0);
  // The Z step comes first because an X move without an earlier Z move is refused for another
  // reason. It is a machine move, so a MOVE_POS call could only come from the X step.
  SetScenario(2, {{kStepMoveZ, -5, 1}, {kStepMoveX, 500, 0}});
  Request(2);
  Tick();  // Z down to machine -5
  Place(2, -5, -5);
  Tick();  // Z there
  Tick();  // the X move: refused before the card
  EXPECT_EQ(CountCalls("MOVE_POS"), 0);
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_EQ(OperationStatusText(),
            L"Tool change CANCELLED: X target 500.000 lies outside the travel (allowed -900.000 ~ 100.000).");
  EXPECT_EQ(CountCalls("SET_TOOL_CHANGE_STATUS"), 2);
}

// An idle axis gets 300 ms after the command before its position is judged, so that a move which
// has not yet started is not taken for a missed target. A moving axis has 60 s. Both limits are
// still met at the exact value and broken 1 ms later.
TEST_F(ToolChange, MoveStepFailsWhenTheAxisStandsOffTargetOrTimesOut) {
  SetScenario(2, {{kStepMoveZ, 5, 0}});
  Place(2, 2.5, -10);
  Request(2);
  Tick(0);
  Tick(300);  // idle, but only 300 ms after the command
  EXPECT_EQ(RunControl().ToolChangePhase, 1);
  // 301 ms after the command Z is idle at 2.5 instead of 5. No axis moves, so there is nothing to
  // wait for and the cancel finishes on this same tick.
  Tick(1);
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_EQ(OperationStatusText(), L"Tool change CANCELLED: Z did not reach target (target 5.000, pos 2.500)");
  EXPECT_EQ(LastLog(), L"CANCELLED: Z did not reach target (target 5.000, pos 2.500)");
  EXPECT_EQ(LastLogKind(), kEventError);

  // Still moving after 60 s: timed out; the moving axis is stopped first.
  G().tool_change_status = 0;
  Tick();
  Request(2);
  Tick(0);
  G().axis_status[2] = 1;
  Tick(60000);
  EXPECT_EQ(RunControl().ToolChangePhase, 1);
  Calls().clear();
  Tick(1);
  // Phase 2 is the cancel waiting for the axes. The exact call list shows that only the moving
  // axis is stopped and that the cancel answer is held back; it goes out on the next tick, once
  // the axis stands.
  EXPECT_EQ(RunControl().ToolChangePhase, 2);
  EXPECT_EQ(Calls(), (std::vector<Call>{{"SOFT_STOP", 2}}));
  EXPECT_EQ(LastLog(), L"Cancel: stopping axes");
  G().axis_status[2] = 0;
  Tick();
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_EQ(OperationStatusText(), L"Tool change CANCELLED: axis move timeout");
  EXPECT_TRUE(CancelAnsweredAndProgramStopped());
}

// The exact list fixes the order as well: output 0 is switched on before the spindle is run. The
// calls are cleared after the request so that only the step's own two remain.
TEST_F(ToolChange, SpindleStartForACardRequestOnly) {
  SetScenario(2, {{kStepSpindleStart, 0, 0}});
  Request(2);
  Calls().clear();
  Tick();
  EXPECT_TRUE(OperatorControls().SpindleOn);
  EXPECT_EQ(Calls(), (std::vector<Call>{{"OUT_CHANGE", 0, 1}, {"SPINDLE_RUN", 0, 1}}));
}

// The return runs in stages: Z up if it is too low, then X and Y, then Z down if it is too high.
// Going up first keeps the tool from being dragged sideways at a depth below the point where the
// program stopped.
TEST_F(ToolChange, ReturnRaisesZFirstOnlyWhenItStandsBelowTheM6Point) {
  // M6 at work (10, 20, -3). The scenario leaves the tool at (100, 20, -8):
  // Z up to -3, then X/Y back, then no Z move down.
  SetScenario(2, {{kStepSetOutput, 5, 1}});
  Place(0, 10, 110);
  Place(1, 20, 120);
  Place(2, -3, -53);
  Request(2);
  Tick();  // the output
  Place(0, 100, 200);  // where the scenario (a rack, a hand) left the head
  Place(2, -8, -58);
  Calls().clear();
  Tick();  // stage 0: announce, Z up
  EXPECT_EQ(OperationStatusText(), L"TOOL CHANGE: returning to start position");
  EXPECT_EQ(LastLog(), L"Return to M6 point");
  EXPECT_EQ(Calls(), (std::vector<Call>{MoveCall("MOVE_POS", 2, -3)}));
  G().axis_status[2] = 1;
  // 400 ms is more than the 300 ms an idle axis gets, yet nothing fails, because the axis is
  // reported as moving. X and Y must wait until Z stands at its height.
  Tick(400);
  EXPECT_EQ(Calls().size(), 1u);  // Z busy: no X/Y yet
  G().axis_status[2] = 0;
  Place(2, -3.004, -53.004);
  Tick();
  EXPECT_EQ(Calls(), (std::vector<Call>{MoveCall("MOVE_POS", 2, -3), MoveCall("MOVE_POS", 0, 10),
                                        MoveCall("MOVE_POS", 1, 20)}));
  Place(0, 10.009, 110.009);
  // X is within tolerance and Z is at its height, so the last stages pass on one tick. The fourth
  // and last call is the answer, after one move each for Z, X and Y.
  Tick();
  EXPECT_EQ(RunControl().ToolChangePhase, 0);  // Z already there: no move down
  EXPECT_EQ(Calls().size(), 4u);
  EXPECT_EQ(Calls().back(), (Call{"SET_TOOL_CHANGE_STATUS", 1}));
}

// With Z at 5 and the M6 point at -3 the head is already high enough, so the first move is
// sideways and Z goes down only after X and Y have arrived. Going down first would lower the tool
// at the wrong place.
TEST_F(ToolChange, ReturnFromAboveGoesXYFirstThenZDown) {
  SetScenario(2, {{kStepMoveZ, 5, 0}});
  Place(0, 10, 110);
  Place(1, 20, 120);
  Place(2, -3, -53);
  Request(2);
  Tick();
  // 0.2 is well outside the arrival tolerance, so the X/Y stage is not skipped. Both axes are then
  // commanded although Y never left its place.
  Place(0, 10.2, 110.2);  // the Z move also nudged X
  Place(2, 5, -45);
  Tick();
  Calls().clear();
  Tick();
  EXPECT_EQ(Calls(), (std::vector<Call>{MoveCall("MOVE_POS", 0, 10), MoveCall("MOVE_POS", 1, 20)}));
  Place(0, 10, 110);
  Tick();
  EXPECT_EQ(Calls().back(), MoveCall("MOVE_POS", 2, -3));
  Place(2, -3, -53);
  Tick();
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_EQ(Calls().back(), (Call{"SET_TOOL_CHANGE_STATUS", 1}));
}

// X is off by 0.004, which counts as being there. Neither a move nor the log line about returning
// may appear, so the answer is the sole call.
TEST_F(ToolChange, ReturnFromTheM6PointItselfIssuesNoMove) {
  SetScenario(2, {{kStepDelay, 0, 0}});
  Place(0, 1, 1);
  Request(2);
  Tick();
  Tick();
  Place(0, 1.004, 1.004);
  const size_t logged = EventLogLines().size();
  Calls().clear();
  Tick();
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_EQ(Calls(), (std::vector<Call>{{"SET_TOOL_CHANGE_STATUS", 1}}));
  // A full log drops an old line for each new one and stops growing, so the expected size is
  // capped at its capacity.
  EXPECT_EQ(EventLogLines().size(), std::min(logged + 1, kEventLogCapacity));  // only the ready line
}

// Each case leaves the head where the return has to begin with a different stage. From an M6 point
// at X 0, Z -3: Z -8 needs the raise, stage 1; Z 5 with X 50 needs X/Y, stage 3; Z 5 with X 0 goes
// straight to the lowering, stage 5.
TEST_F(ToolChange, ReturnFailures) {
  struct Case {
    const char* name;
    double z_after;   // work Z the scenario leaves
    double x_after;
    int fail_stage;   // where the axes stop short
    const wchar_t* reason;
  };
  const Case cases[] = {
      {"safe height", -8, 50, 1, L"Z could not reach safe height"},
      {"x/y", 5, 50, 3, L"X/Y could not return to the M6 point"},
      {"z down", 5, 0, 5, L"Z could not return to the M6 point"},
  };
  for (const Case& c : cases) {
    ResetToolChangeExecutorForTest();
    OperatorControls().ActiveTool = 1;
    G().tool_change_status = 0;
    Tick();
    SetScenario(2, {{kStepDelay, 0, 0}});
    Place(0, 0, 0);
    Place(1, 0, 0);
    Place(2, -3, -3);
    Request(2);
    Tick();
    Place(0, c.x_after, c.x_after);
    Place(2, c.z_after, c.z_after);
    Tick();
    Tick();  // stage 0 and whatever it leads to
    if (c.fail_stage == 5) {
      ASSERT_EQ(ToolChangeState().SubState, 5) << c.name;
    } else {
      ASSERT_EQ(ToolChangeState().SubState, c.fail_stage) << c.name;
    }
    // The axes are idle and never placed on target, so the same 300 ms grace applies as for a
    // scenario move: still open at 300, cancelled at 301 with the reason of the stage that failed.
    Tick(300);
    EXPECT_EQ(RunControl().ToolChangePhase, 1) << c.name;
    Tick(1);
    EXPECT_EQ(RunControl().ToolChangePhase, 0) << c.name;
    EXPECT_EQ(OperationStatusText(), std::wstring(L"Tool change CANCELLED: ") + c.reason) << c.name;
    EXPECT_TRUE(CancelAnsweredAndProgramStopped()) << c.name;
    EXPECT_FALSE(ToolChangeState().ZTargetMissed) << c.name;
  }
}

// Two limits follow each other. The return gives up after more than 60 s of movement, and the
// cancel then waits at most 3000 ms for the axes to stand, so an axis that never reports idle
// cannot hold the change open for good.
TEST_F(ToolChange, ReturnTimesOutWhileAnAxisKeepsMoving) {
  SetScenario(2, {{kStepSetOutput, 5, 1}});
  Request(2);
  Tick();  // the output
  Place(0, 50, 50);
  Tick();  // X/Y back issued
  G().axis_status[0] = 1;
  Tick(60000);
  EXPECT_EQ(RunControl().ToolChangePhase, 1);
  Tick(1);
  EXPECT_EQ(RunControl().ToolChangePhase, 2);
  Tick(3000);
  EXPECT_EQ(RunControl().ToolChangePhase, 2);
  Tick(1);  // axes still moving, but 3000 ms is the longest wait
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_EQ(OperationStatusText(), L"Tool change CANCELLED: return to start position timeout");
}

// A long delay holds the change in its first step while one cause at a time is raised. The causes
// differ by origin: a card change needs the program to keep running, while a manual change ends
// when a program is started or the link is lost.
TEST_F(ToolChange, AbortConditions) {
  struct Case {
    const char* name;
    bool manual;
    void (*cause)();
  };
  const Case cases[] = {
      {"stop, card", false, [] { RunControl().StopSequence = 1; }},
      {"e-stop, card", false, [] { AlarmFlags().EStopActive = 1; }},
      {"run ended, card", false, [] { RunControl().RunState = kRunIdle; }},
      {"stop, manual", true, [] { RunControl().StopSequence = 1; }},
      {"e-stop, manual", true, [] { AlarmFlags().EStopActive = 1; }},
      {"program started, manual", true, [] { RunControl().RunState = kRunStartRequested; }},
      {"link lost, manual", true, [] { CardLinkState().Connected = false; }},
  };
  for (const Case& c : cases) {
    ResetToolChangeExecutorForTest();
    // Each cause leaves a flag behind and the preceding case leaves the tool unknown, so the
    // records are replaced by fresh ones and the tool is marked known again. Otherwise a later
    // case could be refused or cancelled for an earlier reason.
    RunControl() = RunControlRecord();
    AlarmFlags() = AlarmFlagsRecord();
    CardLinkState().Connected = true;
    OperatorControls().ActiveTool = 1;
    ActiveToolKnown() = true;
    G().tool_change_status = 0;
    Tick();
    SetScenario(2, {{kStepDelay, 100000, 0}, {kStepSetOutput, 5, 1}});
    if (c.manual) {
      StartManualToolChange(2);
    } else {
      Request(2);
    }
    ASSERT_EQ(RunControl().ToolChangePhase, 1) << c.name;
    // This tick starts the first step. From then on the head may be half exchanged, which is why a
    // cancel has to leave the tool unknown.
    Tick();
    Calls().clear();
    c.cause();
    Tick();
    EXPECT_EQ(RunControl().ToolChangePhase, 0) << c.name;
    EXPECT_EQ(OperationStatusText(), L"Tool change CANCELLED: STOP / emergency stop") << c.name;
    EXPECT_EQ(OperatorControls().ActiveTool, 1) << c.name;
    EXPECT_FALSE(ActiveToolKnown()) << c.name << ": the scenario had begun";
    // A manual change was not asked for by the card, so its cancel sends no answer, and with the
    // axes standing there is nothing to stop either.
    if (c.manual) {
      EXPECT_TRUE(Calls().empty()) << c.name;
    } else if (std::string(c.name) == "run ended, card") {
      // Nothing runs any more that the stop path would have to stop.
      EXPECT_EQ(Calls(), (std::vector<Call>{{"SET_TOOL_CHANGE_STATUS", 2}})) << c.name;
    } else {
      EXPECT_TRUE(CancelAnsweredAndProgramStopped()) << c.name;
    }
  }
}

// A cancel uses up the request just as a success does. Without that rule the still raised request
// would start the same change again as soon as the stop is cleared. The single recorded answer
// shows that it was also not cancelled twice.
TEST_F(ToolChange, CancelledRequestThatStaysRaisedIsNotTakenAgain) {
  SetScenario(2, {{kStepDelay, 100000, 0}});
  Request(2);
  RunControl().StopSequence = 1;
  Tick();
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  RunControl().StopSequence = 0;
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_EQ(CountCalls("SET_TOOL_CHANGE_STATUS"), 1);
}

// A manual change plays the same scenario but has no M6 point to go back to. X is moved to 50 on
// purpose: a card change would answer that with a return move. The spindle step is passed over
// with a log line and still takes its tick.
TEST_F(ToolChange, ManualChangeNeverReturnsNorStartsTheSpindle) {
  SetScenario(2, {{kStepSetOutput, 5, 1}, {kStepSpindleStart, 0, 0}});
  Place(0, 0, 0);
  StartManualToolChange(2);
  EXPECT_EQ(LastLog(), L"   (manual change – WCS panel)");
  EXPECT_TRUE(OperationStatusTitle().empty());
  Tick();  // the output
  Place(0, 50, 50);  // the operator moved the head
  Calls().clear();
  Tick();
  EXPECT_EQ(LastLog(), L"   Spindle start skipped (manual change)");
  EXPECT_FALSE(OperatorControls().SpindleOn);
  Tick();
  EXPECT_TRUE(Calls().empty());  // no spindle, no return move, no card answer
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_EQ(OperatorControls().ActiveTool, 2);
  EXPECT_EQ(OperationStatusText(), L"Tool changed: T2");
  EXPECT_EQ(LastLog(), L"T2 ready");
  EXPECT_EQ(LastLogKind(), kEventSuccess);
  EXPECT_FALSE(ToolChangeState().Manual);
}

// The checks have a fixed order and the first that fails gives the reason. The second case breaks
// two rules at once, tool 6 and a lost link, and must name the tool number.
TEST_F(ToolChange, ManualChangeRefusalsInOrder) {
  SetScenario(2, {{kStepDelay, 0, 0}});
  struct Case {
    int tool;
    void (*setup)();
    const wchar_t* english;
    const wchar_t* turkish;
  };
  const Case cases[] = {
      {0, [] {}, L"Invalid tool number.", L"Geçersiz takım numarası."},
      {6, [] { CardLinkState().Connected = false; }, L"Invalid tool number.", L"Geçersiz takım numarası."},
      {2, [] { CardLinkState().Connected = false; }, L"Card is not connected.", L"Kart bağlı değil."},
      {2, [] { RunControl().RunState = kRunRunning; },
       L"The tool cannot be changed by hand while the program is running (use M6 in the program).",
       L"Program çalışırken takım elle değiştirilemez (programda M6 kullanılır)."},
      {2, [] { RunControl().CardRequestedTool = 3; }, L"A tool change is in progress.", L"Takım değişimi sürüyor."},
      {2, [] { RunControl().ToolChangePhase = 2; }, L"A tool change is in progress.", L"Takım değişimi sürüyor."},
      {2, [] { RunControl().ProbeStep = 4; }, L"Probe is in progress.", L"Probe sürüyor."},
      {2, [] { RunControl().GoToOriginStep = 1; }, L"Go-to-origin is in progress.", L"Orijine gidiliyor."},
      {2, [] { AlarmFlags().ServoFault = true; }, L"Servo fault is active.", L"Servo alarmı aktif."},
      {2, [] { MachineStatus().Homed = false; }, L"Home the machine first.", L"Önce makineyi home yapın."},
      {2, [] { G().axis_status[1] = 1; }, L"Axes are moving; wait until they stop.",
       L"Eksenler hareket ediyor; durmasını bekleyin."},
      {1, [] {}, L"T1 is already down.", L"T1 zaten aşağıda."},
      {3, [] {}, L"No scenario defined for T3 (Settings > TOOLS / M6).",
       L"T3 için senaryo tanımlı değil (Ayarlar > TAKIM / M6)."},
  };
  for (const Case& c : cases) {
    for (int language : {1, 0}) {
      // The setup of the preceding round is undone here, once per language as well, so that each
      // refusal has only the causes its own row sets.
      RunControl() = RunControlRecord();
      AlarmFlags() = AlarmFlagsRecord();
      CardLinkState().Connected = true;
      MachineStatus().Homed = true;
      G().axis_status[1] = 0;
      c.setup();
      ApplyUiLanguage(language);
      // The marker text shows that a refusal writes the reason. After the loop the same marker
      // shows the opposite for success, where the string must be left as it was.
      std::wstring reason = L"untouched";
      EXPECT_FALSE(CheckManualToolChange(c.tool, reason));
      EXPECT_EQ(reason, language == 1 ? c.english : c.turkish);
    }
  }
  RunControl() = RunControlRecord();
  CardLinkState().Connected = true;
  MachineStatus().Homed = true;
  G().axis_status[1] = 0;
  std::wstring reason = L"untouched";
  EXPECT_TRUE(CheckManualToolChange(2, reason));
  EXPECT_EQ(reason, L"untouched");

  // StartManualToolChange checks again and shows the refusal.
  ApplyUiLanguage(1);
  MachineStatus().Homed = false;
  StartManualToolChange(2);
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_EQ(OperationStatusText(), L"Home the machine first.");
  EXPECT_EQ(LastLog(), L"Home the machine first.");
  EXPECT_EQ(LastLogKind(), kEventError);
}

// The axes are listed in X, Y, Z order and once each, whatever the order of the steps: Z, Y,
// delay, Z gives "Y/Z" with 4 steps. Without an axis move the sentence about the clear area is
// dropped, and a number without a scenario counts as 0 steps.
TEST_F(ToolChange, ManualChangeConfirmationNamesTheMovingAxes) {
  SetScenario(2, {{kStepMoveZ, 5, 0}, {kStepMoveY, 1, 1}, {kStepDelay, 1, 0}, {kStepMoveZ, 2, 0}});
  SetScenario(3, {{kStepMoveX, 5, 0}, {kStepMoveZ, 1, 1}});
  SetScenario(4, {{kStepDelay, 1, 0}});
  const struct {
    int tool;
    const wchar_t* english;
  } cases[] = {
      {2, L"Scenario 4 steps; the Y/Z axis will move, the spindle will not start.\nMake sure the area is clear. STOP "
          L"cancels the change."},
      {3, L"Scenario 2 steps; the X/Z axis will move, the spindle will not start.\nMake sure the area is clear. STOP "
          L"cancels the change."},
      {4, L"Scenario 1 steps; no axis move, the spindle will not start.\nSTOP cancels the change."},
      {9, L"Scenario 0 steps; no axis move, the spindle will not start.\nSTOP cancels the change."},
  };
  for (const auto& c : cases) {
    PendingManualTool() = c.tool;
    EXPECT_EQ(FormatManualChangeConfirm(), c.english);
  }
  ApplyUiLanguage(0);
  PendingManualTool() = 2;
  EXPECT_EQ(FormatManualChangeConfirm(),
            L"Senaryo 4 adım; Y/Z ekseni hareket edecek, spindle açılmaz.\nÇevrenin boş olduğundan emin olun. STOP "
            L"değişimi iptal eder.");
}

// The reset clears the phase, the card's request, the open confirmation and the start
// acknowledgements, and it leaves the executor armed. ProbeStep shares the record with them but
// belongs to another sequence, so it must survive. Nothing is sent to the card.
TEST_F(ToolChange, ResetClearsTheChangeButNotTheProbe) {
  SetScenario(2, {{kStepDelay, 100000, 0}});
  Request(2);
  Tick();
  RunControl().ConfirmKind = 3;
  RunControl().ProbeStep = 4;
  StartAcknowledgements().WorkZeroAck = true;
  Calls().clear();
  ResetToolChangeState();
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_EQ(RunControl().CardRequestedTool, 0);
  EXPECT_EQ(RunControl().ConfirmKind, 0);
  EXPECT_EQ(RunControl().ProbeStep, 4);
  EXPECT_FALSE(StartAcknowledgements().WorkZeroAck);
  EXPECT_TRUE(ToolChangeState().RequestArmed);
  EXPECT_EQ(ToolChangeStepIndex(), 0);
  EXPECT_TRUE(OperationStatusText().empty());
  EXPECT_TRUE(Calls().empty());
}

// The change plays a copy of the list taken when it began. Read live, the index 1 reached here
// would already lie past the new one-step list, and outputs 6 and 7 would never be switched,
// leaving the tool half exchanged.
TEST_F(ToolChange, EditsDuringAChangeAreForTheNextChange) {
  SetScenario(2, {{kStepDelay, 0, 0}, {kStepSetOutput, 6, 1}, {kStepSetOutput, 7, 1}});
  Request(2);
  Tick();
  Tick();
  EXPECT_EQ(ToolChangeStepIndex(), 1);
  SetScenario(2, {{kStepSetOutput, 3, 1}});  // the editor replaces the list
  Tick();
  Tick();
  Tick();  // the return: already at the M6 point
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_EQ(OperatorControls().ActiveTool, 2);
  EXPECT_EQ(CountCalls("OUT_CHANGE"), 2);
  EXPECT_EQ(Calls()[0], (Call{"OUT_CHANGE", 6, 1}));
  EXPECT_EQ(Calls()[1], (Call{"OUT_CHANGE", 7, 1}));
}

// The whole scenario is checked before its first step. Each row puts a valid output step in front
// of the bad one, so the text says step 2, and that valid step must not be played. The delay limit
// 4294967295 is the largest 32-bit unsigned value.
TEST_F(ToolChange, ScenarioWithAStepTheCardCannotPlayIsRefusedBeforeAnything) {
  struct Case {
    ToolChangeStep bad;
    std::wstring reason;
  };
  const Case cases[] = {
      {{kStepSetOutput, 9, 1}, L"T2 scenario, step 2: Y9: the card does not drive this output (Y0..Y7)"},
      {{kStepWaitInput, 20, 1}, L"T2 scenario, step 2: X20: the card has no such input (X0..X19)"},
      {{kStepDelay, -5, 0}, L"T2 scenario, step 2: a delay must lie between 0 and 4294967295 ms"},
      {{kStepMoveY, 20, 0}, L"T2 scenario, step 2: a Z move must come before any X/Y move"},
  };
  for (const Case& c : cases) {
    ResetToolChangeExecutorForTest();
    G().tool_change_status = 0;
    Tick();
    Calls().clear();
    SetScenario(2, {{kStepSetOutput, 5, 1}, c.bad});
    Request(2);
    EXPECT_EQ(RunControl().ToolChangePhase, 0);
    EXPECT_EQ(CountCalls("OUT_CHANGE") - CountCallsOff("OUT_CHANGE"), 0);
    EXPECT_EQ(OperationStatusText(), L"Tool change CANCELLED: " + c.reason);
    std::wstring manual;
    // A manual change is refused while a program runs or a card request is raised. Both are
    // cleared, with a tick to read the 0, so that the scenario check is reached. It gives the same
    // reason with a full stop added.
    RunControl().RunState = kRunIdle;
    G().tool_change_status = 0;
    Tick();
    EXPECT_FALSE(CheckManualToolChange(2, manual));
    EXPECT_EQ(manual, c.reason + L".");
  }
}

// The change is accepted while X still moves, but the M6 point is recorded only when the axes are
// at rest. Taken at once it would be X 10, and the return would miss the real stopping place at
// 12.
TEST_F(ToolChange, TheM6PointIsTakenWithAllAxesStanding) {
  SetScenario(2, {{kStepSetOutput, 5, 1}});
  Place(0, 10, 110);
  G().axis_status[0] = 1;  // the card still runs out the block before the M6
  Request(2);
  EXPECT_EQ(RunControl().ToolChangePhase, 1);
  Tick();
  EXPECT_EQ(CountCalls("OUT_CHANGE"), 0) << "no step before the point is taken";
  Place(0, 12, 112);
  G().axis_status[0] = 0;
  // Taking the point uses a tick of its own after a wait; the output step follows on the next.
  // When the axes already stand at the request, the point is taken on that first tick.
  Tick();  // the point
  EXPECT_DOUBLE_EQ(ToolChangeState().M6Point[0], 12);
  Tick();  // the output
  Place(0, 40, 140);
  Tick();  // the return: X and Y back to where X stood
  EXPECT_EQ(Calls().back(), MoveCall("MOVE_POS", 1, 0));
  EXPECT_EQ(Calls()[Calls().size() - 2], MoveCall("MOVE_POS", 0, 12));

  // An axis that never comes to rest: the change is given up.
  ResetToolChangeExecutorForTest();
  RunControl().ToolChangePhase = 0;
  G().tool_change_status = 0;
  Tick();
  ActiveToolKnown() = true;
  G().axis_status[1] = 1;
  Request(2);
  // The wait for rest is limited to 3000 ms from the request and is still within it at the exact
  // value. One millisecond later the moving axis is stopped, and the cancel completes once it
  // stands.
  Tick(3000);
  EXPECT_EQ(RunControl().ToolChangePhase, 1);
  Tick(1);
  EXPECT_EQ(Calls().back(), (Call{"SOFT_STOP", 1}));
  G().axis_status[1] = 0;
  Tick();
  EXPECT_EQ(OperationStatusText(), L"Tool change CANCELLED: the axes did not come to rest at the M6");
  EXPECT_TRUE(ActiveToolKnown()) << "no step was played";
}

// The return height is raised for a longer tool but not lowered for a shorter one. From an M6
// point at Z -2, the offset -3 gives -2 + 3 = 1, so the longer tip does not enter the stock. The
// offset +2 would give -4, so the height stays at -2.
TEST_F(ToolChange, TheReturnHeightAllowsForALongerNewTool) {
  // T2 3 mm longer than T1 (offset Z -3), T3 2 mm shorter (+2).
  SetSettingValue(24, -3000);
  SetSettingValue(27, 2000);
  LoadRuntimeSettings();
  const struct {
    int tool;
    double returnZ;
  } cases[] = {{2, 1.0}, {3, -2.0}};
  for (const auto& c : cases) {
    ResetToolChangeExecutorForTest();
    RunControl() = RunControlRecord();
    OperatorControls().ActiveTool = 1;
    G().tool_change_status = 0;
    Tick();
    Place(0, 10, 110);
    Place(1, 20, 120);
    Place(2, -2, -52);  // the M6 point, in the stock
    SetScenario(c.tool, {{kStepMoveZ, 5, 0}, {kStepMoveX, 100, 0}});
    Request(c.tool);
    // The next ticks alternate between sending a move and finding the axis placed on target, first
    // for Z and then for X. The calls are cleared before the return so that its last move can be
    // read from the end of the list.
    Tick();
    Place(2, 5, -45);
    Tick();
    Tick();
    Place(0, 100, 200);
    Tick();
    Calls().clear();
    Tick();  // the return: X and Y back at Z 5
    Place(0, 10, 110);
    Tick();  // then Z down
    ASSERT_FALSE(Calls().empty()) << c.tool;
    EXPECT_EQ(Calls().back(), MoveCall("MOVE_POS", 2, c.returnZ)) << c.tool;
    EXPECT_DOUBLE_EQ(ToolChangeState().ReturnZ, c.returnZ) << c.tool;
  }
}

// The unknown state outlives the change and the program: it is stored in the file, blocks actions
// and ends when the operator names the tool. ActiveTool keeps its old number meanwhile, so it must
// not be relied on without ActiveToolKnown.
TEST_F(ToolChange, ACancelledChangeLeavesTheToolUnknownUntilTheOperatorConfirmsIt) {
  SetScenario(2, {{kStepSetOutput, 4, 0}, {kStepDelay, 100000, 0}, {kStepSetOutput, 5, 1}});
  Request(2);
  Tick();  // output 4 off: the head is half exchanged
  Tick();
  RunControl().StopSequence = 1;
  Tick();
  ASSERT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_TRUE(CancelAnsweredAndProgramStopped());
  EXPECT_FALSE(ActiveToolKnown());
  EXPECT_EQ(OperatorControls().ActiveTool, 1);
  EXPECT_NE(SavedFile().find("ToolKnown=\"0\""), std::string::npos) << "a restart must not forget it";
  // The stop, the run state and the request are cleared first. They could refuse some of the
  // actions on their own, and the checks below must show the effect of the unknown tool.
  RunControl().StopSequence = 0;
  RunControl().RunState = kRunIdle;
  G().tool_change_status = 0;
  Tick();

  // Nothing that moves or runs the spindle, and no parse.
  for (MachineAction a : {MachineAction::Start, MachineAction::Mdi, MachineAction::Jog, MachineAction::HomeAll,
                          MachineAction::GoToOrigin, MachineAction::SpindleOn, MachineAction::ToolChange,
                          MachineAction::Probe, MachineAction::Handwheel})
    EXPECT_FALSE(ActionAllowed(a)) << int(a);
  // Coolant and air neither move an axis nor turn the spindle, so they stay allowed.
  for (MachineAction a : {MachineAction::CoolantOn, MachineAction::AirOn}) EXPECT_TRUE(ActionAllowed(a)) << int(a);
  EXPECT_EQ(LoadGcodeFile(L"/tmp/any.nc").Outcome, LoadOutcome::ToolUnknown);
  ApplyUiLanguage(1);
  EXPECT_EQ(ReasonText(ActionRefusal(MachineAction::Start)),
            L"The tool down is not known (a tool change was cancelled): confirm it with a tool key first.");

  // Read back after a restart: still unknown.
  ResetToolChangeStateForTest();
  int32_t active = 0;
  LoadToolChangeXml(&active);
  EXPECT_FALSE(ActiveToolKnown());
  SetScenario(2, {{kStepSetOutput, 4, 0}, {kStepSetOutput, 5, 1}});

  Calls().clear();
  // Confirming T2 sends its two outputs in list order, so that the tool holder matches the number
  // the operator gave. The stored mark is an attribute that exists only while the tool is unknown,
  // so it must be gone from the file afterwards.
  ASSERT_TRUE(ConfirmToolDown(2));
  EXPECT_TRUE(ActiveToolKnown());
  EXPECT_EQ(OperatorControls().ActiveTool, 2);
  EXPECT_EQ(Calls(), (std::vector<Call>{{"OUT_CHANGE", 4, 0}, {"OUT_CHANGE", 5, 1}})) << "the tool's outputs again";
  EXPECT_EQ(SavedFile().find("ToolKnown"), std::string::npos);
  EXPECT_TRUE(ActionAllowed(MachineAction::Start));
  EXPECT_FALSE(ConfirmToolDown(6));
}

// The tool down said by the operator switches its outputs at once: under an
// alarm a connected card gets nothing and the tool stays unknown; with no
// card the choice is kept for the settings push to switch.
TEST_F(ToolChange, ConfirmingTheToolDownSwitchesItsOutputsOnlyThroughTheGate) {
  SetScenario(2, {{kStepSetOutput, 4, 0}, {kStepSetOutput, 5, 1}});
  // The column taken stands for the returned value, the known flag and the new tool number
  // together; outputs says whether the card got any call. Only the row without a card separates
  // them: the choice is kept but nothing is sent.
  const struct {
    const char* what;
    void (*set)();
    bool taken;
    bool outputs;
  } cases[] = {
      {"ready", [] {}, true, true},
      {"e-stop", [] { AlarmFlags().EStopActive = 1; }, false, false},
      {"servo fault", [] { AlarmFlags().ServoFault = true; }, false, false},
      {"limit switch", [] { AlarmFlags().LimitAlarm = true; }, false, false},
      {"no card", [] { CardLinkState().Connected = false; }, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The link state is saved before the row changes it and put back at the end. The known flag
    // and the tool number are reset at the start instead, because a row that succeeds changes
    // them.
    const bool connected = CardLinkState().Connected;
    ActiveToolKnown() = false;
    OperatorControls().ActiveTool = 1;
    c.set();
    Calls().clear();
    EXPECT_EQ(ConfirmToolDown(2), c.taken);
    EXPECT_EQ(ActiveToolKnown(), c.taken);
    EXPECT_EQ(OperatorControls().ActiveTool, c.taken ? 2 : 1);
    EXPECT_EQ(!Calls().empty(), c.outputs);
    AlarmFlags() = AlarmFlagsRecord();
    CardLinkState().Connected = connected;
  }
}

// Both requests are cancelled and stop the program, but no output was switched, so the tool down
// is still the one it was. Marking it unknown here would demand a confirmation for nothing.
TEST_F(ToolChange, AChangeThatEndsBeforeItsFirstStepLeavesTheToolKnown) {
  const int requests[] = {7, 4};  // no such tool; no scenario
  for (int request : requests) {
    G().tool_change_status = 0;
    Tick();
    Request(request);
    EXPECT_EQ(RunControl().ToolChangePhase, 0) << request;
    EXPECT_TRUE(CancelAnsweredAndProgramStopped()) << request;
    EXPECT_TRUE(ActiveToolKnown()) << request;
    RunControl().RunState = kRunIdle;
  }
}

TEST_F(ToolChange, TheWholeChangeHasATimeOutBeyondItsDelays) {
  // 70 Z moves of 9 s each: every step within its own limit, the change not.
  std::vector<ToolChangeStep> steps;
  // The targets alternate between 1 and 2, so Z is never already there and each step is a real
  // move that has to be waited for.
  for (int i = 0; i < 70; ++i) steps.push_back({kStepMoveZ, double(1 + i % 2), 0});
  steps.push_back({kStepDelay, 100000, 0});  // a delay lengthens the limit by its own time
  SetScenario(2, steps);
  Request(2);
  // One round takes 50 ms to issue, 9 times 1000 ms of movement and 50 ms to arrive, 9.1 s in all
  // and far below the 60 s of a single move. Seventy rounds make 637 s, inside the limit of 600 s
  // plus the 100 s delay. The loop ends early if the change does.
  for (int i = 0; i < 70 && RunControl().ToolChangePhase == 1; ++i) {
    Tick();  // issued
    G().axis_status[2] = 1;
    for (int t = 0; t < 9; ++t) Tick(1000);
    G().axis_status[2] = 0;
    Place(2, 1 + i % 2, 0);
    Tick();  // arrived
  }
  EXPECT_EQ(RunControl().ToolChangePhase, 1) << "630 s, within 600 s plus the delay";
  // The clock jumps to about 737 s, past the 700 s limit, so the change is cancelled although the
  // delay step itself has done nothing wrong.
  Tick(100000);
  Tick();
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_EQ(OperationStatusText(), L"Tool change CANCELLED: tool change timeout");
}

// --- On the simulated card -------------------------------------------------

class ToolChangeOnCard : public MachineOnSimulatedCard {};

// Here the request comes from a program the card runs and the answer has to make that program go
// on. The test thread takes the part of the machine loop, reading the positions and running the
// executor.
TEST_F(ToolChangeOnCard, AnM6OfARunningProgramIsPlayedAndAnswered) {
  // The random number keeps runs that happen at the same time out of each other's directory. The
  // tool change file is redirected into it before the change, which saves the new tool.
  const auto dir = std::filesystem::temp_directory_path() / ("orvik_m6_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  SetToolChangeFilePathForTest(dir / "ToolChange.xml");
  ResetToolChangeExecutorForTest();
  ResetToolChangeStateForTest();
  ApplyUiLanguage(0);
  CurrentToolScenarios()[1] = {{kStepSetOutput, 6, 1}, {kStepDelay, 100, 0}};
  sim_->SetTimeScale(20);
  // The card functions report success in different ways: 1 for the step setting, a positive value
  // from the parser and 0 for the start. These are assertions because waiting for a program that
  // never started would be pointless.
  ASSERT_EQ(SET_STEPS_PER_MM(1000, 1000, 1000, 1000, 1000, 10, 10, 10, 10, 10), 1);
  const auto program = dir / "m6.nc";
  {
    // The block closes the stream, so the text is on disk before the parser opens the file.
    std::ofstream out(program);
    out << "G90\nG1 X1 F3000\nT2 M6\nG1 X2\nM30\n";
  }
  ASSERT_GT(GCODE_PARSER(program.string().c_str(), 0), 0);
  // The run state is set before the start, so that the executor is ready to take the M6 request
  // whenever the card raises it.
  RunControl().RunState = kRunRunning;
  ASSERT_EQ(START_MAC(), 0);

  bool answered = false;
  const bool finished = WaitFor(
      [&] {
        Card().GET_POS(&LivePositions());
        RunToolChangeStep();
        // The flag latches once T2 is down, and the wait ends only with both that and a finished
        // card. A card that ran through the M6 without the change would run into the 30 s limit
        // instead.
        answered = answered || OperatorControls().ActiveTool == 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return answered && sim_->State().run_state == kCardFinished;
      },
      30000);
  EXPECT_TRUE(finished);
  EXPECT_EQ(OperatorControls().ActiveTool, 2);
  // Outputs are a bit mask, so output 6 is bit 6, switched on by the scenario's first step and
  // still on at the end.
  EXPECT_TRUE(sim_->State().outputs & (1u << 6));
  EXPECT_EQ(OperationStatusText(), L"Takım değişti: T2 – program devam ediyor");
  // X ends at 2, the target of the move after the M6. This shows that the answer released the rest
  // of the program and not merely that the tool number changed.
  EXPECT_NEAR(sim_->State().work[0] / 100.0, 2.0, 0.02);
  EXPECT_TRUE(sim_->Violations().empty());
  // The path and the stored state are global, so they are put back before the directory goes;
  // later tests must not write into it. The error code form of remove_all reports a failure
  // without throwing.
  SetToolChangeFilePathForTest({});
  ResetToolChangeStateForTest();
  ResetToolChangeExecutorForTest();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
