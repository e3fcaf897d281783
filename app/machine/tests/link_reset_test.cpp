// The reset after a connection: the run, job, alarm and view state goes
// back to idle, the card's outputs are switched off in a fixed order, the
// loaded program is discarded and G54 is selected; the alarm latches and
// the G28 park, MDI and probe steps are left alone.
#include <gtest/gtest.h>

#include "link_reset.h"
#include "machine_inputs.h"
#include "mdi.h"
#include "machine_state.h"
#include "input_recording_card.h"
#include "ui_texts.h"

namespace {

using LinkReset = OnRecordingCard;

// Gives the state a value that differs from the one expected after the reset, so a field the reset
// forgets shows up as a failure. The two alarm latches get 2 and 1, different values that the
// reset has to keep.
void DirtyEverything() {
  RunControlRecord& run = RunControl();
  run.RunState = kRunResumeXY;
  run.StopSequence = 3;
  run.Paused = true;
  run.HomeAllSequence = 2;
  run.GoToOriginStep = 4;
  run.G28ParkStep = 2;
  run.MdiStep = 3;
  run.ProbeStep = 5;
  CardRunState() = kCardHalted;
  MachineStatusRecord& status = MachineStatus();
  status.ExecutedLineCount = 40;
  status.CurrentCardLine = 41;
  status.Homed = true;
  status.SpindleStatus = 1;
  status.ProgramFinished = true;
  OperatorControlsRecord& controls = OperatorControls();
  controls.SpindleOn = controls.Water = controls.Air = controls.Light = controls.HandwheelMode = true;
  controls.WorkSystem = 56;
  AlarmFlagsRecord& alarms = AlarmFlags();
  alarms.EStopActive = 1;
  alarms.LimitAlarm = alarms.SpindleFault = alarms.ServoFault = true;
  alarms.ProgramOutsideTravel = true;
  alarms.LimitLatch = 2;
  alarms.ServoFaultLatch = 1;
  SimulationState().Running = true;
  SimulationState().RecordIndex = 9;
  // The values follow the field order of the record, so a field inserted in the middle would shift
  // those after it.
  LineSelection() = LineSelectionRecord{true, 4, true, 7, 2, 30, 25, 18, 6};
  CachedWorkOrigin() = CachedWorkOriginRecord{12.5, -3.0};
  LoadedProgramRecord& program = LoadedProgram();
  program.Loaded = 1;
  program.PartialParse = true;
  program.LineCount = 100;
  program.CardBlockCount = 250;
  // One character is enough, because the path counts as empty when its first character is the
  // terminator.
  program.ProgramPathAnsi[0] = 'a';
  // The containers get the same sizes as the counts above, 100 lines and 250 card blocks, so that
  // counts and contents must both be cleared.
  ProgramBlocks().resize(100);
  CardBlocks().resize(250);
  ProgramLines().assign(100, L"G1 X1");
  CurrentProgramFile() = L"C:\\part.nc";
  SetJobName(L"part.nc");
  ProgramExtents() = ProgramExtentsRecord{-1, 2, -3, 4, -5, 6};
  ResumeFirstBlock() = 77;
}

// Dirties the whole state, runs the reset once and then checks it record by record.
TEST_F(LinkReset, ClearsRunJobAlarmAndViewState) {
  DirtyEverything();
  ResetRunStateOnConnect();

  const RunControlRecord& run = RunControl();
  EXPECT_EQ(run.RunState, kRunIdle);
  EXPECT_EQ(run.StopSequence, 0);
  EXPECT_FALSE(run.Paused);
  EXPECT_EQ(run.HomeAllSequence, 0);
  EXPECT_EQ(run.GoToOriginStep, 0);
  // Nothing of the lost connection resumes after the reconnect.
  EXPECT_EQ(run.G28ParkStep, 0);
  EXPECT_EQ(run.MdiStep, 0);
  EXPECT_EQ(run.ProbeStep, 0);
  // The wording depends on the chosen language, so either the English or the Turkish text is
  // accepted.
  EXPECT_TRUE(MdiStatusText().find(L"link lost") != std::wstring::npos ||
              MdiStatusText().find(L"bağlantı koptu") != std::wstring::npos)
      << "the MDI move says why it ended";

  EXPECT_EQ(CardRunState(), kCardIdle);
  EXPECT_EQ(MachineStatus().ExecutedLineCount, 0);
  EXPECT_EQ(MachineStatus().CurrentCardLine, 0);
  EXPECT_FALSE(MachineStatus().Homed);
  EXPECT_EQ(MachineStatus().SpindleStatus, 0);
  EXPECT_FALSE(MachineStatus().ProgramFinished);

  const OperatorControlsRecord& controls = OperatorControls();
  EXPECT_FALSE(controls.SpindleOn || controls.Water || controls.Air || controls.Light || controls.HandwheelMode);
  // Back from 56 to 54, the number of the G54 work system.
  EXPECT_EQ(controls.WorkSystem, 54);

  const AlarmFlagsRecord& alarms = AlarmFlags();
  EXPECT_EQ(alarms.EStopActive, 0);
  EXPECT_FALSE(alarms.LimitAlarm || alarms.SpindleFault || alarms.ServoFault || alarms.ProgramOutsideTravel);
  EXPECT_EQ(alarms.LimitLatch, 2);  // an input still active is not reported twice
  EXPECT_EQ(alarms.ServoFaultLatch, 1);

  EXPECT_FALSE(SimulationState().Running);
  EXPECT_EQ(SimulationState().RecordIndex, 0);
  const LineSelectionRecord& lines = LineSelection();
  EXPECT_FALSE(lines.Marker);
  // No selected line and no resume line are both written as -1, since 0 is a usable index; the
  // current line and the row counters go back to 0.
  EXPECT_EQ(lines.SelectedLine, -1);
  EXPECT_FALSE(lines.ResumeArmed);
  EXPECT_EQ(lines.ResumeLine, -1);
  EXPECT_EQ(lines.CurrentLine, 0);
  EXPECT_EQ(lines.FirstVisibleRow, 0);
  EXPECT_EQ(lines.VisibleRows, 0);
  EXPECT_EQ(lines.ReanchorCounter, 0);
  EXPECT_EQ(CachedWorkOrigin().X, 0.0);
  EXPECT_EQ(CachedWorkOrigin().Y, 0.0);

  const LoadedProgramRecord& program = LoadedProgram();
  EXPECT_EQ(program.Loaded, 0);
  EXPECT_FALSE(program.PartialParse);
  EXPECT_EQ(program.LineCount, 0u);
  EXPECT_EQ(program.CardBlockCount, 0u);
  EXPECT_EQ(program.ProgramPathAnsi[0], '\0');
  EXPECT_TRUE(ProgramBlocks().empty());
  EXPECT_TRUE(CardBlocks().empty());
  EXPECT_TRUE(ProgramLines().empty());
  EXPECT_TRUE(CurrentProgramFile().empty());
  EXPECT_EQ(JobName(), L"The file is not loaded !");
  // Two of the six extents stand for the record; they were -1 and 6 before the reset.
  EXPECT_EQ(ProgramExtents().MinX, 0.0);
  EXPECT_EQ(ProgramExtents().MaxZ, 0.0);
  EXPECT_EQ(ResumeFirstBlock(), 0);
}

// The test switches nothing on beforehand, so the commands must be sent whatever the records say.
// The spindle goes off first, then pause and handwheel, then outputs 0 to 7. Comparing the whole
// list also catches an extra or repeated call.
TEST_F(LinkReset, SwitchesTheCardsOutputsOffInOrder) {
  ResetRunStateOnConnect();
  EXPECT_EQ(Rec().calls, (std::vector<std::string>{"SPINDLE_RUN 0", "PAUSE_MAC 0", "HAND_WEEL 0", "OUT_CHANGE 0 0",
                                                   "OUT_CHANGE 1 0", "OUT_CHANGE 2 0", "OUT_CHANGE 3 0",
                                                   "OUT_CHANGE 4 0", "OUT_CHANGE 5 0", "OUT_CHANGE 6 0",
                                                   "OUT_CHANGE 7 0"}));
}

TEST_F(LinkReset, ReleasesJogKeysClearsTheViewAndHidesTheAlarmWindows) {
  ResetRunStateOnConnect();
  // These are the effects on the program's side, recorded apart from the card calls. The jog keys
  // are released before any of the view is touched.
  EXPECT_EQ(Rec().events, (std::vector<std::string>{"jog keys released", "path trail cleared", "tick counters",
                                                    "preview fitted off", "alarm windows hidden"}));
}

TEST_F(LinkReset, WithoutAnyCardEntryNothingIsCalled) {
  // With no entry table there is nothing to call, so a missing check for null would crash here.
  // The program's own state has to be reset all the same, with the spindle flag as the sample.
  UseCardEntries(nullptr);
  OperatorControls().SpindleOn = true;
  ResetRunStateOnConnect();
  EXPECT_FALSE(OperatorControls().SpindleOn);
}

}  // namespace
