// The start sequence against a scripted card and a driven clock: the START
// request, each pre-start check and its confirmation, acknowledgements, the
// preparation, the re-parse rule, the Z lift and its wait, the arrival check
// and the parse-error texts.
#include "start_sequence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "config_file.h"
#include "event_log.h"
#include "machine_operations.h"
#include "program_loader.h"
#include "runtime_settings.h"
#include "sequence_fakes.h"
#include "tool_setup.h"

namespace {

using StartSequence = SequenceTest;

// Steps until the run state leaves 10..17 or the step count is spent,
// advancing the clock by one supervisor tick each time.
void TickStart(int ticks = 40) {
  // Both ends of a start leave the range: success goes to running, a cancelled start goes back to
  // idle. A caller can therefore assert the final state straight after the call. Forty ticks of 50
  // ms cover 2 s of driven time.
  for (int i = 0; i < ticks && RunControl().RunState >= kRunStartRequested && RunControl().RunState <= kRunStartWaitLift;
       ++i) {
    StartSequenceStep();
    // The clock moves after the step, so the first step still sees the time the caller left
    // behind.
    fake::State().now += 50;
  }
}

// Four operations that are not a program run, each marked busy by one field of the run control
// record. The beep is the operator's only answer here: the run state stays idle, so no later tick
// can pick the request up.
TEST_F(StartSequence, StartWhileAnotherOperationIsBusyBeepsAndChangesNothing) {
  const std::function<void()> busy[] = {
      [] { RunControl().MdiStep = 3; },
      [] { RunControl().ToolChangePhase = 1; },
      [] { RunControl().CardRequestedTool = 2; },
      [] { RunControl().ProbeStep = 1; },
  };
  for (const auto& make_busy : busy) {
    // Without a fresh state the previous operation would still be busy and its beep would add to
    // the count, so the expected single beep would not belong to this case.
    Reset();
    make_busy();
    OnStartCommand();
    EXPECT_EQ(Run(), kRunIdle);
    EXPECT_EQ(fake::State().beeps, 1);
  }
}

// Unlike the busy operations above, a START during a run is ignored without a beep. From idle the
// command only sets the requested state; the checks and card commands follow in StartSequenceStep.
TEST_F(StartSequence, StartWhileRunningDoesNothingAndIdleStartIsRequested) {
  RunControl().RunState = kRunRunning;
  OnStartCommand();
  EXPECT_EQ(Run(), kRunRunning);
  EXPECT_EQ(fake::State().beeps, 0);
  RunControl().RunState = kRunIdle;
  OnStartCommand();
  EXPECT_EQ(Run(), kRunStartRequested);
}

// An armed resume line diverts the START before the run state is touched, so the run state is
// still idle while the resume's own question stands open.
TEST_F(StartSequence, StartWithAnArmedLineGoesToTheResume) {
  ProgramLines().assign(10, L"G1 X1 F100");
  SetResumeLine(4);
  OnStartCommand();
  // The resume's confirmation is the first box; unanswered, nothing is parsed.
  ASSERT_EQ(fake::State().boxes.size(), 1u);
  EXPECT_EQ(fake::State().boxes[0].caption, L"Resume From Line");
  EXPECT_EQ(Run(), kRunIdle);
  EXPECT_TRUE(fake::State().parses.empty());
}

// One row of the table below: arrange produces exactly one failing condition on a fresh state, and
// kind is the ConfirmKind which that failure must raise.
struct CheckCase {
  const char* name;
  std::function<void()> arrange;
  int32_t kind;
  std::function<void()> acknowledge;  // the acknowledgement that skips this check
};

// Program top 10 mm in work Z, Z at work 0 and machine -8: 2 mm above machine Z 0.
void ProgramRisesAboveMachineTop() {
  // The homed flag is part of the arrangement, because the Z limit check is skipped on an unhomed
  // machine.
  MachineStatus().Homed = true;
  ProgramExtents().MaxZ = 10;
  CardBlocks().assign(1, fake::Block(0, 0, 10));
  LoadedProgram().CardBlockCount = 1;
  LivePositions().Machine[2] = -8;
}

// Each row is driven twice. The first request must fail and fall back to idle with the matching
// confirmation; the second, with the acknowledgement set, must run through to the end.
TEST_F(StartSequence, EachFailedCheckRaisesItsConfirmationAndItsAcknowledgementSkipsIt) {
  const CheckCase cases[] = {
      {"work zero drift",
       [] {
         SetSettingFlag(20, true);
         // The setting counts thousandths of a millimetre: 100000 is 100.000 mm, so a machine X of
         // 100.06 gives a drift of 0.06 mm.
         SetSettingValue(37, 100000);
         LivePositions().Machine[0] = 100.06f;
       },
       2, [] { StartAcknowledgements().WorkZeroAck = true; }},
      {"start tool", [] { OperatorControls().ActiveTool = 3; }, 1,
       [] { StartAcknowledgements().StartToolAck = true; }},
      {"z upper limit", ProgramRisesAboveMachineTop, 5, [] { StartAcknowledgements().ZLimitAck = true; }},
      {"park without homing", [] { SetSettingFlag(7, true); }, 6, [] { StartAcknowledgements().ParkAck = true; }},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    int mainRedraws = 0;
    // The redraw hook is a lambda without captures and cannot reach the local count, so it goes
    // through a static pointer.
    static int* counter = nullptr;
    // mainRedraws is a new variable in every pass, so the pointer has to be set again each time.
    counter = &mainRedraws;
    Screen().Redraw = [](PanelId panel, bool) {
      if (panel == PanelId::Main) ++*counter;
    };
    c.arrange();
    SendToolSetupThroughCard();  // an active tool change must not call for a parse here
    // Set directly instead of through OnStartCommand, so that the test exercises the checks alone
    // and not the busy rules of the command.
    RunControl().RunState = kRunStartRequested;
    StartSequenceStep();
    EXPECT_EQ(RunControl().ConfirmKind, c.kind);
    // A failed check does not hold the request open. The answer to the confirmation has to request
    // the start again, as the second half of this loop does.
    EXPECT_EQ(Run(), kRunIdle);
    EXPECT_EQ(mainRedraws, 1);
    EXPECT_FALSE(fake::Called("START_MAC"));

    // Acknowledged once: the start goes through and the acknowledgement is used up.
    RunControl().ConfirmKind = 0;
    c.acknowledge();
    RunControl().RunState = kRunStartRequested;
    // More than one step is needed here, because after the checks the start still has to lift Z
    // and wait at least 60 ms.
    TickStart();
    EXPECT_EQ(RunControl().ConfirmKind, 0);
    EXPECT_EQ(Run(), kRunRunning);
    const StartAcknowledgementsRecord& acks = StartAcknowledgements();
    // All four flags are tested together, since passing the checks clears the whole record and not
    // just the flag this row had set.
    EXPECT_FALSE(acks.StartToolAck || acks.WorkZeroAck || acks.ZLimitAck || acks.ParkAck);
  }
}

// A missing program ends the request like any failed check: confirmation 7 is raised and the run
// state returns to idle.
TEST_F(StartSequence, NoProgramLoadedRaisesFileNotFound) {
  LoadedProgram().Loaded = 0;
  RunControl().RunState = kRunStartRequested;
  StartSequenceStep();
  EXPECT_EQ(RunControl().ConfirmKind, 7);
  EXPECT_EQ(Run(), kRunIdle);
}

// Two conditions fail at once here. The work zero drift (kind 2) is reported before the start tool
// (kind 1), and acknowledging the first must not let the second slip through.
TEST_F(StartSequence, ChecksRunInOrderAndTheNextCheckStillFiresAfterAnAcknowledgement) {
  SetSettingFlag(20, true);
  SetSettingValue(37, 100000);
  LivePositions().Machine[0] = 100.06f;
  OperatorControls().ActiveTool = 3;
  SendToolSetupThroughCard();
  RunControl().RunState = kRunStartRequested;
  StartSequenceStep();
  EXPECT_EQ(RunControl().ConfirmKind, 2);
  // 100.06 less the stored 100.000 leaves 0.06. The tolerance is there because 100.06 has no exact
  // float value.
  EXPECT_NEAR(LastWorkZeroDrift().X, 0.06, 1e-4);
  RunControl().ConfirmKind = 0;
  StartAcknowledgements().WorkZeroAck = true;
  // The first failure put the run state back to idle, so the checks begin again from the first
  // one; the acknowledgement carries the request past the drift.
  RunControl().RunState = kRunStartRequested;
  StartSequenceStep();
  EXPECT_EQ(RunControl().ConfirmKind, 1);
  // The acknowledgement stays until the checks pass or the operator cancels.
  EXPECT_TRUE(StartAcknowledgements().WorkZeroAck);
}

// Tool 3 alone would raise confirmation 1, as the table test shows. The tool change in the program
// is what lets this start pass.
TEST_F(StartSequence, StartToolCheckPassesWithAToolChangeInTheProgramOrT1Down) {
  OperatorControls().ActiveTool = 3;
  // A tool change need not stand at the beginning of the program: this one is the seventh block.
  ProgramBlocks()[6].Kind = 6;
  // A left-over start tool, set so that the check has something to clear.
  SetStartTool(4);
  SendToolSetupThroughCard();
  RunControl().RunState = kRunStartRequested;
  StartSequenceStep();
  EXPECT_EQ(RunControl().ConfirmKind, 0);
  EXPECT_EQ(StartTool(), 0);  // the check clears it first
}

// The confirmation needs the program top in both systems. Work 10 becomes machine 10 + (-8) = 2,
// because Z stands at work 0 and machine -8.
TEST_F(StartSequence, ZLimitStoresTheProgramTopForTheConfirmation) {
  ProgramRisesAboveMachineTop();
  RunControl().RunState = kRunStartRequested;
  StartSequenceStep();
  EXPECT_EQ(RunControl().ConfirmKind, 5);
  EXPECT_DOUBLE_EQ(ZLimitProgramMaxZ(), 10.0);
  EXPECT_DOUBLE_EQ(ZLimitProgramTopZ(), 2.0);
}

TEST_F(StartSequence, ZLimitIsNotCheckedOnAnUnhomedMachine) {
  ProgramRisesAboveMachineTop();
  // Must follow the helper, which sets the flag. Everything else still describes a program that is
  // 2 mm too high, so the missing homing is the sole reason the check passes.
  MachineStatus().Homed = false;
  RunControl().RunState = kRunStartRequested;
  StartSequenceStep();
  EXPECT_EQ(RunControl().ConfirmKind, 0);
  EXPECT_EQ(Run(), kRunStartLift);
}

// Leaves traces of an earlier run in every record the preparation touches, then takes a single
// step. That step must do the checks and the whole preparation and stop short of the lift.
TEST_F(StartSequence, PassedChecksPrepareOutputsAndOverrides) {
  OperatorControls().Water = true;
  OperatorControls().HandwheelMode = true;
  OperatorControls().SpindleOverride = 80;
  RunControl().Paused = true;
  RunControl().StopSequence = 3;
  AlarmFlags().SpindleFaultLatch = 1;
  // Not needed by any failing check here; it shows that an unused acknowledgement does not survive
  // into the next start.
  StartAcknowledgements().ParkAck = true;
  AddEventLogLine(L"old", kEventNote);
  RunControl().RunState = kRunStartRequested;
  StartSequenceStep();
  EXPECT_EQ(Run(), kRunStartLift);
  EXPECT_FALSE(StartAcknowledgements().ParkAck);
  EXPECT_TRUE(EventLogLines().empty());
  // The override of 80 is not carried over. The percentage shown and the slider position must move
  // with it, or the panel would disagree with the value in use.
  EXPECT_EQ(OperatorControls().SpindleOverride, 100);
  EXPECT_EQ(OperatorControls().SpindlePercent, 100);
  EXPECT_EQ(SpindleSliderPosition(), 250);
  EXPECT_FALSE(OperatorControls().HandwheelMode);
  EXPECT_FALSE(RunControl().Paused);
  EXPECT_EQ(RunControl().StopSequence, 0);
  EXPECT_EQ(AlarmFlags().SpindleFaultLatch, 0);
  // Comparing the whole list fixes the order as well: handwheel off, pause released, then output 1
  // for the water that was switched on.
  const std::vector<std::string> expected = {"HAND_WEEL 0", "PAUSE_MAC 0", "OUT_CHANGE 1 1"};
  EXPECT_EQ(fake::State().calls, expected);  // no air, no parse, no spindle yet
}

// The start compares the current tool setup with the one of the last parse. The first start finds
// no difference and leaves the parser alone, the second finds a changed offset and parses before
// it goes on.
TEST_F(StartSequence, ReparsesOnlyWhenTheToolSetupChangedSinceTheLastParse) {
  // What the fake parser will deliver. It differs from the blocks already loaded, so the
  // assertions below can tell whether the new result was taken over.
  fake::State().whole = {fake::Block(1, 2, 3), fake::Block(4, 5, 6)};
  RunControl().RunState = kRunStartRequested;
  TickStart();
  EXPECT_EQ(Run(), kRunRunning);
  EXPECT_TRUE(fake::State().parses.empty());

  RunControl().RunState = kRunIdle;
  SetSettingValue(22, 1500);  // a stored T2 offset
  RunControl().RunState = kRunStartRequested;
  TickStart();
  EXPECT_EQ(Run(), kRunRunning);
  ASSERT_EQ(fake::State().parses.size(), 1u);
  EXPECT_EQ(fake::State().parses[0].first, file_->Ansi());
  // The second value is the block the parse begins from; 0 asks for the whole program.
  EXPECT_EQ(fake::State().parses[0].second, 0u);
  ASSERT_EQ(CardBlocks().size(), 2u);
  EXPECT_EQ(CardBlocks()[1].Z, 6.0);
  EXPECT_EQ(LoadedProgram().CardBlockCount, 2u);
  // Storing the new hash closes the circle: without it the next start would see a change again and
  // parse once more.
  EXPECT_EQ(SentToolStateHash(), ToolStateHash(1));
}

// The changed tool calls for a parse, which the fake refuses. The start must end there with the
// parser's own reason in the box and nothing started on the card.
TEST_F(StartSequence, RefusedReparseCancelsTheStartWithTheReason) {
  OperatorControls().ActiveTool = 2;
  // The tool change keeps the start tool check from stopping the request earlier, so that it
  // reaches the parse.
  ProgramBlocks()[0].Kind = 6;
  fake::State().whole_parse_result = 0;  // the library's answer to a refused file
  fake::State().error_code = 3;
  fake::State().error_line = 4;
  RunControl().RunState = kRunStartRequested;
  StartSequenceStep();
  EXPECT_EQ(Run(), kRunIdle);
  ASSERT_EQ(fake::State().boxes.size(), 1u);
  EXPECT_EQ(fake::State().boxes[0].text,
            L"Start cancelled: the program could not be re-parsed.\nLine 5: G20 (inch) is not supported. Post in "
            L"millimetres (G21).");
  EXPECT_EQ(fake::State().boxes[0].caption, L"Start");
  EXPECT_EQ(fake::State().boxes[0].flags, kBoxOk | kBoxIconError);
  EXPECT_FALSE(fake::Called("START_MAC"));
}

TEST_F(StartSequence, APartialParseIsUndoneBeforeAnOrdinaryStart) {
  // The tool setup is unchanged, so this flag alone must bring about the parse. An ordinary start
  // would otherwise run just the part left over from a resume.
  LoadedProgram().PartialParse = true;
  ResumeFirstBlock() = 7;
  RunControl().RunState = kRunStartRequested;
  StartSequenceStep();
  ASSERT_EQ(fake::State().parses.size(), 1u);
  EXPECT_EQ(fake::State().parses[0].second, 0u);
  EXPECT_FALSE(LoadedProgram().PartialParse);
  // The first block must go back to 0 together with the flag, because block numbers are counted
  // from the beginning again after a whole parse.
  EXPECT_EQ(ResumeFirstBlock(), 0);
  EXPECT_EQ(Run(), kRunStartLift);
}

// A changed file is refused even though no new parse is due, and the refusal sticks until the
// program is loaded again.
TEST_F(StartSequence, AFileChangedSinceItWasLoadedIsRefusedUntilItIsLoadedAgain) {
  const std::string loaded(10, '\n');
  // The loaded text is kept at the front, so that it is the added line which makes the difference.
  file_->Rewrite(loaded + "G1 X500\n");
  RunControl().RunState = kRunStartRequested;
  TickStart();
  EXPECT_EQ(Run(), kRunIdle);
  // The refusal comes before the parser is called, so the blocks on the card stay those of the
  // load.
  EXPECT_TRUE(fake::State().parses.empty());
  EXPECT_FALSE(fake::Called("START_MAC"));
  ASSERT_EQ(fake::State().boxes.size(), 1u);
  EXPECT_EQ(fake::State().boxes[0].text,
            L"Start cancelled: The G-code file has changed since it was loaded, or cannot be read: load it again.");

  // Put back as it was: still refused, the operator has not loaded it again.
  file_->Rewrite(loaded);
  RunControl().RunState = kRunStartRequested;
  TickStart();
  EXPECT_EQ(Run(), kRunIdle);
  // The second attempt is refused with a box of its own, not silently.
  EXPECT_EQ(fake::State().boxes.size(), 2u);

  // Drops the remembered state of the loaded file. Together with the load below it lifts the
  // refusal.
  ResetLoadedFileForTest();
  ASSERT_TRUE(LoadProgramText(CurrentProgramFile()));
  RunControl().RunState = kRunStartRequested;
  TickStart();
  EXPECT_EQ(Run(), kRunRunning);
}

// Size and time serve as the quick comparison. When they agree, a start without a parse goes
// through; a start that has to read the file again compares the content and refuses.
TEST_F(StartSequence, AReparseComparesTheContentEvenWhenSizeAndTimeAgree) {
  // Taken before the rewrite, which would change it, and put back afterwards.
  const auto time = std::filesystem::last_write_time(file_->Path());
  file_->Rewrite(std::string(9, '\n') + "X");  // same size
  std::filesystem::last_write_time(file_->Path(), time);
  // Nothing to parse again: the card runs the parse of the load, which is what the operator sees.
  RunControl().RunState = kRunStartRequested;
  TickStart();
  EXPECT_EQ(Run(), kRunRunning);

  RunControl().RunState = kRunIdle;
  SetSettingValue(22, 1500);  // the tool setup changed: the file is read again
  RunControl().RunState = kRunStartRequested;
  TickStart();
  EXPECT_EQ(Run(), kRunIdle);
  // The content is compared before the parser sees it, so no block of the altered text can reach
  // the card.
  EXPECT_TRUE(fake::State().parses.empty());
  EXPECT_TRUE(LoadedFileChangedSinceLoad());
}

TEST_F(StartSequence, AReparsedProgramOutsideTheTravelIsRefused) {
  // Settings 9, 10 and 11 hold the travel of X, Y and Z in millimetres.
  SetSettingValue(9, 1000);
  SetSettingValue(10, 600);
  SetSettingValue(11, 200);
  // The travel takes effect through the run-time copies, which this call renews from the settings.
  LoadRuntimeSettings();
  // The centre of the 1000 mm travel is 500, so X 900 lands at 500 + 900 = 1400.
  fake::State().whole = {fake::Block(0, 0, 5), fake::Block(900, 0, 5)};  // from the table's centre: 400 mm too far
  // Changes the tool setup, which makes the start parse again and so receive the blocks that reach
  // too far.
  SetSettingValue(22, 1500);
  RunControl().RunState = kRunStartRequested;
  TickStart();
  EXPECT_EQ(Run(), kRunIdle);
  // The extents come from the new parse even though the start is refused, so what is displayed
  // matches the blocks that caused the refusal.
  EXPECT_EQ(ProgramExtents().MaxX, 900.0);
  EXPECT_TRUE(AlarmFlags().ProgramOutsideTravel);
  ASSERT_EQ(fake::State().boxes.size(), 1u);
  EXPECT_EQ(fake::State().boxes[0].text, L"Start refused: X axis: the program leaves the travel of the machine.");
  EXPECT_FALSE(fake::Called("START_MAC"));
}

// Two early exits of the step. A home-all in progress drops the start back to idle; a card that
// already executes moves the state to running without another START_MAC.
TEST_F(StartSequence, HomingOrGoToOriginDropsTheRequestAndAnExecutingCardMeansRunning) {
  RunControl().RunState = kRunStartWaitLift;
  RunControl().HomeAllSequence = 2;
  StartSequenceStep();
  EXPECT_EQ(Run(), kRunIdle);
  RunControl().HomeAllSequence = 0;
  RunControl().RunState = kRunStartRequested;
  CardRunState() = kCardExecuting;
  StartSequenceStep();
  EXPECT_EQ(Run(), kRunRunning);
  // Covers both steps above: neither exit sends a command.
  EXPECT_TRUE(fake::State().calls.empty());
}

// Positions of Z before the lift, in work and machine coordinates, and the command text expected
// from them.
struct LiftCase {
  const char* name;
  float workZ, machineZ;
  bool homed;
  const char* move;  // the lift command, or null for none
};

TEST_F(StartSequence, LiftHeightByWhereZStands) {
  // In the third row work lies 1 mm below machine (-4 against -3), so machine -0.5 is work -1.5,
  // which replaces the 5 mm target. In the last row the same limit is work -0.1, already below Z
  // at 0, and no move is sent.
  const LiftCase cases[] = {
      {"above the work zero: by 1 mm", 2.0f, -50.0f, false, "MOVE_POS 2 500 3.000"},
      {"below the work zero: to 5 mm above it", -4.0f, -50.0f, false, "MOVE_POS 2 500 5.000"},
      {"homed near the top: limited to 0.5 mm below machine Z 0", -4.0f, -3.0f, true, "MOVE_POS 2 500 -1.500"},
      {"homed at the top: no move", 0.0f, -0.4f, true, nullptr},
  };
  for (const LiftCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    LivePositions().Work[2] = c.workZ;
    LivePositions().Machine[2] = c.machineZ;
    MachineStatus().Homed = c.homed;
    RunControl().RunState = kRunStartLift;
    StartSequenceStep();
    // The sequence goes on to the wait even when there is nothing to lift, so the minimum delay
    // applies to every start.
    EXPECT_EQ(Run(), kRunStartWaitLift);
    EXPECT_EQ(fake::CountOf("MOVE_POS"), c.move ? 1 : 0);
    if (c.move) {
      EXPECT_TRUE(fake::Called(c.move));
    }
  }
}

// The fake's Z arrives at once, which leaves the minimum time as the one thing holding START_MAC
// back: not at 59 ms, but at 60.
TEST_F(StartSequence, StartFollowsTheLiftAfterAtLeast60Ms) {
  RunControl().RunState = kRunStartLift;
  StartSequenceStep();
  Advance(59);
  StartSequenceStep();
  EXPECT_EQ(Run(), kRunStartWaitLift);
  EXPECT_FALSE(fake::Called("START_MAC"));
  Advance(1);
  StartSequenceStep();
  EXPECT_EQ(Run(), kRunRunning);
  EXPECT_TRUE(OperatorControls().SpindleOn);
  // The lift command stands before these three. START_MAC leads, and the output and the spindle
  // follow in the same step.
  const std::vector<std::string> tail(fake::State().calls.end() - 3, fake::State().calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"START_MAC", "OUT_CHANGE 0 1", "SPINDLE_RUN 1"}));
}

TEST_F(StartSequence, StartWaitsWhileZMovesAndGivesUpOnAZThatStandsShort) {
  // Keeps the fake from placing Z at its target, so the test decides where Z stands.
  fake::State().move_arrives = false;
  LivePositions().Work[2] = 2.0f;
  RunControl().RunState = kRunStartLift;
  StartSequenceStep();
  fake::State().axis_status[2] = 1;
  // Twenty ticks are 1000 ms, well past the 300 ms after which a Z at rest would be given up.
  for (int i = 0; i < 20; ++i) {
    Advance(50);
    StartSequenceStep();
  }
  EXPECT_EQ(Run(), kRunStartWaitLift);  // a moving Z is waited for
  // Z stops 0.05 mm short, long after the command: given up at once.
  fake::State().axis_status[2] = 0;
  LivePositions().Work[2] = 2.95f;
  // The clock has not moved since the last step. The 300 ms are counted from the lift command and
  // not from the moment Z stopped, so one step is enough.
  StartSequenceStep();
  EXPECT_EQ(Run(), kRunIdle);
  ASSERT_EQ(fake::State().boxes.size(), 1u);
  EXPECT_EQ(fake::State().boxes[0].text,
            L"Start cancelled: machine was not moved.\nZ axis did not reach its target (target 3.000, position "
            L"2.950).");
  EXPECT_EQ(fake::State().boxes[0].flags, kBoxOk | kBoxIconWarning);
  EXPECT_FALSE(fake::Called("START_MAC"));
}

// The limit is exclusive: at exactly 300 ms the sequence still waits, at 301 ms it gives up. The
// delay gives Z time to show that it has begun to move.
TEST_F(StartSequence, AZStandingShortIsGivenUp300MsAfterTheCommandAtTheEarliest) {
  fake::State().move_arrives = false;
  LivePositions().Work[2] = 2.0f;
  RunControl().RunState = kRunStartLift;
  StartSequenceStep();
  LivePositions().Work[2] = 2.95f;
  Advance(300);
  StartSequenceStep();
  EXPECT_EQ(Run(), kRunStartWaitLift);
  Advance(1);
  StartSequenceStep();
  EXPECT_EQ(Run(), kRunIdle);
  EXPECT_EQ(fake::State().boxes.size(), 1u);
}

// The lift is refused as it is sent, so the start is cancelled in that same step. The target in
// the text is the present 2.000 plus the 1 mm lift.
TEST_F(StartSequence, RefusedLiftCancelsWithTheAxisBusyBox) {
  fake::State().move_result = 1;
  LivePositions().Work[2] = 2.0f;
  RunControl().RunState = kRunStartLift;
  StartSequenceStep();
  EXPECT_EQ(Run(), kRunIdle);
  ASSERT_EQ(fake::State().boxes.size(), 1u);
  EXPECT_EQ(fake::State().boxes[0].text,
            L"Start cancelled: Z command was not accepted (axis busy).\nZ axis did not reach its target (target "
            L"3.000, position 2.000).");
}

// 1 is the library's busy (a command with fields in the block slots still
// on its way), -1 a refusal of another library: neither started anything.
TEST_F(StartSequence, ARefusedStartMacIsRepeatedOnTheNextTick) {
  for (const int refused : {-1, 1}) {
    SCOPED_TRACE(refused);
    // The passes share one fixture, so the sequence's memory of the refusal, the recorded calls
    // and the spindle flag are put back by hand.
    ResetStartSequenceStateForTest();
    fake::State().calls.clear();
    OperatorControls().SpindleOn = false;
    fake::State().start_result = refused;
    RunControl().RunState = kRunStartLift;
    StartSequenceStep();
    Advance(60);
    StartSequenceStep();
    // A refusal keeps the start waiting, and the spindle must not turn for a program that the card
    // has not accepted.
    EXPECT_EQ(Run(), kRunStartWaitLift);
    EXPECT_FALSE(OperatorControls().SpindleOn);
    EXPECT_FALSE(fake::Called("SPINDLE_RUN 1"));
    fake::State().start_result = 0;
    Advance(50);
    StartSequenceStep();
    EXPECT_EQ(Run(), kRunRunning);
    // One refused attempt and one accepted: the command is repeated once per tick, not several
    // times within a step.
    EXPECT_EQ(fake::CountOf("START_MAC"), 2);
  }
}

TEST_F(StartSequence, AStartMacRefusedFor2SecondsCancelsTheStartWithTheReason) {
  fake::State().start_result = 1;
  RunControl().RunState = kRunStartLift;
  StartSequenceStep();
  Advance(60);
  StartSequenceStep();  // the first refusal
  // 39 ticks of 50 ms are 1950 ms since the first refusal, the last tick still inside the limit.
  // The next one reaches 2000 ms and cancels.
  for (int i = 0; i < 39; ++i) {
    Advance(50);
    StartSequenceStep();
  }
  EXPECT_EQ(Run(), kRunStartWaitLift);
  EXPECT_TRUE(fake::State().boxes.empty());
  Advance(50);
  StartSequenceStep();
  EXPECT_EQ(Run(), kRunIdle);
  ASSERT_EQ(fake::State().boxes.size(), 1u);
  EXPECT_EQ(fake::State().boxes[0].text, L"Start cancelled: the card did not take the start command (card busy).");
  EXPECT_FALSE(OperatorControls().SpindleOn);
  EXPECT_FALSE(fake::Called("SPINDLE_RUN 1"));
}

TEST_F(StartSequence, TurkishTextsUnlessEnglish) {
  // Language 0 selects the Turkish texts. Z stands at work 0, so the refused target is 1.000.
  ApplyUiLanguage(0);
  fake::State().move_result = 1;
  RunControl().RunState = kRunStartLift;
  StartSequenceStep();
  ASSERT_EQ(fake::State().boxes.size(), 1u);
  EXPECT_EQ(fake::State().boxes[0].caption, L"Başlatma");
  EXPECT_EQ(fake::State().boxes[0].text,
            L"Başlatma iptal: Z komutu kabul edilmedi (eksen meşgul).\nZ ekseni hedefe ulaşmadı (hedef 1.000, konum "
            L"0.000).");
}

TEST_F(StartSequence, ArrivalCheckTimesOutAfter120SecondsWhileMovingAcrossTheClockWrap) {
  // 256 ms before the 32-bit clock wraps. After 120000 ms it reads 119744, and just the unsigned
  // difference to the start tick still gives the true elapsed time.
  fake::State().now = 0xFFFFFF00u;
  fake::State().move_arrives = false;
  AxisWaitState().MoveStartTick = NowMs();
  ASSERT_TRUE(MoveAxisTo(0, 100, 1000, 100, 50.0));
  // A moving axis is exempt from the short limit for one at rest, which leaves the 120 s limit to
  // end the wait.
  fake::State().axis_status[0] = 1;
  Advance(120000);
  // The check answers 0 while under way, 1 on arrival and -1 on failure; FailedAxis names an axis
  // in the last case.
  EXPECT_EQ(CheckAxesAtTarget(), 0);
  EXPECT_EQ(AxisWaitState().FailedAxis, -1);
  Advance(1);
  EXPECT_EQ(CheckAxesAtTarget(), -1);
  EXPECT_EQ(AxisWaitState().FailedAxis, 0);
}

TEST_F(StartSequence, MoveToWhereTheAxisStandsSendsNothing) {
  LivePositions().Work[1] = 10.0f;
  // 0.015 mm away counts as being there. The call still succeeds, and the arrival check is
  // satisfied at once.
  EXPECT_TRUE(MoveAxisTo(1, 100, 1000, 100, 10.015));
  EXPECT_TRUE(fake::State().calls.empty());
  EXPECT_EQ(CheckAxesAtTarget(), 1);
}

TEST_F(StartSequence, ParseErrorTexts) {
  // The value carries a different detail for each code, and its formatting differs too: a column
  // and an error number lose their fraction (12.7 gives 12, 2.9 gives 2), while G38.2 keeps it.
  const struct {
    int code;
    double value;
    const wchar_t* text;
  } cases[] = {
      {1, 12.7, L"Line 8: unreadable expression (column 12). Bad number or unsupported character."},
      {6, 41, L"Line 8: G41 cutter compensation is not supported. Use computer-side compensation in CAM."},
      {8, 38.2, L"Line 8: unsupported G code: G38.2"},
      {10, 2.9, L"Line 8: arc could not be computed (error 2): chord longer than diameter, full circle with R, or "
                L"missing centre."},
      {42, 0, L"Line 8: error code 42"},
  };
  for (const auto& c : cases) {
    fake::State().error_code = c.code;
    fake::State().error_line = 7;
    fake::State().error_value = c.value;
    // Neither a line the parser reports nor the -1 for no line, so a call that left the variable
    // alone would be noticed.
    int line = -5;
    EXPECT_EQ(FormatGcodeParseError(&line), c.text);
    EXPECT_EQ(line, 7);
  }
  // With no error code there is no line to point to: the general text is returned, and the stale
  // error_line of 7 must not be handed out.
  fake::State().error_code = 0;
  int line = 3;
  EXPECT_EQ(FormatGcodeParseError(&line), L"The G-code file could not be parsed.");
  EXPECT_EQ(line, -1);
}

}  // namespace
