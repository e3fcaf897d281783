// The machine state that the operations share: what the supervisor reads off
// the card, the operator's set-points, the run control steps that double as
// busy flags, the alarm flags, the loaded program and the program panel's
// line cursor and simulation. Each record names who writes it; everyone
// else only reads. Also the clock every sequencer measures with and the
// few things the logic asks of the screen (repaints, a beep, a box, the
// program panel's services), so that all of it runs in a native test.
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "block_record.h"
#include "plenar_q7.h"

// --- Clock ---------------------------------------------------------------

// Milliseconds of a wrapping 32-bit tick (GetTickCount on Windows).
uint32_t NowMs();
// The same clock without the wrap: milliseconds counted on from the first
// call, each call adding the 32-bit tick's advance since the one before (so
// at least one call every 49 days, which the supervisor tick makes).
uint64_t NowMs64();
// Replaces the clock (null: the system's). Tests drive time with it.
void SetNowMsSource(uint32_t (*source)());

// --- The link ------------------------------------------------------------

struct CardLinkStateRecord {
  bool Connected = false;           // the link is up
  bool Connecting = false;          // a CONNECT_TO_CARD call is under way
  int32_t LastConnectResult = 0;    // last ConnectResult: 0 connected, 1..3 failures
  bool VersionChecked = false;      // this connection's version check has run
  bool MonitorRunning = false;      // the link monitor is active
  bool LostOnFirmwarePage = false;  // lost during a firmware update: no automatic reconnect
  char CardIpText[16] = {};         // dotted IPv4 text, fixed at build time
};
// Written by the first connection, the link monitor, the link-loss path and
// the firmware update.
CardLinkStateRecord& CardLinkState();

// --- What the supervisor reads off the card ------------------------------

// GET_POS of the last connected tick; written only by the supervisor.
AxisPositions& LivePositions();

// Card run status of the last connected tick: 0 idle, 1 executing,
// 2 finished, 3 halted. Written only by the supervisor.
enum : uint8_t { kCardIdle = 0, kCardExecuting = 1, kCardFinished = 2, kCardHalted = 3 };
uint8_t& CardRunState();

struct MachineStatusRecord {
  int32_t ExecutedLineCount = 0;   // NLINE_STATUS
  int32_t CurrentCardLine = 0;     // CURRENT_LINE_STATUS
  uint16_t GcodeSpindleSpeed = 0;  // GET_SPINDLE_SPEED_GCODE, rpm
  uint8_t SpindleStatus = 0;       // GET_SPINDLE_STATUS
  bool Homed = false;              // GET_HOME_RESET_STATUS
  int32_t MeasuredFeed = 0;        // mm/min, a multiple of 10
  bool ProgramFinished = false;
  bool ToolSensorLamp = false;     // written by the input check
};
MachineStatusRecord& MachineStatus();

// --- The operator's set-points -------------------------------------------

struct OperatorControlsRecord {
  bool SpindleOn = false;
  uint16_t SpindlePercent = 25;
  uint16_t SpindleOverride = 100;  // percent; a program start sets it to 100
  uint32_t SpindleSpeed = 4500;    // rpm
  uint8_t FeedOverride = 100;      // percent, 10..200; written only by the feed panel
  bool Water = false;              // output 1
  bool Air = false;                // output 2
  bool Light = false;              // output 3
  uint8_t JogPercent = 50;         // 10..100; written only by the jog panel
  uint8_t JogStepMode = 0;         // 0 continuous, 1 0.01 mm, 2 0.1 mm, 3 1 mm
  bool HandwheelMode = false;
  int32_t ActiveTool = 1;          // 1..5
  int32_t WorkSystem = 54;         // 54..56; another value counts as 54
  bool FeedPotentiometer = false;  // copy of B1
  bool AutoFeed = false;           // copy of B2
};
OperatorControlsRecord& OperatorControls();

// The selected work system as an index 0..2 (G54 for a value outside 54..56).
int32_t WorkSystemIndex();

// --- Run control -----------------------------------------------------------

// RunState values.
enum : uint8_t {
  kRunIdle = 0,
  kRunRunning = 1,
  kRunStartRequested = 10,
  kRunStartLift = 11,
  kRunStartWaitLift = 17,
  kRunResumePrepare = 20,
  kRunResumeSafeZ = 21,
  kRunResumeXY = 22,
  kRunResumeSpindle = 23,
  kRunResumeZDown = 24,
  kRunResumeStart = 25,
};

// Every step is 0 while its operation is idle; it is that operation's busy
// flag for everyone else. Each step is written by its own sequencer (and by
// the resets after a connection or a link loss); the panels request some of
// them by writing 1.
struct RunControlRecord {
  uint8_t RunState = kRunIdle;
  bool Paused = false;          // mirror of PAUSE_MAC
  uint8_t StopSequence = 0;     // 0 none, 1 requested, 2 stopping, 3 retracting Z
  uint8_t HomeAllSequence = 0;  // 0 none, 1 requested, 5 settling, 2 homing Z, 3 homing Y and X
  uint8_t G28ParkStep = 0;      // 0 none, 1 requested, 2..4
  uint8_t GoToOriginStep = 0;   // 0 none, 1 requested, 2..6
  int32_t MdiStep = 0;          // 0 idle, 1..7
  int32_t ToolChangePhase = 0;  // 0 idle, 1 running, 2 cancelling
  int32_t CardRequestedTool = 0;  // above 0: a change the card asks for is pending
  int32_t ProbeStep = 0;        // 0 idle, 1..9
  int32_t ConfirmKind = 0;      // the confirmation the main panel shows, 0 none (kConfirmToolDown: which tool is down)
};
RunControlRecord& RunControl();

// The confirmation of the tool down after a cancelled tool change, for the
// tool in PendingManualTool.
constexpr int32_t kConfirmToolDown = 8;

// The start checks the operator may override once each.
struct StartAcknowledgementsRecord {
  bool StartToolAck = false;
  bool WorkZeroAck = false;
  bool ZLimitAck = false;
  bool ParkAck = false;
};
StartAcknowledgementsRecord& StartAcknowledgements();
void ClearStartAcknowledgements();

// The bookkeeping of one group of axis moves (start, resume).
struct AxisWaitStateRecord {
  bool Commanded[3] = {};
  double Target[3] = {};     // work mm
  int32_t FailedAxis = -1;   // -1 none
  uint32_t MoveStartTick = 0;
};
AxisWaitStateRecord& AxisWaitState();

// The time of the last step of the start, stop, go-to-origin and park sequences.
uint32_t& SequenceStepTick();

// The status line of tool changes and the probe, drawn by the main panel;
// an empty title shows the tool-change caption.
std::wstring& OperationStatusText();
std::wstring& OperationStatusTitle();

// The tool of a manual change waiting for its confirmation (main panel).
int32_t& PendingManualTool();

// --- Alarms ----------------------------------------------------------------

struct AlarmFlagsRecord {
  int32_t EStopActive = 0;
  bool LimitAlarm = false;
  bool SpindleFault = false;
  bool ServoFault = false;
  bool ProgramOutsideTravel = false;  // written by the travel check
  bool ToolOutsideTable = false;      // written by the travel check
  bool HomingFailed = false;          // home-all gave up on an axis; cleared by the next home-all
  int32_t LimitLatch = 0;        // 0 clear, 1 raised and program stopped, 2 card halted
  int32_t SpindleFaultLatch = 0;
  int32_t ServoFaultLatch = 0;
  int32_t TravelLatch = 0;       // the tool outside the travel, like the others
};
AlarmFlagsRecord& AlarmFlags();

// --- The loaded program (written by the program loader) -------------------

struct LoadedProgramRecord {
  char ProgramPathAnsi[520] = {};  // the path as GCODE_PARSER takes it
  int32_t Loaded = 0;              // 1 once a program is loaded
  bool PartialParse = false;       // the card library holds a parse from a line other than 0
  uint32_t LineCount = 0;          // GCODE_PARSER's result, at most 1,000,000
  uint32_t CardBlockCount = 0;     // GCODE_READ's result
};
LoadedProgramRecord& LoadedProgram();

std::vector<BlockRecord>& ProgramBlocks();  // copy of the library's program records
std::vector<BlockRecord>& CardBlocks();     // copy of the library's card blocks
// Counts the rewrites of CardBlocks: every writer increments it, so the
// views that keep a picture of the blocks know when to draw it again.
uint64_t& CardBlocksRevision();
std::wstring& CurrentProgramFile();         // empty when the last load gave nothing
std::vector<std::wstring>& ProgramLines();  // the file's text lines
int32_t& ProgramTextGeneration();           // counts the refills of ProgramLines

struct ProgramExtentsRecord {
  double MinX = 0, MaxX = 0, MinY = 0, MaxY = 0, MinZ = 0, MaxZ = 0;
};
ProgramExtentsRecord& ProgramExtents();

// The first card block of a resumed run, 0 for a run from the top.
int32_t& ResumeFirstBlock();

// --- The program panel's line cursor and simulation -----------------------

struct LineSelectionRecord {
  bool Marker = false;         // the selected line's marker shows
  int32_t SelectedLine = -1;
  bool ResumeArmed = false;
  int32_t ResumeLine = -1;     // 0-based line of ProgramLines, -1 none
  int32_t ResumeStartLine = 0; // the line the last resume started from
  int32_t CurrentLine = 0;
  int32_t FirstVisibleRow = 0;
  int32_t VisibleRows = 0;
  int32_t ReanchorCounter = 0;
};
LineSelectionRecord& LineSelection();

struct SimulationStateRecord {
  bool Running = false;
  bool Paused = false;
  int32_t SpeedIndex = 0;
  int32_t RecordIndex = 0;
};
SimulationStateRecord& SimulationState();

// --- What the logic asks of the screen -------------------------------------

// A rectangle in a panel's client pixels; empty while right <= left.
struct PanelRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

enum class PanelId {
  Main,
  MainDro,  // the position readout rectangle of the main panel alone
  Program,
  Spindle,
  Feed,
  Jog,
  SideStrip,
  StatusHeader,
  Settings,
};

// The system message box's flags and results that the logic uses (their
// Win32 values, so the Win32 side passes them on unchanged).
enum : uint32_t {
  kBoxOk = 0x0,
  kBoxOkCancel = 0x1,
  kBoxYesNo = 0x4,
  kBoxIconError = 0x10,
  kBoxIconQuestion = 0x20,
  kBoxIconWarning = 0x30,
  kBoxIconInformation = 0x40,
};
enum : int { kBoxResultOk = 1, kBoxResultCancel = 2, kBoxResultYes = 6, kBoxResultNo = 7 };

// Installed by the operator program's windows; every member may be null
// (a native test leaves them so or records the calls).
struct ScreenServices {
  void (*Redraw)(PanelId panel, bool erase) = nullptr;
  void (*Beep)() = nullptr;  // the exclamation sound of a refused action
  // A themed message box with the system box's flags and result; null: IDOK (1).
  int (*Box)(const std::wstring& text, const std::wstring& caption, uint32_t flags) = nullptr;
  // The program panel's services.
  void (*SetCurrentProgramLine)(int32_t line) = nullptr;
  void (*SelectProgramLine)(int32_t line) = nullptr;
  void (*StepSimulation)() = nullptr;
  // Advances the production counters: the supervisor tick calls it every
  // tick after reading the card's run state.
  void (*AdvanceProductionCounters)() = nullptr;
  void (*ClearPathTrail)() = nullptr;
};
ScreenServices& Screen();

// Shorthands over Screen(); each does nothing when its member is null.
void RedrawPanel(PanelId panel, bool erase = false);
void BeepRefused();
int ShowBox(const std::wstring& text, const std::wstring& caption, uint32_t flags);

// --- What waits for the end of the tick -----------------------------------

// The tick never waits for the operator: while it runs, ShowBox queues its
// box (answering OK, which is all a box raised in the tick offers) and
// DeferUntilAfterTick queues an action; the main window runs both once the
// tick has re-armed itself, so supervision goes on while a box is open.
void SetInsideTick(bool inside);  // RunSupervisorTick, around its work
bool InsideTick();
void DeferUntilAfterTick(void (*action)());
// The deferred actions, then the queued boxes, oldest first. A call from
// inside one of those boxes' modal loops returns at once: the outer call
// goes on with whatever was queued meanwhile.
void RunAfterTickWork();
size_t QueuedBoxCount();

// Every record above back to its start-up value, the clock and the screen
// services included (tests).
void ResetMachineStateForTest();
