// The shared machine state: start-up values the operations rely on, the
// work-system index, the screen services' defaults, the clock source, and
// the card table reaching the linked library and a simulated card.
#include <gtest/gtest.h>

#include "linked_card_library.h"
#include "machine_state.h"

namespace {

TEST(MachineState, StartUpValuesAndResetKeepTheAddressText) {
  ResetMachineStateForTest();
  // The address is the one value here that a reset must keep. The others are moved off their start
  // values so that the second reset has something to undo.
  CardLinkState().CardIpText[0] = '1';
  OperatorControls().SpindleSpeed = 1;
  RunControl().RunState = kRunRunning;
  ProgramLines().push_back(L"G0 X1");
  ResetMachineStateForTest();
  EXPECT_EQ(CardLinkState().CardIpText[0], '1');
  EXPECT_EQ(OperatorControls().SpindleSpeed, 4500u);
  EXPECT_EQ(OperatorControls().JogPercent, 50);
  EXPECT_EQ(OperatorControls().ActiveTool, 1);
  EXPECT_EQ(RunControl().RunState, kRunIdle);
  EXPECT_TRUE(ProgramLines().empty());
  EXPECT_EQ(AxisWaitState().FailedAxis, -1);
  EXPECT_EQ(LineSelection().ResumeLine, -1);
  // As the reset keeps the address, the test has to clear it itself or later tests would find the
  // 1.
  CardLinkState().CardIpText[0] = '\0';
}

TEST(MachineState, WorkSystemIndexTakesG54ForAnythingOutside54To56) {
  const struct {
    // Inside the range the index is the system less 54, so 56 gives 2. 53 and 57 are the nearest
    // values outside, and -55 shows that the sign is not dropped.
    int32_t system;
    int32_t index;
  } cases[] = {{54, 0}, {55, 1}, {56, 2}, {53, 0}, {57, 0}, {0, 0}, {-55, 0}};
  for (const auto& c : cases) {
    OperatorControls().WorkSystem = c.system;
    EXPECT_EQ(WorkSystemIndex(), c.index) << c.system;
  }
  ResetMachineStateForTest();
}

// At namespace scope, so the clock function can read it without a capture.
uint32_t g_fake_now = 0;

TEST(MachineState, ScreenServicesDefaultToNothingAndTheClockCanBeDriven) {
  ResetMachineStateForTest();
  RedrawPanel(PanelId::Main);
  BeepRefused();
  // With no box service set, even a yes/no question is answered with OK.
  EXPECT_EQ(ShowBox(L"text", L"caption", kBoxYesNo), kBoxResultOk);
  SetNowMsSource([] { return g_fake_now; });
  g_fake_now = 0xFFFFFFF0u;
  EXPECT_EQ(NowMs(), 0xFFFFFFF0u);
  ResetMachineStateForTest();
  // The reset also takes the driven clock away again.
  EXPECT_NE(NowMs(), 0xFFFFFFF0u);
}

TEST(CardCalls, EmptyTableUntilOneIsGivenAndNullGoesBack) {
  UseCardEntries(nullptr);
  EXPECT_EQ(Card().GET_POS, nullptr);
  UseCardEntries(&LinkedCardLibrary());
  EXPECT_NE(Card().GET_POS, nullptr);
  EXPECT_NE(Card().GCODE_PARSER, nullptr);
  UseCardEntries(nullptr);
  EXPECT_EQ(Card().GET_POS, nullptr);
}

using CardTable = MachineOnSimulatedCard;

TEST_F(CardTable, PositionsComeFromTheSimulatedCardThroughTheTable) {
  ASSERT_NE(Card().MOVE_POS, nullptr);
  ASSERT_EQ(Card().MOVE_POS(0, 500, 3000, 500, 2.0f), 0);
  // The move runs on after the call has returned, so position and standstill are polled. 1.99
  // leaves a little room below the commanded 2.0.
  EXPECT_TRUE(WaitFor([] {
    Card().GET_POS(&LivePositions());
    return LivePositions().Work[0] > 1.99f && Card().GET_AXIS_STATUS(0) == 0;
  }));
}

}  // namespace
