// A card of recording fakes for the MDI and keyboard-jog tests: every
// motion, stop, pause and output call in the order received, axis states
// the test scripts, and a clock the test drives. Installs itself as Card()
// and the clock; the machine state and run-time settings go back to their
// start-up values around each case.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "card_calls.h"
#include "config_file.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "runtime_settings.h"
#include "ui_texts.h"

namespace motion_card {

struct CardCall {
  std::string entry;
  int axis = 0;  // axis or output number, or the on flag of PAUSE_MAC / SPINDLE_RUN
  int accel = 0, speed = 0, decel = 0;
  float x = 0, y = 0;  // target (x for single-axis moves)
  int on = 0;
};

inline bool operator==(const CardCall& a, const CardCall& b) {
  return a.entry == b.entry && a.axis == b.axis && a.accel == b.accel && a.speed == b.speed && a.decel == b.decel &&
         a.x == b.x && a.y == b.y && a.on == b.on;
}

inline std::ostream& operator<<(std::ostream& out, const CardCall& c) {
  return out << c.entry << "(axis " << c.axis << ", a " << c.accel << ", v " << c.speed << ", d " << c.decel << ", "
             << c.x << ", " << c.y << ", on " << c.on << ")";
}

struct RecordingCardState {
  std::vector<CardCall> calls;
  int axis_status[5] = {};  // GET_AXIS_STATUS answers, 0 standing
  int xy_result = 0;        // MOVE_POS_XY_INP's result
  uint32_t now = 1000;      // the driven clock, ms
};

inline RecordingCardState& FakeCard() {
  static RecordingCardState state;
  return state;
}

inline CardCall Move(int axis, int a, int v, int d, float target) { return {"MOVE_POS", axis, a, v, d, target, 0, 0}; }
inline CardCall MoveXY(int a, int v, int d, float x, float y) { return {"MOVE_POS_XY_INP", 0, a, v, d, x, y, 0}; }
inline CardCall SoftStopCall(int axis) { return {"SOFT_STOP", axis, 0, 0, 0, 0, 0, 0}; }
inline CardCall FinishStopCall() { return {"FINISH_STOP", 5, 0, 0, 0, 0, 0, 0}; }
inline CardCall PauseOff() { return {"PAUSE_MAC", 0, 0, 0, 0, 0, 0, 0}; }
inline CardCall Output(int output, int on) { return {"OUT_CHANGE", output, 0, 0, 0, 0, 0, on}; }
inline CardCall Spindle(int on) { return {"SPINDLE_RUN", 0, 0, 0, 0, 0, 0, on}; }

inline int FakeMovePos(uint8_t axis, uint16_t a, uint16_t v, uint16_t d, float target) {
  FakeCard().calls.push_back(Move(axis, a, v, d, target));
  return 0;
}
inline int FakeMoveXY(uint16_t a, uint16_t v, uint16_t d, float x, float y) {
  FakeCard().calls.push_back(MoveXY(a, v, d, x, y));
  return FakeCard().xy_result;
}
inline int FakeSoftStop(uint8_t axis) {
  FakeCard().calls.push_back(SoftStopCall(axis));
  return 0;
}
inline int FakeFinishStop(uint8_t axis) {
  FakeCard().calls.push_back({"FINISH_STOP", axis, 0, 0, 0, 0, 0, 0});
  return 0;
}
inline int FakePause(char on) {
  FakeCard().calls.push_back({"PAUSE_MAC", on, 0, 0, 0, 0, 0, 0});
  return 0;
}
inline int FakeOutChange(uint8_t output, char on) {
  FakeCard().calls.push_back(Output(output, on));
  return 0;
}
inline int FakeSpindleRun(char on) {
  FakeCard().calls.push_back(Spindle(on));
  return 0;
}
inline int FakeAxisStatus(uint8_t axis) { return axis < 5 ? FakeCard().axis_status[axis] : 0; }
inline uint32_t FakeNow() { return FakeCard().now; }

inline CardLibraryEntries RecordingCardEntries(bool with_xy = true) {
  CardLibraryEntries e;
  e.MOVE_POS = FakeMovePos;
  e.MOVE_POS_XY_INP = with_xy ? FakeMoveXY : nullptr;
  e.SOFT_STOP = FakeSoftStop;
  e.FINISH_STOP = FakeFinishStop;
  e.PAUSE_MAC = FakePause;
  e.OUT_CHANGE = FakeOutChange;
  e.SPINDLE_RUN = FakeSpindleRun;
  e.GET_AXIS_STATUS = FakeAxisStatus;
  return e;
}

// Motion settings the cases start from: jog acceleration 400, velocity 8000,
// deceleration 300, spindle maximum 24000, travel 1000 x 800 x 100, 1600
// pulses per 5 mm on every axis, home bottom left; the language English.
class OnMotionCard : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    entries_ = RecordingCardEntries();
    UseCardEntries(&entries_);
    SetNowMsSource(FakeNow);
    SetConfigFilePathForTest(std::filesystem::temp_directory_path() / "orvik-h6-no-such-dir" / "ConfigQ7.xml");
    for (int n : {0, 2, 4}) SetSettingValue(n, 1600);
    for (int n : {1, 3, 5}) SetSettingValue(n, 5);
    SetSettingValue(9, 1000);
    SetSettingValue(10, 800);
    SetSettingValue(11, 100);
    SetSettingValue(14, 24000);
    SetSettingValue(15, 400);
    SetSettingValue(16, 8000);
    SetSettingValue(17, 300);
    LoadRuntimeSettings();
    ApplyUiLanguage(1);
    CardLinkState().Connected = true;
  }
  void TearDown() override { ResetAll(); }

  // Settings changed by a case take effect through this.
  static void Setting(int n, int32_t value) {
    SetSettingValue(n, value);
    LoadRuntimeSettings();
  }
  static void WithoutTwoAxisMove() {
    static CardLibraryEntries without = RecordingCardEntries(false);
    UseCardEntries(&without);
  }
  static void At(float wx, float wy, float wz, float mx, float my, float mz) {
    AxisPositions& p = LivePositions();
    p.Work[0] = wx;
    p.Work[1] = wy;
    p.Work[2] = wz;
    p.Machine[0] = mx;
    p.Machine[1] = my;
    p.Machine[2] = mz;
  }
  static void Advance(uint32_t ms) { FakeCard().now += ms; }
  static std::vector<CardCall>& Calls() { return FakeCard().calls; }

  virtual void ResetModule() {}

 private:
  void ResetAll() {
    ResetModule();
    UseCardEntries(nullptr);
    SetNowMsSource(nullptr);
    ResetMachineStateForTest();
    MakeMachineReadyForTest();
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
    SetConfigFilePathForTest({});
    ApplyUiLanguage(0);
    FakeCard() = RecordingCardState();
  }
  CardLibraryEntries entries_;
};

}  // namespace motion_card

using namespace motion_card;  // the tests that include this use its names unqualified
