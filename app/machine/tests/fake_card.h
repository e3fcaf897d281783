// A recording card for the sequencer tests: every entry the stop, park,
// home-all and work-offset steps call appends its name and arguments to a
// log, and the status getters answer what the test set. With a driven
// clock, a small settings file of the test's own and recorded screen
// services, so one tick of a sequencer can be checked against the commands
// it should give.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "card_calls.h"
#include "config_file.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "runtime_settings.h"

namespace fake_card {

struct Card {
  std::vector<std::string> calls;  // in order, e.g. "MOVE_POS(2,400,2000,400,3.000)"
  int axis_status[5] = {};         // GET_AXIS_STATUS: 0 idle, 1 moving
  int home_status[5] = {};         // GET_HOME_STATUS: 0 not homing
  int move_result = 0;             // MOVE_MAC_POS, MOVE_MAC_POS_XY answers
  int parser_result = 1;           // GCODE_PARSER
  std::string parsed_path;         // the last path GCODE_PARSER got
  std::vector<int> boxes_flags;    // ShowBox flags, in order
  std::vector<std::wstring> boxes; // ShowBox texts
  std::vector<std::wstring> captions;
  std::vector<PanelId> redraws;
  int path_trail_clears = 0;
  uint32_t now = 1000;             // the driven clock, ms
};

inline Card& State() {
  static Card card;
  return card;
}

inline std::string F(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

inline void Log(std::string call) { State().calls.push_back(std::move(call)); }

inline int StopMac() { Log("STOP_MAC()"); return 0; }
inline int PauseMac(char on) { Log("PAUSE_MAC(" + std::to_string(int(on)) + ")"); return 0; }
inline int Home(uint8_t axis, char dir, char option) {
  Log("HOME(" + std::to_string(axis) + "," + std::to_string(int(dir)) + "," + std::to_string(int(option)) + ")");
  return 0;
}
inline int FinishStop(uint8_t axis) { Log("FINISH_STOP(" + std::to_string(axis) + ")"); return 0; }
inline int HandWeel(char on) { Log("HAND_WEEL(" + std::to_string(int(on)) + ")"); return 0; }
inline int SpindleRun(char on) { Log("SPINDLE_RUN(" + std::to_string(int(on)) + ")"); return 0; }
inline int OutChange(uint8_t out, char on) {
  Log("OUT_CHANGE(" + std::to_string(out) + "," + std::to_string(int(on)) + ")");
  return 0;
}
inline int MovePosXyInp(uint16_t a, uint16_t s, uint16_t d, float x, float y) {
  Log("MOVE_POS_XY_INP(" + std::to_string(a) + "," + std::to_string(s) + "," + std::to_string(d) + "," + F(x) +
      "," + F(y) + ")");
  return 0;
}
inline int MovePos(uint8_t axis, uint16_t a, uint16_t s, uint16_t d, float t) {
  Log("MOVE_POS(" + std::to_string(axis) + "," + std::to_string(a) + "," + std::to_string(s) + "," +
      std::to_string(d) + "," + F(t) + ")");
  return 0;
}
inline int MoveMacPos(uint8_t axis, uint16_t a, uint16_t s, uint16_t d, float t) {
  Log("MOVE_MAC_POS(" + std::to_string(axis) + "," + std::to_string(a) + "," + std::to_string(s) + "," +
      std::to_string(d) + "," + F(t) + ")");
  return State().move_result;
}
inline int MoveMacPosXy(uint16_t a, uint16_t s, uint16_t d, float x, float y) {
  Log("MOVE_MAC_POS_XY(" + std::to_string(a) + "," + std::to_string(s) + "," + std::to_string(d) + "," + F(x) +
      "," + F(y) + ")");
  return State().move_result;
}
inline int SetPosition(uint8_t axis, float p) {
  Log("SET_POSITION(" + std::to_string(axis) + "," + F(p) + ")");
  return 0;
}
inline int SoftStop(uint8_t axis) {
  Log("SOFT_STOP(" + std::to_string(axis) + ")");
  return 0;
}
inline int PosClear(uint8_t axis) {
  Log("POS_CLEAR(" + std::to_string(axis) + ")");
  return 0;
}
inline int GetAxisStatus(uint8_t axis) { return axis < 5 ? State().axis_status[axis] : 2; }
inline int GetHomeStatus(uint8_t axis) { return axis < 5 ? State().home_status[axis] : 2; }
inline int SetActiveTool(uint8_t tool) { Log("SET_ACTIVE_TOOL(" + std::to_string(tool) + ")"); return 0; }
inline int GcodeParser(const char* path, uint32_t line) {
  State().parsed_path = path ? path : "";
  Log("GCODE_PARSER(" + std::to_string(line) + ")");
  return State().parser_result;
}

// The table: every entry the sequencers use, MOVE_MAC_POS_XY bound or not.
inline CardLibraryEntries Entries(bool withMacXy = true) {
  CardLibraryEntries e;
  e.STOP_MAC = &StopMac;
  e.PAUSE_MAC = &PauseMac;
  e.HOME = &Home;
  e.FINISH_STOP = &FinishStop;
  e.HAND_WEEL = &HandWeel;
  e.SPINDLE_RUN = &SpindleRun;
  e.OUT_CHANGE = &OutChange;
  e.MOVE_POS_XY_INP = &MovePosXyInp;
  e.MOVE_POS = &MovePos;
  e.MOVE_MAC_POS = &MoveMacPos;
  e.MOVE_MAC_POS_XY = withMacXy ? &MoveMacPosXy : nullptr;
  e.SET_POSITION = &SetPosition;
  e.POS_CLEAR = &PosClear;
  e.SOFT_STOP = &SoftStop;
  e.GET_AXIS_STATUS = &GetAxisStatus;
  e.GET_HOME_STATUS = &GetHomeStatus;
  e.SET_ACTIVE_TOOL = &SetActiveTool;
  e.GCODE_PARSER = &GcodeParser;
  return e;
}

// The machine state at start-up over the recording card, a driven clock,
// recorded screen services and a settings file in a folder of the case's
// own (missing until a writer creates it).
class SequencerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMachineStateForTest();
    MakeMachineReadyForTest();
    State() = Card();
    entries_ = Entries();
    UseCardEntries(&entries_);
    SetNowMsSource([] { return State().now; });
    ScreenServices& screen = Screen();
    screen.Redraw = [](PanelId panel, bool) { State().redraws.push_back(panel); };
    screen.Box = [](const std::wstring& text, const std::wstring& caption, uint32_t flags) -> int {
      State().boxes.push_back(text);
      State().captions.push_back(caption);
      State().boxes_flags.push_back(static_cast<int>(flags));
      return kBoxResultOk;
    };
    screen.ClearPathTrail = [] { ++State().path_trail_clears; };

    static std::atomic<int> serial{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("orvik_seq_" + std::to_string(std::random_device{}()) + "_" + std::to_string(serial++));
    std::filesystem::create_directories(dir_);
    SetConfigFilePathForTest(dir_ / "ConfigQ7.xml");
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
  }
  void TearDown() override {
    UseCardEntries(nullptr);
    ResetMachineStateForTest();
    MakeMachineReadyForTest();
    ResetRuntimeSettingsForTest();
    ResetConfigStateForTest();
    SetConfigFilePathForTest({});
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Motion settings into memory and the run-time copies (no file is read:
  // there is none yet).
  void SetMotion(int g0Accel, int g0Velocity, int g0Decel, int jogAccel, int jogVelocity, int jogDecel) {
    SetSettingValue(6, g0Accel);
    SetSettingValue(7, g0Velocity);
    SetSettingValue(8, g0Decel);
    SetSettingValue(15, jogAccel);
    SetSettingValue(16, jogVelocity);
    SetSettingValue(17, jogDecel);
    LoadRuntimeSettings();
  }

  static void Advance(uint32_t ms) { State().now += ms; }
  static std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls;
    calls.swap(State().calls);
    return calls;
  }

  CardLibraryEntries entries_;
  std::filesystem::path dir_;
};

}  // namespace fake_card
