// Kept DIB sections for the rasterizer.
#include "raster_bitmap_win.h"

#include <algorithm>
#include <cstring>

// Keeps a 32-bpp DIB section selected into a memory DC, so GDI calls and direct pixel writes reach
// the same memory. Ensure builds the pair and Release tears it down. Canvases and GDI+ surfaces
// only point into those pixels, so take them again after Ensure changes the size.
RasterBitmap::~RasterBitmap() { Release(); }

void RasterBitmap::Release() {
  if (dc_) {
    // GDI won't delete a bitmap still selected into a DC, so the stock one goes back first.
    if (stock_) SelectObject(dc_, stock_);
    DeleteDC(dc_);
  }
  if (bitmap_) DeleteObject(bitmap_);
  dc_ = nullptr;
  bitmap_ = nullptr;
  stock_ = nullptr;
  bits_ = nullptr;
  width_ = height_ = 0;
}

bool RasterBitmap::Ensure(int32_t width, int32_t height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (bits_ && width == width_ && height == height_) return true;
  // The old pixels are lost here, even if creation below fails.
  Release();
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = bitmap ? CreateCompatibleDC(nullptr) : nullptr;
  if (!bitmap || !dc || !bits) {
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
    return false;
  }
  stock_ = SelectObject(dc, bitmap);
  dc_ = dc;
  bitmap_ = bitmap;
  bits_ = static_cast<uint32_t*>(bits);
  width_ = width;
  height_ = height;
  return true;
}

// Rows of 32-bit pixels need no padding, so the stride equals the width.
RasterCanvas RasterBitmap::Canvas() const { return RasterCanvas{bits_, width_, height_, width_}; }

void RasterBitmap::CopyFrom(const RasterBitmap& other) {
  if (!bits_ || !other.bits_ || other.width_ != width_ || other.height_ != height_) return;
  // GDI batches its calls; pending drawing must land before memory is touched directly.
  GdiFlush();
  std::memcpy(bits_, other.bits_, static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
}

std::unique_ptr<Gdiplus::Bitmap> SurfaceOver(const RasterCanvas& c) {
  if (!c.pixels || c.width <= 0 || c.height <= 0) return nullptr;
  auto surface = std::make_unique<Gdiplus::Bitmap>(c.width, c.height, c.stride * 4, PixelFormat32bppRGB,
                                                   reinterpret_cast<BYTE*>(c.pixels));
  if (surface->GetLastStatus() != Gdiplus::Ok) return nullptr;
  return surface;
}

RasterCanvas CanvasPart(const RasterCanvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        int32_t* originX, int32_t* originY) {
  left = std::clamp(left, 0, c.width);
  // Clamping from left turns a reversed range empty: width 100, left 80, right 30 gives 80 to 80.
  right = std::clamp(right, left, c.width);
  top = std::clamp(top, 0, c.height);
  bottom = std::clamp(bottom, top, c.height);
  *originX = left;
  *originY = top;
  if (!c.pixels || right <= left || bottom <= top) return RasterCanvas{c.pixels, 0, 0, c.stride};
  // Keeps the whole's stride: with stride 100, left 10 and top 2 start at word 210.
  return RasterCanvas{c.pixels + static_cast<ptrdiff_t>(top) * c.stride + left, right - left, bottom - top, c.stride};
}
