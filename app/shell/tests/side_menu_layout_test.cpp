/*
 * Exercises the side menu as plain functions of numbers, flags and strings, without creating a
 * window. Layout yields rectangles, the hit test turns a point into a code, and that code drives
 * the release action, the run-time lock and the hand cursor. The remaining tests cover the slide,
 * hover opening, automatic closing and the displayed texts. Apart from the tick counter that the
 * caller passes in for automatic closing, no state is carried from call to call here.
 */
#include "side_menu_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int32_t kW1 = 352;  // drawer width at scale 1

TEST(SideMenuLayoutTest, RectanglesAtScaleOne) {
  const SideMenuLayout empty = LayoutSideMenu(kW1, 0, 1.0f);
  // Right-aligned: 352 - 14 margin - 38 width = 300.
  EXPECT_EQ(empty.Close, (SideMenuRect{300, 22, 38, 38}));
  EXPECT_EQ(empty.Items[0], (SideMenuRect{14, 92, 324, 66}));
  EXPECT_EQ(empty.Items[1].Top, 242);  // 30 + 196 + 16
  // One item pitch is 94: the 66 high item plus the 18 and 10 spacings that the scaled test below
  // adds up separately.
  EXPECT_EQ(empty.Items[2].Top, 242 + 94);
  EXPECT_EQ(empty.ClearList, SideMenuRect{});
  EXPECT_EQ(empty.RowCount, 0);

  const SideMenuLayout five = LayoutSideMenu(kW1, 5, 1.0f);
  // Rows repeat every 60 and are 54 high, leaving a gap of 6. Row 4 therefore starts at 196 + 4 *
  // 60 = 436, and Clear list follows at 196 + 5 * 60 = 496.
  EXPECT_EQ(five.Rows[0], (SideMenuRect{14, 196, 324, 54}));
  EXPECT_EQ(five.Rows[4], (SideMenuRect{14, 436, 324, 54}));
  EXPECT_EQ(five.ClearList, (SideMenuRect{188, 496, 150, 22}));
  EXPECT_EQ(five.Items[1].Top, 534);  // 196 + 300 + 22 + 16
  EXPECT_EQ(five.Items[2].Top, 628);

  // More entries than rows never lays out a sixth row.
  EXPECT_EQ(LayoutSideMenu(kW1, 9, 1.0f).RowCount, 5);
}

TEST(SideMenuLayoutTest, EachScaledTermIsTruncatedByItself) {
  // Truncating term by term differs from truncating a sum. For the close button, 14s = 9.8 and 38s
  // = 26.6 give 9 + 26 = 35, whereas 52s = 36.4 would give 36 and move the button by a pixel.
  const float s = 0.7f;  // 196s = 137.2, 60s = 42.0..., 22s = 15.4, 16s = 11.2
  const int32_t w = SideMenuPx(352, s);
  const SideMenuLayout l = LayoutSideMenu(w, 2, s);
  const int32_t rows = SideMenuPx(196, s), step = SideMenuPx(60, s);
  EXPECT_EQ(l.Rows[1].Top, rows + step);
  EXPECT_EQ(l.Items[1].Top, rows + 2 * step + SideMenuPx(22, s) + SideMenuPx(16, s));
  EXPECT_EQ(l.Items[2].Top, l.Items[1].Top + SideMenuPx(18, s) + SideMenuPx(10, s) + SideMenuPx(66, s));
  EXPECT_EQ(l.Close.Left, w - SideMenuPx(14, s) - SideMenuPx(38, s));
  // Both side margins are scaled as one term of 28: 19.6 becomes 19, while twice the truncated 14s
  // would be 18.
  EXPECT_EQ(l.Items[0].Width, w - SideMenuPx(28, s));
}

TEST(SideMenuLayoutTest, ScaleAndDrawerSize) {
  EXPECT_FLOAT_EQ(SideMenuScale(1.5), 1.5f);
  // Scales below 1, including zero and negatives, come back as 1.
  EXPECT_FLOAT_EQ(SideMenuScale(0.1), 1.0f);
  EXPECT_FLOAT_EQ(SideMenuScale(0.0), 1.0f);
  EXPECT_FLOAT_EQ(SideMenuScale(-3.0), 1.0f);

  const SideMenuSize tall = SideMenuSizeFor(1080, 1.0f);
  EXPECT_EQ(tall.Width, 352);
  // The drawer starts 30 below the top and fills the rest: 1080 - 30 = 1050.
  EXPECT_EQ(tall.Height, 1050);
  EXPECT_EQ(tall.OriginTop, 30);
  EXPECT_EQ(SideMenuSizeFor(300, 1.0f).Height, 400);  // never shorter than its content
  // The minimum height scales too: at 0.5 it is 200, so the available 300 - 15 = 285 is kept.
  EXPECT_EQ(SideMenuSizeFor(300, 0.5f).Height, 285);
}

TEST(SideMenuLayoutTest, HitTestFindsEachElementAndEdgesExcluded) {
  // Three rows put their tops at 196, 256 and 316 and Clear list at 376, with its left edge at
  // 188. The cases probe both sides of these edges: a rectangle includes its left and top but not
  // its right and bottom, so x 337 hits Open File and 338 does not. Row codes are 10 plus the row
  // index.
  const SideMenuLayout l = LayoutSideMenu(kW1, 3, 1.0f);
  struct Case {
    int x, y, code;
  } cases[] = {
      {14, 92, kSideMenuOpenFile},          {337, 157, kSideMenuOpenFile},  {338, 100, kSideMenuNone},
      {100, 158, kSideMenuNone},            {20, 196, 10},                  {20, 250, kSideMenuNone},  // gap
      {20, 256, 11},                        {20, 316, 12},                  {20, 376, kSideMenuNone},  // no 4th row
      {200, 376, kSideMenuClearList},       {187, 376, kSideMenuNone},      {20, l.Items[1].Top, kSideMenuSettings},
      {20, l.Items[2].Top + 1, kSideMenuAbout}, {310, 30, kSideMenuNone},  // the close button is not a hit code
      {-1, 100, kSideMenuNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SideMenuHitTest(l, c.x, c.y), c.code) << c.x << "," << c.y;
  }
  // Without rows the Clear list area is nothing.
  const SideMenuLayout empty = LayoutSideMenu(kW1, 0, 1.0f);
  // The cleared rectangle sits at 0,0 with zero size, so even its own corner must not count as a
  // hit.
  EXPECT_EQ(SideMenuHitTest(empty, 0, 0), kSideMenuNone);
  EXPECT_EQ(SideMenuHitTest(empty, 200, 200), kSideMenuNone);
}

TEST(SideMenuLayoutTest, SlideEasesInEightTicksBothWays) {
  const int32_t origin = 100, w = 352;
  std::vector<int32_t> in, out;
  for (int step = 1; step <= 8; ++step) {
    in.push_back(SideMenuSlideLeft(origin, w, step, false));
    out.push_back(SideMenuSlideLeft(origin, w, step, true));
  }
  // The distance left shrinks with the square of the remaining time. At step 1 of 8 that is 0.875
  // squared, so 0.234375 of the width, or 82.5 of 352, has been covered.
  EXPECT_EQ(in.front(), static_cast<int32_t>(origin - w + w * (1 - 0.875 * 0.875)));
  EXPECT_EQ(in.back(), origin);
  EXPECT_EQ(out.back(), origin - w);
  for (size_t i = 1; i < in.size(); ++i) {
    // Strict comparison holds even for the last and smallest move, which is 352 / 64 = 5.5 before
    // truncation.
    EXPECT_GT(in[i], in[i - 1]);
    EXPECT_LT(out[i], out[i - 1]);
  }
  EXPECT_EQ(SideMenuSlideLeft(origin, w, 20, false), origin);  // clamped past the end
  EXPECT_FALSE(SideMenuSlideDone(7));
  EXPECT_TRUE(SideMenuSlideDone(8));
}

TEST(SideMenuLayoutTest, ReleaseActions) {
  using A = SideMenuAction;
  // An action needs press and release on the same code. The close button is the exception: the hit
  // test has no code for it, so its release is judged by in_close. While running, Open File,
  // Settings and recent rows beep instead of acting; About, Clear list and Close still work.
  struct Case {
    int pressed, released;
    bool in_close, running;
    A action;
  } cases[] = {
      {kSideMenuOpenFile, kSideMenuOpenFile, false, false, A::OpenFile},
      {kSideMenuOpenFile, kSideMenuOpenFile, false, true, A::Beep},
      {kSideMenuOpenFile, kSideMenuNone, false, true, A::None},  // released elsewhere: nothing
      {kSideMenuOpenFile, kSideMenuSettings, false, false, A::None},
      {kSideMenuSettings, kSideMenuSettings, false, false, A::Settings},
      {kSideMenuSettings, kSideMenuSettings, false, true, A::Beep},
      {kSideMenuAbout, kSideMenuAbout, false, true, A::About},
      {12, 12, false, false, A::RecentRow},
      {14, 14, false, true, A::Beep},
      {12, 13, false, false, A::None},
      {kSideMenuClearList, kSideMenuClearList, false, true, A::ClearList},
      {kSideMenuCloseButton, kSideMenuNone, true, true, A::Close},
      {kSideMenuCloseButton, kSideMenuNone, false, false, A::None},  // released outside the button
      {kSideMenuNone, kSideMenuNone, true, false, A::None},
      {kSideMenuNone, kSideMenuOpenFile, false, false, A::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SideMenuReleaseAction(c.pressed, c.released, c.in_close, c.running), c.action)
        << c.pressed << " " << c.released << " " << c.running;
  }
}

TEST(SideMenuLayoutTest, LockAndHandCursor) {
  // The locked codes include the five row codes 10 to 14; 15 checks that the range ends there.
  for (int code : {0, 1, 10, 11, 12, 13, 14}) EXPECT_TRUE(IsLockedSideMenuCode(code)) << code;
  for (int code : {-1, 2, 15, 20, 100}) EXPECT_FALSE(IsLockedSideMenuCode(code)) << code;

  EXPECT_TRUE(SideMenuShowsHand(kSideMenuOpenFile, false, false));
  // The hand follows the lock: a locked code loses it while running, but About, Clear list and the
  // close button keep it.
  EXPECT_FALSE(SideMenuShowsHand(kSideMenuOpenFile, false, true));
  EXPECT_FALSE(SideMenuShowsHand(11, false, true));
  EXPECT_TRUE(SideMenuShowsHand(kSideMenuAbout, false, true));
  EXPECT_TRUE(SideMenuShowsHand(kSideMenuClearList, false, true));
  EXPECT_FALSE(SideMenuShowsHand(kSideMenuNone, false, false));
  EXPECT_TRUE(SideMenuShowsHand(kSideMenuNone, true, true));
}

TEST(SideMenuLayoutTest, HoverOpenAndTouch) {
  EXPECT_TRUE(SideMenuHoverOpenAllowed(true, false, false, 0, false));
  EXPECT_TRUE(SideMenuHoverOpenAllowed(true, true, true, 0, false));  // sliding out: opens again
  // Each refusal differs from an allowed call in a single argument, so every condition is shown to
  // block by itself.
  EXPECT_FALSE(SideMenuHoverOpenAllowed(false, false, false, 0, false));
  EXPECT_FALSE(SideMenuHoverOpenAllowed(true, true, false, 0, false));
  EXPECT_FALSE(SideMenuHoverOpenAllowed(true, false, false, 1, false));
  EXPECT_FALSE(SideMenuHoverOpenAllowed(true, false, false, 0, true));

  EXPECT_TRUE(IsPenOrTouchExtraInfo(0xFF515700u));
  // The low byte may hold anything; the upper 24 bits must match, as the 0xFF515600 case shows.
  EXPECT_TRUE(IsPenOrTouchExtraInfo(0xFF5157FFu));
  EXPECT_FALSE(IsPenOrTouchExtraInfo(0));
  EXPECT_FALSE(IsPenOrTouchExtraInfo(0xFF515600u));
}

TEST(SideMenuLayoutTest, AutoCloseNeedsThreeTicksInARowOutside) {
  // The caller owns the counter and must pass the same one on every tick. Any tick that is inside,
  // has a box open or has capture held sets it back to zero, so the final true needs three fresh
  // ticks after the last reset.
  int ticks = 0;
  EXPECT_FALSE(SideMenuAutoCloseTick(&ticks, true, 0, false));
  EXPECT_FALSE(SideMenuAutoCloseTick(&ticks, true, 0, false));
  EXPECT_FALSE(SideMenuAutoCloseTick(&ticks, false, 0, false));  // back inside: count again
  EXPECT_EQ(ticks, 0);
  EXPECT_FALSE(SideMenuAutoCloseTick(&ticks, true, 0, false));
  EXPECT_FALSE(SideMenuAutoCloseTick(&ticks, true, 1, false));  // a box open resets too
  EXPECT_FALSE(SideMenuAutoCloseTick(&ticks, true, 0, false));
  EXPECT_FALSE(SideMenuAutoCloseTick(&ticks, true, 0, true));  // capture held
  EXPECT_FALSE(SideMenuAutoCloseTick(&ticks, true, 0, false));
  EXPECT_FALSE(SideMenuAutoCloseTick(&ticks, true, 0, false));
  EXPECT_TRUE(SideMenuAutoCloseTick(&ticks, true, 0, false));
}

TEST(SideMenuLayoutTest, RowTextsAndCurrentFile) {
  struct Case {
    // The split is at the last separator, whichever slash it is, and the separator goes to neither
    // part. Without one the folder is empty; a trailing one leaves the name empty.
    std::wstring path, name, folder;
  } cases[] = {
      {L"C:\\jobs\\part.nc", L"part.nc", L"C:\\jobs"},
      {L"/home/op/a/b.tap", L"b.tap", L"/home/op/a"},
      {L"mixed/dir\\x.nc", L"x.nc", L"mixed/dir"},
      {L"plain.nc", L"plain.nc", L""},
      {L"C:\\jobs\\", L"", L"C:\\jobs"},
  };
  for (const Case& c : cases) {
    const SideMenuRowText t = SplitRecentRowPath(c.path);
    EXPECT_EQ(t.Name, c.name);
    EXPECT_EQ(t.Folder, c.folder);
  }
  EXPECT_TRUE(IsCurrentRecentRow(L"C:\\Jobs\\PART.nc", L"c:\\jobs\\part.NC"));
  EXPECT_FALSE(IsCurrentRecentRow(L"C:\\jobs\\part.nc", L"C:\\jobs\\other.nc"));
  // Two empty paths are equal as strings but must not mark a row as current.
  EXPECT_FALSE(IsCurrentRecentRow(L"", L""));
}

TEST(SideMenuLayoutTest, TextsPerLanguage) {
  EXPECT_STREQ(SideMenuTextsFor(1).Menu, L"MENU");
  EXPECT_STREQ(SideMenuTextsFor(0).Menu, L"MENÜ");
  EXPECT_STREQ(SideMenuTextsFor(2).Titles[0], L"Dosya Aç");
  EXPECT_STREQ(SideMenuTextsFor(1).LockedSubtitle, L"Not available while running");
  const std::wstring about = SideMenuAboutText(1, L"PC 6.2.10");
  // rfind with position 0 can match only at the start, so this is a prefix test that does not
  // search the whole text.
  EXPECT_EQ(about.rfind(L"3-AXIS CNC MOTION CONTROL CARD", 0), 0u);
  // The tail is 11 characters: two line breaks plus the nine of the version text passed in.
  EXPECT_EQ(about.substr(about.size() - 11), L"\n\nPC 6.2.10");
}

}  // namespace
