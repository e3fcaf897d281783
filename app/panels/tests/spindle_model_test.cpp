// The spindle model: shading, the spin's easing and time base, chips only
// while cutting and never more than 60, the cutting test and the label.
#include "spindle_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace spindle_model_test {

constexpr double kTwoPi = 6.283185307179586;

uint32_t g_seed = 1;
// A generator with a fixed start, so runs are repeatable; it returns 0 to 32767. The seed is not
// put back between tests, so the numbers a test gets depend on which tests ran before it, and the
// expectations must hold for any sequence.
int TestRandom() {
  g_seed = g_seed * 1103515245u + 12345u;
  return static_cast<int>((g_seed >> 16) & 0x7FFF);
}

class SpindleModel : public ::testing::Test {
 protected:
  void SetUp() override { ResetSpindleModelForTest(); }
};

TEST_F(SpindleModel, SpinEasesUpAndLongPausesAdvanceAtMostAFifthOfASecond) {
  StepSpindleAnimation(1000, true, false, {}, TestRandom);
  EXPECT_EQ(SpindleSpin().Rate, 0) << "the first call only starts the clock";
  uint32_t t = 1000;
  for (int i = 0; i < 40; ++i) StepSpindleAnimation(t += 10, true, false, {}, TestRandom);
  // 40 steps of 10 ms make 0.4 s, after which the rate has reached 1 - 1/e, about 63 %, of one
  // turn per second. The easing therefore has a time constant of 0.4 s.
  EXPECT_NEAR(SpindleSpin().Rate / kTwoPi, 1 - std::exp(-1.0), 0.02);
  // The return value is the time advanced in seconds: a pause of 5 s counts as 0.2.
  EXPECT_DOUBLE_EQ(StepSpindleAnimation(t + 5000, true, false, {}, TestRandom), 0.2);
}

TEST_F(SpindleModel, SpindleOffAtRestStandsStillWithoutChips) {
  for (uint32_t t = 0; t < 2000; t += 50) StepSpindleAnimation(t, false, false, {}, TestRandom);
  EXPECT_EQ(SpindleSpin().Rate, 0);
  EXPECT_EQ(SpindleSpin().Angle, 0);
  EXPECT_EQ(SpindleChips().Count, 0);
}

TEST_F(SpindleModel, ChipsAreBornAtAboutTwentyEightPerTurnAndCapped) {
  uint32_t t = 0;
  // 5 s is more than twelve time constants, so the spin has settled at one turn per second before
  // the chips start.
  for (int i = 0; i < 100; ++i) StepSpindleAnimation(t += 50, true, false, {}, TestRandom);  // steady spin
  for (int i = 0; i < 20; ++i) StepSpindleAnimation(t += 50, true, true, {}, TestRandom);  // 1 s at 20 paints/s
  // One second at one turn per second gives about 28 births, and chips past their lifetime are
  // gone again, so the bound is set well below that.
  EXPECT_GE(SpindleChips().Count, 16) << "chips live up to 0.78 s";
  EXPECT_LE(SpindleChips().Count, kMaxChips);
  ResetSpindleModelForTest();
  SpindleSpin().Rate = 200;  // a wild rate still keeps the list bounded
  // Without this the next call would only start the clock.
  SpindleSpin().Started = true;
  for (int i = 0; i < 10; ++i) StepSpindleAnimation(t += 50, true, true, {}, TestRandom);
  EXPECT_EQ(SpindleChips().Count, kMaxChips);
  StepSpindleAnimation(t += 50, true, false, {}, TestRandom);
  // The fraction of a chip still owed is dropped when cutting stops, so it does not carry into the
  // next cut.
  EXPECT_EQ(SpindleChips().Accumulator, 0);
}

// Clears the whole record first, so fields that a test does not set are zero. Mode 1 is a feed and
// mode 0 a rapid.
BlockRecord Block(uint8_t mode) {
  BlockRecord b;
  std::memset(&b, 0, sizeof b);
  b.Kind = 1;
  b.Mode = mode;
  return b;
}

TEST_F(SpindleModel, CuttingNeedsFeedOnExecutingCardWithSpindleAtDepth) {
  const BlockRecord blocks[] = {Block(1), Block(0), Block(1)};
  CuttingInputs in;
  in.SpindleOn = true;
  in.CardRunState = 1;
  in.CardLine = 1;
  in.Blocks = blocks;
  in.DrawableCount = 3;
  in.ToolZ = 0;
  EXPECT_TRUE(SpindleCutting(in));
  // Each variant starts from the cutting case and breaks one condition. Here the tool is also
  // lowered to -1, so that only the rapid can be the reason for the refusal.
  CuttingInputs rapid = in;
  rapid.CardLine = 2;
  rapid.ToolZ = -1;
  EXPECT_FALSE(SpindleCutting(rapid));
  CuttingInputs high = in;
  high.ToolZ = 0.06;
  EXPECT_FALSE(SpindleCutting(high));
  CuttingInputs simulation = in;
  simulation.CardRunState = 0;
  simulation.SimulationRunning = true;
  EXPECT_FALSE(SpindleCutting(simulation));
  CuttingInputs off = in;
  off.SpindleOn = false;
  EXPECT_FALSE(SpindleCutting(off));
}

TEST_F(SpindleModel, ShadingLightsFacingSurfacesAndKeepsAlpha) {
  ShadeFrame f;
  f.R = {1, 0, 0};
  f.U = {0, 0, 1};
  f.F = {0, -1, 0};
  f.L = {0, 0, 1};
  f.H = {0, 0, 1};
  EXPECT_EQ(ShadeColor(f, 0x80646464u, 0, -1, 0, 1, 1), 0x80FFFFFFu) << "full light plus specular clamps";
  // 0x64 is 100, and 30 % of it is 30, or 0x1E. The alpha 0x80 is unchanged in both results.
  EXPECT_EQ(ShadeColor(f, 0x80646464u, 0, 1, 0, 1, 1), 0x801E1E1Eu) << "facing away: ambient 0.3";
  // 0xC8 is 200, and 200 x 0.88 = 176, or 0xB0.
  EXPECT_EQ(ScaleColour(0xFFC8C8C8u, 0.88), 0xFFB0B0B0u);
}

TEST_F(SpindleModel, BandShowsAboutHalfItsQuadsAndDiscsFaceTheirSide) {
  ShadeFrame f;
  f.R = {1, 0, 0};
  f.U = {0, 0, 1};
  // A unit vector tilted upwards (0.64 + 0.36 = 1), so the upper disc is visible and the lower one
  // is not.
  f.F = {0, -0.8, 0.6};
  f.L = {0, 0, 1};
  f.H = {0, 0, 1};
  const BandQuads q = ShadedBandQuads(f, {}, 0, 0xFF2D2D50u, 6, 21.44, 8, 30.56, 8, 0.3, 18);
  EXPECT_GE(q.Count, 11);
  EXPECT_LE(q.Count, 13);
  DiscPolygon d;
  EXPECT_TRUE(ShadedDisc(f, {}, 0, true, 0xFF2D2D50u, 7.44, 32, 0.25, 18, &d));
  EXPECT_FALSE(ShadedDisc(f, {}, 0, false, 0xFF2D2D50u, 7.44, 20, 0.25, 18, &d)) << "seen from above";
}

TEST_F(SpindleModel, LabelShowsTheChangeUnderWay) {
  EXPECT_EQ(SpindleLabelText(1, 3, 1), L"T1 \x2192 T3");
  // A target alone shows no arrow: the first argument must say that a change is under way. With a
  // target of 0 only the current tool is named.
  EXPECT_EQ(SpindleLabelText(0, 3, 1), L"T1");
  EXPECT_EQ(SpindleLabelText(1, 0, 2), L"T2");
}

}  // namespace spindle_model_test
