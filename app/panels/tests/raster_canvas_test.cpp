// The rasterizer of the preview's layers: which pixels a line, a dash, a
// polygon, a disc and a rounded rectangle touch, how colours blend, and
// that nothing is drawn outside the canvas or for points that are no
// numbers.
#include "raster_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace raster_canvas_test {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;

// Owns the pixels and a view that points into them. The vector is declared first because members
// are built in that order and the view takes its address. A copy would still draw into the buffer
// of the original.
struct Canvas {
  Canvas(int w, int h) : pixels(static_cast<size_t>(w) * h, kBlack), canvas{pixels.data(), w, h, w} {}
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * canvas.width + x]; }
  int Red(int x, int y) const { return (At(x, y) >> 16) & 0xFF; }
  int Green(int x, int y) const { return (At(x, y) >> 8) & 0xFF; }
  // Counts even the faintest change from black, so 0 proves that nothing was drawn.
  int Lit() const {
    int n = 0;
    for (uint32_t p : pixels) n += p != kBlack;
    return n;
  }
  std::vector<uint32_t> pixels;
  RasterCanvas canvas;
};

TEST(RasterCanvas, LinesCoverTheirPixelsAndStopShortOfTheirEnd) {
  struct Case {
    const char* name;
    RasterPoint a, b;
    int onX, onY;    // a pixel the line covers fully
    int offX, offY;  // one it must not touch
  } cases[] = {
      {"horizontal", {10, 20.5f}, {30, 20.5f}, 15, 20, 15, 22},
      {"vertical", {40.5f, 5}, {40.5f, 45}, 40, 30, 42, 30},
      {"diagonal", {5, 5}, {45, 45}, 25, 25, 25, 35},
      {"right to left", {30, 10.5f}, {10, 10.5f}, 20, 10, 20, 12},
      {"end column left out", {10, 30.5f}, {20, 30.5f}, 19, 30, 20, 30},
  };
  for (const Case& c : cases) {
    Canvas k(50, 50);
    RasterLine(k.canvas, c.a, c.b, kRed, 1.0f);
    EXPECT_EQ(k.At(c.onX, c.onY), kRed) << c.name;
    EXPECT_EQ(k.At(c.offX, c.offY), kBlack) << c.name;
  }
}

TEST(RasterCanvas, JoinedSegmentsBlendTheJoinOnce) {
  // Alpha 0x80 over black gives a red of about 128. A join drawn by both segments would reach
  // about 192, above the limit of 160 below.
  const uint32_t half = 0x80FF0000u;
  Canvas whole(40, 10), joined(40, 10);
  RasterLine(whole.canvas, {2, 4.5f}, {30, 4.5f}, half, 1.0f);
  RasterStroke stroke(joined.canvas, RasterPen{half, 1.0f, 0, 0});
  stroke.MoveTo({2, 4.5f});
  stroke.LineTo({10, 4.5f});
  stroke.LineTo({18, 4.5f});
  stroke.LineTo({30, 4.5f});
  for (int x = 0; x < 40; ++x) EXPECT_EQ(joined.At(x, 4), whole.At(x, 4)) << "column " << x;
  EXPECT_GT(whole.Red(10, 4), 100);
  EXPECT_LT(whole.Red(10, 4), 160) << "half the colour, not blended twice";
}

TEST(RasterCanvas, DashesRunOnAcrossJoinsAndStartAgainOnMove) {
  Canvas k(40, 10);
  // The pen draws 3 px and skips 1. The first segment ends 5 px in, which is 1 px into the second
  // dash, so the next segment must draw two more before its gap at column 7.
  RasterStroke stroke(k.canvas, RasterPen{kRed, 1.0f, 3, 1});
  stroke.MoveTo({0, 2.5f});
  stroke.LineTo({5, 2.5f});
  stroke.LineTo({16, 2.5f});  // the pattern goes on from 5 px
  const std::string want = "***-***-***-***-";
  std::string row;
  // A pixel that is only partly covered shows as '?', so a dash that does not end on a pixel
  // border fails too.
  for (int x = 0; x < 16; ++x) row += k.At(x, 2) == kRed ? '*' : (k.At(x, 2) == kBlack ? '-' : '?');
  EXPECT_EQ(row, want);
  stroke.MoveTo({2, 6.5f});
  // Counted from the move, columns 2 to 4 are dash and column 5 is the gap.
  stroke.LineTo({8, 6.5f});
  EXPECT_EQ(k.At(2, 6), kRed) << "a move starts the pattern with a dash";
  EXPECT_EQ(k.At(5, 6), kBlack);
}

TEST(RasterCanvas, FarAndBadPointsDrawOnlyWhatShows) {
  Canvas k(50, 50);
  RasterLine(k.canvas, {-1e7f, 10.5f}, {1e7f, 10.5f}, kRed, 1.0f);
  for (int x = 0; x < 50; ++x) EXPECT_EQ(k.At(x, 10), kRed) << "column " << x;
  EXPECT_EQ(k.Lit(), 50);
  // Ends a million canvases away, the line through the canvas at
  // y = x / 2: where it lies must not be lost to the far ends.
  Canvas far(50, 50);
  // Near 1e12 neighbouring floats lie 65536 apart, so a position worked out from an end could miss
  // the canvas altogether. The line may share its colour between two rows, hence the limit of 100
  // instead of full red.
  RasterLine(far.canvas, {-1e12f, -0.5e12f}, {1e12f, 0.5e12f}, kRed, 1.0f);
  for (int x = 1; x < 50; x += 7) EXPECT_GT(far.Red(x, x / 2), 100) << "column " << x;
  EXPECT_LT(far.Lit(), 150);
  // Ends at the edge of what a float holds: no digits are left to place
  // the line by; it may be left out, but nothing wild is drawn.
  Canvas absurd(50, 50);
  RasterLine(absurd.canvas, {-1.5e38f, -0.75e38f}, {1.5e38f, 0.75e38f}, kRed, 1.0f);
  // The width of this line, 6e38, is more than a float can hold and becomes infinity, while the
  // 3e38 of the line before still fits.
  RasterLine(absurd.canvas, {-3e38f, 10}, {3e38f, 40}, kRed, 1.0f);
  EXPECT_LT(absurd.Lit(), 150);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Canvas bad(50, 50);
  RasterLine(bad.canvas, {nan, 1}, {20, 20}, kRed, 1.0f);
  RasterLine(bad.canvas, {1, 1}, {inf, 20}, kRed, 1.0f);
  RasterFillDisc(bad.canvas, {nan, 5}, 10, kRed);
  // One bad corner is enough to drop the whole polygon.
  const RasterPoint poly[3] = {{1, 1}, {inf, 1}, {5, 9}};
  RasterFillPolygon(bad.canvas, poly, 3, kRed);
  // These points are good numbers, but the line lies above and left of the canvas, even with its
  // width of 3.
  RasterLine(bad.canvas, {-20, -20}, {-5, -30}, kRed, 3.0f);
  EXPECT_EQ(bad.Lit(), 0);
}

TEST(RasterCanvas, PolygonsFillPixelCentresInside) {
  Canvas k(20, 20);
  // A pixel belongs to the square when its centre does: centres 4.5 to 9.5 give 6 x 6 = 36 pixels,
  // and column 10 with its centre at 10.5 stays out.
  const RasterPoint square[4] = {{4, 4}, {10, 4}, {10, 10}, {4, 10}};
  RasterFillPolygon(k.canvas, square, 4, kRed);
  EXPECT_EQ(k.Lit(), 36);
  EXPECT_EQ(k.At(4, 4), kRed);
  EXPECT_EQ(k.At(9, 9), kRed);
  EXPECT_EQ(k.At(10, 9), kBlack);
  Canvas faint(20, 20);
  RasterFillPolygon(faint.canvas, square, 4, 0x40FFFFFFu);
  EXPECT_NEAR(faint.Red(6, 6), 64, 2) << "a quarter of white over black";
}

TEST(RasterCanvas, DiscsAndRoundedRectanglesHaveSoftEdges) {
  Canvas disc(30, 30);
  // The 10 is the diameter: the rim is at x = 20, so pixel 19 is inside and pixel 20 lies beyond
  // it. With a radius of 10, pixel 20 would be fully red.
  RasterFillDisc(disc.canvas, {15, 15}, 10, kRed);
  EXPECT_EQ(disc.At(15, 15), kRed);
  EXPECT_EQ(disc.At(15, 25), kBlack);
  EXPECT_GT(disc.Red(19, 15), 0);  // the rim, partly covered
  EXPECT_LT(disc.Red(20, 15), 255);

  Canvas card(60, 40);
  // The rectangle spans rows 5 to 34 and fades from red to green. Rows 6 and 33 are close to its
  // ends but not on them, so the limits leave room for a little of the other colour.
  RasterFillRoundRect(card.canvas, 5, 5, 50, 30, 8, 0xFFFF0000u, 0xFF00FF00u);
  EXPECT_EQ(card.At(5, 5), kBlack) << "the corner is cut away";
  EXPECT_GT(card.Red(30, 6), 200) << "the top takes the top colour";
  EXPECT_GT(card.Green(30, 33), 200) << "the bottom the bottom colour";
  EXPECT_EQ(card.At(2, 20), kBlack);

  Canvas outline(60, 40);
  RasterStrokeRoundRect(outline.canvas, 5, 5, 50, 30, 8, kRed, 2.0f);
  EXPECT_GT(outline.Red(30, 5), 200) << "on the top edge";
  EXPECT_EQ(outline.At(30, 20), kBlack) << "inside stays";
  EXPECT_GT(outline.Red(5, 20), 200) << "on the left edge";
  EXPECT_EQ(outline.At(8, 8), kBlack) << "inside the rounded corner";
}

TEST(RasterCanvas, ColoursBlendByAlphaAndStayOpaque) {
  EXPECT_EQ(RasterOver(0xFFFF0000u, 0xFF000000u), 0xFFFF0000u);
  // With alpha 0 the colour bits of the source must not show.
  EXPECT_EQ(RasterOver(0x00FF0000u, 0xFF102030u), 0xFF102030u);
  const uint32_t half = RasterOver(0x80FFFFFFu, 0xFF000000u);
  EXPECT_EQ(half >> 24, 0xFFu);
  EXPECT_NEAR(static_cast<int>(half & 0xFF), 128, 1);
  Canvas k(4, 4);
  // The last argument scales the colour's own alpha: 128 turns opaque white into about half.
  RasterBlend(k.canvas, 1, 1, 0xFFFFFFFFu, 128);
  EXPECT_NEAR(k.Red(1, 1), 128, 1);
  // Without a bounds check this would write to index 9 * 4 + 9 = 45 of a buffer of 16 pixels.
  RasterBlend(k.canvas, 9, 9, 0xFFFFFFFFu, 256);  // outside: nothing
  EXPECT_EQ(k.Lit(), 1);
}

TEST(RasterCanvas, DashesOfASegmentPartlyOffTheCanvasFallAsOnACanvasHoldingItWhole) {
  // Only the part over the canvas is walked: the pattern must still stand
  // where the whole walk puts it, on the segment and on the next one.
  struct Case {
    // The shifts are whole pixels, so both canvases see the same position within a pixel. In the
    // third case the first segment runs above both canvases; its 6000 px draw nothing but still
    // move the pattern on.
    const char* name;
    std::vector<RasterPoint> points;
    float shift;  // where the small canvas stands on the big one
  } cases[] = {
      {"enters from far left", {{-4000, 2.5f}, {36, 2.5f}, {36, 6.5f}, {0, 6.5f}}, 4000},
      {"leaves far right and comes back", {{0.5f, 2.5f}, {4001, 2.5f}, {4001, 6.5f}, {0, 6.5f}}, 0},
      {"passes by outside, then crosses", {{-3000, -50}, {3000, -50}, {-1000, 6.5f}, {39, 6.5f}}, 3000},
  };
  for (const Case& c : cases) {
    Canvas small(40, 10), big(8200, 10);
    RasterStroke a(small.canvas, RasterPen{kRed, 1.0f, 3, 2});
    RasterStroke b(big.canvas, RasterPen{kRed, 1.0f, 3, 2});
    a.MoveTo(c.points[0]);
    b.MoveTo({c.points[0].x + c.shift, c.points[0].y});
    for (size_t i = 1; i < c.points.size(); ++i) {
      a.LineTo(c.points[i]);
      b.LineTo({c.points[i].x + c.shift, c.points[i].y});
    }
    // The compared lines lie on rows 2 and 6. Columns 1 to 34 leave out the path's ends and the
    // upright link at x = 36.
    for (int y : {2, 6}) {
      std::string want, got;
      for (int x = 1; x < 35; ++x) {
        got += small.At(x, y) == kRed ? '*' : '-';
        want += big.At(x + static_cast<int>(c.shift), y) == kRed ? '*' : '-';
      }
      EXPECT_EQ(got, want) << c.name << ", row " << y;
    }
  }
}

TEST(RasterCanvas, ImagesBlendTheirStraightAlphaAndClipToTheCanvas) {
  const uint32_t image[4] = {0xFFFF0000u, 0x00FFFFFFu, 0x80FFFFFFu, 0xFF00FF00u};
  // The view has no form for constant pixels, hence the cast. The image may only be read through
  // it, as writing to a const array is undefined.
  const RasterCanvas picture{const_cast<uint32_t*>(image), 2, 2, 2};
  Canvas k(4, 4);
  RasterDrawImage(k.canvas, 1, 1, picture);
  EXPECT_EQ(k.At(1, 1), kRed) << "opaque replaces";
  EXPECT_EQ(k.At(2, 1), kBlack) << "clear keeps";
  EXPECT_EQ(k.At(1, 2), RasterOver(0x80FFFFFFu, kBlack)) << "half blends as a colour over the pixel";
  EXPECT_EQ(k.At(2, 2), 0xFF00FF00u);
  Canvas corner(4, 4);
  RasterDrawImage(corner.canvas, -1, 3, picture);  // only the top right pixel lands
  EXPECT_EQ(corner.Lit(), 0) << "that pixel is clear";
  // Here only the bottom left pixel lands, at (3, 0): the row above and the column to the right
  // are cut off.
  RasterDrawImage(corner.canvas, 3, -1, picture);
  EXPECT_EQ(corner.At(3, 0), RasterOver(0x80FFFFFFu, kBlack));
  EXPECT_EQ(corner.Lit(), 1);
}

TEST(RasterCanvas, InkBoundsAreTheSmallestRectangleOfPixelsNotClear) {
  // Right and bottom are exclusive: a single pixel at (3, 2) gives 3, 2, 4, 3.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> inked;
    bool any;
    int l, t, r, b;
  } cases[] = {
      {"nothing", {}, false, 0, 0, 0, 0},
      {"one pixel", {{3, 2}}, true, 3, 2, 4, 3},
      {"two corners", {{0, 4}, {5, 0}}, true, 0, 0, 6, 5},
  };
  for (const Case& c : cases) {
    // The clear pixels are white and the ink is black with the lowest alpha above 0, so only the
    // alpha can tell them apart.
    std::vector<uint32_t> bits(6 * 5, 0x00FFFFFFu);
    for (auto [x, y] : c.inked) bits[static_cast<size_t>(y) * 6 + x] = 0x01000000u;
    // Starting at -1 shows that the zeros expected for an empty picture are written by the call.
    int32_t l = -1, t = -1, r = -1, b = -1;
    EXPECT_EQ(RasterInkBounds(RasterCanvas{bits.data(), 6, 5, 6}, &l, &t, &r, &b), c.any) << c.name;
    EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{c.l, c.t, c.r, c.b})) << c.name;
  }
}

}  // namespace raster_canvas_test
