/*
 * Checks the view arithmetic with exact numbers worked out by hand, mostly starting from a fresh
 * ViewState with offsets of 450 and a scale of 10. State carries over between calls within a test:
 * a first measure click prepares the second, a hold sets the anchor that later moves use, and a
 * zoom shifts both scale and offsets. Sentinel values such as -1, -7 and -99 in the outputs show
 * which ones a call leaves alone. The transform, marker and keypad functions change no state and
 * are checked by results alone.
 */
#include "view_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

// (460 - 450) * 10 / 100 is 1. The mouse is 10 above the origin, where screen Y is smaller, and
// the flip turns that -1 into 1.
TEST(ViewMeasure, PointAtLoadStateIsScaledAndFlipped) {
  ViewState s;
  float x = 0, y = 0;
  ViewMeasurePoint(s, &x, &y, 460, 440);
  EXPECT_FLOAT_EQ(x, 1.0f);
  EXPECT_FLOAT_EQ(y, 1.0f);
}

TEST(ViewMeasure, TwoClicksGiveScaledPointsAndDistanceOverHundred) {
  ViewState s;
  float d = -1, x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  ViewMeasureClick(s, &d, &x1, &y1, &x2, &y2, 450, 450);
  EXPECT_FLOAT_EQ(x1, 0.0f);
  EXPECT_FLOAT_EQ(y1, 0.0f);
  EXPECT_FLOAT_EQ(x2, -1.0f) << "the first click writes only the first point";
  EXPECT_FLOAT_EQ(d, -1.0f);
  EXPECT_TRUE(s.MeasureSecondClick);

  // Overwritten so that a second click writing the first point again would show.
  x1 = y1 = -7;
  ViewMeasureClick(s, &d, &x1, &y1, &x2, &y2, 460, 450);
  EXPECT_FLOAT_EQ(x2, 100.0f);
  EXPECT_FLOAT_EQ(y2, 0.0f);
  EXPECT_FLOAT_EQ(d, 1.0f);
  EXPECT_FLOAT_EQ(x1, -7.0f) << "the second click leaves the first point alone";
  EXPECT_FALSE(s.MeasureSecondClick);
}

TEST(ViewMeasure, SecondClickNegatesYAndMeasuresDiagonal) {
  ViewState s;
  float d = 0, x1, y1, x2, y2;
  ViewMeasureClick(s, &d, &x1, &y1, &x2, &y2, 450, 460);
  EXPECT_FLOAT_EQ(y1, -100.0f);
  // The stored first Y is not negated, so dy is 500 - 100 = 400 and dx is 300 - 0. The root is
  // 500, and a hundredth of it is 5.
  ViewMeasureClick(s, &d, &x1, &y1, &x2, &y2, 480, 500);  // 300 by 400 scaled
  EXPECT_FLOAT_EQ(x2, 300.0f);
  EXPECT_FLOAT_EQ(y2, -500.0f);
  EXPECT_FLOAT_EQ(d, 5.0f);
}

struct ZoomCase {
  float scale;
  int direction;
  float expected_scale;
};

TEST(ViewZoom, StepComesFromTheScaleBeforeTheChange) {
  // The pairs sit on both sides of the step limits: 9 still adds 1, 19.5 adds 2, 49 takes off 16
  // and 50 adds 32. Only the sign of the direction counts, so 5 and -5 move one step. Zooming out
  // is blocked at 1 or less, but the test looks at the scale before the step, so 1.5 does go down
  // to 0.5.
  const ZoomCase cases[] = {
      {10, 1, 12},  {9, 1, 10},    {10, -1, 8},  {19.5f, 1, 21.5f}, {20, 1, 24},  {30, 1, 38},
      {40, 1, 56},  {50, 1, 82},   {49, -1, 33}, {100, -1, 68},     {1.0f, -1, 1.0f},
      {0.5f, -1, 0.5f}, {1.5f, -1, 0.5f}, {12, 0, 12}, {12, -5, 10}, {12, 5, 14},
  };
  for (const ZoomCase& c : cases) {
    ViewState s;
    s.ViewScale = c.scale;
    EXPECT_FLOAT_EQ(ViewZoom(s, c.direction, 450, 450, 450), c.expected_scale)
        << "scale " << c.scale << " direction " << c.direction;
    EXPECT_FLOAT_EQ(s.ViewScale, c.expected_scale);
  }
}

TEST(ViewZoom, OffsetsMoveTowardTheZoomCentreAndBack) {
  ViewState s;
  ViewZoom(s, 1, 450, 450, 450);
  EXPECT_FLOAT_EQ(s.ViewOffsetX, 450.0f) << "zoom about the origin's own point keeps it";

  ViewState t;
  // X moves by 100 / 12 * 2, about 16.67, down to 433.33, and Y by as much up to 466.67. Z is
  // zoomed about its own offset and stays.
  ViewZoom(t, 1, 350, 550, 450);  // S' = 12, t = 2
  EXPECT_FLOAT_EQ(t.ViewOffsetX, 450.0f - 100.0f / 12.0f * 2.0f);
  EXPECT_FLOAT_EQ(t.ViewOffsetY, 450.0f + 100.0f / 12.0f * 2.0f);
  EXPECT_FLOAT_EQ(t.ViewOffsetZ, 450.0f);

  ViewState u;
  ViewZoom(u, -1, 350, 550, 450);  // S' = 8, t = 2
  EXPECT_FLOAT_EQ(u.ViewOffsetX, 100.0f / 8.0f * 2.0f + 450.0f);
  EXPECT_FLOAT_EQ(u.ViewOffsetY, -100.0f / 8.0f * 2.0f + 450.0f);
}

TEST(ViewZoom, OutAtScaleOneChangesNothing) {
  // The centre is far from the offsets, so they would shift visibly if the blocked step still
  // moved them.
  ViewState s;
  s.ViewScale = 1.0f;
  EXPECT_FLOAT_EQ(ViewZoom(s, -1, 0, 0, 0), 1.0f);
  EXPECT_FLOAT_EQ(s.ViewOffsetX, 450.0f);
}

TEST(ViewDrag, GrabbedPointFollowsTheMouse) {
  ViewState s;
  // The hold stores 450 - 100 = 350 as the anchor, and a move adds the mouse position to it: 110
  // gives 460. Moves leave the anchor alone, so returning to 100 restores 450 without drift.
  ViewHold(s, 100, 100, 0);
  ViewMove(s, 110, 95, 0);
  EXPECT_FLOAT_EQ(s.ViewOffsetX, 460.0f);
  EXPECT_FLOAT_EQ(s.ViewOffsetY, 445.0f);
  EXPECT_FLOAT_EQ(s.ViewOffsetZ, 450.0f);
  ViewMove(s, 100, 100, 0);
  EXPECT_FLOAT_EQ(s.ViewOffsetX, 450.0f);
}

TEST(ViewTransform, WorldToScreenFlipsYOnly) {
  ViewState s;
  float sx, sy, sz;
  ViewWorldToScreen(s, 100, 50, -20, 10, &sx, &sy, &sz);
  EXPECT_FLOAT_EQ(sx, 460.0f);
  EXPECT_FLOAT_EQ(sy, 445.0f);
  EXPECT_FLOAT_EQ(sz, 448.0f);
}

TEST(ViewTransform, CrossMarkerEndPoints) {
  float p[12];
  // The Z tick uses c for both of its coordinates: x is 3 + 200 + 1 = 204, and y is 3 + 400 less
  // and plus 20.
  ViewCrossMarker(100, 50, 30, 10, 200, 300, 400, p);  // a = 210, b = 305, c = 3
  const float expected[12] = {190, 306, 230, 306, 211, 285, 211, 325, 204, 383, 204, 423};
  for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(p[i], expected[i]) << "p" << (i + 1);
}

struct KeypadCase {
  const char* text;
  bool accepted;
  float value;
};

TEST(KeypadParser, AcceptsUpToThreeCharactersAfterThePoint) {
  // The limit counts all characters after the first point, not just digits: "7.5a" has two and
  // passes, "3." has none and "3.0625" has four. "1e999" fails earlier, since it overflows even a
  // double.
  const KeypadCase cases[] = {
      {"3", true, 3.0f},         {"3.5", true, 3.5f},       {"3.125", true, 3.125f},
      {"7.5a", true, 7.5f},      {"-2.25", true, -2.25f},   {"  12", true, 12.0f},
      {"+4.1", true, 4.1f},      {".5", true, 0.5f},        {"12abc", true, 12.0f},
      {"1e3", true, 1000.0f},    {"0", true, 0.0f},
      {"3.", false, 0},          {"3.0625", false, 0},      {"abc", false, 0},
      {"", false, 0},            {"   ", false, 0},          {"-", false, 0},
      {"+-3", false, 0},         {"1e999", false, 0},       {"1.2.3", true, 1.2f},  // three characters follow the first point
      {".", false, 0},
  };
  for (const KeypadCase& c : cases) {
    float value = -99.0f;
    EXPECT_EQ(ParseKeypadNumber(c.text, &value), c.accepted) << '"' << c.text << '"';
    if (c.accepted) EXPECT_FLOAT_EQ(value, c.value) << '"' << c.text << '"';
    else EXPECT_FLOAT_EQ(value, -99.0f) << "a refused text leaves the value: " << c.text;
  }
}

TEST(KeypadParser, ValueBeyondFloatRangeNarrowsToInfinity) {
  float value = 0;
  // 1e300 fits a double, so parsing succeeds and only the narrowing to float gives infinity.
  ASSERT_TRUE(ParseKeypadNumber("1e300", &value));
  EXPECT_TRUE(std::isinf(value));
  EXPECT_FALSE(ParseKeypadNumber("1", nullptr));
}
