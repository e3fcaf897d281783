// The toolpath view's decisions: pens by progress, the program origin, the
// trail and the selected-line marker. GUI thread only.
#include "toolpath_geometry.h"

#include "machine_inputs.h"
#include "machine_state.h"
#include "table_drawing.h"
#include "table_geometry.h"
#include "tool_change_file.h"

#include <cmath>
#include <cstdio>
#include <cwchar>

namespace {

struct ToolpathViewModule {
  ToolpathViewInputs inputs;
  PathTrailRecord trail;
};

// Built on the first call, so the view's state does not depend on the order in which static
// objects are initialised.
ToolpathViewModule& Module() {
  static ToolpathViewModule module;
  return module;
}

}  // namespace

ToolpathViewInputs& ToolpathViewState() { return Module().inputs; }

// The simulation takes precedence over the card. With neither one executing, End stays 0, so
// InExecution() is -1 and matches no block, while Start still marks where a resumed run begins.
ExecutedRange ComputeExecutedRange(const ProgressInputs& in) {
  ExecutedRange r;
  if (in.SimulationRunning) {
    // The record being simulated counts as in execution: record 4 gives End 5 and InExecution() 4.
    // Widening before the addition keeps the largest index from overflowing.
    r.End = static_cast<int64_t>(in.SimulationRecord) + 1;
    r.Start = 0;
    return r;
  }
  r.Start = in.ResumeFirstBlock;
  if (in.CardLine > 1 && (in.CardRunState == 1 || in.RunState == 1))
    r.End = static_cast<int64_t>(in.CardLine) + in.ResumeFirstBlock;
  return r;
}

// The order of the tests matters: a rapid keeps its pen whatever the progress and is never split,
// and a block before the start is settled before the progress is looked at.
int SegmentPen(uint8_t mode, int64_t index, const ExecutedRange& range, bool* split) {
  *split = false;
  if (mode == 0) return kPenRapid;
  if (index < range.Start) return kPenBeforeStart;
  if (index == range.InExecution()) {
    *split = true;
    return kPenExecuted;
  }
  return index < range.End ? kPenExecuted : kPenProgram;
}

// Each call outside a followed run stores the origin it is given, so the last one stored is what
// stays frozen once the run is followed. From then on nowX and nowY are ignored, and the painter
// passes zeros.
ViewPoint3 ViewProgramOrigin(bool runFollowed, double nowX, double nowY) {
  CachedWorkOriginRecord& run = CachedWorkOrigin();
  if (!runFollowed) {
    run.X = nowX;
    run.Y = nowY;
  }
  return ViewPoint3{run.X, run.Y, 0};
}

const PathTrailRecord& PathTrail() { return Module().trail; }

void AppendPathTrail(const ViewPoint3& p) {
  PathTrailRecord& t = Module().trail;
  // A full trail moves down by one place, which keeps the oldest point at index 0; the colours
  // rely on that order.
  if (t.Count == kPathTrailCapacity) {
    for (int32_t i = 1; i < t.Count; ++i) t.Points[i - 1] = t.Points[i];
    --t.Count;
  }
  t.Points[t.Count++] = p;
}

void ClearPathTrail() { Module().trail.Count = 0; }

bool TrailWanted(bool runFollowed, const ProgressInputs& in, const ExecutedRange& range, const BlockRecord* blocks,
                 uint32_t drawableCount) {
  if (!runFollowed || !blocks) return false;
  // Added in 64 bits so that a large resume block plus the card line cannot overflow before the
  // comparison.
  if (static_cast<int64_t>(in.ResumeFirstBlock) + in.CardLine > static_cast<int64_t>(drawableCount)) return false;
  const int64_t i = range.InExecution();
  if (i < 0 || i >= static_cast<int64_t>(drawableCount)) return false;
  return blocks[i].Kind == 1 && blocks[i].Mode == 0;
}

// Later segments are redder and more opaque; green and blue stay at 0xFA. For n = 10, segment 0
// gets alpha 76 and red 100, segment 5 gets alpha 140 and red 177, fractions cut off. n must be
// above zero, as it is the divisor.
uint32_t TrailSegmentColour(int32_t i, int32_t n) {
  const double t = static_cast<double>(i) / n;
  const uint32_t alpha = static_cast<uint32_t>(static_cast<int32_t>((0.5 * t + 0.3) * 255)) & 0xFF;
  const uint32_t red = static_cast<uint32_t>(static_cast<int32_t>(155 * t + 100)) & 0xFF;
  return (alpha << 24) | (red << 16) | 0xFAFAu;
}

uint32_t WithAlpha(uint32_t argb, uint8_t alpha) { return (argb & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha) << 24); }

LineMarker BuildLineMarker(bool markerShown, int32_t selectedLine, bool resumeArmed, int32_t resumeLine,
                           uint8_t runState, bool teachModeShown, int32_t language) {
  LineMarker m;
  if (!markerShown || runState != 0 || teachModeShown || selectedLine < 0) return m;
  m.Show = true;
  m.StartMarker = resumeArmed && selectedLine == resumeLine;
  m.Colour = m.StartMarker ? 0xFFFF4646u : 0xFFFFD200u;
  const bool english = language == 1;
  // The space after \x25B6 also ends the hex escape: the B and A of BAŞLA are hex digits and would
  // otherwise be read as part of it.
  const wchar_t* format = m.StartMarker ? (english ? L"Line %d  \x25B6 START" : L"Satır %d  \x25B6 BAŞLA")
                                        : (english ? L"Line %d" : L"Satır %d");
  wchar_t text[33];
  std::swprintf(text, 33, format, static_cast<int>(selectedLine + 1LL > INT32_MAX ? INT32_MAX : selectedLine + 1));
  m.Label = text;
  return m;
}

// Zoom 2, azimuth -45 and elevation 35.264 give "Zoom 2.00   Az -45°   El 35°"; the camera itself
// keeps the unrounded angles.
std::wstring FormatViewStatus(double zoom, double azimuth, double elevation) {
  wchar_t text[97];
  std::swprintf(text, 97, L"Zoom %.2f   Az %.0f\x00B0   El %.0f\x00B0", zoom, azimuth, elevation);
  return text;
}

// The cap is applied to the full size_t before narrowing, so a huge count cannot wrap to a small
// one.
uint32_t DrawableBlockCount() {
  const size_t n = CardBlocks().size();
  return static_cast<uint32_t>(n > 999999 ? 999999 : n);
}

ProgressInputs CurrentProgressInputs() {
  ProgressInputs in;
  in.SimulationRunning = SimulationState().Running;
  in.SimulationRecord = SimulationState().RecordIndex;
  in.CardLine = MachineStatus().CurrentCardLine;
  in.CardRunState = CardRunState();
  in.RunState = RunControl().RunState;
  in.ResumeFirstBlock = ResumeFirstBlock();
  return in;
}

WorkOriginInputs CurrentWorkOriginInputs() {
  WorkOriginInputs in;
  in.Connected = CardLinkState().Connected;
  in.MachineX = LivePositions().Machine[0];
  in.MachineY = LivePositions().Machine[1];
  in.WorkX = LivePositions().Work[0];
  in.WorkY = LivePositions().Work[1];
  in.SelectedSystem = OperatorControls().WorkSystem;
  in.Zeros = CurrentStoredWorkZeros();
  in.Table = CurrentTableGeometry();
  return in;
}

void CurrentWorkOriginXY(double* x, double* y) { GetWorkOriginXY(CurrentWorkOriginInputs(), x, y); }

// X and Y are converted to the table frame, but Z stays the work Z, because the painter shifts
// program points by the origin in X and Y only and draws their Z as it is.
ViewPoint3 MachineToolPoint() {
  const TableGeometry g = CurrentTableGeometry();
  return ViewPoint3{MachineToTableX(g, LivePositions().Machine[0]), MachineToTableY(g, LivePositions().Machine[1]),
                    LivePositions().Work[2]};
}

ToolSensorPlace CurrentToolSensorPlace() {
  ToolSensorPlace s;
  const ProbeSettings& probe = CurrentProbeSettings();
  if (!probe.XYValid) return s;
  const TableGeometry g = CurrentTableGeometry();
  s.Shown = true;
  s.X = MachineToTableX(g, probe.X);
  s.Y = MachineToTableY(g, probe.Y);
  double ox = 0, oy = 0;
  CurrentWorkOriginXY(&ox, &oy);
  const ProgramExtentsRecord& e = ProgramExtents();
  // The result is part of the scene key while the sensor is shown, so a change of it redraws the
  // table layer.
  s.InsideProgram =
      SensorInsideProgram(s.X, s.Y, LoadedProgram().CardBlockCount, ox, oy, e.MinX, e.MaxX, e.MinY, e.MaxY);
  return s;
}

// The cached work origin belongs to the machine state and is not reset here.
void ResetToolpathViewForTest() {
  Module().inputs = ToolpathViewInputs{};
  Module().trail = PathTrailRecord{};
}
