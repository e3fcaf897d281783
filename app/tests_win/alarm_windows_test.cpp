// The alarm windows are top-level STATIC windows; a bare STATIC answers hit
// tests as transparent, which lets a click fall through to the window
// below. Their procedures answer client-area hit tests as client areas,
// and a close request hides them without destroying them.
#include "alarm_windows_win.h"

#include <commctrl.h>
#include <gtest/gtest.h>

namespace {

// GetParam() is valid in the TEST_P cases alone; the TEST_F case has no parameter. SetUp therefore
// creates a bare static and leaves the subclassing to the tests that need it.
class AlarmWindow : public testing::TestWithParam<SUBCLASSPROC> {
 protected:
  void SetUp() override {
    window_ = CreateWindowExW(0, L"static", L"", WS_POPUP, 300, 300, 350, 300, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override { DestroyWindow(window_); }

  // WM_NCHITTEST carries screen coordinates, so the window rectangle is used without conversion.
  // At 300,300 with size 350 x 300 the point is (475, 450), inside the client area of a popup
  // without a frame.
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
  // The window must be visible first, or the last check would hold even if WM_CLOSE did nothing.
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  SendMessageW(window_, WM_CLOSE, 0, 0);
  // The default handling of WM_CLOSE destroys a window, so this fails if the procedure passes the
  // message on.
  EXPECT_TRUE(IsWindow(window_));
  EXPECT_FALSE(IsWindowVisible(window_));
}

INSTANTIATE_TEST_SUITE_P(BothWindows, AlarmWindow, testing::Values(AlarmOverlayWndProc, AlarmSourceWndProc));

}  // namespace

// What the windows show: the overlay's cause (the link first, then X10),
// the popup's first active fault, and the overlay's scale bounds.
#include "card_calls.h"
#include "machine_state.h"
#include "ui_texts.h"
#include "win_test_support.h"

namespace {

// An input reads 0 when pressed: X10 is held down and the others are at rest.
int InputX10Pressed(char, uint8_t input) { return input == 10 ? 0 : 1; }

class AlarmContent : public testing::Test {
 protected:
  void SetUp() override {
    ResetMachineStateForTest();
    entries_.INPUT_X = InputX10Pressed;
    UseCardEntries(&entries_);
    ApplyUiLanguage(1);
  }
  void TearDown() override {
    // The table registered in SetUp is a member of the fixture, so it is withdrawn before the
    // fixture is destroyed.
    UseCardEntries(nullptr);
    ResetMachineStateForTest();
    ApplyUiLanguage(0);
  }
  CardLibraryEntries entries_;
};

TEST_F(AlarmContent, OverlayNamesTheLinkWhileTheMonitorRunsEvenWithX10Pressed) {
  CardLinkState().Connected = true;
  CardLinkState().MonitorRunning = true;
  EXPECT_EQ(CurrentOverlayCause(), OverlayCause::LinkLost);
  EXPECT_STREQ(OverlayCauseText(CurrentOverlayCause()), L"Ethernet connection lost / card unreachable");
  // Connected with the monitor stopped, the link no longer counts as lost and the pressed X10
  // shows through. Dropping Connected then outranks X10 again.
  CardLinkState().MonitorRunning = false;
  EXPECT_EQ(CurrentOverlayCause(), OverlayCause::EStop);
  CardLinkState().Connected = false;
  EXPECT_EQ(CurrentOverlayCause(), OverlayCause::LinkLost);
  CardLinkState().Connected = true;
  // Changing the registered table in place is enough to release X10; with the link up, no known
  // cause remains.
  entries_.INPUT_X = [](char, uint8_t) { return 1; };
  EXPECT_EQ(CurrentOverlayCause(), OverlayCause::Unknown);
}

TEST_F(AlarmContent, PopupNamesTheFirstActiveFault) {
  AlarmFlags().LimitAlarm = true;
  AlarmFlags().ProgramOutsideTravel = true;
  EXPECT_STREQ(CurrentAlarmSource().tag, L"HOME");
  // Raised last yet reported first: the order of precedence decides, not the order in which faults
  // arrive. Here it is X11, then HOME, then G-CODE.
  AlarmFlags().SpindleFault = true;
  EXPECT_STREQ(CurrentAlarmSource().tag, L"X11");
  EXPECT_STREQ(CurrentAlarmSource().message, L"Spindle fault detected");
  AlarmFlags() = AlarmFlagsRecord{};
  AlarmFlags().ProgramOutsideTravel = true;
  EXPECT_STREQ(CurrentAlarmSource().tag, L"G-CODE");
  // The fault stays the same while the language changes, so the tag has to be looked up at the
  // time of the call.
  ApplyUiLanguage(0);
  EXPECT_STREQ(CurrentAlarmSource().tag, L"G-KOD");
  AlarmFlags().ProgramOutsideTravel = false;
  EXPECT_STREQ(CurrentAlarmSource().message, L"Alarm kaynağı belirlenemedi");
}

TEST(AlarmOverlayLayout, ScaleStaysBetweenMinimumAndFull) {
  EXPECT_NEAR(AlarmOverlayScale(300, 200), 0.306f, 0.001f);  // (200 - 48) / 496
  // (150 - 48) / 496 is about 0.21, which is raised to the minimum. At height 544 the same formula
  // gives exactly 1.
  EXPECT_FLOAT_EQ(AlarmOverlayScale(300, 150), 0.3f);
  EXPECT_FLOAT_EQ(AlarmOverlayScale(720, 544), 1.0f);
  EXPECT_FLOAT_EQ(AlarmOverlayScale(2000, 2000), 1.0f);
  // The height alone would allow full scale, so the width decides: 360 is half of the 720 that
  // gives 1.0 above.
  EXPECT_FLOAT_EQ(AlarmOverlayScale(360, 1000), 0.5f);
}

TEST(AlarmOverlayAnimation, ShowingRestartsTheBlinkAndHidingStopsIt) {
  EnsureGdiplus();
  HWND overlay = CreateWindowExW(0, L"static", L"", WS_POPUP, 50, 200, 680, 500, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(overlay, nullptr);
  SetWindowSubclass(overlay, AlarmOverlayWndProc, 0, 0);
  ShowWindow(overlay, SW_SHOWNOACTIVATE);
  // The ticks are sent directly and the test pumps no messages, so no real timer tick can disturb
  // the count of 5.
  for (int i = 0; i < 5; ++i) SendMessageW(overlay, WM_TIMER, TIMER_ALARM_BLINK, 0);
  EXPECT_EQ(AlarmOverlayTick(), 5);
  EXPECT_TRUE(AlarmOverlayBlinkOn());
  ShowWindow(overlay, SW_HIDE);
  ShowWindow(overlay, SW_SHOWNOACTIVATE);
  EXPECT_EQ(AlarmOverlayTick(), 0);
  EXPECT_FALSE(AlarmOverlayBlinkOn());
  UpdateWindow(overlay);  // paints without failing
  DestroyWindow(overlay);
}

TEST(AlarmSourcePopup, CloseReleasedOutsideTheButtonKeepsThePopup) {
  EnsureGdiplus();
  HWND popup = CreateWindowExW(0, L"static", L"", WS_POPUP, 300, 300, 350, 300, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(popup, nullptr);
  SetWindowSubclass(popup, AlarmSourceWndProc, 0, 0);
  ShowWindow(popup, SW_SHOWNOACTIVATE);
  UpdateWindow(popup);  // the paint places the Close button
  // 350 x 300: s = min(350/440, 300/246) = 0.795; the button's centre.
  const float s = 350.0f / 440.0f;
  // These lines repeat the popup's own layout in unscaled units: 350 / s = 440, cw = 408, left =
  // 16 and top is about 81.6. Scaled back, the button's centre is near (175, 219) in client
  // pixels. A change to the painted layout must be followed here, or the clicks miss the button.
  const float cw = 350 / s - 32;
  const float left = (350 / s - cw) / 2;
  const float top = (300 / s - 214) / 2;
  const int bx = static_cast<int>((left + cw / 2) * s);
  const int by = static_cast<int>((top + 194) * s);
  SendMessageW(popup, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(bx, by));
  SendMessageW(popup, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(IsWindowVisible(popup));
  // The release outside ended the first press, so closing takes a new press and a release that are
  // both on the button.
  SendMessageW(popup, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(bx, by));
  SendMessageW(popup, WM_LBUTTONUP, 0, MAKELPARAM(bx, by));
  EXPECT_FALSE(IsWindowVisible(popup));
  // The click has hidden the popup, so it is shown again to let Escape prove that it hides it too.
  ShowWindow(popup, SW_SHOWNOACTIVATE);
  SendMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(IsWindowVisible(popup));
  DestroyWindow(popup);
}

}  // namespace
