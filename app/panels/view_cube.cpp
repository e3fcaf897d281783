// The view cube's geometry, hit test and view angles. GUI thread only.
#include "view_cube.h"

#include "panel_services.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns the orbit rotation into a flat picture of a cube with cut corners, without perspective,
// and converts between screen points, item numbers and camera angles. Outlines on screen go
// through ProjectCubePoint, while CubeDepth gives the sign that tells near items from far ones.
// The hit test and the painter's geometry share the same tables and projection, so both work on
// the same outlines. Nothing is stored between calls; the shorter HitTestViewCube overload fetches
// the current rotation itself.
constexpr double kPi = 3.14159265358979323846;
constexpr double kIsoElevation = 35.264;

// The order is fixed by the item numbers: an item is the table index + 1, and CubeItemActive and
// CubeItemFill treat items 1 and 2 as top and bottom.
const CubeFace kFaces[kCubeFaceCount] = {
    {0, 0, 1, L"\x00DCST", L"TOP", 0, 90},     {0, 0, -1, L"ALT", L"BOTTOM", 0, -90},
    {0, -1, 0, L"\x00D6N", L"FRONT", 0, 0},    {0, 1, 0, L"ARKA", L"BACK", 180, 0},
    {1, 0, 0, L"SA\x011E", L"RIGHT", -90, 0},  {-1, 0, 0, L"SOL", L"LEFT", 90, 0},
};

// A square of half-size 1 with its corners cut at 0.7. CubeEdgeGeometry uses the same 0.7, so the
// corner triangles meet the faces without a gap; change both together.
const double kOctagon[8][2] = {{-0.7, -1}, {0.7, -1}, {1, -0.7}, {1, 0.7}, {0.7, 1}, {-0.7, 1}, {-1, 0.7}, {-1, -0.7}};

// The point of the face plane at (a, b) in the face's two free coordinates.
void FacePoint(const CubeFace& f, double a, double b, double* x, double* y, double* z) {
  // The axis of the normal is fixed at +1 or -1 and the other two take a and b in x, y, z order.
  // The winding therefore differs between faces, which the even-odd test and the absolute area
  // tolerate.
  if (f.Nx != 0) {
    *x = f.Nx, *y = a, *z = b;
  } else if (f.Ny != 0) {
    *x = a, *y = f.Ny, *z = b;
  } else {
    *x = a, *y = b, *z = f.Nz;
  }
}

// Even-odd crossing test; the tiny term keeps a horizontal edge from dividing by zero.
bool InsidePolygon(const ViewPointF* p, int n, double x, double y) {
  bool inside = false;
  for (int i = 0, j = n - 1; i < n; j = i++) {
    const double xi = p[i].X, yi = p[i].Y, xj = p[j].X, yj = p[j].Y;
    // The strict comparison on both ends counts a vertex shared by two edges once, so a ray
    // through it does not flip the result twice by mistake.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi + 1e-9) + xi) inside = !inside;
  }
  return inside;
}

// The azimuth that brings the corner to the front: corner 0 has signs (-1, -1), atan2 gives -135,
// and -90 + 135 = 45 degrees. The elevation is that of a cube's diagonal, up or down by the z
// sign.
bool CornerAngles(int corner, double* azimuth, double* elevation) {
  int sx, sy, sz;
  CornerSigns(corner, &sx, &sy, &sz);
  *azimuth = WrapAzimuth(-90.0 - std::atan2(static_cast<double>(sy), static_cast<double>(sx)) * 180.0 / kPi);
  *elevation = sz > 0 ? kIsoElevation : -kIsoElevation;
  return true;
}

}  // namespace

// An index out of range is clamped to the first or last face instead of reading past the table.
const CubeFace& CubeFaceEntry(int face) { return kFaces[std::clamp(face, 0, kCubeFaceCount - 1)]; }

void CornerSigns(int corner, int* sx, int* sy, int* sz) {
  *sx = (corner & 1) ? 1 : -1;
  *sy = (corner & 2) ? 1 : -1;
  *sz = (corner & 4) ? 1 : -1;
}

// size is the length in pixels of half a cube edge. The vertical term is subtracted because screen
// y grows downwards.
ViewPointF ProjectCubePoint(const ViewRotation& r, double x, double y, double z, double size, double cx, double cy) {
  const double u = r.CosAzimuth * x - r.SinAzimuth * y;
  const double v = r.SinAzimuth * x + r.CosAzimuth * y;
  return ViewPointF{static_cast<float>(u * size + cx),
                    static_cast<float>(cy - (v * r.SinElevation + z * r.CosElevation) * size)};
}

// The direction is not normalised: a face seen straight on gives -1, but a corner with its three
// signs gives about -1.73.
double CubeDepth(const ViewRotation& r, double dx, double dy, double dz) {
  return (r.SinAzimuth * dx + r.CosAzimuth * dy) * r.CosElevation - r.SinElevation * dz;
}

void CubeFaceGeometry(const ViewRotation& r, int face, ViewPointF out[8], double size, double cx, double cy) {
  const CubeFace& f = CubeFaceEntry(face);
  for (int i = 0; i < 8; ++i) {
    double x, y, z;
    FacePoint(f, kOctagon[i][0], kOctagon[i][1], &x, &y, &z);
    out[i] = ProjectCubePoint(r, x, y, z, size, cx, cy);
  }
}

void CubeFaceFullCorners(const ViewRotation& r, int face, ViewPointF out[4], double size, double cx, double cy) {
  static const double kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  const CubeFace& f = CubeFaceEntry(face);
  for (int i = 0; i < 4; ++i) {
    double x, y, z;
    FacePoint(f, kCorners[i][0], kCorners[i][1], &x, &y, &z);
    out[i] = ProjectCubePoint(r, x, y, z, size, cx, cy);
  }
}

// The reference point is the centre of the triangle, since (0.7 + 1 + 1) / 3 = 0.9 on each axis;
// pass null to skip it. Here size comes last, after cx and cy, and the compiler cannot notice a
// mix-up of doubles.
double CubeEdgeGeometry(const ViewRotation& r, int corner, ViewPointF out[3], ViewPointF* reference, double cx,
                        double cy, double size) {
  int sx, sy, sz;
  CornerSigns(corner, &sx, &sy, &sz);
  out[0] = ProjectCubePoint(r, 0.7 * sx, sy, sz, size, cx, cy);
  out[1] = ProjectCubePoint(r, sx, 0.7 * sy, sz, size, cx, cy);
  out[2] = ProjectCubePoint(r, sx, sy, 0.7 * sz, size, cx, cy);
  if (reference) *reference = ProjectCubePoint(r, 0.9 * sx, 0.9 * sy, 0.9 * sz, size, cx, cy);
  return CubeDepth(r, sx, sy, sz);
}

int HitTestViewCube(const ViewRotation& r, int x, int y, double size, double cx, double cy) {
  // A near miss still picks a corner within this radius, 13 pixels at size 50, because the
  // triangles are small targets.
  double best = 0.26 * size;
  int candidate = 0;
  for (int k = 0; k < 8; ++k) {
    ViewPointF tri[3], ref;
    // Corners turned away or nearly edge-on cannot be hit. The limit is stricter than the -0.02
    // for painting, so a thin sliver may be drawn but not respond.
    if (CubeEdgeGeometry(r, k, tri, &ref, cx, cy, size) > -0.05) continue;
    // A point inside a triangle wins at once, even over an earlier corner whose centre was close
    // enough.
    if (InsidePolygon(tri, 3, x, y)) return kCubeFirstCorner + k;
    const double d = std::hypot(x - static_cast<double>(ref.X), y - static_cast<double>(ref.Y));
    if (d <= best) {
      best = d;
      candidate = kCubeFirstCorner + k;
    }
  }
  // Corners go before faces, so a near miss takes the corner although the point lies on a face.
  if (candidate) return candidate;
  for (int face = 0; face < kCubeFaceCount; ++face) {
    const CubeFace& f = kFaces[face];
    if (CubeDepth(r, f.Nx, f.Ny, f.Nz) > -0.05) continue;
    ViewPointF oct[8];
    CubeFaceGeometry(r, face, oct, size, cx, cy);
    if (InsidePolygon(oct, 8, x, y)) return face + 1;
  }
  return 0;
}

int HitTestViewCube(int x, int y, double size, double cx, double cy) {
  return HitTestViewCube(GetViewRotation(), x, y, size, cx, cy);
}

// Items 0 and 7 to 10 belong to nothing: they return false and leave the outputs untouched.
bool ViewCubeFaceAngles(int item, double* azimuth, double* elevation) {
  if (item >= 1 && item <= kCubeFaceCount) {
    *azimuth = kFaces[item - 1].Azimuth;
    *elevation = kFaces[item - 1].Elevation;
    return true;
  }
  if (item >= kCubeFirstCorner && item < kCubeFirstCorner + 8)
    return CornerAngles(item - kCubeFirstCorner, azimuth, elevation);
  return false;
}

double CubeFaceVisibleShare(const ViewRotation& r, int face, double size, double cx, double cy) {
  ViewPointF q[4];
  CubeFaceFullCorners(r, face, q, size, cx, cy);
  const double d1x = static_cast<double>(q[2].X) - q[0].X, d1y = static_cast<double>(q[2].Y) - q[0].Y;
  const double d2x = static_cast<double>(q[3].X) - q[1].X, d2y = static_cast<double>(q[3].Y) - q[1].Y;
  if (size <= 0) return 0;
  // Half the cross product of the diagonals is the area of the quad, divided by the full (2 *
  // size) squared. Seen straight on at size 50 that is 10000 / 10000 = 1; turned by 60 degrees it
  // is 0.5.
  return std::fabs(d1x * d2y - d1y * d2x) / 2.0 / (4.0 * size * size);
}

bool CubeItemActive(int item, double azimuth, double elevation) {
  double a = 0, e = 0;
  if (!ViewCubeFaceAngles(item, &a, &e)) return false;
  // Looking straight down or up, the azimuth only spins the picture, so top and bottom ignore it.
  if (item == 1) return elevation > 89.5;
  if (item == 2) return elevation < -89.5;
  // The azimuth difference is wrapped so that 180 and -179.8 count as neighbours.
  if (item <= kCubeFaceCount) return std::fabs(elevation) < 0.5 && std::fabs(WrapAzimuth(azimuth - a)) < 0.5;
  return std::fabs(elevation - e) <= 0.5 && std::fabs(WrapAzimuth(azimuth - a)) < 0.5;
}

// The arrays hold all 14 items, so Count cannot run past them.
CubePaintList CubeVisibleItems(const ViewRotation& r) {
  CubePaintList list;
  for (int face = 0; face < kCubeFaceCount; ++face) {
    const CubeFace& f = kFaces[face];
    const double d = CubeDepth(r, f.Nx, f.Ny, f.Nz);
    if (d < -0.02) list.Items[list.Count] = face + 1, list.Depths[list.Count++] = d;
  }
  for (int k = 0; k < 8; ++k) {
    int sx, sy, sz;
    CornerSigns(k, &sx, &sy, &sz);
    const double d = CubeDepth(r, sx, sy, sz);
    if (d < -0.02) list.Items[list.Count] = kCubeFirstCorner + k, list.Depths[list.Count++] = d;
  }
  // Largest depth (most oblique) first, so the item facing the viewer is drawn last.
  for (int i = 1; i < list.Count; ++i)
    for (int j = i; j > 0 && list.Depths[j] > list.Depths[j - 1]; --j) {
      std::swap(list.Depths[j], list.Depths[j - 1]);
      std::swap(list.Items[j], list.Items[j - 1]);
    }
  return list;
}

uint32_t CubeItemFill(int item, bool hovered, bool active, bool darkBackground) {
  const bool corner = item >= kCubeFirstCorner;
  // Hover takes precedence over active, so the item under the mouse shows the hover colour even
  // when the camera already faces it.
  if (hovered) return corner ? 0xE6FF8C00u : 0xD7FF8C00u;
  if (active) return corner ? 0xD23186FFu : 0xC83186FFu;
  if (corner) return darkBackground ? 0xE1464E5Eu : 0xEBD6DCE4u;
  if (item == 1) return darkBackground ? 0xE1363D4Au : 0xEBFAFBFDu;
  return darkBackground ? 0xD7282E39u : 0xE1ECF0F5u;
}
