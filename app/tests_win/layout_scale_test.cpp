// The layout arithmetic of the window tree: which reference layout a screen
// gets, the scale that keeps every panel on screen, and the rescale of a
// recorded rectangle.
#include "layout_scale.h"

#include <gtest/gtest.h>

namespace {

// One screen size and the scale it must get. The expected value is written as a ratio, so it is as
// exact as a double allows.
struct ScaleCase {
  int32_t width, height;  // client area, px
  double scale;           // expected
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class ScaleForScreen : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleForScreen, KeepsTheWholeReferenceLayoutInside) {
  const ScaleCase& c = GetParam();
  // The last argument is the previous scale, which comes back when a side is zero. No screen in
  // this list has a zero side.
  const double s = ChooseUiScale(c.width, c.height, LayoutBaseWidthFor(c.width, c.height),
                                 LayoutBaseHeightFor(c.width, c.height), 1.0);
  EXPECT_DOUBLE_EQ(s, c.scale);
  // Every child of the reference layout ends inside the client area.
  const ReferenceLayout l = ReferenceLayoutFor(c.width, c.height);
  for (const LayoutRect& r : {l.status_header, l.side_button_strip, l.main_panel, l.menu_button, l.jog_panel,
                              l.spindle_panel, l.feed_panel, l.program_panel}) {
    // Position and size are cut down separately, so their sum can fall short of the exact scaled
    // edge but not pass it. At 1366x768 the program panel's x is 1085 * 768 / 1080 = 771.6, which
    // becomes 771.
    const LayoutRect q = ScaleLayoutRect(r, s);
    EXPECT_LE(q.x + q.width, c.width) << r.x << "," << r.y;
    EXPECT_LE(q.y + q.height, c.height) << r.x << "," << r.y;
  }
}

// The smaller of the two ratios wins: 1366x768 gives 0.7115 across and 0.7111 down, so 0.7111. The
// square 1024x1024 counts as portrait, with base 1080x1920, so its height ratio 0.533 beats 0.948.
INSTANTIATE_TEST_SUITE_P(
    Screens, ScaleForScreen,
    testing::Values(ScaleCase{1920, 1080, 1.0}, ScaleCase{1080, 1920, 1.0},
                    ScaleCase{1366, 768, 768.0 / 1080},    // the height ratio is the smaller one
                    ScaleCase{2560, 1080, 1.0},            // wide: the height limits
                    ScaleCase{768, 1366, 768.0 / 1080},    // portrait laptop: portrait layout
                    ScaleCase{1920, 1200, 1.0}, ScaleCase{3840, 2160, 2.0}, ScaleCase{1024, 1024, 1024.0 / 1920}));

TEST(LayoutScale, MinimisedWindowKeepsThePreviousScale) {
  // A plain smallest ratio would be 0 here and shrink every panel to nothing. One zero side is
  // enough to keep 0.75.
  EXPECT_DOUBLE_EQ(ChooseUiScale(0, 0, 1920, 1080, 0.75), 0.75);
  EXPECT_DOUBLE_EQ(ChooseUiScale(0, 768, 1920, 1080, 0.75), 0.75);
  EXPECT_DOUBLE_EQ(ChooseUiScale(1366, 0, 1920, 1080, 0.75), 0.75);
}

TEST(LayoutScale, OrientationTestIsTheSameForLayoutAndBase) {
  struct Case {
    int32_t w, h;
    bool portrait;
  };
  // The square 1000x1000 pins the tie: equal sides are portrait. Base width and layout must agree
  // on it, or the scale would be worked out for the other layout.
  for (const Case& c : {Case{1920, 1080, false}, Case{1080, 1920, true}, Case{768, 1366, true},
                        Case{2560, 1080, false}, Case{1000, 1000, true}}) {
    EXPECT_EQ(IsPortraitScreen(c.w, c.h), c.portrait) << c.w << "x" << c.h;
    EXPECT_EQ(LayoutBaseWidthFor(c.w, c.h), c.portrait ? 1080 : 1920);
    const ReferenceLayout l = ReferenceLayoutFor(c.w, c.h);
    EXPECT_EQ(l.status_header.width, c.portrait ? 1080 : 1920);
    EXPECT_EQ(l.program_panel.x, c.portrait ? 0 : 1085);
  }
}

TEST(LayoutScale, SplashSitsAtItsPlaceForEachScreen) {
  struct Case {
    int32_t w, h, x, y;
  };
  // On the two reference sizes the splash is centred across, (1920 - 1000) / 2 = 460 and (1080 -
  // 1000) / 2 = 40, and sits 100 above the vertical centre. The other two sizes share one fixed
  // place.
  for (const Case& c : {Case{1920, 1080, 460, 90}, Case{1080, 1920, 40, 510}, Case{1920, 1200, 180, 60},
                        Case{1366, 768, 180, 60}}) {
    const LayoutRect s = ReferenceLayoutFor(c.w, c.h).splash;
    EXPECT_EQ(s.x, c.x) << c.w << "x" << c.h;
    EXPECT_EQ(s.y, c.y) << c.w << "x" << c.h;
    EXPECT_EQ(s.width, 1000);
    EXPECT_EQ(s.height, 700);
  }
}

TEST(LayoutScale, RescaleTruncatesEachProductTowardsZero) {
  // Rounding to nearest would give 772, 591 and 740 for x, width and height, so these numbers tell
  // the two ways apart.
  const LayoutRect r = ScaleLayoutRect({1085, 30, 830, 1040}, 1366.0 / 1920);
  EXPECT_EQ(r.x, 771);  // 771.94
  EXPECT_EQ(r.y, 21);   // 21.34
  EXPECT_EQ(r.width, 590);
  EXPECT_EQ(r.height, 739);
}

}  // namespace
