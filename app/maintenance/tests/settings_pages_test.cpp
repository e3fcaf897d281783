/*
 * Exercises the functions behind a settings window: field texts turned into stored integers, probe
 * settings, page selection, the choice of tool and work system, the saves and the keypad. The
 * functions under test are free functions over shared global records, so a test puts those records
 * into a state, calls one function and reads the same records back. The fixture resets the state
 * it lists, installs a clock the tests move by hand and points both settings files into a
 * temporary folder, where the saves really write. Refusals matter as much as results: many cases
 * check that a refused input or command leaves the earlier value in place.
 */
#include "settings_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "config_file.h"
#include "machine_state.h"
#include "runtime_settings.h"
#include "tool_change_file.h"
#include "ui_texts.h"

namespace fs = std::filesystem;

namespace {

// Milliseconds in 32 unsigned bits, so a test can place the time just before the counter wraps.
// SetUp does not reset it; a test that depends on the time must assign it first.
uint32_t g_now = 0;
uint32_t TestNow() { return g_now; }

// Gives each test its own folder and default records. The state is global to the process, so
// without this a value stored by one test would show up in the next.
class SettingsPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number in the name keeps test processes that run at the same time from sharing a
    // folder.
    dir_ = fs::temp_directory_path() / ("orvik_pages_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
    ResetToolChangeStateForTest();
    // The paths, clock and language are set after the three resets, so that nothing a reset does
    // can undo them.
    SetConfigFilePathForTest(dir_ / "ConfigQ7.xml");
    SetToolChangeFilePathForTest(dir_ / "ToolChange.xml");
    SetNowMsSource(TestNow);
    // The expected texts below are the English ones; another language here would fail each
    // comparison of a status text.
    ApplyUiLanguage(1);
    OperatorControls() = {};
    RunControl() = {};
    CardLinkState() = {};
    MachineStatus() = {};
    SettingsPages() = {};
    SettingsStatus() = {};
    CurrentProbeSettings() = {};
  }
  // Puts the paths and the clock back before the folder goes, so no later code is left pointing
  // into a deleted folder. The error_code overload makes a failed removal return instead of throw,
  // and the result is ignored on purpose: a leftover folder is no test failure.
  void TearDown() override {
    SetConfigFilePathForTest({});
    SetToolChangeFilePathForTest({});
    SetNowMsSource(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

}  // namespace

TEST_F(SettingsPagesTest, IntegerFieldsTakeTheLeadingIntegerAndIgnoreNonNumbers) {
  struct Case {
    const wchar_t* text;
    bool stored;
    int32_t value;
  };
  // Only a whole leading integer counts: 42abc stores 42, while a lone sign stores nothing. The
  // range ends are exact: 2147483647 and -2147483648 are stored, and 2147483648 is refused rather
  // than clamped.
  const Case cases[] = {{L"800", true, 800},       {L"  -12", true, -12},   {L"+7", true, 7},
                        {L"42abc", true, 42},      {L"-", false, 0},        {L"", false, 0},
                        {L"abc", false, 0},        {L"2147483647", true, 2147483647},
                        {L"2147483648", false, 0}, {L"-2147483648", true, INT32_MIN},
                        {L"99999999999", false, 0}};
  for (const Case& c : cases) {
    // 555 is the result of no case, so finding it afterwards proves that a refused text left the
    // old value alone.
    SetSettingValue(15, 555);
    EXPECT_EQ(StoreSettingsField(3017, c.text), c.stored) << c.text;  // JOG ACCELERATION
    EXPECT_EQ(SettingValue(15), c.stored ? c.value : 555) << c.text;
    // Holds only while nothing has written I17 since the reset, so the 3015 store that fills it
    // has to stay below this loop.
    EXPECT_EQ(SettingValue(17), 0) << "a jog acceleration edit must change I15 only";
  }
  // The jog fields store what the settings load shows in them.
  EXPECT_TRUE(StoreSettingsField(3015, L"120"));
  // These three ids run against the indices: 3015 goes to I17, 3016 to I16 and 3017 to I15. The
  // rule "id minus 3000" used for the millimetre fields does not apply to them.
  EXPECT_EQ(SettingValue(17), 120);
  EXPECT_TRUE(StoreSettingsField(3016, L"8000"));
  EXPECT_EQ(SettingValue(16), 8000);
}

TEST_F(SettingsPagesTest, MillimetreFieldsStoreMicrometresAndTheRunTimeCopy) {
  struct Case {
    int id;
    const wchar_t* text;
    bool stored;
    int32_t um;
  };
  // Thousandths are rounded with halves away from zero: 1.2346 becomes 1235, 0.0125 (12.5) becomes
  // 13 and -0.0005 (-0.5) becomes -1. A comma ends the number, so "0,5" stores 0. The refused
  // texts include forms that the C library's strtod accepts (nan, inf, hexadecimal) and 1e30,
  // which does not fit in 32 bits.
  const Case cases[] = {{3022, L"1.2346", true, 1235}, {3022, L"0,5", true, 0},   {3022, L"letters", false, 0},
                        {3033, L"-0.0005", true, -1},  {3046, L"0.0125", true, 13}, {3037, L"12.5", true, 12500},
                        {3037, L"nan", false, 0},      {3037, L"inf", false, 0},    {3037, L"1e30", false, 0},
                        {3037, L"0x10", false, 0}};
  for (const Case& c : cases) {
    // For these fields the setting index is the id minus 3000, so 3022 is I22. The marker 777
    // shows whether a refused text changed anything.
    SetSettingValue(c.id - 3000, 777);
    EXPECT_EQ(StoreSettingsField(c.id, c.text), c.stored) << c.text;
    EXPECT_EQ(SettingValue(c.id - 3000), c.stored ? c.um : 777) << c.text;
  }
  // The run-time copy keeps the typed 1.2346, not the rounded 1.235 that the stored 1235 stands
  // for.
  StoreSettingsField(3022, L"1.2346");
  EXPECT_FLOAT_EQ(CurrentRuntimeSettings().ToolOffsetMm[0][0], 1.2346f);
  // Three ids belong to each tool, starting with 3022 at [0][0]. 3032 is ten further on, which is
  // 3 * 3 + 1 and therefore row 3, column 1. Rows start at T2, so T5 is row 3.
  StoreSettingsField(3032, L"-3");  // T5 Y
  EXPECT_FLOAT_EQ(CurrentRuntimeSettings().ToolOffsetMm[3][1], -3.0f);
  StoreSettingsField(3041, L"7.25");  // G55 Y
  EXPECT_FLOAT_EQ(CurrentRuntimeSettings().WorkZeroMm[1][1], 7.25f);
  EXPECT_FALSE(SettingFlag(24)) << "a typed work zero leaves its valid flag";
  // Any step other than 0 means the sequence is running. Both copies must then survive the refused
  // edit: 7.25 in the run-time settings and 7250 in I41.
  RunControl().GoToOriginStep = 2;
  EXPECT_FALSE(StoreSettingsField(3041, L"9")) << "a work zero while a sequence runs";
  EXPECT_FLOAT_EQ(CurrentRuntimeSettings().WorkZeroMm[1][1], 7.25f);
  EXPECT_EQ(SettingValue(41), 7250);
  // Cleared first, so that the refusal of 3019 comes from its id and not from the running
  // sequence.
  RunControl().GoToOriginStep = 0;
  EXPECT_FALSE(StoreSettingsField(3019, L"5")) << "no field 3019";
}

TEST_F(SettingsPagesTest, LoadedFieldTextsStoreBackUnchanged) {
  // The settings load fills every field and each fill is stored again:
  // nothing may change on the way.
  for (int n = 0; n < 50; ++n) SetSettingValue(n, 1000 + 37 * n);
  // Two harder values: 25 needs leading zeros after the point (0.025), and a negative value has to
  // keep its sign. The loop above already gives values with three significant decimals, such as
  // I22 = 1814, so a text with fewer decimals would not store back the same.
  SetSettingValue(46, 25);
  SetSettingValue(23, -1500);
  // Held by value, so the stores below cannot change what the result is compared with.
  const ConfigRecord before = SettingsSnapshot();
  for (const SettingsFieldText& f : SettingsWindowFieldTexts(before)) StoreSettingsField(f.id, f.text);
  const ConfigRecord after = SettingsSnapshot();
  // Covers I0 to I49, the same range the first loop filled.
  for (int n = 0; n < 50; ++n) EXPECT_EQ(after.Values[n], before.Values[n]) << "I" << n;
}

TEST_F(SettingsPagesTest, HomeSpeedsShowAndStore) {
  // With no positive speed stored, half of the second argument is shown: 12000 gives 6000. Half of
  // 1 is 0 in integers, so the result is raised to 1. A stored speed shows as it is, up to the
  // limit of 65535.
  EXPECT_EQ(HomeSpeedShown(0, 12000), 6000u);
  EXPECT_EQ(HomeSpeedShown(-5, 1), 1u);
  EXPECT_EQ(HomeSpeedShown(700, 12000), 700u);
  EXPECT_EQ(HomeSpeedShown(70000, 12000), 65535u);
  // The last argument is the unlocked state; while it is false, even a valid number is refused.
  // Ids 2042 to 2044 store into I48 to I50.
  EXPECT_FALSE(StoreHomeSpeedField(2042, L"900", false));
  EXPECT_EQ(SettingValue(48), 0);
  EXPECT_TRUE(StoreHomeSpeedField(2043, L"900", true));
  EXPECT_EQ(SettingValue(49), 900);
  // Unlike the plain integer fields, a number that is too large is stored as 65535 here, while
  // zero and text that is no number are refused and leave the stored speed.
  EXPECT_TRUE(StoreHomeSpeedField(2044, L"999999", true));
  EXPECT_EQ(SettingValue(50), 65535);
  EXPECT_FALSE(StoreHomeSpeedField(2044, L"0", true));
  EXPECT_FALSE(StoreHomeSpeedField(2044, L"x", true));
  EXPECT_EQ(SettingValue(50), 65535);
}

TEST_F(SettingsPagesTest, ProbeFieldsRoundTripAndRefuseOutOfRange) {
  ProbeSettings p;
  // NC false is the second entry of the type list, hence the TypeIndex of 1 below.
  p.X = 12.5; p.Y = -3; p.XYValid = true; p.D = 4.25; p.DValid = true; p.Feed = 80; p.Travel = 45; p.NC = false;
  ProbeFieldTexts t = FormatProbeFields(p);
  EXPECT_EQ(t.SensorX, L"12.500");
  EXPECT_EQ(t.Offset, L"4.250");
  EXPECT_EQ(t.Speed, L"80");
  EXPECT_EQ(t.Distance, L"45.0");
  EXPECT_EQ(t.TypeIndex, 1);
  // Starts from the defaults, so the values checked next can only have come through the texts.
  ProbeSettings q;
  ApplyProbeFieldTexts(q, t);
  EXPECT_DOUBLE_EQ(q.X, 12.5);
  EXPECT_TRUE(q.XYValid && q.DValid);
  EXPECT_DOUBLE_EQ(q.Feed, 80);

  t.SensorX = L"1,5";   // comma read as a point
  t.SensorY = L"";      // only both together count
  t.Speed = L"6000";    // above 5000: ignored
  t.Distance = L"0.5";  // below 1: ignored
  t.Offset = L"abc";    // not empty, not a number: unchanged
  // Each bad text is dropped on its own and no field stops the others. X stays 12.5 although "1,5"
  // is a readable number, because the empty Y beside it makes the pair incomplete.
  ApplyProbeFieldTexts(q, t);
  EXPECT_DOUBLE_EQ(q.X, 12.5);
  EXPECT_DOUBLE_EQ(q.Feed, 80);
  EXPECT_DOUBLE_EQ(q.Travel, 45);
  EXPECT_TRUE(q.DValid);
  // Empty and unreadable differ for this field: "abc" kept the reference above, while an empty
  // text removes it.
  t.Offset = L"";
  ApplyProbeFieldTexts(q, t);
  EXPECT_FALSE(q.DValid) << "emptying the offset clears the reference";
  EXPECT_EQ(FormatProbeFields(ProbeSettings{}).SensorX, L"");
}

TEST_F(SettingsPagesTest, PagesRememberTheLastPageOfEachMode) {
  // A reference to the live state, so each selection below shows through it without being fetched
  // again.
  const SettingsPageState& s = SettingsPages();
  EXPECT_EQ(s.LastUserTab, kPageWorkZeros);
  SelectSettingsPage(s.LastUserTab);
  EXPECT_EQ(s.Mode, 0);
  SelectSettingsPage(s.LastMachineTab);
  EXPECT_EQ(s.Tab, kPageAxes);
  EXPECT_EQ(s.Mode, 1);
  // One machine page and then one user page: the second choice must not overwrite the page
  // remembered for the other mode.
  SelectSettingsPage(kPageTiming);
  SelectSettingsPage(kPageToolOffsets);
  EXPECT_EQ(s.LastMachineTab, kPageTiming);
  EXPECT_EQ(s.LastUserTab, kPageToolOffsets);
  // 9 is not a page, so the call is ignored and the current page stays.
  SelectSettingsPage(9);
  EXPECT_EQ(s.Tab, kPageToolOffsets);
  // These counts must be changed together with the pages' control lists; a control added to or
  // missing from a list shows up here.
  EXPECT_EQ(PageControlIds(kPageAxes).size(), 22u);
  EXPECT_EQ(PageControlIds(kPageSpeed).size(), 20u);
  EXPECT_EQ(PageControlIds(kPageToolOffsets).size(), 12u);
  EXPECT_TRUE(TabShownInMode(2015, 0));
  EXPECT_FALSE(TabShownInMode(2017, 0));
  EXPECT_TRUE(TabShownInMode(2017, 1));
}

TEST_F(SettingsPagesTest, StatusShowsForFiveSecondsAndHidesTheVersionLine) {
  // 4096 ms before the wrap: adding 4999 brings the counter round to 903. The elapsed time is
  // right only as an unsigned 32-bit difference, as comparing the two times directly would give
  // the wrong answer.
  g_now = 0xFFFFF000u;  // across the tick counter's wrap
  EXPECT_FALSE(SettingsStatusShowing(g_now));
  SetSettingsStatus(L"User settings saved.");
  g_now += 4999;
  EXPECT_TRUE(SettingsStatusShowing(g_now));
  EXPECT_EQ(SettingsFooterText(true, L"PC 6"), L"Plenar Q7 3 Axis CNC Control");
  // Exactly 5000 ms after the status was set, it no longer shows: the last visible millisecond is
  // 4999.
  g_now += 1;
  EXPECT_FALSE(SettingsStatusShowing(g_now));
  EXPECT_EQ(SettingsFooterText(false, L"PC 6"), L"Plenar Q7 3 Axis CNC Control \u2022 PC 6");
}

TEST_F(SettingsPagesTest, ActiveToolChoiceOnlyWhileTheMachineIsNotBusy) {
  // The tool's outputs switch at once, so every busy state refuses it.
  struct Case {
    const char* what;
    void (*set)();
  } busy[] = {
      {"running", [] { RunControl().RunState = kRunRunning; }},
      {"starting", [] { RunControl().RunState = kRunStartLift; }},
      {"paused", [] { RunControl().RunState = kRunRunning, RunControl().Paused = true; }},
      {"stopping", [] { RunControl().StopSequence = 2; }},
      {"homing", [] { RunControl().HomeAllSequence = 2; }},
      {"parking", [] { RunControl().G28ParkStep = 2; }},
      {"going to the origin", [] { RunControl().GoToOriginStep = 3; }},
      {"an MDI move", [] { RunControl().MdiStep = 1; }},
      {"a tool change", [] { RunControl().ToolChangePhase = 1; }},
      {"a tool the card asks for", [] { RunControl().CardRequestedTool = 3; }},
      {"probing", [] { RunControl().ProbeStep = 4; }},
  };
  // Tools count from 1 and list entries from 0, so T2 is entry 1. The choice of entry 3 below
  // would be T4, which makes a refusal visible in both numbers.
  OperatorControls().ActiveTool = 2;
  for (const auto& c : busy) {
    SCOPED_TRACE(c.what);
    // Each case starts from a clear record, so exactly the state named by the case causes the
    // refusal.
    RunControl() = {};
    c.set();
    const ActiveToolChoice choice = SelectActiveToolCommand(3);
    EXPECT_TRUE(choice.Refused);
    EXPECT_FALSE(choice.Report);
    EXPECT_EQ(choice.ListIndex, 1) << "the list goes back to the tool in the spindle";
    EXPECT_EQ(OperatorControls().ActiveTool, 2);
  }
  // Clears the last busy state; otherwise the out-of-range entry 5 would be turned down for being
  // busy and the test would say nothing about the range.
  RunControl() = {};
  EXPECT_FALSE(SelectActiveToolCommand(5).Report);
  const ActiveToolChoice choice = SelectActiveToolCommand(2);
  ASSERT_TRUE(choice.Report);
  EXPECT_EQ(choice.Report->Status, L"Active tool: T3 (saved)");
  EXPECT_FALSE(choice.Report->Failed);
  EXPECT_EQ(choice.ListIndex, 2);
  EXPECT_EQ(OperatorControls().ActiveTool, 3);
  int32_t stored = 0;
  ToolScenarios read;
  ProbeSettings probe;
  // Reads the file itself, as the record in memory would hold 3 even if nothing had been written.
  ReadToolChangeFile(dir_ / "ToolChange.xml", &read, &stored, &probe);
  EXPECT_EQ(stored, 3) << "the active tool is saved at once";
}

TEST_F(SettingsPagesTest, TheMachineSaveWaitsForAnUpdateAndTheMachine) {
  const std::wstring update = L"The settings cannot be saved while a firmware update runs.";
  // The common first line; the activity that blocks the save follows on a second line.
  const std::wstring machine = L"The settings cannot be saved while the machine is working.\n";
  struct Case {
    const char* what;
    bool update_busy;
    void (*set)();
    // No value means that the save may go ahead.
    std::optional<std::wstring> refusal;
  } cases[] = {
      {"idle", false, [] {}, std::nullopt},
      {"a firmware update", true, [] {}, update},
      {"a firmware update while running", true, [] { RunControl().RunState = kRunRunning; }, update},
      {"running", false, [] { RunControl().RunState = kRunRunning; }, machine + L"A program is running."},
      {"a tool change", false, [] { RunControl().ToolChangePhase = 1; }, machine + L"A tool change is in progress."},
      {"homing", false, [] { RunControl().HomeAllSequence = 3; }, machine + L"Homing is in progress."},
      {"a park", false, [] { RunControl().G28ParkStep = 1; }, machine + L"G28 park is in progress."},
      {"a probe", false, [] { RunControl().ProbeStep = 2; }, machine + L"Probe is in progress."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunControl() = {};
    c.set();
    EXPECT_EQ(MachineSaveRefusal(c.update_busy), c.refusal);
  }
}

TEST_F(SettingsPagesTest, ASaveThatDidNotHappenIsNeverCalledSaved) {
  CardLinkState().Connected = true;
  // The sensor position is taken only with a card connected and the machine homed; without both,
  // that case would return its request to connect and home instead of reaching the write.
  MachineStatus().Homed = true;
  // ToolChange.xml cannot be written: its folder is gone.
  SetToolChangeFilePathForTest(dir_ / "gone" / "ToolChange.xml");
  const std::wstring reason = L"ToolChange.xml could not be written. The previous file is kept.";
  struct Case {
    const char* what;
    // The commands return an optional report, except the user save, which always returns one and
    // is wrapped to fit this type.
    std::optional<SettingsCommandReport> (*run)();
    const wchar_t* status;
  } cases[] = {
      // Chosen with no card (a connected one would need the whole settings
      // push first): the choice is only written, which is what fails here.
      {"active tool",
       [] {
         CardLinkState().Connected = false;
         auto report = SelectActiveToolCommand(1).Report;
         CardLinkState().Connected = true;
         return report;
       },
       L"Active tool: T2 (NOT saved)"},
      {"sensor type", [] { return SelectSensorTypeCommand(0, true); }, L"Sensor type: NC (normally closed) – NOT saved."},
      {"probe field", [] { return ProbeFieldsLeftCommand(FormatProbeFields(CurrentProbeSettings()), true); },
       L"Probe setting NOT saved."},
      {"sensor position", [] { return TakeSensorPositionCommand(true); }, L"Sensor position NOT saved: X 0.000  Y 0.000"},
      {"user save", [] { return std::optional(UserSaveCommand(FormatProbeFields(CurrentProbeSettings()))); },
       L"Settings saved; ToolChange.xml NOT saved."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto report = c.run();
    // An ASSERT, since the lines below dereference the report.
    ASSERT_TRUE(report);
    EXPECT_EQ(report->Status, c.status);
    EXPECT_TRUE(report->Failed);
    EXPECT_EQ(report->Detail, reason);
  }

  // A damaged settings file is not replaced by the user save, and it says so.
  SetToolChangeFilePathForTest(dir_ / "ToolChange.xml");
  {
    // The inner block closes the stream, so the cut-off text is on disk before the save looks at
    // the file.
    std::ofstream damaged(dir_ / "ConfigQ7.xml", std::ios::binary);
    damaged << "<PlenarSettings>\r\n    <Settings B0=\"1\"";  // cut short
  }
  const SettingsCommandReport r = UserSaveCommand(FormatProbeFields(CurrentProbeSettings()));
  EXPECT_EQ(r.Status, L"User settings were NOT saved.");
  EXPECT_TRUE(r.Failed);
  EXPECT_EQ(r.Detail, ConfigWriteResultText(ConfigWriteResult::RefusedDamaged, 1));
  // The writes so far all went to the missing folder, so this file can only come from the last
  // save. One file's refusal does not hold back the other.
  EXPECT_TRUE(fs::exists(dir_ / "ToolChange.xml")) << "the other file is still written";
}

TEST_F(SettingsPagesTest, WorkSystemChoiceWhileIdleAndBackToTheRunningSystem) {
  WorkSystemChoice c = SelectWorkSystemCommand(1);
  // value_or turns a missing status into an empty text, so the comparison fails cleanly instead of
  // reading an empty optional.
  EXPECT_EQ(c.Status.value_or(L""), L"Selected work coordinate: G55");
  EXPECT_EQ(OperatorControls().WorkSystem, 55);
  EXPECT_EQ(c.ListIndex, 1);
  c = SelectWorkSystemCommand(1);
  EXPECT_EQ(c.Status.value_or(L""), L"Selected work coordinate: G55") << "the same system again still confirms";
  // A run or any sequence keeps the system it began in.
  void (*const busy[])(RunControlRecord&, int) = {
      [](RunControlRecord& r, int on) { r.RunState = static_cast<uint8_t>(on); },
      [](RunControlRecord& r, int on) { r.GoToOriginStep = static_cast<uint8_t>(on); },
      [](RunControlRecord& r, int on) { r.G28ParkStep = static_cast<uint8_t>(on); },
      [](RunControlRecord& r, int on) { r.MdiStep = on; },
      [](RunControlRecord& r, int on) { r.ProbeStep = on; },
  };
  // Each setter switches one state on and off again, so the states are tried one at a time. Entry
  // 2 would be G56; the answer must put the list back to entry 1, G55, without a status text.
  for (auto set : busy) {
    set(RunControl(), 1);
    c = SelectWorkSystemCommand(2);
    EXPECT_FALSE(c.Status);
    EXPECT_EQ(OperatorControls().WorkSystem, 55);
    EXPECT_EQ(c.ListIndex, 1);
    set(RunControl(), 0);
  }
}

TEST_F(SettingsPagesTest, ProbeCommandsNeedTheLock) {
  // A locked command returns no report at all, and NC keeps its default of true.
  EXPECT_FALSE(SelectSensorTypeCommand(1, false));
  EXPECT_TRUE(CurrentProbeSettings().NC);
  EXPECT_EQ(SelectSensorTypeCommand(1, true)->Status, L"Sensor type: NO (normally open) – saved.");
  EXPECT_FALSE(CurrentProbeSettings().NC);
  EXPECT_FALSE(SelectSensorTypeCommand(2, true));

  EXPECT_FALSE(TakeSensorPositionCommand(false));
  // Unlocked but without a card: here the operator gets a report with the reason, unlike the
  // silent refusal while locked.
  EXPECT_EQ(TakeSensorPositionCommand(true)->Status, L"Connect the card and home first.");
  EXPECT_FALSE(CurrentProbeSettings().XYValid);
  CardLinkState().Connected = true;
  MachineStatus().Homed = true;
  // Both numbers are exact in binary, so the three decimals in the status text carry no rounding
  // from float.
  LivePositions().Machine[0] = 100.5f;
  LivePositions().Machine[1] = -20.25f;
  EXPECT_EQ(TakeSensorPositionCommand(true)->Status, L"Sensor position saved: X 100.500  Y -20.250");
  EXPECT_TRUE(CurrentProbeSettings().XYValid);

  ProbeFieldTexts t = FormatProbeFields(CurrentProbeSettings());
  t.Speed = L"120";
  // Leaving a field while locked drops the typed 120, and the default feed of 50 stays.
  EXPECT_FALSE(ProbeFieldsLeftCommand(t, false));
  EXPECT_DOUBLE_EQ(CurrentProbeSettings().Feed, 50);
  EXPECT_TRUE(ProbeFieldsLeftCommand(t, true));
  EXPECT_DOUBLE_EQ(CurrentProbeSettings().Feed, 120);
}

TEST_F(SettingsPagesTest, UserSaveWritesSettingsAndKeepsProbeReference) {
  // The save applies the probe texts again. The offset text made from this reference is "3.500",
  // so the reference survives, whereas an empty text would clear it.
  CurrentProbeSettings().D = 3.5;
  CurrentProbeSettings().DValid = true;
  StoreSettingsField(3037, L"10.5");
  SetSettingValue(7, 9000);  // a machine value changed earlier while unlocked
  // The probe fields as they were filled at window creation.
  const SettingsCommandReport r = UserSaveCommand(FormatProbeFields(CurrentProbeSettings()));
  EXPECT_EQ(r.Status, L"User settings saved.");
  EXPECT_FALSE(r.Failed);
  EXPECT_TRUE(CurrentProbeSettings().DValid);
  // Both values are zeroed in memory, so the numbers checked after the read can only come from the
  // file. I7 is among them because the user save writes machine values too.
  SetSettingValue(37, 0);
  SetSettingValue(7, 0);
  ASSERT_EQ(ReadConfigSettings(), ConfigFileStatus::Intact);
  EXPECT_EQ(SettingValue(37), 10500);
  EXPECT_EQ(SettingValue(7), 9000);
}

TEST_F(SettingsPagesTest, HomeCornerAndFeedFlags) {
  // Flags 4, 5 and 6 work as one choice with at most one set. Selecting a corner must therefore
  // clear the others, and 4005 clears all three.
  SelectHomeCornerCommand(4006);
  EXPECT_TRUE(SettingFlag(5));
  EXPECT_FALSE(SettingFlag(4) || SettingFlag(6));
  SelectHomeCornerCommand(4005);
  EXPECT_FALSE(SettingFlag(4) || SettingFlag(5) || SettingFlag(6)) << "none set is BOTTOM LEFT";
  // Returns the new state. The stored flag and the operator control have to change together: one
  // is what gets saved, the other is the live switch.
  EXPECT_TRUE(ToggleFeedFlagCommand(4007));
  EXPECT_TRUE(SettingFlag(1) && OperatorControls().FeedPotentiometer);
  EXPECT_FALSE(ToggleFeedFlagCommand(4007));
  EXPECT_FALSE(SettingFlag(1));
  EXPECT_TRUE(ToggleFeedFlagCommand(4008));
  EXPECT_TRUE(SettingFlag(2) && OperatorControls().AutoFeed);
}

TEST(SettingsKeypad, DigitsBackspaceLockAndUnlock) {
  std::wstring field;
  // Ids 4101 to 4109 are the digits 1 to 9 and 4100 is 0. Nine digits fill the field.
  for (int key : {4101, 4102, 4103, 4104, 4105, 4106, 4107, 4108, 4109}) ApplyKeypadKey(field, key, false);
  EXPECT_EQ(field, L"123456789");
  EXPECT_EQ(ApplyKeypadKey(field, 4100, false), KeypadAction::None);
  EXPECT_EQ(field, L"123456789") << "a tenth digit leaves the field";
  ApplyKeypadKey(field, 4112, false);
  EXPECT_EQ(field, L"12345678");
  // Unlock only asks the caller to check the typed digits; it leaves them in the field, as the
  // check for 12345678 further down shows.
  EXPECT_EQ(ApplyKeypadKey(field, 4111, false), KeypadAction::CheckUnlock);
  EXPECT_EQ(ApplyKeypadKey(field, 4111, true), KeypadAction::None) << "Unlock while unlocked does nothing";
  EXPECT_EQ(ApplyKeypadKey(field, 4110, true), KeypadAction::Lock);
  EXPECT_EQ(field, L"12345678");
  EXPECT_EQ(ApplyKeypadKey(field, 4110, false), KeypadAction::None);
  EXPECT_TRUE(field.empty()) << "Lock while locked empties the field";
  // Backspace on an empty field must be caught, as removing the last character of an empty
  // std::wstring is undefined behaviour.
  ApplyKeypadKey(field, 4112, false);
  EXPECT_TRUE(field.empty());
}
