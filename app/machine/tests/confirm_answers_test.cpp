// The confirmation answers as one table of cases: what each button of each
// kind acknowledges, requests and clears; Cancel clearing all four
// acknowledgements; Home while busy; and the answers of the manual tool
// change and the probe that the overlay always closes.
#include "confirm_answers.h"

#include <gtest/gtest.h>

#include "machine_safety.h"
#include "machine_state.h"
#include "sequence_fakes.h"
#include "tool_setup.h"

namespace {

using ConfirmAnswers = SequenceTest;

enum Ack : int { kNone = 0, kTool = 1, kZero = 2, kZLimit = 4, kPark = 8, kAll = 15 };

int AckBits() {
  const StartAcknowledgementsRecord& a = StartAcknowledgements();
  return (a.StartToolAck ? kTool : 0) | (a.WorkZeroAck ? kZero : 0) | (a.ZLimitAck ? kZLimit : 0) |
         (a.ParkAck ? kPark : 0);
}

void SetAcks(int bits) {
  StartAcknowledgements().StartToolAck = bits & kTool;
  StartAcknowledgements().WorkZeroAck = bits & kZero;
  StartAcknowledgements().ZLimitAck = bits & kZLimit;
  StartAcknowledgements().ParkAck = bits & kPark;
}

struct AnswerCase {
  int32_t kind, button;
  int acksBefore;
  int acksAfter;
  uint8_t runState;   // after
  uint8_t homeAll;    // after
  int32_t startTool;  // after (before: 0)
};

TEST_F(ConfirmAnswers, AnswersByKindAndButton) {
  const uint8_t idle = kRunIdle, again = kRunStartRequested;
  const AnswerCase cases[] = {
      // start tool: T1, the active tool (T3), cancel
      {1, 0, kNone, kTool, again, 0, 1},
      {1, 1, kZero, kZero | kTool, again, 0, 3},
      {1, 2, kAll, kNone, idle, 0, 0},
      // work-zero mismatch: home, start with the current zero, cancel
      {2, 0, kTool, kNone, idle, 1, 0},
      {2, 1, kNone, kZero, again, 0, 0},
      {2, 2, kAll, kNone, idle, 0, 0},
      // Z upper limit: start anyway; the other two clear
      {5, 0, kNone, kZLimit, again, 0, 0},
      {5, 1, kAll, kNone, idle, 0, 0},
      {5, 2, kAll, kNone, idle, 0, 0},
      // G28 without homing: home, start without park, cancel
      {6, 0, kPark, kNone, idle, 1, 0},
      {6, 1, kNone, kPark, again, 0, 0},
      {6, 2, kAll, kNone, idle, 0, 0},
      // no program: nothing at all
      {7, 0, kAll, kAll, idle, 0, 0},
      {7, 2, kAll, kAll, idle, 0, 0},
      // an unknown kind is answered as the start tool
      {9, 1, kNone, kTool, again, 0, 3},
      {9, 2, kTool, kNone, idle, 0, 0},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " button " << c.button);
    Reset();
    OperatorControls().ActiveTool = 3;
    SetAcks(c.acksBefore);
    RunControl().ConfirmKind = c.kind;
    OnConfirmResult(c.button);
    EXPECT_EQ(RunControl().ConfirmKind, 0);
    EXPECT_EQ(AckBits(), c.acksAfter);
    EXPECT_EQ(RunControl().RunState, c.runState);
    EXPECT_EQ(RunControl().HomeAllSequence, c.homeAll);
    EXPECT_EQ(StartTool(), c.startTool);
  }
}

TEST_F(ConfirmAnswers, HomeWhileRunningOrHomingRequestsNothing) {
  const struct {
    uint8_t runState, homeAll;
  } busy[] = {{kRunRunning, 0}, {kRunIdle, 3}};
  for (int32_t kind : {2, 6}) {
    for (const auto& b : busy) {
      Reset();
      RunControl().RunState = b.runState;
      RunControl().HomeAllSequence = b.homeAll;
      RunControl().ConfirmKind = kind;
      OnConfirmResult(0);
      EXPECT_EQ(RunControl().ConfirmKind, 0);
      EXPECT_EQ(RunControl().RunState, b.runState);
      EXPECT_EQ(RunControl().HomeAllSequence, b.homeAll);
    }
  }
}

TEST_F(ConfirmAnswers, ManualToolChangeAndProbeAnswersCloseTheOverlayAndStartNoRun) {
  for (int32_t button = 0; button < 3; ++button) {
    Reset();
    PendingManualTool() = 4;
    RunControl().ConfirmKind = 3;
    OnConfirmResult(button);
    EXPECT_EQ(RunControl().ConfirmKind, 0);
    EXPECT_EQ(PendingManualTool(), 0);
    EXPECT_EQ(RunControl().RunState, kRunIdle);

    RunControl().ConfirmKind = 4;
    SetAcks(kAll);
    OnConfirmResult(button);
    EXPECT_EQ(RunControl().ConfirmKind, 0);
    EXPECT_EQ(AckBits(), kAll);
    EXPECT_EQ(RunControl().RunState, kRunIdle);
  }
}

TEST_F(ConfirmAnswers, AcknowledgedWorkZeroStillLetsTheNextCheckRaiseItsOwnConfirmation) {
  SetSettingFlag(20, true);
  SetSettingValue(37, 100000);
  LivePositions().Machine[0] = 100.06f;
  OperatorControls().ActiveTool = 3;
  SendToolSetupThroughCard();
  RunControl().RunState = kRunStartRequested;
  StartSequenceStep();
  ASSERT_EQ(RunControl().ConfirmKind, 2);
  OnConfirmResult(1);
  StartSequenceStep();
  EXPECT_EQ(RunControl().ConfirmKind, 1);
  // Cancel: every check runs again on the next start.
  OnConfirmResult(2);
  EXPECT_EQ(AckBits(), kNone);
  RunControl().RunState = kRunStartRequested;
  StartSequenceStep();
  EXPECT_EQ(RunControl().ConfirmKind, 2);
}

}  // namespace
