// The machine table of the 3D preview, the arithmetic part: the adaptive
// grid step, the named points, the ruler and axis-arrow geometry, the
// machine-zero label's alignment, the tool sensor's place, hull and label.
// The painter is table_drawing_win.cpp (DrawMachineTable). GUI thread only.
#pragma once

#include "orbit_camera.h"
#include "table_geometry.h"

#include <cstdint>
#include <string>

// The first of the nice steps that is at least 22 px long on screen, then
// doubled until the grid holds at most about 500 lines. mm.
double TableGridStep(double zoom, double hx, double hy);
// Lines parallel to one axis over a span of 2h: 0..floor(2h/step + 1e-9).
int32_t TableGridLineCount(double halfSpan, double step);

// Machine zero and the other ends of the X and Y edges through it, table frame.
struct TableZeroPoints {
  ViewPoint3 M, PX, PY;
};
TableZeroPoints TableZeroPointsOf(const TableGeometry& g);

// One ruler along the edge a-b, k the table centre on screen.
struct RulerGeometry {
  bool Visible = false;
  ViewPointF LineFrom, LineTo;  // the ruler line
  ViewPointF TickA[2], TickB[2];
  ViewPointF TextCentre;       // the text's origin (translated to)
  float AngleDegrees = 0;      // never upside down
};
RulerGeometry TableRulerGeometry(ViewPointF a, ViewPointF b, ViewPointF k);

// The axis arrow from a towards e: false when e is within 2 px.
struct ArrowGeometry {
  ViewPointF Tip, LabelCentre;
};
bool TableArrowGeometry(ViewPointF a, ViewPointF e, ArrowGeometry* out);

// Alignment of the machine-zero label: -1 far (text ends at the point),
// 0 centre, +1 near; and where it is laid out.
struct ZeroLabelPlacement {
  int Horizontal = 0, Vertical = 0;
  ViewPointF At;
};
ZeroLabelPlacement MachineZeroLabelPlacement(ViewPointF m, ViewPointF k);
// The placement moved right of and below the marker m when a label of
// labelWidth px laid out to the left would reach into the strip left of
// clearRight (where the readout card stands); otherwise unchanged.
ZeroLabelPlacement KeepZeroLabelClear(const ZeroLabelPlacement& p, ViewPointF m, float labelWidth, float clearRight);

// "X  %.0f mm" and "%s  %.0f mm" with "Y".
std::wstring TableRulerText(bool xAxis, int32_t travel);

// The sensor's square (S +- 20 mm) overlaps the program's XY extents placed at the origin.
bool SensorInsideProgram(double sx, double sy, uint32_t cardBlockCount, double ox, double oy, double minX,
                         double maxX, double minY, double maxY);

// Convex hull (monotone chain) of at most 64 points into hull, which holds
// 2 n points; returns its corner count.
int32_t ConvexHull(const ViewPointF* points, int32_t n, ViewPointF* hull);

std::wstring ToolSensorLabel(bool inside, int32_t language);
