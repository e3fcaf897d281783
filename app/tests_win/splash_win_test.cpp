// The splash window refuses a close request: its timers are what show the
// main window, and they go with the window.
#include "splash_win.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include "win_test_support.h"

namespace {

TEST(SplashWindow, CloseRequestLeavesTheSplashAndItsTimers) {
  EnsureGdiplus();
  HWND splash = CreateWindowExW(0, L"STATIC", L"TALVEX CNC CONTROLLER", WS_POPUP, 0, 0, 1000, 700, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(splash, nullptr);
  SetWindowSubclass(splash, SplashWndProc, 0, 0);
  SendMessageW(splash, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(splash));
  const uint16_t before = GetSplashProgress();
  SendMessageW(splash, WM_TIMER, TIMER_SPLASH_STEP, 0);
  EXPECT_EQ(GetSplashProgress(), before + 16);
  DestroyWindow(splash);
}

}  // namespace
