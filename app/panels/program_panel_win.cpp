// The program panel: listing with progress and counters in AUTO, the MDI
// and teach sub-panel otherwise. Painting and messages only; the layout,
// hit tests and state changes are program_panel.cpp's, program_listing.cpp's
// and mdi_teach_panel.cpp's. GUI thread only.
#include "panel_procs_win.h"

#include <windowsx.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "button_panel_guard_win.h"
#include "caption_fit_win.h"
#include "draw_kit_win.h"
#include "fonts_win.h"
#include "mdi_teach_panel.h"
#include "mdi_teach_panel_win.h"
#include "message_box_win.h"
#include "panel_operations_win.h"
#include "production_counters.h"
#include "program_listing.h"
#include "program_listing_win.h"
#include "program_panel.h"
#include "resume_sequence.h"
#include "theme_win.h"
#include "ui_texts.h"
#include "window_tree_win.h"

namespace {

// Paints the panel through a back buffer and turns window messages into changes of the shared
// listing, counter and action records. A paint empties the action table, draws the tabs, then
// draws the MDI and teach view, the empty notice or the AUTO listing, storing the rectangles of
// tabs and hotspots and the list layout on the way. The mouse handlers test against what was
// stored, change the records and invalidate the window. ProgramPanelProc dispatches to them and
// passes what it does not finish to ButtonPanelDefault.
constexpr UINT kPanelEditEnter = WM_APP + 0x4C0;
OffscreenCache g_back_buffer;
bool g_installed = false;

using Gdiplus::ARGB;
using Gdiplus::Color;
using Gdiplus::PointF;
using Gdiplus::RectF;

// A UI scale of 0.1 or less, such as 0, falls back to 1, so sizes multiplied by it stay positive.
float Scale() {
  const double s = GetUiScale();
  return s > 0.1 ? static_cast<float>(s) : 1.0f;
}


// PaletteFor fills this by position. A field added or moved here needs the same change in both of
// its lists, or the colours after it shift silently. Values are 0xAARRGGBB.
struct Palette {
  ARGB fill, outline, text, dim, past, accent, hover, progressTrack, gutter, hoveredRow, rowFrom, rowTo, emptyText,
      emptyIcon;
};
Palette PaletteFor(bool light) {
  if (light)
    return {0xE6F0F2F5, 0x96B4BEC8, 0xFF191E28, 0xFF64707D, 0xFFA0A8B2, 0xFF008CC8, 0xFFC88C00,
            0xFFD7DEE6, 0x78D7D7D7, 0x28000000, 0x6E78DC8C, 0x1E78DC8C, 0xFF5A646E, 0xFF8C96A0};
  return {0xC80C0F14, 0x78506E8C, 0xFFF0F5FA, 0xFFA0AFBE, 0xFF555F6C, 0xFF00D2FF, 0xFFFFE600,
          0xFF1E2630, 0x78191919, 0x28FFFFFF, 0x7800963C, 0x2300963C, 0xFFA0AAB9, 0xFF5A6473};
}

// Uses the same format flags as DrawText, so a measured width matches the drawn text, trailing
// spaces included. The 2000 by 100 box is only room for the layout.
RectF Measure(Gdiplus::Graphics& g, const std::wstring& text, const Gdiplus::Font& font) {
  Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
  format.SetFormatFlags(format.GetFormatFlags() | Gdiplus::StringFormatFlagsNoWrap |
                        Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
  RectF box;
  g.MeasureString(text.c_str(), static_cast<INT>(text.size()), &font, RectF(0, 0, 2000, 100), &format, &box);
  return box;
}

void DrawText(Gdiplus::Graphics& g, const std::wstring& text, const Gdiplus::Font& font, ARGB colour, float x, float y) {
  Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
  format.SetFormatFlags(format.GetFormatFlags() | Gdiplus::StringFormatFlagsNoWrap |
                        Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
  Gdiplus::SolidBrush brush{Color(colour)};
  g.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, PointF(x, y), &format, &brush);
}

// Draws the tabs, stores their rectangles for hit testing and returns the y below which the views
// place their content.
float DrawModeTabs(Gdiplus::Graphics& g, int width, float s, bool light) {
  const ModeTabLayout t = ComputeModeTabs(width, s);
  static const ARGB kAccents[3] = {0xFF00D2FF, 0xFFFFAA00, 0xFF2ECC71};
  const std::wstring captions[3] = {UiPick(L"OTOMATİK", L"AUTO"), L"MDI", UiPick(L"ÖĞRENME", L"TEACH")};
  auto font = MakeFont(L"Segoe UI", 13 * s, Gdiplus::FontStyleBold);
  for (int i = 0; i < 3; ++i) {
    const bool active = ProgramPanelMode() == i;
    const RectF r(t.x[i], t.y, t.width, t.height);
    Gdiplus::GraphicsPath path;
    AddClampedRoundRectToPath(path, r, t.radius);
    // The mask keeps the accent's RGB and replaces its alpha: 0xFF00D2FF becomes 0x3700D2FF, a
    // faint tint behind the full-strength outline and caption.
    Gdiplus::SolidBrush fill{Color(active ? ((kAccents[i] & 0x00FFFFFF) | 0x37000000)
                                          : (light ? 0xFFE1E6EC : 0xFF181C23))};
    g.FillPath(&fill, &path);
    Gdiplus::Pen pen{Color(active ? kAccents[i] : 0x5A788796), active ? 1.6f : 1.0f};
    g.DrawPath(&pen, &path);
    DrawCaption(g, captions[i], *font, active ? kAccents[i] : (light ? 0xFF5A646E : 0xFF8C96A5),
                RectF(r.X + 4 * s, r.Y, r.Width - 8 * s, r.Height));
    // ModeTabAt tests clicks against these, so they must come from the same layout that was just
    // drawn.
    ModeTabRects()[i] = t.rects[i];
  }
  return t.stripBottom;
}

// The rectangle's bottom is exclusive, so bottom - 1 is the last row of pixels inside it.
void DrawDottedRowLine(Gdiplus::Graphics& g, ARGB colour, const PanelRect& r) {
  Gdiplus::Pen pen{Color((colour & 0x00FFFFFF) | 0xC8000000), 1};
  pen.SetDashStyle(Gdiplus::DashStyleDashDot);
  g.DrawLine(&pen, static_cast<float>(r.left + 2), static_cast<float>(r.bottom - 1), static_cast<float>(r.right - 4),
             static_cast<float>(r.bottom - 1));
}

// The icon is 34 s by 42 s and ends 10 s above the middle, where the caption starts. With h = 400
// and s = 1 it spans 148 to 190 and the caption begins at 200.
void PaintEmpty(Gdiplus::Graphics& g, int w, int h, float s, const Palette& p) {
  const float x = (static_cast<float>(w) - 34 * s) / 2, y = static_cast<float>(h) / 2 - 42 * s - 10 * s;
  Gdiplus::Pen pen{Color(p.emptyIcon), 2 * s};
  const PointF outline[5] = {{x, y}, {x + 24 * s, y}, {x + 34 * s, y + 10 * s}, {x + 34 * s, y + 42 * s}, {x, y + 42 * s}};
  g.DrawPolygon(&pen, outline, 5);
  // Three text strokes at 42, 60 and 78 percent of the icon's height.
  for (int i = 0; i < 3; ++i) {
    const float ly = y + (0.42f + 0.18f * static_cast<float>(i)) * 42 * s;
    g.DrawLine(&pen, x + 7 * s, ly, x + 27 * s, ly);
  }
  auto font = MakeFont(L"Segoe UI", 15 * s);
  DrawCaption(g, UiText(58), *font, p.emptyText,
              RectF(12 * s, static_cast<float>(h) / 2, static_cast<float>(w) - 24 * s, 24 * s), CaptionAlign::Centre,
              CaptionAlign::Near);
}

// Works from top to bottom, each band taking its y from the one above. Besides drawing, it writes
// the hotspots, the list layout and the visible row count that the mouse handlers rely on. Paint
// calls it only when the program has lines.
void PaintAuto(Gdiplus::Graphics& g, int w, int h, float s, const Palette& p, float strip) {
  const float W = static_cast<float>(w);
  const float pad = 12 * s, y0 = pad + strip;
  const int big = static_cast<int>(22 * s), mono = static_cast<int>(14 * s);
  auto name_font = MakeFont(L"Segoe UI", static_cast<float>(big), Gdiplus::FontStyleBold);
  // Header: job name, clock, status pill.
  SYSTEMTIME now{};
  GetLocalTime(&now);
  wchar_t clock[16];
  std::swprintf(clock, 16, L"%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
  const float clock_w = Measure(g, clock, *name_font).Width;
  // The clock starts 20 s after the name but at least 325 s past the padding, so short names do
  // not move it. The next line pulls it left if it would reach the pill: with W = 500, s = 1 and a
  // clock 90 wide, 337 becomes 302.
  float cx = std::max(pad + Measure(g, JobName(), *name_font).Width + 20 * s, pad + 325 * s);
  if (cx + clock_w > W - 96 * s - pad) cx = W - 96 * s - pad - clock_w;
  {
    Gdiplus::StringFormat format;
    format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
    format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    Gdiplus::SolidBrush brush{Color(p.text)};
    // The name gets the room left of the clock and ends in an ellipsis when it is longer. The
    // minimum of 40 keeps the rectangle's width positive on a narrow panel.
    g.DrawString(JobName().c_str(), -1, name_font.get(),
                 RectF(pad, y0 - 10 * s, std::max(40.0f, cx - 2 * pad), 1.5f * static_cast<float>(big)), &format, &brush);
  }
  DrawText(g, clock, *name_font, p.accent, cx, y0 - 10 * s);
  {
    Gdiplus::GraphicsPath pill;
    AddClampedRoundRectToPath(pill, RectF(W - 96 * s, y0, 80 * s, 25 * s), 12.5f * s);
    Gdiplus::SolidBrush fill{Color(40, 0, 180, 90)};
    g.FillPath(&fill, &pill);
    Gdiplus::Pen pen{Color(180, 0, 230, 110), 1};
    g.DrawPath(&pen, &pill);
    const bool paused = RunControl().Paused;
    // Paused wins over the run state: a paused run shows the orange dot without glow, and grey is
    // left for states that are neither running nor paused.
    const bool running = RunControl().RunState == kRunRunning && !paused;
    const ARGB dot = running ? 0xFF00E678 : paused ? 0xFFFFA500 : 0xFF6E7887;
    const float d = 7 * s, dx = W - 86 * s, dy = y0 + 9 * s;
    if (running) {
      // Shifting by 2.5 and adding 5 to the size keeps the glow concentric with the dot.
      Gdiplus::SolidBrush glow{Color((dot & 0x00FFFFFF) | 0x46000000)};
      g.FillEllipse(&glow, dx - 2.5f, dy - 2.5f, d + 5, d + 5);
    }
    Gdiplus::SolidBrush dot_brush{Color(dot)};
    g.FillEllipse(&dot_brush, dx, dy, d, d);
    auto pct_font = MakeFont(L"Consolas", static_cast<float>(mono), Gdiplus::FontStyleBold);
    const std::wstring pct = ProgressPillText(ProgramProgressPercent());
    // Right of the state dot, inside the pill.
    DrawCaption(g, pct, *pct_font, 0xFF00E678, CaptionSpan(dx + d + 3 * s, y0 + 1, W - 20 * s, 23 * s));
  }
  // Info line with the two counter hotspots.
  const float y1 = y0 + static_cast<float>(big) + 4 * s;
  auto info_font = MakeFont(L"Consolas", static_cast<float>(mono));
  const InfoLineTexts info = BuildInfoLineTexts();
  CounterHotspotsRecord& hot = CounterHotspots();
  {
    // The four pieces share one line: a line wider than the panel is drawn
    // in a smaller size as a whole, so the hotspots still match the texts.
    const float total = MeasureCaption(g, info.position + info.runTime + info.onTime + info.parts, *info_font).Width;
    const float room = W - 2 * pad;
    // With 400 of room, a total of 500 and a size of 14, the new size is about 11.1. The factor
    // 0.99 leaves a little slack, as text width does not scale exactly with font size.
    if (total > room && total > 0)
      info_font = MakeFont(L"Consolas", static_cast<float>(mono) * room / total * 0.99f);
  }
  float x = pad;
  const float info_h = info_font->GetHeight(&g);
  // Draws one piece at x and then advances x, so the calls below must follow the order in which
  // the texts were joined for measuring. A non-null spot receives the piece's rectangle, which
  // later mouse moves and double clicks test.
  auto piece = [&](const std::wstring& text, PanelRect* spot, bool hovered) {
    const float width = MeasureCaption(g, text, *info_font).Width;
    if (spot) *spot = {static_cast<int32_t>(x), static_cast<int32_t>(y1), static_cast<int32_t>(x + width),
                       static_cast<int32_t>(y1 + info_h)};
    DrawCaption(g, text, *info_font, hovered ? p.hover : p.dim, RectF(x, y1, width + 0.5f, info_h),
                CaptionAlign::Near);
    if (spot && hovered) DrawDottedRowLine(g, p.hover, *spot);
    x += width;
  };
  piece(info.position, nullptr, false);
  piece(info.runTime, &hot.runTime, hot.runTimeHover);
  piece(info.onTime, nullptr, false);
  piece(info.parts, &hot.partCount, hot.partCountHover);
  // Progress bar and separator.
  const float y2 = y1 + static_cast<float>(mono) + 6 * s, by = y2 + 2 * s;
  {
    Gdiplus::Pen track{Color(p.progressTrack), 4 * s};
    track.SetStartCap(Gdiplus::LineCapRound);
    track.SetEndCap(Gdiplus::LineCapRound);
    g.DrawLine(&track, pad, by, W - pad, by);
    const float f = (W - 2 * pad) * ProgramProgressPercent() / 100.0f;
    // A fill this short would be little more than its round caps, so only the track shows. On a
    // track 400 long with s = 1, the first of 200 lines gives a length of 2 and draws no bar.
    if (f > 4 * s) {
      // The gradient spans the whole track, not the filled part, so a given position keeps its
      // colour as the bar grows.
      Gdiplus::LinearGradientBrush grad(PointF(pad - 1, by), PointF(W - pad + 1, by), Color(0xFF00CD6E),
                                        Color(0xFF00D2FF));
      Gdiplus::Pen bar(&grad, 4 * s);
      bar.SetStartCap(Gdiplus::LineCapRound);
      bar.SetEndCap(Gdiplus::LineCapRound);
      g.DrawLine(&bar, pad, by, pad + f, by);
      Gdiplus::SolidBrush disc{Color(80, 0, 230, 160)};
      g.FillEllipse(&disc, pad + f - 5 * s, by - 5 * s, 10 * s, 10 * s);
    }
  }
  const int yL = static_cast<int>(y2 + 10 * s);
  Gdiplus::Pen outline{Color(p.outline), 1};
  g.DrawLine(&outline, pad, static_cast<float>(yL), W - pad, static_cast<float>(yL));
  // Listing.
  int32_t rows = 0;
  // Recomputed from the current size on every AUTO paint, so a resize takes effect here.
  // ButtonDown pages by the VisibleRows stored below.
  ListLayout() = ComputeListLayout(yL, h, s, &rows);
  LineSelectionRecord& sel = LineSelection();
  sel.VisibleRows = rows;
  const ListLayoutRecord& l = ListLayout();
  const int32_t n = static_cast<int32_t>(ProgramLines().size());
  // Both ends are clamped so that the loop stays inside ProgramLines. With 100 lines, 20 rows and
  // a first row of 90, rows 90 to 99 are drawn; a first row at or past n draws none.
  const int32_t first = std::max(0, sel.FirstVisibleRow);
  const int32_t end = std::min(first + rows, n);
  const RECT client{0, 0, w, h};
  const ScrollBarGeometry bar = ComputeListScrollBar({0, 0, w, h}, s);
  const int text_right = bar.x - static_cast<int>(6 * s);
  // The gutter is 80 s wide. With s = 1 it runs from 12 to 92, and the row text area starts at 93.
  const int g_right = static_cast<int>(pad) + static_cast<int>(80 * s);
  const int text_left = g_right + 1, text_w = text_right - text_left;
  const int rh = l.RowHeight;
  if (end > first) {
    Gdiplus::SolidBrush gutter{Color(p.gutter)};
    g.FillRectangle(&gutter, static_cast<int>(pad), l.Top, static_cast<int>(80 * s), (end - first) * rh);
    g.DrawLine(&outline, g_right, l.Top, g_right, l.Top + (end - first) * rh);
  }
  auto number_font = MakeFont(L"Consolas", static_cast<float>(mono), Gdiplus::FontStyleBold);
  auto line_font = MakeFont(L"Consolas", static_cast<float>(static_cast<int>(16 * s)));
  Gdiplus::SolidBrush text_brush{Color(p.text)};
  Gdiplus::StringFormat number_format;
  number_format.SetAlignment(Gdiplus::StringAlignmentFar);
  number_format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
  const ListPointerStateRecord& pointer = ListPointerState();
  for (int32_t i = first; i < end; ++i) {
    const int y = l.Top + (i - first) * rh;
    // With CurrentLine at -1 no row is current and none is past.
    const bool current = i == sel.CurrentLine, past = i < sel.CurrentLine;
    if (current) {
      // A linear gradient repeats beyond its end points, so it runs one pixel past the filled area
      // on each side to keep the opposite colour off the row's edges.
      Gdiplus::LinearGradientBrush grad(PointF(static_cast<float>(g_right), 0), PointF(static_cast<float>(text_right + 1), 0),
                                        Color(p.rowFrom), Color(p.rowTo));
      g.FillRectangle(&grad, text_left, y, text_w, rh);
      Gdiplus::SolidBrush edge{Color(0xFF00E678)};
      g.FillRectangle(&edge, static_cast<float>(text_left), static_cast<float>(y), 3 * s, static_cast<float>(rh));
    } else if (pointer.RowHover && pointer.HoveredRow == i) {
      Gdiplus::SolidBrush hover{Color(p.hoveredRow)};
      g.FillRectangle(&hover, text_left, y, text_w, rh);
    }
    // The order sets the priority: an armed resume line is red even when it is also the current
    // line, but only while the machine is idle. After that come current, past and plain.
    const ARGB number_colour = sel.ResumeArmed && i == sel.ResumeLine && RunControl().RunState == kRunIdle
                                   ? 0xFFFF4646
                                   : current ? 0xFF00E678 : past ? p.past : p.dim;
    Gdiplus::SolidBrush number_brush{Color(number_colour)};
    const std::wstring number = std::to_wstring(i + 1);
    g.DrawString(number.c_str(), -1, number_font.get(),
                 RectF(pad, static_cast<float>(y), 80 * s - 16 * s, static_cast<float>(rh)), &number_format, &number_brush);
    // The text is drawn without wrapping or trimming, so the clip is what stops a long line from
    // running under the scroll bar. It must be reset before the arrow, which lies in the gutter
    // outside this rectangle.
    g.SetClip(Gdiplus::Rect(text_left, y, text_w, rh));
    DrawGCodeLineColored(g, ListingLineText(ProgramLines()[static_cast<size_t>(i)]), static_cast<float>(g_right) + 8 * s,
                         *line_font, static_cast<float>(y + rh / 6), text_brush, current, past);
    g.ResetClip();
    if (current) {
      // The arrow sits in the 16 s that the right-aligned line number leaves free at the gutter's
      // right side.
      const float gx = static_cast<float>(g_right) - 11 * s, my = static_cast<float>(y) + static_cast<float>(rh) / 2;
      const PointF arrow[3] = {{gx, my - 4.5f * s}, {gx + 6.3f * s, my}, {gx, my + 4.5f * s}};
      Gdiplus::SolidBrush green{Color(0xFF00E678)};
      g.FillPolygon(&green, arrow, 3);
    }
  }
  PaintListScrollBar(g, client, s);
}

void Paint(HWND window) {
  PaintWithBackBuffer(window, g_back_buffer, [window](HDC dc, int32_t w, int32_t h) {
    Gdiplus::Graphics g(dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    // The panel colour is used only when a background brush exists. The light or dark palette
    // follows from the colour actually chosen, so text keeps its contrast with the fallback too.
    const ARGB bg = BackgroundBrush() ? PanelBackgroundColour() : 0xFF181A1D;
    g.Clear(Color(bg));
    const bool light = IsLightBackground(bg);
    const Palette p = PaletteFor(light);
    const float s = Scale();
    if (auto card = CreateRoundRectPath(1, 1, w - 2, h - 2, 10)) {
      Gdiplus::SolidBrush fill{Color(p.fill)};
      g.FillPath(&fill, card.get());
      Gdiplus::Pen pen{Color(p.outline), 1.5f};
      g.DrawPath(&pen, card.get());
    }
    // Must come before the views are drawn: entries left from an earlier paint would still answer
    // clicks at places where their buttons no longer are.
    PanelActionTable().clear();
    const float strip = DrawModeTabs(g, w, s, light);
    // The mode is tested before the program, so the MDI and teach views also work with no program
    // loaded.
    if (ProgramPanelMode() != kPanelAuto)
      DrawMdiTeachPanel(g, window, w, h, s, light, strip);
    else if (ProgramLines().empty())
      PaintEmpty(g, w, h, s, p);
    else
      PaintAuto(g, w, h, s, p, strip);
  });
}

void Invalidate(HWND window) { InvalidateRect(window, nullptr, FALSE); }

// Outside AUTO only the hovered action is tracked. In AUTO the hotspots, the bar and the rows are
// tested, and a repaint is requested only when something visible has changed.
LRESULT MouseMove(HWND window, int x, int y) {
  if (ProgramPanelMode() != kPanelAuto) {
    const int32_t action = PanelActionAt(x, y);
    if (action != HoveredPanelAction()) {
      HoveredPanelAction() = action;
      Invalidate(window);
    }
    return 0;
  }
  RECT rc;
  GetClientRect(window, &rc);
  CounterHotspotsRecord& hot = CounterHotspots();
  ListPointerStateRecord& p = ListPointerState();
  // These are copies on purpose: hot and p refer to the shared records changed below, and
  // references would compare equal to themselves.
  const CounterHotspotsRecord before_hot = hot;
  const ListPointerStateRecord before = p;
  hot.runTimeHover = PanelRectHolds(hot.runTime, x, y);
  hot.partCountHover = PanelRectHolds(hot.partCount, x, y);
  const ScrollBarGeometry bar = ComputeListScrollBar({0, 0, rc.right, rc.bottom}, Scale());
  // While the thumb is held, y alone decides the first row, so the pointer may leave the bar
  // sideways without ending the drag. Row and bar hover stay as they were.
  if (p.ThumbDrag) {
    const int32_t row = DragFirstRow(bar, y);
    if (row != LineSelection().FirstVisibleRow) {
      LineSelection().FirstVisibleRow = row;
      Invalidate(window);
    }
    return 0;
  }
  if (HitTestListScrollBar(bar, x, y)) {
    p.ScrollBarHover = true;
    p.HoveredRow = -1;
    p.RowHover = false;
  } else {
    p.ScrollBarHover = false;
    // Rows stop 6 pixels short of a visible bar. INT32_MAX lifts that limit when no bar is shown.
    p.HoveredRow = ListRowAt(x, y, bar.visible ? bar.x - 6 : INT32_MAX);
    p.RowHover = p.HoveredRow >= 0;
  }
  if (p.HoveredRow != before.HoveredRow || p.ScrollBarHover != before.ScrollBarHover ||
      hot.runTimeHover != before_hot.runTimeHover || hot.partCountHover != before_hot.partCountHover)
    Invalidate(window);
  return 0;
}

// The tabs are tested first in every mode. After them, MDI and teach clicks go to the action
// table, and AUTO clicks go to the scroll bar or a row.
LRESULT ButtonDown(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int x, int y) {
  const int32_t tab = ModeTabAt(x, y);
  if (tab >= 0) {
    if (tab != ProgramPanelMode()) {
      ProgramPanelMode() = tab;
      // The hovered action belonged to the old mode's buttons and would otherwise keep the hand
      // cursor until the next mouse move.
      HoveredPanelAction() = 0;
      ShowModeEditBoxes(window);
      Invalidate(window);
    }
    return 0;
  }
  if (ProgramPanelMode() != kPanelAuto) {
    const int32_t action = PanelActionAt(x, y);
    if (action != 0) RunPanelCommand(window, action);
    return 0;
  }
  // Windows sends wheel messages to the window with the focus, so a click in the listing makes the
  // wheel scroll it.
  SetFocus(window);
  RECT rc;
  GetClientRect(window, &rc);
  const ScrollBarGeometry bar = ComputeListScrollBar({0, 0, rc.right, rc.bottom}, Scale());
  LineSelectionRecord& sel = LineSelection();
  if (!ProgramLines().empty() && HitTestListScrollBar(bar, x, y)) {
    // A click above or below the thumb scrolls by one page: with 20 visible rows, above means -20
    // and below means 20. On the thumb itself a drag starts.
    if (y < bar.thumbY) {
      ScrollListBy(-sel.VisibleRows);
    } else if (y > bar.thumbY + bar.thumbHeight) {
      ScrollListBy(sel.VisibleRows);
    } else {
      ListPointerStateRecord& p = ListPointerState();
      p.ThumbDrag = true;
      p.DragStartY = y;
      p.DragStartFirstRow = sel.FirstVisibleRow;
      // Capture keeps the mouse moves and the button release coming when the pointer leaves the
      // window during the drag.
      SetCapture(window);
      Invalidate(window);
      return 0;
    }
  } else {
    const int32_t row = ListRowAt(x, y);
    if (row >= 0) {
      sel.CurrentLine = row;
      SelectProgramLine(row);
      if (sel.ResumeArmed && sel.ResumeLine != row) {
        sel.ResumeArmed = false;
        sel.ResumeLine = -1;
      }
    }
  }
  Invalidate(window);
  return ButtonPanelDefault(window, message, wparam, lparam);
}

// Windows delivers the first click of the pair as a normal button press, so ButtonDown has already
// made the row current before this runs.
LRESULT DoubleClick(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int x, int y) {
  if (ProgramPanelMode() != kPanelAuto) return 0;
  // Counter resets and arming a resume line are possible only while the machine is idle.
  if (RunControl().RunState != kRunIdle) return ButtonPanelDefault(window, message, wparam, lparam);
  const CounterHotspotsRecord& hot = CounterHotspots();
  if (PanelRectHolds(hot.runTime, x, y)) {
    if (ThemedMessageBox(window, UiText(54).c_str(), UiText(55).c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES) {
      ResetMachineRunTime();
      Invalidate(window);
    }
    return 0;
  }
  if (PanelRectHolds(hot.partCount, x, y)) {
    if (ThemedMessageBox(window, UiText(56).c_str(), UiText(57).c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES) {
      ResetPartCount();
      Invalidate(window);
    }
    return 0;
  }
  RECT rc;
  GetClientRect(window, &rc);
  const ScrollBarGeometry bar = ComputeListScrollBar({0, 0, rc.right, rc.bottom}, Scale());
  // The bar is tested first, so two quick clicks on it do not arm a resume line.
  const int32_t row = HitTestListScrollBar(bar, x, y) ? -1 : ListRowAt(x, y);
  if (row >= 0) {
    SetResumeLine(row);
    Invalidate(window);
    return 0;
  }
  return ButtonPanelDefault(window, message, wparam, lparam);
}

// WM_SETCURSOR carries a hit code in lparam, not coordinates, so the position is asked for here.
// Apart from the tabs, the answer rests on hover state set by the last mouse move.
bool WantsHand(HWND window) {
  POINT pt;
  GetCursorPos(&pt);
  ScreenToClient(window, &pt);
  if (ModeTabAt(pt.x, pt.y) >= 0) return true;
  return ProgramPanelMode() == kPanelAuto ? AutoViewWantsHand() : HoveredPanelAction() != 0;
}

}  // namespace

LRESULT CALLBACK ProgramPanelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  // The flag is set before the call, so a message arriving during the installation does not start
  // it again.
  if (!g_installed) {
    g_installed = true;
    InstallProgramPanelServices();
  }
  RECT rc;
  GetClientRect(window, &rc);
  // With an empty client area every message, paint included, takes the default path, so the layout
  // code does not see a zero size.
  if (rc.right < 1 || rc.bottom < 1) return ButtonPanelDefault(window, message, wparam, lparam);
  // Meaningful only for messages that carry client coordinates. The signed macros matter during a
  // captured drag, where positions left of or above the window are negative.
  const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  switch (message) {
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased. Paint clears its whole buffer itself, and a separate
      // erase before it would flicker.
      return 1;
    case WM_SETCURSOR:
      if (LOWORD(lparam) == HTCLIENT && WantsHand(window)) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_CTLCOLOREDIT:
      SetTextColor(reinterpret_cast<HDC>(wparam), RGB(235, 240, 245));
      SetBkColor(reinterpret_cast<HDC>(wparam), RGB(16, 20, 26));
      return reinterpret_cast<LRESULT>(EditBoxBrush());
    case WM_MOUSEMOVE: {
      MouseMove(window, x, y);
      TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
      // A leave request is used up once WM_MOUSELEAVE has been sent, so it is renewed on every
      // move; otherwise later exits would leave a hover mark behind.
      TrackMouseEvent(&track);
      return 0;
    }
    // Clears the hover state of all modes but leaves ThumbDrag alone, since a captured drag may go
    // on outside the window.
    case WM_MOUSELEAVE: {
      HoveredPanelAction() = 0;
      ListPointerStateRecord& p = ListPointerState();
      p.HoveredRow = -1;
      p.RowHover = p.ScrollBarHover = false;
      CounterHotspots().runTimeHover = CounterHotspots().partCountHover = false;
      Invalidate(window);
      return 0;
    }
    case WM_LBUTTONDOWN:
      return ButtonDown(window, message, wparam, lparam, x, y);
    case WM_LBUTTONUP:
      if (ListPointerState().ThumbDrag) {
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that handler would
        // otherwise still see a drag in progress.
        ListPointerState().ThumbDrag = false;
        ReleaseCapture();
        Invalidate(window);
        return 0;
      }
      ReleaseCapture();
      break;
    case WM_LBUTTONDBLCLK:
      return DoubleClick(window, message, wparam, lparam, x, y);
    case WM_MOUSEWHEEL: {
      const int delta = GET_WHEEL_DELTA_WPARAM(wparam);
      if (ProgramPanelMode() == kPanelTeach) {
        ScrollTeachList(delta);
        Invalidate(window);
        return 0;
      }
      if (ProgramPanelMode() == kPanelAuto) {
        // Only the sign of delta counts: each wheel message moves two lines, up for a positive
        // delta.
        ScrollListBy(delta > 0 ? -2 : 2);
        Invalidate(window);
      }
      break;
    }
    case WM_CAPTURECHANGED:
      // When another window takes the capture, the button release will not arrive here, so the
      // drag is ended now. lparam holds the window that gains the capture.
      if (ListPointerState().ThumbDrag && reinterpret_cast<HWND>(lparam) != window) {
        ListPointerState().ThumbDrag = false;
        Invalidate(window);
      }
      break;
    case kPanelEditEnter:
      // wparam holds the id of an edit box and selects a command, which runs through
      // RunPanelCommand just as a click on a painted button does. Other ids do nothing, but the
      // message still counts as handled.
      if (wparam == kMdiCommandEditId) RunPanelCommand(window, kActionRun);
      else if (wparam == kTeachFeedEditId || wparam == kTeachSpindleEditId) RunPanelCommand(window, kActionRecordFs);
      else if (wparam == kTeachLineEditId) RunPanelCommand(window, kActionUpdate);
      return 0;
    default:
      break;
  }
  return ButtonPanelDefault(window, message, wparam, lparam);
}
