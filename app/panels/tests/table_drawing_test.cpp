// The machine table: the grid step, the rulers' visibility and reading
// direction, the machine-zero corner and the tool sensor.
#include "table_drawing.h"

#include <gtest/gtest.h>

namespace table_drawing_test {

TEST(TableDrawing, GridStepAdaptsToZoomAndLineCount) {
  EXPECT_EQ(TableGridStep(1.0, 750, 500), 25);
  // The step keeps lines about 25 pixels apart: 25 / 0.1 = 250.
  EXPECT_EQ(TableGridStep(0.1, 750, 500), 250);
  // The extents are half sizes, so 5 mm would take 1500 / 5 + 2500 / 5 = 800 lines, and the next
  // larger step is used.
  EXPECT_EQ(TableGridStep(5.0, 750, 1250), 10) << "5 mm would need 800 lines";
  // 25 pixels would call for 25000 mm here; the steps end at 2000.
  EXPECT_EQ(TableGridStep(0.001, 750, 500), 2000);
  // From -750 to 750 there are 60 intervals of 25, and so 61 lines. A step of 0 gives no lines and
  // must not be divided by.
  EXPECT_EQ(TableGridLineCount(750, 25), 61);
  EXPECT_EQ(TableGridLineCount(750, 0), 0);
}

TEST(TableDrawing, MachineZeroFollowsTheHomeCorner) {
  TableGeometry g;
  g.TravelX = 1500;
  g.TravelY = 1000;
  TableZeroPoints p = TableZeroPointsOf(g);
  // The table is centred on the origin, so a travel of 1500 x 1000 puts the corners at 750 and 500
  // on either side. M is the home corner, and PX and PY are the far ends of the edges leaving it.
  EXPECT_EQ(p.M.X, -750);
  EXPECT_EQ(p.M.Y, -500);
  EXPECT_EQ(p.PX.X, 750);  // B
  EXPECT_EQ(p.PY.Y, 500);  // D
  g.Corner = HomeCorner::TopRight;
  p = TableZeroPointsOf(g);
  EXPECT_EQ(p.M.X, 750);
  EXPECT_EQ(p.M.Y, 500);
  EXPECT_EQ(p.PX.X, -750);  // D
  EXPECT_EQ(p.PY.Y, -500);  // B
}

TEST(TableDrawing, RulerHidesWhenShortAndNeverReadsUpsideDown) {
  EXPECT_FALSE(TableRulerGeometry({0, 0}, {39, 0}, {20, -50}).Visible);
  RulerGeometry r = TableRulerGeometry({200, 100}, {0, 100}, {100, 0});  // runs right to left
  ASSERT_TRUE(r.Visible);
  EXPECT_NEAR(r.AngleDegrees, 0, 1e-4);
  // Screen y grows downwards and the centre is above the edge, so outward means larger y: the line
  // is 10 below the edge at 100 and the text 23 below.
  EXPECT_NEAR(r.LineFrom.Y, 110, 1e-4) << "outward from the table centre";
  EXPECT_NEAR(r.TextCentre.Y, 123, 1e-4);
  EXPECT_EQ(TableRulerText(true, 1500), L"X  1500 mm");
  EXPECT_EQ(TableRulerText(false, 1000), L"Y  1000 mm");
}

TEST(TableDrawing, ArrowKeepsItsLengthAndSkipsDegenerateAxes) {
  ArrowGeometry a;
  // The two points are only about 1.4 pixels apart, too little to give a direction.
  EXPECT_FALSE(TableArrowGeometry({10, 10}, {11, 11}, &a));
  ASSERT_TRUE(TableArrowGeometry({0, 0}, {300, 0}, &a));
  // The tip stays at 46 although the axis point is 300 away, and the label's centre follows 11
  // further on.
  EXPECT_FLOAT_EQ(a.Tip.X, 46);
  EXPECT_FLOAT_EQ(a.LabelCentre.X, 57);
}

TEST(TableDrawing, ZeroLabelStandsAwayFromTheCentre) {
  const ZeroLabelPlacement p = MachineZeroLabelPlacement({0, 200}, {100, 100});
  // The marker is to the left of the centre and below it, so the label goes further left and
  // further down.
  EXPECT_EQ(p.Horizontal, -1);
  EXPECT_EQ(p.Vertical, 1);
  EXPECT_LT(p.At.X, 0);
}

TEST(TableDrawing, ZeroLabelMovesRightWhenItWouldReachUnderTheReadoutCard) {
  // The marker at x 380 with the centre up to the right: laid out to the left.
  const ZeroLabelPlacement left = MachineZeroLabelPlacement({380, 330}, {700, 330});
  ASSERT_EQ(left.Horizontal, -1);
  const struct {
    const char* what;
    float width, clearRight;
    bool moved;
  } cases[] = {
      {"clear of the card", 10, 352, false},
      {"just clear", 380 - 14 - 352.0f, 352, false},
      {"one pixel under", 380 - 14 - 351.0f, 352, true},
      {"a long label", 91, 352, true},
      {"no card", 91, -1e9f, false},
  };
  for (const auto& c : cases) {
    const ZeroLabelPlacement p = KeepZeroLabelClear(left, {380, 330}, c.width, c.clearRight);
    if (!c.moved) {
      EXPECT_EQ(p.Horizontal, left.Horizontal) << c.what;
      EXPECT_FLOAT_EQ(p.At.X, left.At.X) << c.what;
      continue;
    }
    EXPECT_EQ(p.Horizontal, 1) << c.what;
    EXPECT_EQ(p.Vertical, 1) << c.what;
    EXPECT_GE(p.At.X, c.clearRight) << c.what;
    EXPECT_GT(p.At.Y, 330) << c.what;
  }
}

TEST(TableDrawing, SensorInsideOnlyWithAProgramUnderIt) {
  EXPECT_TRUE(SensorInsideProgram(10, 10, 5, 0, 0, -5, 100, -5, 100));
  EXPECT_FALSE(SensorInsideProgram(10, 10, 0, 0, 0, -5, 100, -5, 100));
  EXPECT_FALSE(SensorInsideProgram(200, 10, 5, 0, 0, -5, 100, -5, 100));
  // 120 - 20 = 100 just touches the program's edge, and touching counts as inside. At 200 the
  // nearest point would be 180.
  EXPECT_TRUE(SensorInsideProgram(120, 10, 5, 0, 0, -5, 100, -5, 100)) << "the 20 mm radius reaches";
  EXPECT_EQ(ToolSensorLabel(true, 1), L"TOOL SENSOR \x2013 inside program area");
}

TEST(TableDrawing, HullOfACylinderSilhouette) {
  const ViewPointF pts[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}, {5, 0}};
  ViewPointF hull[12];
  // Only the four corners remain: (5,5) lies inside, and (5,0) lies on the edge between two
  // corners.
  EXPECT_EQ(ConvexHull(pts, 6, hull), 4);
  const ViewPointF line[] = {{0, 0}, {1, 1}, {2, 2}};
  EXPECT_LT(ConvexHull(line, 3, hull), 3) << "a flat silhouette is not drawn";
}

}  // namespace table_drawing_test
