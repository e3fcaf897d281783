// The drawing kit: the rounded paths stay inside their rectangles with the
// radius they are meant to have, and a panel's back buffer is kept while its
// size stays and replaced without a leak when it changes.
#include "draw_kit_win.h"

#include <gtest/gtest.h>

#include "win_test_support.h"

namespace {

Gdiplus::RectF BoundsOf(const Gdiplus::GraphicsPath& path) {
  Gdiplus::RectF r;
  path.GetBounds(&r);
  return r;
}

void ExpectRect(const Gdiplus::RectF& r, float x, float y, float w, float h) {
  EXPECT_NEAR(r.X, x, 0.01f);
  EXPECT_NEAR(r.Y, y, 0.01f);
  EXPECT_NEAR(r.Width, w, 0.01f);
  EXPECT_NEAR(r.Height, h, 0.01f);
}

TEST(DrawKit, OversizedRadiusGivesRoundedEndsInsideTheRectangle) {
  EnsureGdiplus();
  auto path = CreateRoundRectPath(10, 20, 40, 100, 50);  // corner boxes 40 wide
  ExpectRect(BoundsOf(*path), 10, 20, 40, 100);
  EXPECT_TRUE(path->IsVisible(30, 21));   // top of the round end
  EXPECT_FALSE(path->IsVisible(12, 22));  // its corner is cut away
  EXPECT_TRUE(path->IsVisible(12, 70));   // straight side
}

TEST(DrawKit, ClampedRadiusIsHalfTheShorterSide) {
  EnsureGdiplus();
  Gdiplus::GraphicsPath path;
  AddClampedRoundRectToPath(path, Gdiplus::RectF(0, 0, 100, 40), 30);  // radius 20
  ExpectRect(BoundsOf(path), 0, 0, 100, 40);
  EXPECT_TRUE(path.IsVisible(2, 20));
  EXPECT_FALSE(path.IsVisible(4, 4));
}

TEST(DrawKit, RoundRectAddsAClosedFigureToAnExistingPath) {
  EnsureGdiplus();
  Gdiplus::GraphicsPath path;
  AddRoundRectToPath(path, 0.5f, 0.5f, 200, 100, 14);
  AddRoundRectToPath(path, 300, 0, 50, 50, 8);
  ExpectRect(BoundsOf(path), 0.5f, 0, 349.5f, 100.5f);
  EXPECT_TRUE(path.IsVisible(100, 50));
  EXPECT_TRUE(path.IsVisible(325, 25));
  EXPECT_FALSE(path.IsVisible(250, 50));
}

TEST(DrawKit, OffscreenBufferIsKeptWhileTheSizeStays) {
  HDC screen = GetDC(nullptr);
  OffscreenCache cache;
  HDC dc = GetOffscreenDC(cache, screen, 64, 32);
  ASSERT_NE(dc, nullptr);
  HBITMAP first = cache.bitmap;
  EXPECT_EQ(cache.width, 64);
  EXPECT_EQ(cache.height, 32);
  SetPixel(dc, 5, 5, RGB(10, 200, 30));
  EXPECT_EQ(GetOffscreenDC(cache, screen, 64, 32), dc);
  EXPECT_EQ(cache.bitmap, first);
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(10, 200, 30));

  GetOffscreenDC(cache, screen, 0, 20);
  EXPECT_EQ(cache.width, 1);
  EXPECT_EQ(cache.height, 20);
  EXPECT_EQ(GetObjectType(first), 0u) << "the previous bitmap leaked";
  EXPECT_NE(cache.stockBitmap, nullptr);

  // The cache lives for the process in the program; a test frees its own.
  SelectObject(cache.memoryDC, cache.stockBitmap);
  DeleteObject(cache.bitmap);
  DeleteDC(cache.memoryDC);
  ReleaseDC(nullptr, screen);
}

}  // namespace
