#include "planner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>

namespace {

// The move list of a test program, written one block per line.
struct Moves {
  std::vector<PlanMove> list;
  Moves& Move(int mode, double x, double y, double z, double feed) {
    list.push_back({{x, y, z}, feed, 1, static_cast<uint8_t>(mode)});
    return *this;
  }
  Moves& ToolChange() {
    list.push_back({{0, 0, 0}, 10, 6, 2});
    return *this;
  }
};

std::vector<PlannedBlock> Plan(const Moves& m, const BuilderSettings& s) {
  bool in_range = false;
  std::vector<PlannedBlock> p = PlanMoves(m.list, s, &in_range);
  EXPECT_TRUE(in_range);
  EXPECT_EQ(p.size(), m.list.size());
  return p;
}

// The card block as the builder sends it: the planned steps and rates, then
// the ramps and the step-count floor.
BlockRecord Record(const PlannedBlock& p, const PlanMove& m, const BuilderSettings& s) {
  BlockRecord b{};
  b.Kind = m.kind;
  b.Mode = m.mode;
  b.TargetStepsX = p.steps.target[0];
  b.TargetStepsY = p.steps.target[1];
  b.TargetStepsZ = p.steps.target[2];
  b.StepCount = p.steps.steps;
  b.DirX = p.steps.dirs & 1;
  b.DirY = (p.steps.dirs >> 1) & 1;
  b.DirZ = (p.steps.dirs >> 2) & 1;
  b.EntryRate = p.rates.Entry;
  b.NominalRate = p.rates.Nominal;
  b.ExitRate = p.rates.Exit;
  SetBlockRamps(b, s);
  return b;
}

uint16_t RateOf(double mm_per_min, double steps_per_mm) {
  return static_cast<uint16_t>(mm_per_min * steps_per_mm / 60.0);
}

TEST(Planner, SingleBlockEntersAtEntrySpeedAndEndsAtExitSpeed) {
  BuilderSettings s;
  s.EntrySpeed = 60;
  s.ExitSpeed = 90;
  std::vector<PlannedBlock> p = Plan(Moves().Move(1, 100, 0, 0, 1200), s);
  EXPECT_EQ(p[0].rates.Entry, RateOf(60, 320));
  EXPECT_EQ(p[0].rates.Nominal, RateOf(1200, 320));
  EXPECT_EQ(p[0].rates.Exit, RateOf(90, 320));
}

TEST(Planner, CollinearBlocksAccelerateWithinTheAcceleration) {
  BuilderSettings s;
  s.VelocityMax = 12000;
  std::vector<PlannedBlock> p = Plan(Moves().Move(1, 100, 0, 0, 3000).Move(1, 200, 0, 0, 3000), s);
  EXPECT_DOUBLE_EQ(p[0].entry, 50);
  EXPECT_NEAR(p[1].entry, 2236.6, 0.05);
  EXPECT_EQ(p[0].rates.Exit, p[1].rates.Entry);
  EXPECT_EQ(p[1].rates.Entry, RateOf(std::sqrt(50.0 * 50 + 2 * 25000.0 * 100), 320));
}

TEST(Planner, RightAngleCornerTakesTheJunctionSpeed) {
  BuilderSettings s;
  EXPECT_NEAR(Plan(Moves().Move(1, 100, 0, 0, 1500).Move(1, 100, 100, 0, 1500), s)[1].entry, 54.9, 0.05);
  // A reversal stops to the entry speed; a straight continuation keeps the feed.
  EXPECT_DOUBLE_EQ(Plan(Moves().Move(1, 100, 0, 0, 1500).Move(1, 0, 0, 0, 1500), s)[1].entry, 50);
  Moves straight;
  straight.Move(1, 100, 0, 0, 1500).Move(1, 200, 1, 0, 1500).Move(1, 300, 1, 0, 1500);  // 0.6 degrees off
  EXPECT_DOUBLE_EQ(Plan(straight, s)[1].entry, 1500);
}

TEST(Planner, NominalSpeedIsTheFeedBetweenEntrySpeedAndMaximumVelocity) {
  BuilderSettings s;
  std::vector<PlannedBlock> p =
      Plan(Moves().Move(1, 10, 0, 0, 20000).Move(1, 10, 10, 0, 10).Move(1, 0, 10, 0, -5), s);
  EXPECT_EQ(p[0].nominal, 1500);
  EXPECT_EQ(p[1].nominal, 50);
  EXPECT_EQ(p[2].nominal, 50);
}

TEST(Planner, LongRapidsCruiseAtTheMaximumVelocity) {
  BuilderSettings s;
  std::vector<PlannedBlock> p =
      Plan(Moves().Move(0, 10, 0, 0, 1500).Move(0, 14, 0, 0, 1500).Move(1, 24, 0, 0, 1500), s);
  EXPECT_EQ(p[0].rates.Nominal, RateOf(1500, 320));
  const double entry = p[1].rates.Entry * 60.0 / 320, exit = p[1].rates.Exit * 60.0 / 320;
  const double reachable = std::sqrt((entry * entry + exit * exit + 2 * 25000.0 * 4) / 2);
  EXPECT_LT(p[1].rates.Nominal, RateOf(1500, 320));
  EXPECT_NEAR(p[1].rates.Nominal, reachable * 320 / 60, 30);
}

TEST(Planner, StepTargetsCountsAndRates) {
  BuilderSettings s;
  Moves m;
  m.Move(1, 10, 0, 0, 1500).Move(1, 10.001, 0, 0, 1500).Move(1, -5.0015625, 0, 0, 1500);  // -1600.5 steps rounds away from zero
  std::vector<PlannedBlock> p = Plan(m, s);
  EXPECT_EQ(p[0].steps.steps, 3200u);
  EXPECT_EQ(p[0].steps.target[0], 3200);
  EXPECT_EQ(Plan(Moves().Move(1, 10, 0, 0, 1500), s)[0].rates.Nominal, 8000);
  EXPECT_EQ(p[0].steps.dirs, 1);
  EXPECT_EQ(p[1].steps.steps, 0u);  // 0.32 steps
  const BlockRecord short_move = Record(p[1], m.list[1], s);
  EXPECT_EQ(short_move.StepCount, 2u);  // raised from 0
  EXPECT_EQ(short_move.AccelRamp, 1u);
  EXPECT_EQ(short_move.DecelRamp, 1u);
  EXPECT_EQ(p[2].steps.target[0], -1601);
  EXPECT_EQ(p[2].steps.dirs, 0);
}

TEST(Planner, DirectionBitsPerAxisAndAToolChangeKeepsThem) {
  BuilderSettings s;
  Moves m;
  m.Move(1, 1, -1, 1, 1500).Move(1, 0, 0, 1, 1500).ToolChange().Move(1, 0, 0, 0, 1500);
  std::vector<PlannedBlock> p = Plan(m, s);
  EXPECT_EQ(p[0].steps.dirs, 0b101);
  EXPECT_EQ(p[1].steps.dirs, 0b010);  // Z does not move: not towards positive
  EXPECT_EQ(p[2].steps.dirs, 0b010);
  EXPECT_EQ(p[3].steps.dirs, 0);
  EXPECT_EQ(Plan(Moves().ToolChange(), s)[0].steps.dirs, 0);
}

TEST(Planner, RampsHalveWhenTheBlockIsTooShort) {
  BuilderSettings s;
  Moves m;
  m.Move(1, 1500.0 / 320, 0, 0, 1500).Move(1, 1500.0 / 320 + 3000.0 / 320, 0, 0, 1500).ToolChange();
  std::vector<PlannedBlock> p = Plan(m, s);
  const BlockRecord b0 = Record(p[0], m.list[0], s), b1 = Record(p[1], m.list[1], s), b2 = Record(p[2], m.list[2], s);
  EXPECT_EQ(b0.StepCount, 1500u);
  EXPECT_EQ(b0.AccelRamp, 750u);
  EXPECT_EQ(b0.DecelRamp, 750u);
  EXPECT_EQ(b1.AccelRamp, 1000u);
  EXPECT_EQ(b1.DecelRamp, 1000u);
  EXPECT_EQ(b2.AccelRamp, 0u);
  EXPECT_EQ(b2.DecelRamp, 0u);
  EXPECT_EQ(b2.StepCount, 0u);
  EXPECT_EQ(b2.TargetStepsX, b1.TargetStepsX);  // a tool change stands where the last move ended
}

TEST(Planner, ZeroLengthBlockDoesNotHideTheCorner) {
  BuilderSettings s;
  Moves m;
  m.Move(1, 100, 0, 0, 1500).Move(1, 100, 0, 0, 1000).Move(1, 100, 100, 0, 1000);  // G1 F1000: no new point
  std::vector<PlannedBlock> p = Plan(m, s);
  EXPECT_NEAR(p[2].entry, 54.9, 0.05);
  EXPECT_LE(p[1].entry, p[2].entry + 1e-9);  // the corner's speed reaches back through it
  EXPECT_EQ(p[0].rates.Exit, p[1].rates.Entry);
}

TEST(Planner, LastBlockAndBlockBeforeAToolChangeBrakeToTheExitSpeed) {
  BuilderSettings s;
  s.VelocityMax = 6000;
  std::vector<PlannedBlock> p = Plan(Moves().Move(1, 100, 0, 0, 6000).Move(1, 100.1, 0, 0, 6000), s);  // 0.1 mm to the end
  EXPECT_NEAR(p[1].entry, std::sqrt(50.0 * 50 + 2 * 25000 * 0.1), 1e-9);

  Moves tc;
  tc.Move(1, 100, 0, 0, 6000).Move(1, 100.1, 0, 0, 6000).ToolChange().Move(1, 200, 0, 0, 6000);
  p = Plan(tc, s);
  EXPECT_NEAR(p[1].entry, std::sqrt(50.0 * 50 + 2 * 25000 * 0.1), 1e-9);
  EXPECT_EQ(p[1].rates.Exit, RateOf(50, 320));
  EXPECT_EQ(p[3].rates.Entry, RateOf(50, 320));  // after the change it starts again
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
  Moves m;
  double x = 0, y = 0, z = 0;
  for (int i = 0; i < 2000; ++i) {
    const int k = kind(rng);
    if (k == 0) {
      m.ToolChange();
      continue;
    }
    if (k > 1) {
      x += step(rng);
      y += step(rng);
      z += step(rng) / 10;
    }
    m.Move(k == 2 ? 0 : 1, x, y, z, feed(rng));
  }
  std::vector<PlannedBlock> p = Plan(m, s);
  const double a2 = 2.0 * s.Ivme;
  const uint32_t n = static_cast<uint32_t>(p.size());
  for (uint32_t i = 0; i < n; ++i) {
    const bool ends = i + 1 == n || m.list[i + 1].kind == 6;
    const double exit = ends ? s.ExitSpeed : p[i + 1].entry;
    EXPECT_LE(p[i].entry, std::sqrt(exit * exit + a2 * p[i].length) + 1e-9) << i;
    if (i > 0) {
      EXPECT_LE(p[i].entry, std::sqrt(p[i - 1].entry * p[i - 1].entry + a2 * p[i - 1].length) + 1e-9) << i;
    }
    EXPECT_LE(p[i].entry, p[i].nominal + 1e-9) << i;
    EXPECT_LE(p[i].rates.Nominal, 50000);
  }
  const PlannedBlock& last = p[n - 1];
  EXPECT_EQ(last.rates.Exit,
            RateOf(70, last.steps.steps && last.length > 1e-9 ? last.steps.steps / last.length : 320));
}

TEST(Planner, PointsBeyondTheStepRangeAreRefused) {
  BuilderSettings s;
  struct Case {
    const char* name;
    double point[3];
    bool in_range;
  } cases[] = {
      {"X at 3.2e9 steps", {1e7, 0, 0}, false},
      {"Y below -2^31 steps", {0, -6.72e6, 0}, false},
      {"Z not a number", {0, 0, NAN}, false},
      {"X at 1.92e9 steps", {6e6, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Moves m;
    m.Move(1, 1, 0, 0, 1500).Move(1, c.point[0], c.point[1], c.point[2], 1500).Move(1, 0, 0, 0, 1500);
    bool in_range = !c.in_range;
    const std::vector<PlannedBlock> p = PlanMoves(m.list, s, &in_range);
    EXPECT_EQ(in_range, c.in_range);
    // The plan stops before the refused block; what came before ends there.
    ASSERT_EQ(p.size(), c.in_range ? 3u : 1u);
    if (!c.in_range) {
      EXPECT_EQ(p[0].rates.Exit, RateOf(50, 320));
    }
  }
}

TEST(Planner, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(RoundHalfAway(2.5), 3);
  EXPECT_EQ(RoundHalfAway(-2.5), -3);
  EXPECT_EQ(RoundHalfAway(2.4999), 2);
  EXPECT_EQ(RoundHalfAway(0.49999999999999994), 0);
  EXPECT_EQ(RoundHalfAway(-0.3), 0);
}

// ---------------------------------------------------------------------------
// The streaming planner against the plain two passes over the whole program.

// Geometry, junction limits, the backward and the forward pass and the
// rates over the whole list at once, with no window. Speeds squared, in
// mm/min.
std::vector<PlannedBlock> ReferencePlan(const std::vector<PlanMove>& moves, const BuilderSettings& s) {
  const size_t n = moves.size();
  const double spm[3] = {double(s.StepsPerMm[0]), double(s.StepsPerMm[1]), double(s.StepsPerMm[2])};
  const double entry_speed = s.EntrySpeed, exit_speed = s.ExitSpeed;
  const double entry2 = entry_speed * entry_speed, exit2 = exit_speed * exit_speed;
  const double a2 = 2.0 * s.Ivme;
  const double straight = -std::cos(5.0 * 3.14159265358979323846 / 180.0);

  std::vector<PlannedBlock> out(n);
  std::vector<double> limit2(n);
  double point[3] = {0, 0, 0};
  double direction[3] = {0, 0, 0};
  bool have_direction = false;
  uint8_t dirs = 0;
  for (size_t i = 0; i < n; ++i) {
    const PlanMove& m = moves[i];
    PlannedBlock& b = out[i];
    const bool start = i == 0 || moves[i - 1].kind == 6;
    if (m.kind == 6) {
      for (int a = 0; a < 3; ++a) b.steps.target[a] = static_cast<int32_t>(RoundHalfAway(spm[a] * point[a]));
      b.steps.steps = 0;
      b.steps.dirs = dirs;
      b.length = 0;
      b.nominal = entry_speed;
      limit2[i] = entry2;
      have_direction = false;
      continue;
    }
    double d[3];
    double steps = 0;
    dirs = 0;
    for (int a = 0; a < 3; ++a) {
      d[a] = m.point[a] - point[a];
      if (m.point[a] > point[a]) dirs = static_cast<uint8_t>(dirs | 1 << a);
      steps = std::max(steps, std::fabs(RoundHalfAway(spm[a] * d[a])));
      b.steps.target[a] = static_cast<int32_t>(RoundHalfAway(spm[a] * m.point[a]));
      point[a] = m.point[a];
    }
    b.steps.steps = static_cast<uint32_t>(steps);
    b.steps.dirs = dirs;
    b.length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    b.nominal = std::max(entry_speed, std::min(m.feed, double(s.VelocityMax)));
    const double nominal2 = b.nominal * b.nominal;
    double junction2 = start ? entry2 : nominal2;
    if (b.length > 1e-9) {
      // Through one reciprocal, as plans have always been made: dividing
      // each component differs in the last bit and so in some corners.
      const double inv = 1.0 / b.length;
      const double u[3] = {d[0] * inv, d[1] * inv, d[2] * inv};
      if (!start && have_direction) {
        const double c = std::clamp(-(u[0] * direction[0] + u[1] * direction[1] + u[2] * direction[2]), -1.0, 1.0);
        if (c < straight) {
          junction2 = nominal2;
        } else if (c > 0.999999) {
          junction2 = entry2;
        } else {
          const double sn = std::sqrt((1 - c) / 2);
          junction2 = std::min(nominal2, s.Ivme * 0.05 * sn / (1 - sn));
        }
      }
      std::copy(u, u + 3, direction);
      have_direction = true;
    }
    limit2[i] = junction2 > 0 ? std::min(nominal2, junction2) : nominal2;
  }
  if (n == 0) return out;
  limit2[0] = entry2;

  std::vector<double> v2 = limit2;
  for (size_t i = n; i-- > 0;) {
    const double next2 = (i + 1 == n || moves[i + 1].kind == 6) ? exit2 : v2[i + 1];
    v2[i] = std::min(v2[i], next2 + a2 * out[i].length);
  }
  for (size_t i = 1; i < n; ++i) v2[i] = std::min(v2[i], v2[i - 1] + a2 * out[i - 1].length);

  auto rate = [](double v, double per_second) -> uint16_t {
    const double r = v * per_second;
    return r > 0 ? static_cast<uint16_t>(std::min(r, 50000.0)) : 0;
  };
  for (size_t i = 0; i < n; ++i) {
    PlannedBlock& b = out[i];
    const bool last = i + 1 == n;
    const bool stops = last || moves[i + 1].kind == 6;
    const double exit = stops ? exit_speed : std::sqrt(v2[i + 1]);
    const double exit_squared = stops ? exit2 : v2[i + 1];
    double cruise;
    if (last) {
      cruise = b.nominal;
    } else if (moves[i].kind == 1 && moves[i].mode == 0 && b.length > 5.0) {
      cruise = s.VelocityMax;
    } else {
      cruise = std::min(b.nominal, std::sqrt((v2[i] + exit_squared + a2 * b.length) / 2));
    }
    b.entry = std::sqrt(v2[i]);
    const double per_mm = (b.length <= 1e-9 || b.steps.steps == 0) ? spm[0] : b.steps.steps / b.length;
    const double per_second = per_mm / 60.0;
    b.rates = {rate(b.entry, per_second), rate(cruise, per_second), rate(exit, per_second), 0};
  }
  return out;
}

// "" when the two plans agree bit for bit, else where and how they first differ.
std::string FirstDifference(const std::vector<PlannedBlock>& want, const std::vector<PlannedBlock>& got) {
  std::ostringstream o;
  o.precision(17);
  if (want.size() != got.size()) {
    o << "size " << got.size() << " instead of " << want.size();
    return o.str();
  }
  for (size_t i = 0; i < want.size(); ++i) {
    const PlannedBlock& w = want[i];
    const PlannedBlock& g = got[i];
    const bool same = std::equal(w.steps.target, w.steps.target + 3, g.steps.target) &&
                      w.steps.steps == g.steps.steps && w.steps.dirs == g.steps.dirs && w.length == g.length &&
                      w.nominal == g.nominal && w.entry == g.entry && w.rates.Entry == g.rates.Entry &&
                      w.rates.Nominal == g.rates.Nominal && w.rates.Exit == g.rates.Exit;
    if (same) continue;
    o << "block " << i << ": target " << g.steps.target[0] << ' ' << g.steps.target[1] << ' ' << g.steps.target[2]
      << " / " << w.steps.target[0] << ' ' << w.steps.target[1] << ' ' << w.steps.target[2] << ", steps "
      << g.steps.steps << " / " << w.steps.steps << ", dirs " << int(g.steps.dirs) << " / " << int(w.steps.dirs)
      << ", length " << g.length << " / " << w.length << ", nominal " << g.nominal << " / " << w.nominal
      << ", entry " << g.entry << " / " << w.entry << ", rates " << g.rates.Entry << ' ' << g.rates.Nominal << ' '
      << g.rates.Exit << " / " << w.rates.Entry << ' ' << w.rates.Nominal << ' ' << w.rates.Exit
      << " (got / want)";
    return o.str();
  }
  return "";
}

struct RandomProgram {
  const char* name;
  uint32_t seed;
  uint32_t blocks;
  uint16_t steps_per_mm[3];
  uint16_t velocity_max, entry_speed, exit_speed, ivme;
  uint32_t collinear_run;  // blocks of one tiny collinear run in the middle, 0 for none
  bool out_of_range;       // a point beyond the step range three quarters in
};

// Mixed segments: long moves across the table, very short ones, ones either
// side of the length that has no direction, zero-length ones, reversals
// (some a hair off), runs close to straight on both sides of the 5 degree
// line, rapids either side of 5 mm, tool changes alone and in a row, feeds
// below the entry speed and above the maximum velocity.
std::vector<PlanMove> MakeProgram(const RandomProgram& r) {
  std::mt19937_64 rng(r.seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_real_distribution<double> table(-400, 400);
  std::normal_distribution<double> gauss(0, 1);
  const double pi = 3.14159265358979323846;
  std::vector<PlanMove> moves;
  moves.reserve(r.blocks + r.collinear_run);
  double p[3] = {0, 0, 0};
  double dir[3] = {1, 0, 0};
  auto feed = [&] {
    const double f = unit(rng);
    if (f < 0.05) return 0.0;
    if (f < 0.1) return 30000.0 * unit(rng);
    return 1.0 + std::exp(unit(rng) * std::log(15000.0));
  };
  auto set_dir = [&](const double (&d)[3]) {
    const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(l > 0)) return;
    for (int a = 0; a < 3; ++a) dir[a] = d[a] / l;
  };
  auto go = [&](double length, int mode) {
    for (int a = 0; a < 3; ++a) p[a] += dir[a] * length;
    moves.push_back({{p[0], p[1], p[2]}, feed(), 1, static_cast<uint8_t>(mode)});
  };
  // Turns the direction by `angle` radians about a random axis.
  auto turn = [&](double angle) {
    double w[3] = {gauss(rng), gauss(rng), gauss(rng)};
    const double along = w[0] * dir[0] + w[1] * dir[1] + w[2] * dir[2];
    for (int a = 0; a < 3; ++a) w[a] -= along * dir[a];
    const double l = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if (!(l > 1e-12)) return;
    const double d[3] = {dir[0] * std::cos(angle) + w[0] / l * std::sin(angle),
                         dir[1] * std::cos(angle) + w[1] / l * std::sin(angle),
                         dir[2] * std::cos(angle) + w[2] / l * std::sin(angle)};
    set_dir(d);
  };
  const uint32_t run_at = r.blocks / 2;
  const uint32_t bad_at = r.blocks * 3 / 4;
  bool run_done = r.collinear_run == 0, bad_done = !r.out_of_range;
  while (moves.size() < r.blocks + r.collinear_run) {
    if (!run_done && moves.size() >= run_at) {
      run_done = true;
      // At full speed into a run of tiny segments that ends in a reversal
      // closer than the braking distance: every block of the run brakes
      // for the reversal, and none is final before the reversal is added,
      // so the window has to hold the whole run.
      set_dir({1, 2, 0.5});
      const double f = std::max<double>(r.velocity_max, 1);
      auto straight_on = [&](double length) {
        for (int a = 0; a < 3; ++a) p[a] += dir[a] * length;
        moves.push_back({{p[0], p[1], p[2]}, f, 1, 1});
      };
      straight_on(200);
      for (uint32_t k = 0; k < r.collinear_run; ++k) straight_on(1e-3);
      for (double& c : dir) c = -c;
      straight_on(5);
      continue;
    }
    if (!bad_done && moves.size() >= bad_at) {
      bad_done = true;
      moves.push_back({{p[0], 1e10, p[2]}, feed(), 1, 1});
      continue;
    }
    const double pick = unit(rng);
    if (pick < 0.15) {  // across the table
      const double q[3] = {table(rng), table(rng), table(rng) / 4};
      set_dir({q[0] - p[0], q[1] - p[1], q[2] - p[2]});
      std::copy(q, q + 3, p);
      moves.push_back({{p[0], p[1], p[2]}, feed(), 1, static_cast<uint8_t>(unit(rng) < 0.3 ? 0 : 1)});
    } else if (pick < 0.35) {  // short, down to 1e-4 mm
      turn(unit(rng) * pi);
      go(std::exp(std::log(1e-4) + unit(rng) * (std::log(0.5) - std::log(1e-4))), 1);
    } else if (pick < 0.40) {  // no new point, or one too close to have a direction
      if (unit(rng) < 0.5) {
        moves.push_back({{p[0], p[1], p[2]}, feed(), 1, 1});
      } else {
        turn(unit(rng) * pi);
        go(std::exp(std::log(1e-10) + unit(rng) * (std::log(1e-6) - std::log(1e-10))), 1);
      }
    } else if (pick < 0.47) {  // back the way it came, exactly or nearly
      for (double& c : dir) c = -c;
      if (unit(rng) < 0.5) turn(unit(rng) * 2e-3);
      go(0.01 + unit(rng) * 20, 1);
    } else if (pick < 0.70) {  // close to straight: within and beyond 5 degrees
      turn(unit(rng) * 7 * pi / 180);
      go(0.001 + unit(rng) * 3, 1);
    } else if (pick < 0.80) {  // rapids shorter and longer than 5 mm
      turn(unit(rng) * pi);
      go(unit(rng) < 0.5 ? 0.01 + unit(rng) * 4.98 : 5.01 + unit(rng) * 40, 0);
    } else if (pick < 0.83) {  // tool changes, now and then a few in a row
      const int count = unit(rng) < 0.3 ? 2 + static_cast<int>(unit(rng) * 3) : 1;
      for (int k = 0; k < count; ++k) moves.push_back({{0, 0, 0}, feed(), 6, static_cast<uint8_t>(1 + k)});
    } else {  // any corner
      turn(unit(rng) * pi);
      go(0.01 + unit(rng) * 10, 1);
    }
  }
  moves.resize(r.blocks + r.collinear_run);
  return moves;
}

TEST(Planner, StreamingPlanMatchesTheWholeProgramPassesBitForBit) {
  const RandomProgram programs[] = {
      {"defaults, entry equal to exit", 1, 20000, {320, 320, 320}, 1500, 50, 50, 25000, 0, false},
      {"stops at a point beyond the step range", 8, 30000, {320, 320, 320}, 1500, 50, 50, 25000, 5000, true},
      {"entry below exit, fast", 2, 40000, {320, 400, 200}, 12000, 20, 300, 25000, 0, false},
      {"entry above exit, slow acceleration", 3, 30000, {80, 100, 1600}, 6000, 400, 10, 2000, 0, false},
      {"tiny collinear run holds the window", 4, 20000, {320, 320, 320}, 1500, 50, 50, 25000, 40000, false},
      {"tiny collinear run, entry above exit", 5, 15000, {400, 400, 400}, 3000, 200, 60, 60000, 25000, false},
      {"zero entry and exit speeds", 6, 20000, {320, 320, 320}, 3000, 0, 0, 25000, 0, false},
      {"high acceleration, high exit", 7, 60000, {200, 200, 800}, 20000, 100, 1000, 65000, 0, false},
  };
  // One planner for every program, so Begin has to start each afresh, also
  // after a refused block.
  Planner planner;
  for (const RandomProgram& r : programs) {
    SCOPED_TRACE(r.name);
    BuilderSettings s;
    std::copy(r.steps_per_mm, r.steps_per_mm + 3, s.StepsPerMm);
    s.VelocityMax = r.velocity_max;
    s.EntrySpeed = r.entry_speed;
    s.ExitSpeed = r.exit_speed;
    s.Ivme = r.ivme;
    const std::vector<PlanMove> moves = MakeProgram(r);
    std::vector<PlanMove> planned = moves;
    if (r.out_of_range) {
      const auto bad = std::find_if(moves.begin(), moves.end(), [](const PlanMove& m) { return m.point[1] == 1e10; });
      ASSERT_NE(bad, moves.end());
      planned.assign(moves.begin(), bad);
    }
    const std::vector<PlannedBlock> want = ReferencePlan(planned, s);

    bool in_range = r.out_of_range;
    EXPECT_EQ(FirstDifference(want, PlanMoves(moves, s, &in_range)), "");
    EXPECT_EQ(in_range, !r.out_of_range);

    // The builder's way: no trace, steps and rates in their lists.
    StepList steps;
    RateList rates;
    planner.Begin(s, &steps, &rates);
    uint32_t added = 0;
    for (const PlanMove& m : moves) {
      if (!planner.Add(m)) break;
      ++added;
    }
    planner.Finish();
    planner.Trim();
    ASSERT_EQ(added, want.size());
    ASSERT_EQ(steps.size(), want.size());
    ASSERT_EQ(rates.size(), want.size());
    std::vector<PlannedBlock> got(want.size());
    for (uint32_t i = 0; i < rates.size(); ++i) {
      got[i].steps = steps[i];
      got[i].rates = rates[i];
      // Not in the lists: taken from the reference so that the comparison
      // looks at steps and rates only.
      got[i].length = want[i].length;
      got[i].nominal = want[i].nominal;
      got[i].entry = want[i].entry;
    }
    EXPECT_EQ(FirstDifference(want, got), "");
  }
}

}  // namespace
