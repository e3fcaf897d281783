// Work zeros: a stored zero reaches the table, the settings, the window's
// field and the file (and nothing else of the file changes); the write to
// the card takes valid axes that are off only; the restore after a
// connection runs at the 4th connected tick and on a homing edge, and its
// verification 12 ticks later reports a card that did not take the zero
// once per program run.
#include <gtest/gtest.h>

#include "config_file.h"
#include "event_log.h"
#include "fake_card.h"
#include "machine_operations.h"
#include "runtime_settings.h"
#include "ui_texts.h"
#include "machine_safety.h"
#include "work_offsets.h"

#include <cmath>
#include <limits>

namespace {

using Calls = std::vector<std::string>;

// One entry per text the hook receives, as field id and text. It is global because the hook lambda
// in SetUp captures nothing.
std::vector<std::pair<int, std::wstring>> g_fields;

// Runs the work zero code tick by tick against the fake card. The fake does not move the work
// position when SET_POSITION arrives, so a test that wants the card to have taken a zero sets Work
// itself.
class WorkOffsets : public fake_card::SequencerTest {
 protected:
  void SetUp() override {
    SequencerTest::SetUp();
    ResetWorkOffsetsForTest();
    g_fields.clear();
    SetWorkZeroFieldHook([](int id, const std::wstring& text) { g_fields.emplace_back(id, text); });
    CardLinkState().Connected = true;
  }
  void TearDown() override {
    ResetWorkOffsetsForTest();
    SequencerTest::TearDown();
  }
  // A zero in memory only (no file write).
  static void StoredZero(int system, int axis, int32_t um) {
    // Values start at 37 and valid flags at 20, three axes per system, with system 0 for G54. G56
    // Y is system 2, axis 1: value 44 and flag 27.
    SetSettingValue(37 + 3 * system + axis, um);
    SetSettingFlag(20 + 3 * system + axis, true);
  }
  // The card should show machine minus stored zero: at machine -100 with a zero of -120 that is
  // 20.
  static void Place(const float work[3], const float machine[3]) {
    for (int a = 0; a < 3; ++a) {
      LivePositions().Work[a] = work[a];
      LivePositions().Machine[a] = machine[a];
    }
  }
  static void Ticks(int n) {
    for (int i = 0; i < n; ++i) WorkZeroRestoreStep();
  }
};

TEST_F(WorkOffsets, StoringAZeroUpdatesTableSettingsFieldAndOnlyItsPartOfTheFile) {
  // A file with its own theme, language, counters and another setting.
  ASSERT_EQ(WriteConfigXml(false, 1, 123456, 789, 42), ConfigWriteResult::Ok);
  SetSettingValue(7, 5555);  // an unsaved edit: not this save's to write
  OperatorControls().WorkSystem = 55;
  // G55 is system 1, so X uses value 40, flag 23 and field 3040. The position is -87654.3
  // micrometres and is stored as -87654, while the table keeps the unrounded float.
  LivePositions().Machine[0] = -87.6543f;

  StoreWorkZeroAxisChecked(0);

  EXPECT_FLOAT_EQ(CurrentRuntimeSettings().WorkZeroMm[1][0], -87.6543f);
  EXPECT_EQ(SettingValue(40), -87654);
  EXPECT_TRUE(SettingFlag(23));
  ASSERT_EQ(g_fields.size(), 1u);
  EXPECT_EQ(g_fields[0].first, 3040);
  EXPECT_EQ(g_fields[0].second, L"-87.654");

  // Memory is cleared first, so the values checked below must have come from the file.
  ResetConfigStateForTest();
  ASSERT_EQ(ReadConfigSettings(), ConfigFileStatus::Intact);
  EXPECT_EQ(SettingValue(40), -87654);
  EXPECT_TRUE(SettingFlag(23));
  EXPECT_EQ(SettingValue(7), 0) << "the unsaved edit stays out of the file";
  EXPECT_FALSE(ReadConfigDarkMode());
  EXPECT_EQ(ReadConfigLanguage(), 1);
  uint64_t total = 0, run = 0;
  int32_t parts = 0;
  ReadConfigCounters(&total, &run, &parts);
  EXPECT_EQ(total, 123456u);
  EXPECT_EQ(run, 789u);
  EXPECT_EQ(parts, 42);
}

// 0.0625 mm is exactly 62.5 micrometres, a true half, so it shows the rounding direction: 63 and
// -63. 3.0e6 mm would be 3,000,000,000 micrometres, above the int32 limit of 2,147,483,647.
TEST_F(WorkOffsets, MicrometresRoundHalfAwayFromZeroAndBadInputChangesNothing) {
  const struct {
    int system, axis;
    double mm;
    bool stored;
    int32_t um;
  } cases[] = {
      {0, 0, 0.0625, true, 63},
      {0, 1, -0.0625, true, -63},
      {2, 2, 12.3454, true, 12345},
      {3, 0, 1.0, false, 0},
      {0, 3, 1.0, false, 0},
      {-1, 0, 1.0, false, 0},
      {1, 1, std::numeric_limits<double>::quiet_NaN(), false, 0},
      {1, 2, std::numeric_limits<double>::infinity(), false, 0},
      {1, 0, 3.0e6, false, 0},  // beyond 32-bit micrometres
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.system) + "/" + std::to_string(c.axis) + " " + std::to_string(c.mm));
    ResetConfigStateForTest();
    g_fields.clear();
    SetWorkZeroAxis(c.system, c.axis, c.mm);
    if (c.stored) {
      EXPECT_EQ(SettingValue(37 + 3 * c.system + c.axis), c.um);
      EXPECT_TRUE(SettingFlag(20 + 3 * c.system + c.axis));
      EXPECT_EQ(g_fields.size(), 1u);
    } else {
      // All nine flags and values are searched because a bad index can hit another axis: axis 3 of
      // system 0 would land on value 40 and flag 23, which belong to G55 X.
      for (int n = 20; n <= 28; ++n) EXPECT_FALSE(SettingFlag(n));
      for (int n = 37; n <= 45; ++n) EXPECT_EQ(SettingValue(n), 0);
      EXPECT_TRUE(g_fields.empty());
    }
  }
}

TEST_F(WorkOffsets, OutOfRangeSelectionStoresAndAppliesAsG54) {
  OperatorControls().WorkSystem = 57;
  LivePositions().Machine[1] = -40.0f;
  StoreWorkZeroAxisChecked(1);
  EXPECT_EQ(SettingValue(38), -40000);
  EXPECT_TRUE(SettingFlag(21));
  StoreWorkZeroAxisChecked(3);  // no such axis
  EXPECT_EQ(g_fields.size(), 1u);

  // Machine -40 minus the zero of -40 gives the expected 0.000. X and Z have no valid flag, so Y
  // is the single call.
  LivePositions().Work[1] = 7.0f;  // the card's zero is elsewhere
  MachineStatus().Homed = true;
  ApplyWorkZeroToCard();
  Ticks(2);
  EXPECT_EQ(TakeCalls(), Calls{"SET_POSITION(1,0.000)"});
}

// Targets are 20 for X (-100 + 120) and 10 for Y (-50 + 60). An axis within 0.01 of its target is
// skipped: 19.991 is off by 0.009, so only Y is written. With nothing written there is nothing to
// verify, and the countdown stays 0.
TEST_F(WorkOffsets, ApplyWritesValidAxesThatAreOffAndArmsTheCheck) {
  const float machine[3] = {-100.0f, -50.0f, -30.0f};
  const struct {
    const char* name;
    float work[3];
    Calls calls;
    int countdown;
  } cases[] = {
      // Stored G56 zeros: X -120.000 valid, Y -60.000 valid, Z not valid.
      {"both off", {0, 0, 0}, {"SET_POSITION(0,20.000)", "SET_POSITION(1,10.000)"}, 12},
      {"X within 0.01", {19.991f, 0, 0}, {"SET_POSITION(1,10.000)"}, 12},
      {"both match", {20.005f, 9.995f, 5.0f}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWorkOffsetsForTest();
    OperatorControls().WorkSystem = 56;
    StoredZero(2, 0, -120000);
    StoredZero(2, 1, -60000);
    SetSettingValue(45, -25000);  // Z without its valid flag
    Place(c.work, machine);
    MachineStatus().Homed = true;
    ApplyWorkZeroToCard();
    // The write goes out on the second tick, when the axes have stood long enough, so the
    // countdown still reads its full 12 afterwards.
    Ticks(2);
    EXPECT_EQ(TakeCalls(), c.calls);
    EXPECT_EQ(WorkZeroRestore().VerifyCountdown, c.countdown);
    EXPECT_FALSE(WorkZeroRestore().Applied[2]);
  }
}

TEST_F(WorkOffsets, RestoreRunsAtTheFourthConnectedTickAndVerifiesTwelveTicksLater) {
  StoredZero(0, 0, -120000);
  StoredZero(0, 2, -10000);
  const float machine[3] = {-100.0f, -50.0f, -30.0f};
  const float work[3] = {5.0f, 5.0f, 5.0f};
  Place(work, machine);
  MachineStatus().Homed = true;
  RequestWorkZeroRestore();

  // Homed is already set, yet these ticks write nothing: a pending restore waits for four
  // connected ticks in a row.
  Ticks(2);
  CardLinkState().Connected = false;
  Ticks(1);
  EXPECT_EQ(WorkZeroRestore().ConnectedTicks, 0) << "a tick without the link starts the count again";
  CardLinkState().Connected = true;
  Ticks(3);
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_TRUE(WorkZeroRestore().Pending);

  Ticks(1);  // the 4th connected tick; the homed latch is still the one from before the connection
  EXPECT_FALSE(WorkZeroRestore().Pending);
  EXPECT_EQ(TakeCalls(), (Calls{"SET_POSITION(0,20.000)", "SET_POSITION(2,-20.000)"})) << "valid axes only";

  // The card ignores X and takes Z.
  LivePositions().Work[2] = -20.0f;
  // Eleven ticks bring the countdown from 12 to 1, and the check comes on the twelfth. Z is right
  // by then and Y has no stored zero, so the message names X alone.
  Ticks(11);
  EXPECT_TRUE(fake_card::State().boxes.empty());
  EXPECT_EQ(WorkZeroRestore().VerifyCountdown, 1);
  LivePositions().Work[0] = 20.2f;  // 0.2 mm away
  Ticks(1);
  ASSERT_EQ(fake_card::State().boxes.size(), 1u);
  EXPECT_EQ(fake_card::State().boxes[0],
            L"G54 parça sıfırı karta geri yüklenemedi:\n\n  X: beklenen 20.000  /  kartta 20.200\n"
            L"\nLütfen parça sıfırını X=0 / Y=0 / Z=0 ile yeniden alın.");
  EXPECT_EQ(fake_card::State().captions[0], L"Parça Sıfırı");
  EXPECT_EQ(fake_card::State().boxes_flags[0], int(kBoxOk | kBoxIconWarning));
  EXPECT_TRUE(WorkZeroRestore().Reported);

  // A second failure later shows nothing.
  MachineStatus().Homed = false;
  Ticks(1);
  MachineStatus().Homed = true;
  LivePositions().Work[0] = 3.0f;
  Ticks(1);
  EXPECT_EQ(TakeCalls(), Calls{"SET_POSITION(0,20.000)"});
  Ticks(20);
  EXPECT_EQ(fake_card::State().boxes.size(), 1u);
}

TEST_F(WorkOffsets, ACardThatTookTheZeroIsNotReported) {
  StoredZero(0, 1, -60000);
  const float machine[3] = {0, -50.0f, 0};
  const float work[3] = {0, 3.0f, 0};
  Place(work, machine);
  MachineStatus().Homed = true;
  Ticks(2);
  EXPECT_EQ(TakeCalls(), Calls{"SET_POSITION(1,10.000)"});
  // The check is wider than the 0.01 used for writing: 10.04 passes here, though a new write would
  // still correct it.
  LivePositions().Work[1] = 10.04f;  // within 0.05
  Ticks(12);
  EXPECT_EQ(WorkZeroRestore().VerifyCountdown, 0);
  EXPECT_TRUE(fake_card::State().boxes.empty());
  EXPECT_FALSE(WorkZeroRestore().Reported);
}

TEST_F(WorkOffsets, ReconnectingWhileHomedWritesNothingUntilTheNextHoming) {
  StoredZero(0, 0, -120000);
  const float machine[3] = {-100.0f, 0, 0};
  const float work[3] = {5.0f, 0, 0};
  Place(work, machine);
  MachineStatus().Homed = true;
  // The latch keeps the homed state last seen. The six ticks after the request exceed the four the
  // restore waits for, and still nothing is written, since Homed has not gone from false to true.
  Ticks(1);  // homed while the program ran: the latch is set
  TakeCalls();
  LivePositions().Work[0] = 1.0f;

  RequestWorkZeroRestore();
  Ticks(6);
  EXPECT_TRUE(TakeCalls().empty()) << "no homing edge";

  MachineStatus().Homed = false;
  Ticks(1);
  MachineStatus().Homed = true;
  // This edge falls while MDI is active, which blocks the write. A second edge is then made with
  // MDI idle and gets through in one tick, because the axes have stood long enough.
  RunControl().MdiStep = 2;
  Ticks(1);
  EXPECT_TRUE(TakeCalls().empty()) << "not while MDI moves";
  MachineStatus().Homed = false;
  Ticks(1);
  MachineStatus().Homed = true;
  RunControl().MdiStep = 0;
  Ticks(1);
  EXPECT_EQ(TakeCalls(), Calls{"SET_POSITION(0,20.000)"});
}

TEST_F(WorkOffsets, AFreshCardOnAHomedMachineGivesG54ItsMissingZeros) {
  // Work positions of about 0 on a homed machine mark a fresh card: 0.0004 still counts as 0,
  // 0.001 does not. G54 axes without a valid zero then take the current machine position, here -50
  // for Y and -30 for Z.
  const struct {
    const char* name;
    float workX;
    bool homed;
    int32_t loaded;
    bool adopted;
  } cases[] = {
      {"fresh card", 0.0004f, true, 1, true},
      {"card keeps a work position", 0.001f, true, 1, false},
      {"not homed", 0.0f, false, 0, false},
      {"fresh card, no program", 0.0f, true, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWorkOffsetsForTest();
    ResetConfigStateForTest();
    OperatorControls().WorkSystem = 55;
    StoredZero(0, 0, -120000);  // G54 X has its zero
    const float machine[3] = {-100.0f, -50.0f, -30.0f};
    const float work[3] = {c.workX, 0, 0};
    Place(work, machine);
    MachineStatus().Homed = c.homed;
    LoadedProgram().Loaded = c.loaded;
    // Preset to true so that the last row can show it being cleared when no program is loaded.
    PreviewRefitRequest() = true;
    RequestWorkZeroRestore();
    Ticks(4);
    EXPECT_EQ(SettingValue(37), -120000) << "a stored zero stays";
    EXPECT_EQ(SettingFlag(21), c.adopted);
    EXPECT_EQ(SettingFlag(22), c.adopted);
    if (c.adopted) {
      EXPECT_EQ(SettingValue(38), -50000);
      EXPECT_EQ(SettingValue(39), -30000);
      EXPECT_EQ(PreviewRefitRequest(), c.loaded != 0);
    }
    EXPECT_FALSE(SettingFlag(23)) << "the selected system is not touched";
    EXPECT_EQ(OperatorControls().WorkSystem, 55);
    TakeCalls();
  }
}

TEST_F(WorkOffsets, AZeroIsTakenOnlyFromAxesThatStoodStillWithNothingElseRunning) {
  struct Case {
    const char* what;
    void (*arrange)();
    int standing_ticks;
    bool taken;
  };
  const Case cases[] = {
      {"two ticks standing", [] {}, 2, true},
      {"one tick standing", [] {}, 1, false},
      {"Y moving now", [] { fake_card::State().axis_status[1] = 1; }, 2, false},
      {"not connected", [] { CardLinkState().Connected = false; }, 2, false},
      {"program running", [] { RunControl().RunState = kRunRunning; }, 2, false},
      {"stop sequence", [] { RunControl().StopSequence = 2; }, 2, false},
      {"home-all", [] { RunControl().HomeAllSequence = 2; }, 2, false},
      {"go to origin", [] { RunControl().GoToOriginStep = 5; }, 2, false},
      {"G28 park", [] { RunControl().G28ParkStep = 4; }, 2, false},
      {"MDI motion", [] { RunControl().MdiStep = 4; }, 2, false},
      {"tool change", [] { RunControl().ToolChangePhase = 1; }, 2, false},
      {"card asks for a tool", [] { RunControl().CardRequestedTool = 3; }, 2, false},
      {"probe", [] { RunControl().ProbeStep = 4; }, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetWorkOffsetsForTest();
    ResetMachineStateForTest();
    MakeMachineReadyForTest();
    fake_card::State().axis_status[1] = 1;
    // The moving tick sets the standing count back to zero, so standing_ticks is the exact number
    // of still ticks; two are needed.
    Ticks(1);  // moving
    fake_card::State().axis_status[1] = 0;
    Ticks(c.standing_ticks);
    // Done after the ticks, so both queries below have to read the current state: "Y moving now"
    // is refused although two still ticks were counted.
    c.arrange();
    // The zero keys' gate and the card write of a stored zero agree.
    EXPECT_EQ(ActionAllowed(MachineAction::ZeroKey), c.taken);
    EXPECT_EQ(WorkZeroWriteAllowed(), c.taken);
    fake_card::State().axis_status[1] = 0;
  }
}

TEST_F(WorkOffsets, AHomingEdgeWritesTheZerosOnceHomeAllHasEndedAndTheAxesStand) {
  StoredZero(0, 0, -120000);
  const float machine[3] = {-100.0f, 0, 0};
  const float work[3] = {5.0f, 0, 0};
  Place(work, machine);
  // Homed turns true while home-all is still busy. The write due from that edge must be kept, not
  // dropped, until the sequence has ended and X has stood for two ticks.
  RunControl().HomeAllSequence = 3;  // Z homed, X and Y still homing
  fake_card::State().axis_status[0] = 1;
  MachineStatus().Homed = true;
  Ticks(5);
  EXPECT_TRUE(TakeCalls().empty());
  RunControl().HomeAllSequence = 0;
  Ticks(3);
  EXPECT_TRUE(TakeCalls().empty()) << "X still moves";
  fake_card::State().axis_status[0] = 0;
  Ticks(1);
  EXPECT_TRUE(TakeCalls().empty()) << "standing one tick only";
  Ticks(1);
  EXPECT_EQ(TakeCalls(), Calls{"SET_POSITION(0,20.000)"});
  // The work position still reads 5, so a request that was not used up would write again here.
  Ticks(5);
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(WorkOffsets, AZeroThatCouldNotBeSavedIsReported) {
  ApplyUiLanguage(1);
  ClearEventLogLines();
  // The folder does not exist, so the file write fails after the zero has reached the settings in
  // memory.
  SetConfigFilePathForTest(dir_ / "no such folder" / "ConfigQ7.xml");
  LivePositions().Machine[0] = -1.0f;
  StoreWorkZeroAxisChecked(0);
  EXPECT_EQ(SettingValue(37), -1000) << "kept in memory for this run";
  ASSERT_EQ(EventLogLines().size(), 1u);
  EXPECT_EQ(EventLogLines()[0].substr(10),
            L"G54 X zero was not saved (it is lost when the program ends): ConfigQ7.xml could not be written; the "
            L"previous file is kept.");
  EXPECT_EQ(EventLogKinds()[0], kEventError);
  // The language is shared by the process, and the box text expected in the restore test is the
  // one for language 0.
  ApplyUiLanguage(0);
}

TEST_F(WorkOffsets, TheRestoreReportIsArmedAgainOnEveryConnection) {
  StoredZero(0, 0, -120000);
  const float machine[3] = {-100.0f, 0, 0};
  const float work[3] = {5.0f, 0, 0};
  // Each pass is one connection on which the card ignores the write. RequestWorkZeroRestore has to
  // clear Reported, or the second pass would end with one box instead of two.
  for (int connection = 0; connection < 2; ++connection) {
    SCOPED_TRACE(connection);
    Place(work, machine);
    // A tick with Homed false clears the latch, so raising Homed after the request gives the
    // restore an edge to act on.
    MachineStatus().Homed = false;
    Ticks(1);
    RequestWorkZeroRestore();
    MachineStatus().Homed = true;
    Ticks(4);
    ASSERT_EQ(TakeCalls(), Calls{"SET_POSITION(0,20.000)"});
    Ticks(12);  // the card ignored it
    EXPECT_EQ(fake_card::State().boxes.size(), static_cast<size_t>(connection + 1));
  }
}

}  // namespace
