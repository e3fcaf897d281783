// Theme brushes and the light-or-dark rule: the palettes' brushes replace
// each other without leaks, the class brush of the main window is swapped
// and the old one deleted, and the values prepared before main are there.
#include "theme_win.h"

#include <gtest/gtest.h>

#include "win_test_support.h"

namespace {

// These tests check the theme's colour rule and the lifetime of its brushes. The parameterised
// cases need no brushes; the fixture's tests apply a palette, then read back the shared GDI+
// brushes and the panel colour that follows from them. One test also registers a real window
// class, because its background brush is a plain GDI handle held by the class.
struct LumaCase {
  Gdiplus::ARGB colour;
  bool light;
};

// GoogleTest finds this by argument lookup and uses it in failure messages, so a failing case
// shows its ARGB value in hex.
void PrintTo(const LumaCase& c, std::ostream* os) { *os << std::hex << c.colour; }

class LightOrDark : public testing::TestWithParam<LumaCase> {};

TEST_P(LightOrDark, FollowsTheLuma) { EXPECT_EQ(IsLightBackground(GetParam().colour), GetParam().light); }

// The luma weights add up to 1, so a grey's luma is its channel value: 0x7F, 0x80 and 0x81 give
// 127, 128 and 129 around the limit. Pure green gives about 150 and is light; pure red gives about
// 76 and is dark.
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
  // The fallback test has already released the objects when this runs, so a second release in a
  // row must be harmless.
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
  // A palette is applied first so that the null brushes below result from the release, not from a
  // theme that was never set.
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
  // GetObjectType returns 0 for a handle that is no longer a GDI object, which shows the deletion.
  EXPECT_EQ(GetObjectType(first), 0u) << "the previous class brush leaked";
  LOGBRUSH lb{};
  ASSERT_EQ(GetObject(second, sizeof(lb), &lb), static_cast<int>(sizeof(lb)));
  EXPECT_EQ(lb.lbColor, RGB(0xEB, 0xEB, 0xEB));

  // The same palette again still leaves one brush: the second is gone.
  ApplyThemePaletteTo(LightPalette, main);
  EXPECT_EQ(GetObjectType(second), 0u);
  // The window goes first: UnregisterClassW fails while a window of the class exists.
  // Unregistering also deletes the class's last background brush.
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

}  // namespace
