// The speed profile of one move: entry, ramp, cruise, ramp, exit, and a
// hold that brings it to rest and lets it go on.
#include "line_move.h"

#include <gtest/gtest.h>

namespace cardsim {
namespace {

constexpr double kDt = 0.0005;

TEST(LineMoveTest, RampsFromEntryToCruiseAndDownToExit) {
  AxisValues delta{4000, -1000, 0, 0, 0};
  LineMove m(0x03, delta, MoveProfile{100, 8000, 500, 1000, 1000});
  EXPECT_EQ(m.length(), 4000);
  double peak = 0;
  int steps = 0;
  while (!m.done() && steps < 100000) {
    m.Step(kDt, 1.0, false);
    if (m.travelled() < 3000) peak = std::max(peak, m.speed());
    ++steps;
  }
  ASSERT_TRUE(m.done());
  EXPECT_EQ(m.travelled(), 4000);
  EXPECT_NEAR(peak, 8000, 1);
  EXPECT_LT(m.speed(), 1000);  // arrived near the exit rate
  // 2000 steps of cruise at 8000 steps/s plus two ramps: about 0.5 s.
  EXPECT_GT(steps * kDt, 0.4);
  EXPECT_LT(steps * kDt, 0.9);
}

TEST(LineMoveTest, HoldComesToRestAndReleaseGoesOn) {
  LineMove m(0x01, AxisValues{100000, 0, 0, 0, 0}, MoveProfile{100, 8000, 100, 500, 500});
  for (int i = 0; i < 400; ++i) m.Step(kDt, 1.0, false);
  for (int i = 0; i < 400; ++i) m.Step(kDt, 1.0, true);
  double held = m.travelled();
  EXPECT_EQ(m.speed(), 0);
  for (int i = 0; i < 100; ++i) m.Step(kDt, 1.0, true);
  EXPECT_EQ(m.travelled(), held);
  EXPECT_FALSE(m.done());
  for (int i = 0; i < 100; ++i) m.Step(kDt, 1.0, false);
  EXPECT_GT(m.travelled(), held);
}

TEST(LineMoveTest, ZeroRatesStillCreepToTheEnd) {
  LineMove m(0x04, AxisValues{0, 0, -20, 0, 0}, MoveProfile{0, 0, 0, 0, 0});
  int steps = 0;
  while (!m.done() && steps < 10000) {
    m.Step(kDt, 1.0, false);
    ++steps;
  }
  EXPECT_TRUE(m.done());
}

TEST(LineMoveTest, ZeroLengthIsDoneAtOnce) {
  EXPECT_TRUE(LineMove(0x07, AxisValues{}, MoveProfile{100, 100, 100, 0, 0}).done());
}

}  // namespace
}  // namespace cardsim
