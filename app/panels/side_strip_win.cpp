// The side button strip's window: message decoding over side_strip_logic,
// the painting of the five toggle buttons with their lamp bars, and their
// icons (DrawSideButtonIcon). A button window: the button guard keeps its
// face. GUI thread only.
#include "panel_procs_win.h"

#include <windowsx.h>
#include <commctrl.h>

#include <algorithm>
#include <cmath>

#include "button_panel_guard_win.h"
#include "caption_fit_win.h"
#include "config_report_win.h"
#include "draw_kit_win.h"
#include "fonts_win.h"
#include "machine_state.h"
#include "side_strip_logic.h"
#include "theme_win.h"
#include "window_tree_win.h"
#include "panel_paint_kit_win.h"

using namespace Gdiplus;

// Turns the strip window's messages into calls on the strip logic and paints the state that
// results. Paint and mouse handling both rebuild the button layout from the current client width
// and UI scale, so drawing and hit testing use the same rectangles and no stored copy can go
// stale. Hover and press live in SideStripState, which PaintButton reads, so a change shows only
// after the invalidation that follows it. Painting goes through a back buffer: background and
// frame first, then each button with its icon, caption and lamp bar.
void DrawSideButtonIcon(Graphics& g, int id, float size, ARGB colour, bool on, float x, float y);

namespace {

OffscreenCache g_back_buffer;  // the strip's back buffer, kept for the process

// A scale of 0.1 or less is replaced by 1.0, so pen widths, radii and the font size derived from
// it cannot shrink to nothing; 1.5 passes through unchanged.
double StripScale() { return GetUiScale() > 0.1 ? GetUiScale() : 1.0; }

SideStripItems ItemsOf(HWND window) {
  RECT rc{};
  GetClientRect(window, &rc);
  return BuildSideStripItems(rc.right, GetUiScale());
}

}  // namespace

// The icon of a button on a 24 x 24 grid in the square (x, y, size, size).
void DrawSideButtonIcon(Graphics& g, int id, float size, ARGB colour, bool on, float x, float y) {
  // One grid unit in pixels. PaintButton passes 17 * s, so at scale 1 a unit is about 0.71 px,
  // while the pen follows the UI scale and not the grid.
  const float u = size / 24.0f;
  const float s = static_cast<float>(StripScale());
  Pen pen(Color(colour), 1.8f * s);
  pen.SetStartCap(LineCapRound);
  pen.SetEndCap(LineCapRound);
  pen.SetLineJoin(LineJoinRound);
  auto P = [&](float px, float py) { return PointF(x + px * u, y + py * u); };
  auto Line = [&](float x1, float y1, float x2, float y2) { g.DrawLine(&pen, P(x1, y1), P(x2, y2)); };
  SolidBrush soft{Color(WithAlpha(colour, 46))};
  switch (id) {
    case kSideG28: {
      PointF roof[3] = {P(3, 11.5f), P(12, 3.5f), P(21, 11.5f)};
      g.DrawLines(&pen, roof, 3);
      // The walls start just under the roof line: at x = 6 the slope is at 11.5 - 3 * 8 / 9 =
      // 8.83, and 9.5 lies below it.
      Line(6, 9.5f, 6, 20.5f);
      Line(18, 9.5f, 18, 20.5f);
      Line(6, 20.5f, 18, 20.5f);
      g.DrawRectangle(&pen, x + 10 * u, y + 14 * u, 4 * u, 6.5f * u);
      break;
    }
    case kSideProbe: {
      g.DrawRectangle(&pen, x + 9 * u, y + 2.5f * u, 6 * u, 8 * u);
      Line(12, 10.5f, 12, 16);
      if (on) {
        SolidBrush fill{Color(colour)};
        // The ball spans y 15.8 to 20.2, so the stem ending at 16 meets its top whether it is
        // filled or only outlined.
        g.FillEllipse(&fill, x + 9.8f * u, y + 15.8f * u, 4.4f * u, 4.4f * u);
      } else {
        g.DrawEllipse(&pen, x + 9.8f * u, y + 15.8f * u, 4.4f * u, 4.4f * u);
      }
      Line(4, 21.5f, 20, 21.5f);
      break;
    }
    case kSideWater: {
      GraphicsPath drop;
      drop.AddBezier(P(12, 2.5f), P(9, 7), P(5, 10.5f), P(5, 14.5f));
      // The negative sweep runs from the left point (5, 14.5) through the bottom to (19, 14.5),
      // where the second curve begins; a positive one would cut across the drop's upper part.
      drop.AddArc(x + 5 * u, y + 7.5f * u, 14 * u, 14 * u, 180, -180);
      drop.AddBezier(P(19, 14.5f), P(19, 10.5f), P(15, 7), P(12, 2.5f));
      drop.CloseFigure();
      if (on) g.FillPath(&soft, &drop);
      g.DrawPath(&pen, &drop);
      break;
    }
    case kSideAir:
      Line(3, 9, 16, 9);
      Line(3, 13, 19, 13);
      Line(3, 17, 12, 17);
      // Starts at the bottom of its circle, (16, 9), exactly where the first stream ends, and
      // curls back over the top. The next arc mirrors this from (19, 13), the end of the second
      // stream.
      g.DrawArc(&pen, x + 14 * u, y + 5 * u, 4 * u, 4 * u, 90, -270);
      g.DrawArc(&pen, x + 17 * u, y + 13 * u, 4 * u, 4 * u, 270, 270);
      break;
    case kSideLight:
      if (on) g.FillEllipse(&soft, x + 6 * u, y + 3 * u, 12 * u, 12 * u);
      // Runs from lower left over the top to lower right, leaving the bottom quarter open. Its
      // ends, about (7.8, 13.2) and (16.2, 13.2), are where the two neck lines start.
      g.DrawArc(&pen, x + 6 * u, y + 3 * u, 12 * u, 12 * u, 135, 270);
      Line(7.8f, 13.2f, 9.5f, 16.5f);
      Line(16.2f, 13.2f, 14.5f, 16.5f);
      Line(9, 17, 15, 17);
      Line(10, 20.5f, 14, 20.5f);
      break;
    default:
      break;
  }
}

namespace {

void PaintButton(Graphics& g, const SideStripItem& b, bool light, const Font& font, float s) {
  const SideStripStateRecord& st = SideStripState();
  const bool hover = st.HoverId == b.id, pressed = st.PressedId == b.id;
  const int r = static_cast<int>(8 * s);
  // A pressed key moves down by one scaled pixel; icon, caption and lamp bar are all placed from
  // this y and move with it.
  const float x = b.x, y = b.y + (pressed ? s : 0), w = b.width, h = b.height;
  auto path = CreateRoundRectPath(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h), r);
  const ARGB text = light ? 0xFF1E242D : 0xFFFFFFFF;
  const ARGB outline = light ? 0xFFAFBEC8 : 0x78FFFAFA;
  const ARGB accent = light ? 0xFF009BAF : 0xFF00FFFF;
  const ARGB lampOff = light ? 0xFFC3CDD7 : 0x6EA0AFBE;
  // Drawn before the body because the pen is centred on the outline: the body fill then covers its
  // inner half and only the outer halo remains.
  if (hover && !pressed) {
    Pen glow(Color(0x32FF8C00), 5 * s);
    glow.SetLineJoin(LineJoinRound);
    g.DrawPath(&glow, path.get());
  }
  ARGB top, bottom;
  if (pressed) {
    top = bottom = light ? 0xFFDEE3E8 : 0xFF16191E;
  } else if (hover) {
    top = light ? 0xFFFFFFFF : 0xFF343C4B;
    bottom = light ? 0xFFF4F7FA : 0xFF2D3441;
  } else {
    top = light ? 0xFFFAFBFC : 0xFF242931;
    bottom = light ? 0xFFECF0F3 : 0xFF1C2026;
  }
  // The gradient reaches one pixel past the key at both ends, since a linear gradient repeats
  // beyond its end points and the edge rows could otherwise take the opposite colour.
  LinearGradientBrush body(PointF(0, y - 1), PointF(0, y + h + 1), Color(top), Color(bottom));
  g.FillPath(&body, path.get());
  if (b.on) {
    SolidBrush tint{Color(WithAlpha(accent, light ? 26 : 18))};
    g.FillPath(&tint, path.get());
  }
  if (!light && !pressed) {
    Pen line(Color(0x1CFFFFFF), 1);
    // Inset by the corner radius at both ends, so the highlight stays on the straight part of the
    // top edge.
    g.DrawLine(&line, x + r, y + 1.5f, x + w - r, y + 1.5f);
  }
  Pen edge(Color(hover || pressed ? 0xFFFF8C00 : outline), (hover || pressed ? 1.8f : 1.2f) * s);
  g.DrawPath(&edge, path.get());

  const ARGB textColour = hover || pressed ? 0xFFFF8C00 : text;
  // The icon follows the lamp state only, while the caption turns orange on hover or press.
  const ARGB iconColour = b.on ? accent : text;
  // Icon and caption as one centred group; without room for the icon the
  // caption takes the key alone, and shrinks when even that is too narrow.
  const float icon = 17 * s, gap = 6 * s, inner = h - 6 * s, margin = 4 * s;
  const float tw = MeasureCaption(g, b.caption, font).Width;
  RectF box(x + margin, y, w - 2 * margin, inner);
  // At scale 1 a 40 px caption needs 17 + 6 + 40 = 63 px plus 8 px of margins, so the icon appears
  // from a key width of 71 px.
  if (w - 8 * s >= icon + gap + tw) {
    const float ix = x + (w - icon - gap - tw) / 2;
    DrawSideButtonIcon(g, b.id, icon, iconColour, b.on, ix, y + inner / 2 - 8.5f * s);
    box = RectF(ix + icon + gap, y, tw + 0.5f, inner);
  }
  DrawCaption(g, b.caption, font, textColour, box, CaptionAlign::Centre);

  const float bw = 0.7f * w, bh = std::max(2.0f, 3 * s), bx = x + 0.15f * w;
  // The bar's centre line, placed so that its lower edge stays 5 scaled pixels above the bottom of
  // the key.
  const float ly = y + h - 5 * s - bh / 2;
  if (b.on) {
    Pen glow(Color(WithAlpha(accent, 46)), bh + 4 * s);
    glow.SetStartCap(LineCapRound);
    glow.SetEndCap(LineCapRound);
    g.DrawLine(&glow, bx + bh, ly, bx + bw - bh, ly);
  }
  Pen bar(Color(b.on ? accent : lampOff), bh);
  bar.SetStartCap(LineCapRound);
  bar.SetEndCap(LineCapRound);
  // Round caps add half the pen width at each end, so the line is shortened by bh / 2 on both
  // sides and the bar spans exactly bw.
  g.DrawLine(&bar, bx + bh / 2, ly, bx + bw - bh / 2, ly);
}

void Paint(HWND window, HDC dc, int w, int h) {
  if (w < 1 || h < 1) return;
  const float s = static_cast<float>(StripScale());
  Graphics g(dc);
  g.SetSmoothingMode(SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
  g.SetTextRenderingHint(TextRenderingHintAntiAliasGridFit);
  // The panel background alone decides between the light and dark palettes, once for the frame and
  // all buttons.
  const ARGB bg = PanelBackgroundColour();
  const bool light = IsLightBackground(bg);
  g.Clear(Color(bg));
  auto frame = CreateRoundRectPath(1, 1, w - 2, h - 2, 8);
  SolidBrush fill{Color(light ? 0xFFE6F0F2 : 0xFF14171C)};
  g.FillPath(&fill, frame.get());
  Pen framePen(Color(light ? 0xFF96B4BE : 0xFF2D3746), 1.5f);
  g.DrawPath(&framePen, frame.get());
  auto font = MakeFont(L"Segoe UI", static_cast<float>(std::max(9, static_cast<int>(16 * s))), FontStyleBold);
  for (const SideStripItem& b : ItemsOf(window)) PaintButton(g, b, light, *font, s);
}

void Invalidate(HWND window) { InvalidateRect(window, nullptr, FALSE); }

void OnRelease(HWND window, float x, float y) {
  // Read before the release call, which may clear the pressed id.
  const bool probe = SideStripState().PressedId == kSideProbe;
  SideStripRelease(ItemsOf(window), x, y);
  // The refusal's event line and status are the main panel's to show.
  if (probe && AppWindows().MainPanel) InvalidateRect(AppWindows().MainPanel, nullptr, FALSE);
  Invalidate(window);
}

}  // namespace

LRESULT CALLBACK SideStripProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_PAINT:
      PaintWithBackBuffer(window, g_back_buffer, [window](HDC dc, int32_t w, int32_t h) { Paint(window, dc, w, h); });
      return 0;
    case WM_ERASEBKGND:
      // Claims the background as erased; Paint clears the whole surface, so a separate erase would
      // only flicker.
      return 1;
    case WM_SIZE:
      InvalidateRect(window, nullptr, TRUE);
      return ButtonPanelDefault(window, message, wparam, lparam);
    case WM_SETCURSOR:
      if (SideStripState().HoverId > 0) {
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        // TRUE ends the cursor handling here, so the class cursor does not replace the hand.
        return TRUE;
      }
      return ButtonPanelDefault(window, message, wparam, lparam);
    case WM_MOUSEMOVE: {
      const bool changed = SideStripMouseMove(ItemsOf(window), static_cast<float>(GET_X_LPARAM(lparam)),
                                              static_cast<float>(GET_Y_LPARAM(lparam)));
      if (SideStripState().HoverId > 0) {
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        // A leave request is used up when WM_MOUSELEAVE arrives, so it is renewed on each move
        // over a button; without it the hover would stay lit after the pointer left the window.
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
        TrackMouseEvent(&track);
      }
      if (changed) Invalidate(window);
      return ButtonPanelDefault(window, message, wparam, lparam);
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:  // a quick second press is a press
      {
        const ConfigWriteResult saved = SideStripPress(ItemsOf(window), static_cast<float>(GET_X_LPARAM(lparam)),
                                                       static_cast<float>(GET_Y_LPARAM(lparam)));
        Invalidate(window);
        ReportConfigWrite(window, saved);
      }
      return 0;
    case WM_LBUTTONUP:
      OnRelease(window, static_cast<float>(GET_X_LPARAM(lparam)), static_cast<float>(GET_Y_LPARAM(lparam)));
      return 0;
    case WM_MOUSELEAVE:
      SideStripMouseLeave();
      Invalidate(window);
      return ButtonPanelDefault(window, message, wparam, lparam);
    case WM_NCDESTROY:
      // Procedure and id together identify the subclass, so the id must equal the one used at
      // installation. The message is still passed on afterwards.
      RemoveWindowSubclass(window, SideStripProc, 0);
      return ButtonPanelDefault(window, message, wparam, lparam);
    default:
      return ButtonPanelDefault(window, message, wparam, lparam);
  }
}
