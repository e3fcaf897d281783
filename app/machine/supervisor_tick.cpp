// The supervisor tick. Everything the card reports is read here once per
// tick and everything the operator sets reaches the card from here, so the
// panels own no timer and poll nothing. The link and the inputs are read
// before any sequencer is stepped, so a sequencer never acts on an alarm it
// has not been told of. The tick must stay short and must not stop: the
// expensive repaints are paced (the program panel by the program's size,
// the main panel by its own paint time), set-points go out only on a change
// and once a second, boxes wait until after the tick, and a step that fails
// is turned into the stop path instead of ending supervision.
#include "supervisor_tick.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "card_calls.h"
#include "config_file.h"
#include "event_log.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "resume_sequence.h"
#include "run_watch.h"
#include "ui_texts.h"

namespace {

constexpr uint32_t kSendCacheRefreshMs = 1000;
constexpr uint32_t kFullRepaintEveryMs = 1000;
constexpr uint32_t kMinFullRepaintGapMs = 50;
constexpr uint32_t kSpindleBusyMs = 2500;
constexpr uint8_t kRelayHoldOn = 2;
constexpr uint8_t kRelayHoldFollow = 20;
constexpr int32_t kSpindleRedrawEvery = 10;
constexpr double kFeedSampleSeconds = 0.25;
constexpr double kFeedJumpMmPerMin = 60000.0;  // a jump, not a motion: dropped
constexpr int kParkAtProgramEndFlag = 7;       // B7

struct TickModule {
  SupervisorTickRecord tick;
  MainPanelRepaintStateRecord repaint;
  SupervisorPanelHooks hooks;
  FeedMeterClock clock;
};

TickModule& Module() {
  static TickModule module;
  return module;
}

double Read(double (*hook)()) { return hook ? hook() : 0.0; }
bool Read(bool (*hook)()) { return hook ? hook() : false; }
template <typename T>
T Read(T (*hook)()) {
  return hook ? hook() : T{};
}

int64_t SteadyCounter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t FeedCounter() { return Module().clock.Counter ? Module().clock.Counter() : SteadyCounter(); }
int64_t FeedFrequency() { return Module().clock.Frequency ? Module().clock.Frequency() : 1000000000; }

// An rpm as the card's 16-bit argument, saturated rather than wrapped.
uint16_t Rpm16(double rpm) {
  if (!(rpm > 0)) return 0;
  return rpm >= 65535.0 ? 65535 : static_cast<uint16_t>(rpm);
}

bool Differs(double a, double b) { return a != b; }  // true when either is NaN

// Sends value through entry when it differs from its cache slot.
template <typename Arg>
void SendOnChange(CardSendSlot slot, int32_t value, int (*entry)(Arg)) {
  int32_t& cached = Module().tick.CardSendCache[slot];
  if (value == cached) return;
  cached = value;
  if (entry) entry(static_cast<Arg>(value));
}

// Any of the six positions or the work system changed.
bool TakePositionChange() {
  SupervisorTickRecord& t = Module().tick;
  const AxisPositions& p = LivePositions();
  const double now[6] = {p.Work[0], p.Work[1], p.Work[2], p.Machine[0], p.Machine[1], p.Machine[2]};
  bool changed = OperatorControls().WorkSystem != t.CachedWorkSystem;
  for (int i = 0; i < 6; ++i) changed = changed || Differs(now[i], t.CachedPosition[i]);
  if (!changed) return false;
  for (int i = 0; i < 6; ++i) t.CachedPosition[i] = now[i];
  t.CachedWorkSystem = OperatorControls().WorkSystem;
  return true;
}

// The view camera moved.
bool TakeCameraChange() {
  SupervisorTickRecord& t = Module().tick;
  const SupervisorPanelHooks& h = Module().hooks;
  const double now[5] = {Read(h.CameraAzimuth), Read(h.CameraElevation), Read(h.CameraZoom), Read(h.CameraPanX),
                         Read(h.CameraPanY)};
  bool changed = false;
  for (int i = 0; i < 5; ++i) changed = changed || Differs(now[i], t.CachedCamera[i]);
  if (!changed) return false;
  for (int i = 0; i < 5; ++i) t.CachedCamera[i] = now[i];
  return true;
}

// A full repaint when the picture may have changed, paced so that
// full paints take at most half of the GUI thread; the readout alone in
// between.
void RepaintMainPanel(uint32_t now, bool position_changed, bool camera_changed, bool fingerprint_changed) {
  SupervisorTickRecord& t = Module().tick;
  MainPanelRepaintStateRecord& r = Module().repaint;
  const SupervisorPanelHooks& h = Module().hooks;
  const RunControlRecord& run = RunControl();
  const SimulationStateRecord& sim = SimulationState();

  const bool busy = Read(h.CameraAnimating) || Read(h.OrbitDragging) || Read(h.PanDragging) ||
                    (sim.Running && !sim.Paused) || CardRunState() == kCardExecuting || run.ToolChangePhase != 0 ||
                    run.CardRequestedTool > 0 || run.ProbeStep != 0 || now - t.LastSpindleOnTick < kSpindleBusyMs;
  if (position_changed || camera_changed || fingerprint_changed || busy || r.FullRepaintWanted ||
      now - t.LastFullRepaintTick >= kFullRepaintEveryMs) {
    t.FullRepaintPending = true;
  }
  r.FullRepaintWanted = false;

  bool readout_wanted = position_changed || r.ReadoutRepaintWanted;
  if (r.ReadoutDeadline != 0 && static_cast<int32_t>(now - r.ReadoutDeadline) >= 0) {
    r.ReadoutDeadline = 0;
    readout_wanted = true;
  }

  // Measured from the start of the last full paint: the next one may begin
  // twice its duration after the last one began.
  const uint32_t paint_start = r.LastFullPaintEnd - r.LastFullPaintDuration;
  const uint64_t gap = std::max<uint64_t>(kMinFullRepaintGapMs, 2ull * r.LastFullPaintDuration);
  if (t.FullRepaintPending && NowMs() - paint_start >= gap) {
    t.FullRepaintPending = false;
    t.LastFullRepaintTick = now;
    r.ReadoutRepaintWanted = false;
    RedrawPanel(PanelId::Main);
  } else if (readout_wanted) {
    r.ReadoutRepaintWanted = false;
    if (r.DroRect.right > r.DroRect.left) RedrawPanel(PanelId::MainDro);
  }
}

// The panels that redraw only on divided ticks.
void DividedRedraws() {
  SupervisorTickRecord& t = Module().tick;
  if (t.RedrawDivider != 0) return;
  RedrawPanel(PanelId::Program);

  const OperatorControlsRecord& c = OperatorControls();
  const int32_t shown = RunControl().RunState != kRunIdle ? MachineStatus().GcodeSpindleSpeed
                                                          : static_cast<int32_t>(c.SpindleSpeed);
  bool redraw = (c.SpindleOn && shown != 0) || shown != t.SpindleShownSpeed || c.SpindleOn != t.SpindleShownOn ||
                CardRunState() != t.SpindleShownCardRunState;
  if (!redraw) redraw = ++t.SpindleUnchangedTicks >= kSpindleRedrawEvery;
  if (redraw) {
    t.SpindleShownSpeed = shown;
    t.SpindleShownOn = c.SpindleOn;
    t.SpindleShownCardRunState = CardRunState();
    t.SpindleUnchangedTicks = 0;
    RedrawPanel(PanelId::Spindle);
  }
  if (CardRunState() == kCardExecuting) RedrawPanel(PanelId::Feed);
}

// The feed the machine actually makes, from the machine position
// over at least 0.25 s, smoothed, shown to the nearest 10 mm/min.
void MeasureFeed() {
  SupervisorTickRecord& t = Module().tick;
  const CardLibraryEntries& card = Card();
  bool moving = CardRunState() == kCardExecuting;
  if (card.GET_AXIS_STATUS) {
    for (uint8_t axis = 0; axis < 3; ++axis) moving = moving || card.GET_AXIS_STATUS(axis) != 0;
  }

  const AxisPositions& p = LivePositions();
  const double machine[3] = {p.Machine[0], p.Machine[1], p.Machine[2]};
  const int64_t counter = FeedCounter();
  if (t.FeedCounterFrequency <= 0) t.FeedCounterFrequency = FeedFrequency();
  if (t.FeedSampleCounter == 0) {
    t.FeedSampleCounter = counter;
    for (int i = 0; i < 3; ++i) t.FeedSamplePosition[i] = machine[i];
  }
  // A counter without a usable frequency measures nothing.
  const double elapsed = t.FeedCounterFrequency > 0
                             ? static_cast<double>(counter - t.FeedSampleCounter) / static_cast<double>(t.FeedCounterFrequency)
                             : 0.0;
  if (elapsed >= kFeedSampleSeconds) {
    double squared = 0;
    for (int i = 0; i < 3; ++i) squared += (machine[i] - t.FeedSamplePosition[i]) * (machine[i] - t.FeedSamplePosition[i]);
    const double instant = std::sqrt(squared) / elapsed * 60.0;
    if (instant < kFeedJumpMmPerMin) {
      t.SmoothedFeed = t.SmoothedFeed < 1.0 ? instant : 0.4 * instant + 0.6 * t.SmoothedFeed;
    }
    if (!moving && instant < 1.0) t.SmoothedFeed = 0;
    t.FeedSampleCounter = counter;
    for (int i = 0; i < 3; ++i) t.FeedSamplePosition[i] = machine[i];
  }

  const int32_t shown =
      (!moving && t.SmoothedFeed < 1.0) ? 0 : static_cast<int32_t>(t.SmoothedFeed + 5.0) / 10 * 10;
  const bool changed = shown != MachineStatus().MeasuredFeed;
  MachineStatus().MeasuredFeed = shown;
  if (CardRunState() != kCardExecuting && t.RedrawDivider == 0 && (moving || changed)) {
    RedrawPanel(PanelId::Feed, true);
  }
}

// The spindle relay (output 0) keeps its state for a while after
// the set-point went off, then follows the card until the spindle stops.
void HoldSpindleRelay() {
  SupervisorTickRecord& t = Module().tick;
  if (OperatorControls().SpindleOn) {
    t.SpindleRelayHold = kRelayHoldOn;
    return;
  }
  if (t.SpindleRelayHold == 0) return;
  if (t.SpindleRelayHold < kRelayHoldFollow) {
    ++t.SpindleRelayHold;
    return;
  }
  const uint8_t status = MachineStatus().SpindleStatus;
  if (Card().OUT_CHANGE) Card().OUT_CHANGE(0, static_cast<char>(status));
  if (status == 0) t.SpindleRelayHold = 0;
}

// What the card reports besides its run state: spindle and homed status.
void ReadCardStatus() {
  const CardLibraryEntries& card = Card();
  MachineStatusRecord& status = MachineStatus();
  status.GcodeSpindleSpeed = card.GET_SPINDLE_SPEED_GCODE ? card.GET_SPINDLE_SPEED_GCODE() : 0;
  status.SpindleStatus = card.GET_SPINDLE_STATUS ? static_cast<uint8_t>(card.GET_SPINDLE_STATUS()) : 0;
  status.Homed = card.GET_HOME_RESET_STATUS ? card.GET_HOME_RESET_STATUS() : false;
  if (status.Homed != Module().tick.LastHomed) {
    Module().tick.LastHomed = status.Homed;
    RedrawPanel(PanelId::Jog);
  }
}

// The set-points the supervisor keeps in step with the card.
void KeepSetPointsInStep() {
  const CardLibraryEntries& card = Card();
  OperatorControlsRecord& c = OperatorControls();
  MachineStatusRecord& status = MachineStatus();

  SendOnChange(kSendAutoFeed, c.AutoFeed ? 1 : 0, card.SET_AUTO_FEEDRATE);
  HoldSpindleRelay();

  if (RunControl().RunState == kRunIdle) {
    SendOnChange(kSendSpindleSpeed, Rpm16(static_cast<double>(c.SpindleSpeed)), card.SET_SPINDLE_SPEED);
  } else if (status.SpindleStatus == 1 && status.GcodeSpindleSpeed != 0) {
    // The program's speed with the operator's override on top.
    const uint16_t rpm = Rpm16(std::trunc(status.GcodeSpindleSpeed / 100.0 * c.SpindleOverride));
    status.GcodeSpindleSpeed = rpm;
    c.SpindleSpeed = rpm;
    SendOnChange(kSendSpindleSpeed, rpm, card.SET_SPINDLE_SPEED);
  }

  SendOnChange(kSendFeedOverride, c.FeedOverride, card.SET_FEEDRATE);
  SendOnChange(kSendJogPercent, c.JogPercent, card.SET_JOG_SPEED);
}

// One report per failing step until it succeeds again, so a step that fails
// on every tick does not bury the operator in boxes.
struct StepFault {
  const char* name;
  bool reported = false;
};

// A step behind its guard: a failure is reported once, and the stop path
// stops everything it may have commanded; the tick goes on.
void Guarded(void (*step)(), StepFault& fault) {
  try {
    step();
    fault.reported = false;
    return;
  } catch (const std::exception&) {
  } catch (...) {
  }
  StopMachine(StopCause::SequencerFault);
  if (fault.reported) return;
  fault.reported = true;
  const std::wstring name(fault.name, fault.name + std::char_traits<char>::length(fault.name));
  AddEventLogLine(UiPick(L"İç hata: ", L"Internal fault: ") + name, kEventError);
  ShowBox(UiPick(L"İç hata (", L"Internal fault (") + name +
              UiPick(L"): makine durduruldu. Denetim sürüyor.", L"): the machine was stopped. Supervision goes on."),
          UiPick(L"UYARI.!", L"WARNING!"), kBoxOk | kBoxIconError);
}

struct StepFaults {
  StepFault start{"start"}, resume{"resume"}, mdi{"MDI"}, tool{"tool change"}, probe{"probe"},
      jog{"jog watchdog"}, zero{"work zero"}, stop{"stop"}, finish{"program end"}, origin{"go to origin"},
      park{"G28 park"}, home{"home all"}, pendant{"pendant"};
};
StepFaults& Faults() {
  static StepFaults faults;
  return faults;
}

// The cause to report for the alarm now active.
StopCause AlarmCause() {
  const AlarmFlagsRecord& a = AlarmFlags();
  if (a.EStopActive != 0) return EmergencyStopCause();
  if (a.ServoFault) return StopCause::ServoFault;
  if (a.SpindleFault) return StopCause::SpindleFault;
  if (a.LimitAlarm) return StopCause::LimitSensor;
  return StopCause::ToolOutsideTravel;
}

// A sequencer runs while an alarm is active: it has not started under the
// alarm (every start asks first), so the alarm came meanwhile. Only home-all
// may go on under an alarm that is recovered from by moving.
bool SequencerRunsAgainstAlarm() {
  const RunControlRecord& run = RunControl();
  const bool others = run.RunState != kRunIdle || run.StopSequence != 0 || run.GoToOriginStep != 0 ||
                      run.G28ParkStep != 0 || run.MdiStep != 0 || run.ToolChangePhase != 0 || run.ProbeStep != 0;
  if (HardAlarmActive()) return others || run.HomeAllSequence != 0;
  // The program-outside-travel verdict belongs to the start; it stops nothing that runs.
  const AlarmFlagsRecord& a = AlarmFlags();
  if (!a.LimitAlarm && !a.ToolOutsideTable) return false;
  return others;
}

// Every long operation, once, each behind its guard.
void StepSequencers(const SupervisorSteps& steps) {
  RunControlRecord& run = RunControl();
  StepFaults& f = Faults();
  if (SequencerRunsAgainstAlarm()) StopMachine(AlarmCause());
  if (run.RunState >= kRunStartRequested && run.RunState <= kRunStartWaitLift) {
    Guarded(steps.StartSequence, f.start);
  } else if (run.RunState >= kRunResumePrepare && run.RunState <= kRunResumeStart) {
    Guarded(steps.ResumeSequence, f.resume);
  }
  Guarded(steps.MdiMotion, f.mdi);
  Guarded(steps.ToolChange, f.tool);
  Guarded(steps.Probe, f.probe);
  Guarded(steps.JogKeyWatchdog, f.jog);
  Guarded(steps.WorkZeroRestore, f.zero);
  if (run.StopSequence != 0) Guarded(steps.StopSequence, f.stop);

  WatchRunStart();
  if (TakeProgramEnd()) {
    run.RunState = kRunIdle;
    MachineStatus().ProgramFinished = true;
    Guarded(steps.FinishProgram, f.finish);
    if (SettingFlag(kParkAtProgramEndFlag) && MachineStatus().Homed && !AlarmActive()) run.G28ParkStep = 1;
  }

  if (run.GoToOriginStep != 0) Guarded(steps.GoToOrigin, f.origin);
  if (run.G28ParkStep != 0) Guarded(steps.ParkG28, f.park);
  if (run.HomeAllSequence != 0) Guarded(steps.HomeAll, f.home);
}

void AdvanceRedrawDivider() {
  SupervisorTickRecord& t = Module().tick;
  const uint32_t lines = LoadedProgram().Loaded != 0 ? LoadedProgram().LineCount : 0;
  if (t.RedrawDivider >= RedrawDividerLimit(lines)) {
    t.RedrawDivider = 0;
  } else {
    ++t.RedrawDivider;
  }
}

// The connected part of the tick; false when the link was lost.
bool ConnectedPart(const SupervisorSteps& steps) {
  SupervisorTickRecord& t = Module().tick;
  const CardLibraryEntries& card = Card();
  MachineStatusRecord& status = MachineStatus();

  // A stop the library refused as busy goes out before anything else.
  RetryRefusedStops();

  if (NowMs() - t.SendCacheRefreshTick >= kSendCacheRefreshMs) {
    ResetCardSendCache();
    t.SendCacheRefreshTick = NowMs();
  }

  const uint8_t run_state = card.GET_INP_STATUS ? static_cast<uint8_t>(card.GET_INP_STATUS()) : uint8_t{kCardIdle};
  CardRunState() = run_state;
  // The finished flag is the accepted end of a run (below), not the card's
  // report alone: a card still finished from the last run finishes nothing.
  if (run_state == kCardExecuting) status.ProgramFinished = false;
  t.PreviousCardRunState = run_state;
  // The production counters go with the tick, never with a paint.
  if (Screen().AdvanceProductionCounters) Screen().AdvanceProductionCounters();

  status.ExecutedLineCount = card.NLINE_STATUS ? card.NLINE_STATUS() : 0;
  status.CurrentCardLine = card.CURRENT_LINE_STATUS ? card.CURRENT_LINE_STATUS() : 0;
  if (run_state != kCardIdle) {
    const int32_t line = MapExecutedLine(status.ExecutedLineCount);
    if (Screen().SetCurrentProgramLine) Screen().SetCurrentProgramLine(line);
  }
  ReadCardStatus();

  // The link and the inputs before anything is stepped; the pendant moves
  // an axis too, so it comes after them.
  const LinkVerdict link = steps.CheckLink();
  if (link == LinkVerdict::Lost) return false;
  if (link == LinkVerdict::Closing) return true;  // nothing but the stops until they went out
  steps.CheckInputs();
  Guarded(steps.PollPendant, Faults().pendant);

  MeasureFeed();
  KeepSetPointsInStep();
  StepSequencers(steps);

  AdvanceRedrawDivider();
  return true;
}

// The tick's own work; false when the link was lost.
bool TickBody(const SupervisorSteps& steps) {
  TickModule& m = Module();
  SupervisorTickRecord& t = m.tick;
  const uint32_t now = NowMs();
  const bool connected = CardLinkState().Connected;

  if (connected && Card().GET_POS) Card().GET_POS(&LivePositions());
  // Without the card the pendant is still served (its port, its report);
  // with it, after the link and the inputs (ConnectedPart).
  if (!connected) Guarded(steps.PollPendant, Faults().pendant);

  const bool position_changed = TakePositionChange();
  if (SimulationState().Running && Screen().StepSimulation) Screen().StepSimulation();
  const bool camera_changed = TakeCameraChange();
  const uint64_t fingerprint = UiStateFingerprint();
  const bool fingerprint_changed = fingerprint != t.LastFingerprint;
  t.LastFingerprint = fingerprint;
  if (OperatorControls().SpindleOn) t.LastSpindleOnTick = now;

  RepaintMainPanel(now, position_changed, camera_changed, fingerprint_changed);
  DividedRedraws();

  if (CardLinkState().Connected) {
    if (!ConnectedPart(steps)) return false;
  }
  if (CardLinkState().Connected && !CardLinkState().VersionChecked) steps.VersionCheck();
  return true;
}

}  // namespace

// --- Shared records ------------------------------------------------------

MainPanelRepaintStateRecord& MainPanelRepaintState() { return Module().repaint; }
SupervisorPanelHooks& SupervisorPanelValues() { return Module().hooks; }
const SupervisorTickRecord& SupervisorTickState() { return Module().tick; }

void ResetCardSendCache() {
  for (int32_t& slot : Module().tick.CardSendCache) slot = kNeverSent;
}


void SetFeedMeterClock(const FeedMeterClock& clock) { Module().clock = clock; }

void ResetSupervisorTickCounters() {
  SupervisorTickRecord& t = Module().tick;
  t.RedrawDivider = 0;
  t.SpindleRelayHold = 0;
}

void EndSpindleRelayHold() { Module().tick.SpindleRelayHold = 0; }

void ResetSupervisorTickForTest() {
  Module() = TickModule{};
  Faults() = StepFaults{};
}

const SupervisorSteps& DefaultSupervisorSteps() {
  static const SupervisorSteps steps = {
      PollPendant,         StartSequenceStep, ResumeSequenceStep,  MdiMotionStep,   RunToolChangeStep,
      RunProbeStep,        JogKeyWatchdog,    WorkZeroRestoreStep, StopSequenceStep, FinishProgramStop,
      GoToOriginStep,      ParkG28Step,       HomeAllSequenceStep, CheckLink,       CheckMachineInputs,
      RunVersionCheck,
  };
  return steps;
}

// --- Pure parts ----------------------------------------------------------

uint8_t RedrawDividerLimit(uint32_t lineCount) {
  struct Row {
    uint32_t up_to;
    uint8_t limit;
  };
  static constexpr Row kRows[] = {{5000, 0},    {10000, 2},   {25000, 3},   {50000, 4},  {100000, 5},
                                  {200000, 6},  {300000, 7},  {400000, 8},  {500000, 9}};
  for (const Row& row : kRows) {
    if (lineCount <= row.up_to) return row.limit;
  }
  return 10;
}

uint64_t UiStateFingerprint() {
  constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
  constexpr uint64_t kPrime = 0x100000001b3ull;
  const RunControlRecord& run = RunControl();
  const SimulationStateRecord& sim = SimulationState();
  const LineSelectionRecord& sel = LineSelection();
  const SupervisorPanelHooks& h = Module().hooks;
  const OperatorControlsRecord& c = OperatorControls();
  const int64_t values[] = {
      run.RunState,
      run.StopSequence,
      run.Paused,
      CardRunState(),
      sim.Running,
      sim.Paused,
      sim.SpeedIndex,
      sim.RecordIndex,
      sel.Marker,
      sel.SelectedLine,
      sel.ResumeArmed,
      sel.ResumeLine,
      Read(h.TeachModeShown),
      Read(h.TeachHighlightLine),
      Read(h.TeachPathPointCount),
      Read(h.PreviewViewMode),
      Read(h.DarkMode),
      LoadedProgram().CardBlockCount,
      static_cast<int64_t>(EventLogLines().size()),
      c.ActiveTool,
      c.SpindleOn,
      c.WorkSystem,
      AlarmFlags().ProgramOutsideTravel,
      MachineStatus().Homed,
      CardLinkState().Connected,
  };
  static_assert(sizeof values / sizeof values[0] == 25, "the fingerprint folds 25 values");
  uint64_t h64 = kOffsetBasis;
  for (int64_t v : values) h64 = (h64 ^ static_cast<uint64_t>(v)) * kPrime;
  return h64;
}

int32_t MapExecutedLine(int32_t executedLines) {
  const CardLibraryEntries& card = Card();
  const int32_t e = executedLines < 0 ? 0 : executedLines;
  if (card.GCODE_CARD_LINE) return card.GCODE_CARD_LINE(static_cast<uint32_t>(e));
  if (!LoadedProgram().PartialParse) return executedLines;

  // A partial parse counts its lines either from the file's top (absolute)
  // or from the resume line (relative); the first index tells which.
  if (ResumeLineIndexMode() == -1) {
    ResumeLineIndexMode() = card.GCODE_LINE_INDEX && card.GCODE_LINE_INDEX(0) >= ResumeStartLine() ? 1 : 0;
  }
  if (ResumeLineIndexMode() == 1 && card.GCODE_LINE_INDEX) {
    const int32_t r = card.GCODE_LINE_INDEX(e);
    if (r >= ResumeStartLine()) return r;
  }
  return e + ResumeStartLine();
}

// --- The tick ------------------------------------------------------------

bool RunSupervisorTick(const SupervisorSteps& steps) {
  struct InsideTickScope {
    InsideTickScope() { SetInsideTick(true); }
    ~InsideTickScope() { SetInsideTick(false); }
  } inside;
  bool rearm = true;
  try {
    rearm = TickBody(steps);
  } catch (...) {
    // A fault outside the guarded steps (a repaint, a card getter): the
    // machine stops and supervision goes on.
    StopMachine(StopCause::SequencerFault);
    AddEventLogLine(UiPick(L"İç hata: denetim", L"Internal fault: supervision"), kEventError);
    rearm = CardLinkState().Connected;
  }
  NoteSupervisorRunning(rearm);
  return rearm;
}
