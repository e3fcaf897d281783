// Theme brushes, the light-or-dark rule and the drawing kit: the palettes'
// brushes replace each other without leaks, the class brush of the main
// window is swapped and the old one deleted, the rounded paths stay inside
// their rectangles, and the back buffer is kept while its size stays.
#include "theme_win.h"

#include <gtest/gtest.h>

#include "draw_kit_win.h"
#include "win_test_support.h"

namespace {

struct LumaCase {
  Gdiplus::ARGB colour;
  bool light;
};

class LightOrDark : public testing::TestWithParam<LumaCase> {};

TEST_P(LightOrDark, FollowsTheLuma) { EXPECT_EQ(IsLightBackground(GetParam().colour), GetParam().light); }

INSTANTIATE_TEST_SUITE_P(Cases, LightOrDark,
                         testing::Values(LumaCase{0xFF808080u, false},  // luma exactly 128: dark
                                         LumaCase{0xFF818181u, true}, LumaCase{0xFF7F7F7Fu, false},
                                         LumaCase{DarkPalette.slot[0], false}, LumaCase{LightPalette.slot[0], true},
                                         LumaCase{0xFF181A1Du, false},
                                         LumaCase{0x00FFFFFFu, true},    // alpha is not read
                                         LumaCase{0xFF00FF00u, true},    // 0.587 x 255
                                         LumaCase{0xFFFF0000u, false},   // 0.299 x 255
                                         LumaCase{0xFF0000FFu, false}));

class Theme : public testing::Test {
 protected:
  void SetUp() override { EnsureGdiplus(); }
  void TearDown() override { ReleaseThemeObjects(); }
};

TEST_F(Theme, BrushesCarryThePaletteSlots) {
  ApplyThemePaletteTo(DarkPalette, nullptr);
  ASSERT_NE(BackgroundBrush(), nullptr);
  ASSERT_NE(ForegroundBrush(), nullptr);
  EXPECT_EQ(PanelBackgroundColour(), DarkPalette.slot[0]);
  Gdiplus::Color fg;
  ForegroundBrush()->GetColor(&fg);
  EXPECT_EQ(fg.GetValue(), DarkPalette.slot[1]);
  EXPECT_FALSE(PanelBackgroundIsLight());
  ApplyThemePaletteTo(LightPalette, nullptr);
  EXPECT_EQ(PanelBackgroundColour(), LightPalette.slot[0]);
  EXPECT_TRUE(PanelBackgroundIsLight());
}

TEST_F(Theme, WithoutBrushPanelsTakeTheFallbackColour) {
  ApplyThemePaletteTo(LightPalette, nullptr);
  ReleaseThemeObjects();
  EXPECT_EQ(BackgroundBrush(), nullptr);
  EXPECT_EQ(ForegroundBrush(), nullptr);
  EXPECT_EQ(PanelBackgroundColour(), kFallbackBackgroundColour);
}

TEST_F(Theme, ClassBrushIsReplacedAndTheOldOneDeleted) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"OrvikThemeTestMain";
  HBRUSH first = CreateClassBackgroundBrush(DarkPalette);
  wc.hbrBackground = first;
  ASSERT_TRUE(RegisterClassW(&wc));
  HWND main = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(main, nullptr);

  ApplyThemePaletteTo(LightPalette, main);
  auto second = reinterpret_cast<HBRUSH>(GetClassLongPtrW(main, GCLP_HBRBACKGROUND));
  EXPECT_NE(second, first);
  EXPECT_EQ(GetObjectType(first), 0u) << "the previous class brush leaked";
  LOGBRUSH lb{};
  ASSERT_EQ(GetObject(second, sizeof(lb), &lb), static_cast<int>(sizeof(lb)));
  EXPECT_EQ(lb.lbColor, RGB(0xEB, 0xEB, 0xEB));

  // The same palette again still leaves one brush: the second is gone.
  ApplyThemePaletteTo(LightPalette, main);
  EXPECT_EQ(GetObjectType(second), 0u);
  DestroyWindow(main);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

TEST(ThemeBeforeMain, ScreenSizeAndEditBrushArePrepared) {
  EXPECT_EQ(ScreenSize().width, static_cast<uint16_t>(GetSystemMetrics(SM_CXSCREEN)));
  EXPECT_EQ(ScreenSize().height, static_cast<uint16_t>(GetSystemMetrics(SM_CYSCREEN)));
  for (uint16_t v : ScreenSize().scratch) EXPECT_EQ(v, 0);
  LOGBRUSH lb{};
  ASSERT_NE(EditControlBrush(), nullptr);
  ASSERT_EQ(GetObject(EditControlBrush(), sizeof(lb), &lb), static_cast<int>(sizeof(lb)));
  EXPECT_EQ(lb.lbColor, RGB(204, 204, 204));
}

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
