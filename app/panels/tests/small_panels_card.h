// A card of recording fakes for the jog, spindle, feed and side-strip panel
// tests: every motion, stop, pause, handwheel, mode and output call in the
// order received, a scripted card version, and a driven clock. The fixture
// installs it as Card() and puts machine state, settings and panel state
// back around each case.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "card_calls.h"
#include "config_file.h"
#include "event_log.h"
#include "feed_panel_logic.h"
#include "jog_panel_logic.h"
#include "keyboard_jog.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "runtime_settings.h"
#include "side_strip_logic.h"
#include "spindle_panel_logic.h"
#include "ui_texts.h"

namespace small_panels_card {

// One recorded card call. Arguments that a function does not have stay zero, so calls can be
// compared field by field whatever their entry.
struct Call {
  std::string entry;
  int a0 = 0, a1 = 0, a2 = 0, a3 = 0;  // axis/output/on, accel, speed, decel
  float x = 0, y = 0;
};
// The floats are compared exactly. That works because the fakes store the values they receive
// without any arithmetic.
inline bool operator==(const Call& a, const Call& b) {
  return a.entry == b.entry && a.a0 == b.a0 && a.a1 == b.a1 && a.a2 == b.a2 && a.a3 == b.a3 && a.x == b.x &&
         a.y == b.y;
}
// Lets a failed comparison print the calls in readable form.
inline std::ostream& operator<<(std::ostream& o, const Call& c) {
  return o << c.entry << "(" << c.a0 << ", " << c.a1 << ", " << c.a2 << ", " << c.a3 << ", " << c.x << ", " << c.y
           << ")";
}

// These builders are used by the fakes when recording and by the tests when stating what they
// expect, so both sides fill the fields alike. Out(1, 1), for example, is OUT_CHANGE with a0 = 1
// and a1 = 1.
inline Call Move(int axis, int a, int v, int d, float t) { return {"MOVE_POS", axis, a, v, d, t, 0}; }
inline Call MoveXY(int a, int v, int d, float x, float y) { return {"MOVE_POS_XY_INP", 0, a, v, d, x, y}; }
inline Call Stop(int axis) { return {"SOFT_STOP", axis}; }
inline Call Pause(int on) { return {"PAUSE_MAC", on}; }
inline Call Wheel(int on) { return {"HAND_WEEL", on}; }
inline Call Absolute(int on) { return {"ABSOLITE_REALTIVE_MODE", on}; }
inline Call Out(int output, int on) { return {"OUT_CHANGE", output, on}; }
inline Call Spin(int on) { return {"SPINDLE_RUN", on}; }

// Holds both directions of the script: the results, firmware bytes and clock that a test may set,
// and the calls, beeps and boxes that the fakes collect.
struct CardScript {
  std::vector<Call> calls;
  int versionResult = 1;
  uint8_t firmware[3] = {1, 1, 4};
  int xyResult = 0;
  uint32_t now = 5000;
  int beeps = 0;
  std::vector<std::wstring> boxes;  // texts of the boxes shown
  std::vector<std::wstring> captions;
};
// The fakes are lambdas without captures, so they reach their data through this one shared
// instance.
inline CardScript& Script() {
  static CardScript s;
  return s;
}

// A false argument leaves that entry at its default, which gives a test a card table without the
// function.
inline CardLibraryEntries Entries(bool withXY, bool withVersion) {
  CardLibraryEntries e;
  e.MOVE_POS = [](uint8_t axis, uint16_t a, uint16_t v, uint16_t d, float t) {
    Script().calls.push_back(Move(axis, a, v, d, t));
    return 0;
  };
  if (withXY)
    e.MOVE_POS_XY_INP = [](uint16_t a, uint16_t v, uint16_t d, float x, float y) {
      Script().calls.push_back(MoveXY(a, v, d, x, y));
      return Script().xyResult;
    };
  e.SOFT_STOP = [](uint8_t axis) {
    Script().calls.push_back(Stop(axis));
    return 0;
  };
  e.PAUSE_MAC = [](char on) {
    Script().calls.push_back(Pause(on));
    return 0;
  };
  e.HAND_WEEL = [](char on) {
    Script().calls.push_back(Wheel(on));
    return 0;
  };
  e.ABSOLITE_REALTIVE_MODE = [](char on) {
    Script().calls.push_back(Absolute(on));
    return 0;
  };
  e.OUT_CHANGE = [](uint8_t output, char on) {
    Script().calls.push_back(Out(output, on));
    return 0;
  };
  e.SPINDLE_RUN = [](char on) {
    Script().calls.push_back(Spin(on));
    return 0;
  };
  if (withVersion)
    e.GET_CARD_VERSION = [](uint8_t* fw, uint8_t* boot) {
      // Either pointer may be null and is then skipped. Only the firmware bytes and the result
      // follow the script; the boot bytes are fixed.
      if (fw)
        for (int i = 0; i < 3; ++i) fw[i] = Script().firmware[i];
      if (boot) boot[0] = boot[1] = boot[2] = 0xFF;
      return Script().versionResult;
    };
  return e;
}

// Jog acceleration 400, velocity 8000, deceleration 300, G0 12000, spindle
// maximum 18000, travel 1000 x 800 x 100 with the home bottom left,
// 1600 pulses per 5 mm; English; connected.
class SmallPanelsTest : public ::testing::Test {
 protected:
  // The reset has to come first, since it also removes the card table, the clock, the config path
  // and the language that are set up below.
  void SetUp() override {
    ResetAll();
    UseEntries(true, true);
    // Reads the script at each call, so a test moves time by changing now.
    SetNowMsSource([] { return Script().now; });
    Screen().Beep = [] { ++Script().beeps; };
    // Answers at once with OK, so code that asks through a box carries on without a user.
    Screen().Box = [](const std::wstring& text, const std::wstring& caption, uint32_t) -> int {
      Script().boxes.push_back(text);
      Script().captions.push_back(caption);
      return kBoxResultOk;
    };
    // Points into a folder that the fixture does not create, away from any real settings file. A
    // test that needs saving to succeed sets a path of its own.
    SetConfigFilePathForTest(std::filesystem::temp_directory_path() / "orvik-small-panels-no-dir" / "ConfigQ7.xml");
    for (int n : {0, 2, 4}) SetSettingValue(n, 1600);
    for (int n : {1, 3, 5}) SetSettingValue(n, 5);
    SetSettingValue(7, 12000);
    SetSettingValue(9, 1000);
    SetSettingValue(10, 800);
    SetSettingValue(11, 100);
    SetSettingValue(14, 18000);
    SetSettingValue(15, 400);
    SetSettingValue(16, 8000);
    SetSettingValue(17, 300);
    // Has to follow the writes above, because the runtime settings are loaded from those values.
    LoadRuntimeSettings();
    ApplyUiLanguage(1);
    CardLinkState().Connected = true;
  }
  void TearDown() override { ResetAll(); }

  // The card layer is given a pointer to the member, so the table must stay alive until ResetAll
  // withdraws it. A test may call this again to swap the table; calls already recorded are kept.
  void UseEntries(bool withXY, bool withVersion) {
    entries_ = Entries(withXY, withVersion);
    UseCardEntries(&entries_);
  }
  // Changes a setting and reloads the runtime settings, so the panel logic sees the new value at
  // once.
  static void Setting(int n, int32_t value) {
    SetSettingValue(n, value);
    LoadRuntimeSettings();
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
  static std::vector<Call>& Calls() { return Script().calls; }

 private:
  // Runs before and after each test, so nothing carries over in either direction. The card table
  // is withdrawn first, which keeps the resets that follow from being recorded through it. The
  // machine is made ready only after its state has been reset, as the reverse order would lose
  // that.
  void ResetAll() {
    UseCardEntries(nullptr);
    SetNowMsSource(nullptr);
    ResetJogPanelForTest();
    ResetSpindlePanelForTest();
    ResetFeedPanelForTest();
    ResetSideStripForTest();
    ResetKeyboardJogForTest();
    ResetMachineStateForTest();
    MakeMachineReadyForTest();
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
    SetConfigFilePathForTest({});
    ClearEventLogLines();
    ApplyUiLanguage(0);
    Script() = CardScript();
  }
  CardLibraryEntries entries_;
};

}  // namespace small_panels_card
