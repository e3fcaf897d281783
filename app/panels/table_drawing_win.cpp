// DrawMachineTable: the grid, the table face and outline, machine zero and
// its label, the rulers, the axis arrows and the tool sensor, drawn first
// on every paint of the toolpath view. The arithmetic is table_drawing.h's.
// GUI thread only.
#include "table_drawing_win.h"

#include "caption_fit_win.h"
#include "main_panel_layout.h"
#include "draw_kit_win.h"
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

PointF P(const ViewPointF& p) { return PointF(p.X, p.Y); }
PointF Screen3(double x, double y, double z) { return P(ProjectToScreenF(x, y, z)); }

void FillCircle(Gdiplus::Graphics& g, Gdiplus::ARGB colour, PointF c, float d) {
  Gdiplus::SolidBrush b{Gdiplus::Color(colour)};
  g.FillEllipse(&b, c.X - d / 2, c.Y - d / 2, d, d);
}

struct RulerContext {
  Gdiplus::Graphics& g;
  PointF k;
  Gdiplus::Pen& pen;
  Gdiplus::Font& font;
  Gdiplus::ARGB colour;
};

void DrawTableRuler(const RulerContext& c, const wchar_t* text, float ax, float ay, float bx, float by) {
  const RulerGeometry r = TableRulerGeometry({ax, ay}, {bx, by}, {c.k.X, c.k.Y});
  if (!r.Visible) return;
  c.g.DrawLine(&c.pen, P(r.LineFrom), P(r.LineTo));
  c.g.DrawLine(&c.pen, P(r.TickA[0]), P(r.TickA[1]));
  c.g.DrawLine(&c.pen, P(r.TickB[0]), P(r.TickB[1]));
  const Gdiplus::GraphicsState saved = c.g.Save();
  c.g.TranslateTransform(r.TextCentre.X, r.TextCentre.Y);
  c.g.RotateTransform(r.AngleDegrees);
  DrawCaption(c.g, text, c.font, c.colour, Gdiplus::RectF(-160, -10, 320, 20));
  c.g.Restore(saved);
}

struct ArrowContext {
  Gdiplus::Graphics& g;
  PointF a;
  Gdiplus::AdjustableArrowCap& cap;
  Gdiplus::Font& font;
};

void DrawAxisArrow(const ArrowContext& c, Gdiplus::ARGB colour, const wchar_t* label, float ex, float ey) {
  ArrowGeometry geo;
  if (!TableArrowGeometry({c.a.X, c.a.Y}, {ex, ey}, &geo)) return;
  Gdiplus::Pen pen{Gdiplus::Color(colour), 2.5f};
  pen.SetCustomEndCap(&c.cap);
  pen.SetStartCap(Gdiplus::LineCapRound);
  c.g.DrawLine(&pen, c.a, P(geo.Tip));
  DrawCaption(c.g, label, c.font, colour, Gdiplus::RectF(geo.LabelCentre.X - 10, geo.LabelCentre.Y - 10, 20, 20));
}

CaptionAlign Alignment(int a) { return a < 0 ? CaptionAlign::Far : (a > 0 ? CaptionAlign::Near : CaptionAlign::Centre); }

void DrawToolSensor(Gdiplus::Graphics& g, const TableGeometry& geo) {
  const ProbeSettings& probe = CurrentProbeSettings();
  if (!probe.XYValid) return;
  const double sx = MachineToTableX(geo, probe.X), sy = MachineToTableY(geo, probe.Y);
  double ox = 0, oy = 0;
  CurrentWorkOriginXY(&ox, &oy);
  const ProgramExtentsRecord& e = ProgramExtents();
  const bool inside = SensorInsideProgram(sx, sy, LoadedProgram().CardBlockCount, ox, oy, e.MinX, e.MaxX, e.MinY,
                                          e.MaxY);
  ViewPointF ring[56], hull[112];
  for (int k = 0; k < 28; ++k) {
    const double a = k * 6.28318530717958 / 28;
    ring[k] = ProjectToScreenF(sx + 20 * std::cos(a), sy + 20 * std::sin(a), 0);
    ring[28 + k] = ProjectToScreenF(sx + 20 * std::cos(a), sy + 20 * std::sin(a), 45);
  }
  const int32_t corners = ConvexHull(ring, 56, hull);
  if (corners >= 3) {
    PointF hullPts[112], top[28];
    for (int i = 0; i < corners; ++i) hullPts[i] = P(hull[i]);
    for (int i = 0; i < 28; ++i) top[i] = P(ring[28 + i]);
    Gdiplus::SolidBrush body{Gdiplus::Color(inside ? 0xD2DC2D2D : 0xBEE19123)};
    g.FillPolygon(&body, hullPts, corners);
    Gdiplus::SolidBrush topFill{Gdiplus::Color(0xEBCDD2DA)};
    g.FillPolygon(&topFill, top, 28);
    Gdiplus::Pen outline{Gdiplus::Color(inside ? 0xF0FF6E6E : 0xE6FFBE5A), 1.2f};
    g.DrawPolygon(&outline, top, 28);
    g.DrawPolygon(&outline, hullPts, corners);
  }
  const std::wstring label = ToolSensorLabel(inside, UiLanguage());
  const auto fontOwner = MakeFont(L"Segoe UI", 9.5f, Gdiplus::FontStyleBold, Gdiplus::UnitPoint);
  Gdiplus::Font& font = *fontOwner;
  const Gdiplus::SizeF box = MeasureCaption(g, label, font);
  const PointF q = Screen3(sx, sy, 45);
  const float x = q.X - box.Width / 2 - 5, y = q.Y - box.Height - 16;
  auto path = CreateRoundRectPath(static_cast<int32_t>(x), static_cast<int32_t>(y),
                                  static_cast<int32_t>(box.Width + 10), static_cast<int32_t>(box.Height + 4), 6);
  Gdiplus::SolidBrush fill{Gdiplus::Color(0xD714181E)};
  g.FillPath(&fill, path.get());
  Gdiplus::Pen frame{Gdiplus::Color(inside ? 0xFFEB3C3C : 0xC8E19123), 1.2f};
  g.DrawPath(&frame, path.get());
  DrawCaption(g, label, font, inside ? 0xFFFF5F5F : 0xFFF0E1BE, Gdiplus::RectF(x + 4, y, box.Width + 2, box.Height + 4));
}

}  // namespace

void DrawMachineTable(Gdiplus::Graphics& g) {
  const bool light = IsLightBackground(PanelBackgroundColour());
  const TableHalfExtent half = GetTableHalfExtent();
  const double hx = half.HalfX, hy = half.HalfY;
  const TableGeometry geo = CurrentTableGeometry();

  const double step = TableGridStep(CurrentViewCamera().Zoom, hx, hy);
  Gdiplus::Pen minor{Gdiplus::Color(light ? 0x3C3C4655 : 0x2D96A5B9), 1.0f};
  Gdiplus::Pen major{Gdiplus::Color(light ? 0x783C4655 : 0x5FA0AFC3), 1.0f};
  for (int32_t i = 0, n = TableGridLineCount(hx, step); i < n; ++i) {
    const double x = i * step - hx;
    g.DrawLine(i % 5 == 0 ? &major : &minor, Screen3(x, hy, 0), Screen3(x, -hy, 0));
  }
  for (int32_t i = 0, n = TableGridLineCount(hy, step); i < n; ++i) {
    const double y = i * step - hy;
    g.DrawLine(i % 5 == 0 ? &major : &minor, Screen3(hx, y, 0), Screen3(-hx, y, 0));
  }

  const PointF corners[4] = {Screen3(-hx, -hy, 0), Screen3(hx, -hy, 0), Screen3(hx, hy, 0), Screen3(-hx, hy, 0)};
  Gdiplus::SolidBrush face{Gdiplus::Color(AlarmFlags().ProgramOutsideTravel ? 0x5AFF0000 : 0x140096FF)};
  g.FillPolygon(&face, corners, 4);
  Gdiplus::Pen outline{Gdiplus::Color(0xDCFF8C00), 2.0f};
  outline.SetDashStyle(Gdiplus::DashStyleDash);
  outline.SetLineJoin(Gdiplus::LineJoinRound);
  g.DrawPolygon(&outline, corners, 4);

  const TableZeroPoints zero = TableZeroPointsOf(geo);
  const PointF m = Screen3(zero.M.X, zero.M.Y, 0);
  FillCircle(g, 0x46FF0000, m, 14);
  FillCircle(g, 0xFFFF2828, m, 8);

  const PointF k((corners[0].X + corners[2].X) / 2, (corners[0].Y + corners[2].Y) / 2);
  const auto rulerFontOwner = MakeFont(L"Consolas", 9, Gdiplus::FontStyleBold, Gdiplus::UnitPoint);
  Gdiplus::Font& rulerFont = *rulerFontOwner;
  Gdiplus::Pen rulerPen{Gdiplus::Color(0xAAFFAA00), 1.0f};
  const RulerContext ruler{g, k, rulerPen, rulerFont, 0xE6FFB400};
  const PointF px = Screen3(zero.PX.X, zero.PX.Y, 0), py = Screen3(zero.PY.X, zero.PY.Y, 0);
  const CardMotionParams& motion = CurrentRuntimeSettings().Motion;
  DrawTableRuler(ruler, TableRulerText(true, motion.TravelX).c_str(), m.X, m.Y, px.X, px.Y);
  DrawTableRuler(ruler, TableRulerText(false, motion.TravelY).c_str(), m.X, m.Y, py.X, py.Y);

  Gdiplus::AdjustableArrowCap cap(4, 4, TRUE);
  const auto arrowFontOwner = MakeFont(L"Segoe UI", 11, Gdiplus::FontStyleBold, Gdiplus::UnitPoint);
  Gdiplus::Font& arrowFont = *arrowFontOwner;
  const ArrowContext arrows{g, corners[0], cap, arrowFont};
  PointF e = Screen3(100 - hx, -hy, 0);
  DrawAxisArrow(arrows, 0xFFFF5050, L"X", e.X, e.Y);
  e = Screen3(-hx, 100 - hy, 0);
  DrawAxisArrow(arrows, 0xFF50E650, L"Y", e.X, e.Y);
  e = Screen3(-hx, -hy, 100);
  DrawAxisArrow(arrows, 0xFF5A82FF, L"Z", e.X, e.Y);
  FillCircle(g, 0xFFE6EBF0, corners[0], 6);

  const std::wstring zeroText = UiPick(L"MAK\x0130NE SIFIRI", L"MACHINE ZERO");
  // Never under the readout card at the panel's left.
  const float clearRight = static_cast<float>(CurrentMainPanelLayout().Dro.right) + 6;
  const ZeroLabelPlacement place = KeepZeroLabelClear(MachineZeroLabelPlacement({m.X, m.Y}, {k.X, k.Y}), {m.X, m.Y},
                                                      MeasureCaption(g, zeroText, rulerFont).Width, clearRight);
  NoteCaptionMark(g, L"machine zero", Gdiplus::RectF(m.X - 7, m.Y - 7, 14, 14));
  DrawCaptionAt(g, zeroText, rulerFont, 0xDCFF5050, P(place.At), Alignment(place.Horizontal),
                Alignment(place.Vertical));

  DrawToolSensor(g, geo);
}
