// What the toolpath view computes before it draws: which pen each program
// segment takes from the progress of the run or the simulation, the work
// origin the program is drawn at (frozen while a run is followed), the
// fading trail of rapid moves, the selected-line marker and the status
// text. Owns the path trail; RunOrigin is the machine operations'
// CachedWorkOrigin, which the travel check reads. How the path is drawn is
// path_raster.h's; no GDI+ here; the painter is toolpath_view_win.cpp. GUI
// thread only.
#pragma once

#include "block_record.h"
#include "orbit_camera.h"

#include <cstdint>
#include <string>

// The path pens, by index.
enum : int {
  kPenProgram = 0,      // feed moves not yet executed
  kPenExecuted = 1,     // executed feed moves
  kPenRapid = 2,        // rapid moves, always
  kPenBeforeStart = 3,  // blocks before the start of a resumed run
};

// --- Inputs the view reads that have no shared record yet ---
// Written by their owners: the MDI and teach panel (teach mode shown, the
// highlighted teach line), the main panel (orbit drag), the program listing
// (the selected line's move and the simulated tool position), the tool
// change (its target).
struct ToolpathViewInputs {
  bool TeachModeShown = false;
  int32_t TeachHighlightLine = -1;  // line index into TeachLines, -1 none
  bool OrbitDragActive = false;
  bool SelectedMoveValid = false;  // SelectedMoveStart/End describe the selected line
  ViewPoint3 SelectedMoveStart;    // program coordinates, mm
  ViewPoint3 SelectedMoveEnd;
  ViewPoint3 SimulatedTool;  // program coordinates, mm, while the simulation runs
  int32_t ToolChangeTarget = 0;  // the tool a running change changes to (the tool-change executor)
};
ToolpathViewInputs& ToolpathViewState();

// --- Progress ---

struct ProgressInputs {
  bool SimulationRunning = false;
  int32_t SimulationRecord = 0;  // SimulationState record index
  int32_t CardLine = 0;          // MachineStatus current line counter
  uint8_t CardRunState = 0;      // 1 executing
  uint8_t RunState = 0;          // RunControl RunState, 1 running
  int32_t ResumeFirstBlock = 0;  // first card block of a resumed run
};

// Blocks below Start are before a resumed run's start; blocks below End are
// executed; End - 1 is the block in execution (none when End is 0).
struct ExecutedRange {
  int64_t Start = 0;
  int64_t End = 0;
  int64_t InExecution() const { return End - 1; }
};
ExecutedRange ComputeExecutedRange(const ProgressInputs& in);

// The pen of record i's segment; *split is set when the segment is the
// block in execution past the start: executed to the tool, program after it.
int SegmentPen(uint8_t mode, int64_t index, const ExecutedRange& range, bool* split);

// --- Origin and trail ---

// The work origin the program is drawn at: RunOrigin while the run is
// followed, else nowX/nowY, which then become RunOrigin.
ViewPoint3 ViewProgramOrigin(bool runFollowed, double nowX, double nowY);

constexpr int32_t kPathTrailCapacity = 10;
struct PathTrailRecord {
  ViewPoint3 Points[kPathTrailCapacity];  // table frame, mm, oldest first
  int32_t Count = 0;
};
const PathTrailRecord& PathTrail();
void AppendPathTrail(const ViewPoint3& p);  // drops the oldest beyond 10
// Empties the trail: Screen().ClearPathTrail points here.
void ClearPathTrail();

// The trail grows while the followed run executes a rapid block.
bool TrailWanted(bool runFollowed, const ProgressInputs& in, const ExecutedRange& range, const BlockRecord* blocks,
                 uint32_t drawableCount);
// ARGB of trail segment i of a trail of n points.
uint32_t TrailSegmentColour(int32_t i, int32_t n);

// --- Selected line and status ---

struct LineMarker {
  bool Show = false;
  bool StartMarker = false;  // armed for resume: red, with the START suffix
  uint32_t Colour = 0;       // K, ARGB
  std::wstring Label;        // at most 32 characters
};
// language 1 English, else Turkish.
LineMarker BuildLineMarker(bool markerShown, int32_t selectedLine, bool resumeArmed, int32_t resumeLine,
                           uint8_t runState, bool teachModeShown, int32_t language);
// K's red, green and blue with another alpha.
uint32_t WithAlpha(uint32_t argb, uint8_t alpha);

// "Zoom %.2f   Az %.0f°   El %.0f°", at most 96 characters.
std::wstring FormatViewStatus(double zoom, double azimuth, double elevation);

// Back to the start-up state (tests).
void ResetToolpathViewForTest();

// --- From the machine state ---

// The card blocks the view may read: all of them, at most 999,999.
uint32_t DrawableBlockCount();
// The progress inputs of the machine state now.
ProgressInputs CurrentProgressInputs();
// GetWorkOriginXY over the live positions, the selected system and the settings.
// The work origin's inputs as the machine state has them now, and the origin.
WorkOriginInputs CurrentWorkOriginInputs();
void CurrentWorkOriginXY(double* x, double* y);
// The machine position in the table frame (work Z).
ViewPoint3 MachineToolPoint();

// The tool sensor in the table frame, and whether its 40 mm square overlaps
// the program placed at the work origin now; not shown without a sensor
// position.
struct ToolSensorPlace {
  bool Shown = false;
  double X = 0, Y = 0;  // mm
  bool InsideProgram = false;
};
ToolSensorPlace CurrentToolSensorPlace();
