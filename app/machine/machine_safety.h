// The machine's safety core: the three questions every operator action and
// every sequencer asks before it moves an axis or switches an output (is an
// alarm active, is the machine busy, is it ready), each with the list of
// what counts and the reason an operator can read; the one gate every
// operator action goes through; the one stop path that every alarm, lost
// link, shutdown and STOP fallback feeds; and the closing of the link with
// those stops seen to go out. Nobody else keeps a list of these conditions.
// Owns the readiness facts (settings pushed, tick running, library version)
// and the stop path's retries. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

// A reason for the operator, as a Turkish/English pair; both empty when
// there is nothing to tell.
struct SafetyReason {
  const wchar_t* Turkish = L"";
  const wchar_t* English = L"";
  bool Any() const { return Turkish[0] != L'\0' || English[0] != L'\0'; }
};
// The member of the pair for the UI language.
std::wstring ReasonText(const SafetyReason& reason);

// --- Alarm active ------------------------------------------------------------
// Counts (AlarmFlags):
//   - the emergency stop (input X10 open);
//   - a limit or home sensor (X0..X3 while no home-all runs);
//   - a servo fault (X7);
//   - a spindle fault (X11 open while the spindle set-point is on);
//   - the tool outside the travel (the homed machine's position);
//   - the program outside the travel (the check before START and resume
//     and after every re-parse found it so);
//   - home-all that gave up on an axis (until the next home-all).
bool AlarmActive();
SafetyReason AlarmReason();  // the first alarm of the list above, or none

// The alarms a machine is recovered from by moving it: a limit or home
// sensor, the tool or program outside the travel and a failed homing. While only these are
// active, home-all and a slow jog stay possible and nothing else moves.
// The emergency stop, a servo fault and a spindle fault are hard: nothing
// moves and no output goes on.
bool HardAlarmActive();
bool OnlyRecoverableAlarms();  // an alarm is active and none of them is hard

// --- Machine busy ------------------------------------------------------------
// Counts (RunControl and the operations' own state):
//   - a run or its start or resume sequence (RunState not idle), paused or
//     not, and the card executing a program;
//   - the stop sequence;
//   - home-all, go-to-origin, the G28 park;
//   - an MDI or teach move;
//   - a tool change, or one the card asks for;
//   - the probe;
//   - a pending work-zero write (the restore after a connection, or a
//     written zero not yet verified).
bool MachineBusy();
SafetyReason BusyReason();
// The same without the pending work-zero write: what must be idle for that
// write itself to go to the card.
bool RunOrSequenceBusy();
SafetyReason RunOrSequenceBusyReason();

// --- Machine ready -----------------------------------------------------------
// Counts: the card connected (and not found lost, its stops still going
// out), no firmware update in progress, the settings push of this
// connection completed, the supervisor tick running, and a card library of
// the expected major version.
bool MachineReady();
SafetyReason NotReadyReason();

// A firmware update is in progress: from the wait for the card to leave
// application mode (the operator opens X10, the emergency stop input)
// until the upload has ended. Asked of the probe the settings window
// installs (null: never).
void SetFirmwareUpdateProbe(bool (*in_progress)());
bool FirmwareUpdateInProgress();

// The facts behind MachineReady that are not machine state elsewhere.
void NoteSettingsPushed(bool pushed);   // the push of this connection is done / a new connection
void NoteSupervisorRunning(bool running);  // the tick re-arms itself / it stopped
void NoteLinkLost(bool lost);           // found lost (the close follows) / a new connection
// Reads the library's version through Card(): false (and not ready) when
// the library does not tell it or tells another major than kExpectedLibraryMajor.
bool CheckLibraryVersion();
bool LibraryVersionAccepted();
constexpr uint32_t kExpectedLibraryMajor = 1;

// --- The gate of operator actions ---------------------------------------------
// Refused, in this order: not ready; an alarm (a recoverable one leaves the
// recovery actions); the tool down not known after a cancelled tool change
// (everything but coolant, air and the zero keys); busy (but for coolant,
// air and unpause); and what the action needs of its own.

enum class MachineAction : uint8_t {
  Start,       // START or resume from line (the travel check of the program runs in the start itself)
  Unpause,     // START during a paused run (refused while the spindle set-point is off)
  Mdi,         // an MDI line or a teach move
  Jog,         // keyboard, screen, diagonal jog (slow while only a recoverable alarm is active)
  HomeAll,     // HOME, and the "Home" answer of a start confirmation
  GoToOrigin,  // the jog panel's centre key
  SpindleOn,
  CoolantOn,   // output 1 (switching it off is always allowed)
  AirOn,       // output 2 (likewise)
  ZeroKey,     // X=0 / Y=0 / Z=0 of the readout and the pendant (also needs every axis standing, two ticks)
  ToolChange,  // a manual tool change
  Probe,
  Handwheel,   // the card's wheel input or the serial pendant moving the axes
  ToolOutputs, // the outputs of the tool the operator says is down (tool key, settings window)
};

// Why action may not begin now; none when it may.
SafetyReason ActionRefusal(MachineAction action);
bool ActionAllowed(MachineAction action);
// ActionAllowed; on a refusal the exclamation beep and the reason as an
// error line of the event log (which the main panel shows).
bool AllowOrRefuse(MachineAction action);

// A jog speed (mm/min) as the machine allows it now: unchanged normally,
// capped to a creep while a recoverable alarm is active.
uint16_t AllowedJogSpeed(uint16_t speed);
constexpr uint16_t kRecoveryJogPercent = 10;  // of the jog velocity, at least 1 mm/min

// --- The one stop path -----------------------------------------------------------

enum class StopCause : uint8_t {
  EmergencyStop,
  LimitSensor,
  ServoFault,
  SpindleFault,
  ToolOutsideTravel,
  LinkLost,
  Shutdown,
  CardDidNotHalt,    // the STOP key's sequence saw no halt in time
  CardDidNotStart,   // START_MAC was taken but the card never executed
  SequencerFault,    // a sequencer failed (an exception in its step)
  ToolChangeCancelled,  // a change the running program asked for could not be made
  CardBootMode,      // X10 opened while a firmware update waits for it: the card leaves application mode
};
// The cause of X10 open: the emergency stop, or during a firmware update
// the boot mode the operator was asked for. Either is a hard alarm.
StopCause EmergencyStopCause();
// "emergency stop", "link lost", ... for the operator.
SafetyReason StopCauseText(StopCause cause);

// Stops the machine: every sequencer goes idle with "cancelled: <cause>",
// then, in this order: program stop (pause on, STOP_MAC), finish stop of
// every axis (FINISH_STOP 5), spindle set-point 0 (SET_SPINDLE_SPEED 0)
// and SPINDLE_RUN 0, the spindle relay, coolant and air outputs off
// (OUT_CHANGE 0, 1, 2), the handwheel off, and the spindle relay hold
// ended. The set-points follow (spindle, coolant and air off), so nothing
// goes on again when the alarm clears. A command the library refuses as
// busy is sent again on later ticks (RetryRefusedStops) until it is taken.
void StopMachine(StopCause cause);

// Every axis stopped (FINISH_STOP 5), nothing else: what a sequencer sends
// before it yields to another operation or gives up.
void StopCommandedMotion();

// Puts every sequencer idle, each with "cancelled: <cause>" where it keeps
// a status line: start and resume, stop, home-all, go-to-origin, G28 park,
// MDI, tool change, probe and the jog watch. Sends nothing itself.
void AbortSequencers(StopCause cause);

// Sends again what the library refused as busy; the connected tick calls it
// first.
void RetryRefusedStops();
// Refused stops still waiting to be taken.
int RefusedStopCount();

// True once every stop sent since the last StopMachine has gone out in a
// request: none waits for a retry and the library's COMMANDS_PENDING reads
// 0; without that entry, kStopFlushFallbackMs after the stops.
bool StopsSeenOut();
// A card answers each request within this bound; while its replies come
// late, one exchange of the library lasts that long, and the request that
// carries the stops leaves only when the exchange before it has ended.
constexpr uint32_t kCardReplyBoundMs = 100;
// Two such exchanges: by then the stops have left in a request for sure.
constexpr uint32_t kStopFlushFallbackMs = 2 * kCardReplyBoundMs;

// Shutdown and the settings save that ends the program: StopMachine (cause)
// and CONNECT_TO_CLOSE once the stops were seen to go out, waiting on the
// calling thread at most kCloseWaitMs (never from inside the tick).
void CloseLinkWithStops(StopCause cause);
constexpr uint32_t kCloseWaitMs = 250;
static_assert(kStopFlushFallbackMs < kCloseWaitMs, "the close waits at least as long as the stops take");
// How CloseLinkWithStops waits (null: the system's sleep); tests advance
// their clock with it.
void SetSafetySleep(void (*sleep_ms)(uint32_t ms));

// Back to the start-up state (tests).
void ResetMachineSafetyForTest();
// Connected, the settings pushed, the tick running and the library accepted,
// as after a real connection (tests of one operation alone).
void MakeMachineReadyForTest();
