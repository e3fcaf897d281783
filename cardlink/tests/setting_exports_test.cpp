/*
 * Exercises the setter exports by calling each one and reading back the numbered item, or the
 * builder settings, it leaves behind. The settings stay in the library between calls. Steps per mm
 * come first where speeds or offsets are checked, because those are converted with them, and
 * several tests put 320 back at the end. The last group runs against the simulated card and
 * compares what arrives there with the items stored on this side.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "builder_settings.h"
#include "export_test_support.h"
#include "link_state.h"
#include "plenar_q7.h"

namespace {

// The lock lasts for this one read and is released on return, before the test calls its next
// setter.
uint16_t Item(int item) {
  LinkLock lock;
  return LinkStoredSetting(item);
}

uint16_t StepsPerMm(int axis) {
  LinkLock lock;
  return LinkStepsPerMm(axis);
}

// With a pitch of 1 the pulses are the steps per mm, which keeps the conversions in the tests easy
// to work out by hand.
void AllStepsPerMm(int steps) { SET_STEPS_PER_MM(steps, steps, steps, steps, steps, 1, 1, 1, 1, 1); }

TEST(Setters, StepsPerMmIsPulsesOverPitch) {
  EXPECT_EQ(SET_STEPS_PER_MM(1600, 1600, 1600, 1600, 1600, 5, 5, 5, 5, 5), 1);
  for (int axis = 0; axis < 5; ++axis) EXPECT_EQ(StepsPerMm(axis), 320);
  // The division drops the remainder: 1000 / 3 gives 333, and 7 / 7 gives 1, the smallest ratio
  // that is still usable.
  EXPECT_EQ(SET_STEPS_PER_MM(1000, 2000, 4000, 999, 7, 3, 5, 10, 1, 7), 1);
  EXPECT_EQ(StepsPerMm(0), 333);
  EXPECT_EQ(StepsPerMm(1), 400);
  EXPECT_EQ(StepsPerMm(2), 400);
  EXPECT_EQ(StepsPerMm(3), 999);
  EXPECT_EQ(StepsPerMm(4), 1);
  // Items 8 and 10 carry the steps per mm of axes 0 and 2.
  EXPECT_EQ(Item(8), 333);
  EXPECT_EQ(Item(10), 400);
}

// Values the axis cannot work with: it keeps its previous steps per mm.
TEST(Setters, UnusableStepsPerMmKeepThePreviousValue) {
  struct Bad {
    std::string what;
    int pulses, pitch;
  };
  // Each pair fails after the division or in it: 4 / 5 truncates to 0, 700000 does not fit in 16
  // bits, and INT_MIN / -1 overflows int, which C++ leaves undefined, so it has to be caught
  // before dividing.
  const Bad cases[] = {
      {"pitch 0", 1600, 0},
      {"fewer pulses than pitch", 4, 5},
      {"pulses 0", 0, 5},
      {"negative ratio", -1600, 5},
      {"beyond 16 bits", 700000, 1},
      {"INT_MIN over -1", INT_MIN, -1},
  };
  for (const Bad& c : cases) {
    // Puts every axis back to a known value, since the previous pass left axis 1 at 640.
    AllStepsPerMm(320);
    // Axis 1 gets 3200 / 5 = 640 while the others get the bad pair. One refused axis makes the
    // result -1, but the axes are still judged one by one.
    EXPECT_EQ(SET_STEPS_PER_MM(c.pulses, 3200, c.pulses, c.pulses, c.pulses, c.pitch, 5, c.pitch, c.pitch, c.pitch), -1)
        << c.what << ": refused, not reported as taken";
    EXPECT_EQ(StepsPerMm(0), 320) << c.what;
    EXPECT_EQ(StepsPerMm(1), 640) << c.what << ": the good axis still takes its value";
    EXPECT_EQ(StepsPerMm(4), 320) << c.what;
  }
  // Axis 0 already stands at 320 from the loop, so the returned 1 is what shows that -1600 / -5
  // was accepted.
  EXPECT_EQ(SET_STEPS_PER_MM(-1600, 1, 1, 1, 1, -5, 1, 1, 1, 1), 1);
  EXPECT_EQ(StepsPerMm(0), 320) << "two negatives make a usable ratio";
}

// Item 4 is the velocity in steps per second: 12000 mm/min * 320 / 60 = 64000. At 15000 the result
// would be 80000, so the item stops at 65535 while the builder keeps the full 15000. A velocity of
// 100 is raised to 200.
TEST(Setters, VelocityMaxLimitsAndSaturatesItsStepRate) {
  AllStepsPerMm(320);
  SET_VELOCITY_MAX(100);
  EXPECT_EQ(ReadBuilderSettings().VelocityMax, 200);
  SET_VELOCITY_MAX(12000);
  EXPECT_EQ(Item(4), 64000);
  SET_VELOCITY_MAX(15000);
  EXPECT_EQ(Item(4), 65535);
  EXPECT_EQ(ReadBuilderSettings().VelocityMax, 15000);
}

// Item 4 depends on two setters, so a change of either must recompute it: 6000 * 320 / 60 = 32000
// becomes 16000 once the steps are halved, without a new velocity call.
TEST(Setters, VelocityStepRateFollowsTheStepsPerMmInForce) {
  AllStepsPerMm(320);
  SET_VELOCITY_MAX(6000);
  EXPECT_EQ(Item(4), 32000);
  AllStepsPerMm(160);  // the push sends steps per mm after the velocity
  EXPECT_EQ(Item(4), 16000);
  SET_VELOCITY_MAX(6000);
  EXPECT_EQ(Item(4), 16000);
  AllStepsPerMm(320);
}

// The maximum has to be set first because it is the upper bound here: an exit speed of 60000 comes
// down to 3000, and an entry speed of 0 goes up to 1.
TEST(Setters, EntryAndExitSpeedsStayWithinOneAndTheMaximum) {
  SET_VELOCITY_MAX(3000);
  SET_ENTRY_SPEED(0);
  SET_EXIT_SPEED(60000);
  BuilderSettings s = ReadBuilderSettings();
  EXPECT_EQ(s.EntrySpeed, 1);
  EXPECT_EQ(s.ExitSpeed, 3000);
  SET_ENTRY_SPEED(50);
  SET_EXIT_SPEED(50);
  s = ReadBuilderSettings();
  EXPECT_EQ(s.EntrySpeed, 50);
  EXPECT_EQ(s.ExitSpeed, 50);
}

TEST(Setters, LimitedRanges) {
  struct Limit {
    std::string what;
    int (*set)(uint16_t);
    uint16_t in;
    int item;
    uint16_t stored;
  };
  const Limit cases[] = {
      {"acceleration 0", SET_ACCELERATION, 0, 20, 1},
      {"acceleration above", SET_ACCELERATION, 20000, 20, 10000},
      {"acceleration", SET_ACCELERATION, 800, 20, 800},
      {"deceleration 0", SET_DECELERATION, 0, 21, 1},
      {"deceleration above", SET_DECELERATION, 65535, 21, 10000},
  };
  for (const Limit& c : cases) {
    c.set(c.in);
    EXPECT_EQ(Item(c.item), c.stored) << c.what;
  }
  // These are the values left by the last table row for each ramp, which shows that the builder
  // sees the limited value and not the one passed in.
  EXPECT_EQ(ReadBuilderSettings().DecelRamp, 10000);
  EXPECT_EQ(ReadBuilderSettings().AccelRamp, 800);
  SET_IVME(0);
  EXPECT_EQ(ReadBuilderSettings().Ivme, 1);
  SET_IVME(65535);
  EXPECT_EQ(ReadBuilderSettings().Ivme, 65000);
  // The first value is held to 65000, while 120 is stored as given.
  SET_BACHLASH(65535, 120);
  EXPECT_EQ(Item(1), 65000);
  EXPECT_EQ(Item(2), 120);
  SET_JOG_SPEED(5);
  EXPECT_EQ(Item(6), 10);
  SET_JOG_SPEED(150);
  EXPECT_EQ(Item(6), 100);
  SET_JOG_SPEED(55);
  EXPECT_EQ(Item(6), 55);
}

// A smaller item 3 means a faster spindle: full speed stores 1, half speed 128, and 50 rpm 254.
// Speeds above the maximum count as the maximum.
TEST(Setters, SpindlePwmRunsInverted) {
  SET_SPINDLE_SPEED_MAX(18000);
  SET_SPINDLE_SPEED(18000);
  EXPECT_EQ(Item(3), 1);
  SET_SPINDLE_SPEED(9000);
  EXPECT_EQ(Item(3), 128);
  SET_SPINDLE_SPEED(50);
  EXPECT_EQ(Item(3), 254);
  SET_SPINDLE_SPEED(30000);
  EXPECT_EQ(Item(3), 1);
  SET_SPINDLE_SPEED_MAX(30000);  // limited to 24000
  SET_SPINDLE_SPEED(24000);
  EXPECT_EQ(Item(3), 1);
  SET_SPINDLE_SPEED(12000);
  EXPECT_EQ(Item(3), 128);
}

TEST(Setters, SpindleMaximumBelowHundredKeepsTheLastPwm) {
  for (uint16_t max : {0, 1, 99}) {
    // The maximum must return to 18000 before the 9000 call, or the small maximum of the previous
    // pass would refuse it and 128 would not be a fresh value.
    SET_SPINDLE_SPEED_MAX(18000);
    SET_SPINDLE_SPEED(9000);
    SET_SPINDLE_SPEED_MAX(max);
    EXPECT_EQ(SET_SPINDLE_SPEED(9000), -1) << "maximum " << max;
    EXPECT_EQ(Item(3), 128) << "maximum " << max;
    EXPECT_EQ(SET_SPINDLE_SPEED(0), -1) << "maximum " << max;
    EXPECT_EQ(Item(3), 128) << "maximum " << max;
  }
  SET_SPINDLE_SPEED_MAX(100);
  // At a maximum of exactly 100 the setter works again. The request for 0 counts as 100 rpm, which
  // is full speed here, hence 1.
  EXPECT_EQ(SET_SPINDLE_SPEED(0), 0);
  EXPECT_EQ(Item(3), 1) << "100 rpm is this spindle's maximum";
}

TEST(Setters, FeedOverrideScalesTheEffectiveOverride) {
  uint16_t effective;
  {
    LinkLock lock;
    effective = LinkEffectiveOverride();
  }
  // The percentage is held to 1..200 and applied in integers: an effective override of 1023 would
  // give 1023, then 10 for a request of 0, then 2046 for 250.
  SET_FEEDRATE(100);
  EXPECT_EQ(Item(31), effective);
  SET_FEEDRATE(0);
  EXPECT_EQ(Item(31), effective * 1 / 100);
  SET_FEEDRATE(250);
  EXPECT_EQ(Item(31), effective * 200 / 100);
}

TEST(Setters, StartDelayAddsTenSaturatesAndRefusesANegativeDelay) {
  struct Case {
    int ms;
    int result;
    uint16_t stored;  // after a first SET_START_DELAY(500)
  };
  // 65525 + 10 is exactly 65535, the last sum that fits, and 65526 is the first that saturates.
  // INT_MAX would overflow int if ten were added before limiting. Refused delays leave the 510
  // from the call before.
  const Case cases[] = {
      {0, 0, 10},          {500, 0, 510},       {65525, 0, 65535}, {65526, 0, 65535},
      {70000, 0, 65535},   {INT_MAX, 0, 65535}, {-20, -1, 510},    {INT_MIN, -1, 510},
  };
  for (const Case& c : cases) {
    SET_START_DELAY(500);
    EXPECT_EQ(SET_START_DELAY(c.ms), c.result) << c.ms << " ms";
    EXPECT_EQ(Item(7), c.stored) << c.ms << " ms";
  }
}

TEST(Setters, HomeSpeedAndOffsetConvertWithTheStepsPerMmAndSaturate) {
  AllStepsPerMm(320);
  // A speed of 5 is raised to 10 mm/min: 10 * 320 / 60 = 53 steps/s, where 5 itself would give 26.
  // Home speeds start at item 22 for axis 0, and offsets at item 25.
  SET_HOME_SPEED(1, 5);
  EXPECT_EQ(Item(23), 53);
  SET_HOME_SPEED(0, 20000);  // limited to 10000 mm/min: 53333 steps/s
  EXPECT_EQ(Item(22), 53333);
  // The largest steps per mm push the product far beyond 16 bits, about 10.9 million steps/s.
  SET_STEPS_PER_MM(65535, 1, 1, 1, 1, 1, 1, 1, 1, 1);
  SET_HOME_SPEED(0, 10000);
  EXPECT_EQ(Item(22), 65535) << "never wraps to a crawl";
  EXPECT_EQ(SET_HOME_SPEED(7, 1000), -1) << "no such axis";
  EXPECT_EQ(Item(22), 65535);
  AllStepsPerMm(320);
  SET_HOME_OFFSET(2, 10);
  EXPECT_EQ(Item(27), 3200);
  SET_HOME_OFFSET(2, 1000);  // 320000 steps
  EXPECT_EQ(Item(27), 65535);
  EXPECT_EQ(SET_HOME_OFFSET(9, 1), -1);
  EXPECT_EQ(Item(27), 65535);
}

TEST(Setters, TravelLimitsAndThcValuesGoToTheirItems) {
  // Travel limits are cut to their low 16 bits instead of saturating: 70000 becomes 4464 and -1
  // becomes 65535.
  SET_POS_MAXIMUM(70000, -1, 1200, 5, 6);
  EXPECT_EQ(Item(16), 70000 & 0xFFFF);
  EXPECT_EQ(Item(17), 0xFFFF);
  EXPECT_EQ(Item(18), 1200);
  const struct {
    int (*set)(int16_t);
    int item;
  } thc[] = {{SET_THC_EXPLODE_MM, 11},   {SET_THC_EXPLODE_DELAY, 12}, {SET_THC_SPEED, 13},
             {SET_THC_SHEET_THICNKNESS, 14}, {SET_THC_TEST, 15},      {SET_THC_MOVE_DELAY, 28},
             {SET_THC_CUT_SPEED, 29},    {SET_THC_CUT_MM, 30}};
  // Each setter gets a different value, -3, 98, 199 and so on, so two setters writing to each
  // other's item would show. The negative start checks that the bits pass unchanged, as 65533.
  int16_t v = -3;
  for (const auto& t : thc) {
    EXPECT_EQ(t.set(v), 0);
    EXPECT_EQ(Item(t.item), static_cast<uint16_t>(v)) << "item " << t.item;
    v = static_cast<int16_t>(v + 101);
  }
  SET_THC_ON_OFF(1);
  EXPECT_EQ(Item(5), 1);
  SET_THC_ON_OFF(0);
  EXPECT_EQ(Item(5), 0);
  EXPECT_EQ(SET_THC_HISTERITIZ(5), 0);
  EXPECT_EQ(SET_THC_SENSITIBILITY(5), 0);
  EXPECT_EQ(SET_THC_SAFETY_UP(5), 0);
  EXPECT_EQ(SET_AXIS_DEGREE(3), 0);
  EXPECT_EQ(SET_AXIS_DEGREE(5), -1);
  EXPECT_EQ(ORIJIN_OFF_SET(), 0);
}

TEST(Setters, BuilderSettingsFollowTheSetters) {
  SET_STEPS_PER_MM(800, 1600, 2400, 1, 1, 1, 1, 1, 1, 1);
  SET_VELOCITY_MAX(9000);
  SET_ENTRY_SPEED(120);
  SET_EXIT_SPEED(80);
  SET_IVME(30000);
  SET_ACCELERATION(700);
  SET_DECELERATION(600);
  const BuilderSettings s = ReadBuilderSettings();
  EXPECT_EQ(s.StepsPerMm[0], 800);
  EXPECT_EQ(s.StepsPerMm[1], 1600);
  EXPECT_EQ(s.StepsPerMm[2], 2400);
  EXPECT_EQ(s.VelocityMax, 9000);
  EXPECT_EQ(s.EntrySpeed, 120);
  EXPECT_EQ(s.ExitSpeed, 80);
  EXPECT_EQ(s.Ivme, 30000);
  EXPECT_EQ(s.AccelRamp, 700);
  EXPECT_EQ(s.DecelRamp, 600);
  AllStepsPerMm(320);
}

// Both buffers may be null.
TEST(Versions, LibraryVersionAndNullBuffers) {
  EXPECT_EQ(GET_DLL_VERSION(), 0x00010004u);
  const int state = GET_CARD_VERSION(nullptr, nullptr);
  EXPECT_GE(state, 0);
  EXPECT_LE(state, 2);
}

}  // namespace

// --- against the simulated card ---


namespace {

class SettersWithCard : public CardLinkTest {
 protected:
  // The two versions differ in every place, so swapped buffers would show in the version test.
  void ConfigureCard(cardsim::Options& o) override {
    o.firmware[0] = 1, o.firmware[1] = 1, o.firmware[2] = 5;
    o.boot[0] = 2, o.boot[1] = 0, o.boot[2] = 3;
  }
};

TEST_F(SettersWithCard, EverySettingArrivesAtTheCard) {
  SET_STEPS_PER_MM(2000, 1200, 1000, 1, 1, 5, 3, 2, 1, 1);
  SET_BACHLASH(11, 12);
  SET_SPINDLE_SPEED_MAX(18000);
  SET_SPINDLE_SPEED(9000);
  SET_VELOCITY_MAX(6000);
  SET_THC_ON_OFF(1);
  SET_JOG_SPEED(45);
  SET_START_DELAY(250);
  SET_THC_EXPLODE_MM(-5);
  SET_THC_EXPLODE_DELAY(120);
  SET_THC_SPEED(130);
  SET_THC_SHEET_THICNKNESS(140);
  SET_THC_TEST(150);
  SET_POS_MAXIMUM(1200, 800, 150, 0, 0);
  SET_ACCELERATION(900);
  SET_DECELERATION(950);
  SET_HOME_SPEED(0, 600);
  SET_HOME_SPEED(1, 700);
  SET_HOME_SPEED(2, 300);
  SET_HOME_OFFSET(0, 3);
  SET_HOME_OFFSET(1, 4);
  SET_HOME_OFFSET(2, 5);
  SET_THC_MOVE_DELAY(280);
  SET_THC_CUT_SPEED(290);
  SET_THC_CUT_MM(300);
  SET_FEEDRATE(50);
  uint16_t stored[32] = {};
  // The stored items are the reference for the card, so they are read after the last setter. The
  // sums below use 400, 400 and 500 steps per mm for the first three axes.
  for (int i = 1; i <= 31; ++i) stored[i] = Item(i);
  EXPECT_EQ(stored[4], 6000 * 400 / 60);
  EXPECT_EQ(stored[10], 500);
  EXPECT_EQ(stored[24], 300 * 500 / 60);
  EXPECT_EQ(stored[27], 5 * 500);
  const bool arrived = WaitUntil([&] {
    const cardsim::CardState s = sim_->State();
    for (int i = 1; i <= 31; ++i)
      if (s.settings[static_cast<size_t>(i)] != stored[i]) return false;
    return true;
  });
  const cardsim::CardState s = sim_->State();
  // Compares again item by item, so a timeout names the items that differ.
  for (int i = 1; i <= 31; ++i) EXPECT_EQ(s.settings[static_cast<size_t>(i)], stored[i]) << "item " << i;
  EXPECT_TRUE(arrived);
  SET_THC_ON_OFF(0);
}

TEST_F(SettersWithCard, CardVersionsComeFromTheVersionQuery) {
  uint8_t firmware[3] = {9, 9, 9}, boot[3] = {9, 9, 9};
  // The state is 0 until the card has answered, so the buffers are read only after it changes.
  ASSERT_TRUE(WaitUntil([] { return GET_CARD_VERSION(nullptr, nullptr) != 0; }));
  EXPECT_EQ(GET_CARD_VERSION(firmware, boot), 1);
  EXPECT_EQ(firmware[0], 1);
  EXPECT_EQ(firmware[1], 1);
  EXPECT_EQ(firmware[2], 5);
  EXPECT_EQ(boot[0], 2);
  EXPECT_EQ(boot[1], 0);
  EXPECT_EQ(boot[2], 3);
  uint8_t only_boot[3] = {};
  EXPECT_EQ(GET_CARD_VERSION(nullptr, only_boot), 1);
  EXPECT_EQ(only_boot[2], 3);
}

TEST_F(SettersWithCard, FeedOverrideOfFullScaleWithThePotentiometerOff) {
  SET_FEEDRATE_POTENTIOMETER(0);
  // Item 31 is worked out from the effective override, so that has to settle at 1023 before the
  // percentage is set.
  ASSERT_TRUE(WaitUntil([] { return GET_ANLOG(1) == 1023; }));
  SET_FEEDRATE(100);
  EXPECT_EQ(Item(31), 1023);
  EXPECT_TRUE(WaitUntil([this] { return sim_->State().settings[31] == 1023; }));
}

}  // namespace
