// Drawing with kept pieces: what a piece's drawing puts on the paint's
// pixels is drawn once by GDI+ on a transparent bitmap, trimmed to its ink
// and kept with its key (kept_pieces.h); a later paint with the same key
// blends the kept pixels in place, in the order the piece is drawn, so the
// picture is the one the drawing gives. A piece is drawn straight on the
// paint's Graphics while the caption recorder runs, or when the paint has
// no pixels of its own. GUI thread only.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <functional>

#include "caption_fit.h"
#include "kept_pieces.h"
#include "machine_state.h"  // PanelRect
#include "raster_canvas.h"

// Where the pieces of a paint go: the pixels that g draws on, untransformed
// (null pixels: draw straight through g), and the part of them the paint
// may change (g's clip).
struct PiecePaint {
  Gdiplus::Graphics* g = nullptr;
  RasterCanvas pixels;
  PanelRect clip;  // device px
};

// Draws draw() (which may draw anywhere inside room, device px) through the
// piece kept for key, or draws and keeps it; answers what draw answered
// when it ran.
CaptionBox DrawKeptPiece(const PiecePaint& paint, const PieceKey& key, const PanelRect& room,
                         const std::function<CaptionBox(Gdiplus::Graphics&)>& draw);

// A caption through DrawCaption, kept: key and room made from its inputs.
CaptionBox DrawKeptCaption(const PiecePaint& paint, const std::wstring& text, const Gdiplus::Font& font,
                           Gdiplus::ARGB colour, const Gdiplus::RectF& box, CaptionAlign h, CaptionAlign v);

// Each paint of a panel that keeps pieces begins with this.
void BeginKeptPiecesPaint();
// Off: every piece is drawn straight (a test compares the two pictures).
void SetKeptPiecesForTest(bool on);
// Frees every kept piece.
void ReleaseKeptPieces();
