// Kept pieces drawn with GDI+ on transparent bitmaps and blended from there.
#include "kept_pieces_win.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "caption_fit_win.h"
#include "raster_bitmap_win.h"

namespace {

// Enough for every piece of the panels several times over (a readout
// value is some 20 KB); a run's changing values age out.
constexpr size_t kPieceBudgetBytes = 6u << 20;

struct KeptPiecesState {
  KeptPieceStore store{kPieceBudgetBytes};
  bool on = true;
};

KeptPiecesState& State() {
  static KeptPiecesState state;
  return state;
}

// draw() on a transparent bitmap over room with g's quality settings; the
// pixels that took ink, trimmed.
KeptPiece DrawPiece(Gdiplus::Graphics& g, const PanelRect& room,
                    const std::function<CaptionBox(Gdiplus::Graphics&)>& draw) {
  KeptPiece piece;
  const int32_t w = std::max(room.right - room.left, 1), h = std::max(room.bottom - room.top, 1);
  std::vector<uint32_t> bits(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  CaptionBox answer;
  {
    Gdiplus::Bitmap bitmap(w, h, w * 4, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(bits.data()));
    Gdiplus::Graphics pg(&bitmap);
    pg.SetSmoothingMode(g.GetSmoothingMode());
    pg.SetPixelOffsetMode(g.GetPixelOffsetMode());
    pg.SetCompositingQuality(g.GetCompositingQuality());
    pg.SetInterpolationMode(g.GetInterpolationMode());
    pg.SetTextContrast(g.GetTextContrast());
    // ClearType mixes its colour fringes with the pixels under the text,
    // which a transparent bitmap does not have: grey anti-aliasing there.
    const Gdiplus::TextRenderingHint hint = g.GetTextRenderingHint();
    const bool clearType = hint == Gdiplus::TextRenderingHintClearTypeGridFit;
    pg.SetTextRenderingHint(clearType ? Gdiplus::TextRenderingHintAntiAliasGridFit : hint);
    pg.TranslateTransform(static_cast<Gdiplus::REAL>(-room.left), static_cast<Gdiplus::REAL>(-room.top));
    answer = draw(pg);
    pg.Flush(Gdiplus::FlushIntentionSync);
  }
  piece.result[0] = answer.x, piece.result[1] = answer.y, piece.result[2] = answer.w, piece.result[3] = answer.h;
  const RasterCanvas all{bits.data(), w, h, w};
  int32_t l = 0, t = 0, r = 0, b = 0;
  if (!RasterInkBounds(all, &l, &t, &r, &b)) {
    piece.x = room.left, piece.y = room.top;
    return piece;
  }
  piece.x = room.left + l, piece.y = room.top + t;
  piece.width = r - l, piece.height = b - t;
  piece.pixels.resize(static_cast<size_t>(piece.width) * static_cast<size_t>(piece.height));
  for (int32_t j = 0; j < piece.height; ++j) {
    std::copy_n(bits.data() + static_cast<size_t>(t + j) * static_cast<size_t>(w) + static_cast<size_t>(l),
                piece.width, piece.pixels.data() + static_cast<size_t>(j) * static_cast<size_t>(piece.width));
  }
  return piece;
}

void BlendPiece(Gdiplus::Graphics& g, const PiecePaint& paint, const KeptPiece& piece) {
  if (piece.pixels.empty()) return;
  const PanelRect& c = paint.clip;
  int32_t ox = 0, oy = 0;
  RasterCanvas part = CanvasPart(paint.pixels, c.left, c.top, c.right, c.bottom, &ox, &oy);
  // What g still holds goes out before the pixels are touched.
  g.Flush(Gdiplus::FlushIntentionSync);
  const RasterCanvas image{const_cast<uint32_t*>(piece.pixels.data()), piece.width, piece.height, piece.width};
  RasterDrawImage(part, piece.x - ox, piece.y - oy, image);
}

CaptionBox AnswerOf(const KeptPiece& piece) {
  return CaptionBox{piece.result[0], piece.result[1], piece.result[2], piece.result[3]};
}

}  // namespace

CaptionBox DrawKeptPiece(const PiecePaint& paint, const PieceKey& key, const PanelRect& room,
                         const std::function<CaptionBox(Gdiplus::Graphics&)>& draw) {
  Gdiplus::Graphics& g = *paint.g;
  if (!State().on || !paint.pixels.pixels || CaptionRecordingOn()) return draw(g);
  KeptPieceStore& store = State().store;
  PieceKey placed = key;
  placed.Add(room.left).Add(room.top).Add(room.right).Add(room.bottom);
  const KeptPiece* piece = store.Find(placed);
  if (!piece) piece = &store.Keep(placed, DrawPiece(g, room, draw));
  BlendPiece(g, paint, *piece);
  return AnswerOf(*piece);
}

CaptionBox DrawKeptCaption(const PiecePaint& paint, const std::wstring& text, const Gdiplus::Font& font,
                           Gdiplus::ARGB colour, const Gdiplus::RectF& box, CaptionAlign h, CaptionAlign v) {
  Gdiplus::FontFamily family;
  WCHAR face[LF_FACESIZE] = {};
  if (font.GetFamily(&family) == Gdiplus::Ok) family.GetFamilyName(face);
  PieceKey key("caption");
  key.Add(text).Add(std::wstring(face)).Add(font.GetSize()).Add(font.GetStyle()).Add(font.GetUnit()).Add(colour);
  key.Add(box.X).Add(box.Y).Add(box.Width).Add(box.Height).Add(h).Add(v);
  // Room for accents over the em box and for a caption that could not
  // shrink far enough to fit.
  const float mx = std::max(box.Height, 8.0f), my = box.Height / 2 + 6;
  const PanelRect room{static_cast<int32_t>(std::floor(box.X - mx)), static_cast<int32_t>(std::floor(box.Y - my)),
                       static_cast<int32_t>(std::ceil(box.X + box.Width + mx)),
                       static_cast<int32_t>(std::ceil(box.Y + box.Height + my))};
  return DrawKeptPiece(paint, key, room, [&](Gdiplus::Graphics& pg) {
    return DrawCaption(pg, text, font, colour, box, h, v);
  });
}

void BeginKeptPiecesPaint() { State().store.NextPaint(); }

void SetKeptPiecesForTest(bool on) {
  State().on = on;
  State().store.Clear();
}

void ReleaseKeptPieces() { State().store.Clear(); }
