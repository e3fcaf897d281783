// The alarm windows are top-level STATIC windows; a bare STATIC answers hit
// tests as transparent, which lets a click fall through to the window
// below. Their procedures answer client-area hit tests as client areas,
// and a close request hides them without destroying them.
#include "alarm_windows_win.h"

#include <commctrl.h>
#include <gtest/gtest.h>

namespace {

class AlarmWindow : public testing::TestWithParam<SUBCLASSPROC> {
 protected:
  void SetUp() override {
    window_ = CreateWindowExW(0, L"static", L"", WS_POPUP, 300, 300, 350, 300, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override { DestroyWindow(window_); }

  LRESULT HitAtCentre() const {
    RECT r;
    GetWindowRect(window_, &r);
    return SendMessageW(window_, WM_NCHITTEST, 0, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  }

  HWND window_ = nullptr;
};

TEST_F(AlarmWindow, BareStaticLetsClicksFallThrough) { EXPECT_EQ(HitAtCentre(), HTTRANSPARENT); }

TEST_P(AlarmWindow, ClientAreaTakesTheMouse) {
  SetWindowSubclass(window_, GetParam(), 0, 0);
  EXPECT_EQ(HitAtCentre(), HTCLIENT);
}

TEST_P(AlarmWindow, CloseRequestHidesButKeepsTheWindow) {
  SetWindowSubclass(window_, GetParam(), 0, 0);
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  SendMessageW(window_, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(window_));
  EXPECT_FALSE(IsWindowVisible(window_));
}

INSTANTIATE_TEST_SUITE_P(BothWindows, AlarmWindow, testing::Values(AlarmOverlayWndProc, AlarmSourceWndProc));

}  // namespace
