// The tool-length probe over a recording card table and a driven clock: its
// refusals, the speed rule, each state of a learning and a measuring cycle
// and their failures; and one cycle that finds the simulated card's sensor.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "linked_card_library.h"
#include "machine_operations.h"
#include "tool_fake_card.h"
#include "work_offsets.h"

namespace {

using tool_fake::Call;
using tool_fake::G;
using tool_fake::kJogAccel;
using tool_fake::kJogDecel;
using tool_fake::kMoveSpeed;

// The call log keeps targets as double, but MOVE_POS and MOVE_MAC_POS receive them as float. The
// expected target takes the same trip through float, otherwise a value such as -40.01 would not
// compare equal to what the card recorded. Speed and ramps are those the fixture loads: 1500, 400
// and 300.
Call Positioning(const char* name, int axis, double target) {
  return {name, axis, static_cast<double>(static_cast<float>(target)), kMoveSpeed, kJogAccel, kJogDecel};
}
// The search moves with short ramps of 25 instead of the jog ramps, and its speed comes from the
// probe's Feed, so the case passes it in.
Call SlowMove(const char* name, int axis, double target, int speed) {
  return {name, axis, static_cast<double>(static_cast<float>(target)), speed, 25, 25};
}

// Kept outside the fixture because the hook is a lambda without captures; SetUp puts it back to 0
// for each case.
int g_sensor_fields_shown = 0;

// G55 with its work zero at machine (100, 50, -60), the sensor at machine
// (300, 20), a normally open sensor, Feed 120, Travel 40.
class Probe : public tool_fake::ToolFixture {
 protected:
  // The base SetUp must run first, since it resets the settings, zeros and positions filled in
  // here. The zeros must be set before the axes are placed, because PlaceMachine works out the
  // work position from zero_: Z at machine -10 with its zero at -60 gives work Z 50.
  void SetUp() override {
    ToolFixture::SetUp();
    OperatorControls().WorkSystem = 55;
    ProbeSettings& p = CurrentProbeSettings();
    p.X = 300;
    p.Y = 20;
    p.XYValid = true;
    p.Feed = 120;
    p.Travel = 40;
    p.NC = false;
    SetZero(0, 100);
    SetZero(1, 50);
    SetZero(2, -60);
    for (int axis = 0; axis < 3; ++axis) PlaceMachine(axis, -10);
    g_sensor_fields_shown = 0;
    SetShowToolSensorFieldsHook([] { ++g_sensor_fields_shown; });
  }
  // Stores a G55 zero both in zero_ and in the settings. The flags 23 to 25 say whether X, Y and Z
  // have a zero, and the values 40 to 42 hold it in thousandths of a millimetre: -60 becomes
  // -60000. Rounding instead of truncating keeps a product that lands just below a whole number
  // from losing one unit.
  void SetZero(int axis, double machine_mm) {
    zero_[axis] = machine_mm;
    SetSettingFlag(23 + axis, true);
    SetSettingValue(40 + axis, static_cast<int32_t>(std::lround(machine_mm * 1000)));
  }
  // Drops the flag but leaves zero_ and the stored value as they are, so PlaceMachine and
  // PlaceWork still convert with the former zero.
  void ClearZero(int axis) { SetSettingFlag(23 + axis, false); }
  void PlaceMachine(int axis, double machine) { Place(axis, machine - zero_[axis], machine); }
  void PlaceWork(int axis, double work) { Place(axis, work, work + zero_[axis]); }
  // The clock moves before the step runs, so the step already sees the added time. Nothing
  // advances by itself: one Tick is one pass of the state machine, and axis positions or card
  // answers must be set before it.
  void Tick(uint32_t ms = 50) {
    Advance(ms);
    RunProbeStep();
  }
  int Step() const { return RunControl().ProbeStep; }

  // From the start to the search (state 4), with Z starting at machine -10.
  void RunToSearch(bool learn) {
    // A failed ASSERT in this helper returns from the helper alone; the calling case goes on, and
    // its later checks fail as well. The first failure reported is the one to read.
    StartProbe(learn);
    ASSERT_EQ(Step(), 1);
    PlaceMachine(2, 0);
    Tick();
    ASSERT_EQ(Step(), 2);
    PlaceMachine(0, 300);
    PlaceMachine(1, 20);
    Tick();
    ASSERT_EQ(Step(), 3);
    // A status of 0 means that the card has taken the arming. The search then starts once 150 ms
    // have passed in state 3.
    G().tool_reset_status = 0;
    Tick(150);
    ASSERT_EQ(Step(), 4);
  }
  // The card stops Z on the sensor at machine contact_z; on to state 6.
  void Contact(double contact_z) {
    // Z is first shown moving, then standing at the contact with the reset status back at 1. The
    // two together lead to state 5, where 250 ms must pass before the contact position is read and
    // Z is sent up again.
    G().axis_status[2] = 1;
    Tick();
    PlaceMachine(2, contact_z);
    G().axis_status[2] = 0;
    G().tool_reset_status = 1;
    Tick();
    ASSERT_EQ(Step(), 5);
    Tick(250);
    ASSERT_EQ(Step(), 6);
  }

  // Machine position of each work zero in mm. It mirrors what SetZero stored and is the base for
  // both Place helpers.
  double zero_[3] = {};
};

// Walks through all eight states in order, clearing the call log before each step so that every
// comparison sees just the calls of that one transition. The positions are set slightly off target
// on purpose: 0.015 mm away still counts as arrived.
TEST_F(Probe, LearningCycleStateByState) {
  StartProbe(true);
  EXPECT_EQ(OperationStatusTitle(), L"PROBE");
  EXPECT_EQ(OperationStatusText(), L"Learning reference: Z going to machine 0");
  EXPECT_EQ(EventLogLines().size(), 1u);  // the log was emptied first
  EXPECT_EQ(Calls(), (std::vector<Call>{Positioning("MOVE_MAC_POS", 2, 0)}));

  PlaceMachine(2, 0.015);
  Calls().clear();
  Tick();
  EXPECT_EQ(Step(), 2);
  EXPECT_EQ(OperationStatusText(), L"Moving to the sensor: X 300.000  Y 20.000");
  EXPECT_EQ(Calls(), (std::vector<Call>{Positioning("MOVE_MAC_POS", 0, 300), Positioning("MOVE_MAC_POS", 1, 20)}));

  PlaceMachine(0, 300);
  PlaceMachine(1, 19.985);
  Calls().clear();
  Tick();
  EXPECT_EQ(Step(), 3);
  EXPECT_EQ(Calls(), (std::vector<Call>{{"TOOL_RESET_ACTIVE"}}));

  G().tool_reset_status = 0;
  Tick(149);  // the card took it, but 150 ms must pass first
  EXPECT_EQ(Step(), 3);
  // Z is set slightly below 0 to show that the search distance counts from where Z stands when the
  // search begins: -0.01 - 40 gives -40.01.
  PlaceMachine(2, -0.01);
  Calls().clear();
  Tick(1);
  EXPECT_EQ(Step(), 4);
  EXPECT_EQ(OperationStatusText(), L"Searching the sensor (max 40.0 mm)");
  EXPECT_EQ(Calls(), (std::vector<Call>{SlowMove("MOVE_MAC_POS", 2, -40.01, 120)}));

  G().axis_status[2] = 1;
  Tick();
  PlaceMachine(2, -32.5);
  G().axis_status[2] = 0;
  G().tool_reset_status = 1;
  Tick();
  EXPECT_EQ(Step(), 5);
  // One millisecond short of the 250 ms wait, so the state must hold; the next tick reaches
  // exactly 250 and is enough.
  Tick(249);
  EXPECT_EQ(Step(), 5);
  Calls().clear();
  Tick(1);
  EXPECT_EQ(Step(), 6);
  EXPECT_EQ(ProbeCycle().ContactZ, -32.5);
  EXPECT_EQ(OperationStatusText(), L"Contact: machine Z -32.500");
  EXPECT_EQ(Calls(), (std::vector<Call>{Positioning("MOVE_MAC_POS", 2, 0)}));

  PlaceMachine(2, 0);
  Calls().clear();
  Tick();
  // D = contact - stored zero: the sensor's switching point 27.5 mm above the work zero.
  EXPECT_DOUBLE_EQ(CurrentProbeSettings().D, 27.5);
  // Learning marks the reference valid and refreshes the shown sensor fields once, in the same
  // tick that computes D from -32.5 - (-60).
  EXPECT_TRUE(CurrentProbeSettings().DValid);
  EXPECT_EQ(g_sensor_fields_shown, 1);
  EXPECT_TRUE(Logged(L"Reference learned: sensor is 27.500 mm above the work zero"));
  {
    // The reference must already be on disk after this tick, not just at the end of the cycle, so
    // the file is read back while the cycle is still running.
    std::ifstream in(dir_ / "ToolChange.xml", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("D=\"27.5000\" DValid=\"1\""), std::string::npos);
  }
  EXPECT_EQ(Step(), 7);
  EXPECT_EQ(OperationStatusText(), L"Moving to the work zero (X0 Y0)");
  // From here the moves use MOVE_POS, in work coordinates, instead of the machine coordinates used
  // so far. X and Y travel while Z is still up at machine 0; Z descends after both have arrived.
  EXPECT_EQ(Calls(), (std::vector<Call>{Positioning("MOVE_POS", 0, 0), Positioning("MOVE_POS", 1, 0)}));

  PlaceWork(0, 0);
  PlaceWork(1, 0);
  Calls().clear();
  Tick();
  EXPECT_EQ(Step(), 8);
  EXPECT_EQ(OperationStatusText(), L"Z descending to the work zero");
  EXPECT_EQ(Calls(), (std::vector<Call>{Positioning("MOVE_POS", 2, 5)}));

  PlaceWork(2, 5);
  Calls().clear();
  Tick();
  EXPECT_EQ(Step(), 0);
  EXPECT_TRUE(Calls().empty()) << "the cycle ends at the approach height";
  EXPECT_EQ(OperationStatusText(), L"PROBE done: reference learned, tool 5 mm above the work zero");
  EXPECT_EQ(LastLogKind(), kEventSuccess);
  EXPECT_EQ(G().beeps, 0);
}

// Measuring runs the learning formula backwards: contact -30 minus the reference 27.5 puts the new
// zero at machine -57.5. One missing X zero is enough to skip the travel to the work zero, so the
// cycle ends in the tick that sets the Z zero, with no move and the reference unchanged.
TEST_F(Probe, MeasuringSetsTheZeroFromTheReferenceAndStaysUpWithoutXYZeros) {
  CurrentProbeSettings().D = 27.5;
  CurrentProbeSettings().DValid = true;
  ClearZero(0);
  RunToSearch(false);
  EXPECT_TRUE(Logged(L"Measuring Z zero: Z going to machine 0"));
  Contact(-30);
  PlaceMachine(2, 0);
  Calls().clear();
  Tick();
  EXPECT_DOUBLE_EQ(ProbeCycle().ZeroZ, -57.5);
  EXPECT_TRUE(Logged(L"New Z zero (G55): machine Z -57.500"));
  EXPECT_EQ(Step(), 0);
  EXPECT_EQ(OperationStatusText(), L"No X/Y work zero: Z stays at machine 0");
  EXPECT_TRUE(Calls().empty());
  EXPECT_DOUBLE_EQ(CurrentProbeSettings().D, 27.5);
}

// Being 0.02 mm off counts as being at machine 0, so no move is sent. The cycle still passes
// through state 1 and leaves it on the first tick.
TEST_F(Probe, WithZAlreadyAtMachineZeroTheStartIssuesNoMove) {
  PlaceMachine(2, -0.02);
  StartProbe(true);
  EXPECT_TRUE(Calls().empty());
  Tick();
  EXPECT_EQ(Step(), 2);
}

TEST_F(Probe, ContactBeforeProbingCancelsWithTheSensorTypeText) {
  const struct {
    bool nc;
    const wchar_t* reason;
  } cases[] = {
      {true, L"PROBE CANCELLED: sensor shows contact before probing: NC cable broken or wrong sensor type (Settings > "
             L"MACHINE > OPTIONS > PROBE)"},
      {false, L"PROBE CANCELLED: sensor shows contact before probing: sensor type may be wrong (Settings > MACHINE > "
              L"OPTIONS > PROBE)"},
  };
  for (const auto& c : cases) {
    CurrentProbeSettings().NC = c.nc;
    PlaceMachine(2, 0);
    StartProbe(true);
    Tick();
    PlaceMachine(0, 300);
    PlaceMachine(1, 20);
    // The lamp is lit once the axes are over the sensor, before the tick that would arm the card.
    // A contact seen there cannot come from the search, so the cycle must end without
    // TOOL_RESET_ACTIVE.
    MachineStatus().ToolSensorLamp = true;
    Calls().clear();
    G().beeps = 0;
    Tick();
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(OperationStatusText(), c.reason);
    EXPECT_TRUE(Calls().empty());  // nothing armed, nothing searched
    EXPECT_EQ(G().beeps, 1);
    MachineStatus().ToolSensorLamp = false;
  }
}

// An idle Z in state 4 without the card's contact answer means that the search ran out. The
// verdict needs more than 400 ms in the state: at exactly 400 the cycle waits, at 401 it cancels.
TEST_F(Probe, SearchWithoutContactEndsAtTheSearchEnd) {
  RunToSearch(true);
  Tick(400);  // Z idle, but only 400 ms into the search
  EXPECT_EQ(Step(), 4);
  Tick(1);
  EXPECT_EQ(Step(), 0);
  EXPECT_EQ(OperationStatusText(), L"PROBE CANCELLED: no contact within the search distance");
  EXPECT_EQ(LastLogKind(), kEventError);
  EXPECT_EQ(G().beeps, 1);
}

// The probe itself sends a soft stop when the lamp shows contact while Z is still moving, then
// gives the card a short time to report its own stop. The contact is remembered after the lamp
// goes out: with an answer at 150 ms the cycle goes on to state 5, without one it cancels at 151
// ms.
TEST_F(Probe, AContactTheCardHasNotStoppedOnStopsZInTheSameTick) {
  for (bool cardStops : {false, true}) {
    SCOPED_TRACE(cardStops ? "the card's stop follows" : "the card never stops");
    // A round can leave the cycle mid-way or the arming status at 0, so the state, the step and
    // the status all go back to their starting values.
    ResetProbeForTest();
    RunControl().ProbeStep = 0;
    G().tool_reset_status = 1;
    PlaceMachine(2, -10);
    RunToSearch(true);
    G().axis_status[2] = 1;
    MachineStatus().ToolSensorLamp = true;
    Calls().clear();
    Tick();  // the first contact tick
    EXPECT_EQ(Calls(), (std::vector<Call>{{"SOFT_STOP", 2}}));
    EXPECT_EQ(Step(), 4);
    G().axis_status[2] = 0;
    MachineStatus().ToolSensorLamp = false;  // Z stopped and sprang back off the sensor
    Tick(100);
    EXPECT_EQ(Step(), 4);
    if (cardStops) {
      G().tool_reset_status = 1;
      Tick(50);
      EXPECT_EQ(Step(), 5) << "the measurement goes on";
      continue;
    }
    Tick(50);
    EXPECT_EQ(Step(), 4);
    Tick(1);
    EXPECT_EQ(Step(), 0);
    // The log was cleared just before the contact, so this counts from there: the stop is sent
    // once and not repeated on the ticks that wait for the card, nor on the cancel.
    EXPECT_EQ(CountCalls("SOFT_STOP"), 1);
    EXPECT_EQ(OperationStatusText(),
              L"PROBE CANCELLED: sensor touched but the card did not stop Z (firmware up to date?)");
  }
}

// The reset status stays at 1, so the arming is never seen as taken. Exactly 2000 ms in state 3 is
// still allowed; 2001 cancels.
TEST_F(Probe, ArmingNotTakenCancelsAfter2000Ms) {
  PlaceMachine(2, 0);
  StartProbe(true);
  Tick();
  PlaceMachine(0, 300);
  PlaceMachine(1, 20);
  Tick();
  ASSERT_EQ(Step(), 3);
  Tick(2000);
  EXPECT_EQ(Step(), 3);
  Tick(1);
  EXPECT_EQ(Step(), 0);
  EXPECT_EQ(OperationStatusText(), L"PROBE CANCELLED: the card did not accept the probe command");
}

// An idle axis away from its target cancels after more than 400 ms, counted from the start of the
// state. That is why in the second part a single 50 ms tick after X stops is enough: over 1000 ms
// of the state have already passed.
TEST_F(Probe, AxesStoppedShortCancelWithTheStateText) {
  PlaceMachine(2, -10);
  StartProbe(true);
  Tick(400);
  EXPECT_EQ(Step(), 1);
  Tick(1);
  EXPECT_EQ(Step(), 0);
  EXPECT_EQ(OperationStatusText(), L"PROBE CANCELLED: Z could not reach machine 0");

  PlaceMachine(2, 0);
  StartProbe(true);
  Tick();
  G().axis_status[0] = 1;  // X still moving: no verdict however long
  Tick(1000);
  EXPECT_EQ(Step(), 2);
  G().axis_status[0] = 0;
  Tick();
  EXPECT_EQ(Step(), 0);
  EXPECT_EQ(OperationStatusText(), L"PROBE CANCELLED: could not reach the sensor position");
}

// After a measurement the cycle checks that the card counts work Z from the new zero before it
// lets Z descend. At machine 0 work Z should read 0 - (-57.5) = 57.5, but the old zero gives 60. X
// and Y are already at their target, so this mismatch alone holds state 7.
TEST_F(Probe, WorkZNotUpdatedOnTheCardCancels) {
  CurrentProbeSettings().D = 27.5;
  CurrentProbeSettings().DValid = true;
  RunToSearch(false);
  Contact(-30);
  PlaceMachine(2, 0);
  Tick();
  ASSERT_EQ(Step(), 7);
  // The card still counts work Z from the old zero (-60), not from -57.5.
  PlaceWork(0, 0);
  PlaceWork(1, 0);
  Tick(3000);
  EXPECT_EQ(Step(), 7);
  // Just 0.051 mm off is still a mismatch, and with more than 3000 ms in the state the wait ends
  // in a cancel.
  Place(2, 57.5 + 0.051, 0);
  Tick(1);
  EXPECT_EQ(Step(), 0);
  EXPECT_EQ(OperationStatusText(), L"PROBE CANCELLED: work Z was not updated on the card");
}

TEST_F(Probe, StopsLinkLossAndTimeout) {
  struct Case {
    const char* name;
    void (*cause)();
    const wchar_t* text;
    // Doubles as the expected number of Z stops: 1 where the cycle can still command the card, 0
    // when the link is gone.
    int beeps;
  };
  const Case cases[] = {
      {"stop", [] { RunControl().StopSequence = 1; }, L"PROBE CANCELLED: STOP / emergency stop", 1},
      {"e-stop", [] { AlarmFlags().EStopActive = 1; }, L"PROBE CANCELLED: STOP / emergency stop", 1},
      {"run", [] { RunControl().RunState = kRunStartRequested; }, L"PROBE CANCELLED: STOP / emergency stop", 1},
      {"link", [] { CardLinkState().Connected = false; }, L"PROBE CANCELLED: connection lost", 0},
      {"timeout", [] { Advance(120001); }, L"PROBE CANCELLED: timeout", 1},
  };
  for (const Case& c : cases) {
    // The fresh record also sets ProbeStep back to 0, so each round starts from rest and without
    // the previous round's cause.
    RunControl() = RunControlRecord();
    AlarmFlags() = AlarmFlagsRecord();
    CardLinkState().Connected = true;
    PlaceMachine(2, -10);
    StartProbe(true);
    // Z is marked as moving after the start, because a start with a moving axis is refused.
    G().axis_status[2] = 1;
    G().beeps = 0;
    Calls().clear();
    c.cause();
    // No time is added, so each cause must take effect on the very next step; the timeout case has
    // already moved the clock itself.
    Tick(0);
    EXPECT_EQ(Step(), 0) << c.name;
    EXPECT_EQ(OperationStatusText(), c.text) << c.name;
    EXPECT_EQ(G().beeps, c.beeps) << c.name;
    // Z is moving: stopped on a cancel, left alone when the link is gone.
    EXPECT_EQ(CountCalls("SOFT_STOP"), c.beeps) << c.name;
    G().axis_status[2] = 0;
  }
}

// Each case breaks one condition from a state in which the others hold, and is checked in both
// languages. Flag 25 is the Z zero of G55, the selected system. No reference is valid during the
// table, which is why a missing Z zero is a reason to refuse there.
TEST_F(Probe, RefusalsInOrder) {
  struct Case {
    void (*setup)();
    const wchar_t* english;
    const wchar_t* turkish;
  };
  const Case cases[] = {
      {[] { CardLinkState().Connected = false; }, L"Card is not connected.", L"Kart bağlı değil."},
      {[] { MachineStatus().Homed = false; }, L"Home the machine first.", L"Önce makineyi home yapın."},
      {[] { RunControl().RunState = kRunRunning; }, L"Probe is not possible while the program is running.",
       L"Program çalışırken probe yapılamaz."},
      {[] { RunControl().MdiStep = 2; }, L"An MDI move is in progress.", L"MDI hareketi sürüyor."},
      {[] { RunControl().HomeAllSequence = 1; }, L"Homing is in progress.", L"Home sürüyor."},
      {[] { RunControl().CardRequestedTool = 2; }, L"A tool change is in progress.", L"Takım değişimi sürüyor."},
      {[] { AlarmFlags().EStopActive = 1; }, L"Emergency stop is pressed.", L"Acil stop basılı."},
      {[] { G().axis_status[2] = 1; }, L"Axes are moving; wait until they stop.",
       L"Eksenler hareket ediyor; durmasını bekleyin."},
      {[] { CurrentProbeSettings().XYValid = false; },
       L"Sensor position is not set (Settings > MACHINE > OPTIONS > PROBE).",
       L"Sensör konumu kayıtlı değil (Ayarlar > MAKİNE > SEÇENEKLER > PROBE)."},
      {[] { SetSettingFlag(25, false); },
       L"No reference and no Z zero in the selected WCS: set Z zero by hand first (Z=0), then Learn reference.",
       L"Referans yok ve seçili WCS'de Z sıfırı kayıtlı değil: önce Z sıfırını elle alın (Z=0), sonra Referansı "
       L"öğren."},
      {[] { OperatorControls().WorkSystem = 57; },  // no such system: no Z zero
       L"No reference and no Z zero in the selected WCS: set Z zero by hand first (Z=0), then Learn reference.",
       L"Referans yok ve seçili WCS'de Z sıfırı kayıtlı değil: önce Z sıfırını elle alın (Z=0), sonra Referansı "
       L"öğren."},
  };
  for (const Case& c : cases) {
    for (int language : {1, 0}) {
      RunControl() = RunControlRecord();
      AlarmFlags() = AlarmFlagsRecord();
      CardLinkState().Connected = true;
      MachineStatus().Homed = true;
      G().axis_status[2] = 0;
      CurrentProbeSettings().XYValid = true;
      OperatorControls().WorkSystem = 55;
      SetSettingFlag(25, true);
      c.setup();
      ApplyUiLanguage(language);
      // A value no text could match shows that the check really writes a reason and does not leave
      // the caller's string as it was.
      std::wstring reason = L"untouched";
      EXPECT_FALSE(CheckProbeStart(reason));
      EXPECT_EQ(reason, language == 1 ? c.english : c.turkish);
    }
  }
  // The last round leaves Turkish texts and work system 57 behind; both must be put back before
  // the refused starts below.
  ApplyUiLanguage(1);
  RunControl() = RunControlRecord();
  CardLinkState().Connected = true;
  MachineStatus().Homed = true;
  G().axis_status[2] = 0;
  OperatorControls().WorkSystem = 55;
  // The refused start shows the reason under the PROBE title and beeps.
  SetSettingFlag(25, false);
  G().beeps = 0;
  StartProbe(true);
  EXPECT_EQ(Step(), 0);
  EXPECT_EQ(OperationStatusTitle(), L"PROBE");
  EXPECT_EQ(OperationStatusText(),
            L"No reference and no Z zero in the selected WCS: set Z zero by hand first (Z=0), then Learn reference.");
  EXPECT_EQ(LastLogKind(), kEventError);
  EXPECT_EQ(G().beeps, 1);
  // The checks pass with a reference, but learning needs the Z zero.
  CurrentProbeSettings().DValid = true;
  std::wstring reason;
  // CheckProbeStart is not told whether the cycle will learn or measure, so a valid reference
  // satisfies it. StartProbe(true) then finds no Z zero to learn from and refuses with its own
  // text. The call log is not cleared in this case, so the last check covers both refused starts.
  EXPECT_TRUE(CheckProbeStart(reason));
  StartProbe(true);
  EXPECT_EQ(Step(), 0);
  EXPECT_EQ(OperationStatusText(), L"Conditions changed.");
  EXPECT_TRUE(Calls().empty());
}

// The search ends at the highest of three limits: the start minus Travel, the bottom of the Z
// travel if it is set, and, when measuring with a reference, 30 mm below the expected contact.
// With the zero at -60 and D 20 the contact is expected at -40, so the end is -70, ahead of -150
// and -200.
TEST_F(Probe, TheSearchStaysInsideTheZTravelAndNearTheExpectedContact) {
  struct Case {
    const char* what;
    int32_t travelZ;
    double searchTravel;
    bool learn;
    double d;          // a learned reference, or NaN for none
    double expected;   // the search end from machine Z 0
  };
  const double none = std::nan("");
  const Case cases[] = {
      {"Travel below the start", 100, 40, true, none, -40},
      {"never below the Z travel", 100, 150, true, none, -100},
      {"travel not set: Travel alone", 0, 150, true, none, -150},
      {"reference: contact expected at -32.5, Travel ends first", 100, 40, false, 27.5, -40},
      {"reference: contact expected at -40, 30 mm past it", 200, 150, false, 20, -70},
      {"learning ignores an old reference", 200, 150, true, 20, -150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetSettingValue(11, c.travelZ);
    LoadRuntimeSettings();
    CurrentProbeSettings().Travel = c.searchTravel;
    CurrentProbeSettings().DValid = !std::isnan(c.d);
    CurrentProbeSettings().D = std::isnan(c.d) ? 0 : c.d;
    ResetProbeForTest();
    // ProbeSearchEnd takes just the start height; whether the cycle learns, and so ignores the
    // reference, is given through StartProbe, which must come first.
    StartProbe(c.learn);
    EXPECT_DOUBLE_EQ(ProbeSearchEnd(0.0), c.expected);
    RunControl().ProbeStep = 0;
  }
}

// SpindleOn is the operator's switch, SpindleStatus what the machine reports. The start clears the
// first and sends the off command, but state 2 waits for the second to reach 0, even with X and Y
// already over the sensor, before the card is armed.
TEST_F(Probe, TheSpindleIsSwitchedOffAndSeenStandingBeforeTheSearch) {
  OperatorControls().SpindleOn = true;
  MachineStatus().SpindleStatus = 1;
  PlaceMachine(2, 0);
  StartProbe(true);
  EXPECT_EQ(Calls().front(), (Call{"SPINDLE_RUN", 0, 0}));
  EXPECT_FALSE(OperatorControls().SpindleOn);
  Tick();
  PlaceMachine(0, 300);
  PlaceMachine(1, 20);
  Calls().clear();
  Tick(5000);
  EXPECT_EQ(Step(), 2) << "the spindle still turns: nothing armed";
  EXPECT_TRUE(Calls().empty());
  MachineStatus().SpindleStatus = 0;
  Tick();
  EXPECT_EQ(Step(), 3);
  EXPECT_EQ(Calls(), (std::vector<Call>{{"TOOL_RESET_ACTIVE"}}));

  // A spindle that never stops cancels the cycle.
  ResetProbeForTest();
  RunControl().ProbeStep = 0;
  PlaceMachine(2, 0);
  MachineStatus().SpindleStatus = 1;
  StartProbe(true);
  Tick();
  // X and Y still stand over the sensor from the first part, so the spindle alone holds state 2.
  // The wait may last exactly 10000 ms; one more cancels.
  Tick(10000);
  EXPECT_EQ(Step(), 2);
  Tick(1);
  EXPECT_EQ(Step(), 0);
  EXPECT_EQ(OperationStatusText(), L"PROBE CANCELLED: the spindle did not stop");
  MachineStatus().SpindleStatus = 0;
}

TEST_F(Probe, AResultNoMachineCouldHaveIsNotStored) {
  // Unlike the zeros, this setting is in whole millimetres. It bounds both results: a new zero
  // must lie between 0 and -100, and a reference may not be longer than 100.
  SetSettingValue(11, 100);  // Z travel 100 mm
  LoadRuntimeSettings();
  struct Case {
    const char* what;
    bool learn;
    double d;
    double storedZeroZ;
    double contactZ;
    const wchar_t* reason;
  };
  // The results follow from the contact: -20 - (-50) = 30 lies above machine 0, -30 - 80 = -110
  // lies below the travel, and the learned distance -30 - (-250) = 220 exceeds it.
  const Case cases[] = {
      {"a new zero above machine Z 0", false, -50, -60, -20,
       L"PROBE CANCELLED: the measured Z zero is not plausible (machine Z 30.000): not stored"},
      {"a new zero below the Z travel", false, 80, -60, -30,
       L"PROBE CANCELLED: the measured Z zero is not plausible (machine Z -110.000): not stored"},
      {"a reference farther than the Z travel", true, 0, -250, -30,
       L"PROBE CANCELLED: the learned reference is not plausible (220.000 mm): not stored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetProbeForTest();
    ResetWorkOffsetsForTest();
    RunControl().ProbeStep = 0;
    ResetConfigStateForTest();
    SetZero(0, 100);
    SetZero(1, 50);
    SetZero(2, c.storedZeroZ);
    CurrentProbeSettings().D = c.d;
    CurrentProbeSettings().DValid = !c.learn;
    CurrentProbeSettings().Travel = 40;
    PlaceMachine(2, -10);
    G().tool_reset_status = 1;
    RunToSearch(c.learn);
    Contact(c.contactZ);
    PlaceMachine(2, 0);
    Tick();
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(OperationStatusText(), c.reason);
    // Value 42 is the Z zero of G55 in thousandths. A refused result must leave both it and D
    // untouched, since later work would be cut from them.
    EXPECT_EQ(SettingValue(42), static_cast<int32_t>(std::lround(c.storedZeroZ * 1000))) << "the zero stays";
    EXPECT_EQ(CurrentProbeSettings().D, c.d) << "the reference stays";
  }
}

TEST_F(Probe, TheWholeCycleHasATimeOut) {
  // Keeps an axis reported as moving in steps of one second, because an idle axis short of its
  // target would cancel after 400 ms. It stops early once the cycle has ended.
  auto busyFor = [this](int axis, uint32_t ms) {
    G().axis_status[axis] = 1;
    for (uint32_t t = 0; t < ms && Step() != 0; t += 1000) Tick(1000);
    G().axis_status[axis] = 0;
  };
  StartProbe(true);
  busyFor(2, 110000);  // Z up, slowly
  PlaceMachine(2, 0);
  Tick();
  ASSERT_EQ(Step(), 2);
  busyFor(0, 110000);  // over the sensor, slowly
  PlaceMachine(0, 300);
  PlaceMachine(1, 20);
  Tick();
  G().tool_reset_status = 0;
  Tick(150);
  ASSERT_EQ(Step(), 4);
  // The states take 110, 110 and up to 90 seconds, each below the 120 seconds of a single state,
  // so the cancel here can come just from the limit on the sum.
  busyFor(2, 90000);  // the search: each state within its own limit, the whole cycle not
  EXPECT_EQ(Step(), 0);
  EXPECT_EQ(OperationStatusText(), L"PROBE CANCELLED: timeout");
}

// A Feed from 1 to 5000 is accepted, its fraction dropped and the result capped at 300; anything
// else gives 50. The range is checked before the fraction is dropped: 5000.5 gives 50, not 300,
// and 0.99 gives 50 as well. NaN must be turned away too, because converting it to an integer is
// undefined.
TEST_F(Probe, SpeedRule) {
  const struct {
    double feed;
    uint16_t speed;
  } cases[] = {{50, 50},   {1, 1},   {299.9, 299}, {300, 300},  {5000, 300}, {600.7, 300},
               {0.99, 50}, {0, 50},  {-5, 50},     {5000.5, 50}, {NAN, 50}};
  for (const auto& c : cases) {
    CurrentProbeSettings().Feed = c.feed;
    EXPECT_EQ(ProbeSpeed(), c.speed) << c.feed;
  }
}

// --- On the simulated card -------------------------------------------------

class ProbeOnCard : public MachineOnSimulatedCard {};

// Runs the cycle against a card that really moves, so the steps are repeated until it ends instead
// of being set up one by one. Flag 22 and value 39 are the Z zero of G54. X and Y have none, so
// the cycle ends with Z at machine 0 after learning.
TEST_F(ProbeOnCard, LearningFindsTheSensor) {
  const auto dir = std::filesystem::temp_directory_path() / ("orvik_probe_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  SetToolChangeFilePathForTest(dir / "ToolChange.xml");
  SetConfigFilePathForTest(dir / "ConfigQ7.xml");
  ResetProbeForTest();
  ResetToolChangeStateForTest();
  ApplyUiLanguage(0);
  SetSettingValue(15, 500);
  SetSettingValue(16, 6000);
  SetSettingValue(17, 500);
  LoadRuntimeSettings();
  ASSERT_EQ(SET_STEPS_PER_MM(1000, 1000, 1000, 1000, 1000, 10, 10, 10, 10, 10), 1);  // 100 steps/mm
  sim_->SetTimeScale(10);
  sim_->SetHomed(true);
  MachineStatus().Homed = true;
  // Work zero of G54 at machine Z -30 (Z only); the sensor at machine X 5 Y 3,
  // switching at machine Z -20.
  SetSettingFlag(22, true);
  SetSettingValue(39, -30000);
  ProbeSettings& p = CurrentProbeSettings();
  p.X = 5;
  p.Y = 3;
  p.XYValid = true;
  p.Feed = 600;
  p.Travel = 30;
  p.NC = true;
  // Positions here are in steps: at 100 steps per mm the sensor switches at -20 mm and Z starts at
  // -5 mm.
  sim_->SetToolSensor(-2000, true);
  sim_->SetPosition(2, -500, -500);

  // Stands in for the supervisor: positions and lamp are refreshed before the step, so that it
  // judges current values. With a normally closed sensor, input 1 gives no contact and input 0
  // gives contact.
  auto tick = [] {
    Card().GET_POS(&LivePositions());
    // The supervisor's lamp: contact while X4 is not 1 for a normally closed sensor.
    MachineStatus().ToolSensorLamp = (Card().INPUT_X(0, 4) == 1) != CurrentProbeSettings().NC;
    RunProbeStep();
  };
  // Waits until the live position shows Z at -5. A start on an older reading could take Z to be at
  // machine 0 already and skip the move up.
  ASSERT_TRUE(WaitFor([] {
    Card().GET_POS(&LivePositions());
    return LivePositions().Machine[2] < -4.99f;
  }));
  StartProbe(true);
  ASSERT_EQ(RunControl().ProbeStep, 1) << std::string(OperationStatusText().begin(), OperationStatusText().end());
  EXPECT_TRUE(WaitFor(
      [&] {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return RunControl().ProbeStep == 0;
      },
      60000));
  EXPECT_EQ(OperationStatusText(), L"X/Y iş sıfırı kayıtlı değil: Z makine 0'da kaldı");
  EXPECT_NEAR(ProbeCycle().ContactZ, -20.0, 0.02);
  EXPECT_TRUE(CurrentProbeSettings().DValid);
  // The reference is the contact minus the stored zero, -20 - (-30) = 10. The tolerance of 0.02 mm
  // is two steps.
  EXPECT_NEAR(CurrentProbeSettings().D, 10.0, 0.02);
  EXPECT_NEAR(LivePositions().Machine[2], 0.0, 0.02);
  EXPECT_NEAR(LivePositions().Machine[0], 5.0, 0.02);
  EXPECT_TRUE(sim_->Violations().empty());

  // The file paths are put back before the folder is removed, so that nothing saved later is aimed
  // at a folder that is gone.
  SetToolChangeFilePathForTest({});
  SetConfigFilePathForTest({});
  ResetToolChangeStateForTest();
  ResetProbeForTest();
  ResetConfigStateForTest();
  ResetRuntimeSettingsForTest();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
