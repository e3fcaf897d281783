// DrawSpindleModel: the shaded cutter and holder at the tool point, turning
// while the spindle is on, its chips while cutting and the tool label. Its
// hundred-odd small faces go to the rasterizer when the target's pixels
// are at hand (each GDI+ call under Wine has a fixed cost), else to GDI+.
// The shading, geometry and animation are spindle_model.h's. GUI thread only.
#include "panel_operations_win.h"

#include "caption_fit_win.h"
#include "fonts_win.h"
#include "raster_canvas.h"
#include "machine_state.h"
#include "spindle_model.h"
#include "toolpath_geometry.h"
#include "window_tree_win.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Paints the tool, its chips and its label at the tool point. DrawSpindleModel gathers the machine
// state, steps the animation and builds the shading frame before it draws, so every part uses the
// same spin angle and view. Faces and lines go to the raster canvas if there is one, otherwise to
// GDI+, while the label always uses GDI+. Nothing here tests depth: faces turned away are dropped,
// and the order of drawing settles what covers what.
constexpr double kPi = 3.14159265358979323846;

// Lives for one DrawSpindleModel call and owns neither the graphics nor the canvas.
struct ModelPaint {
  Gdiplus::Graphics& g;
  RasterCanvas* canvas;  // null: everything through g
  Vec3 p;
  ShadeFrame frame;
  double spin;
};

Gdiplus::Point Screen(const Vec3& v) {
  const ViewPoint s = ProjectToScreen(v.X, v.Y, v.Z);
  return Gdiplus::Point(s.X, s.Y);
}

RasterPoint RasterOf(const Gdiplus::Point& p) {
  return RasterPoint{static_cast<float>(p.X), static_cast<float>(p.Y)};
}

// A filled polygon of the model with an optional outline of one width.
void ModelPolygon(const ModelPaint& m, const Gdiplus::Point* pts, int n, uint32_t fill, uint32_t outline,
                  float width) {
  if (m.canvas) {
    // Room for the larger of a quad and a full disc; n must not exceed it. The callers here pass 4
    // or kSpindleSegments.
    RasterPoint r[kSpindleSegments > 4 ? kSpindleSegments : 4];
    for (int i = 0; i < n; ++i) r[i] = RasterOf(pts[i]);
    RasterFillPolygon(*m.canvas, r, n, fill);
    // An outline colour of 0 means no outline, which is how FillShadedDisc asks for none.
    if (outline) {
      RasterStroke stroke(*m.canvas, RasterPen{outline, width, 0, 0});
      stroke.MoveTo(r[0]);
      // The modulo brings the stroke back to its start: for n = 4 it visits 1, 2, 3 and 0.
      for (int i = 1; i <= n; ++i) stroke.LineTo(r[i % n]);
    }
    return;
  }
  Gdiplus::SolidBrush brush{Gdiplus::Color(fill)};
  m.g.FillPolygon(&brush, pts, n);
  if (outline) {
    Gdiplus::Pen pen{Gdiplus::Color(outline), width};
    m.g.DrawPolygon(&pen, pts, n);
  }
}

void ModelLine(const ModelPaint& m, const Gdiplus::Point& a, const Gdiplus::Point& b, uint32_t argb, float width,
               bool roundEnds) {
  if (m.canvas) {
    RasterLine(*m.canvas, RasterOf(a), RasterOf(b), argb, width);
    // Discs at both ends stand in for the round caps of the GDI+ pen, so joined flute segments
    // show no notches.
    if (roundEnds) {
      RasterFillDisc(*m.canvas, RasterOf(a), width, argb);
      RasterFillDisc(*m.canvas, RasterOf(b), width, argb);
    }
    return;
  }
  Gdiplus::Pen pen{Gdiplus::Color(argb), width};
  if (roundEnds) {
    pen.SetStartCap(Gdiplus::LineCapRound);
    pen.SetEndCap(Gdiplus::LineCapRound);
  }
  m.g.DrawLine(&pen, a, b);
}

void DrawShadedBand(const ModelPaint& m, uint32_t base, int grooves, double z0, double r0, double z1, double r1,
                    double k, double e) {
  const BandQuads quads = ShadedBandQuads(m.frame, m.p, m.spin, base, grooves, z0, r0, z1, r1, k, e);
  for (int i = 0; i < quads.Count; ++i) {
    Gdiplus::Point pts[4];
    for (int c = 0; c < 4; ++c) pts[c] = Screen(quads.Quads[i].Corner[c]);
    // Each quad is outlined in its own fill colour, which covers the hairline gaps that smoothed
    // edges leave between neighbours.
    ModelPolygon(m, pts, 4, quads.Quads[i].Colour, quads.Quads[i].Colour, 1.0f);
  }
}

void FillShadedDisc(const ModelPaint& m, bool facesUp, uint32_t base, bool outlined, double r, double z, double k,
                    double e) {
  DiscPolygon disc;
  if (!ShadedDisc(m.frame, m.p, m.spin, facesUp, base, r, z, k, e, &disc)) return;
  Gdiplus::Point pts[kSpindleSegments];
  for (int i = 0; i < kSpindleSegments; ++i) pts[i] = Screen(disc.Corner[i]);
  ModelPolygon(m, pts, kSpindleSegments, disc.Fill, outlined ? disc.Outline : 0, 1.0f);
}

void DrawToolCutter(const ModelPaint& m) {
  // The fluted part, 0 to 12 mm, is darker than the shank above it; its height matches the range
  // FlutePoint covers, so a change to one needs the other.
  DrawShadedBand(m, ScaleColour(0xFFC8C8C8u, 0.88), 0, 0, 2.5, 12, 2.5, 0.45, 30);
  DrawShadedBand(m, 0xFFC8C8C8u, 0, 12, 2.5, 20, 2.5, 0.55, 30);
  FillShadedDisc(m, false, ScaleColour(0xFFC8C8C8u, 0.8), true, 2.5, 0, 0.3, 20);
  FillShadedDisc(m, true, 0xFFC8C8C8u, false, 2.5, 20, 0.3, 20);
  for (int h = 0; h < 2; ++h) {
    bool previousVisible = false;
    Vec3 previous;
    for (int j = 0; j < kFlutePoints; ++j) {
      bool visible = false;
      const Vec3 point = FlutePoint(m.p, m.spin, h, j, m.frame, &visible);
      // Both ends must face the viewer, so a flute stops at the visible edge instead of showing
      // through the body. The first point has no visible predecessor, so the unset previous is
      // never drawn.
      if (visible && previousVisible) ModelLine(m, Screen(previous), Screen(point), 0xC82D323Cu, 1.6f, true);
      previous = point;
      previousVisible = visible;
    }
  }
}

void DrawToolHolder(const ModelPaint& m) {
  // The holder begins at 20 mm, where the shank ends: a bevel out to radius 8, a straight part
  // with 6 grooves, and a bevel back to 7.44, the radius of the top disc.
  DrawShadedBand(m, 0xFF2D2D50u, 0, 20, 7.44, 21.44, 8, 0.35, 18);
  DrawShadedBand(m, 0xFF2D2D50u, 6, 21.44, 8, 30.56, 8, 0.3, 18);
  DrawShadedBand(m, 0xFF2D2D50u, 0, 30.56, 8, 32, 7.44, 0.35, 18);
  FillShadedDisc(m, true, 0xFF2D2D50u, true, 7.44, 32, 0.25, 18);
  // The remaining parts lie on the underside at 20 mm and show only when the view is from below.
  // They share one height, so they are painted from the largest to the smallest.
  if (-m.frame.F.Z <= 0.0001) return;
  FillShadedDisc(m, false, 0xFF2D2D50u, true, 7.44, 20, 0.25, 18);
  FillShadedDisc(m, false, 0xFFCDD0D6u, true, 5.28, 20, 0.6, 30);
  for (int j = 0; j < 8; ++j) {
    const double a = (j * 45 + 22.5) * kPi / 180 + m.spin;
    const Vec3 from{m.p.X + 2.8 * std::cos(a), m.p.Y + 2.8 * std::sin(a), m.p.Z + 20};
    // Ends at 5.28 * 0.97 = 5.12 mm, just inside the edge of the light disc. The angle includes
    // the spin, so the eight lines turn with the holder.
    const Vec3 to{m.p.X + 5.28 * 0.97 * std::cos(a), m.p.Y + 5.28 * 0.97 * std::sin(a), m.p.Z + 20};
    ModelLine(m, Screen(from), Screen(to), 0xDC282A30u, 1.4f, false);
  }
  // Painted last so that it covers the inner ends of the lines; with k = 0 it has no highlight.
  FillShadedDisc(m, false, 0xFF191B20u, false, 2.8, 20, 0, 1);
}

void DrawChips(Gdiplus::Graphics& g, RasterCanvas* canvas) {
  const ChipParticles& chips = SpindleChips();
  for (int i = 0; i < chips.Count; ++i) {
    const ChipParticle& c = chips.Chips[i];
    const double speed = std::sqrt(c.Vx * c.Vx + c.Vy * c.Vy + c.Vz * c.Vz);
    // The streak's direction is velocity divided by speed, so a chip at rest has none and is
    // skipped.
    if (speed < 1e-9) continue;
    const double ratio = c.InitialLife > 0 ? c.Life / c.InitialLife : 0;
    // Shrinks with the remaining life from 2.75 mm for a new chip to 1.65 mm at the end.
    const double length = (0.6 + 0.4 * ratio) * 2.75;
    const Gdiplus::Point a = Screen(Vec3{c.X, c.Y, c.Z});
    // The tail lies behind the chip, against its velocity.
    const Gdiplus::Point b = Screen(Vec3{c.X - length * c.Vx / speed, c.Y - length * c.Vy / speed,
                                         c.Z - length * c.Vz / speed});
    if (a.X == b.X && a.Y == b.Y) continue;
    // The middle point is pushed sideways by Curl times the streak's screen length: a level streak
    // of 10 px with Curl 0.3 bends by 3 px, and the sign picks the side.
    const Gdiplus::PointF pts[3] = {
        Gdiplus::PointF(static_cast<float>(b.X), static_cast<float>(b.Y)),
        Gdiplus::PointF(static_cast<float>((a.X + b.X) / 2.0 - (a.Y - b.Y) * c.Curl),
                        static_cast<float>((a.Y + b.Y) / 2.0 + (a.X - b.X) * c.Curl)),
        Gdiplus::PointF(static_cast<float>(a.X), static_cast<float>(a.Y))};
    // Opacity fades with life: 230 when new, 115 at half life.
    const uint32_t alpha = static_cast<uint32_t>(230 * ratio) & 0xFF;
    if (canvas) {
      // A chip is a few pixels long: its curve as two lines through the bent middle.
      const uint32_t argb = (alpha << 24) | (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
      const RasterPoint r[3] = {{pts[0].X, pts[0].Y}, {pts[1].X, pts[1].Y}, {pts[2].X, pts[2].Y}};
      RasterLine(*canvas, r[0], r[1], argb, 1.2f);
      RasterLine(*canvas, r[1], r[2], argb, 1.2f);
      continue;
    }
    Gdiplus::Pen pen{Gdiplus::Color(static_cast<BYTE>(alpha), c.Red, c.Green, c.Blue), 1.2f};
    pen.SetStartCap(Gdiplus::LineCapRound);
    pen.SetEndCap(Gdiplus::LineCapRound);
    g.DrawCurve(&pen, pts, 3);
  }
}

void DrawLabel(const ModelPaint& m) {
  // The same condition as in SpindleLabelText, so the orange colours go with the two-tool text;
  // keep both in step.
  const bool changing = RunControl().ToolChangePhase != 0 && ToolpathViewState().ToolChangeTarget >= 1;
  const std::wstring text =
      SpindleLabelText(RunControl().ToolChangePhase, ToolpathViewState().ToolChangeTarget, OperatorControls().ActiveTool);
  // The extreme start values let the first point replace both. The loop projects eight points of
  // the holder's rim at 32 mm and keeps the rightmost x and the highest y, which may come from
  // different points.
  float ax = -1e30f, ay = 1e30f;
  for (int i = 0; i < 8; ++i) {
    const double a = i * kPi / 4;
    const Gdiplus::Point s = Screen(Vec3{m.p.X + 8 * std::cos(a), m.p.Y + 8 * std::sin(a), m.p.Z + 32});
    ax = std::max(ax, static_cast<float>(s.X));
    ay = std::min(ay, static_cast<float>(s.Y));
  }
  const double ui = GetUiScale();
  const float s = static_cast<float>(ui > 0.1 ? ui : 1.0);
  const auto fontOwner = MakeFont(L"Segoe UI", 13 * s, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
  Gdiplus::Font& font = *fontOwner;
  const Gdiplus::SizeF text_size = MeasureCaption(m.g, text, font);
  const float text_h = font.GetHeight(&m.g);
  const float left = ax + 4 * s, top = ay - 0.6f * text_h;
  // The text has 14 scaled pixels to spare, and the caption box below gives up 8 of them, so it
  // stays 6 wider than the measured text.
  const float width = text_size.Width + 14 * s, height = text_h + 2 * s;
  Gdiplus::Pen leader{Gdiplus::Color(changing ? 0xAAE69600 : 0xAA1E964B), 1.2f};
  m.g.DrawLine(&leader, Gdiplus::PointF(left, top + height), Gdiplus::PointF(ax, ay));
  Gdiplus::GraphicsPath pill;
  // Two half circles as high as the pill; the path joins them along the top, and closing the
  // figure adds the bottom edge.
  pill.AddArc(left, top, height, height, 90, 180);
  pill.AddArc(left + width - height, top, height, height, 270, 180);
  pill.CloseFigure();
  Gdiplus::SolidBrush fill{Gdiplus::Color(changing ? 0xEBE69600 : 0xEB1E964B)};
  m.g.FillPath(&fill, &pill);
  Gdiplus::Pen frame{Gdiplus::Color(0xDCFFFFFF), 1.0f};
  m.g.DrawPath(&frame, &pill);
  DrawCaption(m.g, text, font, 0xFFFFFFFF, Gdiplus::RectF(left + 4 * s, top, width - 8 * s, height));
  // The tool and its label must stay in sight of the operator.
  NoteCaptionMark(m.g, L"tool", Gdiplus::RectF(std::min(left, ax) - 4, top, width + std::abs(ax - left) + 8,
                                               height + std::abs(ay - top - height) + 4));
}

// The mask keeps the result within 0 to 32767 where RAND_MAX is larger, as the chip arithmetic
// expects.
int ChipRand() { return std::rand() & 0x7FFF; }

}  // namespace

void DrawSpindleModel(Gdiplus::Graphics& g, RasterCanvas* canvas, double x, double y, double z) {
  const Vec3 p{x, y, z};
  CuttingInputs in;
  in.SpindleOn = OperatorControls().SpindleOn;
  in.CardRunState = CardRunState();
  in.SimulationRunning = SimulationState().Running;
  in.SimulationRecord = SimulationState().RecordIndex;
  in.CardLine = MachineStatus().CurrentCardLine;
  in.ResumeFirstBlock = ResumeFirstBlock();
  // Borrowed for the duration of the call. With no drawable blocks the index tests fail before the
  // pointer is read.
  in.Blocks = CardBlocks().data();
  in.DrawableCount = DrawableBlockCount();
  in.ToolZ = z;
  // Must come before the angle is copied into the ModelPaint below, or the tool would be drawn one
  // step behind its chips.
  StepSpindleAnimation(NowMs(), in.SpindleOn, SpindleCutting(in), p, ChipRand);

  const ViewPoint p0 = ProjectToScreen(x, y, z);
  const ShadeFrame frame = BuildShadeFrame(p0, ProjectToScreen(x + 1000, y, z), ProjectToScreen(x, y + 1000, z),
                                           ProjectToScreen(x, y, z + 1000));
  const Gdiplus::SmoothingMode previous = g.GetSmoothingMode();
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  const ModelPaint m{g, canvas, p, frame, SpindleSpin().Angle};
  // Seen from above, the holder is nearer to the viewer and is painted over the cutter; seen from
  // below the order reverses.
  if (frame.F.Z >= 0) {
    DrawToolCutter(m);
    DrawToolHolder(m);
  } else {
    DrawToolHolder(m);
    DrawToolCutter(m);
  }
  DrawChips(g, canvas);
  // Waits until GDI+ has finished its pending drawing before the label's GDI+ calls begin.
  if (canvas) g.Flush(Gdiplus::FlushIntentionSync);
  DrawLabel(m);
  g.SetSmoothingMode(previous);
}
