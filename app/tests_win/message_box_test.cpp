// The themed box driven by its window: a thread timer posts keys, clicks
// and close requests to the open box while ThemedMessageBoxIn runs its
// modal loop, and the test checks the result, the modality of the root
// window and the open-box count. No person and no real mouse are needed.
#include "message_box_win.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "win_test_support.h"

namespace {

using Step = std::function<void(HWND box)>;

// The steps run one per timer tick against the newest box of this thread.
struct Driver {
  // The last step has to lead to the box closing. Once the steps are used up the ticks do nothing
  // while a box is open, and the idle limit does not count those ticks.
  std::vector<Step> steps;
  // Index of the step to run and, after the box has closed, the number of steps played.
  size_t next = 0;
  int idleTicks = 0;  // ticks without a box, bounded
};
// A timer callback gets no pointer of the caller's, so the running script is reached through this
// global. Null makes a tick do nothing.
Driver* g_driver = nullptr;

HWND NewestBoxOfThisThread() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM p) -> BOOL {
        wchar_t cls[64] = {};
        GetClassNameW(w, cls, 64);
        if (std::wstring(cls) == kMessageBoxClass && IsWindowVisible(w) && IsWindowEnabled(w)) {
          *reinterpret_cast<HWND*>(p) = w;  // enabled: the innermost of nested boxes
        }
        // Going on to the end means the last match in the enumeration is the one kept.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The box's own modal loop dispatches this on the test's thread, so steps and box share state
// without locks.
void CALLBACK OnDriverTick(HWND, UINT, UINT_PTR, DWORD) {
  if (!g_driver) return;
  HWND box = NewestBoxOfThisThread();
  if (!box) {
    // A box that never opened (or the system box of the fallback): close
    // whatever dialog this thread shows so the test cannot hang.
    if (++g_driver->idleTicks > 300) {
      EnumThreadWindows(
          GetCurrentThreadId(),
          [](HWND w, LPARAM) -> BOOL {
            // Reached after more than 300 ticks of 10 ms, about three seconds or longer. The
            // test's main window is created hidden, so it is passed over here.
            if (IsWindowVisible(w)) PostMessageW(w, WM_CLOSE, 0, 0);
            return TRUE;
          },
          0);
    }
    return;
  }
  // The index moves on before the step runs. A step may open a nested box whose loop brings
  // further ticks in here, and the same step must not start twice.
  if (g_driver->next < g_driver->steps.size()) g_driver->steps[g_driver->next++](box);
}

class ThemedBox : public testing::Test {
 protected:
  void SetUp() override {
    EnsureGdiplus();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OrvikBoxTestMain";
    // The class stays registered for the life of the process. In later tests this call fails and
    // the window is made from the first registration.
    RegisterClassW(&wc);
    // Left hidden: the box needs its rectangle and its enabled state, and the idle clean-up closes
    // visible windows only.
    main_ = CreateWindowExW(0, wc.lpszClassName, L"main", WS_POPUP, 100, 100, 800, 600, nullptr, nullptr,
                            wc.hInstance, nullptr);
    ASSERT_NE(main_, nullptr);
    context_.mainWindow = main_;
    context_.uiScale = 1.0;
    context_.language = 1;
  }
  void TearDown() override {
    // TearDown also runs after the ASSERT in SetUp has failed, when there is no window.
    if (main_) DestroyWindow(main_);
  }

  // Opens a box and plays the steps; returns its result.
  int Run(UINT type, std::vector<Step> steps, const wchar_t* text = L"Message", const wchar_t* caption = L"Caption") {
    // Lives on this stack frame, so g_driver must be cleared before the function returns.
    Driver driver;
    driver.steps = std::move(steps);
    g_driver = &driver;
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, OnDriverTick);
    // Blocks until the box is closed; the steps run inside this call, from the timer.
    const int result = ThemedMessageBoxIn(context_, main_, text, caption, type);
    // A tick already waiting in the queue can still be dispatched later. It then finds g_driver
    // null and returns.
    KillTimer(nullptr, timer);
    g_driver = nullptr;
    stepsPlayed_ = driver.next;
    return result;
  }

  HWND main_ = nullptr;
  MessageBoxContext context_;
  size_t stepsPlayed_ = 0;
};

// Posting puts the key in the queue, so the box's loop takes it as it would a real one. The step
// returns before the key has been handled.
Step Key(WPARAM key) {
  return [key](HWND box) { PostMessageW(box, WM_KEYDOWN, key, 0); };
}

Step Close() {
  return [](HWND box) { PostMessageW(box, WM_CLOSE, 0, 0); };
}

// Lays the box out again to find the button, in client coordinates. This matches the open box only
// while Run uses the same text, the same number of buttons and scale 1.0.
POINT ButtonCentre(int button_count, int index, const wchar_t* text = L"Message") {
  const MessageBoxGeometry g = LayoutMessageBoxFor(text, 1.0f, button_count);
  const RECT& r = g.buttons[index];
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

Step Press(POINT at) {
  return [at](HWND box) { PostMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y)); };
}

// Needs a Press before it to choose a button; the point decides whether the two belong together.
Step Release(POINT at) {
  return [at](HWND box) { PostMessageW(box, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y)); };
}

struct KeyCase {
  const char* what;
  UINT type;
  std::vector<WPARAM> keys;
  int expected;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

// Adds the parameter to the shared fixture, so Run and the main window serve the table tests too.
class ThemedBoxKeys : public ThemedBox, public testing::WithParamInterface<KeyCase> {};

TEST_P(ThemedBoxKeys, GiveTheSystemResult) {
  std::vector<Step> steps;
  // One key per tick, so the box can act on a key before the next one is posted.
  for (WPARAM k : GetParam().keys) steps.push_back(Key(k));
  EXPECT_EQ(Run(GetParam().type, steps), GetParam().expected);
}

// Tab and Right move on, and Right goes round: Yes, No, Yes. Left stops at the first button. A
// default past the end falls on the last button, so MB_DEFBUTTON3 on Yes/No gives No. Button sets
// the box does not know show OK alone, where Escape also means OK.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThemedBoxKeys,
    testing::Values(KeyCase{"OkEnter", MB_OK, {VK_RETURN}, IDOK},
                    KeyCase{"OkEscape", MB_OK, {VK_ESCAPE}, IDOK},
                    KeyCase{"OkCancelEnterTakesFirst", MB_OKCANCEL, {VK_RETURN}, IDOK},
                    KeyCase{"OkCancelEscape", MB_OKCANCEL, {VK_ESCAPE}, IDCANCEL},
                    KeyCase{"OkCancelDefault2", MB_OKCANCEL | MB_DEFBUTTON2, {VK_RETURN}, IDCANCEL},
                    KeyCase{"YesNoEscapeIsNo", MB_YESNO, {VK_ESCAPE}, IDNO},
                    KeyCase{"YesNoSpace", MB_YESNO, {VK_SPACE}, IDYES},
                    KeyCase{"YesNoCancelEscapeIsCancel", MB_YESNOCANCEL, {VK_ESCAPE}, IDCANCEL},
                    KeyCase{"YesNoCancelTab", MB_YESNOCANCEL, {VK_TAB, VK_RETURN}, IDNO},
                    KeyCase{"YesNoCancelDefault3", MB_YESNOCANCEL | MB_DEFBUTTON3, {VK_RETURN}, IDCANCEL},
                    KeyCase{"YesNoDefault3TakesLast", MB_YESNO | MB_DEFBUTTON3, {VK_RETURN}, IDNO},
                    KeyCase{"OkDefault2TakesOnly", MB_OK | MB_DEFBUTTON2, {VK_RETURN}, IDOK},
                    KeyCase{"RightWrapsToFirst", MB_YESNO, {VK_RIGHT, VK_RIGHT, VK_RETURN}, IDYES},
                    KeyCase{"LeftStopsAtFirst", MB_YESNO, {VK_LEFT, VK_RETURN}, IDYES},
                    KeyCase{"LeftFromSecond", MB_YESNO | MB_DEFBUTTON2, {VK_LEFT, VK_RETURN}, IDYES},
                    KeyCase{"RetryCancelEnter", MB_RETRYCANCEL, {VK_RETURN}, IDRETRY},
                    KeyCase{"AbortRetryIgnoreIsOkOnly", MB_ABORTRETRYIGNORE, {VK_TAB, VK_RETURN}, IDOK},
                    KeyCase{"UnknownSetIsOkOnly", 6, {VK_RETURN}, IDOK},
                    KeyCase{"SetFifteenIsOkOnly", 15, {VK_ESCAPE}, IDOK},
                    KeyCase{"OtherKeysIgnored", MB_YESNO, {'A', VK_F2, VK_RETURN}, IDYES}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.what); });

struct CloseCase {
  UINT type;
  int expected;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << "type " << c.type; }

class ThemedBoxClose : public ThemedBox, public testing::WithParamInterface<CloseCase> {};

// Closing picks the last button of the row, so Yes/No answers No although it has no Cancel.
TEST_P(ThemedBoxClose, YieldsTheLastButton) { EXPECT_EQ(Run(GetParam().type, {Close()}), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Cases, ThemedBoxClose,
                         testing::Values(CloseCase{MB_OK, IDOK}, CloseCase{MB_OKCANCEL, IDCANCEL},
                                         CloseCase{MB_YESNO, IDNO}, CloseCase{MB_YESNOCANCEL, IDCANCEL},
                                         CloseCase{MB_RETRYCANCEL, IDCANCEL}));

struct ClickCase {
  UINT type;
  // Must be the number of buttons that type shows, because ButtonCentre places the row from it.
  int count;
  int index;
  int expected;
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << "type " << c.type << " button " << c.index; }

class ThemedBoxClicks : public ThemedBox, public testing::WithParamInterface<ClickCase> {};

TEST_P(ThemedBoxClicks, ChooseTheButtonClicked) {
  const POINT at = ButtonCentre(GetParam().count, GetParam().index);
  EXPECT_EQ(Run(GetParam().type, {Press(at), Release(at)}), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThemedBoxClicks,
                         testing::Values(ClickCase{MB_OK, 1, 0, IDOK}, ClickCase{MB_OKCANCEL, 2, 0, IDOK},
                                         ClickCase{MB_OKCANCEL, 2, 1, IDCANCEL}, ClickCase{MB_YESNO, 2, 0, IDYES},
                                         ClickCase{MB_YESNO, 2, 1, IDNO}, ClickCase{MB_YESNOCANCEL, 3, 0, IDYES},
                                         ClickCase{MB_YESNOCANCEL, 3, 1, IDNO},
                                         ClickCase{MB_YESNOCANCEL, 3, 2, IDCANCEL},
                                         ClickCase{MB_RETRYCANCEL, 2, 0, IDRETRY},
                                         ClickCase{MB_RETRYCANCEL, 2, 1, IDCANCEL}));

// The default starts on No. If the press did not move the focus, Enter would give IDNO, and so
// would a release that chose the button under it.
TEST_F(ThemedBox, PressOnOneButtonReleasedOnAnotherChoosesNothing) {
  const POINT yes = ButtonCentre(2, 0);
  const POINT no = ButtonCentre(2, 1);
  // The drag is cancelled; the box stays open until Enter on the focused
  // button, which the press moved to Yes.
  EXPECT_EQ(Run(MB_YESNO | MB_DEFBUTTON2, {Press(yes), Release(no), Key(VK_RETURN)}), IDYES);
  // A box that closed on the release would have left the third step unplayed and the count at 2.
  EXPECT_EQ(stepsPlayed_, 3u);
}

TEST_F(ThemedBox, ReleaseOutsideEveryButtonChoosesNothing) {
  const POINT yes = ButtonCentre(2, 0);
  // The point (5, 5) lies in the top left margin. Had the release still counted for Yes, the
  // result would be IDYES and Escape would not have been needed.
  EXPECT_EQ(Run(MB_YESNO, {Press(yes), Release(POINT{5, 5}), Key(VK_ESCAPE)}), IDNO);
  EXPECT_EQ(stepsPlayed_, 3u);
}

TEST_F(ThemedBox, KeysMeantForOtherWindowsAreTakenByTheBox) {
  HWND main = main_;
  // The Escape goes to the main window, whose default procedure would drop it. The result can come
  // only if the box's loop takes the key for itself.
  EXPECT_EQ(Run(MB_YESNO, {[main](HWND) { PostMessageW(main, WM_KEYDOWN, VK_ESCAPE, 0); }}), IDNO);
}

TEST_F(ThemedBox, DisablesTheRootWhileOpenAndCountsItself) {
  bool disabled = false;
  // Starts at a value the counter cannot have, so a step that did not run shows up as a failure.
  int count = -1;
  HWND main = main_;
  EXPECT_EQ(OpenMessageBoxCount(), 0);
  EXPECT_EQ(Run(MB_OK,
                {[&, main](HWND box) {
                  // Looked at from inside a step, because the root is disabled only while the box
                  // is open.
                  disabled = !IsWindowEnabled(main);
                  count = OpenMessageBoxCount();
                  PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
                }}),
            IDOK);
  EXPECT_TRUE(disabled);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(IsWindowEnabled(main_));
  EXPECT_EQ(OpenMessageBoxCount(), 0);
}

// The inner box runs its loop inside a step of the outer one. Closing it must not enable the root
// window, which the outer box still holds.
TEST_F(ThemedBox, NestedBoxKeepsTheOuterModality) {
  int innerResult = 0;
  int countInside = -1;
  bool rootStillDisabled = false;
  HWND main = main_;
  MessageBoxContext context = context_;
  const int result = Run(
      MB_OKCANCEL, {[&](HWND box) {
        // Opened from a handler that runs inside the outer box's loop.
        Driver* outer = g_driver;
        Driver inner;
        // The first step sees both boxes open, so the count is 2. The second presses Enter on Yes.
        inner.steps = {[&](HWND) { countInside = OpenMessageBoxCount(); },
                       [](HWND innerBox) { PostMessageW(innerBox, WM_KEYDOWN, VK_RETURN, 0); }};
        // The outer timer goes on ticking inside the inner loop and now plays the inner script.
        g_driver = &inner;
        innerResult = ThemedMessageBoxIn(context, box, L"inner", L"inner", MB_YESNO);
        // Put back before inner goes out of scope, so later ticks do not reach a dead object.
        g_driver = outer;
        // Read after the inner box has closed and while the outer one is still open, the moment at
        // which modality could be lost.
        rootStillDisabled = !IsWindowEnabled(main);
        PostMessageW(box, WM_KEYDOWN, VK_ESCAPE, 0);
      }});
  EXPECT_EQ(innerResult, IDYES);
  EXPECT_EQ(countInside, 2);
  EXPECT_TRUE(rootStillDisabled);
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(IsWindowEnabled(main_));
  EXPECT_EQ(OpenMessageBoxCount(), 0);
}

TEST_F(ThemedBox, QuitMessageClosesWithLastButtonAndIsPostedAgain) {
  // A quit request that arrives in the modal loop has to end the box and still reach the program's
  // own loop, or the program would go on running.
  EXPECT_EQ(Run(MB_YESNO, {[](HWND) { PostQuitMessage(7); }}), IDNO);
  MSG msg{};
  // Taking the message out also cleans the queue; left there, it would end the loop of the next
  // test's box.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(ThemedBox, DestroyedUnderItsLoopReturnsTheLastButton) {
  // The window goes away with no button chosen, so the loop must notice that by itself, give the
  // root back and lower the count.
  EXPECT_EQ(Run(MB_YESNOCANCEL, {[](HWND box) { DestroyWindow(box); }}), IDCANCEL);
  EXPECT_TRUE(IsWindowEnabled(main_));
  EXPECT_EQ(OpenMessageBoxCount(), 0);
}

TEST_F(ThemedBox, NoTextOrCaptionStillOpens) {
  std::wstring title = L"x";
  EXPECT_EQ(Run(
                MB_OK,
                {[&](HWND box) {
                  // Title and buffer both start non-empty, so an empty title at the end was really
                  // read from the box.
                  wchar_t buffer[32] = {L'?'};
                  GetWindowTextW(box, buffer, 32);
                  title = buffer;
                  PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
                }},
                nullptr, nullptr),
            IDOK);
  EXPECT_EQ(title, L"");
}

struct SizeCase {
  double uiScale;
  int expectedWidth;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << "scale " << c.uiScale; }

class ThemedBoxScale : public ThemedBox, public testing::WithParamInterface<SizeCase> {};

TEST_P(ThemedBoxScale, LaysOutAtTheUsableScale) {
  context_.uiScale = GetParam().uiScale;
  RECT r{};
  Run(MB_OK, {[&](HWND box) {
        GetWindowRect(box, &r);
        PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
      }});
  EXPECT_EQ(r.right - r.left, GetParam().expectedWidth);
}

// The width is 560 times the scale. Scales 0.0 and 0.1 are not used and give the width of scale
// 1.0, while 0.5 is taken as it is.
INSTANTIATE_TEST_SUITE_P(Cases, ThemedBoxScale,
                         testing::Values(SizeCase{1.0, 560}, SizeCase{0.0, 560}, SizeCase{0.1, 560},
                                         SizeCase{0.5, 280}, SizeCase{2.0, 1120}));

TEST_F(ThemedBox, LargerThanTheWorkAreaSitsAtItsTopLeft) {
  // Centred on the owner, the left edge would be 100 + (800 - 3360) / 2 = -1180. The box is held
  // at the work area's corner instead, so its top left stays in view.
  context_.uiScale = 6.0;  // 3360 px wide: wider than any test screen
  RECT r{};
  RECT work{};
  Run(MB_OK, {[&](HWND box) {
        GetWindowRect(box, &r);
        MONITORINFO info{};
        // GetMonitorInfoW fails unless the size is set beforehand.
        info.cbSize = sizeof(info);
        GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &info);
        work = info.rcWork;
        PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
      }});
  EXPECT_EQ(r.left, work.left);
  EXPECT_EQ(r.top, work.top);
}

TEST_F(ThemedBox, CentresOnItsOwner) {
  RECT r{};
  Run(MB_OK, {[&](HWND box) {
        GetWindowRect(box, &r);
        PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
      }});
  // The main window, the root, spans (100, 100) to (900, 700).
  EXPECT_EQ(r.left, 100 + (800 - 560) / 2);
  // The height depends on the text, so the middle is compared: (100 + 700) / 2 = 400.
  EXPECT_EQ((r.top + r.bottom) / 2, 400);
}

struct PaintCase {
  bool dark;
  UINT type;
  COLORREF background;
  COLORREF accent;
  // Fill of the button without the focus, since the types used here leave the default on the first
  // one.
  COLORREF secondButton;
};

void PrintTo(const PaintCase& c, std::ostream* os) { *os << (c.dark ? "dark" : "light") << " type " << c.type; }

class ThemedBoxPaint : public ThemedBox, public testing::WithParamInterface<PaintCase> {};

// Flat areas of the box's picture, printed into a bitmap of our own (the
// screen may be shared with other tests' windows): the theme's background,
// the accent strip of the icon kind and the second button's fill.
TEST_P(ThemedBoxPaint, DrawsTheThemeColours) {
  context_.darkMode = GetParam().dark;
  COLORREF background = 0, accent = 0, second = 0;
  Run(GetParam().type, {[&](HWND box) {
        RECT client{};
        GetClientRect(box, &client);
        const POINT b = ButtonCentre(2, 1);
        HDC screen = GetDC(box);
        HDC dc = CreateCompatibleDC(screen);
        // Made from the window's context: a fresh memory context holds a one-bit bitmap, and a
        // bitmap compatible with it would have no colours.
        HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
        HGDIOBJ previous = SelectObject(dc, bitmap);
        // Sent, not posted, so the picture is complete when the pixels are read.
        SendMessageW(box, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        // Row 14 is above the content, which starts 26 pixels down.
        background = GetPixel(dc, client.right / 2, 14);
        accent = GetPixel(dc, 4, client.bottom / 2);
        // Left of and above the centre, to miss the caption drawn in the middle of the button.
        second = GetPixel(dc, b.x - 40, b.y - 12);
        // The bitmap has to leave the context before it can be deleted.
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(box, screen);
        PostMessageW(box, WM_KEYDOWN, VK_ESCAPE, 0);
      }});
  EXPECT_EQ(background, GetParam().background);
  EXPECT_EQ(accent, GetParam().accent);
  EXPECT_EQ(second, GetParam().secondButton);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThemedBoxPaint,
    testing::Values(PaintCase{true, MB_YESNO | MB_ICONHAND, RGB(0x1E, 0x23, 0x2E), RGB(0xE1, 0x46, 0x46),
                              RGB(0x2A, 0x30, 0x3E)},
                    PaintCase{false, MB_OKCANCEL | MB_ICONEXCLAMATION, RGB(0xFF, 0xFF, 0xFF), RGB(0xF0, 0xA0, 0x1E),
                              RGB(0xFF, 0xFF, 0xFF)},
                    PaintCase{true, MB_RETRYCANCEL, RGB(0x1E, 0x23, 0x2E), RGB(0x31, 0x86, 0xFF),
                              RGB(0x2A, 0x30, 0x3E)}));

TEST(ThemedBoxLayout, LongMessageGrowsHeightNotWidth) {
  EnsureGdiplus();
  const MessageBoxGeometry shortText = LayoutMessageBoxFor(L"One line.", 1.0f, 2);
  std::wstring longText;
  for (int i = 0; i < 40; ++i) longText += L"A long message that wraps over many lines. ";
  const MessageBoxGeometry longer = LayoutMessageBoxFor(longText, 1.0f, 2);
  EXPECT_EQ(shortText.width, 560);
  EXPECT_EQ(longer.width, 560);
  EXPECT_GT(longer.height, shortText.height + 100);
  // The button row keeps its place at the bottom right.
  EXPECT_EQ(longer.buttons[1].right, 560 - 26);
  // The row is tied to the bottom edge by the same 26 pixel margin as at the right, so it moves
  // down as the text grows. The buttons keep 12 pixels between them.
  EXPECT_EQ(longer.buttons[1].bottom, longer.height - 26);
  EXPECT_EQ(longer.buttons[0].right + 12, longer.buttons[1].left);
}

TEST(ThemedBoxLayout, EmptyTextKeepsTheIconRow) {
  EnsureGdiplus();
  // That makes 160 in all. Without the icon's 40 as a minimum, the 38 of the text would decide and
  // the box would be 2 pixels lower.
  const MessageBoxGeometry g = LayoutMessageBoxFor(L"", 1.0f, 1);
  // top 26 + icon 40 + gap 24 + buttons 44 + bottom 26 (text 2 + 36 < 40).
  EXPECT_EQ(g.height, 40 + 24 + 2 * 26 + 44);
}

TEST(ThemedBoxButtons, CaptionsFollowTheLanguage) {
  // Language 0 gives Turkish captions, in the order of the buttons from the left.
  const MessageBoxButtons tr = MessageBoxButtonsFor(MB_YESNOCANCEL, 0);
  EXPECT_STREQ(tr.captions[0], L"Evet");
  EXPECT_STREQ(tr.captions[1], L"Hay\u0131r");
  EXPECT_STREQ(tr.captions[2], L"\u0130ptal");
  EXPECT_STREQ(MessageBoxButtonsFor(MB_OK, 0).captions[0], L"Tamam");
  EXPECT_STREQ(MessageBoxButtonsFor(MB_RETRYCANCEL, 0).captions[0], L"Yeniden Dene");
  EXPECT_STREQ(MessageBoxButtonsFor(MB_RETRYCANCEL, 2).captions[0], L"Yeniden Dene");  // only 1 is English
  const MessageBoxButtons en = MessageBoxButtonsFor(MB_YESNOCANCEL, 1);
  EXPECT_STREQ(en.captions[0], L"Yes");
  EXPECT_STREQ(en.captions[1], L"No");
  EXPECT_STREQ(en.captions[2], L"Cancel");
}

TEST(ThemedBoxButtons, IconGroupSelectsTheKind) {
  EXPECT_EQ(MessageBoxIconKind(MB_ICONHAND), 1);
  EXPECT_EQ(MessageBoxIconKind(MB_ICONQUESTION), 3);
  EXPECT_EQ(MessageBoxIconKind(MB_ICONEXCLAMATION), 0);
  EXPECT_EQ(MessageBoxIconKind(MB_ICONASTERISK), 2);
  EXPECT_EQ(MessageBoxIconKind(MB_OK), 2);  // none shows as information
  // The button set, default and topmost bits share the value with the icon bits and must be masked
  // off before the kind is chosen.
  EXPECT_EQ(MessageBoxIconKind(MB_ICONHAND | MB_YESNO | MB_DEFBUTTON2 | MB_TOPMOST), 1);
}

TEST(ThemedBoxFallback, WithoutMainWindowTheSystemBoxAnswers) {
  EnsureGdiplus();
  MessageBoxContext none;  // no main window
  // Fires every 20 ms until the system box has appeared. The Driver is not used, because it looks
  // for the themed box's class.
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM) -> BOOL {
          wchar_t title[64] = {};
          GetWindowTextW(w, title, 64);
          // The command a click on No would send; the dialog ends with that id as its result.
          if (IsWindowVisible(w) && std::wstring(title) == L"system box") PostMessageW(w, WM_COMMAND, IDNO, 0);
          return TRUE;
        },
        0);
  });
  const int result = ThemedMessageBoxIn(none, nullptr, L"text", L"system box", MB_YESNO);
  KillTimer(nullptr, timer);
  EXPECT_EQ(result, IDNO);
  // The system box must leave the count of themed boxes at zero.
  EXPECT_EQ(OpenMessageBoxCount(), 0);
}

}  // namespace
