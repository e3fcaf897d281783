// The coloured G-code line and the listing's scroll bar, drawn with GDI+.
#include "panel_operations_win.h"
#include "program_listing_win.h"

#include "program_listing.h"

namespace {

// Paints one G-code line as coloured words and the listing's scroll bar as rounded strokes.
// SplitGCodeLine cuts the line into words, each word gets a brush chosen by its kind, and the x
// position advances by the measured width of what was just drawn. The scroll bar takes its
// geometry from ComputeListScrollBar and its look from the shared pointer record and line
// selection, which are only read here.
Gdiplus::Color WordColour(GCodeWordColour kind, BYTE alpha) {
  switch (kind) {
    case GCodeWordColour::G: return Gdiplus::Color(alpha, 0, 210, 255);
    case GCodeWordColour::M: return Gdiplus::Color(alpha, 197, 134, 192);
    case GCodeWordColour::Axis: return Gdiplus::Color(alpha, 220, 220, 170);
    case GCodeWordColour::ArcCentre: return Gdiplus::Color(alpha, 230, 126, 34);
    case GCodeWordColour::FeedSpeed: return Gdiplus::Color(alpha, 46, 204, 113);
    case GCodeWordColour::LineNumber: return Gdiplus::Color(alpha, 110, 120, 135);
    case GCodeWordColour::Comment: return Gdiplus::Color(alpha, 106, 153, 85);
    case GCodeWordColour::Default: break;
  }
  return Gdiplus::Color(alpha, 255, 255, 255);
}

// Round caps reach half the pen width past both end points, so callers inset y0 and y1 by lw / 2.
// With width 8, a line from 104 to 296 covers 100 to 300.
void RoundLine(Gdiplus::Graphics& g, Gdiplus::Color colour, float width, float x, float y0, float y1) {
  Gdiplus::Pen pen(colour, width);
  pen.SetStartCap(Gdiplus::LineCapRound);
  pen.SetEndCap(Gdiplus::LineCapRound);
  g.DrawLine(&pen, x, y0, x, y1);
}

}  // namespace

void DrawGCodeLineColored(Gdiplus::Graphics& g, const std::wstring& line, float x, const Gdiplus::Font& font,
                          float y, const Gdiplus::Brush& defaultBrush, bool current, bool past) {
  if (line.empty()) return;
  // Lines already passed keep their hue at alpha 120 of 255. This alpha reaches only the brushes
  // built by WordColour; defaultBrush is used as it comes.
  const BYTE alpha = past ? 0x78 : 0xFF;
  Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
  // Each word is drawn with a space appended and its box width is the step to the next word.
  // Without MeasureTrailingSpaces that space would not count and the words would run together.
  format.SetFormatFlags(format.GetFormatFlags() | Gdiplus::StringFormatFlagsNoWrap |
                        Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
  Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
  for (const GCodeWord& word : SplitGCodeLine(line)) {
    const bool comment = word.colour == GCodeWordColour::Comment;
    const std::wstring text = comment ? word.text : word.text + L" ";
    Gdiplus::SolidBrush own(WordColour(word.colour, alpha));
    // The current row overrides the word's kind, so even its comments are white.
    const Gdiplus::Brush* brush = current ? static_cast<const Gdiplus::Brush*>(&white)
                                  : word.colour == GCodeWordColour::Default ? &defaultBrush
                                                                            : &own;
    g.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, Gdiplus::PointF(x, y), &format, brush);
    // A comment ends the line, which is why it gets no trailing space and no measuring.
    if (comment) break;
    Gdiplus::RectF box;
    g.MeasureString(text.c_str(), static_cast<INT>(text.size()), &font, Gdiplus::RectF(0, 0, 2000, 100), &format,
                    &box);
    x += box.Width;
  }
}

void PaintListScrollBar(Gdiplus::Graphics& g, const RECT& client, float scale) {
  const ScrollBarGeometry bar = ComputeListScrollBar({client.left, client.top, client.right, client.bottom}, scale);
  if (!bar.visible) return;
  const float s = EffectiveListScale(scale);
  const ListPointerStateRecord& pointer = ListPointerState();
  const bool wide = pointer.ScrollBarHover || pointer.ThumbDrag;
  // A bar 8 wide is drawn as a stroke of 6 until it is hovered or dragged. The stroke is centred
  // on cx, so it widens to both sides.
  const float lw = wide ? static_cast<float>(bar.width) : 0.75f * static_cast<float>(bar.width);
  const float cx = static_cast<float>(bar.x) + static_cast<float>(bar.width) / 2.0f;
  RoundLine(g, Gdiplus::Color(70, 120, 135, 150), lw, cx, static_cast<float>(bar.y) + lw / 2,
            static_cast<float>(bar.y + bar.height) - lw / 2);
  const int32_t n = static_cast<int32_t>(ProgramLines().size());
  const int32_t current = LineSelection().CurrentLine;
  // This check also rules out n being 0 in the division. Line index 50 of 200 in a bar 400 high
  // puts the mark 100 below the bar's top.
  if (current >= 0 && current < n) {
    const float ym = static_cast<float>(bar.y) + static_cast<float>(current) / static_cast<float>(n) *
                                                     static_cast<float>(bar.height);
    Gdiplus::SolidBrush mark(Gdiplus::Color(0xE600DC73));
    g.FillRectangle(&mark, cx - lw / 2 - 2 * s, ym - s, lw + 4 * s, 2.5f * s);
  }
  const Gdiplus::ARGB thumb = pointer.ThumbDrag ? 0xF000C8FF : pointer.ScrollBarHover ? 0xDCAAB9C8 : 0xAA8291A0;
  RoundLine(g, Gdiplus::Color(thumb), lw, cx, static_cast<float>(bar.thumbY) + lw / 2,
            static_cast<float>(bar.thumbY + bar.thumbHeight) - lw / 2);
}
