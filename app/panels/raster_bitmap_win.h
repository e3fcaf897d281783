// Kept 32-bpp DIB sections that the rasterizer draws into and GDI and GDI+
// draw on through their memory DC, and the raster view of a DIB section
// that a DC holds. GUI thread only.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdint>
#include <memory>

#include "raster_canvas.h"

class RasterBitmap {
 public:
  RasterBitmap() = default;
  ~RasterBitmap();
  RasterBitmap(const RasterBitmap&) = delete;
  RasterBitmap& operator=(const RasterBitmap&) = delete;
  // Makes the bitmap w x h (at least 1 x 1), keeping it when it has that
  // size; false when it cannot be made (then it holds nothing).
  bool Ensure(int32_t width, int32_t height);
  bool Valid() const { return bits_ != nullptr; }
  HDC dc() const { return dc_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  RasterCanvas Canvas() const;
  // The whole of another bitmap of the same size, copied.
  void CopyFrom(const RasterBitmap& other);

 private:
  void Release();
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ stock_ = nullptr;
  uint32_t* bits_ = nullptr;
  int32_t width_ = 0, height_ = 0;
};

// A GDI+ bitmap over the canvas's pixels, for a Graphics that draws on them
// directly: under Wine that costs a third of a Graphics on the DC per call.
std::unique_ptr<Gdiplus::Bitmap> SurfaceOver(const RasterCanvas& canvas);

// The part of canvas inside [left, right) x [top, bottom) (kept within the
// canvas), as a canvas of its own whose (0, 0) is (*originX, *originY) of
// the whole; empty outside it.
RasterCanvas CanvasPart(const RasterCanvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        int32_t* originX, int32_t* originY);
