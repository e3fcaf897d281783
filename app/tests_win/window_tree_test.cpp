// The layout record of the window tree: every descendant once, depth first
// with a parent before its children and siblings in z-order, each in the
// client coordinates of its own parent, so one scale factor applied to
// every record keeps nested controls in place.
#include "window_tree_win.h"

#include <gtest/gtest.h>

namespace {

HWND Child(HWND parent, int x, int y, int w, int h) {
  return CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, x, y, w, h, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

TEST(WindowTree, RecordsDescendantsDepthFirstInTheirParentsCoordinates) {
  HWND top = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 100, 50, 800, 600, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(top, nullptr);
  HWND a = Child(top, 20, 50, 400, 300);
  HWND a1 = Child(a, 10, 12, 100, 30);
  HWND b = Child(top, 430, 50, 300, 300);
  // New children go to the bottom of the z-order, so a comes first.
  const size_t before = GetChildLayoutList().size();
  CollectChildRects(top);
  const std::vector<ChildRect>& list = GetChildLayoutList();
  ASSERT_EQ(list.size(), before + 3);
  const ChildRect* r = list.data() + before;
  EXPECT_EQ(r[0].window, a);
  EXPECT_EQ(r[1].window, a1);
  EXPECT_EQ(r[2].window, b);
  EXPECT_EQ((std::vector<int32_t>{r[0].x, r[0].y, r[0].width, r[0].height}), (std::vector<int32_t>{20, 50, 400, 300}));
  EXPECT_EQ((std::vector<int32_t>{r[1].x, r[1].y, r[1].width, r[1].height}), (std::vector<int32_t>{10, 12, 100, 30}));
  EXPECT_EQ((std::vector<int32_t>{r[2].x, r[2].y, r[2].width, r[2].height}), (std::vector<int32_t>{430, 50, 300, 300}));
  DestroyWindow(top);
}

TEST(WindowTree, ResizeBeforeTheCaptureMovesNothing) {
  ASSERT_FALSE(IsLayoutCaptured());
  const double scale = GetUiScale();
  ApplyLayoutScale(1366, 768);
  EXPECT_EQ(GetUiScale(), scale);
}

}  // namespace
