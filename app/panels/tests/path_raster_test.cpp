// The program path in screen space: the projection agrees with the orbit
// camera's, the reduction keeps every block within its tolerance of what
// is drawn while merging what falls within a pixel, and the two walks give
// each block its pen, break at non-motion records without a gap and leave
// out dwells and arcs.
#include "path_raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "toolpath_geometry.h"

namespace path_raster_test {

// Tests feed hand-made points to a reducer, either directly or through one of the two walks, and
// compare what comes out with values worked out beforehand. The reducer draws into a sink whose
// callbacks append to a recorder, so a test reads plain lists of segments and moves instead of
// pixels. Most projections here are the identity, which lets expected screen positions be read
// straight off the program coordinates. A reducer fed by hand must be finished before its recorder
// is read, while the walks are expected to have put everything out by the time they return.
struct Segment {
  int pen;
  RasterPoint a, b;
};

// Records what the reducer draws.
struct Recorder {
  std::vector<Segment> segments;
  std::vector<RasterPoint> moves;
  // The sink carries a bare pointer to this recorder, so the recorder must stay in place and
  // outlive any reducer drawing into it. The pen of a move is dropped; only its point is kept.
  PathSink Sink() {
    return PathSink{[](void* c, int, RasterPoint p) { static_cast<Recorder*>(c)->moves.push_back(p); },
                    [](void* c, int pen, RasterPoint a, RasterPoint b) {
                      static_cast<Recorder*>(c)->segments.push_back({pen, a, b});
                    },
                    this};
  }
};

// Projects p onto the line through a and b and clamps the foot to the segment. For p (5, 3), a (0,
// 0), b (4, 0), t is 20 / 16 = 1.25, clamped to 1, so the distance is taken to b: about 3.16. A
// segment of zero length gives the distance to a.
double DistanceToSegment(RasterPoint p, RasterPoint a, RasterPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double d2 = dx * dx + dy * dy;
  double t = d2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / d2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const double x = a.x + t * dx - p.x, y = a.y + t * dy - p.y;
  return std::sqrt(x * x + y * y);
}

// The distance from points to the nearest drawn segment, with the segments
// in a grid of cells so that a check of many points stays quick.
class DrawnPath {
 public:
  // Files each segment under all the 4 px cells its bounding box touches, so a diagonal also fills
  // cells it never crosses. That costs time but cannot hide a segment.
  explicit DrawnPath(const std::vector<Segment>& drawn) : drawn_(drawn) {
    for (size_t i = 0; i < drawn.size(); ++i) {
      const Segment& s = drawn[i];
      const int x0 = Cell(std::min(s.a.x, s.b.x)), x1 = Cell(std::max(s.a.x, s.b.x));
      const int y0 = Cell(std::min(s.a.y, s.b.y)), y1 = Cell(std::max(s.a.y, s.b.y));
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) cells_[Key(x, y)].push_back(i);
    }
  }
  // Searches the cell of p and its eight neighbours, which reach at least 4 px each way. A
  // distance up to 4 px is therefore exact; beyond that a segment may be missed and the answer too
  // large, up to 1e30 when nothing is near.
  double Distance(RasterPoint p) const {
    double best = 1e30;
    for (int y = Cell(p.y) - 1; y <= Cell(p.y) + 1; ++y) {
      for (int x = Cell(p.x) - 1; x <= Cell(p.x) + 1; ++x) {
        const auto it = cells_.find(Key(x, y));
        if (it == cells_.end()) continue;
        for (size_t i : it->second) best = std::min(best, DistanceToSegment(p, drawn_[i].a, drawn_[i].b));
      }
    }
    return best;
  }

 private:
  // Rounds down rather than towards zero, so -1 falls in cell -1 and cell 0 is no wider than the
  // others.
  static int Cell(float v) { return static_cast<int>(std::floor(v / 4)); }
  // x fills the upper 32 bits and y, taken as unsigned, the lower, so a negative y does not spread
  // its sign into x.
  static int64_t Key(int x, int y) { return (static_cast<int64_t>(x) << 32) ^ static_cast<uint32_t>(y); }
  // A reference, not a copy: the vector must outlive this object and must not change once the
  // cells hold its indices.
  const std::vector<Segment>& drawn_;
  std::unordered_map<int64_t, std::vector<size_t>> cells_;
};

// In these tests kind 1 is a motion and kind 6 a tool change; mode 0 is a rapid, 1 a feed, 2 an
// arc and 4 a dwell.
PathPoint Point(uint8_t kind, uint8_t mode, float x, float y = 0, float z = 0) {
  PathPoint p;
  p.Kind = kind, p.Mode = mode, p.X = x, p.Y = y, p.Z = z;
  return p;
}

// Screen x = program x, screen y = program y.
PathProjection Identity() {
  PathProjection p;
  p.ux = 1, p.uy = 0, p.uc = 0;
  p.vx = 0, p.vy = 1, p.vz = 0, p.vc = 0;
  return p;
}

TEST(PathRaster, ProjectionIsTheOrbitCamerasAtTheWorkOrigin) {
  struct Case {
    ViewCamera camera;
    double ox, oy;
  } cases[] = {
      {ViewCamera{}, 0, 0},
      {ViewCamera{-45, 35.264, 0.7, 540, 355}, -500, -300},
      {ViewCamera{0, 90, 2, 100, 50}, 12.5, -7},
      {ViewCamera{170, -20, 36, -4000, 2500}, 300, 200},
  };
  const double points[][3] = {{0, 0, 0}, {10, 20, 5}, {-92.4, 33.3, -10}, {1000, -600, 50}};
  for (const Case& c : cases) {
    ViewRotation r;
    // The one rotation serves both the projection under test and the reference, so it must be
    // refreshed before either is used.
    RefreshViewRotation(&r, c.camera.Azimuth, c.camera.Elevation);
    const PathProjection p = MakePathProjection(c.camera, r, c.ox, c.oy);
    for (const auto& q : points) {
      // The reference gets the origin added to each point; the projection was given the origin
      // when it was made and takes the bare point.
      const ViewPointF want = ProjectPointF(c.camera, r, q[0] + c.ox, q[1] + c.oy, q[2]);
      const RasterPoint got = p.At(q[0], q[1], q[2]);
      // The tolerance grows with the coordinate because the results are floats: 2500 may be off by
      // 2.5, while anything below 1 may be off by 0.001.
      EXPECT_NEAR(got.x, want.X, 1e-3 * std::max(1.0, std::fabs(static_cast<double>(want.X))));
      EXPECT_NEAR(got.y, want.Y, 1e-3 * std::max(1.0, std::fabs(static_cast<double>(want.Y))));
    }
  }
}

TEST(PathRaster, ReductionStaysWithinItsToleranceOfEveryPoint) {
  struct Case {
    const char* name;
    std::vector<RasterPoint> points;
    size_t mostSegments;
  };
  std::vector<Case> cases;
  {
    // The circle is about 314 px round, so its points lie some 0.016 px apart and a limit of 400
    // segments holds only if nearly all of them merge.
    Case circle{"20,000 points round a 50 px circle", {}, 400};
    for (int i = 0; i <= 20000; ++i) {
      const double a = i * 2 * 3.14159265358979 / 20000;
      circle.points.push_back({static_cast<float>(200 + 50 * std::cos(a)), static_cast<float>(200 + 50 * std::sin(a))});
    }
    cases.push_back(circle);
  }
  {
    // Rows 200 px long in steps of 0.2 px: each row needs about 200 / 0.9 segments.
    Case raster{"a raster of 200 rows 0.3 px apart", {}, 200 * 230};
    for (int row = 0; row < 200; ++row) {
      for (int k = 0; k <= 1000; ++k) {
        // Odd rows run back from 300 to 100, so rows join by a step of 0.3 px and not by a jump
        // across the whole width.
        const float x = row % 2 ? 300 - 0.2f * k : 100 + 0.2f * k;
        raster.points.push_back({x, 100 + 0.3f * row});
      }
    }
    cases.push_back(raster);
  }
  {
    Case walk{"a random walk of sub-pixel steps", {}, 50000};
    // The fixed seed repeats the same walk on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> step(-0.4f, 0.4f);
    RasterPoint p{200, 200};
    for (int i = 0; i < 50000; ++i) {
      p.x += step(rng), p.y += step(rng);
      walk.points.push_back(p);
    }
    cases.push_back(walk);
  }
  for (const Case& c : cases) {
    Recorder rec;
    // The circle and the raster lie well inside the 400 x 400 view, so no segment of theirs is
    // left out for being off screen, which would spoil the distance check.
    ScreenPathReducer reducer(rec.Sink(), kPathTolerancePx, 400, 400);
    for (const RasterPoint& p : c.points) reducer.To(kPenProgram, p);
    reducer.Finish();
    EXPECT_LT(rec.segments.size(), c.mostSegments) << c.name;
    EXPECT_LT(rec.segments.size(), c.points.size()) << c.name;
    const DrawnPath drawn(rec.segments);
    double worst = 0;
    // Measures from the input points to the drawn lines, so a point dropped by merging still
    // counts. The 0.001 added to the limit below allows for rounding.
    for (const RasterPoint& p : c.points) worst = std::max(worst, drawn.Distance(p));
    EXPECT_LT(worst, kPathTolerancePx + 1e-3) << c.name;
    // Exact equality is meant: a segment has to start at the very float the one before ended on,
    // or a gap would open.
    for (size_t i = 1; i < rec.segments.size(); ++i) {
      EXPECT_EQ(rec.segments[i].a.x, rec.segments[i - 1].b.x) << c.name << ": one unbroken polyline";
    }
  }
}

// The point at 20.5 is only 0.5 from the one before, under the tolerance of 1, so it gets no
// segment of its own; the count of two shows that.
TEST(PathRaster, NewPenStartsWhereThePathStands) {
  Recorder rec;
  ScreenPathReducer reducer(rec.Sink(), 1.0f, 100, 100);
  reducer.To(kPenProgram, {10, 10});
  reducer.To(kPenProgram, {20, 10});
  reducer.To(kPenProgram, {20.5f, 10});  // within the tolerance: merged
  reducer.To(kPenRapid, {30, 10});
  reducer.Finish();
  ASSERT_EQ(rec.segments.size(), 2u);
  EXPECT_EQ(rec.segments[0].pen, kPenProgram);
  EXPECT_EQ(rec.segments[1].pen, kPenRapid);
  EXPECT_EQ(rec.segments[1].a.x, 20.5f) << "the rapid starts at the last point, not where the feed was drawn to";
}

// A segment is dropped only when both ends lie beyond the same side. The line from (-50, 40) to
// (40, -50) keeps x + y = -10 and so misses the view, yet it is expected, since its ends are left
// of and above the view.
TEST(PathRaster, SegmentsBeyondOneSideOfTheViewAreNotDrawn) {
  struct Case {
    const char* name;
    RasterPoint a, b;
    bool drawn;
  } cases[] = {
      {"wholly left", {-500, 50}, {-400, 80}, false},
      {"wholly below", {-300, 2000}, {500, 2100}, false},
      {"wholly above", {20, -50}, {80, -9}, false},
      {"across the view", {-300, 50}, {500, 60}, true},
      {"outside on two different sides: left to the clip", {-50, 40}, {40, -50}, true},
      {"into the view", {500, 2000}, {50, 50}, true},
  };
  for (const Case& c : cases) {
    Recorder rec;
    ScreenPathReducer reducer(rec.Sink(), 0.5f, 100, 100);
    reducer.To(kPenProgram, c.a);
    reducer.To(kPenProgram, c.b);
    reducer.Finish();
    EXPECT_EQ(rec.segments.size(), c.drawn ? 1u : 0u) << c.name;
  }
}

TEST(PathRaster, ProgramWalkGivesPensAndBreaksWithoutAGap) {
  const PathPoint points[] = {
      Point(1, 0, 0),    // 0: first point, no segment
      Point(1, 1, 10),   // 1: before the start of the resumed run
      Point(1, 0, 20),   // 2: rapid
      Point(1, 1, 30),   // 3: feed
      Point(6, 1, 40),   // 4: a tool change record breaks the polyline after its point
      Point(1, 1, 50),   // 5
      Point(1, 4, 99),   // 6: dwell, not drawn
      Point(1, 2, 77),   // 7: arc, not drawn
      Point(1, 1, 60),   // 8
  };
  Recorder rec;
  ScreenPathReducer reducer(rec.Sink(), 0.5f, 1000, 1000);
  // The 2 is the record where the resumed run starts: record 1 is a feed but gets the pen for what
  // lies before the start.
  WalkProgramPath(reducer, points, 9, Identity(), 2, 0, 9, PathCheckpoint{});
  // Record 0 only sets the position, and records 6 and 7 leave it alone, so the last segment runs
  // from 50 to 60 and neither 99 nor 77 appears.
  struct Want {
    int pen;
    float from, to;
  } want[] = {{kPenBeforeStart, 0, 10}, {kPenRapid, 10, 20}, {kPenProgram, 20, 30},
              {kPenProgram, 30, 40},    {kPenProgram, 40, 50}, {kPenProgram, 50, 60}};
  ASSERT_EQ(rec.segments.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(rec.segments[i].pen, want[i].pen) << i;
    EXPECT_EQ(rec.segments[i].a.x, want[i].from) << i;
    EXPECT_EQ(rec.segments[i].b.x, want[i].to) << i;
  }
  // The segments would look the same with or without the break; only a move to 40 among the
  // recorded moves shows it.
  bool brokeAt40 = false;
  for (const RasterPoint& m : rec.moves) brokeAt40 = brokeAt40 || m.x == 40;
  EXPECT_TRUE(brokeAt40) << "the polyline starts again at the tool change's point";

  Recorder one;
  ScreenPathReducer single(one.Sink(), 0.5f, 1000, 1000);
  WalkProgramPath(single, points, 1, Identity(), 0, 0, 1, PathCheckpoint{});
  EXPECT_TRUE(one.segments.empty()) << "a single point draws nothing";
}

TEST(PathRaster, WalksOfRangesThatMeetDrawTheWalkOfTheirWhole) {
  // Pen changes, a break, a dwell and a rapid near the cuts.
  const PathPoint points[] = {Point(1, 0, 0),  Point(1, 1, 10), Point(1, 1, 20), Point(6, 1, 30),
                              Point(1, 1, 40), Point(1, 4, 99), Point(1, 0, 50), Point(1, 1, 60),
                              Point(1, 1, 70), Point(1, 2, 77), Point(1, 1, 80), Point(1, 1, 90)};
  constexpr int64_t n = static_cast<int64_t>(std::size(points));
  auto walk = [&](bool executed, const std::vector<int64_t>& cuts) {
    Recorder rec;
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
      // Each range gets a fresh reducer, so the walk itself must find its starting point in
      // earlier records. With a cut at 6, the rapid to 50 has to start at 40, reaching back over
      // the dwell. Points are at least 10 px apart against a tolerance of 0.5, so merging cannot
      // make the split walks differ.
      ScreenPathReducer reducer(rec.Sink(), 0.5f, 1000, 1000);
      if (executed) {
        WalkExecutedPath(reducer, points, n, Identity(), cuts[c], cuts[c + 1], PathCheckpoint{});
      } else {
        WalkProgramPath(reducer, points, n, Identity(), 2, cuts[c], cuts[c + 1], PathCheckpoint{});
      }
    }
    std::vector<std::tuple<int, float, float>> drawn;
    for (const Segment& s : rec.segments) drawn.emplace_back(s.pen, s.a.x, s.b.x);
    return drawn;
  };
  const std::vector<std::vector<int64_t>> splits = {{0, 1, n}, {0, 3, 4, n}, {0, 5, 6, 7, n}, {0, 2, 9, 10, n}};
  for (bool executed : {false, true}) {
    const auto whole = walk(executed, {executed ? 1 : 0, n});
    ASSERT_FALSE(whole.empty());
    for (std::vector<int64_t> cuts : splits) {
      // Executed ranges start at 1, since block 0 has no point before it. The split {0, 1, n} then
      // becomes {1, 1, n}, which also tries an empty range. The loop variable is a copy, so the
      // program splits stay as they are.
      if (executed) cuts.front() = 1;
      EXPECT_EQ(walk(executed, cuts), whole) << (executed ? "executed" : "program") << ", cut at " << cuts[1];
    }
  }
}

TEST(PathRaster, ExecutedWalkDrawsFeedMovesOfItsRangeFromThePointBefore) {
  const PathPoint points[] = {Point(1, 1, 0), Point(1, 1, 10), Point(1, 4, 99), Point(1, 1, 20),
                              Point(1, 0, 30), Point(1, 1, 40), Point(1, 1, 50)};
  Recorder rec;
  ScreenPathReducer reducer(rec.Sink(), 0.5f, 1000, 1000);
  // The end of the range is exclusive: block 6, the feed to 50, must not show up, which leaves two
  // segments.
  WalkExecutedPath(reducer, points, 7, Identity(), 3, 6, PathCheckpoint{});
  ASSERT_EQ(rec.segments.size(), 2u);
  EXPECT_EQ(rec.segments[0].pen, kPenExecuted);
  EXPECT_EQ(rec.segments[0].a.x, 10.0f) << "block 3 starts at block 1, the motion point before it";
  EXPECT_EQ(rec.segments[0].b.x, 20.0f);
  EXPECT_EQ(rec.segments[1].a.x, 30.0f) << "the rapid to 30 is not drawn; block 5 starts there";
  EXPECT_EQ(rec.segments[1].b.x, 40.0f);

  Recorder none;
  ScreenPathReducer empty(none.Sink(), 0.5f, 1000, 1000);
  // An empty range and one whose end comes before its start both draw nothing.
  WalkExecutedPath(empty, points, 7, Identity(), 5, 5, PathCheckpoint{});
  WalkExecutedPath(empty, points, 7, Identity(), 6, 3, PathCheckpoint{});
  EXPECT_TRUE(none.segments.empty());
}

TEST(PathRaster, LongWalksStopForInterludes) {
  // The five extra records take the walk past the third full stretch, so three calls are due; one
  // more at record 0 would make four. All points coincide, as only the calls matter here.
  std::vector<PathPoint> points(3 * kPathCheckpointRecords + 5, Point(1, 1, 0));
  int calls = 0;
  const PathCheckpoint checkpoint{[](void* c) {
                                    ++*static_cast<int*>(c);
                                    return true;
                                  },
                                  &calls};
  Recorder rec;
  ScreenPathReducer reducer(rec.Sink(), 0.5f, 100, 100);
  EXPECT_TRUE(WalkProgramPath(reducer, points.data(), static_cast<uint32_t>(points.size()), Identity(), 0, 0,
                              static_cast<int64_t>(points.size()), checkpoint));
  EXPECT_EQ(calls, 3);

  // A checkpoint that says stop ends the walk there, and says so.
  std::vector<PathPoint> line;
  for (uint32_t i = 0; i < 4 * kPathCheckpointRecords; ++i) line.push_back(Point(1, 1, static_cast<float>(i)));
  const PathCheckpoint stop{[](void*) { return false; }, nullptr};
  Recorder cut;
  // The view is 1e9 wide so that the long line is not dropped for leaving it on the right.
  ScreenPathReducer cutReducer(cut.Sink(), 0.5f, 1e9f, 100);
  EXPECT_FALSE(WalkProgramPath(cutReducer, line.data(), static_cast<uint32_t>(line.size()), Identity(), 0, 0,
                               static_cast<int64_t>(line.size()), stop));
  // What was walked before the stop must still be drawn, and nothing from the first checkpoint's
  // record onwards.
  ASSERT_FALSE(cut.segments.empty());
  EXPECT_LT(cut.segments.back().b.x, static_cast<float>(kPathCheckpointRecords));
  Recorder cutExecuted;
  ScreenPathReducer executedReducer(cutExecuted.Sink(), 0.5f, 1e9f, 100);
  EXPECT_FALSE(WalkExecutedPath(executedReducer, line.data(), static_cast<uint32_t>(line.size()), Identity(), 1,
                                static_cast<int64_t>(line.size()), stop));
}

TEST(PathRaster, PathPointsCarryWhatTheWalksRead) {
  BlockRecord blocks[2];
  std::memset(blocks, 0, sizeof blocks);
  // These values are exact in binary, 999.125 being 999 + 1/8, so the floats can be compared for
  // equality.
  blocks[0].Kind = 1, blocks[0].Mode = 0, blocks[0].X = 1.25, blocks[0].Y = -2.5, blocks[0].Z = 3;
  blocks[1].Kind = 6, blocks[1].Mode = 3, blocks[1].X = 999.125;
  std::vector<PathPoint> points;
  BuildPathPoints(blocks, 2, &points);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].X, 1.25f);
  EXPECT_EQ(points[0].Y, -2.5f);
  EXPECT_EQ(points[0].Z, 3.0f);
  EXPECT_EQ(points[1].Kind, 6);
  EXPECT_EQ(points[1].Mode, 3);
  EXPECT_EQ(points[1].X, 999.125f);
  // The vector still holds two points from the call above; null blocks must empty it even though
  // the count says 2.
  BuildPathPoints(nullptr, 2, &points);
  EXPECT_TRUE(points.empty());
}

TEST(PathRaster, ExecutedPenIsOpaqueInTheColourItHasOnThePanel) {
  const uint32_t face = 0xFF0C0F14u;
  const PathPens pens = PreviewPathPens(face);
  EXPECT_EQ(pens.pen[kPenExecuted].argb >> 24, 0xFFu);
  // The colour has alpha 0x96, 150 of 255, and is blended over the face beforehand. The pen is
  // then opaque, so lines that cross or repeat do not build up to a stronger colour.
  EXPECT_EQ(pens.pen[kPenExecuted].argb, RasterOver(0x96FF3C3Cu, face));
  EXPECT_GT(pens.pen[kPenExecuted].width, pens.pen[kPenProgram].width) << "it covers the program pen under it";
  EXPECT_GT(pens.pen[kPenRapid].dashOn, 0);
}

}  // namespace path_raster_test
