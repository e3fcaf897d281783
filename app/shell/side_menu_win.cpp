// The MENU button and the side-menu drawer: opening and the slide, the
// thread hooks that catch outside presses and Esc while the drawer is
// open (it never takes activation), the hover open and auto-close, the
// commands and the painting. Geometry and decisions come from
// side_menu_layout; Open File and the recent rows load through the program
// loader. GUI thread only.
#include "side_menu_win.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "card_calls.h"
#include "caption_fit_win.h"
#include "draw_kit_win.h"
#include "fonts_win.h"
#include "machine_state.h"
#include "firmware_update_win.h"  // BuildVersionLine
#include "message_box_win.h"
#include "program_loader_win.h"
#include "recent_files.h"
#include "settings_window_win.h"
#include "side_menu_layout.h"
#include "theme_win.h"
#include "ui_texts.h"
#include "window_tree_win.h"

namespace {

// Runs the drawer from one state record that the window procedures, the thread hooks, the timers
// and the painters share. ShowSideMenu measures the main window, places the drawer to the left of
// its open position, starts the slide timer and installs the hooks; SlideTick then moves it, and
// HideSideMenu takes it away by a second slide or at once. A press stores an element code, and the
// button-up turns it into an action that RunCommand carries out. Hit tests and painting both use
// CurrentLayout, so what is drawn and what reacts stay in step.
struct SideMenuStateRecord {
  bool IsOpen = false;
  // IsOpen stays true during the slide-out, so code that needs a usable drawer tests IsOpen and
  // not IsClosing.
  bool IsClosing = false;
  bool HoverMode = false;
  // Ticks since the current slide began; opening and closing both start again from 0.
  int32_t SlideStep = 0;
  int32_t DrawerWidth = 0;
  int32_t DrawerHeight = 0;
  // Screen coordinates of the open position, taken in ShowSideMenu. Both slides are computed from
  // them, not from where the window happens to be.
  int32_t OriginX = 0;
  int32_t OriginY = 0;
  int32_t HoverCode = kSideMenuNone;
  // Set on button-down and cleared on button-up, on mouse leave and when the drawer opens or
  // hides, so a release without its own press does nothing.
  int32_t PressedCode = kSideMenuNone;
  bool CloseHover = false;
  int32_t OutsideTicks = 0;
  // True from the moment the mouse hook eats an outside press until it has eaten the matching
  // button-up. The hook must stay installed for that time.
  bool SwallowButtonUp = false;
  HHOOK MouseHook = nullptr;
  HHOOK KeyboardHook = nullptr;
  // Belongs to the MENU button, not the drawer. It also marks that leave tracking has been
  // requested, so it is set once per entry.
  bool ButtonHover = false;
};

SideMenuStateRecord g_menu;
OffscreenCache g_drawer_buffer;
OffscreenCache g_button_buffer;

float Scale() { return SideMenuScale(GetUiScale()); }
// Read afresh at each use, so a program that starts while the drawer is open locks the elements at
// the next check.
bool Running() { return RunControl().RunState == kRunRunning; }
HWND Drawer() { return AppWindows().SideMenuWindow; }

// Rebuilt on each call from the width fixed at opening and the present recent-file count. Emptying
// the list therefore moves Settings and About for the next hit test and the next paint alike.
SideMenuLayout CurrentLayout() {
  return LayoutSideMenu(g_menu.DrawerWidth, static_cast<int>(RecentFileList().size()), Scale());
}

void Repaint(HWND window) {
  // The null check matters: InvalidateRect with a null window would invalidate every window on the
  // desktop.
  if (window) InvalidateRect(window, nullptr, FALSE);
}

void RemoveMouseHook() {
  if (g_menu.MouseHook) UnhookWindowsHookEx(g_menu.MouseHook);
  // Cleared so that a second call finds nothing to unhook and ShowSideMenu can store a new handle.
  g_menu.MouseHook = nullptr;
}

void RemoveKeyboardHook() {
  if (g_menu.KeyboardHook) UnhookWindowsHookEx(g_menu.KeyboardHook);
  g_menu.KeyboardHook = nullptr;
}

// Takes a screen point. A null window, or one whose rectangle can't be read, counts as not
// containing it.
bool PointInWindow(HWND window, POINT p) {
  RECT r{};
  return window && GetWindowRect(window, &r) && PtInRect(&r, p);
}

bool IsButtonDown(WPARAM message) {
  // The non-client messages are included so that a press on a title bar or window frame closes the
  // drawer as well.
  return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
         message == WM_NCLBUTTONDOWN || message == WM_NCRBUTTONDOWN;
}

bool IsButtonUp(WPARAM message) {
  return message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP ||
         message == WM_NCLBUTTONUP || message == WM_NCRBUTTONUP;
}

void SlideTick(HWND window) {
  // Counted before the position is computed, so the first tick already moves the drawer. Eight
  // ticks of 15 ms make a slide of about 120 ms.
  ++g_menu.SlideStep;
  const int32_t left = SideMenuSlideLeft(g_menu.OriginX, g_menu.DrawerWidth, g_menu.SlideStep, g_menu.IsClosing);
  SetWindowPos(window, nullptr, left, g_menu.OriginY, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!SideMenuSlideDone(g_menu.SlideStep)) return;
  KillTimer(window, kTimerSideMenuSlide);
  // An opening slide only needs its timer stopped. A closing one ends here: the window is hidden
  // first, and then both flags return to the closed state.
  if (g_menu.IsClosing) {
    ShowWindow(window, SW_HIDE);
    g_menu.IsOpen = false;
    g_menu.IsClosing = false;
  }
}

void AutoCloseTick(HWND window) {
  // The timer stops itself once the drawer is no longer in hover mode or is already on its way
  // out.
  if (!(g_menu.HoverMode && g_menu.IsOpen && !g_menu.IsClosing)) {
    KillTimer(window, kTimerSideMenuAutoClose);
    return;
  }
  POINT p{};
  GetCursorPos(&p);
  // The MENU button counts as inside, because the pointer is still resting on it when a hover
  // opens the drawer.
  const bool outside = !PointInWindow(window, p) && !PointInWindow(AppWindows().MenuButton, p);
  // Capture counts here only when the drawer itself holds it, that is, while one of its elements
  // is pressed.
  if (SideMenuAutoCloseTick(&g_menu.OutsideTicks, outside, OpenMessageBoxCount(), GetCapture() == window)) {
    HideSideMenu(true);
  }
}

// The pressed code is needed only for a recent row, where code 12 means row 2. Commands that open
// something else hide the drawer first without a slide, since the mouse and keyboard hooks would
// otherwise take outside clicks and Esc away from the new window.
void RunCommand(SideMenuAction action, int pressed_code) {
  switch (action) {
    case SideMenuAction::Beep:
      MessageBeep(MB_ICONEXCLAMATION);
      return;
    case SideMenuAction::Close:
      HideSideMenu(true);
      return;
    case SideMenuAction::OpenFile:
      HideSideMenu(false);
      RunOpenFileCommand();
      return;
    case SideMenuAction::Settings: {
      HideSideMenu(false);
      ShowSettingsTab(GetLastUserSettingsTab());
      // A null handle means there is no settings window to show, and the command ends with the
      // drawer already hidden.
      const HWND settings = AppWindows().SettingsWindow;
      if (settings) {
        ShowWindow(settings, SW_SHOW);
        UpdateWindow(settings);
      }
      return;
    }
    case SideMenuAction::About:
      HideSideMenu(false);
      ShowCardAboutText();
      return;
    case SideMenuAction::RecentRow:
      HideSideMenu(false);
      RunRecentFileCommand(pressed_code - kSideMenuFirstRecentRow);
      return;
    case SideMenuAction::ClearList:
      // Saves also when already empty, so the file matches what is shown.
      ClearRecentFileList();
      // The element under the pointer has just vanished with the rows, so its code must not
      // survive until the next mouse move. At scale 1 with five rows, Settings jumps from 534 up
      // to 242.
      g_menu.HoverCode = kSideMenuNone;
      Repaint(Drawer());
      return;
    case SideMenuAction::None:
      // The pressed look still has to be removed after a release that does nothing.
      Repaint(Drawer());
      return;
  }
}

// Takes the pressed code out of the record and gives up capture before running the command,
// because a command may open a dialog with its own message loop, which must not find a press still
// in progress.
void OnDrawerButtonUp(HWND window, int x, int y) {
  const int pressed = g_menu.PressedCode;
  g_menu.PressedCode = kSideMenuNone;
  if (GetCapture() == window) ReleaseCapture();
  const SideMenuLayout layout = CurrentLayout();
  // The release point is tested afresh instead of using HoverCode, so the decision rests on where
  // the button really went up.
  const SideMenuAction action =
      SideMenuReleaseAction(pressed, SideMenuHitTest(layout, x, y), layout.Close.Contains(x, y), Running());
  RunCommand(action, pressed);
}

// --- Painting ---

struct DrawerColours {
  Gdiplus::ARGB Background, Primary, Secondary, Border;
  Gdiplus::ARGB RowFill[3];   // normal, hover, pressed
  Gdiplus::ARGB ItemFill[3];  // normal, hover, pressed
  Gdiplus::ARGB CloseDisc;
};

constexpr DrawerColours kDarkColours{0xFF14171Cu, 0xFFF0F5FAu, 0xFF96A0AFu, 0xFF2D3746u,
                                     {0xFF1A1E24u, 0xFF2D3441u, 0xFF16191Eu},
                                     {0xFF1E2229u, 0xFF2D3441u, 0xFF16191Eu}, 0xFF2D3441u};
constexpr DrawerColours kLightColours{0xFFF4F6F8u, 0xFF191E26u, 0xFF646E7Au, 0xFFAFBEC8u,
                                      {0xFFF0F3F6u, 0xFFFFFFFFu, 0xFFDEE3E8u},
                                      {0xFFECF0F3u, 0xFFFFFFFFu, 0xFFDEE3E8u}, 0xFFE4E8EEu};
constexpr Gdiplus::ARGB kAccent = 0xFFFF8C00u;
// The accent colour at alpha 0xC8, about 78 percent opaque, so the background shows through a
// little.
constexpr Gdiplus::ARGB kAccentStrip = 0xC8FF8C00u;
constexpr Gdiplus::ARGB kLockedSubtitle = 0xFFD2783Cu;

// Replaces the alpha and keeps the RGB part: 0xFFF0F5FA with alpha 0x6E becomes 0x6EF0F5FA.
Gdiplus::ARGB WithAlpha(Gdiplus::ARGB colour, uint32_t alpha) { return (colour & 0x00FFFFFFu) | (alpha << 24); }

Gdiplus::Color C(Gdiplus::ARGB argb) { return Gdiplus::Color(argb); }

// A caption whose line starts at (x, y) and may use the width up to right.
void Text(Gdiplus::Graphics& g, const std::wstring& text, const Gdiplus::Font& font, Gdiplus::ARGB colour, float x,
          float y, float right) {
  DrawCaption(g, text, font, colour, CaptionSpan(x, y, right, font.GetHeight(&g)), CaptionAlign::Near);
}

// Draws a single line inside a fixed box and shortens it in the given way when it is too long, for
// texts of unknown length such as file names and folders.
void BoxText(Gdiplus::Graphics& g, const std::wstring& text, const Gdiplus::Font& font, Gdiplus::ARGB colour,
             const Gdiplus::RectF& box, Gdiplus::StringTrimming trimming, Gdiplus::StringAlignment align) {
  Gdiplus::StringFormat format;
  format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
  format.SetTrimming(trimming);
  format.SetAlignment(align);
  Gdiplus::SolidBrush brush(C(colour));
  g.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, box, &format, &brush);
}

void FillOutlineRoundRect(Gdiplus::Graphics& g, const SideMenuRect& r, int32_t radius, Gdiplus::ARGB fill,
                          Gdiplus::ARGB outline, float outline_width) {
  auto path = CreateRoundRectPath(r.Left, r.Top, r.Width, r.Height, radius);
  Gdiplus::SolidBrush brush(C(fill));
  // Filled before the outline is drawn; the pen is centred on the path, so a later fill would
  // cover the inner half of the line.
  g.FillPath(&brush, path.get());
  Gdiplus::Pen pen(C(outline), outline_width);
  g.DrawPath(&pen, path.get());
}

void PaintRecentRow(Gdiplus::Graphics& g, const SideMenuLayout& l, const DrawerColours& c, int i, bool running) {
  const float s = l.Scale;
  const float W = static_cast<float>(l.Width);
  const SideMenuRect& r = l.Rows[i];
  // The index is valid because RowCount was clamped from this same list's size.
  const RecentFileEntry& entry = RecentFileList()[static_cast<size_t>(i)];
  const int code = kSideMenuFirstRecentRow + i;
  const bool locked = running;
  // A locked row shows neither hover nor press. The pressed fill also needs the pointer to be on
  // the row still, which matches the release rule that both codes must be equal.
  const bool hovered = !locked && g_menu.HoverCode == code;
  const bool pressed = hovered && g_menu.PressedCode == code;
  const bool current = IsCurrentRecentRow(entry.Path, CurrentProgramFile());
  const bool dimmed = locked;
  const float top = static_cast<float>(r.Top);

  const Gdiplus::ARGB fill = c.RowFill[pressed ? 2 : hovered ? 1 : 0];
  if (hovered) {
    // Hover takes precedence over the current file's outline; the dot at the right still marks
    // that row.
    FillOutlineRoundRect(g, r, SideMenuPx(8, s), fill, kAccent, 1.6f * s);
  } else {
    FillOutlineRoundRect(g, r, SideMenuPx(8, s), fill, current ? kAccentStrip : c.Border, 1.0f);
  }

  // Document icon with its folded corner and two text lines.
  const Gdiplus::ARGB icon = dimmed ? WithAlpha(c.Primary, 0x6E) : hovered ? kAccent : c.Secondary;
  const float x = 14 * s + 12 * s;
  const float y = top + 13 * s;
  const float w = 18 * s;
  const float h = 24 * s;
  const float cut = 6 * s;
  Gdiplus::Pen pen(C(icon), 1.6f * s);
  pen.SetLineJoin(Gdiplus::LineJoinRound);
  const Gdiplus::PointF outline[5] = {{x, y}, {x + w - cut, y}, {x + w, y + cut}, {x + w, y + h}, {x, y + h}};
  g.DrawPolygon(&pen, outline, 5);
  g.DrawLine(&pen, x + 4 * s, y + 12 * s, x + 14 * s, y + 12 * s);
  g.DrawLine(&pen, x + 4 * s, y + 17 * s, x + 14 * s, y + 17 * s);

  const SideMenuRowText texts = SplitRecentRowPath(entry.Path);
  const auto name_font = MakeFont(L"Segoe UI", 14.5f * s, Gdiplus::FontStyleBold);
  const auto small_font = MakeFont(L"Segoe UI", 11.5f * s);
  // At scale 1 and width 352 the name may use 272 pixels from x = 54. The current file gives up 16
  // of them, so its name ends at 310, clear of the dot that starts at 320.
  const float name_w = W - 28 * s - 52 * s - (current ? 16 * s : 0);
  const Gdiplus::ARGB name_colour = dimmed ? WithAlpha(c.Primary, 0x78) : hovered ? kAccent : c.Primary;
  BoxText(g, texts.Name, *name_font, name_colour, Gdiplus::RectF(54 * s, top + 6 * s, name_w, 20 * s),
          Gdiplus::StringTrimmingEllipsisCharacter, Gdiplus::StringAlignmentNear);
  if (current) {
    Gdiplus::SolidBrush mark(C(kAccent));
    g.FillEllipse(&mark, W - 14 * s - 18 * s, top + 11 * s, 8 * s, 8 * s);
  }
  // The second line is shared: at scale 1 the folder runs from 54 to 228 and the time from 234 to
  // 326, with a gap of 6 between them.
  const float folder_w = W - 28 * s - 52 * s - 92 * s - 6 * s;
  // Path trimming takes text out of the middle, so the last folder name stays readable where
  // possible.
  BoxText(g, texts.Folder, *small_font, c.Secondary, Gdiplus::RectF(54 * s, top + 30 * s, folder_w, 18 * s),
          Gdiplus::StringTrimmingEllipsisPath, Gdiplus::StringAlignmentNear);
  BoxText(g, FormatRecentFileTime(entry.Time), *small_font, c.Secondary,
          Gdiplus::RectF(54 * s + W - 28 * s - 52 * s - 92 * s, top + 30 * s, 92 * s, 18 * s),
          Gdiplus::StringTrimmingEllipsisCharacter, Gdiplus::StringAlignmentFar);
}

void PaintCommandItem(Gdiplus::Graphics& g, const SideMenuLayout& l, const DrawerColours& c, int item, bool running) {
  const float s = l.Scale;
  const SideMenuRect& r = l.Items[item];
  // The item number serves as element code, text index and icon kind at once. About is not a
  // locked code and stays active while a program runs.
  const bool locked = running && IsLockedSideMenuCode(item);
  const bool hovered = !locked && g_menu.HoverCode == item;
  const bool pressed = hovered && g_menu.PressedCode == item;
  const Gdiplus::ARGB fill = c.ItemFill[pressed ? 2 : hovered ? 1 : 0];
  if (hovered) {
    FillOutlineRoundRect(g, r, SideMenuPx(10, s), fill, kAccent, 1.8f * s);
  } else {
    FillOutlineRoundRect(g, r, SideMenuPx(10, s), fill, c.Border, 1.0f);
  }
  const Gdiplus::ARGB title = locked ? WithAlpha(c.Primary, 0x6E) : hovered ? kAccent : c.Primary;
  const float left = static_cast<float>(r.Left);
  const float top = static_cast<float>(r.Top);
  // Half the 26-pixel icon is taken off the item's middle to centre it vertically: at scale 1 it
  // starts 20 below the top of a 66-pixel item.
  DrawSideMenuIcons(g, item, 26 * s, title, left + 16 * s, top + r.Height / 2.0f - 13 * s);
  const SideMenuTexts& t = SideMenuTextsFor(UiLanguage());
  const auto title_font = MakeFont(L"Segoe UI", 17 * s, Gdiplus::FontStyleBold);
  const auto subtitle_font = MakeFont(L"Segoe UI", 12.5f * s);
  const float right = left + r.Width - 10 * s;
  Text(g, t.Titles[item], *title_font, title, left + 56 * s, top + 11 * s, right);
  Text(g, locked ? t.LockedSubtitle : t.Subtitles[item], *subtitle_font, locked ? kLockedSubtitle : c.Secondary,
       left + 57 * s, top + 36 * s, right);
}

void PaintDrawer(HDC dc, int32_t width, int32_t height) {
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
  const DrawerColours& c = DarkMode() ? kDarkColours : kLightColours;
  const SideMenuLayout l = CurrentLayout();
  const float s = l.Scale;
  const float W = static_cast<float>(l.Width);
  // Read once per paint, so the rows and the command items agree on whether they are locked.
  const bool running = Running();
  const SideMenuTexts& t = SideMenuTextsFor(UiLanguage());

  // The whole surface must be covered here, because the window procedure answers WM_ERASEBKGND
  // without erasing.
  g.Clear(C(c.Background));
  {
    Gdiplus::Pen border(C(c.Border), 1.5f);
    g.DrawLine(&border, W - 1, 0.0f, W - 1, static_cast<float>(height));
    Gdiplus::SolidBrush strip(C(kAccentStrip));
    // At scale 1 and width 352 the strip covers x = 345 to 348, leaving 4 pixels up to the right
    // edge.
    g.FillRectangle(&strip, W - 4 * s - 3 * s, 0.0f, 3 * s, static_cast<float>(height));
  }

  // Header and close button.
  const auto header_font = MakeFont(L"Segoe UI", 24 * s, Gdiplus::FontStyleBold);
  const auto menu_font = MakeFont(L"Segoe UI", 13 * s);
  const SideMenuRect& close = l.Close;
  Text(g, kSideMenuBrand, *header_font, c.Primary, 18 * s, 20 * s, close.Left - 8 * s);
  Text(g, t.Menu, *menu_font, c.Secondary, 20 * s, 52 * s, close.Left - 8 * s);
  if (g_menu.CloseHover) {
    Gdiplus::SolidBrush disc(C(c.CloseDisc));
    g.FillEllipse(&disc, close.Left, close.Top, close.Width, close.Height);
  }
  {
    Gdiplus::Pen cross(C(g_menu.CloseHover ? kAccent : c.Primary), 2.2f * s);
    cross.SetStartCap(Gdiplus::LineCapRound);
    cross.SetEndCap(Gdiplus::LineCapRound);
    // With a 38-pixel button, an inset of 12 on each side leaves a cross 14 pixels wide.
    const float inset = 12 * s;
    const float x0 = close.Left + inset, y0 = close.Top + inset;
    const float x1 = close.Right() - inset, y1 = close.Bottom() - inset;
    g.DrawLine(&cross, x0, y0, x1, y1);
    g.DrawLine(&cross, x1, y0, x0, y1);
  }

  {
    Gdiplus::Pen divider(C(c.Border), 1.0f);
    // Halfway between Settings and About: at scale 1 Settings ends 66 below its top and About
    // starts at 94, so 80 leaves 14 on either side.
    const float y = l.Items[1].Top + 80 * s;
    g.DrawLine(&divider, 14 * s, y, W - 14 * s, y);
  }

  const auto label_font = MakeFont(L"Segoe UI", 11.5f * s, Gdiplus::FontStyleBold);
  const auto small_font = MakeFont(L"Segoe UI", 11.5f * s);
  Text(g, t.RecentHeader, *label_font, c.Secondary, 20 * s, 170 * s, W - 20 * s);
  if (l.RowCount == 0) Text(g, t.NoFiles, *small_font, c.Secondary, 20 * s, 196 * s + 4 * s, W - 20 * s);
  for (int i = 0; i < l.RowCount; ++i) PaintRecentRow(g, l, c, i, running);

  if (l.RowCount > 0) {
    // No running check is needed, since Clear list is not among the locked codes.
    const bool hovered = g_menu.HoverCode == kSideMenuClearList;
    const auto clear_font =
        MakeFont(L"Segoe UI", 11.5f * s, hovered ? Gdiplus::FontStyleUnderline : Gdiplus::FontStyleRegular);
    const SideMenuRect& r = l.ClearList;
    BoxText(g, t.ClearList, *clear_font, hovered ? kAccent : c.Secondary,
            Gdiplus::RectF(static_cast<float>(r.Left), r.Top + 2 * s, static_cast<float>(r.Width),
                           static_cast<float>(r.Height)),
            Gdiplus::StringTrimmingEllipsisCharacter, Gdiplus::StringAlignmentFar);
  }

  for (int item = 0; item < 3; ++item) PaintCommandItem(g, l, c, item, running);
  (void)width;
}

// --- MENU button ---

void PaintMenuButton(HWND window) {
  PaintWithBackBuffer(window, g_button_buffer, [](HDC dc, int32_t w, int32_t h) {
    Gdiplus::Graphics g(dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    g.Clear(C(PanelBackgroundColour()));
    const float s = Scale();
    const bool dark = DarkMode();
    const bool hover = g_menu.ButtonHover;
    Gdiplus::ARGB top, bottom, outline, ink;
    float outline_width = hover ? 2.0f : 1.3f;
    if (dark) {
      top = hover ? 0xFF303846u : 0xFF20252Eu;
      bottom = hover ? 0xFF242A36u : 0xFF161A21u;
      outline = hover ? kAccent : 0xFF465060u;
      ink = hover ? kAccent : 0xFFDCE2EAu;
    } else {
      top = hover ? 0xFFFFFFFFu : 0xFFF6F8FAu;
      bottom = hover ? 0xFFF0F4F8u : 0xFFE8ECF0u;
      outline = hover ? kAccent : 0xFFAFBEC8u;
      ink = hover ? kAccent : 0xFF282E38u;
    }
    // One pixel smaller than the window, so that the right and bottom outline falls inside the
    // bitmap.
    auto path = CreateRoundRectPath(0, 0, w - 1, h - 1, SideMenuPx(12, s));
    // A gradient brush repeats outside its rectangle. Starting one pixel higher and ending one
    // lower keeps the repeated colour off the first and last painted rows.
    Gdiplus::LinearGradientBrush gradient(Gdiplus::Rect(0, -1, w, h + 2), C(top), C(bottom),
                                          Gdiplus::LinearGradientModeVertical);
    g.FillPath(&gradient, path.get());
    Gdiplus::Pen pen(C(outline), outline_width);
    g.DrawPath(&pen, path.get());

    Gdiplus::Pen lines(C(ink), 2.4f * s);
    lines.SetStartCap(Gdiplus::LineCapRound);
    lines.SetEndCap(Gdiplus::LineCapRound);
    const float mid = h / 2.0f;
    // Three bars, 6 scaled pixels apart, with the middle one on the button's centre line.
    for (int k = -1; k <= 1; ++k) g.DrawLine(&lines, 16 * s, mid + k * 6 * s, 36 * s, mid + k * 6 * s);

    const auto font = MakeFont(L"Segoe UI", 15 * s, Gdiplus::FontStyleBold);
    const std::wstring text = SideMenuTextsFor(UiLanguage()).Menu;
    DrawCaption(g, text, *font, ink, CaptionSpan(44 * s, 0, w - 18 * s, static_cast<float>(h)), CaptionAlign::Far);
  });
}

}  // namespace

// --- Opening and closing ---

void ShowSideMenu(bool hover_mode) {
  const HWND drawer = Drawer();
  if (!drawer) return;
  // A drawer that is sliding out may be opened again; it then starts over from the hidden
  // position.
  if (g_menu.IsOpen && !g_menu.IsClosing) return;
  const float s = Scale();
  RECT client{};
  GetClientRect(AppWindows().MainWindow, &client);
  const SideMenuSize size = SideMenuSizeFor(client.bottom - client.top, s);
  g_menu.DrawerWidth = size.Width;
  g_menu.DrawerHeight = size.Height;
  // The drawer is placed in screen coordinates, so the client point at the left edge below the
  // header is converted before it is stored.
  POINT origin{0, size.OriginTop};
  ClientToScreen(AppWindows().MainWindow, &origin);
  g_menu.OriginX = origin.x;
  g_menu.OriginY = origin.y;

  g_menu.HoverCode = kSideMenuNone;
  g_menu.PressedCode = kSideMenuNone;
  g_menu.CloseHover = false;

  // Starts one full width left of the open position, which is step 0 of the slide, and is shown
  // without taking activation.
  SetWindowPos(drawer, HWND_TOP, g_menu.OriginX - g_menu.DrawerWidth, g_menu.OriginY, g_menu.DrawerWidth,
               g_menu.DrawerHeight, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  InvalidateRect(drawer, nullptr, FALSE);

  g_menu.IsOpen = true;
  g_menu.IsClosing = false;
  g_menu.SlideStep = 0;
  SetTimer(drawer, kTimerSideMenuSlide, kSideMenuSlidePeriodMs, nullptr);

  // A drawer reopened during its slide-out may still have the mouse hook that waits for a
  // button-up. It is removed first, or its handle would be overwritten and never unhooked.
  RemoveMouseHook();
  RemoveKeyboardHook();
  const DWORD thread = GetCurrentThreadId();
  // Limited to this thread, so presses in other programs do not pass through it. The module is
  // null because the procedure lives in this process.
  g_menu.MouseHook = SetWindowsHookExW(WH_MOUSE, SideMenuMouseHook, nullptr, thread);
  g_menu.HoverMode = hover_mode;
  g_menu.OutsideTicks = 0;
  // A drawer opened by a click gets no auto-close timer and stays until it is dismissed.
  if (hover_mode) SetTimer(drawer, kTimerSideMenuAutoClose, kSideMenuAutoClosePeriodMs, nullptr);
  g_menu.KeyboardHook = SetWindowsHookExW(WH_KEYBOARD, SideMenuKeyboardHook, nullptr, thread);
}

void HideSideMenu(bool animated) {
  const HWND drawer = Drawer();
  // A drawer still sliding out passes this test, so a call with animated false can cut the slide
  // short.
  if (!drawer || !g_menu.IsOpen) return;
  // The press that closed the drawer still has its button-up to swallow.
  if (!g_menu.SwallowButtonUp) RemoveMouseHook();
  RemoveKeyboardHook();
  KillTimer(drawer, kTimerSideMenuAutoClose);
  g_menu.HoverMode = false;
  g_menu.HoverCode = kSideMenuNone;
  g_menu.PressedCode = kSideMenuNone;
  g_menu.CloseHover = false;
  if (!animated) {
    // A slide tick left running would go on moving the hidden window and counting steps.
    KillTimer(drawer, kTimerSideMenuSlide);
    ShowWindow(drawer, SW_HIDE);
    g_menu.IsOpen = false;
    g_menu.IsClosing = false;
    return;
  }
  // IsOpen is left true on purpose of the slide: SlideTick clears it after the last step, when the
  // window is hidden.
  g_menu.IsClosing = true;
  g_menu.SlideStep = 0;
  SetTimer(drawer, kTimerSideMenuSlide, kSideMenuSlidePeriodMs, nullptr);
}

int SideMenuHitTest(int x, int y) { return SideMenuHitTest(CurrentLayout(), x, y); }

RECT SideMenuItemRect(int item) {
  // Guards the three-element array; other numbers get an empty rectangle.
  if (item < 0 || item > 2) return RECT{};
  const SideMenuRect r = CurrentLayout().Items[item];
  return RECT{r.Left, r.Top, r.Right(), r.Bottom()};
}

void PaintSideMenu(HWND window) {
  if (g_menu.DrawerWidth <= 0 || g_menu.DrawerHeight <= 0) {
    // Before the first opening there is no size to paint. BeginPaint and EndPaint still have to
    // run, since they validate the window and WM_PAINT would otherwise keep coming.
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
    return;
  }
  PaintWithBackBuffer(window, g_drawer_buffer, PaintDrawer);
}

void DrawSideMenuIcons(Gdiplus::Graphics& g, int kind, float size, Gdiplus::ARGB colour, float x, float y) {
  const float s = Scale();
  // The shapes are drawn on a 24 by 24 grid and P maps a grid point to pixels: with size 48, grid
  // point (12, 12) lands 24 pixels right of and below (x, y). The main pen follows the UI scale,
  // not the icon size.
  const float u = size / 24.0f;
  auto P = [&](float gx, float gy) { return Gdiplus::PointF(x + gx * u, y + gy * u); };
  Gdiplus::Pen pen(C(colour), 2.0f * s);
  pen.SetStartCap(Gdiplus::LineCapRound);
  pen.SetEndCap(Gdiplus::LineCapRound);
  pen.SetLineJoin(Gdiplus::LineJoinRound);
  switch (kind) {
    case 0: {
      const Gdiplus::PointF folder[6] = {P(3, 6), P(9, 6), P(11, 8.5f), P(21, 8.5f), P(21, 19), P(3, 19)};
      g.DrawPolygon(&pen, folder, 6);
      g.DrawLine(&pen, P(3, 11), P(21, 11));
      break;
    }
    case 1: {
      Gdiplus::Pen spoke(C(colour), 3.0f * u);
      spoke.SetStartCap(Gdiplus::LineCapRound);
      spoke.SetEndCap(Gdiplus::LineCapRound);
      // Eight spokes, 45 degrees apart, run from 7.5 to 9.5 units out from the centre (12, 12).
      // The first goes from (19.5, 12) to (21.5, 12), just outside the ring of radius 6.5.
      for (int k = 0; k < 8; ++k) {
        const double a = k * 45.0 * 3.14159265358979323846 / 180.0;
        const float cx = static_cast<float>(std::cos(a)), cy = static_cast<float>(std::sin(a));
        g.DrawLine(&spoke, P(12 + 7.5f * cx, 12 + 7.5f * cy), P(12 + 9.5f * cx, 12 + 9.5f * cy));
      }
      g.DrawEllipse(&pen, x + 5.5f * u, y + 5.5f * u, 13 * u, 13 * u);
      g.DrawEllipse(&pen, x + 9.5f * u, y + 9.5f * u, 5 * u, 5 * u);
      break;
    }
    case 2: {
      g.DrawEllipse(&pen, x + 2.5f * u, y + 2.5f * u, 19 * u, 19 * u);
      g.DrawLine(&pen, P(12, 11), P(12, 17));
      Gdiplus::SolidBrush dot(C(colour));
      g.FillEllipse(&dot, x + 10.8f * u, y + 6.3f * u, 2.4f * u, 2.4f * u);
      break;
    }
    default:
      break;
  }
}

void ShowCardAboutText() {
  const std::wstring text = SideMenuAboutText(UiLanguage(), BuildVersionLine());
  ThemedMessageBox(AppWindows().MainWindow, text.c_str(), kAboutCaption, MB_ICONINFORMATION);
}

// --- Hooks ---

LRESULT CALLBACK SideMenuMouseHook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* info = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lparam);
    if (g_menu.IsOpen && !g_menu.IsClosing && IsButtonDown(wparam) && !PointInWindow(Drawer(), info->pt)) {
      // Must be set before HideSideMenu, which removes this hook when the flag is false; the
      // button-up would then reach the window below without its press.
      g_menu.SwallowButtonUp = true;
      HideSideMenu(true);
      // A non-zero result discards the message, so the press that closes the drawer does not also
      // operate the control under it.
      return 1;
    }
    if (g_menu.SwallowButtonUp && IsButtonUp(wparam)) {
      g_menu.SwallowButtonUp = false;
      // A drawer opened again meanwhile keeps this hook as its own.
      if (!g_menu.IsOpen || g_menu.IsClosing) RemoveMouseHook();
      return 1;
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK SideMenuKeyboardHook(int code, WPARAM wparam, LPARAM lparam) {
  // Bit 31 of lparam is 0 while the key goes down or repeats and 1 on release.
  const bool key_down = (static_cast<uint32_t>(lparam) & 0x80000000u) == 0;
  // With a message box open, Esc is passed on so that it can reach the box instead of closing the
  // drawer behind it.
  if (code == HC_ACTION && wparam == VK_ESCAPE && key_down && g_menu.IsOpen && !g_menu.IsClosing &&
      OpenMessageBoxCount() == 0) {
    HideSideMenu(true);
    return 1;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// --- Window procedures ---

LRESULT CALLBACK MenuButtonSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                        DWORD_PTR) {
  switch (message) {
    case WM_MOUSEMOVE:
      // Runs only on the first move after entering. Later moves neither restart the hover delay
      // nor ask for leave tracking again.
      if (!g_menu.ButtonHover) {
        g_menu.ButtonHover = true;
        Repaint(window);
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
        TrackMouseEvent(&track);
        if (!IsPenOrTouchExtraInfo(static_cast<uintptr_t>(GetMessageExtraInfo()))) {
          SetTimer(window, kTimerMenuHoverOpen, kMenuHoverOpenDelayMs, nullptr);
        }
      }
      break;
    case WM_TIMER:
      if (wparam != kTimerMenuHoverOpen) break;
      // A window timer repeats until killed, and one try per entry is wanted.
      KillTimer(window, kTimerMenuHoverOpen);
      // Checked when the delay has run out, since a box, a capture or an open drawer may have
      // appeared in those 220 ms.
      if (SideMenuHoverOpenAllowed(g_menu.ButtonHover, g_menu.IsOpen, g_menu.IsClosing, OpenMessageBoxCount(),
                                   GetCapture() != nullptr)) {
        // The button returns to its normal look under the open drawer. A further move over it
        // counts as a new entry, but the check above then refuses to open a second time.
        g_menu.ButtonHover = false;
        Repaint(window);
        ShowSideMenu(true);
      }
      return 0;
    case WM_MOUSELEAVE:
      KillTimer(window, kTimerMenuHoverOpen);
      g_menu.ButtonHover = false;
      Repaint(window);
      break;
    case WM_LBUTTONDOWN:
      // A click decides at once, so the pending hover opening is cancelled; otherwise it could
      // still fire after the press.
      KillTimer(window, kTimerMenuHoverOpen);
      if (!g_menu.IsOpen || g_menu.IsClosing) {
        ShowSideMenu(false);
      } else {
        HideSideMenu(true);
      }
      break;
    case WM_SIZE: {
      const int w = LOWORD(lparam), h = HIWORD(lparam);
      if (w > 0 && h > 0) {
        // CreateRoundRectRgn takes the full width and height of the corner ellipse, so 24 here
        // matches the radius of 12 in PaintMenuButton. After a successful SetWindowRgn the system
        // owns the region, and it must not be deleted here.
        const int32_t corner = SideMenuPx(24, Scale());
        SetWindowRgn(window, CreateRoundRectRgn(0, 0, w + 1, h + 1, corner, corner), TRUE);
      }
      break;
    }
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      return TRUE;
    case WM_PAINT:
      PaintMenuButton(window);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_NCDESTROY:
      // The last message the window gets, so the subclass has to be removed here; the message
      // still goes on to the default handling.
      RemoveWindowSubclass(window, MenuButtonSubclassProc, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

LRESULT CALLBACK SideMenuWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_MOUSEMOVE: {
      // The casts keep the sign. With capture held, the pointer can be left of or above the
      // drawer, and -5 would otherwise read as 65531.
      const int x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
      const SideMenuLayout layout = CurrentLayout();
      const int code = SideMenuHitTest(layout, x, y);
      const bool close = layout.Close.Contains(x, y);
      // Repaints only when the element under the pointer changes, not on every move.
      if (code != g_menu.HoverCode || close != g_menu.CloseHover) {
        g_menu.HoverCode = code;
        g_menu.CloseHover = close;
        Repaint(window);
      }
      // Windows ends tracking once it has sent WM_MOUSELEAVE, so the request is renewed with each
      // move.
      TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
      TrackMouseEvent(&track);
      return 0;
    }
    case WM_MOUSELEAVE:
      if (g_menu.HoverCode != kSideMenuNone || g_menu.CloseHover) {
        g_menu.HoverCode = kSideMenuNone;
        g_menu.CloseHover = false;
        g_menu.PressedCode = kSideMenuNone;
        Repaint(window);
      }
      return 0;
    case WM_LBUTTONDOWN: {
      const int x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
      // A press inside the drawer ends hover mode, and from then on the drawer no longer closes
      // just because the pointer leaves.
      g_menu.HoverMode = false;
      KillTimer(window, kTimerSideMenuAutoClose);
      const SideMenuLayout layout = CurrentLayout();
      // Locked elements are recorded too, because the beep is decided at the button-up.
      g_menu.PressedCode = layout.Close.Contains(x, y) ? kSideMenuCloseButton : SideMenuHitTest(layout, x, y);
      // Capture brings the button-up here even when the pointer has left the drawer; without it
      // the pressed code could be left standing.
      if (g_menu.PressedCode != kSideMenuNone) SetCapture(window);
      Repaint(window);
      return 0;
    }
    case WM_LBUTTONUP:
      OnDrawerButtonUp(window, static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
      return 0;
    case WM_TIMER:
      if (wparam == kTimerSideMenuSlide) {
        SlideTick(window);
      } else if (wparam == kTimerSideMenuAutoClose) {
        AutoCloseTick(window);
      }
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lparam) == HTCLIENT && SideMenuShowsHand(g_menu.HoverCode, g_menu.CloseHover, Running())) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_MOUSEACTIVATE:
      // The press is still delivered, but the drawer does not become the active window.
      return MA_NOACTIVATE;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      PaintSideMenu(window);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}
