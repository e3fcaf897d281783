// What the supervisor tick reads of the card before it steps anything: the
// link (a lost link ends in the stop path and a clean disconnected state,
// then the link monitor takes over) and the card's inputs with fixed roles
// (limit and home sensors, tool sensor, servo and spindle faults, the
// external START and STOP buttons, the emergency stop) with their latches;
// every alarm's first detection feeds the stop path. Also the travel checks
// (the tool every tick, the program before a start) and once per connection
// the check that library and firmware belong to one release. Pure logic over
// Card() and the machine state; what it needs of the windows goes through
// MachineInputHooks, which the Win32 side installs and tests record. GUI
// thread only.
#pragma once

#include <cstdint>
#include <string>

#include "machine_safety.h"  // StopCause

// The card's inputs with a role here.
enum : uint8_t {
  kInputLimitFirst = 0,  // X0..X3: limit and home sensors, active at 1 (see LimitInputAxis)
  kInputLimitLast = 3,
  kInputToolSensor = 4,  // X4: normally closed or open, by the probe settings
  kInputServoFault = 7,  // active at 1
  kInputStart = 8,       // external START, rising edge to 1
  kInputStop = 9,        // external STOP, rising edge to 1
  kInputEStop = 10,      // emergency stop, active at 0
  kInputSpindleFault = 11,  // active at 0, read while the spindle set-point is on
};

// What the input checks and the reset after a connection ask of the rest of
// the program that is not machine logic: windows, timers, other modules'
// state that machine_state.h does not hold. Every member may be null (a
// native test leaves it so or records the call).
struct MachineInputHooks {
  // The Win32 side (machine_inputs_win.cpp).
  void (*StartLinkMonitor)() = nullptr;
  void (*KillTickTimers)() = nullptr;         // TIMER_CARD_SETUP and TIMER_SUPERVISOR
  void (*PostVersionMismatch)() = nullptr;    // MSG_VERSION_MISMATCH to the main window
  // The settings window shows its FIRMWARE page, or a firmware update runs:
  // the firmware page owns the card, no overlay and no reconnection.
  bool (*FirmwarePageOwnsCard)() = nullptr;
  void (*ShowAlarmOverlay)(bool show) = nullptr;  // shown: also updated at once
  bool (*AlarmOverlayVisible)() = nullptr;
  void (*ShowAlarmSourcePopup)() = nullptr;       // shown normal and updated
  void (*HideAlarmWindows)() = nullptr;           // overlay and popup
  // The work origin in table coordinates (the toolpath view's GetWorkOriginXY);
  // null: the table centre.
  void (*GetWorkOriginXY)(double* x, double* y) = nullptr;
  // Other modules' state (installed by their owners).
  void (*ClearHeldJogKeys)() = nullptr;       // keyboard jog: the six held flags, no soft stop
  void (*ResetTickCounters)() = nullptr;      // supervisor: RedrawDivider and SpindleRelayHold to 0
  void (*ClearPreviewFitted)() = nullptr;     // main panel: the preview-fitted flag
};
MachineInputHooks& InputHooks();

// The other operations the checks start: the stop path (machine_safety.h)
// and the START command (machine_operations.h); a test may point them at
// recorders.
struct InputCheckActions {
  void (*StopMachine)(StopCause cause);
  void (*OnStartCommand)();
};
InputCheckActions& InputActions();

// The edge latches of the external buttons: 1 after a tick that read the
// input as not active, so a button held at start-up starts nothing. The
// START edge is carried out after the tick (its boxes may ask questions).
struct ExternalButtonLatches {
  int32_t StartInputArmed = 0;
  int32_t StopInputArmed = 0;
};
ExternalButtonLatches& ButtonLatches();

// The work origin (table mm) the toolpath view cached before a run; the
// travel check uses it while the card executes past its first line. The
// view's paint stores GetWorkOriginXY here outside that situation; the
// reset after a connection sets it to 0.
struct CachedWorkOriginRecord {
  double X = 0;
  double Y = 0;
};
CachedWorkOriginRecord& CachedWorkOrigin();

// The axis (0 X, 1 Y, 2 Z) whose limit and home switch input n (X0..X3) is:
// X0 X, X1 Y, X2 Z, X3 the second motor of a gantry's Y.
constexpr uint8_t LimitInputAxis(uint8_t input) { return input == 3 ? 1 : input; }

// Whether input n counts as active by its role (the tool sensor by the
// probe settings' NC flag). value is what INPUT_X (0, n) returned.
bool InputActive(uint8_t input, int value, bool tool_sensor_nc);

// The link as this tick finds it. Up: the tick goes on. Closing: the link
// was found lost while the exchange still runs; the stops are on their way
// and the tick does nothing else until they were seen to go out (or a
// bound passed). Lost: the link is closed, the tick ends without re-arming.
enum class LinkVerdict : uint8_t { Up, Closing, Lost };
// A CONNECT_STATUS of 4 or 5 is lost at once; 6 or 7 (a late reply, a bad
// check) only on kLinkBadTicks ticks in a row, before that a warning line.
LinkVerdict CheckLink();
constexpr int kLinkBadTicks = 3;
constexpr uint32_t kLinkCloseWaitMs = 250;  // longest wait for the stops before the close
static_assert(kStopFlushFallbackMs < kLinkCloseWaitMs, "the close waits at least as long as the stops take");

// The inputs with fixed roles and their alarms, after an Up link.
void CheckMachineInputs();

// The program against the travel, with the work origin as it is now; false
// with the axis named in *reason (Turkish/English by the UI language). The
// start calls it before it starts and after every re-parse, the resume
// before it moves; its verdict is the program-outside-travel alarm.
bool CheckProgramTravel(std::wstring* reason);
// The tool (the homed machine's position) against the travel; stores the
// tool-outside flag.
void RunToolTravelCheck();

// --- The version check ---

// True when the library and the card do not belong to one release: no
// library version, a library major other than 1, or a card that reported
// its version (result 1) with another firmware major.
bool VersionsMismatch(bool have_library_version, uint32_t library_version, int card_result,
                      const uint8_t firmware[3]);

// The warning's text for language (1 English, else Turkish), with the
// versions as the card library reports them now.
std::wstring VersionMismatchText(int32_t language);
inline constexpr const wchar_t* kProgramVersionText = L"6.2.10";

// Back to the start-up values (tests): latches, cache, hooks and actions.
void ResetMachineInputsForTest();
