// A card table of recording fakes for the input checks and the reset after
// a connection: inputs and the link status are set by the test, commands
// are logged in order as "NAME arg...". Also recorders for the input
// hooks, the operations they start and the screen's redraws.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "card_calls.h"
#include "machine_inputs.h"
#include "machine_state.h"

namespace input_card {

struct RecordingCard {
  int connect_status = 0;
  int inputs[40] = {};
  std::vector<int> inputs_read;     // every INPUT_X input number, in order
  std::vector<std::string> calls;   // commands, in order
  int card_version_result = 1;
  uint8_t firmware[3] = {1, 0, 4};
  uint32_t library_version = 0x00010004u;
  int card_version_queries = 0;
  std::vector<std::string> events;  // hooks, operations and redraws, in order
  bool firmware_page = false;
  bool overlay_visible = false;
  std::vector<StopCause> stop_causes;  // of every StopMachine, in order

  bool Read(int input) const { return std::count(inputs_read.begin(), inputs_read.end(), input) > 0; }
  int Count(const std::string& event) const {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }
  void Clear() {
    inputs_read.clear();
    calls.clear();
    events.clear();
  }
};

inline RecordingCard& Rec() {
  static RecordingCard card;
  return card;
}

inline CardLibraryEntries RecordingEntries() {
  CardLibraryEntries e;
  e.CONNECT_STATUS = [] { return Rec().connect_status; };
  e.CONNECT_TO_CLOSE = [] {
    Rec().calls.push_back("CONNECT_TO_CLOSE");
    return 0;
  };
  e.INPUT_X = [](char, uint8_t input) {
    Rec().inputs_read.push_back(input);
    return input < 40 ? Rec().inputs[input] : 0;
  };
  e.PAUSE_MAC = [](char on) {
    Rec().calls.push_back("PAUSE_MAC " + std::to_string(on));
    return 0;
  };
  e.SPINDLE_RUN = [](char on) {
    Rec().calls.push_back("SPINDLE_RUN " + std::to_string(on));
    return 0;
  };
  e.HAND_WEEL = [](char on) {
    Rec().calls.push_back("HAND_WEEL " + std::to_string(on));
    return 0;
  };
  e.OUT_CHANGE = [](uint8_t output, char on) {
    Rec().calls.push_back("OUT_CHANGE " + std::to_string(output) + " " + std::to_string(on));
    return 0;
  };
  e.GET_CARD_VERSION = [](uint8_t* firmware, uint8_t*) {
    ++Rec().card_version_queries;
    if (Rec().card_version_result == 1 && firmware) std::copy(Rec().firmware, Rec().firmware + 3, firmware);
    return Rec().card_version_result;
  };
  e.GET_DLL_VERSION = [] { return Rec().library_version; };
  return e;
}

inline const char* PanelName(PanelId panel) {
  switch (panel) {
    case PanelId::StatusHeader: return "redraw header";
    case PanelId::SideStrip: return "redraw side strip";
    case PanelId::Spindle: return "redraw spindle";
    case PanelId::Settings: return "redraw settings";
    default: return "redraw other";
  }
}

// Every hook, the three operations and the screen's redraws record into Rec().events.
inline void InstallRecorders() {
  MachineInputHooks& h = InputHooks();
  h.StartLinkMonitor = [] { Rec().events.push_back("monitor"); };
  h.KillTickTimers = [] { Rec().events.push_back("kill timers"); };
  h.PostVersionMismatch = [] { Rec().events.push_back("version mismatch"); };
  h.FirmwarePageOwnsCard = [] { return Rec().firmware_page; };
  h.ShowAlarmOverlay = [](bool show) {
    Rec().overlay_visible = show;
    Rec().events.push_back(show ? "overlay shown" : "overlay hidden");
  };
  h.AlarmOverlayVisible = [] { return Rec().overlay_visible; };
  h.ShowAlarmSourcePopup = [] { Rec().events.push_back("popup"); };
  h.HideAlarmWindows = [] { Rec().events.push_back("alarm windows hidden"); };
  h.ClearHeldJogKeys = [] { Rec().events.push_back("jog keys released"); };
  h.ResetTickCounters = [] { Rec().events.push_back("tick counters"); };
  h.ClearPreviewFitted = [] { Rec().events.push_back("preview fitted off"); };
  InputActions().StopMachine = [](StopCause cause) {
    Rec().events.push_back("StopMachine");
    Rec().stop_causes.push_back(cause);
  };
  InputActions().OnStartCommand = [] { Rec().events.push_back("OnStartCommand"); };
  Screen().Redraw = [](PanelId panel, bool) { Rec().events.push_back(PanelName(panel)); };
  Screen().ClearPathTrail = [] { Rec().events.push_back("path trail cleared"); };
}

// A connected machine at rest over the recording card: X10 and X11 read 1
// (no emergency stop, no spindle fault), every other input 0.
class OnRecordingCard : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMachineStateForTest();
    ResetMachineInputsForTest();
    Rec() = RecordingCard{};
    Rec().inputs[kInputEStop] = 1;
    Rec().inputs[kInputSpindleFault] = 1;
    entries_ = RecordingEntries();
    UseCardEntries(&entries_);
    InstallRecorders();
    CardLinkState().Connected = true;
  }
  void TearDown() override {
    UseCardEntries(nullptr);
    ResetMachineInputsForTest();
    ResetMachineStateForTest();
  }
  CardLibraryEntries entries_;
};

}  // namespace input_card

using namespace input_card;  // the tests that include this use its names unqualified
