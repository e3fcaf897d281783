// The main panel's button painters.
#include "button_painters_win.h"

#include <algorithm>
#include <cmath>

#include "caption_fit_win.h"
#include "draw_kit_win.h"

using namespace Gdiplus;

namespace {

// Adds the same amount to each channel and stops at 255; the colour's own alpha is replaced by the
// argument. Brightening 0xFF3CC878 by 40 with alpha 0x46 gives 0x4664F0A0. The amount must not be
// negative, since there is no lower limit.
ARGB Brighten(ARGB c, int by, ARGB alpha) {
  auto ch = [&](int shift) { return static_cast<ARGB>(std::min(255, static_cast<int>((c >> shift) & 0xFF) + by)); };
  return (alpha << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

void FillGradient(Graphics& g, GraphicsPath& path, int x, int y, int w, int h, ARGB top, ARGB bottom) {
  // The brush reaches one pixel beyond the face at the top and bottom. A GDI+ gradient repeats
  // outside its rectangle, so an exact fit could show a line of the opposite colour at an edge.
  LinearGradientBrush brush(RectF(static_cast<REAL>(x), static_cast<REAL>(y - 1), static_cast<REAL>(w),
                                  static_cast<REAL>(h + 2)),
                            Color(top), Color(bottom), LinearGradientModeVertical);
  g.FillPath(&brush, &path);
}

// Takes the top separately, because a pressed button is painted lower than its rectangle while its
// size stays the same.
RectF ButtonFace(const PanelRect& r, int top) {
  return RectF(static_cast<REAL>(r.left), static_cast<REAL>(top), static_cast<REAL>(r.right - r.left),
               static_cast<REAL>(r.bottom - r.top));
}

}  // namespace

// Paints from back to front: shadow or glow, face, highlight, outline, then the glyph and caption.
// Pressed wins over hovered for the face and swaps the two gradient colours, which together with
// the shift of two pixels and the missing shadow makes the button look pushed in.
void DrawActionButton(const ButtonPaint& p, bool hovered, bool pressed, ARGB top, ARGB bottom,
                      const std::wstring& caption, int glyph, const PanelRect& r) {
  Graphics& g = *p.g;
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int radius = static_cast<int>(8 * p.s);
  const int y = pressed ? r.top + 2 : r.top;
  if (!pressed) {
    auto shadow = CreateRoundRectPath(r.left, r.top + 3, w, h, radius);
    SolidBrush b{Color(0x46000000)};
    g.FillPath(&b, shadow.get());
  }
  auto path = CreateRoundRectPath(r.left, y, w, h, radius);
  if (pressed) {
    FillGradient(g, *path, r.left, y, w, h, bottom, top);
  } else if (hovered) {
    // Drawn before the face, which then covers the inner half of this wide line and leaves the
    // glow only around the outside.
    Pen glow(Color(Brighten(top, 40, 0x46)), 5 * p.s);
    glow.SetLineJoin(LineJoinRound);
    g.DrawPath(&glow, path.get());
    FillGradient(g, *path, r.left, y, w, h, Brighten(top, 30, 0xFF), Brighten(bottom, 20, 0xFF));
  } else {
    FillGradient(g, *path, r.left, y, w, h, top, bottom);
  }
  if (!pressed) {
    Pen line(Color(0x37FFFFFF), 1.0f);
    // Shortened by the corner radius at both ends, so the highlight stays on the straight part of
    // the top edge.
    g.DrawLine(&line, static_cast<REAL>(r.left + radius), y + 1.5f, static_cast<REAL>(r.left + w - radius), y + 1.5f);
  }
  Pen outline(Color(hovered ? 0x96FFFFFF : 0x5AFFFFFF), 1.0f);
  g.DrawPath(&outline, path.get());
  NoteCaptionCover(g, L"button", ButtonFace(r, y));
  const float inset = 6 * p.s;
  if (glyph < 1) {
    DrawCaption(g, caption, *p.font, 0xFFFFFFFF, RectF(r.left + inset, static_cast<REAL>(y), w - 2 * inset,
                                                      static_cast<REAL>(h)));
    return;
  }
  // The glyph and the caption as one group, centred; a caption too long
  // for what the glyph leaves shrinks.
  const float gs = 11 * p.s;
  const float gap = 5 * p.s;
  // At scale 1 a button 120 wide leaves 120 - 12 - 11 - 5 = 92 for the caption. A caption of 60
  // makes a group of 76 that starts 22 from the left; one of 150 is held to 92, and the group then
  // starts exactly at the inset of 6.
  const float room = w - 2 * inset - gs - gap;
  const float tw = caption.empty() ? 0.0f : std::min(room, MeasureCaption(g, caption, *p.font).Width);
  // Without a caption the gap is dropped too, so the glyph alone sits in the centre.
  const float group = gs + (caption.empty() ? 0.0f : gap + tw);
  const float gx = r.left + (w - group) / 2;
  DrawButtonGlyph(p, glyph, gs, 0xE6FFFFFF, gx, y + h / 2.0f - gs / 2);
  // Aligned to the left, since the group as a whole is already centred; the extra half pixel
  // leaves a little slack over the measured width.
  if (!caption.empty())
    DrawCaption(g, caption, *p.font, 0xFFFFFFFF, RectF(gx + gs + gap, static_cast<REAL>(y), tw + 0.5f,
                                                      static_cast<REAL>(h)),
                CaptionAlign::Near);
}

// Kind 1 is a triangle pointing right and kind 2 a circular arrow; other kinds draw nothing. The
// position is the top left corner of a square with the given size.
void DrawButtonGlyph(const ButtonPaint& p, int kind, float size, ARGB colour, float x, float y) {
  Graphics& g = *p.g;
  Pen pen(Color(colour), 1.6f * p.s);
  pen.SetLineJoin(LineJoinRound);
  pen.SetStartCap(LineCapRound);
  pen.SetEndCap(LineCapRound);
  const float half = std::floor(size / 2);
  const float c = x + half, m = y + half;
  if (kind == 1) {
    const float left = x + std::floor(0.2f * size);
    PointF pts[3] = {PointF(left, y), PointF(x + size, m), PointF(left, y + size)};
    g.DrawPolygon(&pen, pts, 3);
  } else if (kind == 2) {
    // GDI+ angles run clockwise from the right, so the arc starts at the upper right and sweeps
    // 290 degrees, leaving a gap of 70 at the top.
    g.DrawArc(&pen, x, y, size, size, -60.0f, 290.0f);
    // The arrow head sits where the arc starts, so this angle has to match the arc's start angle,
    // here in radians.
    const float a = -60.0f * 3.14159265f / 180.0f;
    const PointF tip(c + std::cos(a) * half, m + std::sin(a) * half);
    g.DrawLine(&pen, tip, PointF(tip.X - 0.32f * size, tip.Y - 0.02f * size));
    g.DrawLine(&pen, tip, PointF(tip.X + 0.02f * size, tip.Y + 0.32f * size));
  }
}

void DrawToggleButton(const ButtonPaint& p, bool hovered, bool pressed, ARGB colour, const std::wstring& caption,
                      const PanelRect& r) {
  Graphics& g = *p.g;
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int y = pressed ? r.top + 1 : r.top;
  auto path = CreateRoundRectPath(r.left, y, w, h, static_cast<int>(6 * p.s));
  FillGradient(g, *path, r.left, y, w, h, p.light ? 0xFFF5F7F9 : 0xFF161B22, p.light ? 0xFFE6EBF0 : 0xFF0C1014);
  if (pressed || hovered) {
    // The mask removes the colour's own alpha, so the tint has exactly the strength chosen here:
    // 100 of 255 when pressed, 40 when hovered.
    SolidBrush over(Color(((pressed ? 0x64u : 0x28u) << 24) | (colour & 0xFFFFFF)));
    g.FillPath(&over, path.get());
  }
  Pen outline(Color(colour), hovered ? 1.6f : 1.0f);
  g.DrawPath(&outline, path.get());
  NoteCaptionCover(g, L"button", ButtonFace(r, y));
  // White while pressed, because the face is then tinted with the very colour the caption
  // otherwise has.
  DrawCaption(g, caption, *p.font, pressed ? 0xFFFFFFFF : colour,
              RectF(r.left + 3 * p.s, static_cast<REAL>(y), w - 6 * p.s, static_cast<REAL>(h)));
}

void DrawSegmentButton(const ButtonPaint& p, bool hovered, int state, const std::wstring& caption, bool enabled,
                       const PanelRect& r) {
  Graphics& g = *p.g;
  const int w = r.right - r.left, h = r.bottom - r.top;
  auto path = CreateRoundRectPath(r.left, r.top, w, h, static_cast<int>(6 * p.s));
  ARGB top, bottom, outline;
  float width;
  // States 1 and 2 come first, so an active segment keeps its green or amber look whether or not
  // it is hovered or enabled.
  if (state == 1 || state == 2) {
    Pen glow(Color(state == 1 ? 0x5A2ECC71 : 0x6EF0A01E), 6 * p.s);
    glow.SetLineJoin(LineJoinRound);
    g.DrawPath(&glow, path.get());
    top = state == 1 ? 0xFF3CC878 : 0xFFF5AA32;
    bottom = state == 1 ? 0xFF1E8C50 : 0xFFC87814;
    outline = 0xE6FFFFFF;
    width = 1.5f;
  } else if (hovered && enabled) {
    top = p.light ? 0xFFEBF2F8 : 0xFF2D3746;
    bottom = p.light ? 0xFFDCE4EB : 0xFF202834;
    outline = 0xFF3498DB;
    width = 1.4f;
  } else {
    top = p.light ? 0xFFE1E8EE : 0xFF202632;
    bottom = p.light ? 0xFFD2DCE4 : 0xFF161A22;
    outline = p.light ? 0xFF8CA0AF : 0xFF646E7D;
    width = 1.0f;
  }
  FillGradient(g, *path, r.left, r.top, w, h, top, bottom);
  Pen pen(Color(outline), width);
  g.DrawPath(&pen, path.get());
  NoteCaptionCover(g, L"button", ButtonFace(r, r.top));
  const ARGB rgb = p.light ? 0x28323C : 0xC8D2DC;
  // Only state 0 fades when disabled, to an alpha of 110 out of 255. The base colour carries no
  // alpha of its own, so the value can simply be combined with it.
  const ARGB text = state != 0 ? 0xFFFFFFFF : (((enabled ? 0xFFu : 0x6Eu) << 24) | rgb);
  DrawCaption(g, caption, *p.font, text, RectF(r.left + 3 * p.s, static_cast<REAL>(r.top), w - 6 * p.s,
                                              static_cast<REAL>(h)));
}
