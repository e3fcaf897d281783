/*
 * Checks the push of the stored settings to the motion card, in two ways. The first fixture swaps
 * the card's entry table for recording lambdas and passes recording hooks, so card calls, timers,
 * the box and the header redraw land in one shared log whose order can be compared. Its cases
 * write a settings file, drop the values from memory and run the push, which has to read them
 * back. The second fixture runs the same push against the simulated card, reads the values from
 * the card's settings channel, then ticks the supervisor while an axis moves. Both keep
 * process-wide state, so each resets it around a case.
 */
#include "settings_push.h"

#include "card_calls.h"
#include "config_file.h"
#include "event_log.h"
#include "machine_state.h"
#include "runtime_settings.h"
#include "supervisor_tick.h"
#include "tool_change_scenario.h"
#include "tool_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "linked_card_library.h"

namespace fs = std::filesystem;

namespace {

// Every call the fake card and the hooks received, as "NAME(a,b,...)".
std::vector<std::string>& Log() {
  // Built on first use and kept for the whole process, so entries from one case stay until Reset
  // or the case itself clears them.
  static std::vector<std::string> log;
  return log;
}

// The fold appends the arguments from left to right, and first holds back the comma before the
// first one: Rec("SET_BACHLASH", 15, 20) logs "SET_BACHLASH(15,20)", and no arguments give
// "NLINE_CLEAR()". The 0 becomes the return value of the faked card call.
template <typename... Args>
int Rec(const char* name, Args... args) {
  std::string text = std::string(name) + "(";
  bool first = true;
  ((text += (first ? "" : ",") + std::to_string(static_cast<long long>(args)), first = false), ...);
  Log().push_back(text + ")");
  return 0;
}

// The table is filled once and stays at one address, because the fixture hands out a pointer to
// it. Its lambdas capture nothing and reach the log through Rec.
const CardLibraryEntries& RecordingCard() {
  static const CardLibraryEntries entries = [] {
    CardLibraryEntries e;
    e.NLINE_CLEAR = [] { return Rec("NLINE_CLEAR"); };
    e.SET_SPINDLE_SPEED_MAX = [](uint16_t v) { return Rec("SET_SPINDLE_SPEED_MAX", v); };
    e.SET_SPINDLE_SPEED = [](uint16_t v) { return Rec("SET_SPINDLE_SPEED", v); };
    e.SET_ACCELERATION = [](uint16_t v) { return Rec("SET_ACCELERATION", v); };
    e.SET_VELOCITY_MAX = [](uint16_t v) { return Rec("SET_VELOCITY_MAX", v); };
    e.SET_DECELERATION = [](uint16_t v) { return Rec("SET_DECELERATION", v); };
    e.SET_ENTRY_SPEED = [](uint16_t v) { return Rec("SET_ENTRY_SPEED", v); };
    e.SET_IVME = [](uint16_t v) { return Rec("SET_IVME", v); };
    e.SET_BACHLASH = [](uint16_t x, uint16_t y) { return Rec("SET_BACHLASH", x, y); };
    e.SET_FEEDRATE_POTENTIOMETER = [](char on) { return Rec("SET_FEEDRATE_POTENTIOMETER", on); };
    e.SET_JOG_SPEED = [](uint8_t v) { return Rec("SET_JOG_SPEED", v); };
    e.SET_START_DELAY = [](int v) { return Rec("SET_START_DELAY", v); };
    // The torch height calls are logged without their SET_ prefix, so that CallsNamed("THC_")
    // picks out the whole group.
    e.SET_THC_HISTERITIZ = [](int16_t v) { return Rec("THC_HISTERITIZ", v); };
    e.SET_THC_SENSITIBILITY = [](int16_t v) { return Rec("THC_SENSITIBILITY", v); };
    e.SET_THC_SAFETY_UP = [](int16_t v) { return Rec("THC_SAFETY_UP", v); };
    e.SET_THC_EXPLODE_MM = [](int16_t v) { return Rec("THC_EXPLODE_MM", v); };
    e.SET_THC_EXPLODE_DELAY = [](int16_t v) { return Rec("THC_EXPLODE_DELAY", v); };
    e.SET_THC_SPEED = [](int16_t v) { return Rec("THC_SPEED", v); };
    e.SET_THC_SHEET_THICNKNESS = [](int16_t v) { return Rec("THC_SHEET_THICNKNESS", v); };
    e.SET_THC_MOVE_DELAY = [](int16_t v) { return Rec("THC_MOVE_DELAY", v); };
    e.SET_THC_CUT_SPEED = [](int16_t v) { return Rec("THC_CUT_SPEED", v); };
    e.SET_THC_CUT_MM = [](int16_t v) { return Rec("THC_CUT_MM", v); };
    e.SET_POS_MAXIMUM = [](int x, int y, int z, int a, int b) { return Rec("SET_POS_MAXIMUM", x, y, z, a, b); };
    e.OUT_CHANGE = [](uint8_t output, char on) { return Rec("OUT_CHANGE", output, on); };
    e.SPINDLE_RUN = [](char on) { return Rec("SPINDLE_RUN", on); };
    e.SET_STEPS_PER_MM = [](int px, int py, int pz, int pa, int pb, int tx, int ty, int tz, int ta, int tb) {
      return Rec("SET_STEPS_PER_MM", px, py, pz, pa, pb, tx, ty, tz, ta, tb);
    };
    e.SET_HOME_SPEED = [](uint8_t axis, uint16_t v) { return Rec("SET_HOME_SPEED", axis, v); };
    e.SET_HOME_OFFSET = [](uint8_t axis, uint16_t v) { return Rec("SET_HOME_OFFSET", axis, v); };
    return e;
  }();
  return entries;
}

// Redraws of other panels are dropped; otherwise they would break the exact comparisons of the
// log.
void RecordRedraw(PanelId panel, bool) {
  if (panel == PanelId::StatusHeader) Log().push_back("redraw StatusHeader");
}

// Only a damaged file counts as a failure. A missing one passes, which is what lets a first start
// push its settings.
bool LoadFromFile() { return LoadRuntimeSettings().File != ConfigFileStatus::Damaged; }

// The order of the entries matters, as they fill the struct by position. The second one logs
// before it loads, and its result decides whether the push goes on.
const SettingsPushHooks kRecordingHooks = {
    [] { Log().push_back("kill TIMER_CARD_SETUP"); },
    [] {
      Log().push_back("load settings");
      return LoadFromFile();
    },
    [] { Log().push_back("invalid operation box"); },
    [] { Log().push_back("start TIMER_SUPERVISOR"); },
};

// A settings file of the test's own, the card a recording fake, and every
// process-wide record back at its start-up value around each case.
class SettingsPush : public ::testing::Test {
 protected:
  // Resets before it sets anything up, since an earlier test in the same process may have left
  // state behind. The path and the recording card come after, or the reset would undo them.
  void SetUp() override {
    Reset();
    // Seed and test name together keep the folders of different cases apart.
    dir_ = fs::temp_directory_path() / ("orvik_push_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    SetConfigFilePathForTest(dir_ / "ConfigQ7.xml");
    UseCardEntries(&RecordingCard());
    Screen().Redraw = RecordRedraw;
  }
  // The error code overload keeps a failed clean-up from throwing; a folder left behind does not
  // fail the test.
  void TearDown() override {
    Reset();
    SetConfigFilePathForTest({});
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // The card entries are detached first and the log is emptied last, so nothing recorded during
  // the resets reaches the next case.
  static void Reset() {
    UseCardEntries(nullptr);
    ResetMachineStateForTest();
    ResetSettingsPushForTest();
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
    ResetToolSetupStateForTest();
    CurrentToolScenarios() = ToolScenarios{};
    ClearEventLogLines();
    Log().clear();
  }

  // Writes a settings file with the machine below, then the given changes.
  void WriteSettings(const std::vector<std::pair<int, int32_t>>& changes = {}) {
    // Pairs of setting number and value. Numbers 0, 2, 4 and 1, 3, 5 come out as the two halves of
    // SET_STEPS_PER_MM for X, Y and Z; 9 to 11 are the travel, 46 and 47 the backlash, 48 to 50
    // the home speeds.
    const std::pair<int, int32_t> machine[] = {
        {0, 3200}, {1, 5},    {2, 3200},  {3, 10},   {4, 1600}, {5, 4},     {6, 300},  {7, 12000},
        {8, 250},  {9, 1200}, {10, 800},  {11, 150}, {12, 100}, {13, 77},   {14, 18000}, {18, 9000},
        {36, 250}, {46, 15},  {47, 20},   {48, 900}, {49, 800}, {50, 700},
    };
    for (const auto& [n, v] : machine) SetSettingValue(n, v);
    // Applied second so that a change wins over the base machine: {48, 0} replaces the 900 above.
    for (const auto& [n, v] : changes) SetSettingValue(n, v);
    SetSettingFlag(1, true);  // feed potentiometer
    ASSERT_EQ(WriteConfigXml(true, 1, 0, 0, 0), ConfigWriteResult::Ok);
    ResetConfigStateForTest();  // memory must come from the file, as after a restart
  }

  // Matches the start of the logged text and keeps the order of the calls.
  std::vector<std::string> CallsNamed(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& call : Log()) {
      if (call.rfind(prefix, 0) == 0) out.push_back(call);
    }
    return out;
  }

  fs::path dir_;
};

TEST_F(SettingsPush, SendsEverySettingInTheCardsOrder) {
  WriteSettings();
  // T1's scenario leaves tool output Y4 on; it goes out after coolant and
  // air are switched off and before the spindle.
  CurrentToolScenarios()[0] = {{kStepSetOutput, 4, 1}};
  // Speed and jog percentage are taken from the operator's controls, not from the file. Spindle
  // and water start switched on so that the checks at the end can tell which of the two the push
  // clears.
  OperatorControls().SpindleSpeed = 4500;
  OperatorControls().JogPercent = 60;
  OperatorControls().SpindleOn = true;
  OperatorControls().Water = true;

  ASSERT_TRUE(RunSettingsPush(kRecordingHooks));

  // The whole log is compared, so an extra, missing or swapped call fails. The A and B values, the
  // home offsets and the torch height values are not written by WriteSettings, so they show what
  // goes out without a stored value.
  const std::vector<std::string> expected = {
      "kill TIMER_CARD_SETUP",
      "load settings",
      "NLINE_CLEAR()",
      "SET_SPINDLE_SPEED_MAX(18000)",
      "SET_SPINDLE_SPEED(4500)",
      "SET_ACCELERATION(300)",
      "SET_VELOCITY_MAX(12000)",
      "SET_DECELERATION(250)",
      "SET_ENTRY_SPEED(100)",
      "SET_IVME(9000)",
      "SET_BACHLASH(15,20)",
      "SET_FEEDRATE_POTENTIOMETER(1)",
      "SET_JOG_SPEED(60)",
      "SET_START_DELAY(250)",
      "THC_HISTERITIZ(0)",
      "THC_SENSITIBILITY(0)",
      "THC_SAFETY_UP(500)",
      "THC_EXPLODE_MM(100)",
      "THC_EXPLODE_DELAY(0)",
      "THC_SPEED(0)",
      "THC_SHEET_THICNKNESS(0)",
      "THC_MOVE_DELAY(0)",
      "THC_CUT_SPEED(0)",
      "THC_CUT_MM(0)",
      "SET_POS_MAXIMUM(1200,800,150,0,0)",
      "OUT_CHANGE(1,0)",
      "OUT_CHANGE(2,0)",
      "OUT_CHANGE(4,1)",
      "SPINDLE_RUN(0)",
      "SET_STEPS_PER_MM(3200,3200,1600,1600,1600,5,10,4,5,5)",
      "SET_HOME_SPEED(0,900)",
      "SET_HOME_SPEED(1,800)",
      "SET_HOME_SPEED(2,700)",
      "SET_HOME_OFFSET(0,3)",
      "SET_HOME_OFFSET(1,3)",
      "SET_HOME_OFFSET(2,3)",
      "redraw StatusHeader",
      "start TIMER_SUPERVISOR",
  };
  EXPECT_EQ(Log(), expected);
  EXPECT_FALSE(OperatorControls().SpindleOn);
  EXPECT_TRUE(OperatorControls().Water) << "the coolant key keeps its set-point; only the output goes off";
  EXPECT_TRUE(OperatorControls().FeedPotentiometer);
}

// A configured speed of zero or less means half the G0 velocity: 12000 / 2 = 6000 for X and Z
// here. Y's 70000 does not fit in 16 bits and is held at 65535.
TEST_F(SettingsPush, HomeSpeedEdgeCases) {
  WriteSettings({{7, 12000}, {48, 0}, {49, 70000}, {50, -5}});
  ASSERT_TRUE(RunSettingsPush(kRecordingHooks));
  EXPECT_EQ(CallsNamed("SET_HOME_SPEED"),
            (std::vector<std::string>{"SET_HOME_SPEED(0,6000)", "SET_HOME_SPEED(1,65535)", "SET_HOME_SPEED(2,6000)"}));

  struct Case {
    int32_t configured;
    uint16_t g0;
    uint16_t speed;
  };
  // The half is rounded down and never falls below 1: G0 65535 gives 32767, while G0 3, 1 and 0
  // all give 1. A positive configured speed ignores G0, as {1, 12000} and {65535, 5} show.
  const Case cases[] = {{0, 12000, 6000}, {70000, 12000, 65535}, {0, 1, 1}, {0, 0, 1},
                        {-1, 3, 1},       {1, 12000, 1},         {65535, 5, 65535}, {0, 65535, 32767}};
  for (const Case& c : cases) {
    EXPECT_EQ(HomeSpeedFor(c.configured, c.g0), c.speed) << c.configured << " with G0 " << c.g0;
  }
}

// The second push runs on the state the first one left, so a value scaled or added to in place
// would show up as a difference.
TEST_F(SettingsPush, EveryPushSendsTheSameTorchHeightValues) {
  WriteSettings();
  ASSERT_TRUE(RunSettingsPush(kRecordingHooks));
  const std::vector<std::string> first = CallsNamed("THC_");
  // Without this the second list would hold the calls of both pushes.
  Log().clear();
  ASSERT_TRUE(RunSettingsPush(kRecordingHooks));
  EXPECT_EQ(CallsNamed("THC_"), first);
  EXPECT_EQ(ThcParams().SafetyUp, 500);
  EXPECT_EQ(ThcParams().PierceHeight, 100);
}

// Plain narrowing to 16 bits would turn 70000 into 4464; both the maximum and the set speed must
// stop at 65535 instead.
TEST_F(SettingsPush, SpindleValuesBeyondSixteenBitsSaturate) {
  WriteSettings({{14, 70000}});
  OperatorControls().SpindleSpeed = 70000;
  ASSERT_TRUE(RunSettingsPush(kRecordingHooks));
  EXPECT_EQ(CallsNamed("SET_SPINDLE_SPEED_MAX"), std::vector<std::string>{"SET_SPINDLE_SPEED_MAX(65535)"});
  // The open bracket in the prefix keeps SET_SPINDLE_SPEED_MAX out of this list.
  EXPECT_EQ(CallsNamed("SET_SPINDLE_SPEED("), std::vector<std::string>{"SET_SPINDLE_SPEED(65535)"});
}

TEST_F(SettingsPush, UnreadableSettingsEndThePushWithoutATick) {
  WriteSettings();
  {
    // Truncating replaces the good file with a tag that breaks off, which the loader reports as
    // damaged.
    std::ofstream broken(dir_ / "ConfigQ7.xml", std::ios::trunc);
    broken << "<ConfigQ7><Settings B0=";
  }
  OperatorControls().SpindleOn = true;
  EXPECT_FALSE(RunSettingsPush(kRecordingHooks));
  // No card call and no supervisor timer: the push ends at the failed load, after the box.
  EXPECT_EQ(Log(), (std::vector<std::string>{"kill TIMER_CARD_SETUP", "load settings", "invalid operation box"}));
  EXPECT_TRUE(OperatorControls().SpindleOn) << "nothing of the push ran";
}

// WriteSettings is not called, so the folder is empty and the load finds no file.
TEST_F(SettingsPush, AMissingFileIsAFirstStartAndPushes) {
  EXPECT_TRUE(RunSettingsPush(kRecordingHooks));
  EXPECT_EQ(Log().back(), "start TIMER_SUPERVISOR");
}

// The push and a few ticks against the simulated card: the card's settings
// channel carries the pushed values, and the live positions follow a move.
class SettingsPushOnCard : public MachineOnSimulatedCard {
 protected:
  // The base fixture goes first because it brings up the simulated card; TearDown takes it down
  // last, after the file and the state are gone.
  void SetUp() override {
    MachineOnSimulatedCard::SetUp();
    ResetSettingsPushForTest();
    ResetSupervisorTickForTest();
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
    CurrentToolScenarios() = ToolScenarios{};
    dir_ = fs::temp_directory_path() /
           ("orvik_push_card_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(dir_);
    SetConfigFilePathForTest(dir_ / "ConfigQ7.xml");
    SetNowMsSource([] { return clock_ms_; });
  }
  void TearDown() override {
    SetConfigFilePathForTest({});
    ResetSupervisorTickForTest();
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    MachineOnSimulatedCard::TearDown();
  }
  // Moves the driven clock on by 50 ms before the tick, so time passes only when a test ticks.
  static bool Tick() {
    clock_ms_ += 50;
    return RunSupervisorTick();
  }

  // Static because the clock source is a lambda without captures.
  static inline uint32_t clock_ms_ = 100000;
  fs::path dir_;
};

TEST_F(SettingsPushOnCard, CardTakesThePushedSettingsAndPositionsFollowAMove) {
  const std::pair<int, int32_t> machine[] = {{0, 1600}, {1, 5},   {2, 1600},  {3, 5},    {4, 1600}, {5, 5},
                                             {6, 200},  {7, 6000}, {8, 200},  {9, 1000}, {10, 700}, {11, 120},
                                             {14, 18000}, {36, 40}, {46, 12},  {47, 34},  {48, 600}, {50, 0}};
  for (const auto& [n, v] : machine) SetSettingValue(n, v);
  ASSERT_EQ(WriteConfigXml(true, 1, 0, 0, 0), ConfigWriteResult::Ok);
  OperatorControls().JogPercent = 70;

  // Only the load is hooked; the other hooks keep their defaults.
  SettingsPushHooks hooks;
  hooks.LoadSettings = LoadFromFile;
  ASSERT_TRUE(RunSettingsPush(hooks));

  // 1600 pulses over 5 mm give 320 steps per mm. The X home speed of 600 mm/min is then 600 * 320
  // / 60 = 3200 steps/s, Z gets 3000 * 320 / 60 = 16000, and a 3 mm home offset is 960 steps.
  constexpr int kStepsPerMm = 1600 / 5;
  const std::pair<int, uint16_t> channel[] = {
      {1, 12},                     // backlash X, µm
      {2, 34},                     // backlash Y
      {6, 70},                     // jog percentage
      {7, 40 + 10},                // start delay (the library adds its 10 ms)
      {11, 100},                   // pierce height
      {16, 1000}, {17, 700}, {18, 120},  // travel
      {22, 600 * kStepsPerMm / 60},      // X home speed, steps/s
      {24, 6000 / 2 * kStepsPerMm / 60}, // Z home speed: half the G0 velocity
      {25, 3 * kStepsPerMm}, {26, 3 * kStepsPerMm}, {27, 3 * kStepsPerMm},  // home offsets
  };
  // The mask asks for bits 1 to 31 and leaves item 0 out.
  ASSERT_TRUE(WaitFor([&] { return (sim_->State().settings_taken & 0xFFFFFFFEu) == 0xFFFFFFFEu; }))
      << "every settings channel item reaches the card";
  // Each poll compares all items against one copy of the card's state, not against values read at
  // different moments.
  ASSERT_TRUE(WaitFor([&] {
    const cardsim::CardState s = sim_->State();
    for (const auto& [index, value] : channel) {
      if (s.settings[index] != value) return false;
    }
    return true;
  }));
  const cardsim::CardState state = sim_->State();
  for (const auto& [index, value] : channel) EXPECT_EQ(state.settings[index], value) << "item " << index;

  ASSERT_TRUE(Tick());
  EXPECT_FLOAT_EQ(LivePositions().Work[0], 0.0f);
  sim_->SetTimeScale(20.0);
  Card().MOVE_POS(0, 200, 3000, 200, 12.5f);
  // The live positions change only through a tick, so the wait itself has to tick. It also asks
  // for a standing axis, so the checks below read the end of the move.
  EXPECT_TRUE(WaitFor([&] {
    Tick();
    return LivePositions().Work[0] > 12.49f && Card().GET_AXIS_STATUS(0) == 0;
  }));
  EXPECT_NEAR(LivePositions().Work[0], 12.5f, 0.01f);
  EXPECT_NEAR(LivePositions().Machine[0], 12.5f, 0.01f);
  EXPECT_EQ(CardRunState(), kCardIdle);
}

}  // namespace
