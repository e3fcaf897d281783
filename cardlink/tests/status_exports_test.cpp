/*
 * Tests the status getters in two ways. The first group passes hand-filled status bytes to the
 * functions behind the exports, or calls exports whose answer does not need a card. The second
 * sets a state on the simulated card and polls the exports until it shows, since a change arrives
 * only with a later status reply. Edge detection keeps its memory in a latch object that must live
 * across calls.
 */
#include "status_exports.h"

#include <gtest/gtest.h>

#include <cmath>

#include "export_test_support.h"
#include "frame_layout.h"
#include "plenar_q7.h"

using namespace frame;

namespace {

TEST(StatusGetters, AxisBitsAndUnknownAxis) {
  RequestBytes st{};
  st[rep::kAxisBusyBits] = 0x0A;   // X and Z moving (bit axis + 1)
  st[rep::kHomeSwitchBits] = 0x11; // X and B on their switches (bit axis)
  // The third argument is the bit of axis 0: with 1, the bits 1 and 3 of 0x0A belong to axes 0 and
  // 2. An axis above 4 answers 2, which keeps it apart from a clear bit.
  EXPECT_EQ(AxisBit(st.data(), rep::kAxisBusyBits, 1, 0), 1);
  EXPECT_EQ(AxisBit(st.data(), rep::kAxisBusyBits, 1, 1), 0);
  EXPECT_EQ(AxisBit(st.data(), rep::kAxisBusyBits, 1, 2), 1);
  EXPECT_EQ(AxisBit(st.data(), rep::kAxisBusyBits, 1, 5), 2);
  EXPECT_EQ(AxisBit(st.data(), rep::kHomeSwitchBits, 0, 0), 1);
  EXPECT_EQ(AxisBit(st.data(), rep::kHomeSwitchBits, 0, 4), 1);
  EXPECT_EQ(AxisBit(st.data(), rep::kHomeSwitchBits, 0, 3), 0);
  EXPECT_EQ(AxisBit(st.data(), rep::kHomeSwitchBits, 0, 255), 2);
}

TEST(StatusGetters, UnknownAxesThroughTheExports) {
  EXPECT_EQ(GET_AXIS_STATUS(5), 2);
  EXPECT_EQ(GET_MACH_AXIS_STATUS(5), 2);
  EXPECT_EQ(GET_HOME_STATUS(5), 2);
}

TEST(StatusGetters, RisingEdgeIsReportedOncePerEdge) {
  EdgeLatches latches;
  RequestBytes st{};
  const int input4[] = {0, 1, 1, 0, 1};
  const int expected[] = {-1, 1, -1, -1, 1};
  for (int i = 0; i < 5; ++i) {
    // Input 4 is bit 4 of the first input byte. The levels 0, 1, 1, 0, 1 rise at ticks 1 and 4,
    // and a level that stays high is not reported again.
    st[rep::kInputBits] = static_cast<uint8_t>(input4[i] << 4);
    EXPECT_EQ(InputEdge(latches, st.data(), 1, 4), expected[i]) << "tick " << i;
  }
}

TEST(StatusGetters, FallingEdgeAndHighInputs) {
  EdgeLatches latches;
  RequestBytes st{};
  // Input 25 sits in byte 3, bit 1, as 25 = 3 * 8 + 1.
  st[rep::kInputBits + 3] = 0x02;  // input 25 on
  EXPECT_EQ(InputEdge(latches, st.data(), 0, 25), 0) << "INPUT_X reads only 0..19";
  EXPECT_EQ(InputState(st.data(), 25), 1);
  // Mode 2 looks for falling edges. A low reading on the first call already counts as a fall, but
  // just once.
  EXPECT_EQ(InputEdge(latches, st.data(), 2, 25), 1) << "taken as 0: one falling edge";
  EXPECT_EQ(InputEdge(latches, st.data(), 2, 25), -1);
  // Inputs that do not exist give each mode's quiet answer: -1 for the edge modes and 0 for the
  // level.
  EXPECT_EQ(InputEdge(latches, st.data(), 1, 40), -1);
  EXPECT_EQ(InputEdge(latches, st.data(), 2, 200), -1);
  EXPECT_EQ(InputEdge(latches, st.data(), 0, 200), 0);
  st[rep::kInputBits + 1] = 0x01;  // input 8 on, then off
  EXPECT_EQ(InputEdge(latches, st.data(), 2, 8), -1);
  st[rep::kInputBits + 1] = 0x00;
  EXPECT_EQ(InputEdge(latches, st.data(), 2, 8), 1);
  EXPECT_EQ(InputEdge(latches, st.data(), 2, 8), -1);
}

TEST(StatusGetters, ToolChangeRequest) {
  RequestBytes st{};
  st[rep::kRequestedTool] = 3;
  EXPECT_EQ(ToolChangeRequest(st.data()), 0) << "bit clear: no request whatever byte 79 holds";
  st[rep::kToolBits] = rep::kToolChangeRequest;
  EXPECT_EQ(ToolChangeRequest(st.data()), 3);
  // A result of 0 means no request, so a request for tool 0 is reported as 1.
  st[rep::kRequestedTool] = 0;
  EXPECT_EQ(ToolChangeRequest(st.data()), 1);
}

TEST(StatusGetters, FeedRateDividesByStepsOfXOnlyWhenThereAreAny) {
  // 1000 steps/s * 60 / 320 is 187.5, truncated to 187. The next case needs more than 16 bits, and
  // zero steps give 0 instead of a division by zero.
  EXPECT_EQ(FeedRateMmPerMin(1000, 320), 187);
  EXPECT_EQ(FeedRateMmPerMin(65535, 1), 65535 * 60);
  EXPECT_EQ(FeedRateMmPerMin(1000, 0), 0);
}

TEST(StatusGetters, GetPosWithoutBufferStillTakesTheSnapshot) {
  EXPECT_EQ(GET_POS(nullptr), 0);
  AxisPositions out;
  EXPECT_EQ(GET_POS(&out), 0);
  // Taken after the GET_POS calls and held over both reads below, so the decoded positions and the
  // snapshot are compared under one lock.
  LinkLock lock;
  double decoded[10];
  LinkDecodedPositions(decoded);
  const PositionSet snapshot = TakenPositionSnapshot();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(snapshot.mm[i], decoded[i]);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(out.Work[i], static_cast<float>(decoded[i]));
    EXPECT_EQ(out.Machine[i], static_cast<float>(decoded[5 + i]));
  }
}

TEST(StatusGetters, ReadInputLeavesTheBufferAloneForUnknownInputs) {
  // 7 is neither of the two input levels, so any write to the buffer would show.
  char state = 7;
  EXPECT_EQ(READ_INPUT(40, &state), 0);
  EXPECT_EQ(state, 7);
  EXPECT_EQ(READ_INPUT(3, nullptr), 0);
  EXPECT_EQ(GET_ANLOG(2), 0);
}

}  // namespace

// --- against the simulated card ---

namespace {

using StatusWithCard = CardLinkTest;

TEST_F(StatusWithCard, PositionsAreDecodedWithEachAxisStepsPerMm) {
  // The steps are set before the positions because decoding divides by them: 4000 / 400 = 10 mm,
  // and -25 / 50 = -0.5 mm.
  SET_STEPS_PER_MM(2000, 1200, 1000, 100, 50, 5, 3, 2, 1, 1);  // 400, 400, 500, 100, 50
  const int32_t work[5] = {4000, -800, 250, 90, 5};
  const int32_t machine[5] = {-8000, 1200, -5000, 10, -25};
  for (int axis = 0; axis < 5; ++axis) sim_->SetPosition(axis, work[axis], machine[axis]);
  const float expect_work[5] = {10.0f, -2.0f, 0.5f, 0.9f, 0.1f};
  const float expect_machine[5] = {-20.0f, 3.0f, -10.0f, 0.1f, -0.5f};
  AxisPositions p{};
  EXPECT_TRUE(WaitUntil([&] {
    GET_POS(&p);
    // Exact comparison works here, as 10 and -0.5 have exact float forms. The loop below checks
    // the remaining values with a tolerance.
    return p.Work[0] == expect_work[0] && p.Machine[4] == expect_machine[4];
  }));
  for (int axis = 0; axis < 5; ++axis) {
    EXPECT_FLOAT_EQ(p.Work[axis], expect_work[axis]) << "axis " << axis;
    EXPECT_FLOAT_EQ(p.Machine[axis], expect_machine[axis]) << "axis " << axis;
  }
}

TEST_F(StatusWithCard, InputsAndToolStateFollowTheCard) {
  sim_->SetInput(5, true);
  sim_->SetInput(33, true);
  EXPECT_TRUE(WaitUntil([] { return INPUT_X(0, 5) == 1; }));
  char state = 0;
  EXPECT_TRUE(WaitUntil([&] {
    READ_INPUT(33, &state);
    return state == 1;
  }));
  // Input 33 is on at this point, so the 0 comes from the range limit and not from its level.
  EXPECT_EQ(INPUT_X(0, 33), 0) << "INPUT_X reads inputs 0..19 only";
  EXPECT_EQ(GET_INP_STATUS(), 0);
  EXPECT_EQ(GET_TOOL_CHANGE_STATUS(), 0);
  sim_->SetInput(5, false);
  EXPECT_TRUE(WaitUntil([] { return INPUT_X(0, 5) == 0; }));
}

TEST_F(StatusWithCard, StatusItemsFollowTheCard) {
  sim_->SetHomed(true);
  SPINDLE_RUN(1);
  // Polls for both states together, as they need not change in the same reply.
  EXPECT_TRUE(WaitUntil([] { return GET_HOME_RESET_STATUS() && GET_SPINDLE_STATUS() == 1; }));
  sim_->SetHomed(false);
  SPINDLE_RUN(0);
  EXPECT_TRUE(WaitUntil([] { return !GET_HOME_RESET_STATUS() && GET_SPINDLE_STATUS() == 0; }));
}

}  // namespace
