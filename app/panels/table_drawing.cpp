// The machine table's grid, rulers, arrows, labels and tool sensor
// arithmetic. GUI thread only.
#include "table_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>

// At a zoom of 0.3, a step of 50 is 15 px and too tight, while 100 is 30 px and is taken.
double TableGridStep(double zoom, double hx, double hy) {
  static const double kSteps[] = {1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000};
  // Stays in force when no listed step reaches 22 px, as with a very small or zero zoom.
  double step = 2000;
  for (double s : kSteps)
    if (s * zoom >= 22) {
      step = s;
      break;
    }
  while (2 * hx / step + 2 * hy / step > 500 && step < 100000) step *= 2;
  return step;
}

int32_t TableGridLineCount(double halfSpan, double step) {
  // Written as negated comparisons so that NaN is rejected along with zero and negative values.
  if (!(step > 0) || !(halfSpan >= 0)) return 0;
  // The small addend saves the last line when rounding leaves the quotient just under a whole
  // number. A half span of 300 at step 50 gives 13 lines. The cap comes before the cast, so the
  // result fits the integer.
  return static_cast<int32_t>(std::min(std::floor(2 * halfSpan / step + 1e-9), 100000.0)) + 1;
}

TableZeroPoints TableZeroPointsOf(const TableGeometry& g) {
  const double sx = TableShiftX(g), sy = TableShiftY(g);
  return TableZeroPoints{{sx, sy, 0}, {-sx, sy, 0}, {sx, -sy, 0}};
}

RulerGeometry TableRulerGeometry(ViewPointF a, ViewPointF b, ViewPointF k) {
  RulerGeometry r;
  const float dx = b.X - a.X, dy = b.Y - a.Y;
  // Edges shorter than 40 px get no ruler; the squared length saves a root. The result then keeps
  // Visible false.
  if (dx * dx + dy * dy < 1600) return r;
  float nx = (a.X + b.X) / 2 - k.X, ny = (a.Y + b.Y) / 2 - k.Y;
  const float len = std::sqrt(nx * nx + ny * ny);
  // With the centre on the edge's midpoint there is no outward direction to offset along.
  if (len < 1) return r;
  nx /= len, ny /= len;
  r.Visible = true;
  auto at = [&](ViewPointF p, float d) { return ViewPointF{p.X + d * nx, p.Y + d * ny}; };
  r.LineFrom = at(a, 10), r.LineTo = at(b, 10);
  r.TickA[0] = at(a, 4), r.TickA[1] = at(a, 15);
  r.TickB[0] = at(b, 4), r.TickB[1] = at(b, 15);
  r.TextCentre = at(ViewPointF{(a.X + b.X) / 2, (a.Y + b.Y) / 2}, 23);
  float angle = std::atan2(dy, dx) * 180.0f / 3.1415927f;
  // Turns the text by half a circle when it would stand on its head: 170 degrees becomes -10.
  if (angle > 90) angle -= 180;
  if (angle < -90) angle += 180;
  r.AngleDegrees = angle;
  return r;
}

// Only the direction of e matters: the tip lies 46 px from a and the label 57 px, however long the
// edge is. On false, out is left untouched.
bool TableArrowGeometry(ViewPointF a, ViewPointF e, ArrowGeometry* out) {
  const float dx = e.X - a.X, dy = e.Y - a.Y;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len < 2) return false;
  const float ux = dx / len, uy = dy / len;
  out->Tip = ViewPointF{a.X + 46 * ux, a.Y + 46 * uy};
  out->LabelCentre = ViewPointF{a.X + 57 * ux, a.Y + 57 * uy};
  return true;
}

ZeroLabelPlacement MachineZeroLabelPlacement(ViewPointF m, ViewPointF k) {
  float dx = m.X - k.X, dy = m.Y - k.Y;
  const float len = std::sqrt(dx * dx + dy * dy);
  // The label is pushed away from the table centre. Within 1 px the difference stays unscaled,
  // which avoids dividing by zero.
  if (len > 1) dx /= len, dy /= len;
  ZeroLabelPlacement p;
  p.Horizontal = dx < -0.3f ? -1 : (dx > 0.3f ? 1 : 0);
  p.Vertical = dy < -0.3f ? -1 : (dy > 0.3f ? 1 : 0);
  p.At = ViewPointF{m.X + 14 * dx, m.Y + 14 * dy};
  return p;
}

ZeroLabelPlacement KeepZeroLabelClear(const ZeroLabelPlacement& p, ViewPointF m, float labelWidth, float clearRight) {
  // The label's left edge depends on its alignment: 80 px wide at x 100, it starts at 20, 60 or
  // 100 for -1, 0 or 1.
  const float left = p.Horizontal < 0 ? p.At.X - labelWidth : p.Horizontal == 0 ? p.At.X - labelWidth / 2 : p.At.X;
  if (left >= clearRight) return p;
  ZeroLabelPlacement moved;
  moved.Horizontal = 1;
  moved.Vertical = 1;
  moved.At = ViewPointF{std::max(m.X + 10, clearRight), m.Y + 10};
  return moved;
}

std::wstring TableRulerText(bool xAxis, int32_t travel) {
  wchar_t text[48];
  if (xAxis)
    std::swprintf(text, 48, L"X  %.0f mm", static_cast<double>(travel));
  else
    std::swprintf(text, 48, L"%ls  %.0f mm", L"Y", static_cast<double>(travel));
  return text;
}

bool SensorInsideProgram(double sx, double sy, uint32_t cardBlockCount, double ox, double oy, double minX,
                         double maxX, double minY, double maxY) {
  // Touching counts as overlap: a sensor at x 100 covers 80 to 120, so a program starting at 120
  // still meets it in X. With no blocks on the card the answer is false.
  return cardBlockCount > 0 && sx + 20 >= ox + minX && ox + maxX >= sx - 20 && sy + 20 >= oy + minY &&
         oy + maxY >= sy - 20;
}

int32_t ConvexHull(const ViewPointF* points, int32_t n, ViewPointF* hull) {
  if (n <= 0) return 0;
  ViewPointF sorted[64];
  // Points beyond the first 64 are ignored, as the sort buffer is fixed.
  n = std::min<int32_t>(n, 64);
  std::copy(points, points + n, sorted);
  std::sort(sorted, sorted + n, [](ViewPointF a, ViewPointF b) { return a.X < b.X || (a.X == b.X && a.Y < b.Y); });
  auto cross = [](ViewPointF o, ViewPointF a, ViewPointF b) {
    return (static_cast<double>(a.X) - o.X) * (static_cast<double>(b.Y) - o.Y) -
           (static_cast<double>(a.Y) - o.Y) * (static_cast<double>(b.X) - o.X);
  };
  if (n < 3) {
    std::copy(sorted, sorted + n, hull);
    return n;
  }
  int32_t k = 0;
  // First the lower chain, left to right. A cross product of zero or less drops the middle point,
  // so points on a straight edge and repeated points go too.
  for (int32_t i = 0; i < n; ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], sorted[i]) <= 0) --k;
    hull[k++] = sorted[i];
  }
  // Then back from right to left for the other chain; the limit of k + 1 keeps this pass from
  // eating into the finished lower chain.
  for (int32_t i = n - 2, lower = k + 1; i >= 0; --i) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], sorted[i]) <= 0) --k;
    hull[k++] = sorted[i];
  }
  // The second pass ends on the starting point again, so that duplicate is not counted.
  return k - 1;
}

std::wstring ToolSensorLabel(bool inside, int32_t language) {
  if (language == 1) return inside ? L"TOOL SENSOR \x2013 inside program area" : L"TOOL SENSOR";
  // A hex escape takes in all hex digits after it, so a text with a letter from A to F right
  // behind one must be split into two literals.
  return inside ? L"TAKIM SENS\x00D6R\x00DC \x2013 program alan\x0131nda" : L"TAKIM SENS\x00D6R\x00DC";
}
