// The link and input checks of a connected supervisor tick and the version
// check once per connection. Owns the external buttons' edge latches and
// the hooks; the alarm flags and their latches live in AlarmFlags. Every
// card call goes through Card(), every window through InputHooks().
// GUI thread only.
#include "machine_inputs.h"

#include <cstdio>

#include "card_calls.h"
#include "machine_operations.h"
#include "machine_state.h"
#include "table_geometry.h"
#include "tool_change_file.h"

namespace {

struct InputsState {
  MachineInputHooks hooks;
  InputCheckActions actions{&StopProgram, &FinishProgramStop, &OnStartCommand};
  ExternalButtonLatches buttons;
  CachedWorkOriginRecord cached_origin;
};

InputsState& State() {
  static InputsState state;
  return state;
}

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

// A tick that finds the link gone turns it into a clean disconnected state.
// Without CONNECT_STATUS there is no library to talk to: that is no link.
bool CheckLink() {
  const CardLibraryEntries& card = Card();
  const int status = card.CONNECT_STATUS ? card.CONNECT_STATUS() : -1;
  if (status == 0) return true;
  CardLinkStateRecord& link = CardLinkState();
  if (!link.Connected) return false;
  link.Connected = false;
  if (card.CONNECT_TO_CLOSE) card.CONNECT_TO_CLOSE();
  Call(State().hooks.KillTickTimers);
  RunControl().RunState = kRunIdle;
  RunControl().StopSequence = 0;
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
  return false;
}

void CheckToolSensor() {
  const bool lamp = CardLinkState().Connected &&
                    InputActive(kInputToolSensor, ReadInput(kInputToolSensor), CurrentProbeSettings().NC);
  if (lamp != MachineStatus().ToolSensorLamp) {
    MachineStatus().ToolSensorLamp = lamp;
    RedrawPanel(PanelId::SideStrip);
  }
}

// No latch: the flag follows X10, the program is stopped once per press.
void CheckEmergencyStop() {
  AlarmFlagsRecord& alarms = AlarmFlags();
  if (ReadInput(kInputEStop) == 0) {
    const bool quiet = FirmwarePageOwnsCard();
    if (alarms.EStopActive == 0) {
      alarms.EStopActive = 1;
      State().actions.StopProgram();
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

void CheckExternalButtons() {
  if (LoadedProgram().Loaded != 1) return;
  ExternalButtonLatches& b = State().buttons;
  if (ReadInput(kInputStart) == 1) {
    if (b.StartInputArmed == 1) {
      b.StartInputArmed = 0;
      // While a run or its start is under way the edge does nothing: the
      // on-screen key's pause toggle stays the operator's own.
      if (RunControl().RunState == kRunIdle) State().actions.OnStartCommand();
    }
  } else {
    b.StartInputArmed = 1;
  }
  if (ReadInput(kInputStop) == 1) {
    if (b.StopInputArmed == 1) {
      b.StopInputArmed = 0;
      RunControl().StopSequence = 1;
    }
  } else {
    b.StopInputArmed = 1;
  }
}

// The second step of a latch: once the card has halted, pause and spindle go off.
void SwitchOffHaltedCard(int32_t& latch) {
  latch = 2;
  RunControl().Paused = false;
  if (Card().PAUSE_MAC) Card().PAUSE_MAC(0);
  OperatorControls().SpindleOn = false;
  if (Card().SPINDLE_RUN) Card().SPINDLE_RUN(0);
  RedrawPanel(PanelId::Spindle);
}

void CheckLimitsAndTravel() {
  if (RunControl().HomeAllSequence != 0) return;
  RunTravelCheck();
  AlarmFlagsRecord& alarms = AlarmFlags();
  bool sensor = false;
  for (uint8_t n = kInputLimitFirst; n <= kInputLimitLast && !sensor; ++n) sensor = ReadInput(n) == 1;
  if (!sensor && !alarms.ProgramOutsideTravel) {
    alarms.LimitAlarm = false;
    alarms.LimitLatch = 0;
  } else if (alarms.LimitLatch == 0) {
    alarms.LimitLatch = 1;
    if (!alarms.ProgramOutsideTravel) {
      alarms.LimitAlarm = true;
      State().actions.StopProgram();
    } else {
      State().actions.FinishProgramStop();
    }
    Call(State().hooks.ShowAlarmSourcePopup);
  } else if (alarms.LimitLatch == 1 && CardRunState() == kCardHalted) {
    SwitchOffHaltedCard(alarms.LimitLatch);
  }
}

// A raised fault: latch 1, the program stopped, the popup names it.
void RaiseFault(int32_t& latch, bool& flag) {
  if (latch == 0) {
    latch = 1;
    flag = true;
    State().actions.StopProgram();
    Call(State().hooks.ShowAlarmSourcePopup);
  } else if (latch == 1 && CardRunState() == kCardHalted) {
    SwitchOffHaltedCard(latch);
  }
}

void CheckSpindleFault() {
  AlarmFlagsRecord& alarms = AlarmFlags();
  if (!OperatorControls().SpindleOn) {
    // The flag lasts until the halted card's spindle has been switched off.
    alarms.SpindleFault = false;
    alarms.SpindleFaultLatch = 0;
    return;
  }
  if (ReadInput(kInputSpindleFault) == 0) {
    RaiseFault(alarms.SpindleFaultLatch, alarms.SpindleFault);
  } else {
    alarms.SpindleFaultLatch = 0;
  }
}

void CheckServoFault() {
  AlarmFlagsRecord& alarms = AlarmFlags();
  if (ReadInput(kInputServoFault) == 1) {
    RaiseFault(alarms.ServoFaultLatch, alarms.ServoFault);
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

void RunTravelCheck() {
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
  const TravelAlarms result = CheckProgramInsideTravel(CurrentTableGeometry(), in);
  AlarmFlags().ToolOutsideTable = result.ToolOutsideTable;
  AlarmFlags().ProgramOutsideTravel = result.ProgramOutsideTravel;
}

bool CheckLinkAndInputs() {
  if (!CheckLink()) return false;
  CheckToolSensor();
  CheckEmergencyStop();
  CheckExternalButtons();
  CheckLimitsAndTravel();
  CheckSpindleFault();
  CheckServoFault();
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
  if (!link.Connected || link.VersionChecked || !card.GET_CARD_VERSION) return;
  uint8_t firmware[3] = {};
  uint8_t boot[3] = {};
  const int result = card.GET_CARD_VERSION(firmware, boot);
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
  if (english) {
    return L"VERSION MISMATCH\n\n" + line +
           L"\n\nThe PC program expects DLL major version 1; card and DLL major versions must also match.\n"
           L"With mismatched parts some commands may work incorrectly. Update the program, the DLL and the card "
           L"firmware from the same release.";
  }
  return L"SÜRÜM UYUMSUZLUĞU\n\n" + line +
         L"\n\nPC programı DLL ana sürümü 1 bekliyor; kart ve DLL ana sürümleri de aynı olmalı.\n"
         L"Uyumsuz parçalarla bazı komutlar yanlış çalışabilir. Programı, DLL'i ve kart firmware'ini aynı "
         L"teslimattan güncelleyin.";
}

void ResetMachineInputsForTest() { State() = InputsState{}; }
