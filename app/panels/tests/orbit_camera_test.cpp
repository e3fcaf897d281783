/*
 * Checks a camera that orbits a machine table: projection to pixels, picking a 3D point under the
 * cursor, fitting a box or the table into a view, easing towards a fit, and finding the work
 * origin. Most tests are tables of cases that build a camera, rotation cache, animation and clock
 * as local values and hand them to the functions, so they share nothing. Results are often checked
 * by a round trip: a picked point or a fitted box is projected again and compared in pixels. The
 * OrbitCameraState tests at the end instead go through the one camera, animation, cursor and path
 * origin that the module keeps between calls, and need it reset around each test.
 */
#include "orbit_camera.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ViewCamera Camera(double azimuth, double elevation, double zoom, double panX, double panY) {
  ViewCamera c;
  c.Azimuth = azimuth;
  c.Elevation = elevation;
  c.Zoom = zoom;
  c.PanX = panX;
  c.PanY = panY;
  return c;
}

// Builds a new cache on each call, so no test can pick up sines and cosines left over from another
// camera.
ViewRotation RotationOf(const ViewCamera& c) {
  ViewRotation r;
  RefreshViewRotation(&r, c.Azimuth, c.Elevation);
  return r;
}

ViewPointF Project(const ViewCamera& c, double x, double y, double z) { return ProjectPointF(c, RotationOf(c), x, y, z); }

TableGeometry Table(int32_t travelX, int32_t travelY, HomeCorner corner) {
  TableGeometry g;
  g.TravelX = travelX;
  g.TravelY = travelY;
  g.Corner = corner;
  return g;
}

// The record is zeroed first, so fields that the tests do not set hold 0 rather than stack
// contents.
BlockRecord Block(uint8_t kind, uint8_t mode, double x, double y, double z) {
  BlockRecord b;
  std::memset(&b, 0, sizeof b);
  b.Kind = kind;
  b.Mode = mode;
  b.X = x;
  b.Y = y;
  b.Z = z;
  return b;
}

// A record of kind 1. In the pick tests modes 0 and 1 of this kind form the drawn path, while mode
// 2 is left out of it.
BlockRecord Move(uint8_t mode, double x, double y, double z) { return Block(1, mode, x, y, z); }

// A machine position far from every cursor the tests use (table 400 x 300,
// home bottom left: machine 0 is table (-200, -150)).
PickSources Sources(const std::vector<BlockRecord>& blocks) {
  PickSources s;
  // Only the pointer is kept, so the vector must outlive the returned sources. An empty vector
  // gives null, which is why a temporary empty list can be passed.
  s.Blocks = blocks.empty() ? nullptr : blocks.data();
  s.DrawableCount = static_cast<uint32_t>(blocks.size());
  s.MachineX = 5000;
  s.MachineY = 5000;
  s.WorkZ = 0;
  s.Table = Table(400, 300, HomeCorner::BottomLeft);
  return s;
}

ViewRect Rect(int left, int top, int right, int bottom) {
  ViewRect r;
  r.Left = left;
  r.Top = top;
  r.Right = right;
  r.Bottom = bottom;
  return r;
}

// The pixel bounds of the projected corners of a box.
struct Bounds {
  double minX, maxX, minY, maxY;
};

// The projection is linear plus an offset, so the extremes of a box on screen are at its corners
// and eight points are enough. The three low bits of i choose the corner: i = 5 is binary 101 and
// gives MaxX, MinY, MaxZ.
Bounds ProjectedBounds(const ViewCamera& c, const ProgramBox& b) {
  // Starts inside out, so that the first corner replaces all four values.
  Bounds out{1e300, -1e300, 1e300, -1e300};
  for (int i = 0; i < 8; ++i) {
    const ViewPointF p = Project(c, (i & 1) ? b.MaxX : b.MinX, (i & 2) ? b.MaxY : b.MinY, (i & 4) ? b.MaxZ : b.MinZ);
    // The projected coordinates are float; the cast gives std::min and std::max two arguments of
    // the same type.
    out.minX = std::min(out.minX, static_cast<double>(p.X));
    out.maxX = std::max(out.maxX, static_cast<double>(p.X));
    out.minY = std::min(out.minY, static_cast<double>(p.Y));
    out.maxY = std::max(out.maxY, static_cast<double>(p.Y));
  }
  return out;
}

// Takes a minimum and maximum per axis, in the same order as the box arguments of FitBoxToRect.
ProgramBox Box(double minX, double maxX, double minY, double maxY, double minZ, double maxZ) {
  ProgramBox b;
  b.MinX = minX;
  b.MaxX = maxX;
  b.MinY = minY;
  b.MaxY = maxY;
  b.MinZ = minZ;
  b.MaxZ = maxZ;
  return b;
}

// The module's camera state outlives a single test. Resetting before and after each one keeps the
// results independent of the order in which tests run, and leaves nothing behind for tests outside
// this fixture.
class OrbitCameraState : public testing::Test {
 protected:
  void SetUp() override { ResetOrbitCamera(); }
  void TearDown() override { ResetOrbitCamera(); }
};

}  // namespace

// --- Projection ---

TEST(OrbitCamera, ProjectsKnownPoints) {
  struct Case {
    const char* what;
    ViewCamera camera;
    double x, y, z;
    float sx, sy;
  };
  // The cosine of 35.264 degrees is about 0.8165, so 10 mm of height shows as about 8.165 mm, or
  // 81.65 px at zoom 10.
  const double iso_w = 10.0 * std::cos(35.264 * kPi / 180.0);  // Z 10 seen from the iso elevation
  const Case cases[] = {
      {"top view, zoom 2", Camera(0, 90, 2, 100, 50), 10, 20, 5, 120, 10},
      {"side view: Z only", Camera(0, 0, 1, 0, 0), 3, 7, 4, 3, -4},
      {"top view turned 90 degrees", Camera(90, 90, 1, 0, 0), 10, 20, 0, -20, -10},
      {"iso: the diagonal lies across the screen", Camera(-45, 35.264, 10, 500, 300), 1, 1, 0,
       static_cast<float>(500 + 10 * std::sqrt(2.0)), 300},
      {"iso: Z rises on screen", Camera(-45, 35.264, 10, 500, 300), 0, 0, 10, 500,
       static_cast<float>(300 - 10 * iso_w)},
      {"from below: Y points down the screen", Camera(0, -90, 1, 0, 0), 0, 5, 0, 0, 5},
      {"the origin sits at the pan", Camera(123, 45, 7, 640, 360), 0, 0, 0, 640, 360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ViewPointF p = Project(c.camera, c.x, c.y, c.z);
    // The projected values are float, whose steps near 640 are about 0.00006, so a tolerance of
    // 0.001 leaves room for rounding but not for a wrong sign or angle.
    EXPECT_NEAR(p.X, c.sx, 1e-3);
    EXPECT_NEAR(p.Y, c.sy, 1e-3);
  }
}

// Halves go towards plus infinity, not away from zero: -1.5 becomes -1 and -0.5 becomes 0, while
// -0.51 becomes -1. Values beyond the range stop at plus or minus 2^30, and a NaN ends at the
// lower limit. Converting such floats to int without a limit would be undefined behaviour.
TEST(OrbitCamera, RoundsHalfUpAndKeepsFarPointsInRange) {
  struct Case {
    float value;
    int rounded;
  };
  const Case cases[] = {
      {10.5f, 11},
      {-0.5f, 0},
      {2.4999f, 2},
      {-1.5f, -1},
      {-0.51f, -1},
      {0.0f, 0},
      {1e12f, 1 << 30},
      {-1e12f, -(1 << 30)},
      {std::numeric_limits<float>::infinity(), 1 << 30},
      {std::numeric_limits<float>::quiet_NaN(), -(1 << 30)},
  };
  const ViewCamera camera = Camera(0, 90, 1, 0, 0);  // screen X = x, screen Y = -y
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    ViewPointF f;
    f.X = c.value;
    f.Y = c.value;
    const ViewPoint p = RoundViewPoint(f);
    EXPECT_EQ(p.X, c.rounded);
    EXPECT_EQ(p.Y, c.rounded);
    // The huge and non-finite values test the rounding alone; only ordinary ones are also sent
    // through the projection.
    if (std::isfinite(c.value) && std::fabs(c.value) < 1e6f) {
      EXPECT_EQ(RoundViewPoint(Project(camera, c.value, 0, 0)).X, c.rounded) << "through the projection";
    }
  }
}

TEST(OrbitCamera, RotationCacheFollowsTheAnglesOnly) {
  ViewRotation r;
  RefreshViewRotation(&r, 30, 60);
  EXPECT_TRUE(r.Valid);
  // The sine of 30 degrees and the cosine of 60 degrees are both one half.
  EXPECT_NEAR(r.SinAzimuth, 0.5, 1e-12);
  EXPECT_NEAR(r.CosElevation, 0.5, 1e-12);
  // Same angles: the cached values stay, nothing is recomputed.
  r.SinAzimuth = 42;
  RefreshViewRotation(&r, 30, 60);
  // No sine can be 42, so finding it still there proves that the call with unchanged angles wrote
  // nothing.
  EXPECT_EQ(r.SinAzimuth, 42);
  // Any change of either angle refreshes all four.
  RefreshViewRotation(&r, 30, 30);
  // The azimuth is still 30, yet the planted 42 has gone: a change of elevation alone rewrites the
  // azimuth values too.
  EXPECT_NEAR(r.SinAzimuth, 0.5, 1e-12);
  EXPECT_NEAR(r.SinElevation, 0.5, 1e-12);
  // An invalid cache is refreshed even for the same angles.
  r.SinAzimuth = 42;
  r.Valid = false;
  RefreshViewRotation(&r, 30, 30);
  EXPECT_NEAR(r.SinAzimuth, 0.5, 1e-12);
}

// --- Angles ---

TEST(OrbitCamera, WrapKeepsAzimuthInHalfOpenRange) {
  struct Case {
    double in, out;
  };
  const Case cases[] = {
      {0, 0},       {179.5, 179.5}, {180, -180},  {-180, -180}, {190, -170}, {-190, 170},
      {540, -180},  {720, 0},       {-720, 0},    {-340, 20},   {359, -1},   {-45, -45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "wrap " << c.in);
    EXPECT_NEAR(WrapAzimuth(c.in), c.out, 1e-12);
  }
  // Just below -180 the sum rounds to 360: still inside [-180, 180).
  const double below = std::nextafter(-180.0, -1000.0);
  EXPECT_GE(WrapAzimuth(below), -180.0);
  EXPECT_LT(WrapAzimuth(below), 180.0);
  // A NaN must come through as NaN and not turn into some ordinary angle.
  EXPECT_TRUE(std::isnan(WrapAzimuth(kNaN)));
}

// --- Pick ---

TEST(OrbitCamera, PickOnTheTablePlaneInvertsTheProjection) {
  struct Case {
    double azimuth, elevation, zoom;
    double x, y;
  };
  const Case cases[] = {
      {-45, 35.264, 2, 100, -50}, {0, 90, 1, -120, 80},    {30, 30, 4, 12.5, 7.25},
      {170, 60, 0.5, -300, 200},  {-120, -40, 3, 20, -10}, {90, 10, 1.5, 0, 0},
  };
  const std::vector<BlockRecord> none;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "azimuth " << c.azimuth << " elevation " << c.elevation);
    const ViewCamera camera = Camera(c.azimuth, c.elevation, c.zoom, 512, 384);
    const ViewRotation r = RotationOf(camera);
    const ViewPoint cursor = RoundViewPoint(ProjectPointF(camera, r, c.x, c.y, 0));
    const ViewPoint3 p = PickPoint(camera, r, Sources(none), 0, 0, cursor.X, cursor.Y);
    EXPECT_EQ(p.Z, 0.0);
    // Half a pixel of rounding, stretched by the foreshortening of the plane.
    const double tolerance = 0.75 / (c.zoom * std::fabs(std::sin(c.elevation * kPi / 180.0)));
    // The flatter the view, the more millimetres one pixel covers. At elevation 10 and zoom 1.5
    // the tolerance is 0.75 / (1.5 * 0.1736), about 2.9 mm; from straight above at zoom 1 it is
    // 0.75 mm.
    EXPECT_NEAR(p.X, c.x, tolerance);
    EXPECT_NEAR(p.Y, c.y, tolerance);
    // The picked point belongs to the rounded pixel and not to the original table point, so
    // projecting it again must hit the cursor closely, with no allowance for the rounding.
    const ViewPointF back = ProjectPointF(camera, r, p.X, p.Y, p.Z);
    EXPECT_NEAR(back.X, cursor.X, 1e-3);
    EXPECT_NEAR(back.Y, cursor.Y, 1e-3);
  }
}

// Seen nearly edge on, the Z = 0 plane is a poor target: reaching it divides by the sine of the
// elevation. Up to a sine of 0.08 the pick uses the plane through the origin that faces the viewer
// instead. The case of 4.5 degrees, with a sine of 0.0785, lies just inside that limit.
TEST(OrbitCamera, PickFarFromEverythingFallsBackToAPlane) {
  struct Case {
    double elevation;
    bool screenPlane;  // |sin e| <= 0.08
  };
  const Case cases[] = {{3, true}, {-3, true}, {4.5, true}, {30, false}, {-30, false}, {90, false}};
  // One segment well away from the cursor and the machine further still.
  const std::vector<BlockRecord> blocks = {Move(0, 300, 300, 0), Move(1, 310, 300, 0)};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "elevation " << c.elevation);
    const ViewCamera camera = Camera(-45, c.elevation, 2, 400, 300);
    const ViewRotation r = RotationOf(camera);
    const int cx = 380, cy = 260;
    const ViewPoint3 p = PickPoint(camera, r, Sources(blocks), 0, 0, cx, cy);
    // Height of the cursor above the pan, in millimetres: (300 - 260) / 2 = 20.
    const double a = (camera.PanY - cy) / camera.Zoom;
    if (c.screenPlane) {
      // On the plane facing the viewer those 20 mm run along the screen's up direction, whose Z
      // part is the cosine of the elevation: about 19.97 mm at 3 degrees.
      EXPECT_NEAR(p.Z, a * std::cos(c.elevation * kPi / 180.0), 1e-9);
    } else {
      EXPECT_EQ(p.Z, 0.0);
    }
    // Either way the picked point lies under the cursor.
    const ViewPointF back = ProjectPointF(camera, r, p.X, p.Y, p.Z);
    EXPECT_NEAR(back.X, cx, 1e-3);
    EXPECT_NEAR(back.Y, cy, 1e-3);
  }
}

TEST(OrbitCamera, PickFallbackTakesAZeroZoomAsOne) {
  const std::vector<BlockRecord> none;
  // Zero, negative and NaN zooms must all behave as zoom 1 when pixels are divided by the zoom. A
  // test for zero alone would let the other two through.
  for (double zoom : {0.0, -2.0, kNaN}) {
    SCOPED_TRACE(testing::Message() << "zoom " << zoom);
    const ViewCamera camera = Camera(0, 90, zoom, 100, 100);
    // With no zoom every point, the machine's too, sits at the pan: keep the cursor 50 px away.
    const ViewPoint3 p = PickPoint(camera, RotationOf(camera), Sources(none), 0, 0, 130, 60);
    // The cursor is 30 px right of the pan and 40 px above it, which is 30 mm and 40 mm at zoom 1.
    EXPECT_NEAR(p.X, 30, 1e-9);
    EXPECT_NEAR(p.Y, 40, 1e-9);
  }
}

// The distance is measured on screen, but the result is the 3D point on the segment. In the first
// case the cursor is 10 px above the path at half its length, so Z is half of -4. Only path points
// within 25 px count; otherwise the pick falls back to the Z = 0 plane.
TEST(OrbitCamera, PickFindsTheNearestPointOfTheDrawnPath) {
  // Top view, 1 px per mm, origin at (100, 100): table (x, y) is pixel (100 + x, 100 - y).
  const ViewCamera camera = Camera(0, 90, 1, 100, 100);
  const ViewRotation r = RotationOf(camera);
  struct Case {
    const char* what;
    std::vector<BlockRecord> blocks;
    // Shift added to the block coordinates to place the path on the table. With (20, -10), a
    // segment from (0, 0) to (0, 100) runs from (20, -10) to (20, 90).
    double originX, originY;
    int cx, cy;
    bool onPath;
    double x, y, z;
  };
  // The records that are not drawn lie right under the cursor at Z 9, so taking one would show in
  // Z. In the last case the ends of the path are 50 px from the cursor, so finding (50, 0, -4)
  // requires one segment running from the first move to the third, past the record between them.
  const Case cases[] = {
      {"middle of a feed segment", {Move(0, 0, 0, 0), Move(1, 100, 0, -4)}, 0, 0, 150, 90, true, 50, 0, -2},
      {"beyond the end: the end point", {Move(0, 0, 0, 0), Move(1, 100, 0, 0)}, 0, 0, 210, 100, true, 100, 0, 0},
      {"a single point", {Move(0, 30, 40, 5)}, 0, 0, 131, 61, true, 30, 40, 5},
      {"placed at the path origin", {Move(0, 0, 0, 0), Move(1, 0, 100, 0)}, 20, -10, 125, 40, true, 20, 60, 0},
      {"the nearer of two segments",
       {Move(0, 0, 0, 0), Move(1, 100, 0, 0), Move(1, 100, 20, 0)}, 0, 0, 195, 88, true, 100, 12, 0},
      {"more than 25 px away: the plane", {Move(0, 0, 0, 0), Move(1, 100, 0, 0)}, 0, 0, 150, 126, false, 50, -26, 0},
      {"just inside 25 px", {Move(0, 0, 0, 0), Move(1, 100, 0, 0)}, 0, 0, 150, 124, true, 50, 0, 0},
      {"tool changes and arcs are not drawn, so not picked",
       {Block(6, 1, 50, 0, 9), Move(2, 50, 0, 9), Block(2, 0, 50, 0, 9)}, 0, 0, 150, 100, false, 50, 0, 0},
      {"a skipped block does not join its neighbours",
       {Move(0, 0, 0, -4), Block(6, 1, 999, 999, 0), Move(1, 100, 0, -4)}, 0, 0, 150, 100, true, 50, 0, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ViewPoint3 p = PickPoint(camera, r, Sources(c.blocks), c.originX, c.originY, c.cx, c.cy);
    if (c.onPath) {
      EXPECT_NEAR(p.X, c.x, 1e-4);
      EXPECT_NEAR(p.Y, c.y, 1e-4);
      EXPECT_NEAR(p.Z, c.z, 1e-4);
    } else {
      // The Z = 0 plane under the cursor.
      EXPECT_EQ(p.Z, 0.0);
      EXPECT_NEAR(p.X, c.cx - 100.0, 1e-9);
      EXPECT_NEAR(p.Y, 100.0 - c.cy, 1e-9);
    }
  }
}

// The machine position competes with the path by its distance on screen. It replaces the path
// point only when strictly closer to the cursor, and it has to be within 25 px itself.
TEST(OrbitCamera, MachinePositionWinsOnlyWhenStrictlyNearer) {
  const ViewCamera camera = Camera(0, 90, 1, 100, 100);
  const ViewRotation r = RotationOf(camera);
  // The path point at pixel (150, 100); the cursor at (150, 110), 10 px from it.
  const std::vector<BlockRecord> blocks = {Move(1, 50, 0, 0)};
  struct Case {
    int px, py;  // pixel of the machine position
    bool wins;
  };
  const Case cases[] = {
      {160, 110, false},  // 10 px: a tie keeps the path
      {150, 120, false},  // 10 px the other way
      {156, 112, true},   // sqrt(40) px
      {150, 110, true},   // on the cursor
      {142, 126, false},  // sqrt(320) px
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "machine at pixel " << c.px << ", " << c.py);
    // Home bottom left, travel 400 x 300: table = machine + (-200, -150);
    // pixel = (100 + table x, 100 - table y).
    PickSources s = Sources(blocks);
    // Turns the wanted pixel back into a machine coordinate. For pixel (160, 110) the machine is
    // at (260, 140), the table position is (60, -10), and that projects to (160, 110) again.
    s.MachineX = static_cast<float>(c.px + 100);
    s.MachineY = static_cast<float>(250 - c.py);
    // The path lies at Z 0, so a result at Z -3 can only come from the machine.
    s.WorkZ = -3;
    const ViewPoint3 p = PickPoint(camera, r, s, 0, 0, 150, 110);
    if (c.wins) {
      EXPECT_DOUBLE_EQ(p.X, c.px - 100.0);
      EXPECT_DOUBLE_EQ(p.Y, 100.0 - c.py);
      EXPECT_DOUBLE_EQ(p.Z, -3.0) << "the work Z";
    } else {
      EXPECT_DOUBLE_EQ(p.X, 50.0);
      EXPECT_DOUBLE_EQ(p.Y, 0.0);
      EXPECT_DOUBLE_EQ(p.Z, 0.0);
    }
  }
  // Without a path the machine needs only to be within 25 px: pixel (170, 110).
  PickSources s = Sources({});
  s.MachineX = 270;
  s.MachineY = 140;
  // Machine X 270 is table X 70 and pixel 170, which is 20 px from the cursor.
  EXPECT_DOUBLE_EQ(PickPoint(camera, r, s, 0, 0, 150, 110).X, 70.0);
  // Beyond 25 px it is not taken: pixel (176, 110).
  s.MachineX = 276;
  s.WorkZ = 9;
  // The machine would bring its Z of 9 with it, so Z 0 shows that the plane was taken at 26 px.
  EXPECT_EQ(PickPoint(camera, r, s, 0, 0, 150, 110).Z, 0.0);
}

// Up to 400,000 records the stride is 1; above that it is the whole quotient plus one. An exact
// multiple therefore takes the larger step: 800,000 / 400,000 + 1 = 3, which examines 266,667
// records.
TEST(OrbitCamera, PickStrideExaminesAtMost400000Records) {
  struct Case {
    uint32_t count, stride;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {400000, 1}, {400001, 2}, {800000, 3}, {999999, 3}, {4000000, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " records");
    EXPECT_EQ(PickStride(c.count), c.stride);
  }
}

TEST(OrbitCamera, PickSamplesEveryStrideAndNeverReadsBeyondTheDrawableCap) {
  // All blocks at one far point but one, near the cursor; it is found only
  // when its index is sampled. The array holds the 999,999 drawable records
  // only: a count above that must not be read beyond it.
  const ViewCamera camera = Camera(0, 90, 1, 100, 100);
  const ViewRotation r = RotationOf(camera);
  // The size equals the drawable cap, so a read past the cap would also be a read past the array,
  // which a memory checker can report.
  std::vector<BlockRecord> blocks(999999, Move(1, 400, 400, 0));
  struct Case {
    uint32_t count;
    uint32_t nearIndex;
    bool found;
  };
  // The cap has to be applied before the stride is worked out. A count of 2,000,000 is first cut
  // to 999,999, which gives stride 3; taken uncut it would give stride 6 and miss index 3.
  const Case cases[] = {
      {800000, 1, false},   // every third record: 0, 3, 6, ...
      {800000, 3, true},
      {400000, 1, true},    // every record
      {2000000, 3, true},   // capped to 999,999: still every third
      {2000000, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " records, near one at " << c.nearIndex);
    blocks[c.nearIndex] = Move(1, 10, 10, 0);
    PickSources s = Sources(blocks);
    // Replaces the vector's own size, and in some cases exceeds it; the pick has to hold to the
    // cap by itself.
    s.DrawableCount = c.count;
    const ViewPoint3 p = PickPoint(camera, r, s, 0, 0, 110, 90);
    if (c.found) {
      EXPECT_NEAR(p.X, 10, 1e-4);
      EXPECT_NEAR(p.Y, 10, 1e-4);
    } else {
      EXPECT_NEAR(p.X, 10, 1e-9) << "the plane under the cursor, which is also (10, 10)";
      EXPECT_EQ(p.Z, 0.0);
    }
    // Distinguish the plane from the record: give the record a height.
    blocks[c.nearIndex] = Move(1, 10, 10, 7);
    const ViewPoint3 q = PickPoint(camera, r, s, 0, 0, 110, 90);
    // The fallback plane gives the same X and Y as the record, so the height of 7 is what tells
    // whether the record was sampled.
    EXPECT_EQ(q.Z, c.found ? 7.0 : 0.0);
    // The array is shared by the cases. A near record left behind at index 3 would be found in the
    // last case, which expects nothing.
    blocks[c.nearIndex] = Move(1, 400, 400, 0);
  }
}

// --- Fits ---

TEST(OrbitCamera, BoxFitFillsTheViewCentred) {
  struct Case {
    double azimuth, elevation, margin;
    ProgramBox box;
    ViewRect view;
  };
  // The fit counts sides shorter than 10 mm as 10 mm, which would upset the check of the filled
  // share. The one such side here is a Z extent seen from straight above, where it takes no room
  // on screen. The last view, 51 by 70 px, is barely above the smallest size accepted.
  const Case cases[] = {
      {-45, 35.264, 0.78, Box(-100, 100, -50, 50, -10, 0), Rect(200, 50, 1900, 1010)},
      {0, 90, 0.78, Box(0, 300, 0, 20, 0, 0), Rect(0, 0, 800, 600)},
      {0, 90, 0.9, Box(-10, 10, -200, 200, -5, 5), Rect(0, 0, 800, 600)},
      {135, 10, 0.5, Box(50, 450, -30, 90, -25, 40), Rect(20, 50, 420, 350)},
      {-170, -60, 0.78, Box(-5, 25, -5, 25, -80, 0), Rect(100, 100, 151, 170)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "azimuth " << c.azimuth << " elevation " << c.elevation);
    double zoom = 0, pan_x = 0, pan_y = 0;
    ASSERT_TRUE(FitBoxToRect(c.view, c.azimuth, c.elevation, c.box.MinX, c.box.MaxX, c.box.MinY, c.box.MaxY,
                             c.box.MinZ, c.box.MaxZ, c.margin, &zoom, &pan_x, &pan_y));
    // The fit is judged by its effect: the box is drawn with the zoom and pan it returned, and the
    // pixel bounds are compared with the view.
    const Bounds b = ProjectedBounds(Camera(c.azimuth, c.elevation, zoom, pan_x, pan_y), c.box);
    const double w = c.view.Right - c.view.Left;
    const double h = c.view.Bottom - c.view.Top;
    EXPECT_NEAR((b.minX + b.maxX) / 2, (c.view.Left + c.view.Right) / 2.0, 1e-3);
    EXPECT_NEAR((b.minY + b.maxY) / 2, (c.view.Top + c.view.Bottom) / 2.0, 1e-3);
    // The tighter axis spans exactly margin of the view, the other no more.
    const double fill = std::max((b.maxX - b.minX) / (w * c.margin), (b.maxY - b.minY) / (h * c.margin));
    // In the second case the width limits the zoom to 800 * 0.78 / 300 = 2.08. The box then covers
    // 624 px across, the full share, and about 42 px of the 468 allowed in height.
    EXPECT_NEAR(fill, 1.0, 1e-4);
    EXPECT_GE(b.minX, c.view.Left);
    EXPECT_LE(b.maxX, c.view.Right);
    EXPECT_GE(b.minY, c.view.Top);
    EXPECT_LE(b.maxY, c.view.Bottom);
  }
}

TEST(OrbitCamera, BoxFitFramesShortSidesAsTenMillimetres) {
  struct Case {
    bool alongX;  // else along Y
    double length;
    double framedAs;
  };
  const Case cases[] = {{true, 2, 10},  {true, 0, 10},  {true, 9.99, 10},  {true, 10, 10},  {true, 20, 20},
                        {false, 2, 10}, {false, 0, 10}, {false, 9.99, 10}, {false, 10, 10}, {false, 20, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.alongX ? "X" : "Y") << " length " << c.length);
    // Top view: X across the screen, Y up it; the other sides have no
    // extent and count as 10 mm. The view is long along the box, so the
    // box's own length sets the zoom.
    const ViewRect view = c.alongX ? Rect(0, 0, 600, 800) : Rect(0, 0, 800, 600);
    const double maxX = c.alongX ? c.length : 0;
    const double maxY = c.alongX ? 0 : c.length;
    double zoom = 0, pan_x = 0, pan_y = 0;
    ASSERT_TRUE(FitBoxToRect(view, 0, 90, 0, maxX, 0, maxY, 0, 0, 0.78, &zoom, &pan_x, &pan_y));
    // For a length of 2 this is 468 / 10 = 46.8, and for 20 it is 468 / 20 = 23.4. The other
    // direction would allow 800 * 0.78 / 10 = 62.4, so it does not decide the zoom.
    EXPECT_NEAR(zoom, 600 * 0.78 / c.framedAs, 1e-9);
    // Still centred on the box itself.
    const ViewPointF mid = Project(Camera(0, 90, zoom, pan_x, pan_y), maxX / 2, maxY / 2, 0);
    EXPECT_NEAR(mid.X, view.Right / 2.0, 1e-3);
    EXPECT_NEAR(mid.Y, view.Bottom / 2.0, 1e-3);
  }
}

TEST(OrbitCamera, FitsRefuseSmallViewsAndLeaveTheirOutputs) {
  struct Case {
    const char* what;
    ViewRect view;
    double travelX, travelY;
    bool table, box;
  };
  // The view needs at least 50 px each way, and the table fit also needs 2 mm of travel on both
  // axes. A NaN travel compares false with any limit, so a plain "less than 2" would let it pass.
  // The width of the widest view is 4,294,967,295, more than an int holds, so the subtraction must
  // be done in a wider type.
  const Case cases[] = {
      {"49 px wide", Rect(0, 0, 49, 600), 400, 300, false, false},
      {"49 px high", Rect(10, 10, 810, 59), 400, 300, false, false},
      {"50 x 50", Rect(0, 0, 50, 50), 400, 300, true, true},
      {"turned inside out", Rect(800, 600, 0, 0), 400, 300, false, false},
      {"travel below 2 mm", Rect(0, 0, 800, 600), 1.9, 300, false, true},
      {"Y travel below 2 mm", Rect(0, 0, 800, 600), 400, 0, false, true},
      {"travel of 2 mm", Rect(0, 0, 800, 600), 2, 2, true, true},
      {"travel not a number", Rect(0, 0, 800, 600), kNaN, 300, false, true},
      {"the widest view there is", Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), 400, 300, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Values no fit in this test would produce together, so a refusal that still wrote to an
    // output would show.
    double zoom = -1, pan_x = -2, pan_y = -3;
    EXPECT_EQ(FitTableToRect(c.view, -45, 35.264, c.travelX, c.travelY, &zoom, &pan_x, &pan_y), c.table);
    if (!c.table) {
      EXPECT_EQ(zoom, -1);
      EXPECT_EQ(pan_x, -2);
      EXPECT_EQ(pan_y, -3);
    }
    // The table fit may have overwritten the markers, so they are set again before the box fit.
    zoom = -1, pan_x = -2, pan_y = -3;
    // The box is the same in all cases, so the travel values affect only the table fit.
    EXPECT_EQ(FitBoxToRect(c.view, -45, 35.264, 0, 100, 0, 100, -10, 0, 0.78, &zoom, &pan_x, &pan_y), c.box);
    if (!c.box) {
      EXPECT_EQ(zoom, -1);
      EXPECT_EQ(pan_x, -2);
      EXPECT_EQ(pan_y, -3);
    }
  }
  // Angles or a margin that are not numbers give no framing.
  double zoom = -1, pan_x = -2, pan_y = -3;
  EXPECT_FALSE(FitBoxToRect(Rect(0, 0, 800, 600), kNaN, 35, 0, 100, 0, 100, 0, 0, 0.78, &zoom, &pan_x, &pan_y));
  EXPECT_FALSE(FitBoxToRect(Rect(0, 0, 800, 600), -45, 35, 0, 100, 0, 100, 0, 0, kNaN, &zoom, &pan_x, &pan_y));
  EXPECT_FALSE(FitTableToRect(Rect(0, 0, 800, 600), -45, kNaN, 400, 300, &zoom, &pan_x, &pan_y));
  EXPECT_EQ(zoom, -1);
}

TEST(OrbitCamera, TableFitFramesTableAndFiftyMillimetresAbove) {
  // Top view: the table alone, 400 x 200 in a 1000 px square at 92 %.
  double zoom = 0, pan_x = 0, pan_y = 0;
  ASSERT_TRUE(FitTableToRect(Rect(0, 0, 1000, 1000), 0, 90, 400, 200, &zoom, &pan_x, &pan_y));
  EXPECT_NEAR(zoom, 920.0 / 400.0, 1e-9);
  // The table's centre is the origin of its coordinates and has no height in this view, so the pan
  // is the centre of the view.
  EXPECT_NEAR(pan_x, 500, 1e-9);
  EXPECT_NEAR(pan_y, 500, 1e-9);
  // Side view: the 50 mm above the table are framed too.
  ASSERT_TRUE(FitTableToRect(Rect(0, 0, 1000, 1000), 0, 0, 400, 200, &zoom, &pan_x, &pan_y));
  EXPECT_NEAR(zoom, 920.0 / 400.0, 1e-9);
  // The framed height runs from 0 to 50, so Z 25 belongs in the middle. It is drawn 25 * 2.3 =
  // 57.5 px above the pan, which puts the pan at 557.5.
  EXPECT_NEAR(pan_y, 500 + 25 * zoom, 1e-9);
  // Iso view: every corner, up to Z 50, inside the view.
  const ViewRect view = Rect(200, 50, 1900, 1010);
  ASSERT_TRUE(FitTableToRect(view, -45, 35.264, 1500, 900, &zoom, &pan_x, &pan_y));
  const Bounds b = ProjectedBounds(Camera(-45, 35.264, zoom, pan_x, pan_y), Box(-750, 750, -450, 450, 0, 50));
  // 1700 by 960 px is the size of the view, and its centre is (1050, 530).
  EXPECT_NEAR(std::max((b.maxX - b.minX) / (1700 * 0.92), (b.maxY - b.minY) / (960 * 0.92)), 1.0, 1e-4);
  EXPECT_NEAR((b.minX + b.maxX) / 2, 1050, 1e-3);
  EXPECT_NEAR((b.minY + b.maxY) / 2, 530, 1e-3);
}

TEST(OrbitCamera, FitZoomStaysWithinItsLimits) {
  struct Case {
    double travel;
    double zoom;
  };
  // Without limits, 2 mm of travel would give 920 / 2 = 460 and 1e7 mm would give 0.000092. Both
  // stop at the nearest limit, and the fit still succeeds.
  const Case cases[] = {{2, 80}, {1e7, 0.02}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "travel " << c.travel);
    double zoom = 0, pan_x = 0, pan_y = 0;
    ASSERT_TRUE(FitTableToRect(Rect(0, 0, 1000, 1000), 0, 90, c.travel, c.travel, &zoom, &pan_x, &pan_y));
    EXPECT_EQ(zoom, c.zoom);
    // The box is ten times the travel: 20 mm gives 780 / 20 = 39, inside the limits, while 1e8 mm
    // has to be held at the minimum.
    ASSERT_TRUE(FitBoxToRect(Rect(0, 0, 1000, 1000), 0, 90, 0, c.travel * 10, 0, c.travel * 10, 0, 0, 0.78, &zoom,
                             &pan_x, &pan_y));
    EXPECT_LE(zoom, kViewZoomMax);
    EXPECT_GE(zoom, kViewZoomMin);
  }
}

// --- Fit animation ---

TEST(OrbitCamera, FitAnimationNeedsAProgramExtent) {
  const ViewRect view = Rect(0, 0, 800, 600);
  struct Case {
    const char* what;
    ProgramBox box;
    bool starts;
  };
  const Case cases[] = {
      {"no program", Box(0, 0, 0, 0, 0, 0), false},
      {"a single point", Box(12, 12, -4, -4, -1, -1), false},
      {"a hair of X", Box(0, 5e-7, 0, 0, 0, 0), false},
      {"a drilling: Z only", Box(3, 3, 3, 3, -5, 0), true},
      {"a line along Y", Box(0, 0, 0, 40, 0, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewAnimation a;
    EXPECT_EQ(AimFitAnimation(&a, view, -45, 35.264, c.box, 0, 0), c.starts);
    EXPECT_EQ(a.Animating, c.starts);
    if (!c.starts) {
      // Compared with a newly made animation, since a refused start must leave the targets as they
      // were.
      EXPECT_EQ(a.TargetZoom, ViewAnimation{}.TargetZoom) << "the target is left alone";
      EXPECT_EQ(a.TargetPanX, ViewAnimation{}.TargetPanX);
    }
  }
  // A view too small refuses as well.
  ViewAnimation a;
  EXPECT_FALSE(AimFitAnimation(&a, Rect(0, 0, 49, 600), -45, 35.264, Box(0, 100, 0, 100, 0, 0), 0, 0));
  EXPECT_FALSE(a.Animating);
}

// The target azimuth is wrapped, so 350 becomes -10, and the elevation is limited to 90 degrees
// either way. The box is moved to the work origin before the fit: X 0 to 120 at -150 becomes -150
// to -30, and Y 0 to 80 at 40 becomes 40 to 120.
TEST(OrbitCamera, FitAnimationAimsAtTheProgramAtTheWorkOrigin) {
  const ViewRect view = Rect(200, 50, 1900, 1010);
  const ProgramBox box = Box(0, 120, 0, 80, -6, 0);
  struct Case {
    double azimuth, elevation;
    double targetAzimuth, targetElevation;
  };
  const Case cases[] = {
      {-45, 35.264, -45, 35.264}, {350, 20, -10, 20}, {180, 90, -180, 90}, {-200, 120, 160, 90}, {0, -95, 0, -90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "azimuth " << c.azimuth << " elevation " << c.elevation);
    ViewAnimation a;
    ASSERT_TRUE(AimFitAnimation(&a, view, c.azimuth, c.elevation, box, -150, 40));
    EXPECT_NEAR(a.TargetAzimuth, c.targetAzimuth, 1e-9);
    EXPECT_EQ(a.TargetElevation, c.targetElevation);
    double zoom = 0, pan_x = 0, pan_y = 0;
    // The results are compared exactly, so the fit gets the azimuth as passed in, not wrapped,
    // because a wrapped angle could differ in the last digits. The elevation is the limited one.
    ASSERT_TRUE(FitBoxToRect(view, c.azimuth, c.targetElevation, -150, -30, 40, 120, -6, 0, 0.78, &zoom, &pan_x, &pan_y));
    EXPECT_EQ(a.TargetZoom, zoom);
    EXPECT_EQ(a.TargetPanX, pan_x);
    EXPECT_EQ(a.TargetPanY, pan_y);
  }
  ViewAnimation a;
  // An infinite or NaN angle has no place to ease towards, so the start is refused and the flag
  // stays off.
  EXPECT_FALSE(AimFitAnimation(&a, view, std::numeric_limits<double>::infinity(), 30, box, 0, 0));
  EXPECT_FALSE(AimFitAnimation(&a, view, -45, kNaN, box, 0, 0));
  EXPECT_FALSE(a.Animating);
}

// Each step covers the share 1 - exp(-9 * seconds) of what is left. For 50 ms that is about 0.362,
// so an azimuth heading from 0 to 40 reaches about 14.5. The time counted stops at 100 ms, so a
// long pause gives a share of 0.593 rather than a jump to the target.
TEST(OrbitCamera, AnimationStepCoversAShareCappedAtATenthOfASecond) {
  struct Case {
    uint32_t elapsedMs;
    double share;
  };
  const double t100 = 1 - std::exp(-0.9);
  const Case cases[] = {
      {0, 0}, {16, 1 - std::exp(-9 * 0.016)}, {50, 1 - std::exp(-0.45)}, {100, t100}, {1000, t100}, {600000, t100},
  };
  EXPECT_NEAR(t100, 0.5934, 1e-4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elapsedMs << " ms");
    ViewCamera cam = Camera(0, 0, 1, 0, 0);
    ViewAnimation a;
    a.TargetAzimuth = 40;
    a.TargetElevation = 10;
    a.TargetZoom = 4;
    a.TargetPanX = 100;
    a.TargetPanY = -200;
    a.Animating = true;
    AnimationClock clock;
    clock.Started = true;
    clock.PreviousMs = 5000;
    StepAnimation(&cam, &a, &clock, 5000 + c.elapsedMs);
    EXPECT_NEAR(cam.Azimuth, 40 * c.share, 1e-9);
    EXPECT_NEAR(cam.Elevation, 10 * c.share, 1e-9);
    EXPECT_NEAR(cam.PanX, 100 * c.share, 1e-9);
    EXPECT_NEAR(cam.PanY, -200 * c.share, 1e-9);
    // The zoom moves by equal ratios, not equal differences: after 50 ms it is 4 to the power
    // 0.362, about 1.65.
    EXPECT_NEAR(cam.Zoom, std::pow(4.0, c.share), 1e-9) << "geometric";
    // The clock takes the real time even when the step was capped, so the time cut off is not made
    // up in later steps.
    EXPECT_EQ(clock.PreviousMs, 5000 + c.elapsedMs);
  }
}

TEST(OrbitCamera, AnimationClockStartsOnFirstStepAndSurvivesTickWrap) {
  ViewCamera cam = Camera(0, 0, 1, 0, 0);
  ViewAnimation a;
  a.TargetAzimuth = 90;
  a.TargetElevation = 0;
  a.TargetZoom = 1;
  a.TargetPanX = 0;
  a.TargetPanY = 0;
  a.Animating = true;
  AnimationClock clock;
  StepAnimation(&cam, &a, &clock, 123456);
  EXPECT_TRUE(clock.Started);
  EXPECT_EQ(cam.Azimuth, 0) << "the first step only starts the clock";
  // The tick count wraps: 0xFFFFFFF0 to 0x10 is 32 ms.
  clock.PreviousMs = 0xFFFFFFF0u;
  StepAnimation(&cam, &a, &clock, 0x10u);
  // Unsigned subtraction gives 0x10 - 0xFFFFFFF0 = 0x20, which is 32 ms, so the turn is about 22.5
  // degrees.
  EXPECT_NEAR(cam.Azimuth, 90 * (1 - std::exp(-9 * 0.032)), 1e-9);
  // Not animating: the camera stays, the clock still advances.
  a.Animating = false;
  const double azimuth = cam.Azimuth;
  StepAnimation(&cam, &a, &clock, 0x10u + 5000);
  EXPECT_EQ(cam.Azimuth, azimuth);
  // Keeping the clock current while idle means that the next animation does not begin with the
  // whole idle time as its first step.
  EXPECT_EQ(clock.PreviousMs, 0x10u + 5000);
}

TEST(OrbitCamera, AnimationTurnsTheShorterWayRound) {
  struct Case {
    double from, to;
    double turn;  // signed degrees the camera turns in total
  };
  // The turn is the wrapped difference of the angles: from 170 to -170 it is -340, wrapped to 20.
  // Exactly half a turn wraps to -180, so that tie goes in the negative direction.
  const Case cases[] = {{170, -170, 20}, {-170, 170, -20}, {-45, 135, -180}, {10, -10, -20}, {-179, 179, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    ViewCamera cam = Camera(c.from, 35, 1, 0, 0);
    ViewAnimation a;
    a.TargetAzimuth = c.to;
    a.TargetElevation = 35;
    a.TargetZoom = 1;
    a.TargetPanX = 0;
    a.TargetPanY = 0;
    a.Animating = true;
    AnimationClock clock;
    clock.Started = true;
    uint32_t now = 0;
    double turned = 0;
    // The limit on the count makes an animation that never ends fail the test instead of hanging
    // it.
    for (int i = 0; i < 500 && a.Animating; ++i) {
      const double before = cam.Azimuth;
      now += 16;
      StepAnimation(&cam, &a, &clock, now);
      // Crossing the seam from 179 to -179 is a step of 2 degrees; without wrapping it would count
      // as -358.
      const double step = WrapAzimuth(cam.Azimuth - before);
      EXPECT_TRUE(step == 0 || (step > 0) == (c.turn > 0)) << "never back";
      turned += step;
      EXPECT_GE(cam.Azimuth, -180.0);
      EXPECT_LT(cam.Azimuth, 180.0);
    }
    EXPECT_FALSE(a.Animating);
    EXPECT_NEAR(turned, c.turn, 1e-9);
    EXPECT_EQ(cam.Azimuth, c.to);
  }
}

// None of the five values may move away from its target on any step. The flag clears only once the
// camera equals the target exactly, since easing alone would approach it without arriving.
TEST(OrbitCamera, AnimationProgressesMonotonicallyAndSnapsToTheTarget) {
  struct Case {
    ViewCamera from;
    ViewAnimation to;
    uint32_t frameMs;
  };
  auto target = [](double az, double el, double zoom, double px, double py) {
    ViewAnimation a;
    a.TargetAzimuth = az;
    a.TargetElevation = el;
    a.TargetZoom = zoom;
    a.TargetPanX = px;
    a.TargetPanY = py;
    a.Animating = true;
    return a;
  };
  // Two cases begin at or close to the target, and one has 250 ms frames, longer than the 100 ms
  // that a step may count.
  const Case cases[] = {
      {Camera(-45, 35.264, 1, 540, 355), target(0, 90, 6.5, 1000, 200), 16},
      {Camera(120, -20, 50, -300, 900), target(-60, 60, 0.05, 400, 300), 33},
      {Camera(10, 10, 2, 10, 10), target(10, 10, 2, 10, 10), 16},
      {Camera(10, 10, 2, 10, 10), target(10.04, 10.04, 2.003, 10.4, 9.6), 16},
      {Camera(0, 0, 1, 0, 0), target(0, 0, 80, 0, 0), 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "to azimuth " << c.to.TargetAzimuth << " zoom " << c.to.TargetZoom);
    ViewCamera cam = c.from;
    ViewAnimation a = c.to;
    AnimationClock clock;
    clock.Started = true;
    uint32_t now = 0;
    // Measures each gap the way it closes: azimuth the short way round and zoom as a logarithm of
    // the ratio. The lambda holds the animation by reference, so it sees the targets as they are
    // at each call.
    auto gaps = [&](const ViewCamera& v) {
      return std::vector<double>{std::fabs(WrapAzimuth(a.TargetAzimuth - v.Azimuth)),
                                 std::fabs(a.TargetElevation - v.Elevation), std::fabs(std::log(a.TargetZoom / v.Zoom)),
                                 std::fabs(a.TargetPanX - v.PanX), std::fabs(a.TargetPanY - v.PanY)};
    };
    int steps = 0;
    while (a.Animating && steps < 1000) {
      const std::vector<double> before = gaps(cam);
      now += c.frameMs;
      StepAnimation(&cam, &a, &clock, now);
      const std::vector<double> after = gaps(cam);
      // Equality is allowed because a value that is already at its target keeps a gap of 0.
      for (size_t k = 0; k < before.size(); ++k) EXPECT_LE(after[k], before[k]) << "value " << k << " step " << steps;
      ++steps;
    }
    EXPECT_FALSE(a.Animating);
    // A 16 ms step leaves exp(-0.144), about 0.87, of each gap, so 200 steps are ample for the
    // distances used here.
    EXPECT_LT(steps, 200);
    EXPECT_EQ(cam.Azimuth, a.TargetAzimuth);
    EXPECT_EQ(cam.Elevation, a.TargetElevation);
    EXPECT_EQ(cam.Zoom, a.TargetZoom);
    EXPECT_EQ(cam.PanX, a.TargetPanX);
    EXPECT_EQ(cam.PanY, a.TargetPanY);
  }
}

// A geometric step needs a ratio of two positive zooms. Starting from 0 it would divide by zero,
// and from -1 it would take a fractional power of a negative number, which is NaN.
TEST(OrbitCamera, AnimationFromANonPositiveZoomStillArrives) {
  for (double zoom : {0.0, -1.0}) {
    SCOPED_TRACE(testing::Message() << "zoom " << zoom);
    ViewCamera cam = Camera(0, 0, zoom, 0, 0);
    ViewAnimation a;
    a.TargetAzimuth = 0;
    a.TargetElevation = 0;
    a.TargetZoom = 2;
    a.TargetPanX = 0;
    a.TargetPanY = 0;
    a.Animating = true;
    AnimationClock clock;
    clock.Started = true;
    uint32_t now = 0;
    for (int i = 0; i < 1000 && a.Animating; ++i) {
      now += 16;
      StepAnimation(&cam, &a, &clock, now);
      // A NaN would stay in the zoom from then on, so the test stops at the first one.
      ASSERT_FALSE(std::isnan(cam.Zoom));
    }
    EXPECT_FALSE(a.Animating);
    EXPECT_EQ(cam.Zoom, 2);
  }
}

// --- Work origin ---

TEST(OrbitCamera, WorkOriginFollowsTheCardOrTheStoredZeros) {
  struct Case {
    const char* what;
    HomeCorner corner;
    bool connected;
    int32_t system;
    bool validX, validY;  // of the selected system (index by system, G54 when outside)
    double x, y;
  };
  // Travel 400 x 300. Connected: machine (120.5, 80.25) and work (20.5, -19.75):
  // offset (100, 100). Stored zeros (µm): G54 (10000, 20000), G55 (-5500, 7250), G56 (1, 2).
  const Case cases[] = {
      {"connected, home bottom left", HomeCorner::BottomLeft, true, 54, false, false, -100, -50},
      {"connected, home top right", HomeCorner::TopRight, true, 54, false, false, 300, 250},
      {"connected, home top left", HomeCorner::TopLeft, true, 54, false, false, -100, 250},
      {"connected, home bottom right", HomeCorner::BottomRight, true, 54, false, false, 300, -50},
      {"G54 stored", HomeCorner::BottomLeft, false, 54, true, true, -190, -130},
      {"G55 stored", HomeCorner::BottomLeft, false, 55, true, true, -205.5, -142.75},
      {"G56 stored, home top right", HomeCorner::TopRight, false, 56, true, true, 200.001, 150.002},
      {"G55 with only its X zero: the shift alone", HomeCorner::BottomLeft, false, 55, true, false, -200, -150},
      {"G55 with only its Y zero", HomeCorner::BottomLeft, false, 55, false, true, -200, -150},
      {"no zero stored", HomeCorner::TopLeft, false, 54, false, false, -200, 150},
      {"G57 counts as G54", HomeCorner::BottomLeft, false, 57, true, true, -190, -130},
      {"0 counts as G54", HomeCorner::BottomLeft, false, 0, true, true, -190, -130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkOriginInputs in;
    in.Connected = c.connected;
    in.MachineX = 120.5f;
    in.MachineY = 80.25f;
    in.WorkX = 20.5f;
    in.WorkY = -19.75f;
    in.SelectedSystem = c.system;
    in.Table = Table(400, 300, c.corner);
    const int32_t zeros[3][2] = {{10000, 20000}, {-5500, 7250}, {1, 2}};
    // All three systems get different values, so reading the wrong row gives a wrong position.
    for (int w = 0; w < 3; ++w) {
      in.Zeros.Micrometres[w][0] = zeros[w][0];
      in.Zeros.Micrometres[w][1] = zeros[w][1];
      in.Zeros.Micrometres[w][2] = 99999;
      in.Zeros.Valid[w][2] = true;  // the Z zero plays no part
    }
    // Follows the same fallback as the expected results: a system outside 54 to 56 uses the first
    // row, so the valid flags have to be set there.
    const int w = (c.system >= 54 && c.system <= 56) ? c.system - 54 : 0;
    in.Zeros.Valid[w][0] = c.validX;
    in.Zeros.Valid[w][1] = c.validY;
    double x = 0, y = 0;
    GetWorkOriginXY(in, &x, &y);
    EXPECT_NEAR(x, c.x, 1e-9);
    EXPECT_NEAR(y, c.y, 1e-9);
  }
}

// Near 1000 a float moves in steps of about 0.00006, so subtracting in float and in double gives
// different digits. The exact comparison holds only if the floats are subtracted before widening.
// Zero travel keeps the corner shift out of the result.
TEST(OrbitCamera, WorkOriginTakesTheCardOffsetInSinglePrecision) {
  WorkOriginInputs in;
  in.Connected = true;
  in.MachineX = 1000.1f;
  in.WorkX = 0.3f;
  in.Table = Table(0, 0, HomeCorner::BottomLeft);
  double x = 0, y = 0;
  GetWorkOriginXY(in, &x, &y);
  EXPECT_EQ(x, static_cast<double>(1000.1f - 0.3f));
}

// --- The preview's camera ---

TEST_F(OrbitCameraState, StartsAtTheInitialCamera) {
  const ViewCamera& c = CurrentViewCamera();
  EXPECT_EQ(c.Azimuth, -45.0);
  EXPECT_EQ(c.Elevation, 35.264);
  EXPECT_EQ(c.Zoom, 1.0);
  EXPECT_EQ(c.PanX, 540.0);
  EXPECT_EQ(c.PanY, 355.0);
  const ViewAnimation& a = CurrentViewAnimation();
  EXPECT_FALSE(a.Animating);
  // The targets begin equal to the camera, so the animation has no stale values to move towards.
  EXPECT_EQ(a.TargetAzimuth, c.Azimuth);
  EXPECT_EQ(a.TargetPanY, c.PanY);
  const ViewPoint origin = ProjectToScreen(0, 0, 0);
  EXPECT_EQ(origin.X, 540);
  EXPECT_EQ(origin.Y, 355);
}

TEST_F(OrbitCameraState, ProjectionFollowsTheCameraAsItChanges) {
  // The accessor returns a reference, so assigning through it changes the camera that the later
  // calls use.
  CurrentViewCamera() = Camera(0, 90, 2, 100, 50);
  ViewPoint p = ProjectToScreen(10, 20, 5);
  EXPECT_EQ(p.X, 120);
  EXPECT_EQ(p.Y, 10);
  EXPECT_EQ(GetViewRotation().Azimuth, 0);
  // A new angle reaches the cache on the next use.
  CurrentViewCamera().Azimuth = 90;
  p = ProjectToScreen(10, 20, 5);
  // With the view turned by 90 degrees, table Y runs to the left and X runs up: 100 - 2 * 20 = 60
  // and 50 - 2 * 10 = 30.
  EXPECT_EQ(p.X, 60);
  EXPECT_EQ(p.Y, 30);
  const ViewPointF f = ProjectToScreenF(10.25, 0, 0);
  EXPECT_NEAR(f.X, 100, 1e-4);
  // The float version keeps the half pixel that ProjectToScreen would round away.
  EXPECT_NEAR(f.Y, 50 - 20.5, 1e-4);
}

TEST_F(OrbitCameraState, PickUsesTheCursorAndPathOriginAndStopsTheAnimation) {
  CurrentViewCamera() = Camera(0, 90, 1, 100, 100);
  CurrentViewAnimation().Animating = true;
  const std::vector<BlockRecord> blocks = {Move(0, 0, 0, 0), Move(1, 100, 0, -2)};
  SetPathOrigin(-50, 30);
  SetPreviewCursor(80, 75);  // table (-20, 25): 5 px from the path at (-20, 30)
  EXPECT_EQ(GetPreviewCursor().X, 80);
  // The cursor and the path origin are not passed in, so both must be set before this call. The
  // result is stored as the orbit pivot.
  PickPointUnderCursor(Sources(blocks));
  EXPECT_FALSE(CurrentViewAnimation().Animating);
  const ViewPoint3 p = GetOrbitPivot();
  EXPECT_NEAR(p.X, -20, 1e-4);
  EXPECT_NEAR(p.Y, 30, 1e-4);
  // The point lies 30 mm along the 100 mm segment, so Z is 0.3 * -2 = -0.6.
  EXPECT_NEAR(p.Z, -0.6, 1e-4);
  // The camera itself is left where it is.
  EXPECT_EQ(CurrentViewCamera().PanX, 100);
}

TEST_F(OrbitCameraState, FitAnimationEasesThePreviewToTheProgram) {
  const ViewRect view = Rect(200, 50, 1900, 1010);
  WorkOriginInputs origin;
  origin.Table = Table(400, 300, HomeCorner::BottomLeft);  // disconnected, nothing stored: machine zero
  // An empty program is refused and the animation stays off, so the caller can tell that there is
  // nothing to wait for.
  EXPECT_FALSE(StartFitAnimation(view, -45, 35.264, ProgramBox{}, origin));
  EXPECT_FALSE(CurrentViewAnimation().Animating);

  ASSERT_TRUE(StartFitAnimation(view, 0, 90, Box(0, 100, 0, 50, -5, 0), origin));
  ASSERT_TRUE(CurrentViewAnimation().Animating);
  uint32_t now = 1000;
  // The first step only starts the clock; movement begins with the second. The limit of 200 steps
  // ends the loop even if the animation never finishes.
  for (int i = 0; i < 200 && CurrentViewAnimation().Animating; ++i, now += 20) StepViewAnimation(now);
  EXPECT_FALSE(CurrentViewAnimation().Animating);
  // The program, at machine zero (-200, -150), centred in the view.
  const ViewPointF low = ProjectToScreenF(-200, -150, 0);
  const ViewPointF high = ProjectToScreenF(-100, -100, 0);
  EXPECT_NEAR((low.X + high.X) / 2, 1050, 1e-2);
  EXPECT_NEAR((low.Y + high.Y) / 2, 530, 1e-2);
  // The 100 mm of X limit the zoom to 1700 * 0.78 / 100 = 13.26. The 50 mm of Y would allow 960 *
  // 0.78 / 50 = 14.98, so the width fills its whole share.
  EXPECT_NEAR(high.X - low.X, 1700 * 0.78, 1e-2);
}

TEST_F(OrbitCameraState, HalfExtentAndPathOriginKeepWhatTheViewWrote) {
  SetTableHalfExtent(750, 450);
  SetPathOrigin(-12.5, 3);
  EXPECT_EQ(GetTableHalfExtent().HalfX, 750);
  EXPECT_EQ(GetTableHalfExtent().HalfY, 450);
  EXPECT_EQ(GetPathOrigin().X, -12.5);
  EXPECT_EQ(GetPathOrigin().Y, 3);
  ResetOrbitCamera();
  // The reset covers the path origin as well as the camera, so a new start does not inherit an old
  // placement.
  EXPECT_EQ(GetPathOrigin().X, 0);
}
