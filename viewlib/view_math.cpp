// Arithmetic of the view library. Owns no state: every function works on the
// ViewState it is given. Single precision throughout except where a step says
// otherwise (the measure's square root). Called on the caller's thread.
#include "view_math.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

void ViewMeasureClick(ViewState& s, float* distance, float* x1, float* y1, float* x2, float* y2,
                      float mouse_x, float mouse_y) {
  const float px = (mouse_x - s.ViewOffsetX) * s.ViewScale;
  const float py = (mouse_y - s.ViewOffsetY) * s.ViewScale;
  if (!s.MeasureSecondClick) {
    s.MeasureFirstX = px;
    s.MeasureFirstY = py;
    if (x1) *x1 = px;
    if (y1) *y1 = -py;
    s.MeasureSecondClick = true;
    return;
  }
  const float dy = py - s.MeasureFirstY;
  const float dx = px - s.MeasureFirstX;
  const float squared = dy * dy + dx * dx;
  if (x2) *x2 = px;
  if (y2) *y2 = -py;
  if (distance) *distance = static_cast<float>(std::sqrt(static_cast<double>(squared))) / 100.0f;
  s.MeasureSecondClick = false;
}

void ViewMeasurePoint(const ViewState& s, float* x, float* y, float mouse_x, float mouse_y) {
  if (x) *x = (mouse_x - s.ViewOffsetX) * s.ViewScale / 100.0f;
  if (y) *y = -((mouse_y - s.ViewOffsetY) * s.ViewScale / 100.0f);
}

// The zoom step grows with the scale so that zooming feels even: 1 below 10,
// doubling every 10 up to 32 from 50 on. It is chosen from the scale before
// the change, so in from 9 lands on 10 and out from 10 lands on 8.
static float ZoomStep(float scale) {
  if (scale < 10.0f) return 1.0f;
  if (scale < 20.0f) return 2.0f;
  if (scale < 30.0f) return 4.0f;
  if (scale < 40.0f) return 8.0f;
  if (scale < 50.0f) return 16.0f;
  return 32.0f;
}

float ViewZoom(ViewState& s, int direction, float cx, float cy, float cz) {
  const float scale = s.ViewScale;
  const float t = ZoomStep(scale);
  if (direction > 0) {
    const float next = scale + t;
    s.ViewOffsetX = s.ViewOffsetX - (s.ViewOffsetX - cx) / next * t;
    s.ViewOffsetY = s.ViewOffsetY - (s.ViewOffsetY - cy) / next * t;
    s.ViewOffsetZ = s.ViewOffsetZ - (s.ViewOffsetZ - cz) / next * t;
    s.ViewScale = next;
  } else if (direction < 0 && scale > 1.0f) {
    const float next = scale - t;
    s.ViewOffsetX = (s.ViewOffsetX - cx) / next * t + s.ViewOffsetX;
    s.ViewOffsetY = (s.ViewOffsetY - cy) / next * t + s.ViewOffsetY;
    s.ViewOffsetZ = (s.ViewOffsetZ - cz) / next * t + s.ViewOffsetZ;
    s.ViewScale = next;
  }
  return s.ViewScale;
}

void ViewHold(ViewState& s, float x, float y, float z) {
  s.DragAnchorX = s.ViewOffsetX - x;
  s.DragAnchorY = s.ViewOffsetY - y;
  s.DragAnchorZ = s.ViewOffsetZ - z;
}

void ViewMove(ViewState& s, float x, float y, float z) {
  s.ViewOffsetX = x + s.DragAnchorX;
  s.ViewOffsetY = y + s.DragAnchorY;
  s.ViewOffsetZ = z + s.DragAnchorZ;
}

void ViewWorldToScreen(const ViewState& s, float wx, float wy, float wz, float divisor,
                       float* sx, float* sy, float* sz) {
  if (sx) *sx = wx / divisor + s.ViewOffsetX;
  if (sy) *sy = s.ViewOffsetY - wy / divisor;
  if (sz) *sz = wz / divisor + s.ViewOffsetZ;
}

void ViewCrossMarker(float wx, float wy, float wz, float divisor, float ox, float oy, float oz,
                     float out[12]) {
  const float a = wx / divisor + ox;
  const float b = wy / divisor + oy;
  const float c = wz / divisor;
  out[0] = a - 20.0f;      out[1] = b + 1.0f;
  out[2] = a + 20.0f;      out[3] = b + 1.0f;
  out[4] = a + 1.0f;       out[5] = b - 20.0f;
  out[6] = a + 1.0f;       out[7] = b + 20.0f;
  out[8] = c + ox + 1.0f;  out[9] = c + oz - 20.0f;
  out[10] = c + ox + 1.0f; out[11] = c + oz + 20.0f;
}

static bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the leading decimal number as the C library's string-to-double does
// (white space skipped, a sign, the longest valid prefix), but locale-free:
// the decimal point is '.' whatever the operator's locale.
bool ParseKeypadNumber(std::string_view text, float* value) {
  if (value == nullptr || text.empty()) return false;
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) return false;
  }
  double number = 0.0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, number, std::chars_format::general);
  if (ec != std::errc() || end == first) return false;
  if (negative) number = -number;

  const size_t point = text.find('.');
  if (point != std::string_view::npos) {
    const size_t decimals = text.size() - point - 1;
    if (decimals < 1 || decimals > 3) return false;
  }
  // A double beyond the float range narrows to the infinity of its sign, as
  // the hardware does, without relying on an out-of-range conversion.
  const double max_float = static_cast<double>(std::numeric_limits<float>::max());
  if (number > max_float) *value = std::numeric_limits<float>::infinity();
  else if (number < -max_float) *value = -std::numeric_limits<float>::infinity();
  else *value = static_cast<float>(number);
  return true;
}
