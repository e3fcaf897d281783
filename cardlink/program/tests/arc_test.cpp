#include "arc.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kLimit = 1000000;

struct ArcRun {
  int result = 0;
  CardList card;
  double point[3] = {0, 0, 0};
};

int ArcInPlane(int plane, CardList* card, uint32_t first_index, uint32_t block_limit, const ArcMove& m) {
  return plane == 18   ? ArcToBlocksXZ(card, first_index, block_limit, m)
         : plane == 19 ? ArcToBlocksYZ(card, first_index, block_limit, m)
                       : ArcToBlocksXY(card, first_index, block_limit, m);
}

// One arc from `start` in plane 17, 18 or 19.
ArcRun RunArc(int plane, int mode, const double (&start)[3], const double (&end)[3], double c1, double c2,
              double radius = 0, const double* limit = nullptr) {
  ArcRun run;
  for (int a = 0; a < 3; ++a) run.point[a] = start[a];
  ArcMove m{run.point, {end[0], end[1], end[2]}, static_cast<uint8_t>(mode), c1, c2, radius, limit};
  run.result = ArcInPlane(plane, &run.card, 0, kLimit, m);
  return run;
}

double Coord(const CardBlock& b, int axis) { return axis == 0 ? b.X : axis == 1 ? b.Y : b.Z; }

// Every segment end on the circle, every chord within 0.002 mm of it, and the
// signed sweep in (u, v) in the expected direction.
void ExpectOnCircle(const ArcRun& run, int u, int v, double cu, double cv, double r, const double (&start)[3],
                    bool positive) {
  ASSERT_GT(run.result, 0);
  double pu = start[u], pv = start[v];
  double swept = 0;
  for (uint32_t k = 0; k < run.card.size(); ++k) {
    const CardBlock& b = run.card[k];
    const double qu = Coord(b, u), qv = Coord(b, v);
    EXPECT_NEAR(std::hypot(qu - cu, qv - cv), r, 1e-9) << "segment " << k;
    const double mid = std::hypot((pu + qu) / 2 - cu, (pv + qv) / 2 - cv);
    EXPECT_LE(r - mid, 0.002 + 1e-12) << "segment " << k;
    const double step = std::atan2((pu - cu) * (qv - cv) - (pv - cv) * (qu - cu),
                                   (pu - cu) * (qu - cu) + (pv - cv) * (qv - cv));
    EXPECT_EQ(step > 0, positive) << "segment " << k;
    swept += step;
    pu = qu;
    pv = qv;
    EXPECT_EQ(b.Kind, 1);
    EXPECT_EQ(b.Mode, 1);
    EXPECT_EQ(b.Source, kArcSegment);
    EXPECT_EQ(b.BlockNumber, 0);
  }
  (void)swept;
}

TEST(Arc, HalfCircleByRadiusPassesThroughTheTop) {
  ArcRun run = RunArc(17, 2, {0, 0, 0}, {10, 0, 0}, 0, 0, 5);
  ExpectOnCircle(run, 0, 1, 5, 0, 5, {0, 0, 0}, false);
  bool through_top = false;
  for (uint32_t k = 0; k < run.card.size(); ++k) {
    if (std::fabs(run.card[k].X - 5) < 1e-9 && std::fabs(run.card[k].Y - 5) < 1e-9) through_top = true;
  }
  EXPECT_TRUE(through_top);
  EXPECT_EQ(run.point[0], 10);  // the builder point is the programmed end
}

TEST(Arc, RadiusFormChoosesTheShortOrTheLongArc) {
  const double h = std::sqrt(100.0 - 25.0);
  ArcRun short_arc = RunArc(17, 2, {0, 0, 0}, {10, 0, 0}, 0, 0, 10);
  ExpectOnCircle(short_arc, 0, 1, 5, -h, 10, {0, 0, 0}, false);
  ArcRun long_arc = RunArc(17, 2, {0, 0, 0}, {10, 0, 0}, 0, 0, -10);
  ExpectOnCircle(long_arc, 0, 1, 5, h, 10, {0, 0, 0}, false);
  // 60 and 300 degrees of the same circle.
  EXPECT_EQ(short_arc.result, ArcSegmentCount(kPi / 3, 10));
  EXPECT_EQ(long_arc.result, ArcSegmentCount(5 * kPi / 3, 10));
  ArcRun g3 = RunArc(17, 3, {0, 0, 0}, {10, 0, 0}, 0, 0, 10);
  ExpectOnCircle(g3, 0, 1, 5, h, 10, {0, 0, 0}, true);
}

TEST(Arc, FullCircleInCentreForm) {
  ArcRun run = RunArc(17, 3, {0, 0, 0}, {0, 0, 0}, 5, 0);
  EXPECT_EQ(run.result, 112);
  ExpectOnCircle(run, 0, 1, 5, 0, 5, {0, 0, 0}, true);
  const CardBlock& last = run.card.back();
  EXPECT_NEAR(last.X, 0, 1e-9);
  EXPECT_NEAR(last.Y, 0, 1e-9);
}

TEST(Arc, SegmentCountStaysBetweenTwoAndFiveThousand) {
  EXPECT_EQ(ArcSegmentCount(0.1 * kPi / 180, 5), 2);
  EXPECT_EQ(ArcSegmentCount(2 * kPi, 1e9), kArcMaxSegments);
  const double start[3] = {0, 0, 0};
  const double end[3] = {5 - 5 * std::cos(0.1 * kPi / 180), -5 * std::sin(0.1 * kPi / 180), 0};
  EXPECT_EQ(RunArc(17, 3, start, end, 5, 0).result, 2);
}

TEST(Arc, HelixRaisesTheThirdAxisEvenly) {
  // Radius chosen so the half circle takes exactly 40 segments is not needed:
  // any count spreads Z evenly.
  ArcRun run = RunArc(17, 2, {0, 0, 0}, {10, 0, 2}, 5, 0);
  ASSERT_GT(run.result, 1);
  const double step = 2.0 / run.result;
  for (int k = 0; k < run.result; ++k) EXPECT_NEAR(run.card[static_cast<uint32_t>(k)].Z, (k + 1) * step, 1e-12);
}

// G2 is clockwise seen from the positive normal axis in every plane:
// in XY from +Z, in XZ from +Y, in YZ from +X.
TEST(Arc, DirectionPerPlane) {
  struct Case {
    int plane, mode;
    int u, v;
    double end[3];
    double c1, c2;
    bool positive;  // sweep from +u towards +v
    double mid_v;   // the v coordinate half way along the arc
  } cases[] = {
      {17, 2, 0, 1, {10, 0, 0}, 5, 0, false, 5},
      {17, 3, 0, 1, {10, 0, 0}, 5, 0, true, -5},
      {18, 2, 0, 2, {10, 0, 0}, 5, 0, true, -5},
      {18, 3, 0, 2, {10, 0, 0}, 5, 0, false, 5},
      {19, 2, 1, 2, {0, 10, 0}, 5, 0, false, 5},
      {19, 3, 1, 2, {0, 10, 0}, 5, 0, true, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "plane " << c.plane << " G" << c.mode);
    ArcRun run = RunArc(c.plane, c.mode, {0, 0, 0}, c.end, c.c1, c.c2);
    ExpectOnCircle(run, c.u, c.v, 5, 0, 5, {0, 0, 0}, c.positive);
    const CardBlock& mid = run.card[static_cast<uint32_t>(run.result / 2 - 1)];
    double max_v = 0;
    for (uint32_t k = 0; k < run.card.size(); ++k) {
      const double v = Coord(run.card[k], c.v);
      if (std::fabs(v) > std::fabs(max_v)) max_v = v;
    }
    (void)mid;
    EXPECT_NEAR(max_v, c.mid_v, 1e-6);
  }
}

TEST(Arc, XZClockwiseSeenFromPositiveY) {
  // Seen from +Y with Z to the right and X up (Z x X = +Y points at the
  // viewer), clockwise from the top point X+5 goes towards +Z.
  ArcRun run = RunArc(18, 2, {5, 0, 0}, {5, 0, 0}, -5, 0);  // full circle about the origin
  ASSERT_GT(run.result, 4);
  EXPECT_GT(run.card[0].Z, 0);
  EXPECT_LT(run.card[0].X, 5);
}

TEST(Arc, ChordLimitOfTheRadiusForm) {
  EXPECT_GT(RunArc(17, 2, {0, 0, 0}, {10.005, 0, 0}, 0, 0, 5).result, 0);
  ArcRun far = RunArc(17, 2, {0, 0, 0}, {10.02, 0, 0}, 0, 0, 5);
  EXPECT_EQ(far.result, kArcChordTooLong);
  EXPECT_EQ(far.card.size(), 0u);
}

TEST(Arc, FailuresWriteNothingAndKeepThePoint) {
  struct Case {
    double end[3];
    double c1, c2, radius;
    int result;
  } cases[] = {
      {{10, 0, 0}, 0, 0, 0, kArcNoCentre},
      {{0.001, 0, 0}, 0.0004, 0, 0, kArcNoCentre},  // radius below 0.001 mm
      {{1, 2, 3}, 0, 0, 5, kArcNoChord},
      {{10, 0, 0}, 0, 0, 2, kArcChordTooLong},
      {{10, 0, 0}, 1.7e308, 1.7e308, 0, kArcNotFinite},
      {{10, 0, 0}, 0, 0, INFINITY, kArcNotFinite},
  };
  for (const Case& c : cases) {
    ArcRun run = RunArc(17, 2, {1, 2, 3}, c.end, c.c1, c.c2, c.radius);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.card.size(), 0u);
    EXPECT_EQ(run.point[0], 1);
    EXPECT_EQ(run.point[1], 2);
  }
}

TEST(Arc, RefusesSegmentsBeyondTheBlockLimit) {
  CardList card;
  double point[3] = {0, 0, 0};
  ArcMove m{point, {0, 0, 0}, 3, 5, 0, 0, nullptr};
  EXPECT_EQ(ArcToBlocksXY(card, 111, m), kArcTooManyBlocks);
  EXPECT_EQ(card.size(), 0u);
  EXPECT_EQ(ArcToBlocksXY(card, 112, m), 112);
  // The limit counts the blocks already in the list.
  EXPECT_EQ(ArcToBlocksXY(card, 223, m), kArcTooManyBlocks);
  EXPECT_EQ(card.size(), 112u);
  EXPECT_EQ(ArcToBlocksXY(nullptr, 1001, 1000, m), kArcTooManyBlocks);  // first index beyond the limit
}

// Segments appended after other blocks name the first of them; without a
// list the result and the point are those of the written run.
TEST(Arc, AppendedSegmentsNumberFromTheirFirstAndCountingWritesNothing) {
  CardList card;
  for (int k = 0; k < 3; ++k) card.Append() = CardBlock{};
  double point[3] = {0, 0, 0};
  const ArcMove m{point, {10, 0, 1}, 2, 5, 0, 0, nullptr};
  double counted_point[3] = {0, 0, 0};
  ArcMove counted = m;
  counted.point = counted_point;
  const int count = ArcToBlocksXY(nullptr, 3, kLimit, counted);
  ASSERT_EQ(ArcToBlocksXY(card, kLimit, m), count);
  ASSERT_EQ(card.size(), 3u + static_cast<uint32_t>(count));
  for (uint32_t k = 3; k < card.size(); ++k) {
    EXPECT_EQ(card[k].BlockNumber, 3) << k;
    EXPECT_EQ(card[k].Source, kArcSegment) << k;
  }
  EXPECT_EQ(card.back().X, 10);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(counted_point[a], point[a]) << a;
  EXPECT_EQ(point[2], 1);
  EXPECT_EQ(ArcToBlocksXY(nullptr, 3, 3 + static_cast<uint32_t>(count) - 1, counted), kArcTooManyBlocks);
}

// The whole circle has to lie within the limit on the plane's axes, and
// both ends on the third axis, even where the segments would not reach.
TEST(Arc, RefusesACircleReachingBeyondTheLimit) {
  struct Case {
    const char* name;
    int plane;
    double start[3], end[3];
    double c1, c2;
    double limit[3];
    int result;
  } cases[] = {
      {"XY circle within", 17, {0, 0, 0}, {10, 0, 0}, 5, 0, {10, 5, 1}, 0},
      {"XY far side of the circle beyond", 17, {0, 0, 0}, {10, 0, 0}, 5, 0, {9.9, 5, 1}, kArcOutOfRange},
      {"XY unswept half beyond", 17, {0, 0, 0}, {10, 0, 0}, 5, 0, {10, 4.9, 1}, kArcOutOfRange},
      {"XY helix end beyond", 17, {0, 0, 0}, {10, 0, 2}, 5, 0, {10, 5, 1.5}, kArcOutOfRange},
      {"XZ circle beyond on Z", 18, {0, 0, 0}, {10, 0, 0}, 5, 0, {10, 1, 4.9}, kArcOutOfRange},
      {"YZ circle beyond on Y", 19, {0, 0, 0}, {0, 10, 0}, 5, 0, {1, 9.9, 5}, kArcOutOfRange},
      {"YZ start beyond on X", 19, {2, 0, 0}, {2, 10, 0}, 5, 0, {1.5, 10, 5}, kArcOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArcRun run = RunArc(c.plane, 2, c.start, c.end, c.c1, c.c2, 0, c.limit);
    if (c.result == 0) {
      EXPECT_GT(run.result, 0);
      continue;
    }
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.card.size(), 0u);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(run.point[a], c.start[a]);
  }
}

}  // namespace

// A centre-form end off its circle is refused beyond 0.005 mm and 0.1 % of
// the radius both; the radius form puts its centre where the end is on it.
TEST(Arc, RefusesACentreFormEndOffItsCircle) {
  struct Case {
    const char* name;
    int plane;
    double end[3];
    double c1, c2, radius;
    double off;  // 0: taken
  } cases[] = {
      {"end 0.099 mm off", 17, {10, 1, 0}, 5, 0, 0, std::hypot(5, 1) - 5},
      {"end just inside 0.005 mm", 17, {10.0049, 0, 0}, 5, 0, 0, 0},
      {"end just beyond 0.005 mm", 17, {10.0051, 0, 0}, 5, 0, 0, 0.0051},
      {"large circle within 0.1 %", 17, {200.09, 0, 0}, 100, 0, 0, 0},
      {"large circle beyond 0.1 %", 17, {200.11, 0, 0}, 100, 0, 0, 0.11},
      {"XZ end off", 18, {10, 0, 0.5}, 5, 0, 0, std::hypot(5, 0.5) - 5},
      {"YZ end off", 19, {0, 10, 0.5}, 5, 0, 0, std::hypot(5, 0.5) - 5},
      {"the third axis may change", 17, {10, 0, 7}, 5, 0, 0, 0},
      {"radius form", 17, {10, 1, 0}, 0, 0, 5.2, 0},
  };
  const double start[3] = {0, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArcRun run;
    double off = -1;
    ArcMove m{run.point, {c.end[0], c.end[1], c.end[2]}, 2, c.c1, c.c2, c.radius, nullptr, &off};
    run.result = ArcInPlane(c.plane, &run.card, 0, kLimit, m);
    if (c.off == 0) {
      EXPECT_GT(run.result, 0);
      continue;
    }
    EXPECT_EQ(run.result, kArcEndOffCircle);
    EXPECT_NEAR(off, c.off, 1e-9);
    EXPECT_EQ(run.card.size(), 0u);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(run.point[a], start[a]);
  }
}
