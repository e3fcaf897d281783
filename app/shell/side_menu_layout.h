// The side-menu drawer's arithmetic and decisions, free of Win32: the
// element rectangles at a scale, the hit test giving the element codes,
// the slide's positions over time, which element is available while a
// program runs, what a button-up does, the hover open and auto-close
// decisions, a recent row's name and folder, and the drawer's texts. The
// Win32 drawer (side_menu_win.cpp) holds the state and asks these.
#pragma once

#include <cstdint>
#include <string>

// Element codes of the drawer (SideMenuHitCode).
constexpr int kSideMenuNone = -1;
constexpr int kSideMenuOpenFile = 0;
constexpr int kSideMenuSettings = 1;
constexpr int kSideMenuAbout = 2;
constexpr int kSideMenuFirstRecentRow = 10;  // rows 0..4: codes 10..14
constexpr int kSideMenuLastRecentRow = 14;
constexpr int kSideMenuClearList = 20;
constexpr int kSideMenuCloseButton = 100;  // only as the pressed code; never a hit-test answer

constexpr int kSideMenuMaxRows = 5;

// Timers and their periods.
constexpr unsigned kTimerSideMenuSlide = 1441;
constexpr unsigned kTimerMenuHoverOpen = 1442;
constexpr unsigned kTimerSideMenuAutoClose = 1443;
constexpr unsigned kSideMenuSlidePeriodMs = 15;
constexpr unsigned kMenuHoverOpenDelayMs = 220;
constexpr unsigned kSideMenuAutoClosePeriodMs = 150;
constexpr int kSideMenuSlideTicks = 8;
constexpr int kSideMenuAutoCloseTicks = 3;

// Left and top included, right and bottom excluded.
struct SideMenuRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Right() const { return Left + Width; }
  int32_t Bottom() const { return Top + Height; }
  bool Contains(int32_t x, int32_t y) const { return x >= Left && x < Right() && y >= Top && y < Bottom(); }
  bool operator==(const SideMenuRect& o) const {
    return Left == o.Left && Top == o.Top && Width == o.Width && Height == o.Height;
  }
};

// The layout scale: the UI scale when it is above 0.1, else 1.
float SideMenuScale(double ui_scale);
// k times s truncated toward zero: every length that becomes a pixel.
int32_t SideMenuPx(float k, float s);

struct SideMenuSize {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t OriginTop = 0;  // client y of the drawer's top: below the status header
};
// The drawer's size for the main window's client height, taken when it opens.
SideMenuSize SideMenuSizeFor(int32_t client_height, float s);

struct SideMenuLayout {
  float Scale = 1.0f;
  int32_t Width = 0;
  int RowCount = 0;  // recent rows shown, 0..5
  SideMenuRect Close;
  SideMenuRect Items[3];  // Open File, Settings, About
  SideMenuRect Rows[kSideMenuMaxRows];  // only the first RowCount are set
  SideMenuRect ClearList;  // all zero with no rows
};
SideMenuLayout LayoutSideMenu(int32_t drawer_width, int recent_count, float s);

// The element at a drawer client point: items, then rows, then Clear list; -1 none.
int SideMenuHitTest(const SideMenuLayout& layout, int32_t x, int32_t y);

// The drawer's left edge after step ticks of the slide (1..8; beyond 8 as 8).
// Both directions start from the open position's arithmetic.
int32_t SideMenuSlideLeft(int32_t origin_x, int32_t width, int step, bool closing);
inline bool SideMenuSlideDone(int step) { return step >= kSideMenuSlideTicks; }

// Open File, Settings and the recent rows are locked while a program runs.
bool IsLockedSideMenuCode(int code);
bool SideMenuCodeAvailable(int code, bool running);
// The hand cursor: over the close button or an available element.
bool SideMenuShowsHand(int hover_code, bool close_hover, bool running);

enum class SideMenuAction {
  None,       // only a repaint
  Close,      // the slide-out
  Beep,       // a locked element: the system beep, the drawer stays
  OpenFile,   // close at once, the file dialog
  Settings,   // close at once, the settings window
  About,      // close at once, the About box
  RecentRow,  // close at once, the recent file (row = code - 10)
  ClearList,  // empty the list, save, the drawer stays
};
// What a left button-up does: the pressed code, the element under the
// release point, whether that point is in the close button.
SideMenuAction SideMenuReleaseAction(int pressed_code, int release_code, bool release_in_close, bool running);

// The MENU button's hover-open tick: whether the drawer opens now.
bool SideMenuHoverOpenAllowed(bool button_hover, bool is_open, bool is_closing, int open_box_count,
                              bool capture_held);
// Mouse messages synthesised from pen or touch input carry this signature
// in their extra information; they never open the drawer by hovering.
bool IsPenOrTouchExtraInfo(uintptr_t extra_info);

// One auto-close tick in hover mode: counts the ticks in a row with the
// pointer outside (the drawer and the MENU button), no box open and no
// capture held; true when the drawer closes now.
bool SideMenuAutoCloseTick(int* outside_ticks, bool pointer_outside, int open_box_count, bool capture_held);

// A recent row's two lines: the text after the last '/' or '\\' (the whole
// path without one) and the text before it (empty without one).
struct SideMenuRowText {
  std::wstring Name;
  std::wstring Folder;
};
SideMenuRowText SplitRecentRowPath(const std::wstring& path);
// The row of the loaded program: a non-empty current file equal to the path, ignoring case.
bool IsCurrentRecentRow(const std::wstring& path, const std::wstring& current_file);

// Texts in the language (1 English, else Turkish).
struct SideMenuTexts {
  const wchar_t* Menu;  // the MENU button and the drawer header
  const wchar_t* RecentHeader;
  const wchar_t* NoFiles;
  const wchar_t* ClearList;
  const wchar_t* Titles[3];
  const wchar_t* Subtitles[3];
  const wchar_t* LockedSubtitle;
  const wchar_t* AboutCardText;
};
const SideMenuTexts& SideMenuTextsFor(int32_t language);
constexpr const wchar_t* kSideMenuBrand = L"TALVEX";
constexpr const wchar_t* kAboutCaption = L"Plenar Q7";
// The About box's text: the card text, a blank line, the version line.
std::wstring SideMenuAboutText(int32_t language, const std::wstring& version_line);
