// The view cube: which faces show and are active, the hit test's order of
// corners before faces, and the view angles of each item.
#include "view_cube.h"

#include "panel_services.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace view_cube_test {

ViewRotation Rotation(double azimuth, double elevation) {
  ViewRotation r;
  RefreshViewRotation(&r, azimuth, elevation);
  return r;
}

// Searches the first Count entries only; what lies behind them in Items is not part of the list.
bool Contains(const CubePaintList& l, int item) { return std::find(l.Items, l.Items + l.Count, item) != l.Items + l.Count; }

// 35.264° is the elevation of a cube's space diagonal, atan(1/√2), so at azimuth -45° the view
// looks straight at a corner: three faces show, and the corner is active instead of a face.
TEST(ViewCube, InitialCameraShowsTopFrontRightWithCorner16Active) {
  const CubePaintList l = CubeVisibleItems(Rotation(-45, 35.264));
  EXPECT_TRUE(Contains(l, 1));
  EXPECT_TRUE(Contains(l, 3));
  EXPECT_TRUE(Contains(l, 5));
  EXPECT_FALSE(Contains(l, 2));
  EXPECT_FALSE(Contains(l, 4));
  EXPECT_FALSE(Contains(l, 6));
  EXPECT_EQ(l.Items[l.Count - 1], 16) << "the corner facing the viewer is drawn last";
  EXPECT_TRUE(CubeItemActive(16, -45, 35.264));
  EXPECT_FALSE(CubeItemActive(1, -45, 35.264));
  // Items and Depths run in parallel in paint order, far to near. A depth that rose along the list
  // would paint a farther item over a nearer one.
  for (int i = 1; i < l.Count; ++i) EXPECT_GE(l.Depths[i - 1], l.Depths[i]);
}

TEST(ViewCube, TopViewShowsTopAndUpperCornersOnly) {
  const ViewRotation r = Rotation(0, 90);
  const CubePaintList l = CubeVisibleItems(r);
  // One face and the four upper corners, which are items 11 + k for k from 4 to 7, that is 15 to
  // 18.
  EXPECT_EQ(l.Count, 5);
  EXPECT_TRUE(Contains(l, 1));
  for (int k = 4; k < 8; ++k) EXPECT_TRUE(Contains(l, 11 + k));
  EXPECT_TRUE(CubeItemActive(1, 0, 90));
  EXPECT_NEAR(CubeFaceVisibleShare(r, 0, 30, 100, 100), 1.0, 1e-5);
  // cos 80° is about 0.174, so the bound of 0.18 sits just above the foreshortening of an upright
  // face seen ten degrees off the vertical.
  EXPECT_LT(CubeFaceVisibleShare(Rotation(0, 80), 2, 30, 100, 100), 0.18) << "a grazing face has no label";
}

TEST(ViewCube, FaceAndCornerAngles) {
  struct Case {
    int item;
    double azimuth, elevation;
  } cases[] = {{1, 0, 90},        {2, 0, -90},        {4, 180, 0},        {5, -90, 0},
               {11, 45, -35.264}, {14, -135, -35.264}, {16, -45, 35.264}, {17, 135, 35.264},
               {18, -135, 35.264}};
  for (const Case& c : cases) {
    // Both start at 7, which no case expects, so an angle left unwritten fails the comparison.
    double a = 7, e = 7;
    ASSERT_TRUE(ViewCubeFaceAngles(c.item, &a, &e)) << c.item;
    // The tolerance is finer than the rounding of 35.264 (the exact angle is about 35.26439), so
    // the corner items have to return the rounded figure.
    EXPECT_NEAR(a, c.azimuth, 1e-9) << c.item;
    EXPECT_NEAR(e, c.elevation, 1e-9) << c.item;
  }
  for (int bad : {0, 7, 10, 19, -1}) {
    double a = 7, e = 7;
    EXPECT_FALSE(ViewCubeFaceAngles(bad, &a, &e)) << bad;
    EXPECT_EQ(a, 7);
  }
}

TEST(ViewCube, HitTestPrefersCornersThenVisibleFaces) {
  const ViewRotation r = Rotation(-45, 35.264);
  const double size = 30, cx = 200, cy = 100;
  ViewPointF tri[3], ref;
  // Corner index 7 is item 11 + 7 = 18. The point tested is the centroid of its triangle, cut to
  // whole pixels because the hit test takes integers.
  CubeEdgeGeometry(r, 7, tri, &ref, cx, cy, size);
  const int x = static_cast<int>((tri[0].X + tri[1].X + tri[2].X) / 3);
  const int y = static_cast<int>((tri[0].Y + tri[1].Y + tri[2].Y) / 3);
  EXPECT_EQ(HitTestViewCube(r, x, y, size, cx, cy), 18);
  // The centre of the front face, far from every corner reference.
  ViewPointF front = ProjectCubePoint(r, 0, -1, 0, size, cx, cy);
  EXPECT_EQ(HitTestViewCube(r, static_cast<int>(front.X), static_cast<int>(front.Y), size, cx, cy), 3);
  // The back face's centre projects inside the cube but it is turned away.
  ViewPointF back = ProjectCubePoint(r, 0, 1, 0, size, cx, cy);
  EXPECT_NE(HitTestViewCube(r, static_cast<int>(back.X), static_cast<int>(back.Y), size, cx, cy), 4);
  // The pixel lies far outside a cube of size 30 centred at (200, 100); 0 is the answer for no
  // hit.
  EXPECT_EQ(HitTestViewCube(r, 0, 0, size, cx, cy), 0);
}

TEST(ViewCube, FillsFollowHoverOverActive) {
  EXPECT_EQ(CubeItemFill(3, true, true, true), 0xD7FF8C00u);
  EXPECT_EQ(CubeItemFill(16, false, true, true), 0xD23186FFu);
  EXPECT_EQ(CubeItemFill(1, false, false, false), 0xEBFAFBFDu);
  EXPECT_EQ(CubeItemFill(12, false, false, true), 0xE1464E5Eu);
}

}  // namespace view_cube_test
