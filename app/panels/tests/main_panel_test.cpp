// The main panel's layout, hit tests, press order, confirmation texts,
// readout texts and its presses against a recording card.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "card_calls.h"
#include "config_file.h"
#include "event_log.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "main_panel_actions.h"
#include "machine_operations.h"
#include "main_panel_layout.h"
#include "runtime_settings.h"
#include "supervisor_tick.h"
#include "tool_change_file.h"
#include "tool_change_scenario.h"
#include "ui_texts.h"
#include "work_offsets.h"

namespace main_panel_test {

struct Recorded {
  std::vector<std::string> calls;
  int beeps = 0;
  uint32_t now = 1000;
};
// One record for the whole program. The lambdas given to the card entries capture nothing, so they
// need a place they can reach without the fixture.
Recorded& Rec() {
  static Recorded r;
  return r;
}

class MainPanel : public ::testing::Test {
 protected:
  // Brings the shared records back to a ready machine, then installs the recording card, the clock
  // and a temporary settings file. The records outlive a test, so anything not reset here would
  // carry over into the next one.
  void SetUp() override {
    ResetMachineStateForTest();
    MakeMachineReadyForTest();
    ResetMainPanelStateForTest();
    ResetSupervisorTickForTest();
    ResetWorkOffsetsForTest();
    // Static, so a new fixture object does not clear it.
    moving_ = 0;
    ClearEventLogLines();
    Rec() = Recorded{};
    entries_.POS_CLEAR = [](uint8_t axis) {
      Rec().calls.push_back("POS_CLEAR(" + std::to_string(axis) + ")");
      return 0;
    };
    entries_.GET_AXIS_STATUS = [](uint8_t) { return moving_; };
    entries_.PAUSE_MAC = [](char on) {
      Rec().calls.push_back("PAUSE_MAC(" + std::to_string(on) + ")");
      return 0;
    };
    // Hands over the address of a fixture member; TearDown passes null before that member is
    // destroyed.
    UseCardEntries(&entries_);
    // Time stands still until a test sets Rec().now, which makes the deadlines below exact. The
    // lambda reads static data, so it stays valid after the fixture is gone.
    SetNowMsSource([] { return Rec().now; });
    Screen().Beep = [] { ++Rec().beeps; };
    // The random part keeps test programs that run at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("orvik_main_panel_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
    // Zero presses store settings, so the path points into the temporary folder before the
    // settings state is reset.
    SetConfigFilePathForTest(dir_ / "ConfigQ7.xml");
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
    ApplyUiLanguage(1);
  }
  void TearDown() override {
    UseCardEntries(nullptr);
    ResetMachineStateForTest();
    MakeMachineReadyForTest();
    ResetMainPanelStateForTest();
    ResetSupervisorTickForTest();
    ResetConfigStateForTest();
    SetConfigFilePathForTest({});
    ApplyUiLanguage(0);
    std::error_code ec;
    // The form with an error code does not throw, so a file still in use cannot turn the clean-up
    // into a test failure.
    std::filesystem::remove_all(dir_, ec);
  }
  CardLibraryEntries entries_{};
  static inline int moving_ = 0;  // GET_AXIS_STATUS of every axis
  std::filesystem::path dir_;
};

TEST_F(MainPanel, LayoutScalesAndFallsBackForNonPositiveScale) {
  const struct {
    double ui;
    float s;
    PanelRect start, fit;
  } cases[] = {
      {1.0, 1.0f, {250, 660, 370, 710}, {919, 10, 959, 40}},
      {0.0, 1.0f, {250, 660, 370, 710}, {919, 10, 959, 40}},
      {-2.0, 1.0f, {250, 660, 370, 710}, {919, 10, 959, 40}},
      {0.05, 0.05f, {12, 33, 18, 35}, {1071, 0, 1073, 2}},  // tiny but not replaced by 1
      {1.5, 1.5f, {375, 990, 555, 1065}, {839, 15, 899, 60}},
  };
  // Scale 0 and below count as 1, but a small positive scale is kept. START's edges are cut to
  // whole pixels: at 0.05, 250 becomes 12.5 and then 12. The Fit button is placed from the right
  // edge, so its left side moves from 919 to 839 as the scale grows to 1.5.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ui);
    const MainPanelLayout l = ComputeMainPanelLayout(1080, 715, c.ui);
    EXPECT_FLOAT_EQ(l.Scale, c.s);
    EXPECT_EQ(l.Start.left, c.start.left);
    EXPECT_EQ(l.Start.top, c.start.top);
    EXPECT_EQ(l.Start.right, c.start.right);
    EXPECT_EQ(l.Start.bottom, c.start.bottom);
    EXPECT_EQ(l.Fit.left, c.fit.left);
    EXPECT_EQ(l.Fit.right, c.fit.right);
    EXPECT_EQ(l.Fit.bottom, c.fit.bottom);
  }
  // The card is 470 wide. The first slot starts 14 inside it, and 10 pixels separate one slot from
  // the next: 264 + 140 + 10 = 414.
  const MainPanelLayout l = ComputeMainPanelLayout(1080, 715, 1.0);
  EXPECT_EQ(l.ConfirmCard.left, 250);
  EXPECT_EQ(l.ConfirmCard.top, 510);
  EXPECT_EQ(l.ConfirmCard.right, 720);
  EXPECT_EQ(l.ConfirmCard.bottom, 650);
  // w = (470 - 48) / 3 = 140; slots at 264, 414, 564; top 598.
  EXPECT_EQ(l.ConfirmSlot[0].left, 264);
  EXPECT_EQ(l.ConfirmSlot[1].left, 414);
  EXPECT_EQ(l.ConfirmSlot[2].left, 564);
  EXPECT_EQ(l.ConfirmSlot[2].right, 704);
  EXPECT_EQ(l.ConfirmSlot[0].top, 598);
  // Measured up from the panel's bottom: 89 for the box and 10 below it, so it follows the
  // window's height.
  EXPECT_EQ(l.ExtentsBox.top, 715 - 89 - 10);
  EXPECT_DOUBLE_EQ(l.CubeX, 1018);
  EXPECT_DOUBLE_EQ(l.CubeY, 72);
}

TEST_F(MainPanel, ToolRowListsScenarioToolsAndTheActiveOne) {
  ToolScenarios scenarios{};
  // The active tool is listed even without a scenario of its own, in numeric order with the
  // others. A tool number of 9 is not added, so only the scenario tools remain in that call.
  EXPECT_EQ(ListedTools(scenarios, 3), (std::vector<int32_t>{3}));
  ScenarioFor(scenarios, 2)->push_back(ToolChangeStep{});
  ScenarioFor(scenarios, 5)->push_back(ToolChangeStep{});
  EXPECT_EQ(ListedTools(scenarios, 1), (std::vector<int32_t>{1, 2, 5}));
  EXPECT_EQ(ListedTools(scenarios, 9), (std::vector<int32_t>{2, 5}));
  EXPECT_DOUBLE_EQ(ToolButtonWidth(1), 320.0);
  EXPECT_DOUBLE_EQ(ToolButtonWidth(0), 320.0);
  // The row is 320 wide with gaps of 8: five buttons leave (320 - 32) / 5 = 57.6 each. A count of
  // 0 is treated as 1, which avoids dividing by zero.
  EXPECT_DOUBLE_EQ(ToolButtonWidth(5), 57.6);
  const PanelRect last = ToolButtonRect(1.0f, 4, 5);
  // One button and its gap take 65.6, so the fifth starts at 15 + 262 = 277 and ends at 335, the
  // right end of the row.
  EXPECT_EQ(last.left, 15 + static_cast<int>(4 * 65.6));
  EXPECT_EQ(last.right, 335);
  EXPECT_EQ(last.top, 268);
  EXPECT_EQ(last.bottom, 303);
}

TEST_F(MainPanel, HitTestsFollowThePressOrderWithInclusiveCorners) {
  const MainPanelLayout l = ComputeMainPanelLayout(1080, 715, 1.0);
  const struct {
    int x, y;
    PanelControl control;
    int index;
  } cases[] = {
      {275, 90, PanelControl::ZeroX, 0},   {335, 120, PanelControl::ZeroX, 0}, {300, 160, PanelControl::ZeroY, 1},
      {300, 230, PanelControl::ZeroZ, 2},  {336, 120, PanelControl::None, -1}, {20, 280, PanelControl::Tool, 0},
      {330, 280, PanelControl::Tool, 1},   {175, 280, PanelControl::None, -1}, {14, 55, PanelControl::Badge, -1},
      {370, 710, PanelControl::Start, -1}, {400, 660, PanelControl::Stop, -1}, {750, 25, PanelControl::Sim, -1},
      {930, 25, PanelControl::Fit, -1},    {600, 400, PanelControl::None, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    // With two tools the buttons are 156 wide, 15 to 171 and 179 to 335, so x = 175 falls into the
    // gap. Edges belong to their control: 335 still hits X=0 and 336 does not.
    const PanelHit hit = HitTestMainPanel(l, c.x, c.y, 2);
    EXPECT_EQ(hit.Control, c.control);
    // For a miss only the control is compared; the -1 in those rows is not checked.
    if (c.control != PanelControl::None) {
      EXPECT_EQ(hit.Index, c.index);
    }
  }
  // The card counts as a control only while it is shown.
  SetCurrentMainPanelLayout(l);
  EXPECT_FALSE(MainPanelHitTestControl(300, 540));
  // The point 300, 540 lies within the card's rectangle, 250 to 720 by 510 to 650. A kind other
  // than 0 shows the card and makes the point count.
  RunControl().ConfirmKind = 7;
  EXPECT_TRUE(MainPanelHitTestControl(300, 540));
  EXPECT_TRUE(MainPanelHitTestControl(300, 690));  // START stays a control
}

TEST_F(MainPanel, HoverOfZeroButtonsAsksForTheReadoutAndStartForAFullRepaint) {
  const MainPanelLayout l = ComputeMainPanelLayout(1080, 715, 1.0);
  // Each call is judged against the hover state the one before it left, so the order of these
  // lines matters. Moving within the same button asks for nothing.
  EXPECT_EQ(UpdateMainPanelHover(l, 300, 100, 1), HoverRepaint::Readout);
  EXPECT_EQ(UpdateMainPanelHover(l, 301, 101, 1), HoverRepaint::None);
  // Leaving X=0 alone would need the readout and entering START needs everything; the larger
  // repaint wins.
  EXPECT_EQ(UpdateMainPanelHover(l, 300, 680, 1), HoverRepaint::Full);  // leaves X=0 too
  EXPECT_EQ(UpdateMainPanelHover(l, 100, 280, 1), HoverRepaint::Full);  // leaves START
  EXPECT_EQ(MainPanelButtonState().HoveredTool, 0);
  // Leaving a tool button for empty space needs the readout only.
  EXPECT_EQ(UpdateMainPanelHover(l, 600, 400, 1), HoverRepaint::Readout);
}

// One set of inputs for every kind of card, with a different value in each field so that a mix-up
// shows in the text. The reference and Z zero flags stay unset, and the probe tests switch them on
// themselves.
ConfirmInputs Inputs(int kind, bool english) {
  ConfirmInputs in;
  in.Kind = kind;
  in.English = english;
  in.WorkSystem = 55;
  in.ActiveTool = 3;
  in.ManualTarget = 2;
  in.Drift.X = 0.12;
  in.ZExcess = 12.34;
  in.ProgramTopZ = 25.5;
  // Exact in binary and halfway between two one-decimal values; the expected text has the even
  // digit, -10.2.
  in.SensorX = -10.25;
  in.SensorY = -20.5;
  in.SensorD = 1.2345;
  in.ManualChangeText = L"Change by hand.";
  return in;
}

// Compares complete texts, so spaces and line breaks count too. A null slot means a hidden button:
// kind 7 keeps only the last one, its OK. Kind 9 is expected to read exactly like kind 1.
TEST_F(MainPanel, ConfirmCardTextsAndSlotsOfEveryKind) {
  const struct {
    int kind;
    bool english;
    const wchar_t* title;
    const wchar_t* body;
    const wchar_t* slot[3];  // null: hidden
  } cases[] = {
      {1, true, L"START TOOL", L"The program has no tool change (M6). Head currently down: T3",
       {L"Switch to T1 & start", L"Start with T3", L"Cancel"}},
      {1, false, L"BAŞLANGIÇ TAKIMI", L"Programda takım değişimi (M6) yok. Şu an aşağıdaki kafa: T3",
       {L"T1'e geç ve başlat", L"T3 ile başlat", L"İptal"}},
      {2, true, L"WORK ZERO MISMATCH (G55)",
       L"Saved zero not applied on the card (not homed?).\nDiff   X 0.12   Y 0.00   Z 0.00 mm",
       {L"Home", L"Start with current zero", L"Cancel"}},
      {3, true, L"CHANGE TOOL   T3 → T2", L"Change by hand.", {L"Yes, change", nullptr, L"No"}},
      {3, false, L"TAKIM DEĞİŞTİR   T3 → T2", L"Change by hand.", {L"Evet, değiştir", nullptr, L"Hayır"}},
      {4, true, L"PROBE – Z WORK ZERO (G55)",
       L"Sensor X -10.2  Y -20.5 (machine). NO reference: if the current Z zero is correct, Learn reference "
       L"first.\nZ goes up, moves to the sensor, probes slowly, then goes to the work zero.",
       {L"Measure Z zero", L"Learn reference", L"Cancel"}},
      {5, true, L"Z UPPER LIMIT EXCEEDED",
       L"The program raises Z 12.3 mm beyond the machine top (highest Z 25.50).\nCheck the work zero or the safe "
       L"height.",
       {L"Start anyway", nullptr, L"Cancel"}},
      {6, false, L"G28 – HOME YAPILMADI",
       L"G28 açık ama home yapılmadı: program bitince\nmakine sıfırına park YAPILMAYACAK.",
       {L"Home yap", L"Parksız başlat", L"İptal"}},
      {7, true, L"FILE NOT FOUND",
       L"No G-code file is loaded: START cannot be executed.\nLoad a program with Open File first.",
       {nullptr, nullptr, L"OK"}},
      {7, false, L"DOSYA BULUNAMADI",
       L"Yüklü bir G-kod dosyası yok: START işlemi başlatılamaz.\nÖnce Dosya Aç ile bir program yükleyin.",
       {nullptr, nullptr, L"Tamam"}},
      {8, true, L"TOOL NOT KNOWN",
       L"A tool change was cancelled: the head may be half exchanged.\nCheck the head: is T2 the tool down?",
       {L"T2 is down", nullptr, L"Cancel"}},
      {8, false, L"TAKIM BİLİNMİYOR",
       L"Takım değişimi yarıda kaldı: kafa yarı değişmiş olabilir.\nKafayı kontrol edin; aşağıdaki takım T2 mi?",
       {L"T2 aşağıda", nullptr, L"İptal"}},
      {9, true, L"START TOOL", L"The program has no tool change (M6). Head currently down: T3",
       {L"Switch to T1 & start", L"Start with T3", L"Cancel"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const ConfirmCardText card = BuildConfirmCard(Inputs(c.kind, c.english));
    EXPECT_EQ(card.Title, c.title);
    EXPECT_EQ(card.Body, c.body);
    for (int i = 0; i < 3; ++i) {
      // Visibility comes first, because the caption of a hidden slot is a null pointer here and
      // must not be compared as text.
      EXPECT_EQ(card.Slots[i].Visible, c.slot[i] != nullptr) << i;
      if (c.slot[i]) {
        EXPECT_EQ(card.Slots[i].Caption, c.slot[i]) << i;
      }
    }
  }
  // The colour goes with the action: amber marks a start despite a warning, green the normal way
  // on, red the cancel and blue a plain acknowledgement.
  EXPECT_EQ(BuildConfirmCard(Inputs(7, true)).Slots[2].Colour, SlotColour::Blue);
  EXPECT_EQ(BuildConfirmCard(Inputs(5, true)).Slots[0].Colour, SlotColour::Amber);
  EXPECT_EQ(BuildConfirmCard(Inputs(2, true)).Slots[1].Colour, SlotColour::Amber);
  EXPECT_EQ(BuildConfirmCard(Inputs(1, true)).Slots[0].Colour, SlotColour::Green);
  EXPECT_EQ(BuildConfirmCard(Inputs(1, true)).Slots[2].Colour, SlotColour::Red);
}

TEST_F(MainPanel, ProbeCardWithAReferenceAndItsDisabledSlots) {
  ConfirmInputs in = Inputs(4, true);
  in.ReferenceValid = true;
  ConfirmCardText card = BuildConfirmCard(in);
  EXPECT_EQ(card.Body,
            L"Sensor X -10.2  Y -20.5 (machine). Reference: sensor 1.234 mm above zero.\nZ goes up, moves to the "
            L"sensor, probes slowly, then goes to the work zero.");
  // Measuring needs a reference and learning one needs a valid Z zero. With only the reference
  // set, the first slot works and the second is dimmed.
  EXPECT_TRUE(card.Slots[0].Enabled);
  EXPECT_FALSE(card.Slots[1].Enabled);  // no Z zero for G55

  const MainPanelLayout l = ComputeMainPanelLayout(1080, 715, 1.0);
  // Now the other way round: no reference but a Z zero, so the two slots change roles.
  in.ReferenceValid = false;
  in.ZZeroValid = true;
  card = BuildConfirmCard(in);
  // The target is the slot's index, -1 for a press on the card that hits no working slot, and -2
  // for one outside it. The -1 keeps such a press from reaching what lies under the card; y = 700
  // is below its bottom edge at 650.
  EXPECT_EQ(ConfirmPressTarget(card, l, 300, 610), -1);  // dimmed Measure: absorbed
  EXPECT_EQ(ConfirmPressTarget(card, l, 450, 610), 1);
  EXPECT_EQ(ConfirmPressTarget(card, l, 600, 610), 2);
  EXPECT_EQ(ConfirmPressTarget(card, l, 300, 700), -2);
}

TEST_F(MainPanel, HiddenSlotsAreAbsorbedByTheCard) {
  const MainPanelLayout l = ComputeMainPanelLayout(1080, 715, 1.0);
  const ConfirmCardText five = BuildConfirmCard(Inputs(5, true));
  EXPECT_EQ(ConfirmPressTarget(five, l, 450, 610), -1);
  // The exact top left corner of the first slot still counts, as do the right and bottom edges of
  // the last one checked below.
  EXPECT_EQ(ConfirmPressTarget(five, l, 264, 598), 0);
  const ConfirmCardText seven = BuildConfirmCard(Inputs(7, true));
  EXPECT_EQ(ConfirmPressTarget(seven, l, 300, 610), -1);
  EXPECT_EQ(ConfirmPressTarget(seven, l, 704, 636), 2);
}

TEST_F(MainPanel, LongExplanationsAreCut) {
  ConfirmInputs in = Inputs(3, true);
  in.ManualChangeText = std::wstring(400, L'a');
  // Of the 400 characters the first 319 are kept and 81 are dropped.
  EXPECT_EQ(BuildConfirmCard(in).Body.size(), 319u);
}

TEST_F(MainPanel, ReadoutAndControlTexts) {
  EXPECT_EQ(FormatReadoutValue(-12.3456), L"-12.346");
  EXPECT_EQ(FormatReadoutValue(0.0), L"0.000");
  EXPECT_EQ(FormatBadgeText(54, true), L"✓ G54");
  // 57 is no work system the badge knows, so it shows G54, while 56 is shown as it is.
  EXPECT_EQ(FormatBadgeText(57, false), L"G54");
  EXPECT_EQ(FormatBadgeText(56, false), L"G56");
  EXPECT_EQ(FormatZeroNote(55, true), L"X/Y/Z=0 → saved to: G55");
  EXPECT_EQ(FormatZeroNote(55, false), L"X/Y/Z=0 → kayıt: G55");
  // Limits are rounded to the nearest whole millimetre, not cut: 120.6 becomes 121.
  EXPECT_EQ(FormatExtentsLine(0, -10.4, 120.6), L"X: -10 ~ 121");
  EXPECT_EQ(FormatExtentsLine(2, -5, 0), L"Z: -5 ~ 0");
  EXPECT_EQ(EventLogBoxTitle(L"", true), L"TOOL CHANGE");
  EXPECT_EQ(EventLogBoxTitle(L"PROBE", true), L"PROBE");
  EXPECT_EQ(FormatActiveTool(4, false), L"Aktif: T4");
  EXPECT_EQ(SimulationButtonCaption(false, false, 0, true), L"Simu");
  EXPECT_EQ(SimulationButtonCaption(true, true, 3, false), L"Devam");
  EXPECT_EQ(SimulationButtonCaption(true, false, 3, true), L"Simu ×10");
  // Index 7 is past the end of the speeds, and the caption shows ×1 for it.
  EXPECT_EQ(SimulationButtonCaption(true, false, 7, false), L"Simü ×1");
  // 3725.9 seconds are 1 hour, 2 minutes and 5.9 seconds; the fraction is dropped, not rounded up
  // to 6.
  EXPECT_EQ(FormatSimulationClock(3725.9, false, true), L"SIMULATION  01:02:05");
  EXPECT_EQ(FormatSimulationClock(59, true, false), L"SİMÜLASYON  00:00:59   (duraklatıldı)");
}

TEST_F(MainPanel, ZeroButtonStoresOnlyOnAReadyIdleMachineAndTellsWhyNot) {
  LivePositions().Machine[0] = -12.5f;
  // Moving, or standing only since the last tick: no zero from such positions.
  moving_ = 1;
  // This step is what notices motion. One step with the axes at rest is not enough after a moving
  // one: the press between the second and third step is refused, and the one after the third is
  // accepted.
  WorkZeroRestoreStep();
  moving_ = 0;
  WorkZeroRestoreStep();
  PressZeroButton(0);
  EXPECT_TRUE(Rec().calls.empty());
  EXPECT_EQ(Rec().beeps, 1);
  WorkZeroRestoreStep();
  Rec().beeps = 0;
  PressZeroButton(0);
  EXPECT_EQ(Rec().calls, (std::vector<std::string>{"POS_CLEAR(0)"}));
  // Setting 37 takes the X position in thousandths of a millimetre: -12.5 becomes -12500.
  EXPECT_EQ(SettingValue(37), -12500);
  // The press came at 1000. At 2000 the tick on the badge still shows and at 2600 it is gone; the
  // readout is due for repaint at 1000 + 1550 = 2550.
  EXPECT_TRUE(WorkZeroJustStored(2000));
  EXPECT_EQ(FormatBadgeText(OperatorControls().WorkSystem, WorkZeroJustStored(2000)), L"✓ G54");
  EXPECT_FALSE(WorkZeroJustStored(2600));
  EXPECT_EQ(MainPanelRepaintState().ReadoutDeadline, 2550u);
  EXPECT_TRUE(MainPanelButtonState().Pressed[kButtonZeroX]);

  // Busy, running, or without a live link: refused with the beep and the reason.
  struct Case {
    const char* name;
    void (*arrange)();
  };
  const Case cases[] = {
      {"MDI move", [] { RunControl().MdiStep = 2; }},
      {"running", [] { RunControl().RunState = kRunRunning; }},
      {"no link", [] { CardLinkState().Connected = false; }},
  };
  int beeps = 0;
  for (const Case& c : cases) {
    Rec().calls.clear();
    // Clears the obstacle of the case before, so that each refusal has exactly one cause.
    RunControl() = RunControlRecord{};
    CardLinkState().Connected = true;
    c.arrange();
    Rec().now = 5000;
    PressZeroButton(1);
    EXPECT_TRUE(Rec().calls.empty()) << c.name;
    // The earlier accepted press gave no beep, so the count goes up by one with each case.
    EXPECT_EQ(Rec().beeps, ++beeps) << c.name;
    // A refusal sets the same deadline as a stored zero, 5000 + 1550, so the readout is redrawn in
    // both cases.
    EXPECT_EQ(MainPanelRepaintState().ReadoutDeadline, 6550u) << c.name;
    EXPECT_FALSE(EventLogLines().empty()) << c.name << ": the reason is in the event log";
  }
}

TEST_F(MainPanel, StartPausesAndResumesARunAndStopAlwaysRequests) {
  RunControl().RunState = kRunRunning;
  OperatorControls().SpindleOn = true;  // a start switches it on
  // The button offers a pause only while a run is going and not yet paused; each release then
  // switches between the two states and tells the card.
  EXPECT_TRUE(StartShowsPause());
  ReleaseStart();
  EXPECT_TRUE(RunControl().Paused);
  EXPECT_FALSE(StartShowsPause());
  ReleaseStart();
  EXPECT_FALSE(RunControl().Paused);
  EXPECT_EQ(Rec().calls, (std::vector<std::string>{"PAUSE_MAC(1)", "PAUSE_MAC(0)"}));

  Rec().calls.clear();
  // During the lift at the start of a run the button neither pauses nor starts anything, so the
  // card hears nothing.
  RunControl().RunState = kRunStartLift;
  ReleaseStart();
  EXPECT_TRUE(Rec().calls.empty());

  // With no run going, STOP still requests its sequence; it also ends the simulation and sets it
  // back to its first record.
  RunControl().RunState = kRunIdle;
  SimulationState().Running = true;
  SimulationState().RecordIndex = 40;
  PressStop();
  EXPECT_EQ(RunControl().StopSequence, 1);
  EXPECT_FALSE(SimulationState().Running);
  EXPECT_EQ(SimulationState().RecordIndex, 0);
  RunControl().StopSequence = 2;
  PressStop();
  EXPECT_EQ(RunControl().StopSequence, 2);  // a stop under way is not restarted
}

TEST_F(MainPanel, SimulationButtonActsOnlyWhenIdleAndSpeedIsKept) {
  SimulationState().Running = true;
  // A simulation is marked as running next to a real run; the press must leave it alone until the
  // run is idle.
  RunControl().RunState = kRunRunning;
  PressSimulationButton();
  EXPECT_FALSE(SimulationState().Paused);
  RunControl().RunState = kRunIdle;
  PressSimulationButton();
  EXPECT_TRUE(SimulationState().Paused);
  PressSimulationSpeed(4);
  EXPECT_EQ(SimulationState().SpeedIndex, 4);
  // Index 4 is the highest accepted. 5 is ignored and not limited to 4, which cannot be told apart
  // here because 4 was already set.
  PressSimulationSpeed(5);
  EXPECT_EQ(SimulationState().SpeedIndex, 4);
}

TEST_F(MainPanel, RefusedToolButtonLogsAndBeeps) {
  // The link and homing are missing after SetUp, so the change is refused: no card opens, and the
  // reason goes to the log as an error.
  PressToolButton(2);
  EXPECT_EQ(RunControl().ConfirmKind, 0);
  EXPECT_EQ(Rec().beeps, 1);
  ASSERT_EQ(EventLogKinds().size(), 1u);
  EXPECT_EQ(EventLogKinds()[0], kEventError);
  EXPECT_TRUE(MainPanelRepaintState().FullRepaintWanted);
}

TEST_F(MainPanel, BorderStateAndToolButtonLook) {
  EXPECT_EQ(PanelBorderState(), 0);
  // The conditions are added one at a time and none is taken back, so each new result also shows
  // its priority: stopping over paused, paused over executing.
  CardRunState() = kCardExecuting;
  EXPECT_EQ(PanelBorderState(), 3);
  RunControl().Paused = true;
  EXPECT_EQ(PanelBorderState(), 2);
  RunControl().StopSequence = 1;
  EXPECT_EQ(PanelBorderState(), 1);

  OperatorControls().ActiveTool = 2;
  EXPECT_EQ(ToolButtonState(2), 1);
  EXPECT_EQ(ToolButtonState(3), 0);
  EXPECT_EQ(ActiveToolCaption(true), L"Active: T2");
  // The tool number is still 2, but it is no longer trusted: no button is lit and the caption
  // shows a question mark.
  ActiveToolKnown() = false;  // a change cancelled half way
  EXPECT_EQ(ToolButtonState(2), 0);
  EXPECT_EQ(ActiveToolCaption(true), L"Active: T? (not known)");
  EXPECT_EQ(ActiveToolCaption(false), L"Aktif: T? (bilinmiyor)");
  ActiveToolKnown() = true;
  // A change by hand needs both the link and a homed machine, and neither is there yet. With both
  // set it is possible, until a probe sequence is under way.
  EXPECT_FALSE(ManualToolChangePossible());
  CardLinkState().Connected = true;
  MachineStatus().Homed = true;
  EXPECT_TRUE(ManualToolChangePossible());
  RunControl().ProbeStep = 1;
  EXPECT_FALSE(ManualToolChangePossible());
}

}  // namespace main_panel_test
