// The toolpath view: the 3D preview painted into the main panel's back
// buffer on every full paint: table, program path by progress, teach path,
// selected-line marker, rapid trail, spindle model, orbit pivot and the
// status line. What to draw with which pen is toolpath_geometry.h's; this
// file only draws. GUI thread only.
#include "panel_operations_win.h"

#include "caption_fit_win.h"
#include "fonts_win.h"
#include "machine_inputs.h"
#include "machine_state.h"
#include "table_drawing_win.h"
#include "teach_mode.h"
#include "theme_win.h"
#include "toolpath_geometry.h"
#include "toolpath_view_inputs.h"
#include "ui_texts.h"

#include <memory>

namespace {

using Gdiplus::PointF;

PointF P(const ViewPointF& p) { return PointF(p.X, p.Y); }
PointF Screen3(double x, double y, double z) { return P(ProjectToScreenF(x, y, z)); }

struct PaintPens {
  Gdiplus::Graphics* g;
  Gdiplus::Pen* pens[4];
};

void DrawBatch(void* context, int pen, const ViewPointF* points, int32_t count) {
  PaintPens& p = *static_cast<PaintPens*>(context);
  if (pen < 0 || pen > 3 || !p.pens[pen]) return;
  // ViewPointF is two floats, the layout of Gdiplus::PointF.
  static_assert(sizeof(ViewPointF) == sizeof(PointF), "batch points pass as PointF");
  p.g->DrawLines(p.pens[pen], reinterpret_cast<const PointF*>(points), count);
}

std::unique_ptr<Gdiplus::Pen> RoundPen(Gdiplus::ARGB colour, float width) {
  auto pen = std::make_unique<Gdiplus::Pen>(Gdiplus::Color(colour), width);
  pen->SetLineJoin(Gdiplus::LineJoinRound);
  return pen;
}

void FillCircle(Gdiplus::Graphics& g, Gdiplus::ARGB colour, PointF c, float d) {
  Gdiplus::SolidBrush b{Gdiplus::Color(colour)};
  g.FillEllipse(&b, c.X - d / 2, c.Y - d / 2, d, d);
}

void RingCircle(Gdiplus::Graphics& g, Gdiplus::ARGB colour, float width, PointF c, float d) {
  Gdiplus::Pen pen{Gdiplus::Color(colour), width};
  g.DrawEllipse(&pen, c.X - d / 2, c.Y - d / 2, d, d);
}

void GlowLine(Gdiplus::Graphics& g, Gdiplus::ARGB glow, Gdiplus::ARGB colour, PointF a, PointF b) {
  Gdiplus::Pen wide{Gdiplus::Color(glow), 6.0f};
  wide.SetStartCap(Gdiplus::LineCapRound);
  wide.SetEndCap(Gdiplus::LineCapRound);
  g.DrawLine(&wide, a, b);
  Gdiplus::Pen line{Gdiplus::Color(colour), 2.2f};
  line.SetStartCap(Gdiplus::LineCapRound);
  line.SetEndCap(Gdiplus::LineCapRound);
  g.DrawLine(&line, a, b);
}

void DrawTeachPath(Gdiplus::Graphics& g, LineBatch& batch, double ox, double oy) {
  const PointF o = Screen3(ox, oy, 0);
  Gdiplus::Pen cross{Gdiplus::Color(0xC8FFFFFF), 1.4f};
  g.DrawLine(&cross, PointF(o.X - 6, o.Y), PointF(o.X + 6, o.Y));
  g.DrawLine(&cross, PointF(o.X, o.Y - 6), PointF(o.X, o.Y + 6));
  const std::vector<TeachPathPoint>& points = TeachPathPoints();
  ViewPointF previous{o.X, o.Y};
  for (const TeachPathPoint& t : points) {
    const ViewPointF s = ProjectToScreenF(ox + t.X, oy + t.Y, t.Z);
    batch.Add(t.G == 0 ? kPenRapid : kPenProgram, previous, s);
    previous = s;
  }
  batch.Flush();
  const int32_t highlight = ToolpathViewState().TeachHighlightLine;
  PointF before = o;
  for (const TeachPathPoint& t : points) {
    const PointF s = Screen3(ox + t.X, oy + t.Y, t.Z);
    if (t.Line == highlight) {
      GlowLine(g, 0x46FFD200, 0xFFFFD200, before, s);
      FillCircle(g, 0x3CFFD200, s, 18);
      RingCircle(g, 0xFFFFD200, 2.0f, s, 11);
    } else {
      FillCircle(g, t.G == 0 ? 0xC8FFBE3C : 0xFF00E6E6, s, 5);
    }
    before = s;
  }
}

void DrawLineMarker(Gdiplus::Graphics& g, double ox, double oy) {
  const LineSelectionRecord& sel = LineSelection();
  const ToolpathViewInputs& view = ToolpathViewState();
  const LineMarker marker = BuildLineMarker(sel.Marker, sel.SelectedLine, sel.ResumeArmed, sel.ResumeLine,
                                            RunControl().RunState, view.TeachModeShown, UiLanguage());
  if (!marker.Show || !view.SelectedMoveValid) return;
  const uint32_t k = marker.Colour;
  const PointF a = Screen3(view.SelectedMoveStart.X + ox, view.SelectedMoveStart.Y + oy, view.SelectedMoveStart.Z);
  const PointF b = Screen3(view.SelectedMoveEnd.X + ox, view.SelectedMoveEnd.Y + oy, view.SelectedMoveEnd.Z);
  if ((b.X - a.X) * (b.X - a.X) + (b.Y - a.Y) * (b.Y - a.Y) > 1) {
    GlowLine(g, WithAlpha(k, 0x46), k, a, b);
    FillCircle(g, k, b, 6);
  }
  FillCircle(g, WithAlpha(k, 0x3C), a, 22);
  RingCircle(g, k, 2.0f, a, 13);
  FillCircle(g, k, a, 4);

  const auto fontOwner = MakeFont(L"Consolas", 9, Gdiplus::FontStyleBold, Gdiplus::UnitPoint);
  Gdiplus::Font& font = *fontOwner;
  const Gdiplus::SizeF text_size = MeasureCaption(g, marker.Label, font);
  const float text_h = font.GetHeight(&g);
  const Gdiplus::RectF box(a.X + 12, a.Y - text_h - 8, text_size.Width + 8, text_h + 2);
  Gdiplus::SolidBrush fill{Gdiplus::Color(0xBE14140A)};
  g.FillRectangle(&fill, box);
  Gdiplus::Pen frame{Gdiplus::Color(WithAlpha(k, 0xC8)), 1.0f};
  g.DrawRectangle(&frame, box);
  DrawCaption(g, marker.Label, font, k, Gdiplus::RectF(box.X + 3, box.Y, box.Width - 6, box.Height));
}

void DrawStatus(Gdiplus::Graphics& g) {
  Gdiplus::SolidBrush* brush = ForegroundBrush();
  if (!brush) return;
  const ViewCamera& c = CurrentViewCamera();
  const std::wstring text = FormatViewStatus(c.Zoom, c.Azimuth, c.Elevation);
  Gdiplus::RectF clip;
  g.GetVisibleClipBounds(&clip);
  clip.Width -= 12;
  clip.Height -= 8;
  const auto fontOwner = MakeFont(L"Consolas", 9, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
  Gdiplus::Font& font = *fontOwner;
  Gdiplus::Color colour;
  brush->GetColor(&colour);
  DrawCaption(g, text, font, colour.GetValue(), clip, CaptionAlign::Far, CaptionAlign::Far);
}

}  // namespace

ViewPaintContext CreateViewPaintContext(HDC dc) {
  ViewPaintContext ctx;
  ctx.graphics = new Gdiplus::Graphics(dc);
  ctx.graphics->SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  ctx.graphics->SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  ctx.graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
  ctx.pens[0] = RoundPen(0xFF00FAFA, 1.3f).release();
  ctx.pens[1] = RoundPen(0x96FF3C3C, 1.6f).release();
  return ctx;
}

void DestroyViewPaintContext(ViewPaintContext& ctx) {
  for (Gdiplus::Pen*& pen : ctx.pens) {
    delete pen;
    pen = nullptr;
  }
  delete ctx.graphics;
  ctx.graphics = nullptr;
}

void DrawPathTrail(Gdiplus::Graphics& g) {
  const PathTrailRecord& trail = PathTrail();
  const int32_t n = trail.Count;
  if (n < 2) return;
  for (int32_t i = 0; i + 1 < n; ++i) {
    Gdiplus::Pen pen{Gdiplus::Color(TrailSegmentColour(i, n)), 2.0f};
    pen.SetStartCap(Gdiplus::LineCapRound);
    pen.SetEndCap(Gdiplus::LineCapRound);
    const ViewPoint3& a = trail.Points[i];
    const ViewPoint3& b = trail.Points[i + 1];
    g.DrawLine(&pen, Screen3(a.X, a.Y, a.Z), Screen3(b.X, b.Y, b.Z));
  }
}

void PaintToolpathView(ViewPaintContext& ctx) {
  if (!ctx.graphics) return;
  Gdiplus::Graphics& g = *ctx.graphics;
  RefreshToolpathViewInputs();
  StepViewAnimation(NowMs());
  const CardMotionParams& motion = CurrentRuntimeSettings().Motion;
  SetTableHalfExtent(0.5 * motion.TravelX, 0.5 * motion.TravelY);
  // The table shows the travel verdicts; the paint raises none of them.
  DrawMachineTable(g);

  const ProgressInputs progress = CurrentProgressInputs();
  const bool followed = ProgramRunPastFirstLine(progress.CardRunState, progress.CardLine);
  double nowX = 0, nowY = 0;
  if (!followed) CurrentWorkOriginXY(&nowX, &nowY);
  const ViewPoint3 origin = ViewProgramOrigin(followed, nowX, nowY);
  const double ox = origin.X, oy = origin.Y;
  SetPathOrigin(ox, oy);

  const ExecutedRange range = ComputeExecutedRange(progress);
  const ToolpathViewInputs& view = ToolpathViewState();
  const ViewPoint3 machine = MachineToolPoint();
  const ViewPoint3 tool = progress.SimulationRunning
                              ? ViewPoint3{view.SimulatedTool.X + ox, view.SimulatedTool.Y + oy, view.SimulatedTool.Z}
                              : machine;
  const ViewPointF toolScreen = ProjectToScreenF(tool.X, tool.Y, tool.Z);

  Gdiplus::Pen rapid{Gdiplus::Color(0x6EFFBE3C), 1.0f};
  rapid.SetDashStyle(Gdiplus::DashStyleDash);
  auto beforeStart = RoundPen(0x3700FAFA, 1.0f);
  PaintPens pens{&g, {ctx.pens[0], ctx.pens[1], &rapid, beforeStart.get()}};
  const uint32_t drawable = DrawableBlockCount();
  {
    LineBatch batch(PolylineSink{&DrawBatch, &pens});
    if (!view.TeachModeShown) {
      AddProgramPath(batch, CardBlocks().data(), drawable, ox, oy, range, toolScreen);
    } else {
      DrawTeachPath(g, batch, ox, oy);
    }
  }
  DrawLineMarker(g, ox, oy);

  if (TrailWanted(followed, progress, range, CardBlocks().data(), drawable)) {
    AppendPathTrail(machine);
    DrawPathTrail(g);
  } else {
    ClearPathTrail();
  }

  DrawSpindleModel(g, tool.X, tool.Y, tool.Z);

  if (view.OrbitDragActive) {
    const ViewPoint3 pivot = GetOrbitPivot();
    const PointF s = Screen3(pivot.X, pivot.Y, pivot.Z);
    RingCircle(g, 0xE6FFAA28, 1.5f, s, 14);
    FillCircle(g, 0xFFFFAA28, s, 5);
  }
  DrawStatus(g);
}
