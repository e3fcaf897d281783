// A small rasterizer over 32-bit pixels (0xAARRGGBB words, the layout of a
// top-down 32-bpp DIB and of GDI+ ARGB): anti-aliased wide lines with
// dashes, polygon fills, discs, and rounded rectangles filled or outlined.
// It draws the kept layers of the 3D preview, where GDI+ under Wine costs
// the area of each call's bounding box: here a call costs the pixels it
// touches, and everything is clipped to the canvas first. The canvas is
// opaque: colours blend over it and leave its alpha at 0xFF. Pure logic,
// no platform calls; the caller owns the pixels. Any thread, one canvas
// per thread.
#pragma once

#include <cstdint>

struct RasterCanvas {
  uint32_t* pixels = nullptr;  // rows top to bottom
  int32_t width = 0, height = 0;
  int32_t stride = 0;  // words from one row to the next (negative for a bottom-up bitmap)
  // The canvas holds rows [top, top + height) of the picture, pixels
  // pointing at row top: a band of a larger picture, drawn alone with the
  // picture's own coordinates, so that its pixels come out as drawing the
  // whole would give them. Heeded by RasterLine and RasterStroke; the
  // other calls draw on canvases whose top is 0.
  int32_t top = 0;
};

struct RasterPoint {
  float x = 0, y = 0;  // px; pixel (i, j) covers [i, i + 1) x [j, j + 1)
};

// Opaque fill of the whole canvas.
void RasterFill(RasterCanvas& canvas, uint32_t argb);

// colour over the pixel with its alpha scaled by coverage (0..256).
void RasterBlend(RasterCanvas& canvas, int32_t x, int32_t y, uint32_t argb, uint32_t coverage);

// The opaque colour that argb gives over an opaque background.
uint32_t RasterOver(uint32_t argb, uint32_t background);

// A line of the given width from a to b: edges anti-aliased, ends cut
// square at the end points. Pixels whose centre lies on the major axis in
// [a, b) are drawn, so segments joined end to start touch no column twice.
// Nothing for points that are not finite.
void RasterLine(RasterCanvas& canvas, RasterPoint a, RasterPoint b, uint32_t argb, float width);

struct RasterPen {
  uint32_t argb = 0xFF000000u;
  float width = 1;    // px
  float dashOn = 0;   // px drawn, then dashOff px left out; 0: solid
  float dashOff = 0;
};

// Where the pen's dash pattern stands at b after the segment from a, when
// it stood at phase (px into the pattern) at a: what RasterStroke::LineTo
// leaves, so a drawing in parts can carry the pattern on. A solid pen's
// phase stays.
float RasterDashPhaseAfter(const RasterPen& pen, RasterPoint a, RasterPoint b, float phase);

// Polylines with one pen; the dash pattern runs on along joined segments
// and starts again at every MoveTo.
class RasterStroke {
 public:
  RasterStroke(RasterCanvas& canvas, const RasterPen& pen) : canvas_(canvas), pen_(pen) {}
  void MoveTo(RasterPoint p);
  // Starts a polyline at p that far (px) into the dash pattern, as if an
  // earlier part of it had been drawn; out of [0, dashOn + dashOff): 0.
  void MoveTo(RasterPoint p, float phase);
  void LineTo(RasterPoint p);
  RasterPoint Position() const { return at_; }

 private:
  RasterCanvas& canvas_;
  RasterPen pen_;
  RasterPoint at_;
  float phase_ = 0;  // px along the dash pattern
};

// Even-odd fill of a polygon, sampled at pixel centres (no anti-aliasing;
// the layers outline their polygons).
void RasterFillPolygon(RasterCanvas& canvas, const RasterPoint* points, int32_t count, uint32_t argb);

// An anti-aliased disc.
void RasterFillDisc(RasterCanvas& canvas, RasterPoint centre, float diameter, uint32_t argb);

// A rounded rectangle (x, y, w, h, corner radius r) filled with a vertical
// gradient from top (at y) to bottom (at y + h), edges anti-aliased.
void RasterFillRoundRect(RasterCanvas& canvas, float x, float y, float w, float h, float r, uint32_t top,
                         uint32_t bottom);
// Its outline as a stroke of the given width centred on the edge.
void RasterStrokeRoundRect(RasterCanvas& canvas, float x, float y, float w, float h, float r, uint32_t argb,
                           float width);

// An image of straight-alpha pixels (0xAARRGGBB, not premultiplied) over the
// canvas with its top left at (x, y), each channel (src a + dst (255 - a)) /
// 255 as GDI+ blends a colour over an opaque pixel, so an image drawn by
// GDI+ on a transparent bitmap lands as GDI+ would have drawn it here.
// Clipped to the canvas.
void RasterDrawImage(RasterCanvas& canvas, int32_t x, int32_t y, const RasterCanvas& image);

// The smallest rectangle [*left, *right) x [*top, *bottom) of the image's
// pixels whose alpha is not 0; false (and an empty rectangle) when none is.
bool RasterInkBounds(const RasterCanvas& image, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
