// The drawing kit every painted panel uses: rounded-rectangle paths in
// three variants, the cached back buffer of a panel and its one-transfer
// paint, and scoped owners for GDI objects (GDI+ objects own themselves:
// keep them on the stack or in a std::unique_ptr). GUI thread only.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

// A closed rounded rectangle in a new path (alternate fill). The corner
// boxes are min(2 r, w, h) wide, so a large radius gives rounded ends.
std::unique_ptr<Gdiplus::GraphicsPath> CreateRoundRectPath(int32_t x, int32_t y, int32_t w, int32_t h,
                                                           int32_t r);
// Adds a closed rounded rectangle with corner boxes of 2 r; no clamp, so
// callers pass a radius of at most half the shorter side.
void AddRoundRectToPath(Gdiplus::GraphicsPath& path, float x, float y, float w, float h, float r);
// As AddRoundRectToPath with r = min(min(w, h) / 2, radius).
void AddClampedRoundRectToPath(Gdiplus::GraphicsPath& path, const Gdiplus::RectF& rect, float radius);

// The back buffer of one painted panel; one zero-initialised static per
// panel, kept for the life of the process.
struct OffscreenCache {
  HDC memoryDC = nullptr;       // compatible with the panel's paint DC
  HBITMAP bitmap = nullptr;     // current compatible bitmap
  HBITMAP stockBitmap = nullptr;  // what memoryDC held when made
  int32_t width = 0;            // px of bitmap
  int32_t height = 0;           // px of bitmap
};

// The memory DC of the cache holding a bitmap of max(w, 1) x max(h, 1);
// the bitmap (and its pixels) are kept while the size stays the same.
HDC GetOffscreenDC(OffscreenCache& cache, HDC dc, int32_t w, int32_t h);

// WM_PAINT of a buffered panel: BeginPaint, paint (memory DC, client width,
// client height) into the cache's buffer, one BitBlt of the client area,
// EndPaint. Pair it with WM_ERASEBKGND returning 1.
void PaintWithBackBuffer(HWND window, OffscreenCache& cache,
                         const std::function<void(HDC memory_dc, int32_t width, int32_t height)>& paint);

// Deletes a GDI object (brush, pen, font, bitmap, region) when it goes.
template <typename Handle>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(Handle handle) : handle_(handle) {}
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  GdiObject(GdiObject&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  GdiObject& operator=(GdiObject&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  ~GdiObject() { reset(); }
  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Gives the handle away (e.g. to a window class or SetWindowRgn).
  Handle release() { return std::exchange(handle_, nullptr); }
  void reset(Handle handle = nullptr) {
    if (handle_) DeleteObject(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = nullptr;
};

// A memory DC from CreateCompatibleDC, deleted when it goes.
class ScopedMemoryDC {
 public:
  explicit ScopedMemoryDC(HDC compatible_with) : dc_(CreateCompatibleDC(compatible_with)) {}
  ScopedMemoryDC(const ScopedMemoryDC&) = delete;
  ScopedMemoryDC& operator=(const ScopedMemoryDC&) = delete;
  ~ScopedMemoryDC() {
    if (dc_) DeleteDC(dc_);
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// Selects an object into a DC and puts the previous one back when it goes.
class ScopedSelect {
 public:
  ScopedSelect(HDC dc, HGDIOBJ object) : dc_(dc), previous_(object ? SelectObject(dc, object) : nullptr) {}
  ScopedSelect(const ScopedSelect&) = delete;
  ScopedSelect& operator=(const ScopedSelect&) = delete;
  ~ScopedSelect() {
    if (previous_) SelectObject(dc_, previous_);
  }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// A screen DC from GetDC, released when it goes.
class ScopedWindowDC {
 public:
  explicit ScopedWindowDC(HWND window) : window_(window), dc_(GetDC(window)) {}
  ScopedWindowDC(const ScopedWindowDC&) = delete;
  ScopedWindowDC& operator=(const ScopedWindowDC&) = delete;
  ~ScopedWindowDC() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// BeginPaint / EndPaint.
class ScopedPaint {
 public:
  explicit ScopedPaint(HWND window) : window_(window) { dc_ = BeginPaint(window, &ps_); }
  ScopedPaint(const ScopedPaint&) = delete;
  ScopedPaint& operator=(const ScopedPaint&) = delete;
  ~ScopedPaint() { EndPaint(window_, &ps_); }
  HDC dc() const { return dc_; }
  const PAINTSTRUCT& paint() const { return ps_; }

 private:
  HWND window_;
  PAINTSTRUCT ps_{};
  HDC dc_ = nullptr;
};
