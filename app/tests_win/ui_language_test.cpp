// The window side of the language switch: the alarm-source popup's title
// follows the language, the label table switches only for 0 and 1, and the
// whole main window tree is invalidated so every panel repaints its texts.
#include "ui_language_win.h"

#include <gtest/gtest.h>

#include <string>

#include "ui_texts.h"

namespace {

// Reads the caption back through a 64-character buffer, so a longer title would be cut to 63
// characters. The zeroed buffer yields an empty string if the read fails.
std::wstring TitleOf(HWND w) {
  wchar_t buffer[64] = {};
  GetWindowTextW(w, buffer, 64);
  return buffer;
}

class LanguageSwitch : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OrvikLanguageTest";
    // Runs before each test, so from the second one on the class already exists and this call
    // fails; the result is ignored because the window can still be created from the earlier
    // registration.
    RegisterClassW(&wc);
    popup_ = CreateWindowExW(0, wc.lpszClassName, L"UYARI..!", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance,
                             nullptr);
    ASSERT_NE(popup_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(popup_);
    // The language outlives the fixture, so it goes back to 0 here, or the next test would start
    // in the last one's language.
    SetUiLanguageFor(0, nullptr, nullptr);
  }
  HWND popup_ = nullptr;
};

TEST_F(LanguageSwitch, EnglishAndBackRelabelsThePopupAndTheTable) {
  SetUiLanguageFor(1, popup_, nullptr);
  EXPECT_EQ(UiLanguage(), 1);
  EXPECT_EQ(TitleOf(popup_), L"WARNING..!");
  EXPECT_EQ(CurrentUiTexts()[5], L"\u25B6 START");
  SetUiLanguageFor(0, popup_, nullptr);
  EXPECT_EQ(TitleOf(popup_), L"UYARI..!");
  EXPECT_EQ(CurrentUiTexts()[5], L"\u25B6 BA\u015ELA");
}

TEST_F(LanguageSwitch, UnknownLanguageShowsTurkishButKeepsTheTable) {
  // English first, so that the table's later START shows that 2 left it alone; starting from 0
  // could not tell an untouched table from a switch to Turkish.
  SetUiLanguageFor(1, popup_, nullptr);
  SetUiLanguageFor(2, popup_, nullptr);
  EXPECT_EQ(UiLanguage(), 2);
  EXPECT_EQ(TitleOf(popup_), L"UYARI..!");
  EXPECT_EQ(CurrentUiTexts()[5], L"\u25B6 START");
}

TEST_F(LanguageSwitch, WithoutWindowsOnlyTheLanguageChanges) {
  SetUiLanguageFor(1, nullptr, nullptr);
  EXPECT_EQ(UiLanguage(), 1);
  SetUiLanguageFor(0, reinterpret_cast<HWND>(static_cast<intptr_t>(0x7654)), nullptr);  // a stale handle
  EXPECT_EQ(UiLanguage(), 0);
}

TEST_F(LanguageSwitch, InvalidatesTheWholeMainWindowTree) {
  // With WS_CLIPCHILDREN, invalidating only the parent would not reach the child.
  HWND main = CreateWindowExW(0, L"OrvikLanguageTest", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 200, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(main, nullptr);
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, main, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(child, nullptr);
  UpdateWindow(main);
  // Clears what creation left to paint, so an update region found below comes from the switch.
  ValidateRect(main, nullptr);
  ValidateRect(child, nullptr);
  SetUiLanguageFor(1, nullptr, main);
  RECT r{};
  EXPECT_TRUE(GetUpdateRect(main, &r, FALSE));
  EXPECT_TRUE(GetUpdateRect(child, &r, FALSE));
  DestroyWindow(main);
}

}  // namespace
