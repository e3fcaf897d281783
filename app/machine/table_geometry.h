// Table geometry and soft limits: where a machine position lies on the
// travel rectangle (X MAX by Y MAX, machine zero in the home corner), the
// tool-outside-table and program-outside-travel checks, the soft limits of
// manual moves and the work-zero drift check before a start. Pure functions
// over what the caller passes in; the alarm latches and the drift belong to
// their owners, which store what these functions return. GUI thread only.
#pragma once

#include "config_format.h"
#include "runtime_settings.h"

#include <cstdint>

// The corner of the travel rectangle where machine zero lies.
enum class HomeCorner : uint8_t {
  BottomLeft,   // none of B4..B6
  TopRight,     // B4
  TopLeft,      // B5
  BottomRight,  // B6
};

// B4 wins over B5, B5 over B6; none of them: bottom left.
HomeCorner HomeCornerFromFlags(bool b4, bool b5, bool b6);
// The same precedence over the run-time copy (which may hold more than one flag when not built by the mapping).
HomeCorner HomeCornerOf(const HomeCornerFlags& flags);
bool HomeOnRight(HomeCorner corner);  // top right or bottom right
bool HomeAtTop(HomeCorner corner);    // top right or top left

struct TableGeometry {
  int32_t TravelX = 0;  // X MAX, mm (I9); 0 or less: unknown
  int32_t TravelY = 0;  // Y MAX, mm (I10)
  int32_t TravelZ = 0;  // Z MAX, mm (I11), depth below machine Z 0
  HomeCorner Corner = HomeCorner::BottomLeft;
};

TableGeometry TableGeometryFrom(const RuntimeSettings& settings);
// From the current run-time settings.
TableGeometry CurrentTableGeometry();

// Table coordinates are centred on the travel rectangle: table = machine + shift.
double TableShiftX(const TableGeometry& g);  // +X MAX / 2 with the home on the right, else -X MAX / 2
double TableShiftY(const TableGeometry& g);  // +Y MAX / 2 with the home at the top, else -Y MAX / 2
double MachineToTableX(const TableGeometry& g, double machineX);
double MachineToTableY(const TableGeometry& g, double machineY);

// The machine coordinates an axis (0 X, 1 Y, 2 Z) can reach, mm.
struct MachineWindow {
  double Low = 0;
  double High = 0;
};
// X [-X MAX, 0] with the home on the right, else [0, X MAX]; Y likewise with
// the home at the top; Z always [-Z MAX, 0]. Axis outside 0..2: [0, 0].
MachineWindow MachineTravelWindow(const TableGeometry& g, int axis);

// --- Tool and program inside the travel ---

// What the travel check reads from the card link, the machine status, the
// loaded program and the toolpath view.
struct TravelCheckInputs {
  bool Connected = false;    // the card link is up
  bool Homed = false;        // the machine is homed
  float MachineX = 0;        // live machine position, mm
  float MachineY = 0;
  uint8_t CardRunState = 0;  // 0 idle, 1 executing, 2 finished, 3 halted
  int32_t CardCurrentLine = 0;  // the card's current line number
  uint32_t CardBlockCount = 0;  // card blocks of the loaded program; 0: no program
  double ProgramMinX = 0, ProgramMaxX = 0;  // program extents, card coordinates, mm
  double ProgramMinY = 0, ProgramMaxY = 0;
  double CachedOriginX = 0, CachedOriginY = 0;  // the view's work origin from before the run, table mm
  double OriginX = 0, OriginY = 0;              // the work origin now (GetWorkOriginXY), table mm
};

// The two latches the alarm flags take.
struct TravelAlarms {
  bool ToolOutsideTable = false;
  bool ProgramOutsideTravel = false;  // also set while the tool is outside
};

// True while the card executes a program past its first line: the work
// origin is then the view's cached one (the card's work position moves with
// the run), and the view leaves its cache alone.
bool ProgramRunPastFirstLine(uint8_t cardRunState, int32_t cardCurrentLine);

// The tool (connected and homed only) and the program (with card blocks only)
// against the table with 0.05 mm of tolerance; Z is not tested. An axis
// whose travel is 0 or less is not tested: its extent is unknown.
TravelAlarms CheckProgramInsideTravel(const TableGeometry& g, const TravelCheckInputs& in);
// The first axis (0 X, 1 Y) on which the program leaves the travel, -1 when
// it fits (or there is no program); the same test as above for the program.
int ProgramAxisOutsideTravel(const TableGeometry& g, const TravelCheckInputs& in);

// --- Soft limits of manual moves ---

struct SoftLimitInputs {
  bool Connected = false;
  bool Homed = false;
  float Work[3] = {};     // live work X, Y, Z, mm
  float Machine[3] = {};  // live machine X, Y, Z, mm
};

// target: work coordinates, mm. False refuses the move: the axis stands at
// the limit it would move beyond, or the target is not a number. True
// allows it, with the target moved to the limit when beyond it. Axes
// other than X, Y, Z, an unconnected card, an unhomed machine and a travel
// of 0 or less leave the target unchanged.
bool ClampToSoftLimits(const TableGeometry& g, const SoftLimitInputs& in, int axis, double* target);
// ClampToSoftLimits over the machine state as it is now (link, homed flag
// and LivePositions): what every jog and move of the operator goes through.
bool ClampToSoftLimitsNow(int axis, double* target);

// --- Targets of commanded moves ---

// The coordinates a move target is given in.
enum class MoveFrame : uint8_t { Work, Machine };

// Whether a target may go to the card library.
enum class TargetVerdict : uint8_t {
  Inside,         // finite and inside the travel
  NotFinite,      // not a number or infinite
  OutsideTravel,  // beyond the travel (or farther from the axis than the travel is long)
  UnknownAxis,    // not X, Y or Z
};

// A travel of 0 or less is not set: a move may then go this far, mm.
constexpr double kUnsetTravelMm = 10000.0;
// A target this far beyond the travel's end still counts as inside it
// (the card's positions are single precision), mm.
constexpr double kTargetToleranceMm = 0.005;

// The one check every target of a sequencer, MDI or scenario move passes
// before it reaches the card library; refused, never moved to the limit.
// Homed and connected, the target taken into machine coordinates must lie
// in the axis' machine window. Otherwise the machine position is not known,
// and the move may be no longer than the travel: a target farther from the
// axis' position (in the target's frame) than the travel is long lies
// outside it wherever the machine stands.
TargetVerdict CheckMoveTarget(const TableGeometry& g, const SoftLimitInputs& in, int axis, MoveFrame frame,
                              double target);
// CheckMoveTarget over the machine state as it is now.
TargetVerdict CheckMoveTargetNow(int axis, MoveFrame frame, double target);

// The range a target of the axis may take in frame right now, for the
// operator's text; false when no range can be told (the axis or the travel
// is unknown).
bool AllowedTargetRange(const TableGeometry& g, const SoftLimitInputs& in, int axis, MoveFrame frame, double* low,
                        double* high);

// The live inputs of the soft limits and the target check.
SoftLimitInputs LiveSoftLimitInputs();

// --- Work zero on the card against the stored one ---

// The persisted work zeros of G54..G56 by X, Y, Z.
struct StoredWorkZeros {
  int32_t Micrometres[3][3] = {};  // I37..I45, machine µm
  bool Valid[3][3] = {};           // B20..B28
};

StoredWorkZeros StoredWorkZerosFrom(const ConfigRecord& record);
// From the in-memory settings arrays.
StoredWorkZeros CurrentStoredWorkZeros();

struct WorkZeroDriftInputs {
  bool Connected = false;
  int32_t SelectedSystem = 0;  // index 0 G54, 1 G55, 2 G56; any other counts as G54
  float Work[3] = {};          // live work X, Y, Z, mm
  float Machine[3] = {};       // live machine X, Y, Z, mm
  StoredWorkZeros Zeros;
};

// How far the card's work zero lies from the stored one, mm; 0 for an axis without a stored zero.
struct WorkZeroDrift {
  double X = 0, Y = 0, Z = 0;
};

// True when any axis has drifted by more than 0.05 mm. With the card
// connected the drift is written to *drift (when given); without, nothing
// is written and the result is false.
bool CheckWorkZeroDrift(const WorkZeroDriftInputs& in, WorkZeroDrift* drift);
