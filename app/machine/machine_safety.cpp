// The safety predicates, the gate of operator actions and the one stop path.
// Every list of "what counts" lives here and only here: the callers ask,
// they keep no copy. The stop path sends its commands in one fixed order
// and remembers any the library refused as busy, so the tick can send them
// again until they are taken. GUI thread only.
#include "machine_safety.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "card_calls.h"
#include "event_log.h"
#include "machine_operations.h"
#include "machine_state.h"
#include "park_sequences.h"
#include "runtime_settings.h"
#include "stop_sequences.h"
#include "supervisor_tick.h"
#include "tool_change_file.h"
#include "ui_texts.h"
#include "work_offsets.h"

namespace {

// A stop command the library refused as busy, to be sent again.
enum class StopCommand : uint8_t { Pause, Stop, FinishStop, SpindleSpeed, SpindleRun, Output, Handwheel };
// One stop command as data, so a refused one can be stored and issued again unchanged. Only
// StopCommand::Output reads the argument; for the other commands it stays 0.
struct RefusedStop {
  StopCommand command = StopCommand::Stop;
  uint8_t argument = 0;  // the output number
};
// The refusals cannot fill this. Six commands occur once each and Output occurs with three
// numbers, so with duplicates dropped at most 9 entries wait. A new stop command or output number
// adds to that count.
constexpr int kMaxRefusedStops = 16;

// The facts that MachineReady rests on, together with the bookkeeping of the stop path. The
// defaults describe a program just started: nothing pushed, no tick, no accepted library, so every
// action is refused until the Note functions and CheckLibraryVersion say otherwise.
struct SafetyState {
  bool settings_pushed = false;   // this connection's settings push completed
  bool supervisor_running = false;  // the tick re-arms itself
  bool link_lost = false;         // found lost; only the stops go out until the close
  bool library_checked = false;
  bool library_accepted = false;  // the library reported a version of the expected major
  bool stops_outstanding = false; // stops were sent and not yet seen to go out
  uint32_t stops_sent_tick = 0;   // ms
  // The entries below refused_count are valid and stand in the order they were refused, which is
  // also the order they are sent again.
  RefusedStop refused[kMaxRefusedStops];
  int refused_count = 0;
  void (*sleep_ms)(uint32_t) = nullptr;
  bool (*firmware_update)() = nullptr;
};

// The single instance, built on first use. The test functions at the end assign a fresh
// SafetyState to it, so a reference taken earlier stays valid but sees the new values.
SafetyState& S() {
  static SafetyState state;
  return state;
}

constexpr uint8_t kAllAxes = 5;
constexpr uint8_t kSpindleRelayOutput = 0;
constexpr uint8_t kCoolantOutput = 1;
constexpr uint8_t kAirOutput = 2;

// Both texts are empty, so Any() is false: this is how each check says it has no objection.
const SafetyReason kNone{};

// --- Stop commands --------------------------------------------------------

// One stop command through Card(); false when the library refused it as busy.
bool Issue(const RefusedStop& stop) {
  // Each entry is tested before the call because the library may lack it. A missing entry leaves
  // result at 0, which counts as taken, so a command the library does not have is not retried for
  // ever.
  const CardLibraryEntries& card = Card();
  int result = 0;
  switch (stop.command) {
    case StopCommand::Pause:
      if (card.PAUSE_MAC) result = card.PAUSE_MAC(1);
      break;
    case StopCommand::Stop:
      if (card.STOP_MAC) result = card.STOP_MAC();
      break;
    case StopCommand::FinishStop:
      if (card.FINISH_STOP) result = card.FINISH_STOP(kAllAxes);
      break;
    case StopCommand::SpindleSpeed:
      if (card.SET_SPINDLE_SPEED) result = card.SET_SPINDLE_SPEED(0);
      break;
    case StopCommand::SpindleRun:
      if (card.SPINDLE_RUN) result = card.SPINDLE_RUN(0);
      break;
    case StopCommand::Output:
      if (card.OUT_CHANGE) result = card.OUT_CHANGE(stop.argument, 0);
      break;
    case StopCommand::Handwheel:
      if (card.HAND_WEEL) result = card.HAND_WEEL(0);
      break;
  }
  // Only a result of 1 means busy. Any other value, an error code included, ends the matter for
  // this command.
  return result != 1;
}

// The argument counts too: Output 0 and Output 1 are two different stops, and both have to be
// kept.
bool SameStop(const RefusedStop& a, const RefusedStop& b) {
  return a.command == b.command && a.argument == b.argument;
}

// A stop already waiting keeps its place and is not added twice, so repeated StopMachine calls
// during a busy spell do not make the list grow.
void RememberRefused(const RefusedStop& stop) {
  SafetyState& s = S();
  for (int i = 0; i < s.refused_count; ++i)
    if (SameStop(s.refused[i], stop)) return;
  if (s.refused_count < kMaxRefusedStops) s.refused[s.refused_count++] = stop;
}

void Send(StopCommand command, uint8_t argument = 0) {
  const RefusedStop stop{command, argument};
  if (!Issue(stop)) RememberRefused(stop);
}

// Starts the wait that StopsSeenOut ends. The time matters only for a library without
// COMMANDS_PENDING.
void NoteStopsSent() {
  S().stops_outstanding = true;
  S().stops_sent_tick = NowMs();
}

// --- Reasons -----------------------------------------------------------------

// The restore after a connection writes once the tick runs; before that
// nothing is about to be written.
bool WorkZeroWritePending() {
  // Two stages count as a write: a restore still to be done, which needs a connection and a
  // running tick, and a written zero whose verify countdown has not reached 0. The second counts
  // whatever the state of the link.
  const WorkZeroRestoreRecord& r = WorkZeroRestore();
  return (r.Pending && CardLinkState().Connected && S().supervisor_running) || r.VerifyCountdown > 0;
}

bool AnyAxisMoving() {
  const CardLibraryEntries& card = Card();
  // Without the entry the answer is "not moving", so the zero keys then rest on AxesStoodStill
  // alone.
  if (!card.GET_AXIS_STATUS) return false;
  for (uint8_t axis = 0; axis < 3; ++axis)
    if (card.GET_AXIS_STATUS(axis) != 0) return true;
  return false;
}

// Moving actions that a recoverable alarm leaves possible.
bool RecoveryAction(MachineAction action) {
  return action == MachineAction::Jog || action == MachineAction::HomeAll || action == MachineAction::ZeroKey;
}

// Actions that neither move an axis nor run the spindle: they need no known tool.
bool NeedsNoKnownTool(MachineAction action) {
  return action == MachineAction::CoolantOn || action == MachineAction::AirOn || action == MachineAction::ZeroKey ||
         action == MachineAction::ToolOutputs;
}

// Actions that may go on while a program runs (the coolant and air keys).
bool AllowedWhileBusy(MachineAction action) {
  return action == MachineAction::CoolantOn || action == MachineAction::AirOn || action == MachineAction::Unpause;
}

SafetyReason AlarmRefusal(MachineAction action) {
  const AlarmFlagsRecord& a = AlarmFlags();
  // A hard alarm refuses every action, recovery included. AlarmReason tests the hard alarms first,
  // so the text returned here names the hard one even when a limit sensor is active as well.
  if (HardAlarmActive()) return AlarmReason();
  if (!AlarmActive() || RecoveryAction(action)) return kNone;
  // The start runs the travel check of the program itself, with the axis named.
  const bool only_program_travel = a.ProgramOutsideTravel && !a.LimitAlarm && !a.ToolOutsideTable;
  if (action == MachineAction::Start && only_program_travel) return kNone;
  return AlarmReason();
}

// The finer refusals of one action beyond ready, alarm and busy.
SafetyReason ActionSpecificRefusal(MachineAction action) {
  const RunControlRecord& run = RunControl();
  switch (action) {
    case MachineAction::Unpause:
      if (run.RunState != kRunRunning)
        return {L"Duraklatılmış bir program yok.", L"There is no paused program."};
      // Switched off during the pause (off always works): going on would
      // feed the tool through the work with the spindle standing.
      if (!OperatorControls().SpindleOn)
        return {L"Spindle kapalı: program devam etmez. STOP ile bitirin.",
                L"The spindle is off: the program does not go on. STOP ends it."};
      return kNone;
    case MachineAction::ZeroKey:
      // Both tests must pass: the status read from the card at this moment and the standstill that
      // AxesStoodStill reports. A zero taken during a move would store a position the axis has
      // already left.
      if (AnyAxisMoving() || !AxesStoodStill())
        return {L"Eksenler hareket ediyor; sıfır için durmasını bekleyin.",
                L"Axes are moving; wait until they stop to set a zero."};
      return kNone;
    default:
      return kNone;
  }
}

}  // namespace

std::wstring ReasonText(const SafetyReason& reason) { return UiPick(reason.Turkish, reason.English); }

// --- Alarm active ------------------------------------------------------------

SafetyReason AlarmReason() {
  // The order decides which text the operator sees when several alarms are active: the three hard
  // ones come first, then the recoverable ones. With ServoFault and LimitAlarm both set, the servo
  // text is returned, so nobody is told that a slow jog is possible.
  const AlarmFlagsRecord& a = AlarmFlags();
  if (a.EStopActive != 0) {
    if (EmergencyStopCause() == StopCause::CardBootMode)
      return {L"Kart boot modunda (firmware güncelleme).", L"The card is in boot mode (firmware update)."};
    return {L"Acil stop basılı.", L"Emergency stop is pressed."};
  }
  if (a.ServoFault) return {L"Servo alarmı aktif.", L"Servo fault is active."};
  if (a.SpindleFault) return {L"Spindle alarmı aktif.", L"Spindle fault is active."};
  if (a.LimitAlarm)
    return {L"Limit / home sensörü aktif: yalnız home ve yavaş jog.",
            L"Limit / home sensor is active: only homing and a slow jog."};
  if (a.ToolOutsideTable)
    return {L"Takım çalışma alanı dışında: yalnız home ve yavaş jog.",
            L"The tool is outside the travel: only homing and a slow jog."};
  if (a.HomingFailed)
    return {L"Home tamamlanamadı: yeniden home yapın (yalnız home ve yavaş jog).",
            L"Homing did not complete: home again (only homing and a slow jog)."};
  if (a.ProgramOutsideTravel)
    return {L"Program çalışma alanı dışında.", L"The program lies outside the travel."};
  return kNone;
}

// The alarm is judged by its text, so each condition in AlarmReason must return a non-empty one;
// an empty pair would read as no alarm.
bool AlarmActive() { return AlarmReason().Any(); }

// These three flags must stay the same as the first three tests of AlarmReason. AlarmRefusal and
// OnlyRecoverableAlarms rely on the two agreeing.
bool HardAlarmActive() {
  const AlarmFlagsRecord& a = AlarmFlags();
  return a.EStopActive != 0 || a.ServoFault || a.SpindleFault;
}

bool OnlyRecoverableAlarms() { return AlarmActive() && !HardAlarmActive(); }

// --- Machine busy --------------------------------------------------------------

SafetyReason RunOrSequenceBusyReason() {
  const RunControlRecord& run = RunControl();
  // Tested before the general run check, which a paused run would also meet; in the other order
  // the operator would not learn that START resumes and STOP ends it.
  if (run.RunState == kRunRunning && run.Paused)
    return {L"Program duraklatıldı: devam için START, bitirmek için STOP.",
            L"The program is paused: START resumes it, STOP ends it."};
  // The card's own state is asked as well, so the machine still counts as busy when RunState is
  // already idle but the card goes on executing.
  if (run.RunState != kRunIdle || CardRunState() == kCardExecuting)
    return {L"Program çalışıyor.", L"A program is running."};
  if (run.StopSequence != 0) return {L"Durdurma sürüyor.", L"A stop is in progress."};
  if (run.HomeAllSequence != 0) return {L"Home sürüyor.", L"Homing is in progress."};
  if (run.GoToOriginStep != 0) return {L"Orijine gidiliyor.", L"Go-to-origin is in progress."};
  if (run.G28ParkStep != 0) return {L"G28 park sürüyor.", L"G28 park is in progress."};
  if (run.MdiStep != 0) return {L"MDI hareketi sürüyor.", L"An MDI move is in progress."};
  if (run.ToolChangePhase != 0 || run.CardRequestedTool > 0)
    return {L"Takım değişimi sürüyor.", L"A tool change is in progress."};
  if (run.ProbeStep != 0) return {L"Probe sürüyor.", L"Probe is in progress."};
  return kNone;
}

bool RunOrSequenceBusy() { return RunOrSequenceBusyReason().Any(); }

SafetyReason BusyReason() {
  // A running operation is reported ahead of a pending work-zero write, since it is the one the
  // operator can act on.
  if (const SafetyReason r = RunOrSequenceBusyReason(); r.Any()) return r;
  if (WorkZeroWritePending())
    return {L"Parça sıfırı karta yazılıyor.", L"A work zero is being written to the card."};
  return kNone;
}

bool MachineBusy() { return BusyReason().Any(); }

// --- Machine ready ---------------------------------------------------------------

SafetyReason NotReadyReason() {
  const SafetyState& s = S();
  if (!CardLinkState().Connected) return {L"Kart bağlı değil.", L"Card is not connected."};
  if (FirmwareUpdateInProgress())
    return {L"Firmware güncellemesi sürüyor: makine hareket ettirilmez.",
            L"A firmware update is in progress: the machine will not move."};
  if (s.link_lost) return {L"Kart bağlantısı koptu.", L"The link to the card is lost."};
  if (!s.settings_pushed) return {L"Ayarlar karta gönderilmedi.", L"The settings have not been sent to the card."};
  if (!s.supervisor_running) return {L"Kart denetimi çalışmıyor.", L"Card supervision is not running."};
  if (!s.library_accepted)
    return {L"Kart DLL'inin sürümü uyumsuz: makine hareket ettirilmez.",
            L"The card DLL's version does not match: the machine will not move."};
  return kNone;
}

bool MachineReady() { return !NotReadyReason().Any(); }

void SetFirmwareUpdateProbe(bool (*in_progress)()) { S().firmware_update = in_progress; }
bool FirmwareUpdateInProgress() { return S().firmware_update && S().firmware_update(); }

void NoteSettingsPushed(bool pushed) { S().settings_pushed = pushed; }
void NoteSupervisorRunning(bool running) { S().supervisor_running = running; }
void NoteLinkLost(bool lost) { S().link_lost = lost; }

bool CheckLibraryVersion() {
  const CardLibraryEntries& card = Card();
  SafetyState& s = S();
  s.library_checked = true;
  // The major version is the part above the low 16 bits: 0x00010005 gives 1 and is accepted,
  // 0x00020000 gives 2 and is refused. The result outlives a closed link, as CloseLinkWithStops
  // does not clear it.
  s.library_accepted = card.GET_DLL_VERSION != nullptr && (card.GET_DLL_VERSION() >> 16) == kExpectedLibraryMajor;
  return s.library_accepted;
}

bool LibraryVersionAccepted() { return S().library_accepted; }

// --- The gate ----------------------------------------------------------------------

SafetyReason ActionRefusal(MachineAction action) {
  // The first refusal found is the one shown, so the order runs from the general to the
  // particular: a machine that is not connected says so, rather than complaining about an alarm or
  // a tool.
  if (const SafetyReason r = NotReadyReason(); r.Any()) return r;
  if (const SafetyReason r = AlarmRefusal(action); r.Any()) return r;
  // A tool change cancelled half way: nothing moves until the operator says which tool is down.
  if (!ActiveToolKnown() && !NeedsNoKnownTool(action))
    return {L"Aşağıdaki takım bilinmiyor (takım değişimi yarıda kaldı): önce takım tuşuyla onaylayın.",
            L"The tool down is not known (a tool change was cancelled): confirm it with a tool key first."};
  // Unpause has to skip the busy test because the paused run is itself what makes the machine
  // busy. The ready, alarm and known-tool tests above still apply to it.
  if (!AllowedWhileBusy(action)) {
    if (const SafetyReason r = BusyReason(); r.Any()) return r;
  }
  return ActionSpecificRefusal(action);
}

bool ActionAllowed(MachineAction action) { return !ActionRefusal(action).Any(); }

// For a real key press only: each refusal beeps and adds a log line. Code that merely asks, for
// instance to grey a button, uses ActionAllowed.
bool AllowOrRefuse(MachineAction action) {
  const SafetyReason reason = ActionRefusal(action);
  if (!reason.Any()) return true;
  BeepRefused();
  AddEventLogLine(ReasonText(reason), kEventError);
  RedrawPanel(PanelId::Main);
  return false;
}

uint16_t AllowedJogSpeed(uint16_t speed) {
  if (!OnlyRecoverableAlarms()) return speed;
  // With a JogVelocity of 3000 the creep is 300: a request of 1200 becomes 300, one of 200 stays
  // 200. With a JogVelocity of 5 the division gives 0, which the lower bound lifts to 1. The
  // product is formed in 32 bits so that it does not overflow 16.
  const uint32_t creep = std::max<uint32_t>(1, uint32_t{MotionParams().JogVelocity} * kRecoveryJogPercent / 100);
  return static_cast<uint16_t>(std::min<uint32_t>(speed, creep));
}

// --- The stop path ----------------------------------------------------------------

SafetyReason StopCauseText(StopCause cause) {
  switch (cause) {
    case StopCause::EmergencyStop: return {L"acil stop", L"emergency stop"};
    case StopCause::LimitSensor: return {L"limit / home sensörü", L"limit / home sensor"};
    case StopCause::ServoFault: return {L"servo alarmı", L"servo fault"};
    case StopCause::SpindleFault: return {L"spindle alarmı", L"spindle fault"};
    case StopCause::ToolOutsideTravel: return {L"takım çalışma alanı dışında", L"tool outside the travel"};
    case StopCause::LinkLost: return {L"bağlantı koptu", L"link lost"};
    case StopCause::Shutdown: return {L"program kapanıyor", L"program closing"};
    case StopCause::CardDidNotHalt: return {L"kart durmadı", L"the card did not halt"};
    case StopCause::CardDidNotStart: return {L"kart başlamadı", L"the card did not start"};
    case StopCause::SequencerFault: return {L"iç hata", L"internal fault"};
    case StopCause::ToolChangeCancelled: return {L"takım değişimi iptal", L"tool change cancelled"};
    case StopCause::CardBootMode: return {L"kart boot modunda", L"card in boot mode"};
  }
  return kNone;
}

StopCause EmergencyStopCause() {
  return FirmwareUpdateInProgress() ? StopCause::CardBootMode : StopCause::EmergencyStop;
}

// The steps held in RunControl are set idle directly. The MDI move, tool change, probe and jog
// watches are ended by their own functions, which receive a text such as "cancelled: servo fault".
void AbortSequencers(StopCause cause) {
  const std::wstring reason = UiPick(L"iptal: ", L"cancelled: ") + ReasonText(StopCauseText(cause));
  RunControlRecord& run = RunControl();
  run.RunState = kRunIdle;
  run.StopSequence = kStopIdle;
  run.HomeAllSequence = kHomeAllIdle;
  run.GoToOriginStep = kOriginIdle;
  run.G28ParkStep = kParkIdle;
  AbortMdiMotion(reason);
  AbortToolChange(reason);
  AbortProbe(reason);
  ClearJogWatches();
}

void StopMachine(StopCause cause) {
  // The sequencers go idle before the first command is sent, so that none of them carries on with
  // its next step after the stops.
  AbortSequencers(cause);
  RunControl().Paused = true;  // stays until the next start clears it
  Send(StopCommand::Pause);
  Send(StopCommand::Stop);
  Send(StopCommand::FinishStop);
  OperatorControlsRecord& controls = OperatorControls();
  // The set-points are cleared along with the commands; a set-point left on could switch the
  // spindle on again later.
  controls.SpindleOn = false;
  controls.SpindleSpeed = 0;
  Send(StopCommand::SpindleSpeed);
  Send(StopCommand::SpindleRun);
  Send(StopCommand::Output, kSpindleRelayOutput);
  Send(StopCommand::Output, kCoolantOutput);
  Send(StopCommand::Output, kAirOutput);
  controls.Water = false;
  controls.Air = false;
  controls.HandwheelMode = false;
  Send(StopCommand::Handwheel);
  EndSpindleRelayHold();
  NoteStopsSent();

  AddEventLogLine(UiPick(L"MAKİNE DURDURULDU: ", L"MACHINE STOPPED: ") + ReasonText(StopCauseText(cause)),
                  kEventError);
  RedrawPanel(PanelId::Spindle);
  RedrawPanel(PanelId::SideStrip);
  RedrawPanel(PanelId::Main);
}

void StopCommandedMotion() {
  Send(StopCommand::FinishStop);
  NoteStopsSent();
}

void RetryRefusedStops() {
  // The list is copied and emptied first because RememberRefused writes into it during the loop.
  // If Stop, FinishStop and Output 1 wait and only Stop is taken, the new list is FinishStop,
  // Output 1, still in order.
  SafetyState& s = S();
  if (s.refused_count == 0) return;
  RefusedStop waiting[kMaxRefusedStops];
  const int count = s.refused_count;
  std::copy(s.refused, s.refused + count, waiting);
  s.refused_count = 0;
  for (int i = 0; i < count; ++i)
    if (!Issue(waiting[i])) RememberRefused(waiting[i]);
  // The stops are on their way again from now.
  NoteStopsSent();
}

int RefusedStopCount() { return S().refused_count; }

bool StopsSeenOut() {
  SafetyState& s = S();
  // A refused stop has not reached the library's queue, so an empty queue would prove nothing
  // while one waits.
  if (s.refused_count > 0) return false;
  if (!s.stops_outstanding) return true;
  const CardLibraryEntries& card = Card();
  bool out = false;
  if (card.COMMANDS_PENDING) {
    // -1: there is no link any more; nothing more will go out.
    const int pending = card.COMMANDS_PENDING();
    out = pending <= 0;
  } else {
    // The unsigned difference stays right when the millisecond counter wraps: sent at 0xFFFFFFF0
    // and asked at 0x000000C0 gives 208, which is past the 200 ms fallback.
    out = static_cast<uint32_t>(NowMs() - s.stops_sent_tick) >= kStopFlushFallbackMs;
  }
  if (out) s.stops_outstanding = false;
  return out;
}

void CloseLinkWithStops(StopCause cause) {
  StopMachine(cause);
  const uint32_t start = NowMs();
  // This loop blocks the calling thread, so it must retry the refused stops itself. The limit
  // counts from start and is not extended by a retry, so a library that stays busy cannot hold up
  // the close.
  while (!StopsSeenOut() && static_cast<uint32_t>(NowMs() - start) < kCloseWaitMs) {
    if (S().sleep_ms) {
      S().sleep_ms(2);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    RetryRefusedStops();
  }
  // Closed only after the wait, since closing earlier could cut off stops still queued. Clearing
  // Connected afterwards makes NotReadyReason refuse every action until a new connection.
  if (Card().CONNECT_TO_CLOSE) Card().CONNECT_TO_CLOSE();
  CardLinkState().Connected = false;
  NoteSettingsPushed(false);
  NoteSupervisorRunning(false);
}

void SetSafetySleep(void (*sleep_ms)(uint32_t ms)) { S().sleep_ms = sleep_ms; }

// This also drops the installed sleep and firmware-update functions, so a test sets those after
// the reset, not before.
void ResetMachineSafetyForTest() { S() = SafetyState{}; }

void MakeMachineReadyForTest() {
  CardLinkState().Connected = true;
  SafetyState& s = S();
  // Starts from a clean state, so a lost link or refused stops from an earlier test do not carry
  // over. Installed hooks are dropped here too.
  s = SafetyState{};
  s.settings_pushed = true;
  s.supervisor_running = true;
  s.library_checked = true;
  s.library_accepted = true;
}
