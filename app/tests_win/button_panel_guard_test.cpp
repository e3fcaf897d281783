// The button-class panels: a press, a double click or arriving focus never
// reaches the button procedure, so the main window keeps the keyboard
// focus, no click notification goes out, the button never enters its
// pushed (classic face) state, and a double click counts as a press.
#include "button_panel_guard_win.h"

#include <commctrl.h>
#include <gtest/gtest.h>

namespace {

struct Record {
  int commands = 0;  // WM_COMMAND seen by the parent
  int presses = 0;   // presses the panel saw
};
Record g_record;

LRESULT CALLBACK ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COMMAND) ++g_record.commands;
  return DefWindowProcW(w, m, wp, lp);
}

LRESULT CALLBACK GuardedPanel(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (IsPanelPress(m)) ++g_record.presses;
  if (m == WM_PAINT) {
    ValidateRect(w, nullptr);
    return 0;
  }
  return ButtonPanelDefault(w, m, wp, lp);
}

LRESULT CALLBACK UnguardedPanel(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  return DefSubclassProc(w, m, wp, lp);
}

class ButtonPanel : public testing::Test {
 protected:
  void SetUp() override {
    g_record = {};
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OrvikGuardTestParent";
    RegisterClassW(&wc);
    parent_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr,
                              wc.hInstance, nullptr);
    ASSERT_NE(parent_, nullptr);
    SetFocus(parent_);
  }
  void TearDown() override { DestroyWindow(parent_); }

  HWND MakePanel(SUBCLASSPROC proc) {
    HWND b = CreateWindowExW(0, L"Button", L"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 100, parent_,
                             reinterpret_cast<HMENU>(1505), GetModuleHandleW(nullptr), nullptr);
    SetWindowSubclass(b, proc, 0, 0);
    return b;
  }

  static void Click(HWND b, UINT down) {
    SendMessageW(b, down, MK_LBUTTON, MAKELPARAM(20, 20));
    SendMessageW(b, WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
  }

  HWND parent_ = nullptr;
};

TEST_F(ButtonPanel, TheBareButtonWouldTakeFocusAndNotify) {
  // The fixture shows the fault the guard exists for.
  HWND b = MakePanel(UnguardedPanel);
  Click(b, WM_LBUTTONDOWN);
  EXPECT_EQ(GetFocus(), b);
  EXPECT_EQ(g_record.commands, 1);
}

TEST_F(ButtonPanel, PressesAndDoubleClicksLeaveFocusAndStateAlone) {
  HWND b = MakePanel(GuardedPanel);
  Click(b, WM_LBUTTONDOWN);
  Click(b, WM_LBUTTONDBLCLK);
  EXPECT_EQ(g_record.presses, 2);  // the double click is a press
  EXPECT_EQ(GetFocus(), parent_);
  EXPECT_EQ(g_record.commands, 0);
  EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
}

TEST_F(ButtonPanel, StateMessagesDoNotPushTheButton) {
  HWND b = MakePanel(GuardedPanel);
  SendMessageW(b, BM_SETSTATE, TRUE, 0);
  SendMessageW(b, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
  EXPECT_EQ(g_record.commands, 0);
}

TEST_F(ButtonPanel, FocusArrivingOnThePanelGoesBackToTheTopLevelWindow) {
  HWND b = MakePanel(GuardedPanel);
  SetFocus(b);
  EXPECT_EQ(GetFocus(), parent_);
}

TEST_F(ButtonPanel, TextChangesAreStored) {
  HWND b = MakePanel(GuardedPanel);
  SetWindowTextW(b, L"CONNECT");
  wchar_t text[16] = {};
  GetWindowTextW(b, text, 16);
  EXPECT_STREQ(text, L"CONNECT");
}

}  // namespace
