// The safety core under the real tick: the predicates and the gate as the
// operator meets them, the stop path and its order, and a table of faults
// (each a scenario that was seen to go wrong) with the tick driver's
// invariants checked after every tick of every row.
#include "machine_safety.h"

#include "tick_driver.h"
#include "ui_texts.h"

namespace {

using tick_driver::C;
using tick_driver::CardCall;

class Safety : public tick_driver::TickDriver {};

// The stop path sends its commands in one fixed order.
TEST_F(Safety, StopPathSendsProgramAxesSpindleOutputsInThatOrder) {
  Connect();
  // Spindle and water are switched on first, so that the checks after the stop prove that it
  // cleared them.
  OperatorControls().SpindleOn = true;
  OperatorControls().Water = true;
  // Taken after Connect(), so the commands of the connection itself stay out of the list.
  const size_t from = Mark();
  StopMachine(StopCause::EmergencyStop);
  std::vector<std::string> sent;
  for (size_t i = from; i < C().calls.size(); ++i) sent.push_back(C().calls[i].Text());
  const std::vector<std::string> expected = {"PAUSE_MAC(1)",     "STOP_MAC()",       "FINISH_STOP(5)",
                                             "SET_SPINDLE_SPEED(0)", "SPINDLE_RUN(0)", "OUT_CHANGE(0,0)",
                                             "OUT_CHANGE(1,0)", "OUT_CHANGE(2,0)",  "HAND_WEEL(0)"};
  EXPECT_EQ(sent, expected);
  EXPECT_FALSE(OperatorControls().SpindleOn);
  EXPECT_FALSE(OperatorControls().Water) << "a set-point left on would come back with the next start";
  // Either language will do, as this test chooses none.
  EXPECT_TRUE(EventLogHas(L"MACHINE STOPPED") || EventLogHas(L"MAKİNE DURDURULDU"));
}

TEST_F(Safety, StopRefusedAsBusyIsSentAgainUntilTaken) {
  Connect();
  // The card turns the first two sends down: the one inside StopMachine and the one of the first
  // tick.
  C().refuse_busy["FINISH_STOP"] = 2;
  StopMachine(StopCause::LimitSensor);
  // The count is of what still waits to be taken, not of refusals so far: it stands at 1 now and
  // is back at 0 once the second tick gets through.
  EXPECT_EQ(RefusedStopCount(), 1);
  EXPECT_FALSE(StopsSeenOut());
  const size_t from = Mark();
  Tick();  // refused again
  Tick();  // taken
  // One send in each of the two ticks. The first send, inside StopMachine, lies before the mark
  // and is not counted.
  EXPECT_EQ(CallsNamed("FINISH_STOP", from).size(), 2u);
  EXPECT_EQ(RefusedStopCount(), 0);
  Tick();
  EXPECT_TRUE(StopsSeenOut());
}

TEST_F(Safety, StopsSeenOutWaitsForThePendingCommandsOrAnExchange) {
  struct Case {
    bool pending_bound;
  };
  // The first row has a card that can tell how many commands are pending, the second one that
  // cannot, so there the answer has to rest on elapsed exchanges.
  for (const Case c : {Case{true}, Case{false}}) {
    // Each row sets up and tears down by hand, on top of what the framework does around the test.
    // Both must therefore stand being run twice in a row.
    SetUp();
    // Set after SetUp() and before Connect(), so that the connection already meets the card in
    // this form.
    C().commands_pending_bound = c.pending_bound;
    Connect();
    StopMachine(StopCause::EmergencyStop);
    EXPECT_FALSE(StopsSeenOut()) << "pending bound " << c.pending_bound;
    Tick();  // the exchanges of 50 ms
    EXPECT_EQ(StopsSeenOut(), c.pending_bound) << "the library tells at once; without it two slow exchanges";
    // The fallback time in whole ticks. The cast rounds down, but the tick already run above comes
    // on top.
    Ticks(static_cast<int>(kStopFlushFallbackMs / tick_driver::kTickMs));
    EXPECT_TRUE(StopsSeenOut()) << "pending bound " << c.pending_bound;
    TearDown();
  }
}

TEST_F(Safety, ReadyNeedsConnectionPushRunningTickAndTheLibraryMajor) {
  // Asked before Connect(), so the missing connection is the reason that is told.
  EXPECT_FALSE(MachineReady());
  EXPECT_EQ(std::wstring(NotReadyReason().English), L"Card is not connected.");
  Connect();
  EXPECT_TRUE(MachineReady()) << ReasonText(NotReadyReason());
  NoteSupervisorRunning(false);
  EXPECT_FALSE(MachineReady());
  // The tick is given back before the push is taken away, so each refusal here has a single cause.
  NoteSupervisorRunning(true);
  NoteSettingsPushed(false);
  EXPECT_FALSE(MachineReady());
}

// Right after a connection, before the push starts the tick, the restore of
// the work zeros is only due: nothing is busy (closing asks no question).
TEST_F(Safety, AConnectionMomentsAgoIsNotBusyUntilTheTickRuns) {
  entries_ = tick_driver::Entries();
  UseCardEntries(&entries_);
  CardLinkState().Connected = true;
  ResetRunStateOnConnect();
  EXPECT_FALSE(MachineBusy()) << ReasonText(BusyReason());
  // Nothing but this flag changes between the two questions, so it alone turns the restore that is
  // due into a busy machine.
  NoteSupervisorRunning(true);
  EXPECT_TRUE(MachineBusy()) << "the restore writes on the tick's fourth pass";
  // Taken back so that a running tick is not left behind for whatever comes next.
  NoteSupervisorRunning(false);
}

TEST_F(Safety, LibraryOfAnotherMajorOrWithoutVersionMovesNothing) {
  struct Case {
    bool bound;
    uint32_t version;
    bool accepted;
  };
  // The upper half of the version decides: 0x00010004 carries 1 there and is accepted, 0x00020000
  // carries 2 and is not. In the last row the library has no version entry at all, which counts as
  // a refusal too.
  for (const Case c : {Case{true, 0x00010004, true}, Case{true, 0x00020000, false}, Case{false, 0, false}}) {
    SetUp();
    C().dll_version_bound = c.bound;
    C().dll_version = c.version;
    Connect();
    EXPECT_EQ(MachineReady(), c.accepted) << std::hex << c.version;
    // Connect() is called for a refused library as well; what has to stay shut is the gate, and
    // the reason must say so. The text is searched for a part, so its other words may change.
    if (!c.accepted) {
      EXPECT_FALSE(ActionAllowed(MachineAction::Jog));
      EXPECT_FALSE(ActionAllowed(MachineAction::SpindleOn));
      EXPECT_NE(std::wstring(NotReadyReason().English).find(L"will not move"), std::wstring::npos);
    }
    // Only the invariants' own cases may reach the card with a refused library.
    C().dll_version_bound = true;
    C().dll_version = 0x00010004;
    TearDown();
  }
}

// The gate: which action each alarm class and busy state leaves.
TEST_F(Safety, GateByAlarmClassAndBusyState) {
  Connect();
  // Each row changes the shared state in arrange and then asks the gate. An action in neither list
  // is not checked: the row of the moving axes, for one, says nothing about Start.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<MachineAction> allowed;
    std::vector<MachineAction> refused;
  };
  const std::vector<Case> cases = {
      {"nothing", [] {},
       {MachineAction::Start, MachineAction::Jog, MachineAction::HomeAll, MachineAction::SpindleOn,
        MachineAction::CoolantOn, MachineAction::ZeroKey, MachineAction::Mdi, MachineAction::Handwheel},
       {MachineAction::Unpause}},
      {"emergency stop", [] { AlarmFlags().EStopActive = 1; },
       {},
       {MachineAction::Start, MachineAction::Jog, MachineAction::HomeAll, MachineAction::SpindleOn,
        MachineAction::CoolantOn, MachineAction::AirOn, MachineAction::ZeroKey, MachineAction::Mdi,
        MachineAction::Probe, MachineAction::ToolChange, MachineAction::Handwheel, MachineAction::GoToOrigin}},
      {"servo fault", [] { AlarmFlags().ServoFault = true; }, {}, {MachineAction::Jog, MachineAction::HomeAll}},
      {"limit sensor", [] { AlarmFlags().LimitAlarm = true; },
       {MachineAction::Jog, MachineAction::HomeAll, MachineAction::ZeroKey},
       {MachineAction::Start, MachineAction::SpindleOn, MachineAction::CoolantOn, MachineAction::Mdi,
        MachineAction::GoToOrigin, MachineAction::Probe, MachineAction::Handwheel}},
      {"program outside travel", [] { AlarmFlags().ProgramOutsideTravel = true; },
       {MachineAction::Start, MachineAction::Jog, MachineAction::HomeAll, MachineAction::ZeroKey},
       {MachineAction::SpindleOn, MachineAction::Mdi}},
      {"paused run", [] {
         // A paused program keeps the running state and carries the pause as a flag of its own.
         // The spindle set-point then decides whether Unpause is left, as the next row shows.
         RunControl().RunState = kRunRunning;
         RunControl().Paused = true;
         OperatorControls().SpindleOn = true;
       },
       {MachineAction::Unpause, MachineAction::CoolantOn, MachineAction::AirOn},
       {MachineAction::Jog, MachineAction::HomeAll, MachineAction::Start, MachineAction::SpindleOn,
        MachineAction::ZeroKey, MachineAction::Mdi}},
      // The spindle switched off during the pause: going on would feed the
      // tool through the work with the spindle standing.
      {"paused run, spindle switched off", [] {
         RunControl().RunState = kRunRunning;
         RunControl().Paused = true;
         OperatorControls().SpindleOn = false;
       },
       {MachineAction::CoolantOn},
       {MachineAction::Unpause, MachineAction::SpindleOn}},
      {"G28 park", [] { RunControl().G28ParkStep = 4; }, {}, {MachineAction::Start, MachineAction::Jog}},
      {"work zero restore pending", [] { RequestWorkZeroRestore(); }, {}, {MachineAction::Start, MachineAction::ZeroKey}},
      {"axes moving", [] { C().moving[0] = true; }, {MachineAction::Jog}, {MachineAction::ZeroKey}},
  };
  for (const Case& c : cases) {
    // Copies, not references: arrange writes into the live records, and these bring them back
    // before the next row.
    const AlarmFlagsRecord alarms = AlarmFlags();
    const RunControlRecord run = RunControl();
    const OperatorControlsRecord controls = OperatorControls();
    c.arrange();
    for (MachineAction a : c.allowed)
      EXPECT_TRUE(ActionAllowed(a)) << c.name << ": action " << int(a) << " " << std::string(ReasonText(ActionRefusal(a)).begin(), ReasonText(ActionRefusal(a)).end());
    for (MachineAction a : c.refused) {
      EXPECT_FALSE(ActionAllowed(a)) << c.name << ": action " << int(a);
      // A refusal without a reason would leave the operator with a dead key, so each refused
      // action must also name one.
      EXPECT_TRUE(ActionRefusal(a).Any()) << c.name;
    }
    AlarmFlags() = alarms;
    RunControl() = run;
    OperatorControls() = controls;
    // The card's moving axis and the work offsets lie outside the three saved records and are put
    // back on their own.
    C().moving[0] = false;
    ResetWorkOffsetsForTest();
    Ticks(2);  // the axes stand still again for the next case's zero key
  }
}

TEST_F(Safety, RefusalBeepsAndTellsTheReasonInBothLanguages) {
  Connect();
  AlarmFlags().EStopActive = 1;
  // 0 is Turkish and 1 is English.
  for (int language : {0, 1}) {
    ApplyUiLanguage(language);
    // Log and beeps are emptied in each pass, otherwise the second language could pass on what the
    // first left.
    ClearEventLogLines();
    Beeps() = 0;
    EXPECT_FALSE(AllowOrRefuse(MachineAction::SpindleOn));
    EXPECT_EQ(Beeps(), 1);
    EXPECT_TRUE(EventLogHas(language == 1 ? L"Emergency stop is pressed." : L"Acil stop basılı."));
  }
  // Leaves English set, the language whose texts the other tests compare.
  ApplyUiLanguage(1);
}

TEST_F(Safety, JogSpeedCreepsOnlyUnderARecoverableAlarm) {
  Connect();
  EXPECT_EQ(AllowedJogSpeed(2000), 2000);
  AlarmFlags().LimitAlarm = true;
  EXPECT_EQ(AllowedJogSpeed(2000), 300) << "10 % of the 3000 mm/min jog velocity";
  // The alarm sets a ceiling and not a factor: 2000 is cut to 300, while 100 lies below it and
  // passes unchanged instead of becoming 10.
  EXPECT_EQ(AllowedJogSpeed(100), 100);
}

TEST_F(Safety, CloseLinkWithStopsWaitsForThemThenCloses) {
  Connect();
  OperatorControls().SpindleOn = true;
  // The card's own spindle is set running besides the operator's set-point, so the check below
  // reads what reached the card and not what the program believes.
  C().spindle = true;
  const size_t from = Mark();
  CloseLinkWithStops(StopCause::Shutdown);
  const std::vector<CardCall> closes = CallsNamed("CONNECT_TO_CLOSE", from);
  // Exactly one close: none would leave the link open, and a second would close it twice.
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_FALSE(C().spindle);
  EXPECT_EQ(C().pending, 0) << "every stop went out before the close";
  EXPECT_FALSE(CardLinkState().Connected);
}

}  // namespace
