// The 50 ms supervisor tick: reads positions, the card's run state, the link
// and the inputs, decides which panels repaint and how often, keeps the
// set-points in step with the card, measures the actual feed, steps every
// long operation once (none while an alarm forbids it, each behind a guard
// that turns a failure into the stop path) and ends a finished program.
// Owns the send cache, the redraw divider, the main panel's repaint
// throttle, the spindle relay hold, the feed meter and the line mapping's
// resume values; the panels write their repaint requests into
// MainPanelRepaintState and fill SupervisorPanelValues with what lives in
// them. The timer itself is the main window's. GUI thread only.
#pragma once

#include <cstdint>

#include "machine_inputs.h"  // LinkVerdict
#include "machine_state.h"   // PanelRect

// --- What the main panel writes and the tick reads -----------------------

struct MainPanelRepaintStateRecord {
  bool FullRepaintWanted = false;     // the panel asks for a full repaint; cleared by every tick
  bool ReadoutRepaintWanted = false;  // the readout alone is stale (the pendant sets it too)
  uint32_t ReadoutDeadline = 0;       // tick count to repaint the readout at, 0 none
  uint32_t LastFullPaintEnd = 0;      // tick count at the end of the last full paint
  uint32_t LastFullPaintDuration = 0; // ms that paint took
  PanelRect DroRect;                  // the position readout, empty until the panel paints it
};
MainPanelRepaintStateRecord& MainPanelRepaintState();

// Values that live in the panels and the theme; each hook may be null and
// then reads as 0 (false). Filled in by their owners at start-up.
struct SupervisorPanelHooks {
  // The toolpath view's camera.
  double (*CameraAzimuth)() = nullptr;    // degrees
  double (*CameraElevation)() = nullptr;  // degrees
  double (*CameraZoom)() = nullptr;       // px per mm
  double (*CameraPanX)() = nullptr;       // px
  double (*CameraPanY)() = nullptr;       // px
  bool (*CameraAnimating)() = nullptr;
  // The embedded preview's mouse drags.
  bool (*OrbitDragging)() = nullptr;
  bool (*PanDragging)() = nullptr;
  // The program panel's view values.
  bool (*TeachModeShown)() = nullptr;
  int32_t (*TeachHighlightLine)() = nullptr;  // the teach cursor the view highlights
  int64_t (*TeachPathPointCount)() = nullptr;
  uint8_t (*PreviewViewMode)() = nullptr;
  // The theme.
  bool (*DarkMode)() = nullptr;
};
SupervisorPanelHooks& SupervisorPanelValues();

// --- The sequencer steps the tick runs -----------------------------------

// The tick's calls into the other operations, in the order it makes them;
// the defaults are the real functions. A test passes its own to see the
// order. Every member must be set.
struct SupervisorSteps {
  void (*PollPendant)();         // with the card: after the link and the inputs
  void (*StartSequence)();
  void (*ResumeSequence)();
  void (*MdiMotion)();
  void (*ToolChange)();
  void (*Probe)();
  void (*JogKeyWatchdog)();
  void (*WorkZeroRestore)();
  void (*StopSequence)();
  void (*FinishProgram)();
  void (*GoToOrigin)();
  void (*ParkG28)();
  void (*HomeAll)();
  LinkVerdict (*CheckLink)();    // before anything is stepped
  void (*CheckInputs)();         // with the link up, before anything is stepped
  void (*VersionCheck)();
};
const SupervisorSteps& DefaultSupervisorSteps();

// One tick, without the timer: true when the main window is to re-arm the
// timer, false when the tick ended early because the link was lost. Boxes
// raised meanwhile wait for RunAfterTickWork (machine_state.h). Nothing
// escapes it: a step that throws is reported and ends in the stop path.
bool RunSupervisorTick(const SupervisorSteps& steps = DefaultSupervisorSteps());

// The line mapping reads the resume's start line and line-index mode
// (resume_sequence.h).

// --- The feed meter's clock ---------------------------------------------

// A high-resolution counter and its frequency (counts per second); null
// members: the system's steady clock.
struct FeedMeterClock {
  int64_t (*Counter)() = nullptr;
  int64_t (*Frequency)() = nullptr;
};
void SetFeedMeterClock(const FeedMeterClock& clock);

// --- State, for the main window and tests --------------------------------

// The last values sent to the card: automatic feed, feed override, jog
// percentage, spindle speed; kNeverSent until the first send.
constexpr int32_t kNeverSent = INT32_MIN;
enum CardSendSlot { kSendAutoFeed, kSendFeedOverride, kSendJogPercent, kSendSpindleSpeed, kSendSlotCount };

struct SupervisorTickRecord {
  int32_t CardSendCache[kSendSlotCount] = {kNeverSent, kNeverSent, kNeverSent, kNeverSent};
  uint32_t SendCacheRefreshTick = 0;
  uint8_t RedrawDivider = 0;      // divided redraws run while 0
  uint8_t SpindleRelayHold = 0;   // 2 while the spindle set-point is on, then counts to 20
  uint8_t PreviousCardRunState = 0;
  bool LastHomed = false;         // Homed at the last jog panel redraw for it
  // The main panel's repaint throttle.
  bool FullRepaintPending = false;
  uint32_t LastFullRepaintTick = 0;
  uint64_t LastFingerprint = 0;
  uint32_t LastSpindleOnTick = 0;
  double CachedPosition[6] = {};  // work X, Y, Z, machine X, Y, Z of the last change, mm
  int32_t CachedWorkSystem = 0;
  double CachedCamera[5] = {};    // azimuth, elevation, zoom, pan X, pan Y of the last change
  // The spindle panel's last redraw.
  int32_t SpindleShownSpeed = 0;
  bool SpindleShownOn = false;
  uint8_t SpindleShownCardRunState = 0;
  int32_t SpindleUnchangedTicks = 0;
  // The feed meter.
  int64_t FeedCounterFrequency = 0;  // counts per second, read once
  int64_t FeedSampleCounter = 0;     // 0: no sample yet
  double FeedSamplePosition[3] = {}; // machine X, Y, Z at the sample, mm
  double SmoothedFeed = 0;           // mm/min
};
const SupervisorTickRecord& SupervisorTickState();

// The redraw divider's limit for a program of lineCount lines: the divided
// redraws run every (limit + 1)th tick.
uint8_t RedrawDividerLimit(uint32_t lineCount);

// The fingerprint over the state that a main panel repaint shows.
uint64_t UiStateFingerprint();

// The file line that executedLines maps to (the line mapping of a tick
// while the card runs).
int32_t MapExecutedLine(int32_t executedLines);

// Back to the start-up state: the tick's state, the repaint requests, the
// panel hooks, the resume values and the feed meter's clock (tests).
// The repaint divider and the spindle relay hold back to 0 (a lost link).
void ResetSupervisorTickCounters();
// The spindle relay hold ends at once: the stop path has switched output 0
// off itself, so the tick must not switch it back to the card's status.
void EndSpindleRelayHold();

void ResetSupervisorTickForTest();
