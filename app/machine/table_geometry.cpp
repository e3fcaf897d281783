// Table geometry and soft limits. Owns no state: every function works from
// the geometry and the live values its caller passes, and the results go
// back to their owners (alarm flags, the start sequence's drift). GUI thread
// only.
#include "table_geometry.h"

#include "machine_state.h"

#include "config_file.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTableToleranceMm = 0.05;  // tool and program may overhang the table this far
constexpr double kAtLimitMm = 0.01;         // an axis this close to its limit counts as standing on it
constexpr double kDriftToleranceMm = 0.05;  // work zero drift tolerated before a start

int32_t TravelOf(const TableGeometry& g, int axis) {
  if (axis == 0) return g.TravelX;
  if (axis == 1) return g.TravelY;
  return g.TravelZ;
}

// A coordinate against a centred span of the given travel; a travel of 0 or
// less is unknown and nothing is outside it (a zero-size table would put
// every position but the centre outside and end every program).
bool OutsideCentredSpan(double value, int32_t travel) {
  if (travel <= 0) return false;
  const double half = travel * 0.5;
  return value < -half - kTableToleranceMm || value > half + kTableToleranceMm;
}

// The card's work offset of an axis (machine - work), taken in single
// precision, the precision the card reports its positions in.
float WorkOffset(float machine, float work) { return static_cast<float>(machine - work); }

}  // namespace

HomeCorner HomeCornerFromFlags(bool b4, bool b5, bool b6) {
  if (b4) return HomeCorner::TopRight;
  if (b5) return HomeCorner::TopLeft;
  if (b6) return HomeCorner::BottomRight;
  return HomeCorner::BottomLeft;
}

HomeCorner HomeCornerOf(const HomeCornerFlags& flags) {
  return HomeCornerFromFlags(flags.TopRight, flags.TopLeft, flags.BottomRight);
}

bool HomeOnRight(HomeCorner corner) { return corner == HomeCorner::TopRight || corner == HomeCorner::BottomRight; }

bool HomeAtTop(HomeCorner corner) { return corner == HomeCorner::TopRight || corner == HomeCorner::TopLeft; }

TableGeometry TableGeometryFrom(const RuntimeSettings& settings) {
  TableGeometry g;
  g.TravelX = settings.Motion.TravelX;
  g.TravelY = settings.Motion.TravelY;
  g.TravelZ = settings.Motion.TravelZ;
  g.Corner = HomeCornerOf(settings.HomeCorner);
  return g;
}

TableGeometry CurrentTableGeometry() { return TableGeometryFrom(CurrentRuntimeSettings()); }

double TableShiftX(const TableGeometry& g) {
  const double half = g.TravelX * 0.5;
  return HomeOnRight(g.Corner) ? half : -half;
}

double TableShiftY(const TableGeometry& g) {
  const double half = g.TravelY * 0.5;
  return HomeAtTop(g.Corner) ? half : -half;
}

double MachineToTableX(const TableGeometry& g, double machineX) { return machineX + TableShiftX(g); }

double MachineToTableY(const TableGeometry& g, double machineY) { return machineY + TableShiftY(g); }

MachineWindow MachineTravelWindow(const TableGeometry& g, int axis) {
  MachineWindow w;
  if (axis < 0 || axis > 2) return w;
  const double t = TravelOf(g, axis);
  const bool negative = axis == 2 || (axis == 0 && HomeOnRight(g.Corner)) || (axis == 1 && HomeAtTop(g.Corner));
  if (negative) {
    w.Low = -t;
  } else {
    w.High = t;
  }
  return w;
}

bool ProgramRunPastFirstLine(uint8_t cardRunState, int32_t cardCurrentLine) {
  return cardRunState == 1 && cardCurrentLine > 1;
}

TravelAlarms CheckProgramInsideTravel(const TableGeometry& g, const TravelCheckInputs& in) {
  bool tool_outside = false;
  if (in.Connected && in.Homed) {
    tool_outside = OutsideCentredSpan(MachineToTableX(g, in.MachineX), g.TravelX) ||
                   OutsideCentredSpan(MachineToTableY(g, in.MachineY), g.TravelY);
  }
  const bool program_outside = ProgramAxisOutsideTravel(g, in) >= 0;
  TravelAlarms alarms;
  alarms.ToolOutsideTable = tool_outside;
  alarms.ProgramOutsideTravel = tool_outside || program_outside;
  return alarms;
}

int ProgramAxisOutsideTravel(const TableGeometry& g, const TravelCheckInputs& in) {
  if (in.CardBlockCount == 0) return -1;
  const bool cached = ProgramRunPastFirstLine(in.CardRunState, in.CardCurrentLine);
  const double ox = cached ? in.CachedOriginX : in.OriginX;
  const double oy = cached ? in.CachedOriginY : in.OriginY;
  if (OutsideCentredSpan(ox + in.ProgramMinX, g.TravelX) || OutsideCentredSpan(ox + in.ProgramMaxX, g.TravelX)) return 0;
  if (OutsideCentredSpan(oy + in.ProgramMinY, g.TravelY) || OutsideCentredSpan(oy + in.ProgramMaxY, g.TravelY)) return 1;
  return -1;
}

bool ClampToSoftLimits(const TableGeometry& g, const SoftLimitInputs& in, int axis, double* target) {
  // A target that is no number can only come from a bad conversion; it must not reach the card.
  if (target == nullptr || !std::isfinite(*target)) return false;
  if (axis < 0 || axis > 2 || !in.Connected || !in.Homed) return true;
  if (TravelOf(g, axis) <= 0) return true;
  const MachineWindow m = MachineTravelWindow(g, axis);
  const float d = WorkOffset(in.Machine[axis], in.Work[axis]);
  const double low = m.Low - d;  // the window in work coordinates
  const double high = m.High - d;
  const double work = in.Work[axis];
  // Standing on a limit, a move further out is refused rather than shrunk to nothing.
  if (*target > work && work >= high - kAtLimitMm) return false;
  if (*target < work && work <= low + kAtLimitMm) return false;
  *target = std::max(std::min(*target, high), low);
  return true;
}

StoredWorkZeros StoredWorkZerosFrom(const ConfigRecord& record) {
  StoredWorkZeros z;
  for (int w = 0; w < 3; ++w) {
    for (int a = 0; a < 3; ++a) {
      z.Micrometres[w][a] = record.Values[37 + 3 * w + a];
      z.Valid[w][a] = record.Flags[20 + 3 * w + a];
    }
  }
  return z;
}

StoredWorkZeros CurrentStoredWorkZeros() {
  StoredWorkZeros z;
  for (int w = 0; w < 3; ++w) {
    for (int a = 0; a < 3; ++a) {
      z.Micrometres[w][a] = SettingValue(37 + 3 * w + a);
      z.Valid[w][a] = SettingFlag(20 + 3 * w + a);
    }
  }
  return z;
}

bool CheckWorkZeroDrift(const WorkZeroDriftInputs& in, WorkZeroDrift* drift) {
  if (!in.Connected) return false;
  const int w = (in.SelectedSystem >= 0 && in.SelectedSystem <= 2) ? in.SelectedSystem : 0;
  double axis_drift[3] = {};
  bool drifted = false;
  for (int a = 0; a < 3; ++a) {
    // The stored micrometres, not the float table, are the reference.
    if (in.Zeros.Valid[w][a]) {
      axis_drift[a] = WorkOffset(in.Machine[a], in.Work[a]) - in.Zeros.Micrometres[w][a] / 1000.0;
    }
    if (std::fabs(axis_drift[a]) > kDriftToleranceMm) drifted = true;
  }
  if (drift != nullptr) {
    drift->X = axis_drift[0];
    drift->Y = axis_drift[1];
    drift->Z = axis_drift[2];
  }
  return drifted;
}

SoftLimitInputs LiveSoftLimitInputs() {
  SoftLimitInputs in;
  in.Connected = CardLinkState().Connected;
  in.Homed = MachineStatus().Homed;
  for (int a = 0; a < 3; ++a) {
    in.Work[a] = LivePositions().Work[a];
    in.Machine[a] = LivePositions().Machine[a];
  }
  return in;
}

bool ClampToSoftLimitsNow(int axis, double* target) {
  return ClampToSoftLimits(CurrentTableGeometry(), LiveSoftLimitInputs(), axis, target);
}

bool AllowedTargetRange(const TableGeometry& g, const SoftLimitInputs& in, int axis, MoveFrame frame, double* low,
                        double* high) {
  if (axis < 0 || axis > 2) return false;
  const int32_t travel = TravelOf(g, axis);
  const double length = travel > 0 ? static_cast<double>(travel) : kUnsetTravelMm;
  const double position = frame == MoveFrame::Machine ? in.Machine[axis] : in.Work[axis];
  if (in.Connected && in.Homed && travel > 0) {
    const MachineWindow m = MachineTravelWindow(g, axis);
    // Work coordinates: the machine window shifted by the card's work offset.
    const double shift = frame == MoveFrame::Machine ? 0.0 : -static_cast<double>(WorkOffset(in.Machine[axis], in.Work[axis]));
    *low = m.Low + shift;
    *high = m.High + shift;
    return true;
  }
  *low = position - length;
  *high = position + length;
  return true;
}

TargetVerdict CheckMoveTarget(const TableGeometry& g, const SoftLimitInputs& in, int axis, MoveFrame frame,
                              double target) {
  if (axis < 0 || axis > 2) return TargetVerdict::UnknownAxis;
  if (!std::isfinite(target)) return TargetVerdict::NotFinite;
  double low = 0, high = 0;
  AllowedTargetRange(g, in, axis, frame, &low, &high);
  if (target < low - kTargetToleranceMm || target > high + kTargetToleranceMm) return TargetVerdict::OutsideTravel;
  return TargetVerdict::Inside;
}

TargetVerdict CheckMoveTargetNow(int axis, MoveFrame frame, double target) {
  return CheckMoveTarget(CurrentTableGeometry(), LiveSoftLimitInputs(), axis, frame, target);
}
