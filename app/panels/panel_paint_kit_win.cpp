/*
 * Stateless GDI+ drawing helpers that work on the caller's Graphics and create their brushes, pens
 * and paths anew on each call. Colours travel as ARGB values and are wrapped in Color at the point
 * of drawing. The percent painter lays out two captions in sequence, the second placed from the
 * box the first one returned.
 */
#include "panel_paint_kit_win.h"

#include "caption_fit_win.h"
#include "draw_kit_win.h"
#include "fonts_win.h"

using namespace Gdiplus;

// The cast comes before the shift because a BYTE promotes to signed int, which an alpha of 0x80 or
// more would overflow. Alpha 0x80 on 0xFF102030 gives 0x80102030.
ARGB WithAlpha(ARGB colour, BYTE alpha) { return (colour & 0x00FFFFFFu) | (static_cast<ARGB>(alpha) << 24); }

std::unique_ptr<Font> PanelFont(float points, double s) {
  return MakeFont(L"Segoe UI", static_cast<float>(points * s), FontStyleBold, UnitPoint);
}

SizeF MeasureText(Graphics& g, const wchar_t* text, const Font& font) {
  RectF r;
  g.MeasureString(text, -1, &font, PointF(0, 0), &r);
  return SizeF(r.Width, r.Height);
}

void DrawTextAt(Graphics& g, const wchar_t* text, const Font& font, ARGB colour, float x, float y) {
  SolidBrush brush{Color(colour)};
  g.DrawString(text, -1, &font, PointF(x, y), &brush);
}

void DrawRoundLine(Graphics& g, ARGB colour, float width, float x1, float y1, float x2, float y2) {
  Pen pen(Color(colour), width);
  pen.SetStartCap(LineCapRound);
  pen.SetEndCap(LineCapRound);
  g.DrawLine(&pen, x1, y1, x2, y2);
}

void PaintSmallPanelFrame(Graphics& g, int w, int h, int32_t radius, bool light) {
  auto frame = CreateRoundRectPath(1, 1, w - 2, h - 2, radius);
  // The gradient runs to h + 1, past the path's lower edge, because a linear brush repeats beyond
  // its end points.
  LinearGradientBrush fill(PointF(0, 0), PointF(0, static_cast<float>(h + 1)), Color(light ? 0xF0F8FAFC : 0xDC14181F),
                           Color(light ? 0xF0E8EDF2 : 0xDC0A0C10));
  g.FillPath(&fill, frame.get());
  Pen border(Color(light ? 0x96B4BEC8 : 0x78506E8C), 1.5f);
  g.DrawPath(&border, frame.get());
}

void DrawPercentWithSign(Graphics& g, const wchar_t* number, const Font& big, const Font& sign, ARGB numberColour,
                         ARGB signColour, const RectF& box, double s) {
  const float fs = static_cast<float>(s);
  const SizeF signSize = MeasureCaption(g, L"%", sign);
  // The number leaves room for the sign inside the same box.
  const RectF numberBox(box.X + signSize.Width + 2 * fs, box.Y, box.Width - signSize.Width - 2 * fs, box.Height);
  // Drawn before the sign, whose position depends on where the fitted number landed: with n.x = 60
  // and s = 1 the sign's span ends at 59.
  const CaptionBox n = DrawCaption(g, number, big, numberColour, numberBox, CaptionAlign::Far);
  const float signTop = n.y + n.h - signSize.Height;
  DrawCaption(g, L"%", sign, signColour, CaptionSpan(box.X, signTop, n.x - 1 * fs, signSize.Height), CaptionAlign::Far);
}
