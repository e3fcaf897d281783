// The link and input checks of a connected supervisor tick, the travel
// checks and the version check once per connection. Owns the external
// buttons' edge latches, the link's bad-status streak and the hooks; the
// alarm flags and their latches live in AlarmFlags. Every first detection
// of an alarm goes to the one stop path. Every card call goes through
// Card(), every window through InputHooks(). GUI thread only.
#include "machine_inputs.h"

#include <cstdio>

#include "card_calls.h"
#include "event_log.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "stop_sequences.h"
#include "table_geometry.h"
#include "tool_change_file.h"
#include "ui_texts.h"

namespace {

// The link as the last ticks found it.
struct LinkWatchState {
  int bad_ticks = 0;        // ticks in a row with CONNECT_STATUS 6 or 7
  bool warned = false;      // this streak's warning line is in the event log
  bool closing = false;     // lost while the exchange runs: waiting for the stops
  uint32_t closing_since = 0;  // ms
};

struct InputsState {
  MachineInputHooks hooks;
  InputCheckActions actions{&StopMachine, &OnStartCommand};
  ExternalButtonLatches buttons;
  CachedWorkOriginRecord cached_origin;
  LinkWatchState link;
};

InputsState& State() {
  static InputsState state;
  return state;
}

constexpr int kStatusRunning = 0;
constexpr int kStatusTimeout = 6;
constexpr int kStatusCrc = 7;

template <typename F, typename... A>
void Call(F* f, A... args) {
  if (f) f(args...);
}

bool FirmwarePageOwnsCard() {
  const MachineInputHooks& h = State().hooks;
  return h.FirmwarePageOwnsCard && h.FirmwarePageOwnsCard();
}

void ShowOverlay(bool show) { Call(State().hooks.ShowAlarmOverlay, show); }

bool OverlayVisible() {
  const MachineInputHooks& h = State().hooks;
  return h.AlarmOverlayVisible && h.AlarmOverlayVisible();
}

// INPUT_X (0, n); -1 (no role active) without the entry.
int ReadInput(uint8_t input) { return Card().INPUT_X ? Card().INPUT_X(0, input) : -1; }

// The clean disconnected state after the stops: the link closed, the tick's
// timers stopped, and the link monitor (or the firmware page) takes over.
void CloseLostLink() {
  CardLinkStateRecord& link = CardLinkState();
  const CardLibraryEntries& card = Card();
  State().link = LinkWatchState{};
  link.Connected = false;
  NoteSettingsPushed(false);
  NoteSupervisorRunning(false);
  if (card.CONNECT_TO_CLOSE) card.CONNECT_TO_CLOSE();
  Call(State().hooks.KillTickTimers);
  Call(State().hooks.ClearHeldJogKeys);
  if (FirmwarePageOwnsCard()) {
    // The firmware page owns the card now: it reconnects, not the monitor.
    link.LostOnFirmwarePage = true;
    AlarmFlags().EStopActive = 0;
    ShowOverlay(false);
    RedrawPanel(PanelId::StatusHeader);
    RedrawPanel(PanelId::Settings);
  } else {
    Call(State().hooks.StartLinkMonitor);
    ShowOverlay(true);
    RedrawPanel(PanelId::StatusHeader);
  }
}

void WarnOfBadExchange(int status) {
  LinkWatchState& w = State().link;
  if (w.warned) return;
  w.warned = true;
  AddEventLogLine(status == kStatusTimeout ? UiPick(L"Bağlantı: kart geç yanıt verdi", L"Link: a card reply was late")
                                           : UiPick(L"Bağlantı: bozuk yanıt (CRC)", L"Link: a damaged reply (CRC)"),
                  kEventNote);
}

void CheckToolSensor() {
  const bool lamp = CardLinkState().Connected &&
                    InputActive(kInputToolSensor, ReadInput(kInputToolSensor), CurrentProbeSettings().NC);
  if (lamp != MachineStatus().ToolSensorLamp) {
    MachineStatus().ToolSensorLamp = lamp;
    RedrawPanel(PanelId::SideStrip);
  }
}

// No latch: the flag follows X10; the machine is stopped once per press.
void CheckEmergencyStop() {
  AlarmFlagsRecord& alarms = AlarmFlags();
  if (ReadInput(kInputEStop) == 0) {
    const bool quiet = FirmwarePageOwnsCard();
    if (alarms.EStopActive == 0) {
      alarms.EStopActive = 1;
      State().actions.StopMachine(EmergencyStopCause());
      if (!quiet) ShowOverlay(true);
    } else {
      const bool visible = OverlayVisible();
      if (quiet && visible) ShowOverlay(false);
      if (!quiet && !visible) ShowOverlay(true);
    }
  } else if (alarms.EStopActive == 1) {
    alarms.EStopActive = 0;
    ShowOverlay(false);
  }
}

void StartAfterTheTick() { State().actions.OnStartCommand(); }

// START only with a program loaded; STOP always: a stop button must stop
// whatever moves, a program or not.
void CheckExternalButtons() {
  ExternalButtonLatches& b = State().buttons;
  if (LoadedProgram().Loaded == 1) {
    if (ReadInput(kInputStart) == 1) {
      if (b.StartInputArmed == 1) {
        b.StartInputArmed = 0;
        // While a run or its start is under way the edge does nothing: the
        // on-screen key's pause toggle stays the operator's own.
        if (RunControl().RunState == kRunIdle) DeferUntilAfterTick(&StartAfterTheTick);
      }
    } else {
      b.StartInputArmed = 1;
    }
  }
  if (ReadInput(kInputStop) == 1) {
    if (b.StopInputArmed == 1) {
      b.StopInputArmed = 0;
      if (RunControl().StopSequence == 0) RunControl().StopSequence = 1;
    }
  } else {
    b.StopInputArmed = 1;
  }
}

// A latched alarm: 1 on its first detection (the stop path runs and the popup
// names it), 2 once the card reports halted; back to 0 when it clears. The
// flag follows the input while it is active, also after a reset (home-all,
// a reconnection) cleared it: the machine must not move on a fault that is
// still there just because it was reported once.
void RaiseLatched(int32_t& latch, bool& flag, StopCause cause) {
  flag = true;
  if (latch == 0) {
    latch = 1;
    State().actions.StopMachine(cause);
    Call(State().hooks.ShowAlarmSourcePopup);
  } else if (latch == 1 && CardRunState() == kCardHalted) {
    latch = 2;
  }
}

// The sensors have a latch of their own: a switch always stops the machine,
// but for the switches of the axes home-all is homing right now (homingAxes,
// bit 0 X, 1 Y, 2 Z): those are the homing's to run onto.
void CheckLimitSensors(uint8_t homingAxes) {
  AlarmFlagsRecord& alarms = AlarmFlags();
  bool sensor = false;
  for (uint8_t n = kInputLimitFirst; n <= kInputLimitLast && !sensor; ++n) {
    if (homingAxes & (1u << LimitInputAxis(n))) continue;
    sensor = ReadInput(n) == 1;
  }
  if (sensor) {
    RaiseLatched(alarms.LimitLatch, alarms.LimitAlarm, StopCause::LimitSensor);
  } else {
    alarms.LimitAlarm = false;
    alarms.LimitLatch = 0;
  }
}

void CheckToolTravel() {
  AlarmFlagsRecord& alarms = AlarmFlags();
  RunToolTravelCheck();
  if (alarms.ToolOutsideTable) {
    bool flag = true;
    RaiseLatched(alarms.TravelLatch, flag, StopCause::ToolOutsideTravel);
  } else {
    alarms.TravelLatch = 0;
  }
}

void CheckSpindleFault() {
  AlarmFlagsRecord& alarms = AlarmFlags();
  if (!OperatorControls().SpindleOn) {
    // The flag lasts until the spindle set-point is off, which the stop
    // path itself does: the fault is then reported, and clears.
    alarms.SpindleFault = false;
    alarms.SpindleFaultLatch = 0;
    return;
  }
  if (ReadInput(kInputSpindleFault) == 0) {
    RaiseLatched(alarms.SpindleFaultLatch, alarms.SpindleFault, StopCause::SpindleFault);
  } else {
    alarms.SpindleFaultLatch = 0;
  }
}

void CheckServoFault() {
  AlarmFlagsRecord& alarms = AlarmFlags();
  if (ReadInput(kInputServoFault) == 1) {
    RaiseLatched(alarms.ServoFaultLatch, alarms.ServoFault, StopCause::ServoFault);
  } else {
    alarms.ServoFault = false;
    alarms.ServoFaultLatch = 0;
  }
}

std::wstring VersionText(uint32_t major, uint32_t minor, uint32_t patch) {
  wchar_t text[40];
  std::swprintf(text, 40, L"%u.%u.%u", static_cast<unsigned>(major), static_cast<unsigned>(minor),
                static_cast<unsigned>(patch));
  return text;
}

TravelCheckInputs CurrentTravelInputs() {
  TravelCheckInputs in;
  in.Connected = CardLinkState().Connected;
  in.Homed = MachineStatus().Homed;
  in.MachineX = LivePositions().Machine[0];
  in.MachineY = LivePositions().Machine[1];
  in.CardRunState = CardRunState();
  in.CardCurrentLine = MachineStatus().CurrentCardLine;
  in.CardBlockCount = LoadedProgram().CardBlockCount;
  const ProgramExtentsRecord& e = ProgramExtents();
  in.ProgramMinX = e.MinX;
  in.ProgramMaxX = e.MaxX;
  in.ProgramMinY = e.MinY;
  in.ProgramMaxY = e.MaxY;
  in.CachedOriginX = State().cached_origin.X;
  in.CachedOriginY = State().cached_origin.Y;
  Call(State().hooks.GetWorkOriginXY, &in.OriginX, &in.OriginY);
  return in;
}

}  // namespace

MachineInputHooks& InputHooks() { return State().hooks; }
InputCheckActions& InputActions() { return State().actions; }
ExternalButtonLatches& ButtonLatches() { return State().buttons; }
CachedWorkOriginRecord& CachedWorkOrigin() { return State().cached_origin; }

bool InputActive(uint8_t input, int value, bool tool_sensor_nc) {
  switch (input) {
    case kInputToolSensor:
      return tool_sensor_nc ? value != 1 : value == 1;
    case kInputEStop:
    case kInputSpindleFault:
      return value == 0;
    default:
      return value == 1;
  }
}

void RunToolTravelCheck() {
  const TravelAlarms result = CheckProgramInsideTravel(CurrentTableGeometry(), CurrentTravelInputs());
  AlarmFlags().ToolOutsideTable = result.ToolOutsideTable;
}

bool CheckProgramTravel(std::wstring* reason) {
  const TableGeometry g = CurrentTableGeometry();
  const TravelCheckInputs in = CurrentTravelInputs();
  const int axis = ProgramAxisOutsideTravel(g, in);
  AlarmFlags().ProgramOutsideTravel = axis >= 0;
  if (axis < 0) return true;
  if (reason) {
    const wchar_t letter = axis == 0 ? L'X' : L'Y';
    *reason = std::wstring(1, letter) +
              UiPick(L" ekseninde program çalışma alanının dışına çıkıyor.",
                     L" axis: the program leaves the travel of the machine.");
  }
  RedrawPanel(PanelId::Main);
  return false;
}

LinkVerdict CheckLink() {
  const CardLibraryEntries& card = Card();
  CardLinkStateRecord& link = CardLinkState();
  LinkWatchState& w = State().link;
  if (!link.Connected) return LinkVerdict::Lost;
  // Without CONNECT_STATUS there is no library to talk to: that is no link.
  const int status = card.CONNECT_STATUS ? card.CONNECT_STATUS() : -1;
  const bool exchange_runs = status == kStatusRunning || status == kStatusTimeout || status == kStatusCrc;
  if (w.closing) {
    // The stops were sent when the loss was found; close once they went
    // out, once the exchange has ended, or after the bound.
    if (StopsSeenOut() || !exchange_runs || static_cast<uint32_t>(NowMs() - w.closing_since) >= kLinkCloseWaitMs) {
      CloseLostLink();
      return LinkVerdict::Lost;
    }
    return LinkVerdict::Closing;
  }
  if (status == kStatusRunning) {
    w.bad_ticks = 0;
    w.warned = false;
    return LinkVerdict::Up;
  }
  if (exchange_runs) {
    if (++w.bad_ticks < kLinkBadTicks) {
      WarnOfBadExchange(status);
      return LinkVerdict::Up;
    }
    // Nothing but the stops from here: every action is refused until the
    // next connection.
    NoteLinkLost(true);
    State().actions.StopMachine(StopCause::LinkLost);
    w.closing = true;
    w.closing_since = NowMs();
    if (StopsSeenOut()) {
      CloseLostLink();
      return LinkVerdict::Lost;
    }
    return LinkVerdict::Closing;
  }
  // Closed or failed: nothing more goes out; the card stops on its own
  // when the requests stop. The machine state goes idle all the same.
  State().actions.StopMachine(StopCause::LinkLost);
  CloseLostLink();
  return LinkVerdict::Lost;
}

void CheckMachineInputs() {
  CheckToolSensor();
  CheckEmergencyStop();
  CheckExternalButtons();
  // While home-all runs the axes it homes run onto their own switches; the
  // other axes' switches are watched as ever.
  CheckLimitSensors(HomeAllHomingAxes());
  if (RunControl().HomeAllSequence == 0) CheckToolTravel();
  CheckSpindleFault();
  CheckServoFault();
}

bool CheckLinkAndInputs() {
  if (CheckLink() != LinkVerdict::Up) return false;
  CheckMachineInputs();
  return true;
}

bool VersionsMismatch(bool have_library_version, uint32_t library_version, int card_result,
                      const uint8_t firmware[3]) {
  constexpr uint32_t kExpectedMajor = 1;
  if (!have_library_version) return true;
  if ((library_version >> 16) != kExpectedMajor) return true;
  // A card that did not answer (2) is judged on the library alone.
  return card_result == 1 && firmware[0] != kExpectedMajor;
}

void RunVersionCheck() {
  CardLinkStateRecord& link = CardLinkState();
  const CardLibraryEntries& card = Card();
  if (!link.Connected || link.VersionChecked) return;
  uint8_t firmware[3] = {};
  uint8_t boot[3] = {};
  // Without the card's version the library is judged alone: a library of
  // another release must be told even when it cannot ask the card.
  const int result = card.GET_CARD_VERSION ? card.GET_CARD_VERSION(firmware, boot) : 2;
  if (result == 0) return;  // still asking the card: next tick
  link.VersionChecked = true;
  const bool have_library = card.GET_DLL_VERSION != nullptr;
  const uint32_t library = have_library ? card.GET_DLL_VERSION() : 0;
  if (VersionsMismatch(have_library, library, result, firmware)) Call(State().hooks.PostVersionMismatch);
  // The firmware page shows the versions.
  RedrawPanel(PanelId::Settings);
}

std::wstring VersionMismatchText(int32_t language) {
  const bool english = language == 1;
  const CardLibraryEntries& card = Card();
  std::wstring card_text = english ? L"old" : L"eski";
  if (card.GET_CARD_VERSION) {
    uint8_t firmware[3] = {};
    uint8_t boot[3] = {};
    if (card.GET_CARD_VERSION(firmware, boot) == 1) card_text = VersionText(firmware[0], firmware[1], firmware[2]);
  }
  std::wstring library_text = L"—";
  if (card.GET_DLL_VERSION) {
    const uint32_t v = card.GET_DLL_VERSION();
    library_text = VersionText((v >> 16) & 255, (v >> 8) & 255, v & 255);
  }
  const std::wstring line = std::wstring(L"PC ") + kProgramVersionText + L"  ·  DLL " + library_text +
                            (english ? L"  ·  Card " : L"  ·  Kart ") + card_text;
  // With a library of another major nothing moves (MachineReady), and the box says so.
  const bool library_refused =
      !card.GET_DLL_VERSION || (card.GET_DLL_VERSION() >> 16) != kExpectedLibraryMajor;
  if (english) {
    return L"VERSION MISMATCH\n\n" + line +
           L"\n\nThe PC program expects DLL major version 1; card and DLL major versions must also match.\n" +
           (library_refused ? std::wstring(L"The machine will not move with this DLL: no motion and no output "
                                            L"command is sent. ")
                             : std::wstring(L"With mismatched parts some commands may work incorrectly. ")) +
           L"Update the program, the DLL and the card firmware from the same release.";
  }
  return L"SÜRÜM UYUMSUZLUĞU\n\n" + line +
         L"\n\nPC programı DLL ana sürümü 1 bekliyor; kart ve DLL ana sürümleri de aynı olmalı.\n" +
         (library_refused ? std::wstring(L"Bu DLL ile makine hareket etmez: hiçbir hareket ve çıkış komutu "
                                          L"gönderilmez. ")
                           : std::wstring(L"Uyumsuz parçalarla bazı komutlar yanlış çalışabilir. ")) +
         L"Programı, DLL'i ve kart firmware'ini aynı teslimattan güncelleyin.";
}

void ResetMachineInputsForTest() { State() = InputsState{}; }
