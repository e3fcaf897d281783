/*
 * Feeds typed lines to ExecuteMdiLine and steps MdiMotionStep on a recording card, checking the
 * calls, the step number, the status text and the history. A line is refused with an error text,
 * applied at once when it holds no motion, or turned into targets with the step set to 1. The
 * ticks then lead from step 1 towards 7 and back to 0, with a rising Z before XY and any other Z
 * move after it. The tests write the axis positions themselves and advance the time by ticks, so
 * each transition happens at a chosen moment.
 */
#include "mdi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_operations.h"
#include "motion_recording_card.h"

namespace {

// Static, so that the free function given to the screen service can reach it. It outlives a test,
// which is why ResetModule empties it.
std::vector<PanelId>& Redraws() {
  static std::vector<PanelId> redraws;
  return redraws;
}
void RecordRedraw(PanelId panel, bool) { Redraws().push_back(panel); }

class Mdi : public OnMotionCard {
 protected:
  // The base set-up goes first and the hook after it, so that nothing reset there can take the
  // hook away again.
  void SetUp() override {
    OnMotionCard::SetUp();
    Screen().Redraw = RecordRedraw;
  }
  void ResetModule() override {
    ResetMdiStateForTest();
    Redraws().clear();
  }

  // Runs a line that must be accepted; the calls it made are forgotten.
  static void Accept(const wchar_t* line) {
    std::wstring error;
    // A failed assertion leaves this helper but not the test that called it, so the test goes on
    // and its later checks may fail as a consequence.
    ASSERT_TRUE(ExecuteMdiLine(line, error)) << error;
    Calls().clear();
  }
  // The time moves before the step runs, so the step already sees the new time. One call is one
  // pass of the motion sequence.
  static void Tick(uint32_t ms = 50) {
    Advance(ms);
    MdiMotionStep();
  }
  // The soft limits are applied with this flag set; without it a target beyond them is accepted.
  static void Homed() { MachineStatus().Homed = true; }
};

// --- Refusals ----------------------------------------------------------------

struct BusyCase {
  const char* name;
  // A plain function pointer, so the rows can use lambdas without captures and work on the shared
  // state.
  void (*prepare)();
  const wchar_t* error;
};

// Rows that set two conditions at once fix which reason wins: a lost connection and an emergency
// stop come before a running program, a program and homing before an MDI move, and an MDI move
// before a probe.
TEST_F(Mdi, BusyMachineRefusesInOrderAndTouchesNothing) {
  // The reasons are the machine's one table (machine_safety.h).
  const BusyCase cases[] = {
      {"not connected", [] { CardLinkState().Connected = false; RunControl().RunState = kRunRunning; },
       L"Card is not connected."},
      {"emergency stop", [] { AlarmFlags().EStopActive = 1; RunControl().RunState = kRunRunning; },
       L"Emergency stop is pressed."},
      {"limit sensor", [] { AlarmFlags().LimitAlarm = true; },
       L"Limit / home sensor is active: only homing and a slow jog."},
      {"program running", [] { RunControl().RunState = kRunRunning; RunControl().MdiStep = 2; },
       L"A program is running."},
      {"start requested", [] { RunControl().RunState = kRunStartRequested; }, L"A program is running."},
      {"home-all", [] { RunControl().HomeAllSequence = 2; RunControl().MdiStep = 2; }, L"Homing is in progress."},
      {"go-to-origin", [] { RunControl().GoToOriginStep = 3; }, L"Go-to-origin is in progress."},
      {"G28 park", [] { RunControl().G28ParkStep = 2; }, L"G28 park is in progress."},
      {"MDI motion", [] { RunControl().MdiStep = 4; RunControl().ProbeStep = 1; }, L"An MDI move is in progress."},
      {"tool change", [] { RunControl().ToolChangePhase = 1; }, L"A tool change is in progress."},
      {"card asks for a tool", [] { RunControl().CardRequestedTool = 2; }, L"A tool change is in progress."},
      {"probe", [] { RunControl().ProbeStep = 3; }, L"Probe is in progress."},
  };
  for (const BusyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a fresh, ready machine; otherwise the condition of an earlier row could
    // supply the reason.
    ResetMachineStateForTest();
    MakeMachineReadyForTest();
    UseCardEntries(nullptr);
    // Static because the table is handed over by address and has to outlive this pass of the loop.
    // It is filled once and serves all rows.
    static CardLibraryEntries entries = RecordingCardEntries();
    UseCardEntries(&entries);
    // Set before prepare runs, as the first row takes the connection away again.
    CardLinkState().Connected = true;
    c.prepare();
    std::wstring error;
    // The line carries a feed, a mode, a target and a spindle start, so the checks below would
    // show any word that took effect before the refusal: the mode stays 0, the feed 300 and the
    // spindle off.
    EXPECT_FALSE(ExecuteMdiLine(L"G1 F500 X10 M3", error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(MdiHistory().empty());
    EXPECT_EQ(MdiModalState().MotionMode, 0);
    EXPECT_EQ(MdiModalState().Feed, 300.0);
    EXPECT_FALSE(OperatorControls().SpindleOn);
  }
}

TEST_F(Mdi, TurkishRefusalWhenTheLanguageIsTurkish) {
  ApplyUiLanguage(0);
  CardLinkState().Connected = false;
  std::wstring error;
  EXPECT_FALSE(ExecuteMdiLine(L"X1", error));
  EXPECT_EQ(error, L"Kart bağlı değil.");
}

struct ParseRefusal {
  const wchar_t* line;
  const wchar_t* error;
};

// None of these may move, switch an output, enter the history or change the modal state.
TEST_F(Mdi, MalformedAndUnsupportedLinesAreRefusedWithoutEffect) {
  // A code with a fraction is refused and not rounded to its neighbour, so G1.4 does not run as
  // G1. Two G words clash when they set the same thing, as G90 and G91 do, while G90 G1 is
  // accepted elsewhere; a second M word is refused even for M3 M8. A number without a letter is
  // reported by the character where reading stopped: X1.2.3 gives the second point, and X10,5
  // gives the 5, as the comma is passed over. An exponent is refused before the range is looked
  // at, so X1e999 does not count as out of range.
  const ParseRefusal cases[] = {
      {L"G2 X10", L"Not supported in MDI: G2"},
      {L"G1.6 X10", L"Not supported in MDI: G1.6"},
      {L"G1.4 X10", L"Not supported in MDI: G1.4"},
      {L"G0.4 X1", L"Not supported in MDI: G0.4"},
      {L"G20 X1", L"Not supported in MDI: G20"},
      {L"G-1 X10", L"Not supported in MDI: G-1"},
      {L"M2.6", L"Not supported in MDI: M2.6"},
      {L"G1e9 X10", L"No exponent allowed in a number: G"},
      {L"G0 X1E5", L"No exponent allowed in a number: X"},
      {L"X1e2", L"No exponent allowed in a number: X"},
      {L"X1 X7", L"Repeated word: X"},
      {L"G0 X1 G1", L"Repeated word: G"},
      {L"G90 G91 X1", L"Repeated word: G"},
      {L"F100 X1 F200", L"Repeated word: F"},
      {L"S1000 M3 M8", L"Repeated word: M"},
      {L"N1 N2", L"Repeated word: N"},
      {L"X1001", L"Number out of range: X"},
      {L"G91 Y-800.5", L"Number out of range: Y"},
      {L"Z-101", L"Number out of range: Z"},
      {L"S24001", L"Number out of range: S"},
      {L"S-5", L"Number out of range: S"},
      {L"F60001", L"Number out of range: F"},
      {L"N1.5", L"Number out of range: N"},
      {L"T1", L"Unknown word: T"},
      {L"G1 X10 A5", L"Unknown word: A"},
      {L"X", L"Missing number after letter: X"},
      {L"X.", L"Missing number after letter: X"},
      {L"X-", L"Missing number after letter: X"},
      {L"X+-5", L"Missing number after letter: X"},
      {L"X- 5", L"Missing number after letter: X"},
      {L"XNAN", L"Missing number after letter: X"},
      {L"Xinf", L"Missing number after letter: X"},
      {L"X1e999", L"No exponent allowed in a number: X"},
      {L"X1e", L"No exponent allowed in a number: X"},
      {L"X1.2.3", L"Number without a letter: ."},
      {L"G1 Y5 Z", L"Missing number after letter: Z"},
      {L"X10,5", L"Number without a letter: 5"},
      {L"X1 0", L"Number without a letter: 0"},
      {L"G1 10", L"Number without a letter: 1"},
  };
  for (const ParseRefusal& c : cases) {
    // The line is narrowed character by character for the trace, which works because the lines
    // here are plain ASCII.
    SCOPED_TRACE(testing::Message() << std::string(c.line, c.line + std::wcslen(c.line)));
    std::wstring error;
    EXPECT_FALSE(ExecuteMdiLine(c.line, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(Calls().empty());
    // Nothing is reset between the rows, so an effect that slips through in one row also fails the
    // rows after it.
    EXPECT_EQ(RunControl().MdiStep, 0);
    EXPECT_TRUE(MdiHistory().empty());
    EXPECT_EQ(MdiModalState().MotionMode, 0);
    EXPECT_TRUE(MdiModalState().Absolute);
  }
}

// The order inside a line shows here: G1 and G91 have taken effect by the time the feed is
// refused, so they stay in force for the next line, while the feed keeps its 300 and the line does
// not enter the history.
TEST_F(Mdi, RefusedFeedKeepsTheModalWordsOfTheLine) {
  std::wstring error;
  EXPECT_FALSE(ExecuteMdiLine(L"F0", error));
  EXPECT_EQ(error, L"F must be greater than zero.");
  EXPECT_FALSE(ExecuteMdiLine(L"G1 G91 F-5", error));
  EXPECT_EQ(error, L"F must be greater than zero.");
  EXPECT_EQ(MdiModalState().MotionMode, 1);
  EXPECT_FALSE(MdiModalState().Absolute);
  EXPECT_EQ(MdiModalState().Feed, 300.0);
  EXPECT_TRUE(MdiHistory().empty());
}

// The speed is taken before the M code is looked at, so S1000 remains although the line as a whole
// is refused. A line that fails in reading, such as S1000 M3 M8, does not get that far.
TEST_F(Mdi, UnsupportedMCodeIsRefusedAfterTheSpindleSpeedWasTaken) {
  const ParseRefusal cases[] = {
      {L"S1000 M6", L"Not supported in MDI: M6"},
      {L"S1000 M30", L"Not supported in MDI: M30"},
      {L"S1000 M7", L"Not supported in MDI: M7"},
  };
  for (const ParseRefusal& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.line, c.line + std::wcslen(c.line)));
    // Put back in each row, otherwise the 1000 of the row before would satisfy the check.
    OperatorControls().SpindleSpeed = 4500;
    std::wstring error;
    EXPECT_FALSE(ExecuteMdiLine(c.line, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(OperatorControls().SpindleSpeed, 1000u);
    EXPECT_FALSE(OperatorControls().SpindleOn);
    EXPECT_TRUE(Calls().empty());
  }
}

// --- Accepted lines without motion ----------------------------------------------

struct CodeCase {
  const wchar_t* line;
  // The exact calls in their order; the two flags are the operator's set-points after the line.
  std::vector<CardCall> calls;
  bool spindle_on;
  bool water;
};

TEST_F(Mdi, SpindleAndCoolantCodesSwitchAtOnce) {
  // M3 switches output 0 on before the spindle runs, and M4 makes the same two calls. M5 stops the
  // spindle and sends nothing to output 0. Small letters and a fraction of zero are accepted, so
  // m4 and M3.0 count as the plain codes.
  const CodeCase cases[] = {
      {L"M3", {Output(0, 1), Spindle(1)}, true, false},
      {L"m4", {Output(0, 1), Spindle(1)}, true, false},
      {L"M3.0", {Output(0, 1), Spindle(1)}, true, false},
      {L"M5", {Spindle(0)}, false, false},
      {L"M8", {Output(1, 1)}, false, true},
      {L"M9", {Output(1, 0)}, false, false},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.line, c.line + std::wcslen(c.line)));
    // Starts with the spindle on in the M5 row alone: it is the one that expects the spindle off
    // with a single SPINDLE_RUN call. Without this, switching off would prove nothing.
    OperatorControls().SpindleOn = !c.spindle_on && c.calls.size() == 1 && c.calls[0].entry == "SPINDLE_RUN";
    // In the same way the M9 row starts with the water on.
    OperatorControls().Water = c.line[1] == L'9';
    Calls().clear();
    Redraws().clear();
    std::wstring error;
    ASSERT_TRUE(ExecuteMdiLine(c.line, error)) << error;
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(OperatorControls().SpindleOn, c.spindle_on);
    EXPECT_EQ(OperatorControls().Water, c.water);
    // One redraw of the spindle panel, for the coolant codes as well.
    EXPECT_EQ(Redraws(), std::vector<PanelId>{PanelId::Spindle});
    EXPECT_EQ(RunControl().MdiStep, 0);
    // Status and history keep the line as it was typed, so m4 is not turned into M4.
    EXPECT_EQ(MdiStatusText(), std::wstring(L"Applied: ") + c.line);
    EXPECT_EQ(MdiStatusColour(), 2);
    EXPECT_EQ(MdiHistory().front(), c.line);
  }
}

TEST_F(Mdi, ModalWordsFeedAndSpindleSpeed) {
  Accept(L"G91");
  EXPECT_FALSE(MdiModalState().Absolute);
  // The words outlive their line: this one has to undo the G91 of the line before.
  Accept(L"G90 G1 F1500");
  EXPECT_TRUE(MdiModalState().Absolute);
  EXPECT_EQ(MdiModalState().MotionMode, 1);
  EXPECT_EQ(MdiModalState().Feed, 1500.0);
  // G17, G21 and G94 are accepted and none of them clashes with G00, which is read as G0 and ends
  // the G1 mode.
  Accept(L"N10 G17 G21 G94 G00");
  EXPECT_EQ(MdiModalState().MotionMode, 0);

  // A fraction is cut off and not rounded, so 1234.7 gives 1234. 24000 is the highest speed taken,
  // as 24001 is refused above, and a space or a plus sign before the number does no harm.
  struct { const wchar_t* line; uint32_t speed; } speeds[] = {
      {L"S12000", 12000}, {L"S24000", 24000}, {L"S0", 0}, {L"S1234.7", 1234}, {L"S +1000", 1000},
  };
  for (const auto& s : speeds) {
    Accept(s.line);
    EXPECT_EQ(OperatorControls().SpindleSpeed, s.speed);
  }
  EXPECT_EQ(RunControl().MdiStep, 0);
  EXPECT_EQ(MdiStatusColour(), 2);
}

// --- Accepted lines with motion -------------------------------------------------

struct MotionCase {
  const wchar_t* line;
  uint16_t speed;
  // Targets are absolute work positions, even for a line typed under G91.
  float x, y, z;
  bool move_xy, move_z, z_rises;
};

TEST_F(Mdi, MotionLinesPrepareTargetsAndSpeed) {
  // All rows start at work X 1, Y 2, Z 5, and an axis that is not named keeps its place, so G0
  // X100 still aims at Y 2. Under G91 the words are added: X1.5 Y-1 gives 2.5 and 1. Rapid moves
  // run at 8000. A G1 feed is held between 1 and 8000, so F20000 gives 8000 and F0.2 gives 1
  // instead of a speed of 0; without an F word the 300 of the start applies.
  const MotionCase cases[] = {
      {L"g1 x10 (comment) y5 ; rest", 300, 10, 5, 5, true, false, false},
      {L"G0 X100", 8000, 100, 2, 5, true, false, false},
      {L"G1 F20000 X100", 8000, 100, 2, 5, true, false, false},
      {L"G1 F0.2 X100", 1, 100, 2, 5, true, false, false},
      {L"G00 X1", 8000, 1, 2, 5, true, false, false},
      {L"X.5 Y-.25", 8000, 0.5f, -0.25f, 5, true, false, false},
      {L"X5.", 8000, 5, 2, 5, true, false, false},
      {L"G0X10Y-3", 8000, 10, -3, 5, true, false, false},
      {L"X 10", 8000, 10, 2, 5, true, false, false},
      {L"G91 Z-2", 8000, 1, 2, 3, false, true, false},
      {L"G91 X1.5 Y-1", 8000, 2.5f, 1, 5, true, false, false},
      {L"X10 Z20", 8000, 10, 2, 20, true, true, true},
      {L"Z5", 8000, 1, 2, 5, false, true, false},  // no change counts as falling: it runs last
  };
  for (const MotionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.line, c.line + std::wcslen(c.line)));
    // Clears the G91 and the feed of the row before, which would otherwise carry over.
    ResetMdiStateForTest();
    // The accepted line of the row before left the step at 1, and a new line would be refused as a
    // move in progress.
    RunControl().MdiStep = 0;
    // Set so that the check below shows the line lifting the pause; a pause left standing would
    // hold the axes.
    RunControl().Paused = true;
    At(1, 2, 5, 1, 2, 5);
    Calls().clear();
    std::wstring error;
    ASSERT_TRUE(ExecuteMdiLine(c.line, error)) << error;
    const MdiMotionRecord& m = MdiMotion();
    EXPECT_EQ(m.Speed, c.speed);
    EXPECT_FLOAT_EQ(m.TargetX, c.x);
    EXPECT_FLOAT_EQ(m.TargetY, c.y);
    EXPECT_FLOAT_EQ(m.TargetZ, c.z);
    EXPECT_EQ(m.MoveXY, c.move_xy);
    EXPECT_EQ(m.MoveZ, c.move_z);
    EXPECT_EQ(m.ZRises, c.z_rises);
    EXPECT_EQ(RunControl().MdiStep, 1);
    EXPECT_FALSE(RunControl().Paused);
    // The line itself moves nothing. The moves go out with the ticks that follow.
    EXPECT_EQ(Calls(), std::vector<CardCall>{PauseOff()});
    EXPECT_EQ(MdiStatusText(), std::wstring(L"Running: ") + c.line);
    EXPECT_EQ(MdiStatusColour(), 1);
    EXPECT_EQ(MdiHistory().front(), c.line);
  }
}

// The limits are told in work coordinates. Y stands at machine 100 for work 0 and may go from -100
// to 700, which makes a travel of 800. G91 Z-95 is checked by where it ends: -95 lies below the
// -90 allowed, although the number alone is within range.
TEST_F(Mdi, SoftLimitsRefuseTargetsOutsideTheTravel) {
  // Z MAX 100, machine Z -10 at work Z 0: Z may go from -90 to 10.
  // X MAX 1000 with the home on the left, machine X 500 at work X 0: X from -500 to 500.
  At(0, 0, 0, 500, 100, -10);
  Homed();
  const ParseRefusal refused[] = {
      {L"Z20", L"Z out of limits: allowed Z -90.000 ~ 10.000"},
      {L"G91 Z-95", L"Z out of limits: allowed Z -90.000 ~ 10.000"},
      {L"X600", L"X out of limits: allowed X -500.000 ~ 500.000"},
      {L"Y-150", L"Y out of limits: allowed Y -100.000 ~ 700.000"},
      // The spindle must not start for a line that is refused.
      {L"M3 Z20", L"Z out of limits: allowed Z -90.000 ~ 10.000"},
  };
  for (const ParseRefusal& c : refused) {
    SCOPED_TRACE(testing::Message() << std::string(c.line, c.line + std::wcslen(c.line)));
    std::wstring error;
    EXPECT_FALSE(ExecuteMdiLine(c.line, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(OperatorControls().SpindleOn);
    EXPECT_EQ(RunControl().MdiStep, 0);
  }
  // Half a thousandth inside the upper X limit of 500, so the limit does not bite early.
  Accept(L"Z5 X499.9995");
  EXPECT_FLOAT_EQ(MdiMotion().TargetZ, 5);

  ApplyUiLanguage(0);
  // The accepted line left a move in progress, whose refusal would come before that of the limits.
  RunControl().MdiStep = 0;
  std::wstring error;
  EXPECT_FALSE(ExecuteMdiLine(L"Z20", error));
  EXPECT_EQ(error, L"Z sınır dışı: izin verilen Z -90.000 ~ 10.000");

  // The same Z20 passes once the homed flag is gone, as the limits are not applied without it.
  MachineStatus().Homed = false;
  Accept(L"Z20");
  EXPECT_FLOAT_EQ(MdiMotion().TargetZ, 20);
}

TEST_F(Mdi, HistoryKeepsThirtyNewestWithoutRepeatingTheNewest) {
  Accept(L"M8");
  Accept(L"M8");
  EXPECT_EQ(MdiHistory().size(), 1u);
  Accept(L"m8");  // compared exactly, as typed
  EXPECT_EQ(MdiHistory().size(), 2u);
  // 31 speeds, S100 to S130, follow the two coolant lines. That makes 33 entries, of which the
  // newest 30 remain, so S101 is the oldest left.
  for (int i = 0; i < 31; ++i) Accept((L"S" + std::to_wstring(100 + i)).c_str());
  ASSERT_EQ(MdiHistory().size(), kMdiHistoryMax);
  EXPECT_EQ(MdiHistory().front(), L"S130");
  EXPECT_EQ(MdiHistory().back(), L"S101");
}

// --- The motion sequence ------------------------------------------------------------

TEST_F(Mdi, RisingZMovesFirstThenXY) {
  At(0, 0, 0, 0, 0, 0);
  Accept(L"X10 Z20");
  Tick();
  EXPECT_EQ(Calls(), std::vector<CardCall>{Move(2, 400, 8000, 300, 20)});
  EXPECT_EQ(RunControl().MdiStep, 2);
  EXPECT_EQ(MdiStatusText(), L"Running: Z up");
  Tick();
  EXPECT_EQ(RunControl().MdiStep, 2);  // Z on its way
  // 0.005 short of the target of 20 already counts as arrived.
  LivePositions().Work[2] = 19.995f;
  Tick();
  EXPECT_EQ(RunControl().MdiStep, 3);
  Tick();
  // Y was not named and is sent with its present position, 0.
  EXPECT_EQ(Calls().back(), MoveXY(400, 8000, 300, 10, 0));
  EXPECT_EQ(RunControl().MdiStep, 4);
  EXPECT_EQ(MdiStatusText(), L"Running: XY move");
  LivePositions().Work[0] = 10;
  Tick();
  EXPECT_EQ(RunControl().MdiStep, 5);
  Tick();
  EXPECT_EQ(RunControl().MdiStep, 7);  // Z has risen already
  Tick();
  EXPECT_EQ(RunControl().MdiStep, 0);
  EXPECT_EQ(MdiStatusText(), L"Completed");
  EXPECT_EQ(MdiStatusColour(), 2);
  // The second half of the sequence sent no further Z move.
  EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(Mdi, FallingZMovesLastAndEveryMoveRunsAtTheFeed) {
  // Without the two-axis entry X and Y go out as two single moves, both in the same tick.
  WithoutTwoAxisMove();
  At(0, 0, 0, 0, 0, 0);
  Accept(L"G1 F500 X10 Y5 Z-3");
  Tick();
  // A falling Z has nothing to do in step 2, so the first tick goes straight to 3 and sends
  // nothing.
  EXPECT_EQ(RunControl().MdiStep, 3);
  EXPECT_TRUE(Calls().empty());
  Tick();
  EXPECT_EQ(Calls(), (std::vector<CardCall>{Move(0, 400, 500, 300, 10), Move(1, 400, 500, 300, 5)}));
  // Both axes are put on their targets; only then may Z go down, which keeps the tool from sinking
  // beside its place.
  At(10, 5, 0, 10, 5, 0);
  Tick();
  EXPECT_EQ(RunControl().MdiStep, 5);
  Tick();
  EXPECT_EQ(Calls().back(), Move(2, 400, 500, 300, -3));
  EXPECT_EQ(RunControl().MdiStep, 6);
  EXPECT_EQ(MdiStatusText(), L"Running: Z down");
  LivePositions().Work[2] = -3;
  // One tick sees Z arrived and goes to 7, the next ends the line.
  Tick();
  Tick();
  EXPECT_EQ(RunControl().MdiStep, 0);
  EXPECT_EQ(MdiStatusText(), L"Completed");
}

TEST_F(Mdi, AxisStandingAwayFromItsTargetEndsWithTargetNotReached) {
  At(0, 0, 1, 0, 0, 1);
  Accept(L"Z-2");
  Tick();  // 1 -> 3
  Tick();  // 3 -> 5
  Tick();  // Z down commanded
  // The card reports the axis as moving while the position stays at 1, so neither arrival nor
  // standstill can end the step.
  FakeCard().axis_status[2] = 1;
  Tick(150);
  EXPECT_EQ(RunControl().MdiStep, 6);  // still moving
  FakeCard().axis_status[2] = 0;
  Tick(40);
  EXPECT_EQ(RunControl().MdiStep, 6);  // standing, but only 190 ms after the command
  // 210 ms after the command. A standing axis is not believed right away, as it may not have
  // started yet; the wait ends somewhere between 190 and 210 ms.
  Tick(20);
  EXPECT_EQ(RunControl().MdiStep, 7);
  Tick();
  EXPECT_EQ(RunControl().MdiStep, 0);
  // The text tells where the axes stand, so Z shows 1.000 and not the -2 that was asked for.
  EXPECT_EQ(MdiStatusText(), L"Target not reached: X 0.000  Y 0.000  Z 1.000");
  EXPECT_EQ(MdiStatusColour(), 3);
}

TEST_F(Mdi, RefusedMoveEndsTheLineAndStopsWhatMdiSetMoving) {
  At(0, 0, 0, 0, 0, 0);
  Accept(L"X10 Z1");
  Tick();  // Z up taken
  LivePositions().Work[2] = 1;
  Tick();  // Z there
  // The XY move is turned down while Z is reported as moving. The soft stop then goes to axis 2
  // alone, as X and Y stand still, and the step falls to 0 without passing through 7.
  FakeCard().xy_result = 1;
  FakeCard().axis_status[2] = 1;  // something still moves Z
  Tick();
  EXPECT_EQ(RunControl().MdiStep, 0);
  EXPECT_EQ(Calls(), (std::vector<CardCall>{Move(2, 400, 8000, 300, 1), MoveXY(400, 8000, 300, 10, 0), SoftStopCall(2)}));
  EXPECT_EQ(MdiStatusText(), L"X/Y command was not accepted (axis busy).");
  EXPECT_EQ(MdiStatusColour(), 3);
}

TEST_F(Mdi, StopLinkLossAndEmergencyStopEndTheMotion) {
  struct { const char* name; void (*cause)(); } cases[] = {
      {"stop", [] { RunControl().StopSequence = 1; }},
      {"link lost", [] { CardLinkState().Connected = false; }},
      {"emergency stop", [] { AlarmFlags().EStopActive = 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes back the cause of the row before; with any of the three still present the next line
    // could not run.
    RunControl().StopSequence = 0;
    CardLinkState().Connected = true;
    AlarmFlags().EStopActive = 0;
    At(0, 0, 0, 0, 0, 0);
    Accept(L"X10 Z1");
    Tick();
    c.cause();
    Tick();
    EXPECT_EQ(RunControl().MdiStep, 0);
    EXPECT_EQ(MdiStatusText(), L"Stopped");
    EXPECT_EQ(MdiStatusColour(), 3);
    // Accept empties the list in each row, so the count covers this row alone.
    EXPECT_EQ(Calls().size(), 1u);  // the Z move only; these endings send no stop
  }
}

TEST_F(Mdi, MoveStillRunningAfterThreeMinutesIsStopped) {
  At(0, 0, 0, 0, 0, 0);
  Accept(L"X1000");
  // Reported as moving from the start, so the standstill rule cannot end the step before the time
  // limit does.
  FakeCard().axis_status[0] = 1;
  Tick();
  Tick();  // XY commanded
  // Exactly 180000 ms after the command the move is still allowed; one millisecond more ends it.
  Tick(180000);
  EXPECT_EQ(RunControl().MdiStep, 4);
  Tick(1);
  EXPECT_EQ(RunControl().MdiStep, 0);
  // Unlike the endings above, this one does send a stop, since nothing else has halted the axis.
  EXPECT_EQ(Calls().back(), FinishStopCall());
  EXPECT_EQ(MdiStatusText(), L"Timeout: motion stopped");
}

// With the step at 0 a tick must leave the card and the status text alone, as it also runs while
// no line is active.
TEST_F(Mdi, IdleStepDoesNothing) {
  MdiMotionStep();
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(MdiStatusText().empty());
}

}  // namespace
