// The main panel's geometry and the decisions behind its controls: the
// rectangles at the current scale, which control a point is on and in
// which order presses look, the tool-button row, the confirmation card's
// texts and slots for every kind, and the texts the readout, the log box,
// the simulation controls and the extents box show. Owns the hover and
// press flags and the zero-store ticks; the Win32 side paints from these.
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine_state.h"  // PanelRect
#include "table_geometry.h"  // WorkZeroDrift
#include "tool_change_scenario.h"

// The panel's scale: UiScale as a float, 1 when it is not positive.
float MainPanelScale(double uiScale);

// Both corners count as inside.
bool PanelRectContains(const PanelRect& r, int x, int y);

struct MainPanelLayout {
  float Scale = 1.0f;
  int Width = 0, Height = 0;  // client pixels
  PanelRect Dro;              // the readout rectangle the supervisor repaints alone
  PanelRect Zero[3];          // X=0, Y=0, Z=0
  PanelRect Badge;            // the work-system badge
  PanelRect Start, Stop, Sim, Fit;
  double CubeX = 0, CubeY = 0, CubeSize = 0;
  PanelRect ConfirmCard;
  PanelRect ConfirmSlot[3];
  PanelRect ExtentsBox;
  float ExtentsLineHeight = 0;
};

MainPanelLayout ComputeMainPanelLayout(int width, int height, double uiScale);

// --- Tool buttons ---

// T1..T5 in order that have a scenario or are the active tool.
std::vector<int32_t> ListedTools(const ToolScenarios& scenarios, int32_t activeTool);
// Button index of count buttons (count below 1 counts as 1).
PanelRect ToolButtonRect(float scale, int index, int count);
// Reference width of one of count buttons.
double ToolButtonWidth(int count);

// --- Hit tests and the press order ---

enum class PanelControl { None, ZeroX, ZeroY, ZeroZ, Tool, Badge, Start, Stop, SimSpeed, Sim, Cube, Fit };

struct PanelHit {
  PanelControl Control = PanelControl::None;
  int Index = -1;  // tool position, speed button 0..4 or cube item
};

// The first control containing (x, y) in the order a left press tries
// them: zero buttons, tool buttons, badge, START, STOP, speed buttons
// (only while the simulation runs), the simulation button, a cube item, fit.
PanelHit HitTestMainPanel(const MainPanelLayout& layout, int x, int y, int toolCount);

// A control, or anywhere on the confirmation card while one is shown.
bool MainPanelHitTestControl(int x, int y);
// The layout MainPanelHitTestControl uses; set by the panel at every message.
void SetCurrentMainPanelLayout(const MainPanelLayout& layout);
const MainPanelLayout& CurrentMainPanelLayout();

// --- Hover and press flags ---

enum MainPanelButton { kButtonZeroX, kButtonZeroY, kButtonZeroZ, kButtonStart, kButtonStop, kButtonSim, kButtonFit,
                       kMainPanelButtonCount };

struct MainPanelButtonStateRecord {
  bool Hover[kMainPanelButtonCount] = {};
  bool Pressed[kMainPanelButtonCount] = {};
  int HoveredTool = -1;   // position in the tool row, -1 none
  int HoveredCubeItem = 0;
};
MainPanelButtonStateRecord& MainPanelButtonState();

// What a hover change asks of the supervisor.
enum class HoverRepaint { None, Readout, Full };
// Recomputes the seven hover flags and the hovered tool; the request the
// change calls for (START, STOP, simulation, fit: full; zero or tool: readout).
HoverRepaint UpdateMainPanelHover(const MainPanelLayout& layout, int x, int y, int toolCount);

// --- The confirmation card ---

enum class SlotColour { Blue, Amber, Green, Red };

struct ConfirmSlotText {
  bool Visible = false;
  bool Enabled = true;
  std::wstring Caption;
  SlotColour Colour = SlotColour::Blue;
};

struct ConfirmCardText {
  int32_t Kind = 0;  // the kind drawn: an unknown kind is drawn as 1
  std::wstring Title;
  std::wstring Body;  // at most 319 characters
  ConfirmSlotText Slots[3];
};

struct ConfirmInputs {
  int32_t Kind = 0;
  bool English = false;
  int32_t WorkSystem = 54;   // 54..56; others show G54
  int32_t ActiveTool = 1;
  int32_t ManualTarget = 0;  // the tool of a manual change
  WorkZeroDrift Drift;
  double ZExcess = 0;        // machine mm the program's top rises above the machine top
  double ProgramTopZ = 0;    // the program's highest Z
  double SensorX = 0, SensorY = 0, SensorD = 0;
  bool ReferenceValid = false;   // the probe's D was learned
  bool ZZeroValid = false;       // the selected system has a stored Z zero
  std::wstring ManualChangeText; // the explanation of a manual change
};

ConfirmInputs CurrentConfirmInputs();
ConfirmCardText BuildConfirmCard(const ConfirmInputs& in);

// The slot a press at (x, y) answers: 0..2; -1 on the card but on no live
// slot (absorbed); -2 off the card.
int ConfirmPressTarget(const ConfirmCardText& card, const MainPanelLayout& layout, int x, int y);

// --- Texts ---

std::wstring FormatReadoutValue(double mm);           // "%.3f"
std::wstring FormatBadgeText(int32_t system, bool justStored);  // "G54" or "✓ G54"
int32_t ShownWorkSystem(int32_t system);              // 54..56, else 54
std::wstring FormatZeroNote(int32_t system, bool english);
std::wstring FormatExtentsLine(int axis, double min, double max);
std::wstring ExtentsTitle(bool english);
std::wstring EventLogBoxTitle(const std::wstring& title, bool english);
std::wstring FormatActiveTool(int32_t tool, bool english);
// The event log box's active-tool caption, which says when the tool down is not known.
std::wstring ActiveToolCaption(bool english);
int SimulationSpeedFactor(int32_t speedIndex);        // 1, 2, 4, 10, 50; out of range: 1
std::wstring SimulationButtonCaption(bool running, bool paused, int32_t speedIndex, bool english);
std::wstring FormatSimulationClock(double seconds, bool paused, bool english);

// START's face: true shows PAUSE (running and not paused).
bool StartShowsPause();

// The panel border's state: 0 plain, 1 halted or stopping, 2 finished or
// paused, 3 executing.
int PanelBorderState();

// The event log box shows at nowMs of the log's clock.
bool EventLogBoxVisible(uint64_t logNowMs);

// The badge is green: a zero of the selected system stored less than 1500 ms ago.
bool WorkZeroJustStored(uint32_t nowMs);

// The tool button's state: 2 the target of a running change, 1 the active tool, else 0.
int ToolButtonState(int32_t tool);
// A manual change could start now (the dimmed look of the other tools).
bool ManualToolChangePossible();

// Back to the start-up state (tests).
void ResetMainPanelStateForTest();
