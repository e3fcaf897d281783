// The status header bar across the top of the main window: link state,
// the card's address and port, the last connection result, the version,
// the TR/EN switch and its own minimise and close buttons; a press anywhere
// else drags the main window. Always drawn in its own dark look. Owns
// StatusHeaderState and its back buffer. GUI thread only.
#include "status_header_win.h"

#include <objidl.h>

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "button_panel_guard_win.h"
#include "card_link_state_win.h"
#include "config_file.h"
#include "config_report_win.h"
#include "caption_fit_win.h"
#include "draw_kit_win.h"
#include "fonts_win.h"
#include "theme_win.h"
#include "ui_language_win.h"
#include "ui_texts.h"
#include "window_tree_win.h"

namespace {

using Gdiplus::ARGB;
using Gdiplus::Color;
using Gdiplus::REAL;

// One instance serves the single header. The mouse handlers write the two button fields and
// PaintHeader reads them to choose colours; LanguagePillRect runs the other way, written by
// PaintHeader and read by OnLButtonDown.
struct StatusHeaderState {
  int32_t HoverButton = 0;        // caption button under the pointer: 0 none, 1 minimise, 2 close
  int32_t PressedButton = 0;      // caption button pressed (capture held): 0 none, 1, 2
  // Empty until the first paint, and the hit test asks for right > left, so a press before that
  // cannot switch the language.
  RECT LanguagePillRect{};        // TR/EN switch as last painted, client px
  // A TME_LEAVE request ends with the one message it delivers, so WM_MOUSELEAVE clears this and
  // the next move asks again.
  bool MouseTracked = false;      // a mouse-leave notification is requested
  OffscreenCache back_buffer;     // the header's back buffer
};
StatusHeaderState g_header;

constexpr ARGB kLabelColour = 0xFF788796;
constexpr ARGB kValueColour = 0xFFC8D4E1;
constexpr ARGB kVersionCyan = 0xFF00BEF5;

// glow_rgb has no alpha byte: PaintHeader ORs one in for each glow pen, so 20 over 0x00E678 gives
// 0x1400E678. The other members are complete ARGB values and are used as they stand.
struct AccentSet {
  ARGB accent, glow_rgb, halo, pill_fill, pill_outline;
};
constexpr AccentSet kConnectedSet{0xFF00E678, 0x00E678, 0x3200E678, 0x1C00E678, 0x6E00E678};
constexpr AccentSet kLostSet{0xFFFF3C3C, 0xFF3C3C, 0x32FF3C3C, 0x1CFF3C3C, 0x6EFF3C3C};

struct HeaderGeometry {
  REAL s;  // UiScale
  int w, h;
  REAL close_x, minimise_x, button_w;
};

// Taken afresh for each message, so painting and hit testing work from the same numbers. At scale
// 1 and a width of 1000 the close button spans 957 to 999 and minimise 915 to 957; both ends
// count, so x = 957 lies in both and goes to close.
HeaderGeometry GeometryOf(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  HeaderGeometry g;
  g.s = static_cast<REAL>(GetUiScale());
  g.w = r.right - r.left;
  g.h = r.bottom - r.top;
  g.button_w = 42 * g.s;
  g.close_x = g.w - 42 * g.s - 1;
  g.minimise_x = g.w - 84 * g.s - 1;
  return g;
}

// 0 none, 1 minimise, 2 close; close is tested first.
int CaptionButtonAt(const HeaderGeometry& g, int x, int y, bool check_y) {
  // Hover and release check the height, while a press does not: with h = 40, a press at y = 0 over
  // a button still takes it, but releasing there does nothing.
  if (check_y && (y < 1 || y > g.h - 1)) return 0;
  if (x >= g.close_x && x <= g.close_x + g.button_w) return 2;
  if (x >= g.minimise_x && x <= g.minimise_x + g.button_w) return 1;
  return 0;
}

// Only marks the client area for a later WM_PAINT. No erase is asked for, because the back buffer
// covers the whole area.
void Repaint(HWND window) { InvalidateRect(window, nullptr, FALSE); }

REAL TextWidth(Gdiplus::Graphics& gr, const wchar_t* text, const Gdiplus::Font& font) {
  return MeasureCaption(gr, text, font).Width;
}

void DrawLeft(Gdiplus::Graphics& gr, const wchar_t* text, const Gdiplus::Font& font, ARGB colour,
              const Gdiplus::RectF& box, bool centred = false) {
  DrawCaption(gr, text, font, colour, box, centred ? CaptionAlign::Centre : CaptionAlign::Near);
}

// An outline of 0 means no outline at all, which is how the caption buttons and the language
// highlight use it.
void FillPill(Gdiplus::Graphics& gr, const Gdiplus::RectF& r, REAL radius, ARGB fill, ARGB outline) {
  Gdiplus::GraphicsPath path;
  AddClampedRoundRectToPath(path, r, radius);
  Gdiplus::SolidBrush brush{Color(fill)};
  gr.FillPath(&brush, &path);
  if (outline) {
    Gdiplus::Pen pen(Color(outline), 1.0f);
    gr.DrawPath(&pen, &path);
  }
}

// kind uses the same codes as HoverButton and PressedButton, 1 for minimise and 2 for close. Where
// both states hold, the pressed background wins over the hovered one.
void DrawCaptionButtonIn(Gdiplus::Graphics& gr, const Gdiplus::RectF& r, int kind, REAL s) {
  const bool hovered = g_header.HoverButton == kind;
  const bool pressed = g_header.PressedButton == kind;
  if (hovered || pressed) {
    const ARGB bg = kind == 2 ? (pressed ? 0xFFB41923 : 0xFFE1232D) : (pressed ? 0xFF232B37 : 0xFF2D3746);
    FillPill(gr, Gdiplus::RectF(r.X + 3 * s, r.Y + 3, r.Width - 6 * s, r.Height - 6), 5 * s, bg, 0);
  }
  const int cx = static_cast<int>(r.X + r.Width / 2);
  const int cy = static_cast<int>(r.Y + r.Height / 2);
  // The symbol's side is cut to whole pixels: at scale 1 and a box height of 38 it is the smaller
  // of 17.1 and 9, so the strokes reach 4.5 px either way from the centre.
  const REAL g = static_cast<REAL>(static_cast<int>(std::min(0.45f * r.Height, 9 * s)));
  Gdiplus::Pen pen(Color(hovered || pressed ? 0xFFFFFFFF : 0xFFBEC8D4), 1.5f * s);
  pen.SetStartCap(Gdiplus::LineCapRound);
  pen.SetEndCap(Gdiplus::LineCapRound);
  if (kind == 1) {
    gr.DrawLine(&pen, cx - g / 2, static_cast<REAL>(cy), cx + g / 2, static_cast<REAL>(cy));
  } else {
    gr.DrawLine(&pen, cx - g / 2, cy - g / 2, cx + g / 2, cy + g / 2);
    gr.DrawLine(&pen, cx + g / 2, cy - g / 2, cx - g / 2, cy + g / 2);
  }
}

// Paints from back to front, so later shapes cover earlier ones. It also leaves LanguagePillRect
// behind for the mouse code, so it is more than drawing.
void PaintHeader(HDC dc, const HeaderGeometry& g) {
  const CardLinkStateRecord& link = CardLinkState();
  const AccentSet& a = link.Connected ? kConnectedSet : kLostSet;
  const REAL s = g.s;
  const REAL w = static_cast<REAL>(g.w);
  const REAL h = static_cast<REAL>(g.h);
  Gdiplus::Graphics gr(dc);
  gr.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  gr.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
  gr.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
  gr.Clear(Color(PanelBackgroundColour()));

  // Text never goes below 9 px: a scale of 0.5 would give 6 and is raised to 9.
  const float font_px = static_cast<float>(std::max(9, static_cast<int>(13 * s)));
  auto bold = MakeFont(L"Segoe UI", font_px, Gdiplus::FontStyleBold);
  auto regular = MakeFont(L"Segoe UI", font_px, Gdiplus::FontStyleRegular);

  // Bar with its glow and outline.
  Gdiplus::GraphicsPath bar;
  AddClampedRoundRectToPath(bar, Gdiplus::RectF(2, 2, w - 4, h - 4), 8 * s);
  Gdiplus::LinearGradientBrush bar_fill(Gdiplus::PointF(0, 2), Gdiplus::PointF(0, h - 2), Color(0xFF12161C),
                                        Color(0xFF0A0C0F));
  gr.FillPath(&bar_fill, &bar);
  // The wide faint pen goes first, then the narrower stronger one, then the solid outline. In the
  // reverse order the glow would lie over the sharp edge.
  Gdiplus::Pen glow5(Color((20u << 24) | a.glow_rgb), 5.0f);
  gr.DrawPath(&glow5, &bar);
  Gdiplus::Pen glow3(Color((60u << 24) | a.glow_rgb), 3.0f);
  gr.DrawPath(&glow3, &bar);
  Gdiplus::Pen outline(Color(a.accent), 1.2f);
  gr.DrawPath(&outline, &bar);

  // Accent bar.
  Gdiplus::Pen accent_bar(Color(a.accent), 3.5f * s);
  accent_bar.SetStartCap(Gdiplus::LineCapRound);
  accent_bar.SetEndCap(Gdiplus::LineCapRound);
  gr.DrawLine(&accent_bar, 8 * s, 6 * s, 8 * s, h - 6 * s);

  // Lamps.
  const int d = std::max(6, static_cast<int>(10 * s));
  for (int i = 0; i < 3; ++i) {
    // Offset and pitch are truncated separately: at scale 1.5 the lamps stand at 30, 52 and 74,
    // since 22.5 becomes 22. The text start below repeats the same truncation and must change
    // along with it.
    const REAL x = static_cast<REAL>(static_cast<int>(20 * s) + i * static_cast<int>(15 * s));
    const REAL y = static_cast<REAL>(g.h / 2 - d / 2);
    Gdiplus::SolidBrush halo{Color(a.halo)};
    gr.FillEllipse(&halo, x - 3, y - 3, static_cast<REAL>(d + 6), static_cast<REAL>(d + 6));
    Gdiplus::SolidBrush lamp{Color(a.accent)};
    gr.FillEllipse(&lamp, x, y, static_cast<REAL>(d), static_cast<REAL>(d));
    Gdiplus::SolidBrush highlight{Color(0x8CFFFFFF)};
    gr.FillEllipse(&highlight, x + 0.2f * d, y + 0.15f * d, 0.35f * d, 0.35f * d);
  }

  // IP, PORT and the last connection result.
  wchar_t ip[32];
  // %hs is needed because the format string is wide while the address is narrow text.
  std::swprintf(ip, 32, L"%hs", link.CardIpText);
  wchar_t replay[16];
  std::swprintf(replay, 16, L"%d", link.LastConnectResult);
  const wchar_t* labels[3] = {L"IP", L"PORT", L"Replay"};
  const wchar_t* values[3] = {ip, L"28", replay};
  // Starts one lamp pitch after the third lamp plus a gap: 20 + 45 + 10 = 75 at scale 1. Each
  // label and value then moves x on by its measured width, so a longer address pushes PORT and
  // Replay to the right.
  REAL x = static_cast<int>(20 * s) + 3 * static_cast<int>(15 * s) + 10 * s;
  for (int i = 0; i < 3; ++i) {
    const REAL lw = TextWidth(gr, labels[i], *regular);
    DrawLeft(gr, labels[i], *regular, kLabelColour, Gdiplus::RectF(x, 0, lw + 4, h));
    const REAL vx = x + lw + 2 * s;
    const REAL vw = TextWidth(gr, values[i], *bold);
    DrawLeft(gr, values[i], *bold, kValueColour, Gdiplus::RectF(vx, 0, vw + 4, h));
    x = vx + vw + 8 * s;
    if (i < 2) {
      Gdiplus::Pen sep(Color(0x46A0AFBE), 1.0f);
      // x already stands 8 units past the value, so the line falls 2 units after it and 6 before
      // the next label.
      gr.DrawLine(&sep, x - 6 * s, 0.3f * h, x - 6 * s, 0.7f * h);
    }
  }

  // Link-state pill, centred on the header.
  const wchar_t* state = link.Connected        ? UiPick(L"PLENAR Q7 — ÇEVRİMİÇİ", L"PLENAR Q7 — ONLINE")
                         : link.MonitorRunning ? UiPick(L"PLENAR Q7 — KART BEKLENİYOR...", L"PLENAR Q7 — WAITING FOR CARD...")
                                               : UiPick(L"PLENAR Q7 — BAĞLANTI YOK", L"PLENAR Q7 — NO CONNECTION");
  const REAL t = TextWidth(gr, state, *bold);
  const REAL ph = std::max(16.0f, h - 8 * s);
  // Padding of 14 on both sides, 8 for the mark, 8 for the gap, then the text. At scale 1 with 200
  // px of text in a 1000 px header the pill is 244 wide and starts at 378, the mark at 392 and the
  // text box at 406.
  const REAL pw = 14 * s + 14 * s + 8 * s + 8 * s + t;
  const REAL pl = (w - pw) / 2;
  FillPill(gr, Gdiplus::RectF(pl, (h - ph) / 2, pw, ph), ph / 2, a.pill_fill, a.pill_outline);
  const REAL i = pl + 14 * s;
  const REAL c = static_cast<REAL>(g.h / 2);
  // The mark changes shape as well as colour: a dot when connected, a triangle otherwise,
  // including while the monitor waits for the card.
  if (link.Connected) {
    Gdiplus::SolidBrush halo{Color(0x4600E678)};
    gr.FillEllipse(&halo, i - 3, c - 4 * s - 3, 8 * s + 6, 8 * s + 6);
    Gdiplus::SolidBrush dot{Color(a.accent)};
    gr.FillEllipse(&dot, i, c - 4 * s, 8 * s, 8 * s);
  } else {
    const Gdiplus::PointF tri[3] = {{i + 4 * s, c - 4.8f * s}, {i + 8 * s, c + 4 * s}, {i, c + 4 * s}};
    Gdiplus::SolidBrush fill{Color(a.accent)};
    gr.FillPolygon(&fill, tri, 3);
    Gdiplus::Pen pen(Color(a.accent), 1.5f);
    pen.SetLineJoin(Gdiplus::LineJoinRound);
    gr.DrawPolygon(&pen, tri, 3);
  }
  DrawLeft(gr, state, *bold, a.accent, Gdiplus::RectF(i + 16 * s - 2, 0, t + 4, h));

  // Version pill before the caption buttons, then the language pill.
  const REAL vt = TextWidth(gr, L"V6.2", *bold);
  const REAL vh = std::max(14.0f, h - 10 * s);
  // The right-hand group is laid out from right to left, each pill from the one after it. With
  // minimise at 915, scale 1 and 30 px of version text, the version pill starts at 857 and the
  // language pill at 777.
  const REAL vl = g.minimise_x - (14 * s + vt) - 14 * s;
  const REAL vtop = (h - vh) / 2;
  FillPill(gr, Gdiplus::RectF(vl, vtop, 14 * s + vt, vh), vh / 2, 0x1E00BEF5, 0x5A00BEF5);
  DrawLeft(gr, L"V6.2", *bold, kVersionCyan, Gdiplus::RectF(vl, vtop, 14 * s + vt, vh), true);

  const REAL ll = vl - 70 * s - 10 * s;
  FillPill(gr, Gdiplus::RectF(ll, vtop, 70 * s, vh), vh / 2, 0x1EA0AFBE, 0x5AA0AFBE);
  const bool english = UiLanguage() == 1;
  const REAL half = english ? ll + 35 * s : ll;
  FillPill(gr, Gdiplus::RectF(half + 2, vtop + 2, 35 * s - 4, vh - 4), (vh - 4) / 2, 0xC800BEF5, 0);
  DrawLeft(gr, L"TR", *bold, english ? kLabelColour : 0xFFFFFFFF, Gdiplus::RectF(ll, vtop, 35 * s, vh), true);
  DrawLeft(gr, L"EN", *bold, english ? 0xFFFFFFFF : kLabelColour, Gdiplus::RectF(ll + 35 * s, vtop, 35 * s, vh), true);
  // Stored in client pixels as just painted, so moving or resizing the pill above moves its click
  // area too.
  g_header.LanguagePillRect = {static_cast<LONG>(ll), static_cast<LONG>(vtop), static_cast<LONG>(ll + 70 * s),
                               static_cast<LONG>(vtop + vh)};

  DrawCaptionButtonIn(gr, Gdiplus::RectF(g.minimise_x, 1, g.button_w, h - 2), 1, s);
  DrawCaptionButtonIn(gr, Gdiplus::RectF(g.close_x, 1, g.button_w, h - 2), 2, s);
}

// The language changes in memory before the save is tried, so a failed save does not undo it; the
// outcome goes to ReportConfigWrite with the main window.
void SwitchLanguage(int32_t language) {
  SetUiLanguage(language);
  ReportConfigWrite(AppWindows().MainWindow, SaveLanguageToConfig(language));
}

// Tests the caption buttons, then the language pill, and treats what is left as a drag. Only a
// caption button takes the capture and waits for the release; the language switches on the press
// itself.
LRESULT OnLButtonDown(HWND window, const HeaderGeometry& g, int x, int y) {
  const int button = CaptionButtonAt(g, x, y, false);
  if (button != 0) {
    g_header.PressedButton = button;
    SetCapture(window);
    Repaint(window);
    return 0;
  }
  const RECT& pill = g_header.LanguagePillRect;
  if (x >= pill.left && x <= pill.right && y >= pill.top && y <= pill.bottom && pill.right > pill.left) {
    // The midpoint belongs to EN: for a pill from 777 to 847, x = 812 gives 1 and 811 gives 0.
    // Pressing the half already active does nothing, so no save is made.
    const int32_t clicked = x >= (pill.left + pill.right) / 2 ? 1 : 0;
    if (clicked != UiLanguage()) SwitchLanguage(clicked);
    return 0;
  }
  // The mouse must be free before the root window gets a press on its caption, since the system's
  // move loop takes the capture itself. SendMessageW returns once that loop has ended.
  ReleaseCapture();
  if (HWND root = GetAncestor(window, GA_ROOT)) SendMessageW(root, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  return 0;
}

LRESULT OnLButtonUp(HWND window, const HeaderGeometry& g, int x, int y) {
  // The code is copied and the field cleared before ReleaseCapture, which sends WM_CAPTURECHANGED
  // back here at once. That handler then finds nothing pressed, and the copy still tells which
  // button to act on.
  const int pressed = g_header.PressedButton;
  g_header.PressedButton = 0;
  ReleaseCapture();
  Repaint(window);
  // Acts only when the release lands on the button that was pressed; sliding from close to
  // minimise, or off the bar, cancels.
  if (pressed != 0 && CaptionButtonAt(g, x, y, true) == pressed) {
    HWND root = GetAncestor(window, GA_ROOT);
    if (pressed == 2) {
      // Posted rather than sent, so this handler has returned before the root window deals with
      // the close.
      PostMessageW(root, WM_CLOSE, 0, 0);
    } else {
      ShowWindow(root, SW_MINIMIZE);
    }
  }
  return 0;
}

LRESULT OnMouseMove(HWND window, const HeaderGeometry& g, int x, int y) {
  // If the request fails the flag stays false and the next move tries again; without a leave
  // message the hover colour would stay after the pointer has gone.
  if (!g_header.MouseTracked) {
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, window, 0};
    g_header.MouseTracked = TrackMouseEvent(&tme) != FALSE;
  }
  const int hover = CaptionButtonAt(g, x, y, true);
  if (hover != g_header.HoverButton) {
    g_header.HoverButton = hover;
    Repaint(window);
  }
  return 0;
}

LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const HeaderGeometry g = GeometryOf(window);
  if (g.w <= 0 || g.h <= 0) return ButtonPanelDefault(window, message, wparam, lparam);
  // The macros keep the sign, which matters while the capture is held: a pointer left of or above
  // the header gives negative values. For messages other than mouse ones x and y mean nothing and
  // are not used.
  const int x = GET_X_LPARAM(lparam);
  const int y = GET_Y_LPARAM(lparam);
  switch (message) {
    case WM_PAINT:
      PaintWithBackBuffer(window, g_header.back_buffer, [&g](HDC dc, int32_t, int32_t) { PaintHeader(dc, g); });
      return 0;
    case WM_ERASEBKGND:
      // Claims the erase as done, as the buffered paint fills everything; a real erase would
      // flicker.
      return 1;
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click, so it is handled as a press;
    // otherwise fast clicks would be lost.
    case WM_LBUTTONDBLCLK:
      return OnLButtonDown(window, g, x, y);
    case WM_LBUTTONUP:
      if (g_header.PressedButton != 0) return OnLButtonUp(window, g, x, y);
      return ButtonPanelDefault(window, message, wparam, lparam);
    case WM_MOUSEMOVE:
      return OnMouseMove(window, g, x, y);
    case WM_CAPTURECHANGED:
      // Reached with a button still pressed only when the capture is lost some other way than
      // through OnLButtonUp. The press is dropped without an action.
      if (g_header.PressedButton != 0) {
        g_header.PressedButton = 0;
        Repaint(window);
      }
      return ButtonPanelDefault(window, message, wparam, lparam);
    case WM_MOUSELEAVE:
      g_header.MouseTracked = false;
      if (g_header.HoverButton != 0) {
        g_header.HoverButton = 0;
        Repaint(window);
      }
      return ButtonPanelDefault(window, message, wparam, lparam);
    case WM_DESTROY:
      // The procedure and the id 0 together name the subclass, so the id must match the one it was
      // installed with. The message still goes down the chain afterwards.
      RemoveWindowSubclass(window, StatusHeaderSubclassProc, 0);
      return DefSubclassProc(window, message, wparam, lparam);
    default:
      return ButtonPanelDefault(window, message, wparam, lparam);
  }
}

}  // namespace

LRESULT CALLBACK StatusHeaderSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                          DWORD_PTR) {
  // A C++ exception must not leave a window procedure into the system code that called it, so the
  // handler's work is wrapped here.
  try {
    return HandleMessage(window, message, wparam, lparam);
  } catch (const std::exception&) {
    // A failed language save ends quietly; the switch on screen stays.
    return DefSubclassProc(window, message, wparam, lparam);
  }
}
