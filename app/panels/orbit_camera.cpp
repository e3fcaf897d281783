// The orbit camera of the 3D toolpath preview. The math is free functions
// over the camera, the rotation cache and the animation passed in; the
// preview's own camera, animation, pivot and cursor live in one state
// record below, reached through the functions of the header. GUI thread
// only; nothing allocates.
#include "orbit_camera.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;

constexpr uint32_t kMaxDrawableBlocks = 999999;  // the drawable count never exceeds this
constexpr uint32_t kMaxPickSamples = 400000;     // records one pick examines at most
constexpr double kPickRadiusSq = 625.0;          // 25 px, squared
constexpr double kFlatViewSin = 0.08;            // |sin e| at or below: the Z = 0 plane is seen edge-on

constexpr double kTableFitMargin = 0.92;  // share of the view the table fills
constexpr double kTableBoxHeight = 50.0;  // mm above the table framed with it
constexpr double kProgramFitMargin = 0.78;
constexpr double kMinBoxSpan = 10.0;  // mm: a shorter program side is framed as this
constexpr int kMinViewSide = 50;      // px

constexpr float kScreenLimit = 1073741824.0f;  // 2^30 px: far off screen, well inside int

struct OrbitCameraState {
  ViewCamera camera;
  ViewRotation rotation;    // cache for camera's angles
  ViewAnimation animation;  // initially aimed at the initial camera, not animating
  AnimationClock clock;
  ViewPoint3 pivot;          // OrbitPivot, table frame mm
  ViewPoint cursor;          // PreviewCursor, client px
  TableHalfExtent half;      // mm
  PathOrigin path_origin;    // table frame mm
};

OrbitCameraState& State() {
  static OrbitCameraState state;
  return state;
}

// The screen-space horizontal (u) and vertical (w = v sin e + z cos e)
// coordinates of a point before zoom and pan.
struct ViewUW {
  double U, W;
};

ViewUW ToViewPlane(const ViewRotation& r, double x, double y, double z) {
  const double u = r.CosAzimuth * x - r.SinAzimuth * y;
  const double v = r.SinAzimuth * x + r.CosAzimuth * y;
  return {u, v * r.SinElevation + z * r.CosElevation};
}

int RoundScreen(float value) {
  if (std::isnan(value)) return -static_cast<int>(kScreenLimit);
  const float rounded = std::floor(value + 0.5f);
  return static_cast<int>(std::clamp(rounded, -kScreenLimit, kScreenLimit));
}

// Zoom and pan that put the bounding rectangle of the projected points in
// the middle of view, filling margin of it along the tighter axis. A span
// below minSpan counts as spanFloor. Outputs only on success.
bool FitPointsToRect(const ViewRect& view, double azimuth, double elevation, const ViewPoint3* points, int count,
                     double minSpan, double spanFloor, double margin, double* zoom, double* panX, double* panY) {
  // In double: the int differences and sums could overflow.
  const double w = static_cast<double>(view.Right) - view.Left;
  const double h = static_cast<double>(view.Bottom) - view.Top;
  if (w < kMinViewSide || h < kMinViewSide) return false;

  ViewRotation r;
  RefreshViewRotation(&r, azimuth, elevation);
  double min_u = 0, max_u = 0, min_w = 0, max_w = 0;
  for (int i = 0; i < count; ++i) {
    const ViewUW p = ToViewPlane(r, points[i].X, points[i].Y, points[i].Z);
    if (i == 0 || p.U < min_u) min_u = p.U;
    if (i == 0 || p.U > max_u) max_u = p.U;
    if (i == 0 || p.W < min_w) min_w = p.W;
    if (i == 0 || p.W > max_w) max_w = p.W;
  }
  double span_u = max_u - min_u;
  double span_w = max_w - min_w;
  if (span_u < minSpan) span_u = spanFloor;
  if (span_w < minSpan) span_w = spanFloor;

  const double z = std::clamp(std::min(w * margin / span_u, h * margin / span_w), kViewZoomMin, kViewZoomMax);
  const double px = 0.5 * (static_cast<double>(view.Left) + view.Right) - 0.5 * (max_u + min_u) * z;
  const double py = 0.5 * (static_cast<double>(view.Top) + view.Bottom) + 0.5 * (max_w + min_w) * z;
  // NaN angles, margin or coordinates would hand the camera a NaN it never eases out of.
  if (!std::isfinite(z) || !std::isfinite(px) || !std::isfinite(py)) return false;
  if (zoom) *zoom = z;
  if (panX) *panX = px;
  if (panY) *panY = py;
  return true;
}

}  // namespace

double WrapAzimuth(double degrees) {
  double a = std::fmod(degrees + 180.0, 360.0);
  if (a < 0) a += 360.0;
  a -= 180.0;
  // A value just below -180 wraps to 360 - tiny, which rounds to 360.
  if (a >= 180.0) a -= 360.0;
  return a;
}

void RefreshViewRotation(ViewRotation* rotation, double azimuth, double elevation) {
  if (rotation->Valid && rotation->Azimuth == azimuth && rotation->Elevation == elevation) return;
  const double a = azimuth * kDegToRad;
  const double e = elevation * kDegToRad;
  rotation->Azimuth = azimuth;
  rotation->Elevation = elevation;
  rotation->CosAzimuth = std::cos(a);
  rotation->SinAzimuth = std::sin(a);
  rotation->CosElevation = std::cos(e);
  rotation->SinElevation = std::sin(e);
  rotation->Valid = true;
}

ViewPointF ProjectPointF(const ViewCamera& camera, const ViewRotation& rotation, double x, double y, double z) {
  const ViewUW p = ToViewPlane(rotation, x, y, z);
  ViewPointF s;
  s.X = static_cast<float>(p.U * camera.Zoom + camera.PanX);
  s.Y = static_cast<float>(camera.PanY - p.W * camera.Zoom);
  return s;
}

ViewPoint RoundViewPoint(ViewPointF p) {
  ViewPoint s;
  s.X = RoundScreen(p.X);
  s.Y = RoundScreen(p.Y);
  return s;
}

uint32_t PickStride(uint32_t drawableCount) {
  return drawableCount <= kMaxPickSamples ? 1 : drawableCount / kMaxPickSamples + 1;
}

// The path is examined as the projected segments between successive sampled
// points; the nearest point of a segment is previous + t d with
// t = ((cursor - previous) . d) / (d . d) clamped to [0, 1], and the 3D
// candidate is the same share of the way between the two 3D points.
ViewPoint3 PickPoint(const ViewCamera& camera, const ViewRotation& rotation, const PickSources& sources,
                     double pathOriginX, double pathOriginY, int cursorX, int cursorY) {
  const double cx = cursorX;
  const double cy = cursorY;
  const uint32_t n = sources.Blocks ? std::min(sources.DrawableCount, kMaxDrawableBlocks) : 0;
  const uint32_t stride = PickStride(n);

  double best = kPickRadiusSq;
  bool found = false;
  ViewPoint3 candidate;
  bool have_previous = false;
  ViewPoint3 previous;
  double prev_x = 0, prev_y = 0;  // previous point on screen, px
  for (uint32_t i = 0; i < n; i += stride) {
    const BlockRecord& record = sources.Blocks[i];
    // Only what the toolpath view draws: motion blocks, rapid or feed. A
    // tool-change block's mode holds a tool number.
    if (record.Kind != 1 || record.Mode > 1) continue;
    const ViewPoint3 p{record.X + pathOriginX, record.Y + pathOriginY, record.Z};
    const ViewPointF s = ProjectPointF(camera, rotation, p.X, p.Y, p.Z);
    const double sx = s.X;
    const double sy = s.Y;
    if (!have_previous) {
      previous = p;
      prev_x = sx;
      prev_y = sy;
      have_previous = true;
    }
    const double dx = sx - prev_x;
    const double dy = sy - prev_y;
    const double dd = dx * dx + dy * dy;
    double t = 0;
    if (dd > 1e-9) t = std::clamp(((cx - prev_x) * dx + (cy - prev_y) * dy) / dd, 0.0, 1.0);
    const double qx = prev_x + t * dx - cx;
    const double qy = prev_y + t * dy - cy;
    const double dist = qx * qx + qy * qy;
    if (dist < best) {
      best = dist;
      found = true;
      candidate.X = previous.X + t * (p.X - previous.X);
      candidate.Y = previous.Y + t * (p.Y - previous.Y);
      candidate.Z = previous.Z + t * (p.Z - previous.Z);
    }
    previous = p;
    prev_x = sx;
    prev_y = sy;
  }

  const ViewPoint3 machine{sources.MachineX + TableShiftX(sources.Table), sources.MachineY + TableShiftY(sources.Table),
                           static_cast<double>(sources.WorkZ)};
  const ViewPointF m = ProjectPointF(camera, rotation, machine.X, machine.Y, machine.Z);
  const double mx = m.X - cx;
  const double my = m.Y - cy;
  if (mx * mx + my * my < best) return machine;
  if (found) return candidate;

  // Nothing near: invert the projection onto a plane. A = w, B = u of the
  // cursor; on Z = 0, v = A / sin e; seen edge-on, the point of the screen
  // plane through the origin (v = A sin e, z = A cos e).
  const double zoom = camera.Zoom > 1e-9 ? camera.Zoom : 1.0;
  const double a = (camera.PanY - cy) / zoom;
  const double b = (cx - camera.PanX) / zoom;
  const double ca = rotation.CosAzimuth, sa = rotation.SinAzimuth;
  const double ce = rotation.CosElevation, se = rotation.SinElevation;
  if (std::fabs(se) <= kFlatViewSin) return {b * ca + a * se * sa, a * se * ca - b * sa, a * ce};
  const double v = a / se;
  return {b * ca + v * sa, v * ca - b * sa, 0.0};
}

bool FitTableToRect(const ViewRect& view, double azimuth, double elevation, double travelX, double travelY,
                    double* zoom, double* panX, double* panY) {
  const double hx = 0.5 * travelX;
  const double hy = 0.5 * travelY;
  if (!(hx >= 1.0) || !(hy >= 1.0)) return false;
  const ViewPoint3 corners[8] = {
      {-hx, -hy, 0}, {hx, -hy, 0}, {-hx, hy, 0}, {hx, hy, 0},
      {-hx, -hy, kTableBoxHeight}, {hx, -hy, kTableBoxHeight}, {-hx, hy, kTableBoxHeight}, {hx, hy, kTableBoxHeight},
  };
  return FitPointsToRect(view, azimuth, elevation, corners, 8, 1e-6, 1.0, kTableFitMargin, zoom, panX, panY);
}

bool FitBoxToRect(const ViewRect& view, double azimuth, double elevation, double minX, double maxX, double minY,
                  double maxY, double minZ, double maxZ, double margin, double* zoom, double* panX, double* panY) {
  const ViewPoint3 corners[8] = {
      {minX, minY, minZ}, {maxX, minY, minZ}, {minX, maxY, minZ}, {maxX, maxY, minZ},
      {minX, minY, maxZ}, {maxX, minY, maxZ}, {minX, maxY, maxZ}, {maxX, maxY, maxZ},
  };
  return FitPointsToRect(view, azimuth, elevation, corners, 8, kMinBoxSpan, kMinBoxSpan, margin, zoom, panX, panY);
}

bool AimFitAnimation(ViewAnimation* animation, const ViewRect& view, double azimuth, double elevation,
                     const ProgramBox& extents, double originX, double originY) {
  const bool flat_x = std::fabs(extents.MaxX - extents.MinX) < 1e-6;
  const bool flat_y = std::fabs(extents.MaxY - extents.MinY) < 1e-6;
  const bool flat_z = std::fabs(extents.MaxZ - extents.MinZ) < 1e-6;
  if (flat_x && flat_y && flat_z) return false;
  if (!std::isfinite(azimuth) || !std::isfinite(elevation)) return false;
  const double e = std::clamp(elevation, kViewElevationMin, kViewElevationMax);
  double zoom = 0, pan_x = 0, pan_y = 0;
  if (!FitBoxToRect(view, azimuth, e, extents.MinX + originX, extents.MaxX + originX, extents.MinY + originY,
                    extents.MaxY + originY, extents.MinZ, extents.MaxZ, kProgramFitMargin, &zoom, &pan_x, &pan_y)) {
    return false;
  }
  animation->TargetAzimuth = WrapAzimuth(azimuth);
  animation->TargetElevation = e;
  animation->TargetZoom = zoom;
  animation->TargetPanX = pan_x;
  animation->TargetPanY = pan_y;
  animation->Animating = true;
  return true;
}

void StepAnimation(ViewCamera* camera, ViewAnimation* animation, AnimationClock* clock, uint32_t nowMs) {
  if (!clock->Started) {
    clock->Started = true;
    clock->PreviousMs = nowMs;
  }
  // Unsigned difference: the tick count wraps after 49.7 days.
  const double dt = static_cast<uint32_t>(nowMs - clock->PreviousMs) / 1000.0;
  clock->PreviousMs = nowMs;
  if (!animation->Animating) return;

  // A long pause between paints moves no further than 0.1 s would, so the
  // camera never jumps.
  const double t = 1.0 - std::exp(-9.0 * std::min(dt, 0.1));
  const double d_azimuth = WrapAzimuth(animation->TargetAzimuth - camera->Azimuth);
  camera->Azimuth = WrapAzimuth(camera->Azimuth + d_azimuth * t);
  camera->Elevation += (animation->TargetElevation - camera->Elevation) * t;
  camera->PanX += (animation->TargetPanX - camera->PanX) * t;
  camera->PanY += (animation->TargetPanY - camera->PanY) * t;
  // Geometric, so every step zooms by the same factor; a zoom that is not
  // positive has no ratio and moves linearly until it is.
  if (camera->Zoom > 0 && animation->TargetZoom > 0) {
    camera->Zoom *= std::pow(animation->TargetZoom / camera->Zoom, t);
  } else {
    camera->Zoom += (animation->TargetZoom - camera->Zoom) * t;
  }

  if (std::fabs(d_azimuth) < 0.05 && std::fabs(animation->TargetElevation - camera->Elevation) < 0.05 &&
      std::fabs(animation->TargetPanX - camera->PanX) < 0.5 && std::fabs(animation->TargetPanY - camera->PanY) < 0.5 &&
      std::fabs(animation->TargetZoom / camera->Zoom - 1.0) < 0.002) {
    camera->Azimuth = animation->TargetAzimuth;
    camera->Elevation = animation->TargetElevation;
    camera->Zoom = animation->TargetZoom;
    camera->PanX = animation->TargetPanX;
    camera->PanY = animation->TargetPanY;
    animation->Animating = false;
  }
}

void GetWorkOriginXY(const WorkOriginInputs& in, double* x, double* y) {
  const double shift_x = TableShiftX(in.Table);
  const double shift_y = TableShiftY(in.Table);
  double ox = shift_x;
  double oy = shift_y;
  if (in.Connected) {
    // The card's offset in its own single precision.
    ox = static_cast<float>(in.MachineX - in.WorkX) + shift_x;
    oy = static_cast<float>(in.MachineY - in.WorkY) + shift_y;
  } else {
    const int w = (in.SelectedSystem >= 54 && in.SelectedSystem <= 56) ? in.SelectedSystem - 54 : 0;
    if (in.Zeros.Valid[w][0] && in.Zeros.Valid[w][1]) {
      ox = in.Zeros.Micrometres[w][0] / 1000.0 + shift_x;
      oy = in.Zeros.Micrometres[w][1] / 1000.0 + shift_y;
    }
  }
  if (x) *x = ox;
  if (y) *y = oy;
}

ViewCamera& CurrentViewCamera() { return State().camera; }

ViewAnimation& CurrentViewAnimation() { return State().animation; }

const ViewRotation& GetViewRotation() {
  OrbitCameraState& s = State();
  RefreshViewRotation(&s.rotation, s.camera.Azimuth, s.camera.Elevation);
  return s.rotation;
}

ViewPointF ProjectToScreenF(double x, double y, double z) {
  const ViewRotation& r = GetViewRotation();
  return ProjectPointF(State().camera, r, x, y, z);
}

ViewPoint ProjectToScreen(double x, double y, double z) { return RoundViewPoint(ProjectToScreenF(x, y, z)); }

void SetPreviewCursor(int x, int y) {
  State().cursor.X = x;
  State().cursor.Y = y;
}

ViewPoint GetPreviewCursor() { return State().cursor; }

ViewPoint3 GetOrbitPivot() { return State().pivot; }

void PickPointUnderCursor(const PickSources& sources) {
  OrbitCameraState& s = State();
  s.animation.Animating = false;
  const ViewRotation& r = GetViewRotation();
  s.pivot = PickPoint(s.camera, r, sources, s.path_origin.X, s.path_origin.Y, s.cursor.X, s.cursor.Y);
}

void SetTableHalfExtent(double halfX, double halfY) {
  State().half.HalfX = halfX;
  State().half.HalfY = halfY;
}

TableHalfExtent GetTableHalfExtent() { return State().half; }

void SetPathOrigin(double x, double y) {
  State().path_origin.X = x;
  State().path_origin.Y = y;
}

PathOrigin GetPathOrigin() { return State().path_origin; }

bool StartFitAnimation(const ViewRect& view, double azimuth, double elevation, const ProgramBox& extents,
                       const WorkOriginInputs& origin) {
  double ox = 0, oy = 0;
  GetWorkOriginXY(origin, &ox, &oy);
  return AimFitAnimation(&State().animation, view, azimuth, elevation, extents, ox, oy);
}

void StepViewAnimation(uint32_t nowMs) {
  OrbitCameraState& s = State();
  StepAnimation(&s.camera, &s.animation, &s.clock, nowMs);
}

void ResetOrbitCamera() { State() = OrbitCameraState{}; }
