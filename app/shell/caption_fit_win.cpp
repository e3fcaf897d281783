// Captions measured as drawn and shrunk to fit. A caption is cut into runs
// of one face: the font's own face where it has the glyph, else the first
// face of a short list of symbol-rich faces that has it, so "▶ START" draws
// its triangle even where the stand-in for Segoe UI lacks it. Runs are
// measured and drawn with the typographic format (no padding), so pieces
// join exactly and the measured width is the width drawn. Glyph coverage is
// remembered per face and character: it is asked of GDI once. GUI thread
// only.
#include "caption_fit_win.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

using namespace Gdiplus;

namespace {

// Faces that carry the panels' symbols, tried in order for a missing glyph.
constexpr const wchar_t* kSymbolFaces[] = {L"Segoe UI Symbol", L"DejaVu Sans", L"Arial Unicode MS", L"Noto Sans Symbols2",
                                           L"FreeSans"};
// A caption is never drawn smaller than this share of its size: past it the
// layout is wrong, and the check of the painted screens says so.
constexpr float kSmallestShare = 0.4f;

struct CaptionFitState {
  std::map<std::wstring, std::unordered_map<wchar_t, bool>> covered;  // face -> glyph present
  std::unordered_map<wchar_t, std::wstring> symbolFace;               // char -> face that has it ("" none)
  bool recording = false;
  std::vector<CaptionRecord> records;
};

CaptionFitState& State() {
  static CaptionFitState state;
  return state;
}

std::wstring FaceOf(const Font& font) {
  FontFamily family;
  if (font.GetFamily(&family) != Ok) return {};
  WCHAR name[LF_FACESIZE] = {};
  if (family.GetFamilyName(name) != Ok) return {};
  return name;
}

bool FaceHasGlyph(const std::wstring& face, wchar_t c) {
  if (c < 0x80 || face.empty()) return true;  // every face draws ASCII
  auto& known = State().covered[face];
  if (auto it = known.find(c); it != known.end()) return it->second;
  bool present = false;
  if (HDC dc = CreateCompatibleDC(nullptr)) {
    if (HFONT gdiFont = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.c_str())) {
      HGDIOBJ previous = SelectObject(dc, gdiFont);
      WORD glyph = 0xFFFF;
      present = GetGlyphIndicesW(dc, &c, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS) == 1 && glyph != 0xFFFF;
      SelectObject(dc, previous);
      DeleteObject(gdiFont);
    }
    DeleteDC(dc);
  }
  known[c] = present;
  return present;
}

// The face that draws c: the font's own, else a symbol face that has it,
// else the font's own (a box is better than nothing).
const std::wstring& FaceFor(const std::wstring& own, wchar_t c) {
  if (FaceHasGlyph(own, c)) return own;
  auto& symbols = State().symbolFace;
  auto it = symbols.find(c);
  if (it == symbols.end()) {
    std::wstring found;
    for (const wchar_t* face : kSymbolFaces) {
      FontFamily family(face);
      if (family.GetLastStatus() == Ok && family.IsAvailable() && FaceHasGlyph(face, c)) {
        found = face;
        break;
      }
    }
    it = symbols.emplace(c, found).first;
  }
  return it->second.empty() ? own : it->second;
}

struct Run {
  std::wstring text;
  std::wstring face;  // empty: the caption's font
  ARGB colour;
  float width = 0;    // px at the size being tried
};

std::vector<Run> SplitIntoRuns(const std::vector<CaptionPiece>& pieces, const std::wstring& own) {
  std::vector<Run> runs;
  for (const CaptionPiece& piece : pieces) {
    bool first = true;
    for (wchar_t c : piece.text) {
      const std::wstring& face = FaceFor(own, c);
      const std::wstring runFace = face == own ? std::wstring() : face;
      if (first || runs.back().face != runFace) runs.push_back(Run{{}, runFace, piece.colour});
      runs.back().text.push_back(c);
      first = false;
    }
  }
  return runs;
}

const StringFormat& Typographic() {
  static StringFormat* format = [] {
    auto* f = StringFormat::GenericTypographic()->Clone();
    f->SetFormatFlags(f->GetFormatFlags() | StringFormatFlagsNoWrap | StringFormatFlagsNoClip |
                      StringFormatFlagsMeasureTrailingSpaces);
    return f;
  }();
  return *format;
}

float EmPixels(Graphics& g, const Font& font) {
  FontFamily family;
  const INT style = font.GetStyle();
  if (font.GetFamily(&family) != Ok) return font.GetHeight(&g);
  const UINT16 spacing = family.GetLineSpacing(style);
  if (spacing == 0) return font.GetHeight(&g);
  return font.GetHeight(&g) * family.GetEmHeight(style) / spacing;
}

// A font of the same size, style and unit in another face, or at another size.
std::unique_ptr<Font> FontLike(const Font& font, const std::wstring& face, float size) {
  FontFamily family;
  if (face.empty()) {
    font.GetFamily(&family);
    return std::make_unique<Font>(&family, size, font.GetStyle(), font.GetUnit());
  }
  FontFamily other(face.c_str());
  auto made = std::make_unique<Font>(&other, size, font.GetStyle(), font.GetUnit());
  if (made->GetLastStatus() != Ok) made = std::make_unique<Font>(&other, size, FontStyleRegular, font.GetUnit());
  return made;
}

// The fonts of the runs at one size: the caption's own font where it
// serves (no font is made for the common case), else made here.
struct RunFonts {
  std::vector<std::unique_ptr<Font>> made;
  std::vector<const Font*> of;  // one per run
};

// Measures the runs at size into their widths; the whole width.
float MeasureRuns(Graphics& g, std::vector<Run>& runs, const Font& base, float size, RunFonts& fonts) {
  fonts.made.clear();
  fonts.of.clear();
  float total = 0;
  for (Run& run : runs) {
    if (run.face.empty() && size == base.GetSize()) {
      fonts.of.push_back(&base);
    } else {
      fonts.made.push_back(FontLike(base, run.face, size));
      fonts.of.push_back(fonts.made.back().get());
    }
    RectF bounds;
    g.MeasureString(run.text.c_str(), static_cast<INT>(run.text.size()), fonts.of.back(), PointF(0, 0),
                    &Typographic(), &bounds);
    run.width = bounds.Width;
    total += run.width;
  }
  return total;
}

// The device-pixel bounds of a box drawn under the Graphics' transform.
CaptionBox ToDevice(Graphics& g, const CaptionBox& b) {
  Matrix m;
  if (g.GetTransform(&m) != Ok || m.IsIdentity()) return b;
  PointF pts[4] = {PointF(b.x, b.y), PointF(b.x + b.w, b.y), PointF(b.x, b.y + b.h), PointF(b.x + b.w, b.y + b.h)};
  m.TransformPoints(pts, 4);
  float x0 = pts[0].X, x1 = pts[0].X, y0 = pts[0].Y, y1 = pts[0].Y;
  for (const PointF& p : pts) {
    x0 = std::min(x0, p.X), x1 = std::max(x1, p.X);
    y0 = std::min(y0, p.Y), y1 = std::max(y1, p.Y);
  }
  return CaptionBox{x0, y0, x1 - x0, y1 - y0};
}

void Record(Graphics& g, CaptionRecord record) {
  if (!State().recording) return;
  record.box = ToDevice(g, record.box);
  record.drawn = record.kind == DrawnKind::Caption ? ToDevice(g, record.drawn) : record.box;
  State().records.push_back(std::move(record));
}

std::wstring Joined(const std::vector<CaptionPiece>& pieces) {
  std::wstring all;
  for (const CaptionPiece& p : pieces) all += p.text;
  return all;
}

}  // namespace

SizeF MeasureCaption(Graphics& g, const std::wstring& text, const Font& font) {
  std::vector<Run> runs = SplitIntoRuns({CaptionPiece{text, 0}}, FaceOf(font));
  RunFonts fonts;
  return SizeF(MeasureRuns(g, runs, font, font.GetSize(), fonts), EmPixels(g, font));
}

CaptionBox DrawCaptionPieces(Graphics& g, const std::vector<CaptionPiece>& pieces, const Font& font, const RectF& box,
                             CaptionAlign h, CaptionAlign v) {
  const CaptionBox target{box.X, box.Y, box.Width, box.Height};
  std::vector<Run> runs = SplitIntoRuns(pieces, FaceOf(font));
  RunFonts fonts;
  const float asked = font.GetSize();
  const float em = EmPixels(g, font);
  float width = MeasureRuns(g, runs, font, asked, fonts);
  const float natural = width;
  float share = CaptionShrinkFactor(width, em, target.w, target.h, kSmallestShare);
  // Hinting makes widths step with the size: measure again at the smaller
  // size and creep down until it fits (a few steps at most).
  for (int step = 0; share < 1.0f && step < 6; ++step) {
    width = MeasureRuns(g, runs, font, asked * share, fonts);
    if ((width <= target.w && em * share <= target.h) || share <= kSmallestShare) break;
    share = std::max(kSmallestShare, share * std::min(0.98f, target.w / width));
  }
  std::unique_ptr<Font> drawnFont = share < 1.0f ? FontLike(font, std::wstring(), asked * share) : nullptr;
  const Font& lineFont = drawnFont ? *drawnFont : font;
  const float lineHeight = lineFont.GetHeight(&g);
  const float drawnEm = em * share;
  const CaptionBox at = AlignCaptionInBox(target, width, drawnEm, h, v);
  // The run's line box is centred on the em box, as a centred line would be.
  const float lineTop = at.y - (lineHeight - drawnEm) / 2;
  float x = at.x;
  for (size_t i = 0; i < runs.size(); ++i) {
    SolidBrush brush{Color(runs[i].colour)};
    const Font& runFont = *fonts.of[i];
    float top = lineTop;
    if (!runs[i].face.empty()) top = at.y - (runFont.GetHeight(&g) - EmPixels(g, runFont)) / 2;
    g.DrawString(runs[i].text.c_str(), static_cast<INT>(runs[i].text.size()), &runFont, PointF(x, top),
                 &Typographic(), &brush);
    x += runs[i].width;
  }
  Record(g, CaptionRecord{DrawnKind::Caption, Joined(pieces), target, at, natural, share});
  return at;
}

CaptionBox DrawCaption(Graphics& g, const std::wstring& text, const Font& font, ARGB colour, const RectF& box,
                       CaptionAlign h, CaptionAlign v) {
  return DrawCaptionPieces(g, {CaptionPiece{text, colour}}, font, box, h, v);
}

CaptionBox DrawCaptionAt(Graphics& g, const std::wstring& text, const Font& font, ARGB colour, const PointF& anchor,
                         CaptionAlign h, CaptionAlign v) {
  const SizeF size = MeasureCaption(g, text, font);
  auto start = [](float at, float extent, CaptionAlign a) {
    return a == CaptionAlign::Near ? at : a == CaptionAlign::Far ? at - extent : at - extent / 2;
  };
  // Half a pixel of room so rounding never counts as a misfit.
  const RectF box(start(anchor.X, size.Width + 0.5f, h), start(anchor.Y, size.Height + 0.5f, v), size.Width + 0.5f,
                  size.Height + 0.5f);
  return DrawCaption(g, text, font, colour, box, h, v);
}

CaptionBox DrawWrappedCaption(Graphics& g, const std::wstring& text, const Font& font, ARGB colour, const RectF& box) {
  const std::wstring own = FaceOf(font);
  std::wstring face;  // empty: the font's own
  for (wchar_t c : text) {
    if (FaceHasGlyph(own, c)) continue;
    const std::wstring& other = FaceFor(own, c);
    if (other != own) face = other;
    break;
  }
  StringFormat wrap;
  wrap.SetAlignment(StringAlignmentNear);
  wrap.SetLineAlignment(StringAlignmentNear);
  const float asked = font.GetSize();
  auto measure = [&](const Font& f) {
    RectF bounds;
    g.MeasureString(text.c_str(), static_cast<INT>(text.size()), &f, RectF(box.X, box.Y, box.Width, 1e6f), &wrap,
                    &bounds);
    return bounds;
  };
  std::unique_ptr<Font> drawn = FontLike(font, face, asked);
  RectF bounds = measure(*drawn);
  const float natural = bounds.Width;
  float share = 1.0f;
  for (int step = 0; bounds.Height > box.Height && share > kSmallestShare && step < 8; ++step) {
    share = std::max(kSmallestShare, share * std::min(0.95f, std::sqrt(box.Height / bounds.Height)));
    drawn = FontLike(font, face, asked * share);
    bounds = measure(*drawn);
  }
  SolidBrush brush{Color(colour)};
  g.DrawString(text.c_str(), static_cast<INT>(text.size()), drawn.get(), box, &wrap, &brush);
  const CaptionBox at{bounds.X, bounds.Y, bounds.Width, bounds.Height};
  Record(g, CaptionRecord{DrawnKind::Caption, text, CaptionBox{box.X, box.Y, box.Width, box.Height}, at, natural,
                          share});
  return at;
}

void DrawGdiCaption(HDC dc, const wchar_t* text, HFONT font, const RECT& rc, UINT format) {
  if (!text) return;
  const std::wstring all = text;
  LOGFONTW lf{};
  if (!font || GetObjectW(font, sizeof lf, &lf) == 0) {
    RECT r = rc;
    DrawTextW(dc, text, -1, &r, format | DT_NOPREFIX);
    return;
  }
  bool changed = false;
  const std::wstring own = lf.lfFaceName;
  for (wchar_t c : all) {
    if (FaceHasGlyph(own, c)) continue;
    const std::wstring& other = FaceFor(own, c);
    if (other != own) {
      wcsncpy(lf.lfFaceName, other.c_str(), LF_FACESIZE - 1);
      changed = true;
    }
    break;
  }
  const bool single = (format & DT_SINGLELINE) != 0;
  const int roomW = rc.right - rc.left, roomH = rc.bottom - rc.top;
  HFONT current = changed ? CreateFontIndirectW(&lf) : font;
  for (int step = 0; step < 4 && current; ++step) {
    HGDIOBJ before = SelectObject(dc, current);
    RECT need{0, 0, single ? 100000 : roomW, 0};
    DrawTextW(dc, text, -1, &need, (format & ~(DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT | DT_NOPREFIX);
    SelectObject(dc, before);
    const int w = need.right - need.left, h = need.bottom - need.top;
    const double share = single ? (w > roomW && w > 0 ? static_cast<double>(roomW) / w : 1.0)
                                : (h > roomH && h > 0 ? std::sqrt(static_cast<double>(roomH) / h) : 1.0);
    if (share >= 1.0 || std::abs(lf.lfHeight) <= 8) break;
    lf.lfHeight = static_cast<LONG>(lf.lfHeight * std::max(0.6, share * 0.97));
    if (lf.lfWidth) lf.lfWidth = static_cast<LONG>(lf.lfWidth * std::max(0.6, share * 0.97));
    if (current != font) DeleteObject(current);
    current = CreateFontIndirectW(&lf);
  }
  HGDIOBJ before = SelectObject(dc, current ? current : font);
  RECT r = rc;
  DrawTextW(dc, text, -1, &r, format | DT_NOPREFIX);
  SelectObject(dc, before);
  if (current && current != font) DeleteObject(current);
}

void StartCaptionRecording() {
  State().records.clear();
  State().recording = true;
}

bool CaptionRecordingOn() { return State().recording; }

std::vector<CaptionRecord> StopCaptionRecording() {
  State().recording = false;
  return std::exchange(State().records, {});
}

void NoteCaptionCover(Graphics& g, const std::wstring& what, const RectF& r) {
  Record(g, CaptionRecord{DrawnKind::Cover, what, CaptionBox{r.X, r.Y, r.Width, r.Height}, {}, 0, 1});
}

void NoteCaptionMark(Graphics& g, const std::wstring& what, const RectF& r) {
  Record(g, CaptionRecord{DrawnKind::Mark, what, CaptionBox{r.X, r.Y, r.Width, r.Height}, {}, 0, 1});
}
