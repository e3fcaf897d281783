// The rasterizer of the preview's kept layers.
#include "raster_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

bool Finite(RasterPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// floor for the clipped coordinates of a canvas (well inside +-2^22): the
// library's floor is a call on baseline x86-64.
inline int32_t FloorToInt(float v) {
  const int32_t t = static_cast<int32_t>(v);
  return t - (static_cast<float>(t) > v ? 1 : 0);
}

// a (0..256) of src over dst, both 0xAARRGGBB; the result is opaque.
inline uint32_t Mix(uint32_t dst, uint32_t src, uint32_t a) {
  const uint32_t na = 256 - a;
  const uint32_t rb = (((src & 0x00FF00FFu) * a + (dst & 0x00FF00FFu) * na) >> 8) & 0x00FF00FFu;
  const uint32_t g = (((src & 0x0000FF00u) * a + (dst & 0x0000FF00u) * na) >> 8) & 0x0000FF00u;
  return 0xFF000000u | rb | g;
}

// The blend weight (0..256) of a colour's alpha times a coverage (0..1).
inline uint32_t Weight(uint32_t argb, float coverage) {
  if (!(coverage > 0)) return 0;
  const float c = coverage >= 1 ? 1.0f : coverage;
  const uint32_t alpha = argb >> 24;
  return static_cast<uint32_t>(static_cast<float>(alpha + (alpha >> 7)) * c + 0.5f);
}

inline void Put(RasterCanvas& k, int32_t x, int32_t y, uint32_t argb, uint32_t a) {
  if (a == 0) return;
  uint32_t& d = k.pixels[static_cast<ptrdiff_t>(y) * k.stride + x];
  d = a >= 256 ? (argb | 0xFF000000u) : Mix(d, argb, a);
}

// Liang-Barsky: clips the segment to [x0, x1] x [y0, y1]; false when nothing is left.
// In double: the ends of a line may lie so far off the canvas that a float
// misses the clipped ends by more than the canvas.
bool Clip(float* ax, float* ay, float* bx, float* by, float x0, float y0, float x1, float y1) {
  const double dx = static_cast<double>(*bx) - *ax, dy = static_cast<double>(*by) - *ay;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {static_cast<double>(*ax) - x0, x1 - static_cast<double>(*ax), static_cast<double>(*ay) - y0,
                       y1 - static_cast<double>(*ay)};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  // An end the clip did not move stays exactly where it was.
  const double sx = *ax, sy = *ay;
  if (t0 > 0) *ax = static_cast<float>(sx + t0 * dx), *ay = static_cast<float>(sy + t0 * dy);
  if (t1 < 1) *bx = static_cast<float>(sx + t1 * dx), *by = static_cast<float>(sy + t1 * dy);
  return true;
}

// The rounded box's signed distance at (px, py): negative inside.
inline float RoundBoxDistance(float px, float py, float cx, float cy, float hx, float hy, float r) {
  const float qx = std::fabs(px - cx) - (hx - r);
  const float qy = std::fabs(py - cy) - (hy - r);
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

inline uint32_t Lerp(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float ca = static_cast<float>((a >> shift) & 0xFF), cb = static_cast<float>((b >> shift) & 0xFF);
    out |= static_cast<uint32_t>(ca + (cb - ca) * t + 0.5f) << shift;
  }
  return out;
}

}  // namespace

void RasterFill(RasterCanvas& k, uint32_t argb) {
  const uint32_t c = argb | 0xFF000000u;
  for (int32_t y = 0; y < k.height; ++y) std::fill_n(k.pixels + static_cast<ptrdiff_t>(y) * k.stride, k.width, c);
}

void RasterBlend(RasterCanvas& k, int32_t x, int32_t y, uint32_t argb, uint32_t coverage) {
  if (x < 0 || y < 0 || x >= k.width || y >= k.height) return;
  const uint32_t alpha = argb >> 24;
  Put(k, x, y, argb, ((alpha + (alpha >> 7)) * std::min(coverage, 256u)) >> 8);
}

uint32_t RasterOver(uint32_t argb, uint32_t background) {
  const uint32_t alpha = argb >> 24;
  return Mix(background, argb, alpha + (alpha >> 7));
}

void RasterLine(RasterCanvas& k, RasterPoint a, RasterPoint b, uint32_t argb, float width) {
  if (!Finite(a) || !Finite(b) || !(width > 0) || (argb >> 24) == 0 || k.width <= 0 || k.height <= 0) return;
  float ax = a.x, ay = a.y, bx = b.x, by = b.y;
  const float m = width + 2;
  const int32_t rowFrom = k.top, rowTo = k.top + k.height;
  const float right = static_cast<float>(k.width) + m, bottom = static_cast<float>(rowTo) + m;
  const float up = static_cast<float>(rowFrom) - m;
  const bool inside = ax >= -m && ax <= right && bx >= -m && bx <= right && ay >= up && ay <= bottom &&
                      by >= up && by <= bottom;
  // The clipped ends bound the columns walked; where the line lies comes
  // from its own ends, so that a canvas holding a band of the picture
  // draws the band's pixels as the whole canvas does.
  if (!inside && !Clip(&ax, &ay, &bx, &by, -m, up, right, bottom)) return;
  const bool steep = std::fabs(b.y - a.y) > std::fabs(b.x - a.x);
  double oax = a.x, oay = a.y, obx = b.x, oby = b.y;
  if (steep) {
    std::swap(ax, ay);
    std::swap(bx, by);
    std::swap(oax, oay);
    std::swap(obx, oby);
  }
  const double odx = obx - oax;
  if (odx == 0) return;  // a point: nothing to draw
  const double slope = (oby - oay) / odx;
  const float half = 0.5f * width * static_cast<float>(std::sqrt(1 + slope * slope));
  // Columns whose centre lies in [a, b) in the direction of travel.
  int32_t i0, i1;
  if (odx > 0) {
    i0 = FloorToInt(ax - 0.5f) + 1 - (ax - 0.5f == static_cast<float>(FloorToInt(ax - 0.5f)) ? 1 : 0);
    i1 = FloorToInt(bx - 0.5f) + 1 - (bx - 0.5f == static_cast<float>(FloorToInt(bx - 0.5f)) ? 1 : 0);
  } else {
    i0 = FloorToInt(bx - 0.5f) + 1;
    i1 = FloorToInt(ax - 0.5f) + 1;
  }
  const int32_t majorFrom = steep ? rowFrom : 0, majorTo = steep ? rowTo : k.width;
  const int32_t minorFrom = steep ? 0 : rowFrom, minorTo = steep ? k.width : rowTo;
  i0 = std::max(i0, majorFrom);
  i1 = std::min(i1, majorTo);
  if (i0 >= i1) return;
  const uint32_t alpha = argb >> 24;
  const uint32_t full = alpha + (alpha >> 7);  // 0..256
  const uint32_t solid = argb | 0xFF000000u;
  // Locals, not the canvas's fields: the pixel stores could alias them.
  // One step along the major axis is one pixel; along the minor axis a row
  // (x-major) or a column (steep) of the canvas. Rows are the picture's:
  // row top is the canvas's first.
  uint32_t* const pixels = k.pixels;
  const ptrdiff_t majorStep = steep ? k.stride : 1;
  const ptrdiff_t minorStep = steep ? 1 : k.stride;
  const ptrdiff_t rowBase = -static_cast<ptrdiff_t>(rowFrom) * k.stride;
  // The band's edges in 32.32 fixed point, stepped from a column that
  // depends on the line alone (its first, kept within reach of any
  // canvas), so every canvas finds the same edges in a column; a million
  // columns drift by less than a thousandth of a pixel.
  constexpr double kOne = 4294967296.0;
  constexpr double kReach = 1 << 20;
  const double anchor = std::floor(std::clamp(std::min(oax, obx), -kReach, kReach));
  const int64_t step = static_cast<int64_t>(std::llround(slope * kOne));
  // The line crosses the anchor's column within a few reaches of the
  // canvas (it crosses the canvas at a slope of at most 1). Found from the
  // end nearer the anchor; ends so far off that their digits cancel out
  // are taken from the clipped start instead, near the canvas, whatever
  // the canvas (such a line needs no band to match another).
  const bool fromA = std::fabs(oax - anchor) <= std::fabs(obx - anchor);
  double minor = (fromA ? oay : oby) + slope * (anchor + 0.5 - (fromA ? oax : obx));
  if (!(std::fabs(minor) < 4 * kReach)) minor = ay + slope * (anchor + 0.5 - ax);
  if (!(std::fabs(minor) < 4 * kReach)) return;
  const int64_t atAnchor = static_cast<int64_t>(std::llround(minor * kOne));
  int64_t centre = atAnchor + (static_cast<int64_t>(i0) - static_cast<int64_t>(anchor)) * step;
  const int64_t span = static_cast<int64_t>(static_cast<double>(half) * kOne);

  auto blend = [solid, argb](uint32_t* d, uint32_t w) {
    if (w >= 256) {
      *d = solid;
    } else if (w > 0) {
      *d = Mix(*d, argb, w);
    }
  };
  for (int32_t i = i0; i < i1; ++i, centre += step) {
    const int64_t lo = centre - span, hi = centre + span;
    const int64_t j0w = lo >> 32, j1w = hi >> 32;  // arithmetic shifts: floors
    if (j1w < minorFrom || j0w >= minorTo) continue;
    const int32_t j0 = static_cast<int32_t>(j0w), j1 = static_cast<int32_t>(j1w);
    const ptrdiff_t column = static_cast<ptrdiff_t>(i) * majorStep + rowBase;
    auto at = [&](int32_t j) { return pixels + (column + static_cast<ptrdiff_t>(j) * minorStep); };
    if (j0 == j1) {
      blend(at(j0), (static_cast<uint32_t>((hi - lo) >> 24)) * full >> 8);
      continue;
    }
    if (j0 >= minorFrom) blend(at(j0), (256 - (static_cast<uint32_t>(lo >> 24) & 255)) * full >> 8);
    if (j1 < minorTo) blend(at(j1), (static_cast<uint32_t>(hi >> 24) & 255) * full >> 8);
    const int32_t from = j0 + 1 > minorFrom ? j0 + 1 : minorFrom, to = j1 < minorTo ? j1 : minorTo;
    for (int32_t j = from; j < to; ++j) blend(at(j), full);
  }
}

void RasterStroke::MoveTo(RasterPoint p) {
  at_ = p;
  phase_ = 0;
}

void RasterStroke::MoveTo(RasterPoint p, float phase) {
  at_ = p;
  phase_ = phase >= 0 && phase < pen_.dashOn + pen_.dashOff ? phase : 0;
}

namespace {

bool Dashed(const RasterPen& pen) { return pen.dashOn > 0 && pen.dashOff > 0; }

// A dashed segment far longer than the canvas is drawn whole rather than
// walked dash by dash, and leaves the pattern where it stood.
bool DrawnWhole(float length, float period) { return length / period > 1e5f; }

}  // namespace

float RasterDashPhaseAfter(const RasterPen& pen, RasterPoint a, RasterPoint b, float phase) {
  if (!Dashed(pen)) return phase;
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  const float period = pen.dashOn + pen.dashOff;
  if (!(length > 0) || !std::isfinite(length) || DrawnWhole(length, period)) return phase;
  // From where it stood at the start and the length alone, however much of
  // the segment shows: a band of the picture that sees only part of a
  // polyline keeps the pattern where the whole picture has it.
  return std::fmod(phase + length, period);
}

void RasterStroke::LineTo(RasterPoint p) {
  const RasterPoint from = at_;
  at_ = p;
  if (!Dashed(pen_)) {
    RasterLine(canvas_, from, p, pen_.argb, pen_.width);
    return;
  }
  const float dx = p.x - from.x, dy = p.y - from.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0) || !std::isfinite(length)) return;
  const float period = pen_.dashOn + pen_.dashOff;
  if (DrawnWhole(length, period)) {
    RasterLine(canvas_, from, p, pen_.argb, pen_.width);
    return;
  }
  const float after = RasterDashPhaseAfter(pen_, from, p, phase_);
  const float m = pen_.width + 2;
  float cx0 = from.x, cy0 = from.y, cx1 = p.x, cy1 = p.y;
  const float right = static_cast<float>(canvas_.width) + m;
  const float up = static_cast<float>(canvas_.top) - m, bottom = static_cast<float>(canvas_.top + canvas_.height) + m;
  if (!Clip(&cx0, &cy0, &cx1, &cy1, -m, up, right, bottom)) {
    phase_ = after;
    return;
  }
  const float major = std::fabs(dx) >= std::fabs(dy) ? dx : dy;
  const float enter = std::clamp((std::fabs(dx) >= std::fabs(dy) ? cx0 - from.x : cy0 - from.y) / major, 0.0f, 1.0f);
  const float leave = std::clamp((std::fabs(dx) >= std::fabs(dy) ? cx1 - from.x : cy1 - from.y) / major, 0.0f, 1.0f);
  // Dash n lies on [n period - phase, n period - phase + dashOn] of the
  // segment: found from n alone, so a canvas that sees only part of the
  // segment draws its dashes where one that sees it whole does. Only the
  // dashes over the canvas are drawn (a long rapid of a zoomed-in view is
  // mostly off it), with one to spare at either end.
  const double start = phase_;
  const double first = std::max(0.0, std::floor((enter * length + start) / period) - 1);
  const double last = std::floor((leave * length + start) / period) + 1;
  for (double n = first; n <= last; ++n) {
    const double on = n * period - start;
    const float s0 = static_cast<float>(std::max(on, 0.0));
    const float s1 = static_cast<float>(std::min(on + pen_.dashOn, static_cast<double>(length)));
    if (!(s1 > s0)) continue;
    const float t0 = s0 / length, t1 = s1 / length;
    RasterLine(canvas_, {from.x + dx * t0, from.y + dy * t0}, {from.x + dx * t1, from.y + dy * t1}, pen_.argb,
               pen_.width);
  }
  phase_ = after;
}

void RasterFillPolygon(RasterCanvas& k, const RasterPoint* pts, int32_t n, uint32_t argb) {
  if (n < 3 || (argb >> 24) == 0) return;
  constexpr int32_t kMaxPoints = 128;
  n = std::min(n, kMaxPoints);
  float top = pts[0].y, bottom = pts[0].y;
  for (int32_t i = 0; i < n; ++i) {
    if (!Finite(pts[i])) return;
    top = std::min(top, pts[i].y);
    bottom = std::max(bottom, pts[i].y);
  }
  const int32_t j0 = std::max(static_cast<int32_t>(std::floor(top)), 0);
  const int32_t j1 = std::min(static_cast<int32_t>(std::ceil(bottom)), k.height);
  const uint32_t alpha = argb >> 24;
  const uint32_t w = alpha + (alpha >> 7);
  float xs[kMaxPoints];
  for (int32_t j = j0; j < j1; ++j) {
    const float yc = static_cast<float>(j) + 0.5f;
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
      const RasterPoint& p = pts[i];
      const RasterPoint& q = pts[(i + 1) % n];
      if ((p.y <= yc && yc < q.y) || (q.y <= yc && yc < p.y)) {
        xs[count++] = p.x + (yc - p.y) * (q.x - p.x) / (q.y - p.y);
      }
    }
    std::sort(xs, xs + count);
    for (int32_t e = 0; e + 1 < count; e += 2) {
      const int32_t i0 = std::max(static_cast<int32_t>(std::ceil(xs[e] - 0.5f)), 0);
      const int32_t i1 = std::min(static_cast<int32_t>(std::ceil(xs[e + 1] - 0.5f)), k.width);
      for (int32_t i = i0; i < i1; ++i) Put(k, i, j, argb, w);
    }
  }
}

void RasterFillDisc(RasterCanvas& k, RasterPoint c, float diameter, uint32_t argb) {
  if (!Finite(c) || !(diameter > 0) || (argb >> 24) == 0) return;
  const float r = diameter / 2;
  const int32_t x0 = std::max(static_cast<int32_t>(std::floor(c.x - r - 1)), 0);
  const int32_t x1 = std::min(static_cast<int32_t>(std::ceil(c.x + r + 1)), k.width);
  const int32_t y0 = std::max(static_cast<int32_t>(std::floor(c.y - r - 1)), 0);
  const int32_t y1 = std::min(static_cast<int32_t>(std::ceil(c.y + r + 1)), k.height);
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - c.x, dy = static_cast<float>(y) + 0.5f - c.y;
      Put(k, x, y, argb, Weight(argb, r + 0.5f - std::sqrt(dx * dx + dy * dy)));
    }
  }
}

void RasterFillRoundRect(RasterCanvas& k, float x, float y, float w, float h, float r, uint32_t top,
                         uint32_t bottom) {
  if (!(w > 0) || !(h > 0) || !std::isfinite(x) || !std::isfinite(y)) return;
  r = std::clamp(r, 0.0f, std::min(w, h) / 2);
  const float cx = x + w / 2, cy = y + h / 2;
  const int32_t x0 = std::max(static_cast<int32_t>(std::floor(x)), 0);
  const int32_t x1 = std::min(static_cast<int32_t>(std::ceil(x + w)), k.width);
  const int32_t y0 = std::max(static_cast<int32_t>(std::floor(y)), 0);
  const int32_t y1 = std::min(static_cast<int32_t>(std::ceil(y + h)), k.height);
  for (int32_t j = y0; j < y1; ++j) {
    const float yc = static_cast<float>(j) + 0.5f;
    const uint32_t colour = Lerp(top, bottom, std::clamp((yc - y) / h, 0.0f, 1.0f));
    const uint32_t alpha = colour >> 24;
    if (alpha == 0) continue;
    const uint32_t full = alpha + (alpha >> 7);
    // Pixels further than this from the sides are inside on this row.
    const bool cornerRow = yc < y + r + 1 || yc > y + h - r - 1;
    const float edge = cornerRow ? r + 1 : 1;
    for (int32_t i = x0; i < x1; ++i) {
      const float xc = static_cast<float>(i) + 0.5f;
      if (xc > x + edge && xc < x + w - edge && yc > y + 1 && yc < y + h - 1) {
        Put(k, i, j, colour, full);
        continue;
      }
      const float d = RoundBoxDistance(xc, yc, cx, cy, w / 2, h / 2, r);
      Put(k, i, j, colour, Weight(colour, 0.5f - d));
    }
  }
}

void RasterStrokeRoundRect(RasterCanvas& k, float x, float y, float w, float h, float r, uint32_t argb,
                           float width) {
  if (!(w > 0) || !(h > 0) || !(width > 0) || (argb >> 24) == 0 || !std::isfinite(x) || !std::isfinite(y)) return;
  r = std::clamp(r, 0.0f, std::min(w, h) / 2);
  const float hw = width / 2;
  const float cx = x + w / 2, cy = y + h / 2;
  const float reach = hw + 1;
  const int32_t x0 = std::max(static_cast<int32_t>(std::floor(x - reach)), 0);
  const int32_t x1 = std::min(static_cast<int32_t>(std::ceil(x + w + reach)), k.width);
  const int32_t y0 = std::max(static_cast<int32_t>(std::floor(y - reach)), 0);
  const int32_t y1 = std::min(static_cast<int32_t>(std::ceil(y + h + reach)), k.height);
  auto pixel = [&](int32_t i, int32_t j) {
    const float d = RoundBoxDistance(static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f, cx, cy, w / 2,
                                     h / 2, r);
    Put(k, i, j, argb, Weight(argb, hw + 0.5f - std::fabs(d)));
  };
  for (int32_t j = y0; j < y1; ++j) {
    const float yc = static_cast<float>(j) + 0.5f;
    if (yc < y + r + reach || yc > y + h - r - reach) {
      for (int32_t i = x0; i < x1; ++i) pixel(i, j);
      continue;
    }
    // Between the corners only the two sides are near the outline.
    const int32_t left = std::min(static_cast<int32_t>(std::ceil(x + reach)), x1);
    const int32_t right = std::max(static_cast<int32_t>(std::floor(x + w - reach)), left);
    for (int32_t i = x0; i < left; ++i) pixel(i, j);
    for (int32_t i = right; i < x1; ++i) pixel(i, j);
  }
}

void RasterDrawImage(RasterCanvas& k, int32_t x, int32_t y, const RasterCanvas& image) {
  if (!k.pixels || !image.pixels) return;
  const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int32_t x1 = std::min(x + image.width, k.width), y1 = std::min(y + image.height, k.height);
  for (int32_t j = y0; j < y1; ++j) {
    const uint32_t* src = image.pixels + static_cast<ptrdiff_t>(j - y) * image.stride + (x0 - x);
    uint32_t* dst = k.pixels + static_cast<ptrdiff_t>(j) * k.stride + x0;
    for (int32_t i = x0; i < x1; ++i, ++src, ++dst) {
      const uint32_t s = *src, a = s >> 24;
      if (a == 0) continue;
      if (a == 255) {
        *dst = s;
        continue;
      }
      const uint32_t d = *dst, na = 255 - a;
      const uint32_t r = (((s >> 16) & 0xFF) * a + ((d >> 16) & 0xFF) * na) / 255;
      const uint32_t g = (((s >> 8) & 0xFF) * a + ((d >> 8) & 0xFF) * na) / 255;
      const uint32_t b = ((s & 0xFF) * a + (d & 0xFF) * na) / 255;
      *dst = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
}

bool RasterInkBounds(const RasterCanvas& image, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  int32_t l = image.width, t = image.height, r = 0, b = 0;
  for (int32_t j = 0; image.pixels && j < image.height; ++j) {
    const uint32_t* row = image.pixels + static_cast<ptrdiff_t>(j) * image.stride;
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < image.width; ++i) {
      if (row[i] >> 24) {
        if (first < 0) first = i;
        last = i;
      }
    }
    if (first < 0) continue;
    l = std::min(l, first);
    r = std::max(r, last + 1);
    t = std::min(t, j);
    b = j + 1;
  }
  const bool any = r > l && b > t;
  *left = any ? l : 0;
  *top = any ? t : 0;
  *right = any ? r : 0;
  *bottom = any ? b : 0;
  return any;
}
