// The splash's progress arithmetic: the bar fills in 40 steps, each loading
// step fades in over 40 units after its threshold, and the painting scale
// stays within its limits.
#include "splash_model.h"

#include <gtest/gtest.h>

namespace {

TEST(SplashModel, ProgressFillsInFortyStepsAndStops) {
  uint16_t p = 0;
  int steps = 0;
  while (!IsSplashComplete(p)) {
    p = AdvanceSplashProgress(p);
    ++steps;
  }
  EXPECT_EQ(steps, 40);
  EXPECT_EQ(p, 640);
  EXPECT_EQ(AdvanceSplashProgress(640), 640);
  EXPECT_EQ(AdvanceSplashProgress(630), 640);  // clamped
}

TEST(SplashModel, PercentIsIntegerAndCapped) {
  EXPECT_EQ(SplashPercent(0), 0);
  EXPECT_EQ(SplashPercent(288), 45);
  EXPECT_EQ(SplashPercent(639), 99);
  EXPECT_EQ(SplashPercent(640), 100);
}

TEST(SplashModel, StepsBecomeActiveAndFadeInAfterTheirThreshold) {
  EXPECT_EQ(SplashActiveStep(0), 0);
  EXPECT_FLOAT_EQ(SplashStepFade(60, 60), 0.0f);
  EXPECT_EQ(SplashActiveStep(60), 0);  // at the threshold, not yet passed
  EXPECT_GT(SplashStepFade(61, 60), 0.0f);
  EXPECT_EQ(SplashActiveStep(61), 1);
  EXPECT_FLOAT_EQ(SplashStepFade(80, 60), 0.5f);
  EXPECT_FLOAT_EQ(SplashStepFade(200, 60), 1.0f);
  EXPECT_EQ(SplashActiveStep(581), -1);
}

TEST(SplashModel, LayoutScaleStaysWithinItsLimits) {
  EXPECT_NEAR(SplashLayoutScale(1000, 700), 1000.0f / 1500, 1e-6);
  EXPECT_FLOAT_EQ(SplashLayoutScale(100, 100), 0.65f);
  EXPECT_FLOAT_EQ(SplashLayoutScale(4000, 4000), 1.25f);
}

}  // namespace
