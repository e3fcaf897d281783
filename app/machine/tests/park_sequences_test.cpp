// The ends of a run and the moves after it: the alarm stop and
// FinishProgramStop's commands and state, ResetProgramRunState with and
// without a partial parse, the go to the work origin step by step with its
// halved motion values, and the G28 park with its timing and its two boxes.
#include <gtest/gtest.h>

#include "fake_card.h"
#include "loaded_file.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "park_sequences.h"
#include "ui_texts.h"

namespace {

using Calls = std::vector<std::string>;

// Drives the alarm stop, the finish of a run, the program reset, the go to origin and the G28 park
// against a recording card, and compares the card calls as text in the exact order sent. The step
// functions advance by polling: a test sets the requested step, then alternates between moving the
// clock, scripting positions or axis states, and calling the step function again. TakeCalls hands
// over what was recorded since the last take, so an expectation covers just the calls made in
// between. Step numbers, live positions, operator controls and the fake's boxes are shared state,
// which is why loops over cases put them back by hand.
class ParkSequences : public fake_card::SequencerTest {
 protected:
  // The odd values make integer truncation visible in the expected calls: 801 / 2 gives 400, 601 /
  // 2 gives 300, 8003 / 4 gives 2000, and the jog halves are 250, 4001 and 150. Changing a number
  // here changes the expected strings of the origin and park cases below.
  void SetUp() override {
    SequencerTest::SetUp();
    // G0 accel 801, velocity 9000, decel 601; jog accel 501, velocity 8003, decel 301.
    SetMotion(801, 9000, 601, 501, 8003, 301);
  }
  // Work and machine coordinates are set independently, with no offset kept between them, so a
  // case can put the axes at the work origin while the machine position is elsewhere. Nothing
  // moves by itself after a move command: a test that wants an axis to arrive must call this
  // again.
  static void Place(float wx, float wy, float wz, float mx, float my, float mz) {
    AxisPositions& p = LivePositions();
    p.Work[0] = wx, p.Work[1] = wy, p.Work[2] = wz;
    p.Machine[0] = mx, p.Machine[1] = my, p.Machine[2] = mz;
  }
};

// An alarm ends a run through the stop path: every sequence ends with it,
// and the spindle does not stay to the card.
TEST_F(ParkSequences, AlarmStopEndsEverySequenceWithTheSpindleAndOutputsOff) {
  RunControlRecord& run = RunControl();
  // Every sequence starts at a non-zero step, so the zeros checked below can come from nothing but
  // the stop.
  run.RunState = kRunRunning;
  run.StopSequence = 2;
  run.GoToOriginStep = 4;
  run.G28ParkStep = 3;
  run.HomeAllSequence = 2;
  OperatorControls().HandwheelMode = true;
  OperatorControls().Water = true;
  OperatorControls().SpindleOn = true;
  // The order is part of the expectation: the card is paused and its motion stopped before the
  // spindle, outputs and handwheel go off.
  StopMachine(StopCause::ServoFault);
  EXPECT_EQ(TakeCalls(), (Calls{"PAUSE_MAC(1)", "STOP_MAC()", "FINISH_STOP(5)", "SPINDLE_RUN(0)", "OUT_CHANGE(0,0)",
                                "OUT_CHANGE(1,0)", "OUT_CHANGE(2,0)", "HAND_WEEL(0)"}));
  EXPECT_EQ(run.RunState, kRunIdle);
  EXPECT_EQ(run.StopSequence, 0);
  EXPECT_EQ(run.GoToOriginStep, 0);
  EXPECT_EQ(run.G28ParkStep, 0);
  EXPECT_EQ(run.HomeAllSequence, 0);
  // The alarm stop leaves the run paused, unlike FinishProgramStop, which sends PAUSE_MAC(0) and
  // clears the flag.
  EXPECT_TRUE(run.Paused);
  EXPECT_FALSE(OperatorControls().HandwheelMode);
  EXPECT_FALSE(OperatorControls().Water);
  EXPECT_FALSE(OperatorControls().SpindleOn);
}

TEST_F(ParkSequences, FinishProgramStopEndsTheRunWithTheSpindleOff) {
  RunControlRecord& run = RunControl();
  run.RunState = kRunRunning;
  run.StopSequence = 1;
  run.HomeAllSequence = 3;
  run.Paused = true;
  // A park already at step 2 stands for one queued behind the finish. The alarm stop zeroes this
  // field, the normal finish must not.
  run.G28ParkStep = 2;
  OperatorControls().SpindleOn = true;
  OperatorControls().HandwheelMode = true;
  FinishProgramStop();
  EXPECT_EQ(TakeCalls(), (Calls{"FINISH_STOP(5)", "OUT_CHANGE(1,0)", "OUT_CHANGE(2,0)", "HAND_WEEL(0)",
                                "PAUSE_MAC(0)", "SPINDLE_RUN(0)"}));
  EXPECT_EQ(run.RunState, kRunIdle);
  EXPECT_EQ(run.StopSequence, 0);
  EXPECT_EQ(run.HomeAllSequence, 0);
  EXPECT_FALSE(run.Paused);
  EXPECT_FALSE(OperatorControls().SpindleOn);
  EXPECT_FALSE(OperatorControls().HandwheelMode);
  EXPECT_EQ(run.G28ParkStep, 2) << "the park that follows a finish must survive it";
}

// A partial parse is repaired by parsing the whole file again, with the active tool set on the
// card before the parser runs. Without a path there is nothing to parse, yet the partial flag and
// the resume block are still cleared. A program that was parsed whole keeps its resume block of
// 17.
TEST_F(ParkSequences, ResetProgramRunStateRestoresAPartialParseAndClearsTheLines) {
  const struct {
    bool partial;
    const char* path;
    Calls calls;
  } cases[] = {
      {true, "file", {"SET_ACTIVE_TOOL(3)", "GCODE_PARSER(0)"}},
      {true, "", {}},
      {false, "file", {}},
  };
  // Declared outside the loop so the file exists for as long as its path is used by the cases.
  const LoadedProgramFile file;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.partial ? " partial" : " whole"));
    const std::string path = c.path[0] ? file.Ansi() : std::string();
    // Redraws and trail clears add up in the fake, and the checks below expect exactly one round
    // of them, so they are emptied for each case.
    fake_card::State().redraws.clear();
    fake_card::State().path_trail_clears = 0;
    OperatorControls().ActiveTool = 3;
    LoadedProgram().PartialParse = c.partial;
    std::snprintf(LoadedProgram().ProgramPathAnsi, sizeof LoadedProgram().ProgramPathAnsi, "%s", path.c_str());
    ResumeFirstBlock() = 17;
    LineSelectionRecord& lines = LineSelection();
    // Each field gets a value different from its reset value, so a field the reset forgets shows
    // up as a failure.
    lines = {true, 12, true, 40, 5, 33, 20, 25, 7};
    SimulationState().Running = true;
    SimulationState().RecordIndex = 99;
    MachineStatus().ProgramFinished = true;

    ResetProgramRunState();

    EXPECT_EQ(TakeCalls(), c.calls);
    if (!c.calls.empty()) {
      EXPECT_EQ(fake_card::State().parsed_path, path);
    }
    EXPECT_FALSE(LoadedProgram().PartialParse);
    EXPECT_EQ(ResumeFirstBlock(), c.partial ? 0 : 17);
    EXPECT_FALSE(lines.Marker);
    EXPECT_EQ(lines.SelectedLine, -1);
    EXPECT_FALSE(lines.ResumeArmed);
    EXPECT_EQ(lines.ResumeLine, -1);
    EXPECT_EQ(lines.CurrentLine, 0);
    EXPECT_EQ(lines.FirstVisibleRow, 0);
    EXPECT_EQ(lines.VisibleRows, 0);
    EXPECT_EQ(lines.ReanchorCounter, 0);
    EXPECT_FALSE(SimulationState().Running);
    EXPECT_EQ(SimulationState().RecordIndex, 0);
    EXPECT_FALSE(MachineStatus().ProgramFinished);
    EXPECT_EQ(fake_card::State().path_trail_clears, 1);
    EXPECT_EQ(fake_card::State().redraws, (std::vector<PanelId>{PanelId::Program, PanelId::Main}));
  }
}

// Walks the whole sequence once, poll by poll. From work Z -2, a lift of 5 mm would end at 3, so
// the minimum of work Z 5 decides the target.
TEST_F(ParkSequences, GoToOriginNotHomedLiftsZThenXYThenZToZero) {
  Place(50, 30, -2, 0, 0, 0);
  RunControl().GoToOriginStep = kOriginRequested;
  OperatorControls().JogStepMode = 2;
  OperatorControls().SpindleOn = true;

  GoToOriginStep();
  EXPECT_EQ(TakeCalls(), (Calls{"HAND_WEEL(0)", "SPINDLE_RUN(0)"}));
  EXPECT_EQ(OperatorControls().JogStepMode, 0);
  EXPECT_FALSE(OperatorControls().SpindleOn);
  EXPECT_EQ(fake_card::State().redraws, std::vector<PanelId>{PanelId::Spindle});

  Advance(50);
  GoToOriginStep();  // G0 accel / 2, jog velocity / 4, G0 decel / 2; to work Z 5 at least
  EXPECT_EQ(TakeCalls(), Calls{"MOVE_POS(2,400,2000,300,5.000)"});
  EXPECT_EQ(RunControl().GoToOriginStep, kOriginWaitZ);

  Advance(59);
  GoToOriginStep();
  EXPECT_EQ(RunControl().GoToOriginStep, kOriginWaitZ) << "60 ms first";
  Advance(1);
  fake_card::State().axis_status[2] = 1;
  GoToOriginStep();
  EXPECT_EQ(RunControl().GoToOriginStep, kOriginWaitZ) << "Z still moving";
  fake_card::State().axis_status[2] = 0;
  // 4.96 is 0.04 short of the target 5, which counts as arrived. This poll just changes the step;
  // the X/Y command goes out on the next one.
  Place(50, 30, 4.96f, 0, 0, 0);  // within 0.05 of the lift
  GoToOriginStep();
  EXPECT_EQ(RunControl().GoToOriginStep, kOriginXY);
  EXPECT_TRUE(TakeCalls().empty());

  Advance(50);
  GoToOriginStep();  // jog values halved
  EXPECT_EQ(TakeCalls(), Calls{"MOVE_POS_XY_INP(250,4001,150,0.000,0.000)"});

  // One busy axis is enough to hold the step, even after a full second and with the position still
  // far from the origin.
  fake_card::State().axis_status[0] = 1;  // X and Y on their way
  Advance(1000);
  GoToOriginStep();
  EXPECT_EQ(RunControl().GoToOriginStep, kOriginWaitXY);
  fake_card::State().axis_status[0] = 0;
  // X and Y are at rest and less than 0.01 from the work origin, so the same poll that sees the
  // arrival also commands Z down to work zero.
  Place(0.005f, -0.009f, 5, 0, 0, 0);
  GoToOriginStep();
  EXPECT_EQ(TakeCalls(), Calls{"MOVE_POS(2,400,2000,300,0.000)"});
  EXPECT_EQ(RunControl().GoToOriginStep, kOriginZDown);

  Advance(50);
  GoToOriginStep();
  EXPECT_EQ(RunControl().GoToOriginStep, kOriginIdle) << "Z finishes on the card";
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_TRUE(fake_card::State().boxes.empty());
}

// The lift target when not homed is the larger of 5 and work Z + 5: -10 gives 5, 0 gives 5, and 2
// gives 7. When homed the lift goes to machine Z 0 instead, and 0.009 away from it already counts
// as there.
TEST_F(ParkSequences, GoToOriginLiftsClearOfTheWorkBeforeXY) {
  const struct {
    bool homed;
    float workZ, machineZ;
    Calls lift;
  } cases[] = {
      // Not homed: at least to work Z 5 and at least 5 mm up.
      {false, -10, 0, {"MOVE_POS(2,400,2000,300,5.000)"}},
      {false, 0, 0, {"MOVE_POS(2,400,2000,300,5.000)"}},
      {false, 2, 0, {"MOVE_POS(2,400,2000,300,7.000)"}},
      // Homed: to machine Z 0, nothing when already there.
      {true, -10, -12.5f, {"MOVE_MAC_POS(2,400,2000,300,0.000)"}},
      {true, 0, -0.009f, {}},
      {true, 0, 0.009f, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.homed << " " << c.workZ);
    MachineStatus().Homed = c.homed;
    // The position stays as placed for the whole case, so after a commanded lift Z is found short
    // of its target and the sequence must cancel.
    Place(10, 10, c.workZ, 100, 100, c.machineZ);
    RunControl().GoToOriginStep = kOriginZUp;
    GoToOriginStep();
    EXPECT_EQ(TakeCalls(), c.lift);
    Advance(60);
    GoToOriginStep();
    if (!c.lift.empty()) {
      EXPECT_EQ(RunControl().GoToOriginStep, kOriginIdle) << "Z did not rise: X and Y never move";
      ASSERT_EQ(fake_card::State().boxes.size(), 1u);
      // Matches just the start of the text, because the rest carries the target and differs
      // between cases.
      EXPECT_EQ(fake_card::State().boxes[0].rfind(L"Orijine gitme iptal: Z kaldırma yüksekliğine ulaşmadı (hedef ", 0),
                0u);
      EXPECT_EQ(TakeCalls(), Calls{"FINISH_STOP(5)"});
      // Boxes, captions and flags are parallel lists in the fake and are emptied together, so that
      // the next case again finds its box at index 0.
      fake_card::State().boxes.clear();
      fake_card::State().captions.clear();
      fake_card::State().boxes_flags.clear();
      continue;
    }
    GoToOriginStep();
    EXPECT_EQ(TakeCalls(), Calls{"MOVE_POS_XY_INP(250,4001,150,0.000,0.000)"}) << "60 ms later X and Y move";
    RunControl().GoToOriginStep = kOriginIdle;
  }
}

TEST_F(ParkSequences, GoToOriginEndsWithAReasonAndStopsWhatItStarted) {
  struct Case {
    const char* what;
    float machineZ;
    void (*arrange)();
    uint32_t run_ms;
    const wchar_t* reason;
    Calls stops;
  };
  // The refused lift needs two polls, preparation at 0 ms and the Z command at 50 ms, which fits
  // its 100 ms. The last case keeps Z busy for up to 181000 ms, just past the 180 s limit. In the
  // middle one Z is already up, but X and Y stay at 10.
  const Case cases[] = {
      {"lift refused", -10, [] { fake_card::State().move_result = 1; }, 100,
       L"Go to origin cancelled: Z command was not accepted (axis busy).", {"FINISH_STOP(5)"}},
      {"X/Y stand short of the origin", 0, [] {}, 1000,
       L"Go to origin cancelled: X/Y did not reach the work origin (X 10.000  Y 10.000).", {"FINISH_STOP(5)"}},
      {"the whole sequence takes too long", 0, [] { fake_card::State().axis_status[2] = 1; }, 181000,
       L"Go to origin cancelled: the sequence did not finish within 180 s.", {"FINISH_STOP(5)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ApplyUiLanguage(1);
    fake_card::State().boxes.clear();
    fake_card::State().move_result = 0;
    fake_card::State().axis_status[2] = 0;
    MachineStatus().Homed = true;
    Place(10, 10, 0, 100, 100, c.machineZ);
    c.arrange();
    RunControl().GoToOriginStep = kOriginRequested;
    // The loop ends early once the sequence goes idle, so run_ms is an upper bound and no poll
    // follows the cancellation.
    for (uint32_t t = 0; t < c.run_ms && RunControl().GoToOriginStep != kOriginIdle; t += 50) {
      GoToOriginStep();
      Advance(50);
    }
    EXPECT_EQ(RunControl().GoToOriginStep, kOriginIdle);
    ASSERT_EQ(fake_card::State().boxes.size(), 1u);
    EXPECT_EQ(fake_card::State().boxes[0], c.reason);
    Calls stops;
    // The preparation and move commands before the cancellation are filtered out; what matters
    // here is exactly one stop of all that was started.
    for (const std::string& call : TakeCalls())
      if (call.rfind("FINISH_STOP", 0) == 0) stops.push_back(call);
    EXPECT_EQ(stops, c.stops);
    ApplyUiLanguage(0);
  }
}

TEST_F(ParkSequences, GoToOriginIsCancelledByHomeAllOrARun) {
  // A run that is merely requested does not cancel: the sequence does its preparation and goes on
  // to the Z lift. A running program or home-all at step 1 or 3 ends it before a single card call.
  const struct {
    uint8_t runState;
    uint8_t homeAll;
    uint8_t expectedStep;
  } cases[] = {{kRunRunning, 0, 0}, {kRunIdle, 1, 0}, {kRunIdle, 3, 0}, {kRunStartRequested, 0, kOriginZUp}};
  for (const auto& c : cases) {
    RunControl().RunState = c.runState;
    RunControl().HomeAllSequence = c.homeAll;
    RunControl().GoToOriginStep = kOriginRequested;
    GoToOriginStep();
    EXPECT_EQ(RunControl().GoToOriginStep, c.expectedStep) << int(c.runState) << " " << int(c.homeAll);
    if (c.expectedStep == 0) {
      EXPECT_TRUE(TakeCalls().empty());
    }
    // Drops the preparation calls of the case that goes on, so they cannot leak into a later case.
    TakeCalls();
  }
}

// Cancelling in the middle of a move differs from cancelling a request: X and Y are still
// travelling, so FINISH_STOP must go out before home-all takes the axes.
TEST_F(ParkSequences, GoToOriginThatYieldsStopsTheMotionItCommanded) {
  Place(10, 10, 5, 0, 0, 0);
  RunControl().GoToOriginStep = kOriginWaitXY;
  fake_card::State().axis_status[0] = 1;
  fake_card::State().axis_status[1] = 1;
  RunControl().HomeAllSequence = 1;
  GoToOriginStep();
  EXPECT_EQ(RunControl().GoToOriginStep, kOriginIdle);
  EXPECT_EQ(TakeCalls(), Calls{"FINISH_STOP(5)"});
}

class G28Park : public ParkSequences {
 protected:
  // Homing is a precondition of the park, which moves in machine coordinates; without it the first
  // step would cancel.
  void SetUp() override {
    ParkSequences::SetUp();
    MachineStatus().Homed = true;
  }
  // Runs the park from its request to its X/Y command (step 4).
  void RunToXYCommand() {
    // The three polls are preparation, Z command and X/Y command, 60 ms apart. Z must be at rest
    // and at machine zero beforehand, as nothing here moves it, or the third poll ends the park
    // instead.
    RunControl().G28ParkStep = kParkRequested;
    ParkG28Step();
    Advance(60);
    ParkG28Step();
    Advance(60);
    ParkG28Step();
  }
};

TEST_F(G28Park, XAndYWaitForZAtMachineZero) {
  Place(0, 0, 0, 100, 50, -20);
  RunControl().G28ParkStep = kParkRequested;
  ParkG28Step();
  Advance(60);
  ParkG28Step();
  EXPECT_EQ(TakeCalls(), (Calls{"HAND_WEEL(0)", "SPINDLE_RUN(0)", "MOVE_MAC_POS(2,801,9000,601,0.000)"}));
  // 0.06 is just outside the 0.05 tolerance, while the next test passes with 0.04. X and Y must
  // stay put, since Z may not be clear of the work.
  Place(0, 0, 0, 100, 50, -0.06f);  // Z stopped short
  Advance(60);
  ParkG28Step();
  EXPECT_EQ(TakeCalls(), Calls{"FINISH_STOP(5)"}) << "no X/Y move";
  EXPECT_EQ(RunControl().G28ParkStep, kParkIdle);
  ASSERT_EQ(fake_card::State().boxes.size(), 1u);
  EXPECT_EQ(fake_card::State().boxes[0], L"G28 park iptal: Z makine sıfırına ulaşmadı (makine Z -0.060).");
}

TEST_F(G28Park, ParksZThenXYAtG0AndEndsSilentlyWithin005) {
  Place(0, 0, 0, 100, 50, -20);
  OperatorControls().HandwheelMode = true;
  RunControl().G28ParkStep = kParkRequested;
  ParkG28Step();
  EXPECT_EQ(TakeCalls(), (Calls{"HAND_WEEL(0)", "SPINDLE_RUN(0)"}));
  EXPECT_EQ(RunControl().G28ParkStep, kParkZUp);

  Advance(59);
  ParkG28Step();
  EXPECT_TRUE(TakeCalls().empty()) << "60 ms after the preparation";
  Advance(1);
  ParkG28Step();
  EXPECT_EQ(TakeCalls(), Calls{"MOVE_MAC_POS(2,801,9000,601,0.000)"});

  Advance(60);
  fake_card::State().axis_status[2] = 1;
  ParkG28Step();
  EXPECT_TRUE(TakeCalls().empty()) << "waits for Z at rest";
  fake_card::State().axis_status[2] = 0;
  Place(0, 0, 0, 100, 50, -0.04f);
  ParkG28Step();
  EXPECT_EQ(TakeCalls(), Calls{"MOVE_MAC_POS_XY(801,9000,601,0.000,0.000)"});
  // The start tick is taken when X and Y are commanded, not at the request, so the 500 ms arrival
  // limit excludes the time Z needed.
  EXPECT_EQ(ParkStartTick(), fake_card::State().now);
  EXPECT_EQ(RunControl().G28ParkStep, kParkWaitXY);

  Advance(60);
  fake_card::State().axis_status[0] = 1;
  // X and Y are within 0.05 of zero while Z is set to -5, to show that the final check looks at X
  // and Y alone.
  Place(0, 0, 0, 0.04f, -0.04f, -5);
  ParkG28Step();
  EXPECT_EQ(RunControl().G28ParkStep, kParkWaitXY) << "X still moving";
  fake_card::State().axis_status[0] = 0;
  ParkG28Step();
  EXPECT_EQ(RunControl().G28ParkStep, kParkIdle);
  EXPECT_TRUE(fake_card::State().boxes.empty()) << "Z is not tested for arrival";
}

// An axis at 0.005 counts as standing at zero and gets no command. With both away, the two-axis
// move is used when the card offers it; otherwise X and then Y go out as separate moves in the
// same poll.
TEST_F(G28Park, CommandsOnlyTheAxesAwayFromZero) {
  const struct {
    float mx, my;
    bool bindXy;
    Calls calls;
  } cases[] = {
      {0.005f, 30, true, {"MOVE_MAC_POS(1,801,9000,601,0.000)"}},
      {30, 0.0f, true, {"MOVE_MAC_POS(0,801,9000,601,0.000)"}},
      {30, 20, false, {"MOVE_MAC_POS(0,801,9000,601,0.000)", "MOVE_MAC_POS(1,801,9000,601,0.000)"}},
      {30, 20, true, {"MOVE_MAC_POS_XY(801,9000,601,0.000,0.000)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mx) + "," + std::to_string(c.my));
    entries_ = fake_card::Entries(c.bindXy);
    Place(0, 0, 0, c.mx, c.my, 0);
    RunToXYCommand();
    Calls expected{"HAND_WEEL(0)", "SPINDLE_RUN(0)"};  // and no Z move at machine Z 0
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(TakeCalls(), expected);
    EXPECT_EQ(RunControl().G28ParkStep, kParkWaitXY);
  }
}

TEST_F(G28Park, ARefusedXYCommandEndsWithOneBox) {
  Place(0, 0, 0, 30, 20, 0);
  // Z already stands at machine zero and needs no command, so the refusal first meets the X/Y
  // move.
  fake_card::State().move_result = 1;
  RunToXYCommand();
  EXPECT_EQ(RunControl().G28ParkStep, kParkIdle);
  ASSERT_EQ(fake_card::State().boxes.size(), 1u);
  EXPECT_EQ(fake_card::State().boxes[0], L"G28 park iptal: X/Y komutu kabul edilmedi (eksen meşgul).");
  EXPECT_EQ(fake_card::State().captions[0], L"UYARI.!");
  EXPECT_EQ(fake_card::State().boxes_flags[0], int(kBoxOk | kBoxIconWarning));
}

TEST_F(G28Park, XYShortOfZeroIsReportedOnceAfter500Ms) {
  Place(0, 0, 0, 30, 20, 0);
  RunToXYCommand();
  ASSERT_EQ(RunControl().G28ParkStep, kParkWaitXY);
  const uint32_t start = ParkStartTick();
  // X is short by 0.06 and Y by 12.5, both at rest, so time alone now decides between waiting and
  // reporting.
  Place(0, 0, 0, 0.06f, -12.5f, 0);
  Advance(500);
  ParkG28Step();
  EXPECT_EQ(RunControl().G28ParkStep, kParkWaitXY) << "500 ms are not more than 500";
  EXPECT_TRUE(fake_card::State().boxes.empty());
  Advance(1);
  ASSERT_EQ(fake_card::State().now - start, 501u);
  // The language is switched just around the poll that raises the box, which shows that the text
  // is chosen at that moment and not when the park starts.
  ApplyUiLanguage(1);
  ParkG28Step();
  ApplyUiLanguage(0);
  EXPECT_EQ(RunControl().G28ParkStep, kParkIdle);
  ASSERT_EQ(fake_card::State().boxes.size(), 1u);
  EXPECT_EQ(fake_card::State().boxes[0],
            L"G28 park not completed: X/Y did not reach machine zero.\nMachine X 0.060  Y -12.500");
  EXPECT_EQ(fake_card::State().captions[0], L"WARNING!");
  // A poll after the park has gone idle must do nothing, so the box count stays at one.
  ParkG28Step();
  EXPECT_EQ(fake_card::State().boxes.size(), 1u);
}

// A park that yields stops its own move first; one that was only requested
// has commanded nothing to stop.
TEST_F(G28Park, IsCancelledByARunHomeAllAStopOrLostHomingAndStopsItsMove) {
  const struct {
    uint8_t runState, homeAll, stop;
    bool homed;
  } cases[] = {{kRunRunning, 0, 0, true}, {0, 1, 0, true}, {0, 0, 1, true}, {0, 0, 0, false}};
  // Each of the four causes is tried on a fresh request and on a park waiting for X/Y. All fields
  // are written again for every pass, because the cancellation clears the park step but the cause
  // itself would otherwise carry over.
  for (const auto& c : cases) {
    for (uint8_t step : {kParkRequested, kParkWaitXY}) {
      RunControl().RunState = c.runState;
      RunControl().HomeAllSequence = c.homeAll;
      RunControl().StopSequence = c.stop;
      MachineStatus().Homed = c.homed;
      RunControl().G28ParkStep = step;
      ParkG28Step();
      EXPECT_EQ(RunControl().G28ParkStep, kParkIdle);
      EXPECT_EQ(TakeCalls(), step == kParkRequested ? Calls{} : Calls{"FINISH_STOP(5)"});
    }
  }
}

}  // namespace
