// Rounded-rectangle paths and the cached back buffer of a painted panel.
// Path steps that fail record their status in the path object and the next
// steps still run, as GDI+ paths do; nothing here reports. The back buffer
// is re-made only when the panel's size changes. GUI thread only.
#include "draw_kit_win.h"

#include <algorithm>

namespace {

// The four 90-degree corner arcs of a rounded rectangle, clockwise from the
// top-left, each in a d x d box; the path joins them with straight edges.
template <typename T>
void AddCornerArcs(Gdiplus::GraphicsPath& path, T x, T y, T w, T h, T d) {
  path.AddArc(x, y, d, d, 180.0f, 90.0f);
  path.AddArc(x + w - d, y, d, d, 270.0f, 90.0f);
  path.AddArc(x + w - d, y + h - d, d, d, 0.0f, 90.0f);
  path.AddArc(x, y + h - d, d, d, 90.0f, 90.0f);
  path.CloseFigure();
}

}  // namespace

std::unique_ptr<Gdiplus::GraphicsPath> CreateRoundRectPath(int32_t x, int32_t y, int32_t w, int32_t h,
                                                           int32_t r) {
  auto path = std::make_unique<Gdiplus::GraphicsPath>(Gdiplus::FillModeAlternate);
  const int32_t d = std::min({2 * r, w, h});
  AddCornerArcs<INT>(*path, x, y, w, h, d);
  return path;
}

void AddRoundRectToPath(Gdiplus::GraphicsPath& path, float x, float y, float w, float h, float r) {
  AddCornerArcs<Gdiplus::REAL>(path, x, y, w, h, 2.0f * r);
}

void AddClampedRoundRectToPath(Gdiplus::GraphicsPath& path, const Gdiplus::RectF& rect, float radius) {
  const float r = std::min(std::min(rect.Width, rect.Height) * 0.5f, radius);
  AddCornerArcs<Gdiplus::REAL>(path, rect.X, rect.Y, rect.Width, rect.Height, 2.0f * r);
}

HDC GetOffscreenDC(OffscreenCache& cache, HDC dc, int32_t w, int32_t h) {
  if (!cache.memoryDC) cache.memoryDC = CreateCompatibleDC(dc);
  const int32_t bw = std::max(w, 1);
  const int32_t bh = std::max(h, 1);
  if (cache.bitmap && cache.width == bw && cache.height == bh) return cache.memoryDC;
  HBITMAP fresh = CreateCompatibleBitmap(dc, bw, bh);
  if (!fresh) return cache.memoryDC;  // keep the old buffer rather than none
  auto previous = static_cast<HBITMAP>(SelectObject(cache.memoryDC, fresh));
  if (!cache.stockBitmap) cache.stockBitmap = previous;
  if (cache.bitmap) DeleteObject(cache.bitmap);
  cache.bitmap = fresh;
  cache.width = bw;
  cache.height = bh;
  return cache.memoryDC;
}

void PaintWithBackBuffer(HWND window, OffscreenCache& cache,
                         const std::function<void(HDC memory_dc, int32_t width, int32_t height)>& paint) {
  ScopedPaint ps(window);
  if (!ps.dc()) return;
  RECT client{};
  GetClientRect(window, &client);
  const int32_t w = client.right - client.left;
  const int32_t h = client.bottom - client.top;
  HDC memory = GetOffscreenDC(cache, ps.dc(), w, h);
  if (!memory || !cache.bitmap) return;
  paint(memory, w, h);
  BitBlt(ps.dc(), 0, 0, w, h, memory, 0, 0, SRCCOPY);
}
