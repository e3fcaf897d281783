// DrawMachineTable: the grid, the table face and outline, machine zero and
// its label, the rulers, the axis arrows and the tool sensor, drawn into
// the preview's scene layer before the program path. Lines and fills go to
// the raster canvas, texts, arrows and labels to GDI+ on the same bitmap.
// The arithmetic is table_drawing.h's. GUI thread only.
#include "table_drawing_win.h"

#include "caption_fit_win.h"
#include "draw_kit_win.h"
#include "main_panel_layout.h"
#include "raster_canvas.h"
#include "fonts_win.h"
#include "machine_state.h"
#include "table_drawing.h"
#include "theme_win.h"
#include "tool_change_file.h"
#include "toolpath_geometry.h"
#include "ui_texts.h"

#include <cmath>
#include <memory>

namespace {

using Gdiplus::PointF;

// Bridge from the projection code's own point type to GDI+'s; Screen3 builds on it to turn table
// millimetres into pixels.
PointF P(const ViewPointF& p) { return PointF(p.X, p.Y); }
PointF Screen3(double x, double y, double z) { return P(ProjectToScreenF(x, y, z)); }

// d is the full diameter: FillEllipse wants the corner of the bounding square, so the centre moves
// back by half of it each way.
void FillCircle(Gdiplus::Graphics& g, Gdiplus::ARGB colour, PointF c, float d) {
  Gdiplus::SolidBrush b{Gdiplus::Color(colour)};
  g.FillEllipse(&b, c.X - d / 2, c.Y - d / 2, d, d);
}

// The ruler along a-b: its lines on the canvas, then its text.
void DrawRulerLines(RasterCanvas& canvas, const RulerGeometry& r) {
  // DrawRulerText makes the same test, so a ruler that is not visible loses its lines and its text
  // together.
  if (!r.Visible) return;
  constexpr uint32_t kRulerLine = 0xAAFFAA00u;
  RasterLine(canvas, {r.LineFrom.X, r.LineFrom.Y}, {r.LineTo.X, r.LineTo.Y}, kRulerLine, 1.0f);
  RasterLine(canvas, {r.TickA[0].X, r.TickA[0].Y}, {r.TickA[1].X, r.TickA[1].Y}, kRulerLine, 1.0f);
  RasterLine(canvas, {r.TickB[0].X, r.TickB[0].Y}, {r.TickB[1].X, r.TickB[1].Y}, kRulerLine, 1.0f);
}

// Puts the origin on the text's centre and then turns the axes. GDI+ applies the newest transform
// first, so the text rotates about its own middle; in the opposite order it would swing around the
// panel's origin.
void DrawRulerText(Gdiplus::Graphics& g, const RulerGeometry& r, const wchar_t* text, Gdiplus::Font& font,
                   Gdiplus::ARGB colour) {
  if (!r.Visible) return;
  const Gdiplus::GraphicsState saved = g.Save();
  g.TranslateTransform(r.TextCentre.X, r.TextCentre.Y);
  g.RotateTransform(r.AngleDegrees);
  // The box is centred on the moved origin, 160 to each side and 10 up and down. The saved state
  // must be restored afterwards, or later drawing would inherit the rotation.
  DrawCaption(g, text, font, colour, Gdiplus::RectF(-160, -10, 320, 20));
  g.Restore(saved);
}

// What the three axis arrows share. It holds references only, so the graphics, cap and font must
// outlive it; all of them live in DrawMachineTable or its caller.
struct ArrowContext {
  Gdiplus::Graphics& g;
  PointF a;
  Gdiplus::AdjustableArrowCap& cap;
  Gdiplus::Font& font;
};

void DrawAxisArrow(const ArrowContext& c, Gdiplus::ARGB colour, const wchar_t* label, float ex, float ey) {
  ArrowGeometry geo;
  // When no usable arrow comes out of the projected points, the label is left out along with the
  // shaft.
  if (!TableArrowGeometry({c.a.X, c.a.Y}, {ex, ey}, &geo)) return;
  Gdiplus::Pen pen{Gdiplus::Color(colour), 2.5f};
  pen.SetCustomEndCap(&c.cap);
  pen.SetStartCap(Gdiplus::LineCapRound);
  c.g.DrawLine(&pen, c.a, P(geo.Tip));
  DrawCaption(c.g, label, c.font, colour, Gdiplus::RectF(geo.LabelCentre.X - 10, geo.LabelCentre.Y - 10, 20, 20));
}

// Turns a sign into an alignment relative to the anchor: -1 gives Far, so text ends at the point,
// 1 gives Near, so it starts there, and 0 centres it.
CaptionAlign Alignment(int a) { return a < 0 ? CaptionAlign::Far : (a > 0 ? CaptionAlign::Near : CaptionAlign::Centre); }

// The tool sensor: a 40 mm cylinder 45 mm high at the probe's X and Y.
struct SensorShape {
  bool shown = false;
  bool inside = false;  // over the program's area
  double x = 0, y = 0;  // table frame, mm
  ViewPointF top[28];
  ViewPointF hull[112];
  int32_t corners = 0;
};

// Projects the cylinder's bottom and top circles as 28 points each and takes the convex hull of
// all 56 as its silhouette. That holds from any camera angle without working out which side faces
// the viewer. When the sensor is not shown the result stays empty, with corners at 0.
SensorShape ToolSensorShape() {
  SensorShape s;
  const ToolSensorPlace place = CurrentToolSensorPlace();
  if (!place.Shown) return s;
  s.shown = true;
  s.x = place.X, s.y = place.Y;
  s.inside = place.InsideProgram;
  ViewPointF ring[56];
  for (int k = 0; k < 28; ++k) {
    // Equal steps around the circle: k = 7 gives a quarter turn, the point (x, y + 20).
    const double a = k * 6.28318530717958 / 28;
    ring[k] = ProjectToScreenF(s.x + 20 * std::cos(a), s.y + 20 * std::sin(a), 0);
    ring[28 + k] = ProjectToScreenF(s.x + 20 * std::cos(a), s.y + 20 * std::sin(a), 45);
    s.top[k] = ring[28 + k];
  }
  s.corners = ConvexHull(ring, 56, s.hull);
  return s;
}

// Draws n + 1 points with the index wrapped, so the last segment returns to the start: with n =
// 28, i = 28 is point 0 again.
void StrokeClosed(RasterCanvas& canvas, const ViewPointF* points, int32_t n, uint32_t argb, float width) {
  if (n < 2) return;
  RasterStroke stroke(canvas, RasterPen{argb, width, 0, 0});
  stroke.MoveTo({points[0].X, points[0].Y});
  for (int32_t i = 1; i <= n; ++i) stroke.LineTo({points[i % n].X, points[i % n].Y});
}

void DrawToolSensorBody(RasterCanvas& canvas, const SensorShape& s) {
  // Fewer than three hull corners enclose no area, so there is no body to fill.
  if (!s.shown || s.corners < 3) return;
  RasterPoint hull[112], top[28];
  for (int i = 0; i < s.corners; ++i) hull[i] = {s.hull[i].X, s.hull[i].Y};
  for (int i = 0; i < 28; ++i) top[i] = {s.top[i].X, s.top[i].Y};
  // The silhouette goes first and the top face over it, since the hull covers the top as well. The
  // outlines come last so that neither fill hides them.
  RasterFillPolygon(canvas, hull, s.corners, s.inside ? 0xD2DC2D2Du : 0xBEE19123u);
  RasterFillPolygon(canvas, top, 28, 0xEBCDD2DAu);
  const uint32_t outline = s.inside ? 0xF0FF6E6Eu : 0xE6FFBE5Au;
  StrokeClosed(canvas, s.top, 28, outline, 1.2f);
  StrokeClosed(canvas, s.hull, s.corners, outline, 1.2f);
}

void DrawToolSensorLabel(Gdiplus::Graphics& g, const SensorShape& s) {
  if (!s.shown) return;
  const std::wstring label = ToolSensorLabel(s.inside, UiLanguage());
  const auto fontOwner = MakeFont(L"Segoe UI", 9.5f, Gdiplus::FontStyleBold, Gdiplus::UnitPoint);
  Gdiplus::Font& font = *fontOwner;
  const Gdiplus::SizeF box = MeasureCaption(g, label, font);
  const PointF q = Screen3(s.x, s.y, 45);
  // Centres the frame on the sensor's top and leaves 12 pixels below it. With a text 80 wide and
  // q.X at 200, x is 155 and the frame runs from 155 to 245.
  const float x = q.X - box.Width / 2 - 5, y = q.Y - box.Height - 16;
  auto path = CreateRoundRectPath(static_cast<int32_t>(x), static_cast<int32_t>(y),
                                  static_cast<int32_t>(box.Width + 10), static_cast<int32_t>(box.Height + 4), 6);
  Gdiplus::SolidBrush fill{Gdiplus::Color(0xD714181E)};
  g.FillPath(&fill, path.get());
  Gdiplus::Pen frame{Gdiplus::Color(s.inside ? 0xFFEB3C3C : 0xC8E19123), 1.2f};
  g.DrawPath(&frame, path.get());
  // Two pixels wider than the text and still centred: in the same example it spans 159 to 241
  // inside the frame.
  DrawCaption(g, label, font, s.inside ? 0xFFFF5F5F : 0xFFF0E1BE,
              Gdiplus::RectF(x + 4, y, box.Width + 2, box.Height + 4));
}

}  // namespace

// Drawing order is stacking order: grid, translucent face, outline, zero mark, rulers and sensor
// body on the canvas, then the captions and arrows. A step moved up or down changes what covers
// what.
void DrawMachineTable(Gdiplus::Graphics& g, RasterCanvas& canvas) {
  const bool light = IsLightBackground(PanelBackgroundColour());
  const TableHalfExtent half = GetTableHalfExtent();
  // Table coordinates have their origin in the middle, so X runs from -hx to hx and Y from -hy to
  // hy.
  const double hx = half.HalfX, hy = half.HalfY;
  const TableGeometry geo = CurrentTableGeometry();

  // The lines go to the canvas clipped to what shows, so the grid costs the
  // same at any zoom.
  const double step = TableGridStep(CurrentViewCamera().Zoom, hx, hy);
  const uint32_t minor = light ? 0x3C3C4655u : 0x2D96A5B9u;
  const uint32_t major = light ? 0x783C4655u : 0x5FA0AFC3u;
  auto gridLine = [&](int32_t i, ViewPointF a, ViewPointF b) {
    RasterLine(canvas, {a.X, a.Y}, {b.X, b.Y}, i % 5 == 0 ? major : minor, 1.0f);
  };
  for (int32_t i = 0, n = TableGridLineCount(hx, step); i < n; ++i) {
    // Computed from the index, not by adding up steps, so rounding errors do not grow across the
    // table.
    const double x = i * step - hx;
    gridLine(i, ProjectToScreenF(x, hy, 0), ProjectToScreenF(x, -hy, 0));
  }
  for (int32_t i = 0, n = TableGridLineCount(hy, step); i < n; ++i) {
    const double y = i * step - hy;
    gridLine(i, ProjectToScreenF(hx, y, 0), ProjectToScreenF(-hx, y, 0));
  }

  // The corners go round the rectangle, which the fill and the outline need. Later code also
  // relies on c[0] being the negative X and Y corner and c[2] the one opposite.
  const ViewPointF c[4] = {ProjectToScreenF(-hx, -hy, 0), ProjectToScreenF(hx, -hy, 0), ProjectToScreenF(hx, hy, 0),
                           ProjectToScreenF(-hx, hy, 0)};
  const RasterPoint face[4] = {{c[0].X, c[0].Y}, {c[1].X, c[1].Y}, {c[2].X, c[2].Y}, {c[3].X, c[3].Y}};
  RasterFillPolygon(canvas, face, 4, AlarmFlags().ProgramOutsideTravel ? 0x5AFF0000u : 0x140096FFu);
  RasterStroke outline(canvas, RasterPen{0xDCFF8C00u, 2.0f, 6.0f, 2.0f});
  outline.MoveTo(face[0]);
  for (int i = 1; i <= 4; ++i) outline.LineTo(face[i % 4]);

  const TableZeroPoints zero = TableZeroPointsOf(geo);
  const PointF m = Screen3(zero.M.X, zero.M.Y, 0);
  // The wide translucent disc goes down first, then the smaller opaque one on top of it.
  RasterFillDisc(canvas, {m.X, m.Y}, 14, 0x46FF0000u);
  RasterFillDisc(canvas, {m.X, m.Y}, 8, 0xFFFF2828u);

  // The middle of two opposite corners on screen. Both rulers and the zero label are placed with
  // reference to this same point.
  const PointF k((c[0].X + c[2].X) / 2, (c[0].Y + c[2].Y) / 2);
  const PointF px = Screen3(zero.PX.X, zero.PX.Y, 0), py = Screen3(zero.PY.X, zero.PY.Y, 0);
  const RulerGeometry rulerX = TableRulerGeometry({m.X, m.Y}, {px.X, px.Y}, {k.X, k.Y});
  const RulerGeometry rulerY = TableRulerGeometry({m.X, m.Y}, {py.X, py.Y}, {k.X, k.Y});
  DrawRulerLines(canvas, rulerX);
  DrawRulerLines(canvas, rulerY);
  // Computed once and used twice, for the body here and for the label at the very end, so the two
  // cannot disagree.
  const SensorShape sensor = ToolSensorShape();
  DrawToolSensorBody(canvas, sensor);

  // The texts, arrows and labels over the canvas's lines.
  const auto rulerFontOwner = MakeFont(L"Consolas", 9, Gdiplus::FontStyleBold, Gdiplus::UnitPoint);
  Gdiplus::Font& rulerFont = *rulerFontOwner;
  const CardMotionParams& motion = CurrentRuntimeSettings().Motion;
  DrawRulerText(g, rulerX, TableRulerText(true, motion.TravelX).c_str(), rulerFont, 0xE6FFB400);
  DrawRulerText(g, rulerY, TableRulerText(false, motion.TravelY).c_str(), rulerFont, 0xE6FFB400);

  Gdiplus::AdjustableArrowCap cap(4, 4, TRUE);
  const auto arrowFontOwner = MakeFont(L"Segoe UI", 11, Gdiplus::FontStyleBold, Gdiplus::UnitPoint);
  Gdiplus::Font& arrowFont = *arrowFontOwner;
  const PointF corner = P(c[0]);
  const ArrowContext arrows{g, corner, cap, arrowFont};
  // Each arrow aims at the projection of a point 100 mm from the corner along its axis, so the
  // arrows turn with the camera. With hx = 500 the X point is at -400.
  PointF e = Screen3(100 - hx, -hy, 0);
  DrawAxisArrow(arrows, 0xFFFF5050, L"X", e.X, e.Y);
  e = Screen3(-hx, 100 - hy, 0);
  DrawAxisArrow(arrows, 0xFF50E650, L"Y", e.X, e.Y);
  e = Screen3(-hx, -hy, 100);
  DrawAxisArrow(arrows, 0xFF5A82FF, L"Z", e.X, e.Y);
  // Drawn after the arrows so that it covers the place where their three shafts start.
  FillCircle(g, 0xFFE6EBF0, corner, 6);

  const std::wstring zeroText = UiPick(L"MAK\x0130NE SIFIRI", L"MACHINE ZERO");
  // Never under the readout card at the panel's left.
  const float clearRight = static_cast<float>(CurrentMainPanelLayout().Dro.right) + 6;
  // The width is measured with the font that draws the label below; another font would make the
  // clearance from the card wrong.
  const ZeroLabelPlacement place = KeepZeroLabelClear(MachineZeroLabelPlacement({m.X, m.Y}, {k.X, k.Y}), {m.X, m.Y},
                                                      MeasureCaption(g, zeroText, rulerFont).Width, clearRight);
  NoteCaptionMark(g, L"machine zero", Gdiplus::RectF(m.X - 7, m.Y - 7, 14, 14));
  DrawCaptionAt(g, zeroText, rulerFont, 0xDCFF5050, P(place.At), Alignment(place.Horizontal),
                Alignment(place.Vertical));

  DrawToolSensorLabel(g, sensor);
}
