// The program listing's logic and the toolpath simulation: the line cursor
// (LineSelection) that the supervisor, the simulation and the loader move,
// the end-point cache behind the selected line's marker in the 3D view,
// the listing's layout and scroll bar, the word split of a coloured G-code
// line, and the replay of the card blocks in simulated time. The shared
// records live in machine_state.h; what they lack for the marker segment
// and the simulated tool is kept here. The entry points the others call
// are declared in panel_services.h. GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine_state.h"
#include "panel_services.h"

// Points Screen()'s program panel services at the functions of this module.
void InstallProgramListingServices();

// --- Marker segment of the selected line --------------------------------

struct SelectedSegmentRecord {
  double StartX = 0, StartY = 0, StartZ = 0;  // end point of the line before; origin for line 0
  double EndX = 0, EndY = 0, EndZ = 0;        // end point of the selected line
};
// Written by SelectProgramLine; the toolpath view draws it while LineSelection().Marker is set.
SelectedSegmentRecord& SelectedSegment();

// Three floats per program line: the modal X, Y, Z at the end of that line.
const std::vector<float>& ProgramLinePoints();

// --- Simulation -----------------------------------------------------------

inline constexpr int kSimSpeedFactors[5] = {1, 2, 4, 10, 50};
inline constexpr uint32_t kMaxDrawableBlocks = 999999;
inline constexpr int kMaxSimRecordsPerStep = 5000;

// The simulated tool and clock beside SimulationState().
struct SimulationPlaybackRecord {
  double X = 0, Y = 0, Z = 0;  // simulated tool, program mm
  double SimulatedSeconds = 0; // machining time, speed factor applied
  uint32_t LastTick = 0;       // NowMs of the previous step
  int32_t LastLine = -1;       // the line last handed to SetCurrentProgramLine
};
SimulationPlaybackRecord& SimulationPlayback();

// The card blocks a view or the simulation may read: at most 999,999.
uint32_t DrawableCardBlockCount();

// The main panel's simulation controls. Start: only while idle and not
// running; false when no rapid or feed block exists. Toggle: pause on/off
// without playing the held time. Stop: running off, record 0, line 0.
bool StartSimulation();
void ToggleSimulationPause();
void StopSimulation();

// --- Listing layout and scroll bar ---------------------------------------

// Written by every AUTO paint that draws the listing.
struct ListLayoutRecord {
  int32_t Left = 0, Top = 0, Bottom = 0, RowHeight = 0;
};
ListLayoutRecord& ListLayout();

struct ListPointerStateRecord {
  int32_t HoveredRow = -1;
  bool RowHover = false;
  bool ScrollBarHover = false;
  bool ThumbDrag = false;
  int32_t DragStartY = 0;
  int32_t DragStartFirstRow = 0;
};
ListPointerStateRecord& ListPointerState();

struct ScrollBarGeometry {
  bool visible = false;
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t thumbY = 0, thumbHeight = 0;
};

// scale is UiScale (taken as 1.0 when 0.1 or less).
float EffectiveListScale(float scale);
ScrollBarGeometry ComputeListScrollBar(const PanelRect& client, float scale);
// The whole track with 6 px of tolerance on each side.
bool HitTestListScrollBar(const ScrollBarGeometry& g, int x, int y);

// The listing's rows below yL (the separator under the progress bar) in a
// panel of height h: row height, list top, visible rows, list bottom, left.
ListLayoutRecord ComputeListLayout(int32_t separatorY, int32_t height, float scale, int32_t* visibleRows);

// The program row under (x, y), or -1: on the rows, right of the list's
// left edge, x left of the scroll-bar zone when limitX is set.
int32_t ListRowAt(int x, int y, int32_t limitX = INT32_MAX);

// First visible row moved by delta rows, kept in 0..n - visible rows.
void ScrollListBy(int32_t delta);
// The thumb drag: the first row for pointer y.
int32_t DragFirstRow(const ScrollBarGeometry& g, int y);

// --- Coloured G-code line ---------------------------------------------------

enum class GCodeWordColour { Default, G, M, Axis, ArcCentre, FeedSpeed, LineNumber, Comment };

struct GCodeWord {
  std::wstring text;  // without the trailing blank
  GCodeWordColour colour = GCodeWordColour::Default;
};

// The words of a line as DrawGCodeLineColored draws them: the code part
// spaced before each G M X Y Z I J K F S letter and split at white space,
// then the comment (from the first "(" or ";") as one last Comment word.
std::vector<GCodeWord> SplitGCodeLine(const std::wstring& line);

// A line of the listing as shown: over 58 characters, the first 56 and "...".
std::wstring ListingLineText(const std::wstring& line);

// Back to start-up state: the records of this module (tests).
void ResetProgramListingForTest();
