// The preview's mouse handling and fits.
#include "preview_interaction.h"

#include <algorithm>
#include <cmath>

#include "machine_inputs.h"
#include "machine_state.h"
#include "program_listing.h"  // DrawableCardBlockCount
#include "main_panel_actions.h"
#include "panel_services.h"
#include "supervisor_tick.h"
#include "table_geometry.h"
#include "toolpath_geometry.h"  // CurrentWorkOriginInputs
#include "teach_mode.h"
#include "work_offsets.h"

namespace {

// Both drag flags can be set at once if a second button goes down mid-drag. PreviewDragMove then
// orbits, because it tests this flag first, and EndDrags clears the two together.
bool g_orbit = false;
bool g_pan = false;
// While this is false, each RunPreviewFits call tries the table fit again. The ClearPreviewFitted
// hook uses that to bring the table view back on the next call.
bool g_fitted = false;

constexpr double kIsoAzimuth = -45.0;
// Together with the 45 degree azimuth this is the true isometric elevation, atan(1/sqrt 2), at
// which the three axes are foreshortened equally.
constexpr double kIsoElevation = 35.264;
constexpr double kOrbitDegreesPerPixel = 0.35;

}  // namespace

ViewRect PreviewViewRect(int width, int height, float s) {
  ViewRect r;
  const int right = static_cast<int>(static_cast<float>(width) - 20 * s);
  // Right of the readout card (2 + 350 wide) and the event log under it,
  // with room for the machine-zero label beside the table's left corner, so
  // neither card hides the label or the tool after a fit.
  int left = static_cast<int>(470 * s);
  // The 200 is plain pixels, not scaled. At scale 1 a width of 600 gives right 580 and only 110
  // pixels beside the cards, so the view takes the full width from 20; a width of 690 leaves
  // exactly 200 and keeps 470.
  if (right - left < 200) left = static_cast<int>(20 * s);
  r.Left = left;
  r.Top = static_cast<int>(50 * s);
  r.Right = right;
  r.Bottom = static_cast<int>(static_cast<float>(height) - 70 * s);
  return r;
}

bool& OrbitDragActive() { return g_orbit; }
bool& PanDragActive() { return g_pan; }
bool& PreviewFitted() { return g_fitted; }
bool& PreviewFitRequested() { return PreviewRefitRequest(); }

PickSources CurrentPickSources() {
  PickSources p;
  // The pointer borrows the block storage instead of copying it, so the result must be used before
  // the card blocks are reloaded. Null always goes with a count of zero.
  p.Blocks = CardBlocks().empty() ? nullptr : CardBlocks().data();
  p.DrawableCount = p.Blocks ? DrawableCardBlockCount() : 0;
  p.MachineX = LivePositions().Machine[0];
  p.MachineY = LivePositions().Machine[1];
  p.WorkZ = LivePositions().Work[2];
  p.Table = CurrentTableGeometry();
  return p;
}

ProgramBox CurrentProgramBox() {
  const ProgramExtentsRecord& e = ProgramExtents();
  return ProgramBox{e.MinX, e.MaxX, e.MinY, e.MaxY, e.MinZ, e.MaxZ};
}

void RunPreviewFits(int width, int height, float scale) {
  if (width <= 0 || height <= 0) return;
  const ViewRect view = PreviewViewRect(width, height, scale);
  ViewCamera& cam = CurrentViewCamera();
  // The table fit has to come before the requested program fit: it writes the camera directly and
  // switches the animation off, which would cancel a program fit started earlier in the same call.
  if (!g_fitted) {
    const TableGeometry table = CurrentTableGeometry();
    double zoom = cam.Zoom, panX = cam.PanX, panY = cam.PanY;
    const bool ok = FitTableToRect(view, kIsoAzimuth, kIsoElevation, table.TravelX, table.TravelY, &zoom, &panX, &panY);
    cam.Azimuth = kIsoAzimuth;
    cam.Elevation = kIsoElevation;
    CurrentViewAnimation().Animating = false;
    cam.Zoom = zoom;
    cam.PanX = panX;
    cam.PanY = panY;
    // A failed fit still sets the iso angles, but leaves the flag false so that the next call
    // tries again.
    g_fitted = ok;
  }
  if (PreviewFitRequested()) {
    // Cleared before the attempt, so a program fit that fails is not repeated on every paint.
    PreviewFitRequested() = false;
    // A started program fit also counts as fitted. Otherwise, after a failed table fit, the next
    // call would overwrite the camera and stop this animation.
    if (StartFitAnimation(view, kIsoAzimuth, kIsoElevation, CurrentProgramBox(), CurrentWorkOriginInputs()))
      g_fitted = true;
  }
}

void BeginPreviewLeftDrag(bool shift) {
  if (!shift) {
    g_orbit = true;
    // The pivot is picked once, at the press, and PreviewDragMove turns about it for the whole
    // drag.
    PickPointUnderCursor(CurrentPickSources());
  } else {
    g_pan = true;
    CurrentViewAnimation().Animating = false;
  }
}

void BeginPanDrag(int x, int y) {
  // PreviewDragMove measures from the stored cursor, so without this the first move would jump by
  // the distance from an older position.
  SetPreviewCursor(x, y);
  g_pan = true;
  CurrentViewAnimation().Animating = false;
}

void EndDrags() {
  g_orbit = false;
  g_pan = false;
}

bool PreviewDragMove(int x, int y) {
  if (!g_orbit && !g_pan) return false;
  const ViewPoint last = GetPreviewCursor();
  const double dx = x - last.X, dy = y - last.Y;
  ViewCamera& cam = CurrentViewCamera();
  if (g_orbit) {
    const ViewPoint3 pivot = GetOrbitPivot();
    // The pivot is projected before and after the turn, and the pan takes up the difference so
    // that it stays under the same pixel. If it went from (400, 300) to (412, 295), the pan
    // changes by (-12, +5).
    const ViewPointF p0 = ProjectToScreenF(pivot.X, pivot.Y, pivot.Z);
    cam.Azimuth = WrapAzimuth(cam.Azimuth + kOrbitDegreesPerPixel * dx);
    cam.Elevation = std::clamp(cam.Elevation + kOrbitDegreesPerPixel * dy, kViewElevationMin, kViewElevationMax);
    const ViewPointF p1 = ProjectToScreenF(pivot.X, pivot.Y, pivot.Z);
    cam.PanX += static_cast<float>(p0.X - p1.X);
    cam.PanY += static_cast<float>(p0.Y - p1.Y);
  } else {
    CurrentViewAnimation().Animating = false;
    cam.PanX += dx;
    cam.PanY += dy;
  }
  // Stored only after the deltas are taken, so that the next move counts just its own distance.
  SetPreviewCursor(x, y);
  return true;
}

void PreviewWheel(int cx, int cy, int delta) {
  CurrentViewAnimation().Animating = false;
  ViewCamera& cam = CurrentViewCamera();
  // One notch of 120 multiplies the zoom by 1.15, a notch back divides by it, and smaller deltas
  // scale smoothly.
  const double f = std::pow(1.15, delta / 120.0);
  // An infinite zoom would give r = 0 and throw the pan onto the cursor.
  if (!(cam.Zoom > 0) || !std::isfinite(cam.Zoom)) return;
  const double zoom = std::clamp(cam.Zoom * f, kViewZoomMin, kViewZoomMax);
  if (!std::isfinite(zoom)) return;
  // The ratio comes from the clamped zoom, not from f, so at a zoom limit r is 1 and the pan stays
  // put. With cx 500, PanX 300 and r 1.15, PanX becomes 270, which holds the point under the
  // cursor.
  const double r = zoom / cam.Zoom;
  cam.PanX = cx - r * (cx - cam.PanX);
  cam.PanY = cy - r * (cy - cam.PanY);
  cam.Zoom = zoom;
}

// Tries the teach path, then the loaded program, then the table. The camera itself is not written
// here; only the animation targets are.
void FitPreviewToProgram(const ViewRect& view, double a, double e) {
  ViewAnimation& anim = CurrentViewAnimation();
  const SupervisorPanelHooks& hooks = SupervisorPanelValues();
  const bool teach = hooks.TeachModeShown && hooks.TeachModeShown();
  const std::vector<TeachPathPoint>& points = TeachPathPoints();
  if (teach && !points.empty()) {
    // Starting from zero keeps the work origin in the box: points with X from 10 to 50 give 0 to
    // 50.
    double minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
    for (const TeachPathPoint& p : points) {
      minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
      minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
      minZ = std::min(minZ, p.Z), maxZ = std::max(maxZ, p.Z);
    }
    double ox = 0, oy = 0;
    // The work origin shifts only X and Y of the box; Z goes to the fit as taught.
    GetWorkOriginXY(CurrentWorkOriginInputs(), &ox, &oy);
    double zoom = 0, panX = 0, panY = 0;
    if (FitBoxToRect(view, a, e, minX + ox, maxX + ox, minY + oy, maxY + oy, minZ, maxZ, 0.78, &zoom, &panX, &panY)) {
      anim.TargetAzimuth = WrapAzimuth(a);
      anim.TargetElevation = e;
      anim.TargetZoom = zoom;
      anim.TargetPanX = panX;
      anim.TargetPanY = panY;
      anim.Animating = true;
      return;
    }
  }
  if (LoadedProgram().Loaded && StartFitAnimation(view, a, e, CurrentProgramBox(), CurrentWorkOriginInputs())) return;
  const ViewCamera& cam = CurrentViewCamera();
  const TableGeometry table = CurrentTableGeometry();
  double zoom = cam.Zoom, panX = cam.PanX, panY = cam.PanY;
  // The result is not checked: the animation starts either way, with zoom and pan seeded from the
  // present camera.
  FitTableToRect(view, a, e, table.TravelX, table.TravelY, &zoom, &panX, &panY);
  anim.TargetAzimuth = WrapAzimuth(a);
  anim.TargetElevation = e;
  anim.TargetZoom = zoom;
  anim.TargetPanX = panX;
  anim.TargetPanY = panY;
  anim.Animating = true;
}

bool PreviewCubeItem(int item, const ViewRect& view) {
  double a = 0, e = 0;
  if (!ViewCubeFaceAngles(item, &a, &e)) return false;
  EndDrags();
  FitPreviewToProgram(view, a, e);
  return true;
}

void PreviewFitButton(const ViewRect& view) {
  StopSimulationAndRewind();
  // A pan still marked active would cancel the new animation on the next mouse move.
  EndDrags();
  FitPreviewToProgram(view, kIsoAzimuth, kIsoElevation);
}

void InstallPreviewHooks() {
  SupervisorPanelHooks& h = SupervisorPanelValues();
  h.CameraAzimuth = [] { return CurrentViewCamera().Azimuth; };
  h.CameraElevation = [] { return CurrentViewCamera().Elevation; };
  h.CameraZoom = [] { return CurrentViewCamera().Zoom; };
  h.CameraPanX = [] { return CurrentViewCamera().PanX; };
  h.CameraPanY = [] { return CurrentViewCamera().PanY; };
  h.CameraAnimating = [] { return CurrentViewAnimation().Animating; };
  h.OrbitDragging = [] { return g_orbit; };
  h.PanDragging = [] { return g_pan; };
  InputHooks().ClearPreviewFitted = [] { g_fitted = false; };
}

void ResetPreviewInteractionForTest() {
  g_orbit = g_pan = g_fitted = false;
  PreviewFitRequested() = false;
}
