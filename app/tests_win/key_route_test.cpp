// The main message loop's routing around text entries: with a text box of
// the window holding the focus, a function key still reaches the top-level
// window's key handling; a click outside any text entry takes the focus
// back to the top-level window (so the jog keys work again); a key meant
// for a text box no longer shown goes to the top-level window with the
// focus. Typing into a shown text box stays the box's.
#include "key_route_win.h"

#include <gtest/gtest.h>

#include <vector>

namespace key_route_test {

std::vector<WPARAM> g_keys;  // the key downs the top-level window was given

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) g_keys.push_back(wparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

class KeyRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KeyRouteTestTop";
    RegisterClassW(&wc);
    // Away from the corner where other test programs beside this one click.
    top_ = CreateWindowExW(0, L"KeyRouteTestTop", L"", WS_POPUP | WS_VISIBLE, 1500, 760, 400, 300, nullptr, nullptr,
                           wc.hInstance, nullptr);
    panel_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, 0, 400, 200, top_, nullptr,
                             wc.hInstance, nullptr);
    page_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 200, 400, 100, top_, nullptr, wc.hInstance,
                            nullptr);
    box_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 24, page_, nullptr, wc.hInstance,
                           nullptr);
    SetForegroundWindow(top_);
    SetFocus(box_);
    Pump();
    g_keys.clear();
  }
  void TearDown() override { DestroyWindow(top_); }

  // Every waiting message through the route, as the main loop takes it.
  static void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      RouteInputMessage(msg);
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  std::wstring BoxText() const {
    wchar_t text[32] = {};
    GetWindowTextW(box_, text, 32);
    return text;
  }

  HWND top_ = nullptr, panel_ = nullptr, page_ = nullptr, box_ = nullptr;
};

TEST_F(KeyRoute, FunctionKeysReachTheTopLevelWindowWhileATextBoxHasTheFocus) {
  // The keys are posted to the box as the window system gives them to the
  // window with the focus.
  for (WPARAM key : {WPARAM{VK_F2}, WPARAM{VK_F3}, WPARAM{VK_F4}}) PostMessageW(box_, WM_KEYDOWN, key, 1);
  PostMessageW(box_, WM_KEYDOWN, 'A', 1);  // typing stays the box's
  Pump();
  EXPECT_EQ(g_keys, (std::vector<WPARAM>{VK_F2, VK_F3, VK_F4}));
  EXPECT_EQ(BoxText(), L"a");
}

TEST_F(KeyRoute, AClickOutsideAnyTextEntryTakesTheFocusBackToTheTopLevelWindow) {
  // The focus is set again right before each click: other test programs
  // beside this one may have taken the foreground meanwhile.
  SetFocus(box_);
  PostMessageW(box_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  PostMessageW(box_, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  Pump();
  EXPECT_EQ(GetFocus(), box_) << "a click into the box keeps it";
  SetFocus(box_);
  PostMessageW(panel_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 50));
  PostMessageW(panel_, WM_LBUTTONUP, 0, MAKELPARAM(50, 50));
  Pump();
  EXPECT_EQ(GetFocus(), top_);
}

TEST_F(KeyRoute, KeysMeantForATextBoxNoLongerShownGoToTheTopLevelWindowWithTheFocus) {
  ShowWindow(page_, SW_HIDE);  // the page closed; the box keeps the focus it had
  SetFocus(box_);
  PostMessageW(box_, WM_KEYDOWN, 'A', 1);
  PostMessageW(box_, WM_KEYDOWN, VK_F3, 1);
  Pump();
  EXPECT_EQ(g_keys, (std::vector<WPARAM>{'A', VK_F3}));
  EXPECT_EQ(GetFocus(), top_);
}

}  // namespace key_route_test
