// The toolpath view: the 3D preview painted into the main panel's back
// buffer on every full paint. What shows only changes with the camera, the
// program or the panel (frame, table, grid, the program path in its base
// pens, the border) is kept in the scene layer; the executed feed moves are
// drawn over a copy of it, the progress layer, as the run goes on; each
// paint copies that in one transfer and draws the live parts over it: the
// block in execution up to the tool, the teach path, the selected-line
// marker, the rapid trail, the spindle model, the orbit pivot and the status
// line. Lines go through the rasterizer, which costs the pixels it touches
// (GDI+ under Wine costs each call's bounding box). What to draw with which
// pen is toolpath_geometry.h's, when to draw the layers again
// toolpath_layers.h's. GUI thread only.
#include "panel_operations_win.h"

#include "caption_fit_win.h"
#include "fonts_win.h"
#include "kept_pieces_win.h"
#include "machine_inputs.h"
#include "machine_state.h"
#include "paint_interlude.h"
#include "path_bands.h"
#include "path_raster.h"
#include "raster_bitmap_win.h"
#include "table_drawing_win.h"
#include "teach_mode.h"
#include "theme_win.h"
#include "toolpath_geometry.h"
#include "toolpath_view_inputs.h"
#include "ui_texts.h"

#include <algorithm>
#include <memory>

namespace {

using Gdiplus::PointF;

PointF P(const ViewPointF& p) { return PointF(p.X, p.Y); }
PointF Screen3(double x, double y, double z) { return P(ProjectToScreenF(x, y, z)); }
RasterPoint R(const ViewPointF& p) { return RasterPoint{p.X, p.Y}; }

struct KeptLayers {
  // The panel's clear and card alone (the large translucent fill), which
  // only the size and the theme change; every scene starts as its copy.
  RasterBitmap frame;
  bool frameValid = false;
  PreviewFrame frameKey;
  RasterBitmap scene;
  RasterBitmap progress;
  bool sceneValid = false;
  SceneKey key;
  ProgressLayerState progressState;
  // What walks and draws the path (its memory kept between paints).
  PathBands bands;
  // The card blocks as the walks read them, made once per program.
  std::vector<PathPoint> points;
  const void* pointsBlocks = nullptr;
  uint64_t pointsRevision = 0;
};

KeptLayers& Layers() {
  static KeptLayers layers;
  return layers;
}

double g_layers_ms = 0;  // the last paint's redraw of the kept layers, ms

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

// The lines of the live parts: on the target's pixels when it is a DIB
// section (their cost follows their length on screen), else through GDI+.
class LiveLines {
 public:
  LiveLines(const RasterCanvas& pixels, Gdiplus::Graphics& g) : g_(g), canvas_(pixels) {
    raster_ = pixels.pixels != nullptr;
    if (raster_) {
      g.Flush(Gdiplus::FlushIntentionSync);
      GdiFlush();
    }
  }
  void Line(ViewPointF a, ViewPointF b, uint32_t argb, float width, bool roundEnds) {
    if (raster_) {
      RasterLine(canvas_, R(a), R(b), argb, width);
      if (roundEnds) {
        RasterFillDisc(canvas_, R(a), width, argb);
        RasterFillDisc(canvas_, R(b), width, argb);
      }
      return;
    }
    Gdiplus::Pen pen{Gdiplus::Color(argb), width};
    if (roundEnds) {
      pen.SetStartCap(Gdiplus::LineCapRound);
      pen.SetEndCap(Gdiplus::LineCapRound);
    }
    g_.DrawLine(&pen, P(a), P(b));
  }
  // The target's pixels, null when GDI+ draws the lines.
  RasterCanvas* Canvas() { return raster_ ? &canvas_ : nullptr; }
  void Polyline(const ViewPointF* points, int32_t n, const RasterPen& pen) {
    if (n < 2) return;
    if (raster_) {
      RasterStroke stroke(canvas_, pen);
      stroke.MoveTo(R(points[0]));
      for (int32_t i = 1; i < n; ++i) stroke.LineTo(R(points[i]));
      return;
    }
    Gdiplus::Pen p{Gdiplus::Color(pen.argb), pen.width};
    if (pen.dashOn > 0) p.SetDashStyle(Gdiplus::DashStyleDash);
    for (int32_t i = 1; i < n; ++i) g_.DrawLine(&p, P(points[i - 1]), P(points[i]));
  }

 private:
  Gdiplus::Graphics& g_;
  RasterCanvas canvas_;
  bool raster_ = false;
};

// Where the interludes of a long walk go.
const PathCheckpoint& Interludes() {
  static const PathCheckpoint checkpoint{[](void*) { return PaintInterlude(); }, nullptr};
  return checkpoint;
}

// The test hook's extra time, spent in slices as a long walk is; false when
// it gave way to input.
bool SlowDownForTest() {
  const uint32_t ms = PaintSlowdownForTest();
  if (ms == 0) return true;
  const DWORD until = GetTickCount() + ms;
  while (static_cast<int32_t>(until - GetTickCount()) > 0) {
    Sleep(2);
    if (!PaintInterlude()) return false;
  }
  return true;
}

// The colour the panel shows where nothing else is drawn.
uint32_t PanelFace(const PreviewFrame& f) { return f.Fill ? RasterOver(f.Fill, f.Background) : f.Background; }

SceneKey CurrentSceneKey(const ViewPaintContext& ctx, bool pathShown, int64_t start, double ox, double oy) {
  SceneKey k;
  k.Width = ctx.width;
  k.Height = ctx.height;
  k.Frame = ctx.frame;
  k.Light = IsLightBackground(PanelBackgroundColour());
  k.Camera = CurrentViewCamera();
  k.Table = CurrentTableGeometry();
  const TableHalfExtent half = GetTableHalfExtent();
  k.HalfX = half.HalfX;
  k.HalfY = half.HalfY;
  k.ProgramOutsideTravel = AlarmFlags().ProgramOutsideTravel;
  k.Language = UiLanguage();
  const ToolSensorPlace sensor = CurrentToolSensorPlace();
  k.SensorShown = sensor.Shown;
  k.SensorX = sensor.X;
  k.SensorY = sensor.Y;
  k.SensorInsideProgram = sensor.InsideProgram;
  k.PathShown = pathShown;
  k.Blocks = CardBlocks().data();
  k.BlocksRevision = CardBlocksRevision();
  k.Drawable = DrawableBlockCount();
  k.Start = start;
  k.OriginX = ox;
  k.OriginY = oy;
  return k;
}

// The path points of the drawable card blocks, made again when they changed.
const PathPoint* CurrentPathPoints(KeptLayers& layers, uint32_t drawable) {
  const BlockRecord* blocks = CardBlocks().empty() ? nullptr : CardBlocks().data();
  if (layers.pointsBlocks != blocks || layers.pointsRevision != CardBlocksRevision() ||
      layers.points.size() != (blocks ? drawable : 0)) {
    BuildPathPoints(blocks, drawable, &layers.points);
    layers.pointsBlocks = blocks;
    layers.pointsRevision = CardBlocksRevision();
  }
  return layers.points.empty() ? nullptr : layers.points.data();
}

PathProjection CurrentProjection(double ox, double oy) {
  return MakePathProjection(CurrentViewCamera(), GetViewRotation(), ox, oy);
}

void DrawFrame(KeptLayers& layers, const SceneKey& key) {
  const PreviewFrame& f = key.Frame;
  const bool kept = layers.frameValid && layers.frame.width() == key.Width && layers.frame.height() == key.Height &&
                    layers.frameKey.Background == f.Background && layers.frameKey.Fill == f.Fill &&
                    layers.frameKey.Radius == f.Radius;
  if (!kept && layers.frame.Ensure(key.Width, key.Height)) {
    RasterCanvas canvas = layers.frame.Canvas();
    RasterFill(canvas, f.Background);
    if (f.Fill) {
      RasterFillRoundRect(canvas, 1, 1, static_cast<float>(key.Width - 2), static_cast<float>(key.Height - 2),
                          f.Radius, f.Fill, f.Fill);
    }
    layers.frameValid = true;
    layers.frameKey = f;
  }
  layers.scene.CopyFrom(layers.frame);
}

// False when the walk gave way to waiting input: the scene is not whole.
bool DrawScene(KeptLayers& layers, const SceneKey& key) {
  RasterCanvas canvas = layers.scene.Canvas();
  const PreviewFrame& f = key.Frame;
  DrawFrame(layers, key);
  {
    const std::unique_ptr<Gdiplus::Bitmap> surface = SurfaceOver(canvas);
    if (!surface) return false;
    Gdiplus::Graphics g(surface.get());
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    DrawMachineTable(g, canvas);
    g.Flush(Gdiplus::FlushIntentionSync);
  }
  GdiFlush();
  bool whole = true;
  if (key.PathShown) {
    PathWalkOver over;
    over.Points = CurrentPathPoints(layers, key.Drawable);
    over.Count = key.Drawable;
    over.Projection = CurrentProjection(key.OriginX, key.OriginY);
    over.Start = key.Start;
    over.Width = static_cast<float>(key.Width);
    over.Height = static_cast<float>(key.Height);
    whole = layers.bands.Draw(canvas, PreviewPathPens(PanelFace(f)), PreviewPathWalk(over), Interludes());
  }
  whole = whole && SlowDownForTest();
  const float w = static_cast<float>(key.Width - 2), h = static_cast<float>(key.Height - 2);
  if (f.Glow) RasterStrokeRoundRect(canvas, 1, 1, w, h, f.Radius, f.Glow, f.GlowWidth);
  if (f.Border) RasterStrokeRoundRect(canvas, 1, 1, w, h, f.Radius, f.Border, f.BorderWidth);
  return whole;
}

// The layer the paint copies: the scene, or the scene with the executed
// moves of [start, upTo) over it. *whole is cleared when the walk gave way
// to waiting input (the layer is then drawn again from the scene next time).
const RasterBitmap& ShownLayer(KeptLayers& layers, int64_t start, int64_t upTo, double ox, double oy, bool* whole) {
  if (upTo <= start || !*whole) return layers.scene;
  if (!layers.progress.Ensure(layers.scene.width(), layers.scene.height())) return layers.scene;
  const ProgressPlan plan = PlanProgress(layers.progressState, start, upTo);
  if (plan.Reset) layers.progress.CopyFrom(layers.scene);
  if (plan.Draws()) {
    RasterCanvas canvas = layers.progress.Canvas();
    PathWalkOver over;
    over.Points = CurrentPathPoints(layers, layers.key.Drawable);
    over.Count = layers.key.Drawable;
    over.Projection = CurrentProjection(ox, oy);
    over.Executed = true;
    over.From = plan.From;
    over.To = plan.To;
    over.Width = static_cast<float>(layers.key.Width);
    over.Height = static_cast<float>(layers.key.Height);
    if (!layers.bands.Draw(canvas, PreviewPathPens(PanelFace(layers.key.Frame)), PreviewPathWalk(over),
                           Interludes())) {
      layers.progressState = ProgressLayerState{};
      *whole = false;
      return layers.progress;
    }
  }
  layers.progressState = AfterProgress(layers.progressState, plan, start);
  return layers.progress;
}

// The block in execution from the motion point before it up to the tool.
void DrawBlockInExecution(LiveLines& lines, const ExecutedRange& range, uint32_t drawable, double ox, double oy,
                          ViewPointF tool, uint32_t executedColour) {
  const int64_t i = range.InExecution();
  if (i < 0 || i < range.Start || i >= static_cast<int64_t>(drawable)) return;
  const BlockRecord* blocks = CardBlocks().data();
  if (blocks[i].Mode != 1) return;
  for (int64_t k = i - 1; k >= 0; --k) {
    if (blocks[k].Mode > 1) continue;
    lines.Line(ProjectToScreenF(blocks[k].X + ox, blocks[k].Y + oy, blocks[k].Z), tool, executedColour, 1.6f, false);
    return;
  }
}

void DrawTeachPath(Gdiplus::Graphics& g, LiveLines& lines, double ox, double oy, uint32_t face) {
  const ViewPointF o = ProjectToScreenF(ox, oy, 0);
  lines.Line({o.X - 6, o.Y}, {o.X + 6, o.Y}, 0xC8FFFFFFu, 1.4f, false);
  lines.Line({o.X, o.Y - 6}, {o.X, o.Y + 6}, 0xC8FFFFFFu, 1.4f, false);
  const std::vector<TeachPathPoint>& points = TeachPathPoints();
  const PathPens pens = PreviewPathPens(face);
  ViewPointF previous = o;
  for (const TeachPathPoint& t : points) {
    const ViewPointF s = ProjectToScreenF(ox + t.X, oy + t.Y, t.Z);
    const ViewPointF segment[2] = {previous, s};
    lines.Polyline(segment, 2, pens.pen[t.G == 0 ? kPenRapid : kPenProgram]);
    previous = s;
  }
  const int32_t highlight = ToolpathViewState().TeachHighlightLine;
  ViewPointF before = o;
  for (const TeachPathPoint& t : points) {
    const ViewPointF s = ProjectToScreenF(ox + t.X, oy + t.Y, t.Z);
    if (t.Line == highlight) {
      lines.Line(before, s, 0x46FFD200u, 6.0f, true);
      lines.Line(before, s, 0xFFFFD200u, 2.2f, true);
    }
    before = s;
  }
  for (const TeachPathPoint& t : points) {
    const PointF s = Screen3(ox + t.X, oy + t.Y, t.Z);
    if (t.Line == highlight) {
      FillCircle(g, 0x3CFFD200, s, 18);
      RingCircle(g, 0xFFFFD200, 2.0f, s, 11);
    } else {
      FillCircle(g, t.G == 0 ? 0xC8FFBE3C : 0xFF00E6E6, s, 5);
    }
  }
}

// The selected program line's marker; its line first, then (with GDI+) the
// rings and the label.
struct MarkerPlace {
  LineMarker marker;
  ViewPointF a, b;
};

bool MarkerOfSelectedLine(double ox, double oy, MarkerPlace* out) {
  const LineSelectionRecord& sel = LineSelection();
  const ToolpathViewInputs& view = ToolpathViewState();
  out->marker = BuildLineMarker(sel.Marker, sel.SelectedLine, sel.ResumeArmed, sel.ResumeLine, RunControl().RunState,
                                view.TeachModeShown, UiLanguage());
  if (!out->marker.Show || !view.SelectedMoveValid) return false;
  out->a = ProjectToScreenF(view.SelectedMoveStart.X + ox, view.SelectedMoveStart.Y + oy, view.SelectedMoveStart.Z);
  out->b = ProjectToScreenF(view.SelectedMoveEnd.X + ox, view.SelectedMoveEnd.Y + oy, view.SelectedMoveEnd.Z);
  return true;
}

bool MarkerHasLine(const MarkerPlace& m) {
  const float dx = m.b.X - m.a.X, dy = m.b.Y - m.a.Y;
  return dx * dx + dy * dy > 1;
}

void DrawMarkerLine(LiveLines& lines, const MarkerPlace& m) {
  if (!MarkerHasLine(m)) return;
  const uint32_t k = m.marker.Colour;
  lines.Line(m.a, m.b, WithAlpha(k, 0x46), 6.0f, true);
  lines.Line(m.a, m.b, k, 2.2f, true);
}

void DrawMarkerRings(Gdiplus::Graphics& g, const MarkerPlace& m) {
  const uint32_t k = m.marker.Colour;
  const PointF a = P(m.a);
  if (MarkerHasLine(m)) FillCircle(g, k, P(m.b), 6);
  FillCircle(g, WithAlpha(k, 0x3C), a, 22);
  RingCircle(g, k, 2.0f, a, 13);
  FillCircle(g, k, a, 4);

  const auto fontOwner = MakeFont(L"Consolas", 9, Gdiplus::FontStyleBold, Gdiplus::UnitPoint);
  Gdiplus::Font& font = *fontOwner;
  const Gdiplus::SizeF text_size = MeasureCaption(g, m.marker.Label, font);
  const float text_h = font.GetHeight(&g);
  const Gdiplus::RectF box(a.X + 12, a.Y - text_h - 8, text_size.Width + 8, text_h + 2);
  Gdiplus::SolidBrush fill{Gdiplus::Color(0xBE14140A)};
  g.FillRectangle(&fill, box);
  Gdiplus::Pen frame{Gdiplus::Color(WithAlpha(k, 0xC8)), 1.0f};
  g.DrawRectangle(&frame, box);
  DrawCaption(g, m.marker.Label, font, k, Gdiplus::RectF(box.X + 3, box.Y, box.Width - 6, box.Height));
}

void DrawTrail(LiveLines& lines) {
  const PathTrailRecord& trail = PathTrail();
  for (int32_t i = 0; i + 1 < trail.Count; ++i) {
    const ViewPoint3& a = trail.Points[i];
    const ViewPoint3& b = trail.Points[i + 1];
    lines.Line(ProjectToScreenF(a.X, a.Y, a.Z), ProjectToScreenF(b.X, b.Y, b.Z), TrailSegmentColour(i, trail.Count),
               2.0f, true);
  }
}

void DrawStatus(Gdiplus::Graphics& g, const RasterCanvas& pixels) {
  Gdiplus::SolidBrush* brush = ForegroundBrush();
  if (!brush) return;
  const ViewCamera& c = CurrentViewCamera();
  const std::wstring text = FormatViewStatus(c.Zoom, c.Azimuth, c.Elevation);
  Gdiplus::RectF clip;
  g.GetVisibleClipBounds(&clip);
  clip.Width -= 12;
  clip.Height -= 8;
  // The line stands in the bottom right corner: a box of its own there
  // keeps the kept piece small and places it as the whole clip would.
  const float w = std::min(clip.Width, 720.0f), h = std::min(clip.Height, 60.0f);
  clip = Gdiplus::RectF(clip.X + clip.Width - w, clip.Y + clip.Height - h, w, h);
  const auto fontOwner = MakeFont(L"Consolas", 9, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
  Gdiplus::Font& font = *fontOwner;
  Gdiplus::Color colour;
  brush->GetColor(&colour);
  const PiecePaint paint{&g, pixels, PanelRect{0, 0, pixels.width, pixels.height}};
  DrawKeptCaption(paint, text, font, colour.GetValue(), clip, CaptionAlign::Far, CaptionAlign::Far);
}

}  // namespace

double LastPreviewLayersMs() { return g_layers_ms; }

double PaintClockMs() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

ViewPaintContext CreateViewPaintContext(HDC dc, const RasterCanvas* pixels) {
  ViewPaintContext ctx;
  ctx.dc = dc;
  if (pixels) ctx.pixels = *pixels;
  BITMAP bitmap{};
  HGDIOBJ selected = dc ? GetCurrentObject(dc, OBJ_BITMAP) : nullptr;
  if (selected && GetObjectW(selected, sizeof bitmap, &bitmap) == sizeof bitmap) {
    ctx.width = bitmap.bmWidth;
    ctx.height = bitmap.bmHeight;
  }
  ctx.frame.Background = PanelBackgroundColour() | 0xFF000000u;
  if (ctx.pixels.pixels) ctx.surface = SurfaceOver(ctx.pixels).release();
  ctx.graphics = ctx.surface ? new Gdiplus::Graphics(ctx.surface) : new Gdiplus::Graphics(dc);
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
  delete ctx.surface;
  ctx.surface = nullptr;
}

bool PaintToolpathView(ViewPaintContext& ctx) {
  if (!ctx.graphics || ctx.width <= 0 || ctx.height <= 0) return true;
  Gdiplus::Graphics& g = *ctx.graphics;
  RefreshToolpathViewInputs();
  StepViewAnimation(NowMs());
  const CardMotionParams& motion = CurrentRuntimeSettings().Motion;
  SetTableHalfExtent(0.5 * motion.TravelX, 0.5 * motion.TravelY);
  // The table shows the travel verdicts; the paint raises none of them.

  const ProgressInputs progress = CurrentProgressInputs();
  const bool followed = ProgramRunPastFirstLine(progress.CardRunState, progress.CardLine);
  double nowX = 0, nowY = 0;
  if (!followed) CurrentWorkOriginXY(&nowX, &nowY);
  const ViewPoint3 origin = ViewProgramOrigin(followed, nowX, nowY);
  const double ox = origin.X, oy = origin.Y;
  SetPathOrigin(ox, oy);

  const ExecutedRange range = ComputeExecutedRange(progress);
  const ToolpathViewInputs& view = ToolpathViewState();
  const uint32_t drawable = DrawableBlockCount();
  KeptLayers& layers = Layers();
  const SceneKey key = CurrentSceneKey(ctx, !view.TeachModeShown, range.Start, ox, oy);
  if (!layers.scene.Ensure(ctx.width, ctx.height)) return true;
  bool whole = true;
  const double layersFrom = PaintClockMs();
  if (!layers.sceneValid || !SceneKeysMatch(layers.key, key)) {
    layers.key = key;
    layers.progressState = ProgressLayerState{};
    // Cut short for waiting input: shown as it stands, drawn whole next time.
    layers.sceneValid = whole = DrawScene(layers, key);
  }
  // Executed whole: the blocks before the one in execution.
  const int64_t upTo = key.PathShown && range.End > 0 ? std::min<int64_t>(range.InExecution(), drawable) : 0;
  const RasterBitmap& shown = ShownLayer(layers, range.Start, upTo, layers.key.OriginX, layers.key.OriginY, &whole);
  g_layers_ms = PaintClockMs() - layersFrom;
  g.Flush(Gdiplus::FlushIntentionSync);
  BitBlt(ctx.dc, 0, 0, ctx.width, ctx.height, shown.dc(), 0, 0, SRCCOPY);

  const ViewPoint3 machine = MachineToolPoint();
  const ViewPoint3 tool = progress.SimulationRunning
                              ? ViewPoint3{view.SimulatedTool.X + ox, view.SimulatedTool.Y + oy, view.SimulatedTool.Z}
                              : machine;
  const ViewPointF toolScreen = ProjectToScreenF(tool.X, tool.Y, tool.Z);
  const uint32_t face = PanelFace(ctx.frame);
  const bool trail = TrailWanted(followed, progress, range, CardBlocks().data(), drawable);
  if (trail) {
    AppendPathTrail(machine);
  } else {
    ClearPathTrail();
  }
  MarkerPlace marker;
  const bool markerShown = MarkerOfSelectedLine(ox, oy, &marker);

  // Lines first (they may go straight to the pixels), then GDI+ over them.
  LiveLines lines(ctx.pixels, g);
  if (key.PathShown) {
    DrawBlockInExecution(lines, range, drawable, ox, oy, toolScreen, PreviewPathPens(face).pen[kPenExecuted].argb);
  }
  if (markerShown) DrawMarkerLine(lines, marker);
  if (trail) DrawTrail(lines);
  if (view.TeachModeShown) DrawTeachPath(g, lines, ox, oy, face);
  if (markerShown) DrawMarkerRings(g, marker);

  // What GDI+ drew goes out before the model's faces meet the pixels.
  g.Flush(Gdiplus::FlushIntentionSync);
  GdiFlush();
  DrawSpindleModel(g, lines.Canvas(), tool.X, tool.Y, tool.Z);

  if (view.OrbitDragActive) {
    const ViewPoint3 pivot = GetOrbitPivot();
    const PointF s = Screen3(pivot.X, pivot.Y, pivot.Z);
    RingCircle(g, 0xE6FFAA28, 1.5f, s, 14);
    FillCircle(g, 0xFFFFAA28, s, 5);
  }
  DrawStatus(g, ctx.pixels);
  return whole;
}
