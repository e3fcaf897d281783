#include "planner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

BlockRecord& Add(RecordList& card, int kind, int mode, double x, double y, double z, double feed) {
  BlockRecord& b = card.Append();
  b.Kind = static_cast<uint8_t>(kind);
  b.Mode = static_cast<uint8_t>(mode);
  b.X = x;
  b.Y = y;
  b.Z = z;
  b.Feed = feed;
  return b;
}

// Geometry and both passes, keeping the planner blocks for inspection.
std::vector<PlannerBlock> Plan(RecordList& card, const BuilderSettings& s) {
  std::vector<PlannerBlock> blocks(card.size());
  PlannerState state;
  for (uint32_t i = 0; i < card.size(); ++i) EXPECT_TRUE(PlanBlockGeometry(state, blocks[i], card[i], s));
  PlanBlockSpeeds(blocks, card, s);
  return blocks;
}

uint16_t RateOf(double mm_per_min, double steps_per_mm) {
  return static_cast<uint16_t>(mm_per_min * steps_per_mm / 60.0);
}

TEST(Planner, SingleBlockEntersAtEntrySpeedAndEndsAtExitSpeed) {
  BuilderSettings s;
  s.EntrySpeed = 60;
  s.ExitSpeed = 90;
  RecordList card;
  Add(card, 1, 1, 100, 0, 0, 1200);
  Plan(card, s);
  EXPECT_EQ(card[0].EntryRate, RateOf(60, 320));
  EXPECT_EQ(card[0].NominalRate, RateOf(1200, 320));
  EXPECT_EQ(card[0].ExitRate, RateOf(90, 320));
}

TEST(Planner, CollinearBlocksAccelerateWithinTheAcceleration) {
  BuilderSettings s;
  s.VelocityMax = 12000;
  RecordList card;
  Add(card, 1, 1, 100, 0, 0, 3000);
  Add(card, 1, 1, 200, 0, 0, 3000);
  std::vector<PlannerBlock> p = Plan(card, s);
  EXPECT_DOUBLE_EQ(p[0].entry, 50);
  EXPECT_NEAR(p[1].entry, 2236.6, 0.05);
  EXPECT_EQ(card[0].ExitRate, card[1].EntryRate);
  EXPECT_EQ(card[1].EntryRate, RateOf(std::sqrt(50.0 * 50 + 2 * 25000.0 * 100), 320));
}

TEST(Planner, RightAngleCornerTakesTheJunctionSpeed) {
  BuilderSettings s;
  RecordList card;
  Add(card, 1, 1, 100, 0, 0, 1500);
  Add(card, 1, 1, 100, 100, 0, 1500);
  std::vector<PlannerBlock> p = Plan(card, s);
  EXPECT_NEAR(p[1].entry, 54.9, 0.05);
  // A reversal stops to the entry speed; a straight continuation keeps the feed.
  RecordList back;
  Add(back, 1, 1, 100, 0, 0, 1500);
  Add(back, 1, 1, 0, 0, 0, 1500);
  EXPECT_DOUBLE_EQ(Plan(back, s)[1].entry, 50);
  RecordList straight;
  Add(straight, 1, 1, 100, 0, 0, 1500);
  Add(straight, 1, 1, 200, 1, 0, 1500);  // 0.6 degrees off
  Add(straight, 1, 1, 300, 1, 0, 1500);
  EXPECT_DOUBLE_EQ(Plan(straight, s)[1].entry, 1500);
}

TEST(Planner, NominalSpeedIsTheFeedBetweenEntrySpeedAndMaximumVelocity) {
  BuilderSettings s;
  RecordList card;
  Add(card, 1, 1, 10, 0, 0, 20000);
  Add(card, 1, 1, 10, 10, 0, 10);
  Add(card, 1, 1, 0, 10, 0, -5);
  std::vector<PlannerBlock> p = Plan(card, s);
  EXPECT_EQ(p[0].nominal, 1500);
  EXPECT_EQ(p[1].nominal, 50);
  EXPECT_EQ(p[2].nominal, 50);
}

TEST(Planner, LongRapidsCruiseAtTheMaximumVelocity) {
  BuilderSettings s;
  RecordList card;
  Add(card, 1, 0, 10, 0, 0, 1500);
  Add(card, 1, 0, 14, 0, 0, 1500);
  Add(card, 1, 1, 24, 0, 0, 1500);
  Plan(card, s);
  EXPECT_EQ(card[0].NominalRate, RateOf(1500, 320));
  const double reachable = std::sqrt((card[1].EntryRate * 60.0 / 320 * card[1].EntryRate * 60.0 / 320 +
                                      card[1].ExitRate * 60.0 / 320 * card[1].ExitRate * 60.0 / 320 +
                                      2 * 25000.0 * 4) / 2);
  EXPECT_LT(card[1].NominalRate, RateOf(1500, 320));
  EXPECT_NEAR(card[1].NominalRate, reachable * 320 / 60, 30);
}

TEST(Planner, StepTargetsCountsAndRates) {
  BuilderSettings s;
  RecordList card;
  Add(card, 1, 1, 10, 0, 0, 1500);
  Add(card, 1, 1, 10.001, 0, 0, 1500);
  Add(card, 1, 1, -5.0015625, 0, 0, 1500);  // -1600.5 steps rounds away from zero
  Plan(card, s);
  EXPECT_EQ(card[0].StepCount, 3200u);
  EXPECT_EQ(card[0].TargetStepsX, 3200);
  RecordList single;
  Add(single, 1, 1, 10, 0, 0, 1500);
  Plan(single, s);
  EXPECT_EQ(single[0].NominalRate, 8000);
  EXPECT_EQ(card[0].DirX, 1);
  EXPECT_EQ(card[1].StepCount, 2u);  // raised from 0
  EXPECT_EQ(card[1].AccelRamp, 1u);
  EXPECT_EQ(card[1].DecelRamp, 1u);
  EXPECT_EQ(card[2].TargetStepsX, -1601);
  EXPECT_EQ(card[2].DirX, 0);
}

TEST(Planner, RampsHalveWhenTheBlockIsTooShort) {
  BuilderSettings s;
  RecordList card;
  Add(card, 1, 1, 1500.0 / 320, 0, 0, 1500);
  Add(card, 1, 1, 1500.0 / 320 + 3000.0 / 320, 0, 0, 1500);
  Add(card, 6, 2, 0, 0, 0, 10);
  Plan(card, s);
  EXPECT_EQ(card[0].StepCount, 1500u);
  EXPECT_EQ(card[0].AccelRamp, 750u);
  EXPECT_EQ(card[0].DecelRamp, 750u);
  EXPECT_EQ(card[1].AccelRamp, 1000u);
  EXPECT_EQ(card[1].DecelRamp, 1000u);
  EXPECT_EQ(card[2].AccelRamp, 0u);
  EXPECT_EQ(card[2].StepCount, 0u);
  EXPECT_EQ(card[2].TargetStepsX, card[1].TargetStepsX);  // a tool change stands where the last move ended
}

TEST(Planner, ZeroLengthBlockDoesNotHideTheCorner) {
  BuilderSettings s;
  RecordList card;
  Add(card, 1, 1, 100, 0, 0, 1500);
  Add(card, 1, 1, 100, 0, 0, 1000);  // G1 F1000: no new point
  Add(card, 1, 1, 100, 100, 0, 1000);
  std::vector<PlannerBlock> p = Plan(card, s);
  EXPECT_NEAR(p[2].entry, 54.9, 0.05);
  EXPECT_LE(p[1].entry, p[2].entry + 1e-9);  // the corner's speed reaches back through it
  EXPECT_EQ(card[0].ExitRate, card[1].EntryRate);
}

TEST(Planner, LastBlockAndBlockBeforeAToolChangeBrakeToTheExitSpeed) {
  BuilderSettings s;
  s.VelocityMax = 6000;
  RecordList card;
  Add(card, 1, 1, 100, 0, 0, 6000);
  Add(card, 1, 1, 100.1, 0, 0, 6000);  // 0.1 mm to the end
  std::vector<PlannerBlock> p = Plan(card, s);
  EXPECT_NEAR(p[1].entry, std::sqrt(50.0 * 50 + 2 * 25000 * 0.1), 1e-9);

  RecordList tc;
  Add(tc, 1, 1, 100, 0, 0, 6000);
  Add(tc, 1, 1, 100.1, 0, 0, 6000);
  Add(tc, 6, 2, 0, 0, 0, 10);
  Add(tc, 1, 1, 200, 0, 0, 6000);
  p = Plan(tc, s);
  EXPECT_NEAR(p[1].entry, std::sqrt(50.0 * 50 + 2 * 25000 * 0.1), 1e-9);
  EXPECT_EQ(tc[1].ExitRate, RateOf(50, 320));
  EXPECT_EQ(tc[3].EntryRate, RateOf(50, 320));  // after the change it starts again
}

// On any path: no block enters faster than the one before can reach, and
// every block can brake to what follows within its length.
TEST(Planner, PlannedSpeedsAreReachableOnRandomPaths) {
  BuilderSettings s;
  s.VelocityMax = 10000;
  s.EntrySpeed = 40;
  s.ExitSpeed = 70;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> step(-3, 3);
  std::uniform_real_distribution<double> feed(5, 12000);
  std::uniform_int_distribution<int> kind(0, 30);
  RecordList card;
  double x = 0, y = 0, z = 0;
  for (int i = 0; i < 2000; ++i) {
    const int k = kind(rng);
    if (k == 0) {
      Add(card, 6, 2, x, y, z, 10);
      continue;
    }
    if (k > 1) {
      x += step(rng);
      y += step(rng);
      z += step(rng) / 10;
    }
    Add(card, 1, k == 2 ? 0 : 1, x, y, z, feed(rng));
  }
  std::vector<PlannerBlock> p = Plan(card, s);
  const double a2 = 2.0 * s.Ivme;
  const uint32_t n = card.size();
  for (uint32_t i = 0; i < n; ++i) {
    const bool ends = i + 1 == n || card[i + 1].Kind == 6;
    const double exit = ends ? s.ExitSpeed : p[i + 1].entry;
    EXPECT_LE(p[i].entry, std::sqrt(exit * exit + a2 * p[i].length) + 1e-9) << i;
    if (i > 0) {
      EXPECT_LE(p[i].entry, std::sqrt(p[i - 1].entry * p[i - 1].entry + a2 * p[i - 1].length) + 1e-9) << i;
    }
    EXPECT_LE(p[i].entry, p[i].nominal + 1e-9) << i;
    EXPECT_LE(card[i].NominalRate, 50000);
  }
  EXPECT_EQ(card[n - 1].ExitRate, RateOf(70, card[n - 1].StepCount && p[n - 1].length > 1e-9
                                                  ? card[n - 1].StepCount / p[n - 1].length : 320));
}

TEST(Planner, PointsBeyondTheStepRangeAreRefused) {
  BuilderSettings s;
  RecordList card;
  Add(card, 1, 1, 1e7, 0, 0, 1500);  // 3.2e9 steps
  EXPECT_FALSE(PlanProgram(card, s));
  RecordList ok;
  Add(ok, 1, 1, 6e6, 0, 0, 1500);
  EXPECT_TRUE(PlanProgram(ok, s));
}

TEST(Planner, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(RoundHalfAway(2.5), 3);
  EXPECT_EQ(RoundHalfAway(-2.5), -3);
  EXPECT_EQ(RoundHalfAway(2.4999), 2);
  EXPECT_EQ(RoundHalfAway(0.49999999999999994), 0);
  EXPECT_EQ(RoundHalfAway(-0.3), 0);
}

}  // namespace
