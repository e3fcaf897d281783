// A recording card table for the tool-change and probe tests: every call is
// logged in order, the axis, tool-change and tool-length status and the
// inputs are served from fields the case sets, and the clock is driven by
// the case. Positions are LivePositions(), which the case sets as the
// supervisor would. The fixture puts every module back around each case.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "card_calls.h"
#include "config_file.h"
#include "event_log.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "runtime_settings.h"
#include "tool_change.h"
#include "tool_change_file.h"
#include "tool_probe.h"
#include "ui_texts.h"
#include "work_offsets.h"

namespace tool_fake {

struct Call {
  std::string name;
  int a = 0;         // axis, output, code, input
  double value = 0;  // target, on-state
  int speed = 0;
  int accel = 0;
  int decel = 0;
  bool operator==(const Call&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << c.name << "(" << c.a << ", " << c.value << ", v" << c.speed << " a" << c.accel << " d" << c.decel
            << ")";
}

struct Card {
  int axis_status[3] = {};
  int tool_change_status = 0;
  int tool_change_answer_result = 0;  // what SET_TOOL_CHANGE_STATUS gives (1: busy)
  char tool_reset_status = 1;
  int inputs[256] = {};
  std::vector<Call> calls;
  uint32_t now = 1000;
  std::vector<PanelId> redraws;
  int beeps = 0;
};

inline Card& G() {
  static Card card;
  return card;
}

inline void Record(Call c) { G().calls.push_back(std::move(c)); }

inline const CardLibraryEntries& Entries() {
  static const CardLibraryEntries entries = [] {
    CardLibraryEntries e;
    e.GET_AXIS_STATUS = [](uint8_t axis) { return axis < 3 ? G().axis_status[axis] : 0; };
    e.GET_TOOL_CHANGE_STATUS = [] { return G().tool_change_status; };
    e.SET_TOOL_CHANGE_STATUS = [](char code) {
      Record({"SET_TOOL_CHANGE_STATUS", code});
      return G().tool_change_answer_result;
    };
    e.MOVE_POS = [](uint8_t axis, uint16_t accel, uint16_t speed, uint16_t decel, float target) {
      Record({"MOVE_POS", axis, target, speed, accel, decel});
      return 0;
    };
    e.MOVE_MAC_POS = [](uint8_t axis, uint16_t accel, uint16_t speed, uint16_t decel, float target) {
      Record({"MOVE_MAC_POS", axis, target, speed, accel, decel});
      return 0;
    };
    e.SOFT_STOP = [](uint8_t axis) {
      Record({"SOFT_STOP", axis});
      return 0;
    };
    e.OUT_CHANGE = [](uint8_t output, char on) {
      Record({"OUT_CHANGE", output, static_cast<double>(on)});
      return 0;
    };
    e.SPINDLE_RUN = [](char on) {
      Record({"SPINDLE_RUN", 0, static_cast<double>(on)});
      return 0;
    };
    e.INPUT_X = [](char mode, uint8_t input) {
      return mode == 0 ? G().inputs[input] : -1;
    };
    e.TOOL_RESET_ACTIVE = [] {
      Record({"TOOL_RESET_ACTIVE"});
      return 0;
    };
    e.GET_TOOL_RESET_STATUS = [] { return G().tool_reset_status; };
    return e;
  }();
  return entries;
}

// Motion constants the cases expect: jog ramps 400 / 300 and half of 3001.
constexpr int kJogAccel = 400;
constexpr int kJogDecel = 300;
constexpr int kMoveSpeed = 1500;

class ToolFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> serial{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("orvik_tool_" + std::to_string(std::random_device{}()) + "_" + std::to_string(serial++));
    std::filesystem::create_directories(dir_);
    ResetAll();
    SetToolChangeFilePathForTest(dir_ / "ToolChange.xml");
    SetConfigFilePathForTest(dir_ / "ConfigQ7.xml");  // never written: only the motion values are read
    SetSettingValue(15, kJogAccel);
    SetSettingValue(16, 3001);
    SetSettingValue(17, kJogDecel);
    LoadRuntimeSettings();
    ApplyUiLanguage(1);
    UseCardEntries(&Entries());
    SetNowMsSource([] { return G().now; });
    Screen().Redraw = [](PanelId panel, bool) { G().redraws.push_back(panel); };
    Screen().Beep = [] { ++G().beeps; };
    CardLinkState().Connected = true;
    MachineStatus().Homed = true;
  }
  void TearDown() override {
    ResetAll();
    SetToolChangeFilePathForTest({});
    SetConfigFilePathForTest({});
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static void ResetAll() {
    UseCardEntries(nullptr);
    ResetMachineStateForTest();
    MakeMachineReadyForTest();
    ResetWorkOffsetsForTest();
    ResetToolChangeExecutorForTest();
    ResetProbeForTest();
    ResetToolChangeStateForTest();
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
    ClearEventLogLines();
    ApplyUiLanguage(0);
    G() = Card();
  }

  static void Advance(uint32_t ms) { G().now += ms; }
  static std::vector<Call>& Calls() { return G().calls; }
  static void Place(int axis, double work, double machine) {
    LivePositions().Work[axis] = static_cast<float>(work);
    LivePositions().Machine[axis] = static_cast<float>(machine);
  }
  // The last event log line without its time stamp.
  static std::wstring LastLog() {
    const auto& lines = EventLogLines();
    return lines.empty() ? std::wstring() : lines.back().substr(10);
  }
  static bool Logged(const std::wstring& text) {
    for (const std::wstring& line : EventLogLines())
      if (line.size() >= 10 && line.substr(10) == text) return true;
    return false;
  }
  static uint32_t LastLogKind() { return EventLogKinds().empty() ? 99u : EventLogKinds().back(); }
  static int CountCalls(const std::string& name) {
    int n = 0;
    for (const Call& c : Calls()) n += c.name == name;
    return n;
  }
  // Calls of name whose value is 0 (an output or the spindle switched off).
  static int CountCallsOff(const std::string& name) {
    int n = 0;
    for (const Call& c : Calls()) n += c.name == name && c.value == 0;
    return n;
  }

  std::filesystem::path dir_;
};

}  // namespace tool_fake
