// The view cube of the 3D preview: the face table, the truncated cube's
// faces and corner triangles on screen, the hit test, the view angles of
// each item, and what the painter needs (which items are visible, in which
// order, which is active, how much of a face shows). The cube turns with
// the orbit camera's rotation only. The painter is view_cube_win.cpp;
// HitTestViewCube and ViewCubeFaceAngles are declared in panel_services.h.
// GUI thread only.
#pragma once

#include "orbit_camera.h"

#include <cstdint>

struct CubeFace {
  int Nx, Ny, Nz;             // outward normal
  const wchar_t* Turkish;
  const wchar_t* English;
  double Azimuth, Elevation;  // degrees: the view straight at the face
};
constexpr int kCubeFaceCount = 6;
const CubeFace& CubeFaceEntry(int face);  // 0..5

// Items: 0 none, 1..6 faces (table index + 1), 11..18 corners (11 + k).
constexpr int kCubeFirstCorner = 11;
// Corner k's signs: bit 0 x, bit 1 y, bit 2 z (set +1, clear -1).
void CornerSigns(int corner, int* sx, int* sy, int* sz);

// Screen point of a cube point (half-size 1) by the rotation alone.
ViewPointF ProjectCubePoint(const ViewRotation& r, double x, double y, double z, double size, double cx, double cy);
// Negative values point towards the viewer.
double CubeDepth(const ViewRotation& r, double dx, double dy, double dz);

void CubeFaceGeometry(const ViewRotation& r, int face, ViewPointF out[8], double size, double cx, double cy);
// The face's four full corners (+-1, +-1) in the order (-1,-1), (1,-1), (1,1), (-1,1).
void CubeFaceFullCorners(const ViewRotation& r, int face, ViewPointF out[4], double size, double cx, double cy);
// Returns the corner's depth.
double CubeEdgeGeometry(const ViewRotation& r, int corner, ViewPointF out[3], ViewPointF* reference, double cx,
                        double cy, double size);

int HitTestViewCube(const ViewRotation& r, int x, int y, double size, double cx, double cy);

// The share of the face's full area that is visible (0..1 and beyond).
double CubeFaceVisibleShare(const ViewRotation& r, int face, double size, double cx, double cy);
// The camera looks straight at the item.
bool CubeItemActive(int item, double azimuth, double elevation);

// The items to paint, most oblique first.
struct CubePaintList {
  int Items[kCubeFaceCount + 8];
  double Depths[kCubeFaceCount + 8];
  int Count = 0;
};
CubePaintList CubeVisibleItems(const ViewRotation& r);

// Fill colours, ARGB.
uint32_t CubeItemFill(int item, bool hovered, bool active, bool darkBackground);
