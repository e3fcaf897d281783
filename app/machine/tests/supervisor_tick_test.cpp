/*
 * Runs the supervisor tick against a scripted card and checks what it reads, sends, steps and
 * redraws. Each case sets the card's reports in a shared fake record and the machine's state
 * through its global accessors, advances two hand-driven clocks, runs one tick, then inspects the
 * logs that tick filled. The sequencer steps are replaced by recorders that do no work, so any
 * state change seen after a tick comes from the tick itself and not from a step. Nearly all the
 * state is global, so the fixture must reset it before each case, and again between the rows of a
 * case that starts afresh.
 */
#include "supervisor_tick.h"
#include "resume_sequence.h"
#include "machine_safety.h"
#include "run_watch.h"

#include "card_calls.h"
#include "config_file.h"
#include "event_log.h"
#include "machine_operations.h"
#include "machine_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The card as the tick sees it: what it reports, set by each case, and
// what it was sent, in order.
struct FakeCardState {
  AxisPositions positions{};
  int run_status = 0;
  int32_t executed_lines = 0;
  // The cases use a nonzero value for an axis that is busy. A busy axis with no travel lets the
  // measured feed decay, while standing with no busy axis drops it to zero at once.
  int axis_status[3] = {};
  uint16_t gcode_spindle = 0;
  char spindle_status = 0;
  bool homed = false;
  int32_t card_line_offset = 1000;  // GCODE_CARD_LINE (e) = e + offset
  int32_t line_index_base = 0;      // GCODE_LINE_INDEX (k) = k + base
  // Commands as text, such as SET_FEEDRATE(110), in the order they were sent; comparing whole
  // vectors therefore checks order and absence as well as content.
  std::vector<std::string> sent;
  int get_pos_calls = 0;
  // The arguments as the card line map received them, so a case can tell that a negative count was
  // turned into 0 before the call and not after it.
  std::vector<uint32_t> card_line_args;
};
// One shared record, because the card entries capture nothing and need a place they can reach
// without a fixture pointer. Assigning a fresh FakeCardState to it resets the card's reports and
// its logs together.
FakeCardState& Fake() {
  static FakeCardState state;
  return state;
}

// Taking the value as long long makes the char and uint8_t arguments print as numbers: a switch
// value of 1 gives "(1)" and not a control character.
void Sent(const std::string& name, long long value) { Fake().sent.push_back(name + "(" + std::to_string(value) + ")"); }

// With with_card_line false, GCODE_CARD_LINE keeps its default value, which is what sends the line
// mapping down its fallback path. An entry added to the tick must be given a fake here before a
// case can observe it.
CardLibraryEntries FakeEntries(bool with_card_line) {
  CardLibraryEntries e;
  e.GET_POS = [](AxisPositions* out) {
    ++Fake().get_pos_calls;
    *out = Fake().positions;
    return 0;
  };
  e.GET_INP_STATUS = [] { return Fake().run_status; };
  e.NLINE_STATUS = [] { return Fake().executed_lines; };
  e.CURRENT_LINE_STATUS = [] { return int32_t{7}; };
  // The bound keeps an axis number above 2 from reading past the three-element array; such an axis
  // reports 0.
  e.GET_AXIS_STATUS = [](uint8_t axis) { return axis < 3 ? Fake().axis_status[axis] : 0; };
  e.GET_SPINDLE_SPEED_GCODE = [] { return Fake().gcode_spindle; };
  e.GET_SPINDLE_STATUS = [] { return Fake().spindle_status; };
  e.GET_HOME_RESET_STATUS = [] { return Fake().homed; };
  e.GCODE_LINE_INDEX = [](int k) { return k + Fake().line_index_base; };
  if (with_card_line) {
    e.GCODE_CARD_LINE = [](uint32_t executed) {
      Fake().card_line_args.push_back(executed);
      return static_cast<int>(executed) + Fake().card_line_offset;
    };
  }
  // The comma expression records the command first and then returns 0 as the card's answer; Sent
  // itself returns nothing.
  e.SET_AUTO_FEEDRATE = [](char on) { return Sent("SET_AUTO_FEEDRATE", on), 0; };
  e.SET_SPINDLE_SPEED = [](uint16_t rpm) { return Sent("SET_SPINDLE_SPEED", rpm), 0; };
  e.SET_FEEDRATE = [](uint8_t percent) { return Sent("SET_FEEDRATE", percent), 0; };
  e.SET_JOG_SPEED = [](uint8_t percent) { return Sent("SET_JOG_SPEED", percent), 0; };
  e.OUT_CHANGE = [](uint8_t output, char on) {
    Fake().sent.push_back("OUT_CHANGE(" + std::to_string(output) + "," + std::to_string(on) + ")");
    return 0;
  };
  return e;
}

// The sequencer steps, recorded in the order the tick calls them.
std::vector<std::string>& StepLog() {
  static std::vector<std::string> log;
  return log;
}
// Decides the verdict of the recorded CheckLink step: false makes the next tick see a lost link.
// Reset puts it back to true so that a loss does not leak into the next case.
bool g_link_ok = true;

// The entries are matched to the fields of SupervisorSteps by position, so their order here must
// follow the struct and not the order of the calls: CheckLink stands near the end but is the first
// step a connected tick takes. Two swapped void steps would still compile and would log each
// other's names.
const SupervisorSteps kRecordingSteps = {
    [] { StepLog().push_back("PollPendant"); },
    [] { StepLog().push_back("StartSequence"); },
    [] { StepLog().push_back("ResumeSequence"); },
    [] { StepLog().push_back("MdiMotion"); },
    [] { StepLog().push_back("ToolChange"); },
    [] { StepLog().push_back("Probe"); },
    [] { StepLog().push_back("JogKeyWatchdog"); },
    [] { StepLog().push_back("WorkZeroRestore"); },
    [] { StepLog().push_back("StopSequence"); },
    [] { StepLog().push_back("FinishProgram"); },
    [] { StepLog().push_back("GoToOrigin"); },
    [] { StepLog().push_back("ParkG28"); },
    [] { StepLog().push_back("HomeAll"); },
    [] {
      StepLog().push_back("CheckLink");
      return g_link_ok ? LinkVerdict::Up : LinkVerdict::Lost;
    },
    [] { StepLog().push_back("CheckInputs"); },
    [] { StepLog().push_back("VersionCheck"); },
};

std::vector<PanelId>& Redraws() {
  static std::vector<PanelId> redraws;
  return redraws;
}
// Runs parallel to Redraws: the hook pushes to both on each request, so the same index gives the
// panel and its erase flag. Clear the two together or the pairing is lost.
std::vector<bool>& RedrawErase() {
  static std::vector<bool> erase;
  return erase;
}
std::vector<int32_t>& ProgramLineCalls() {
  static std::vector<int32_t> calls;
  return calls;
}

// The time the tick reads, in milliseconds. It moves only when a case calls Tick, so each deadline
// falls on an exact tick however slow the test machine is.
uint32_t g_now = 0;
// The feed meter's own counter. Its frequency is given as 1000 per second, so one count is one
// millisecond and it keeps pace with g_now.
int64_t g_counter = 0;

class SupervisorTick : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Restores globals, hooks, logs and clocks, then leaves a connected card whose version check is
  // already done. That is why VersionCheck is absent from the step log unless a case clears
  // VersionChecked. Hooks a case sets outside this function are not put back by the lines below,
  // so look at the reset calls before relying on that.
  void Reset() {
    UseCardEntries(nullptr);
    ResetMachineStateForTest();
    ResetMachineSafetyForTest();
    ResetRunWatchForTest();
    ResetSupervisorTickForTest();
    ResetConfigStateForTest();
    ClearEventLogLines();
    Fake() = FakeCardState{};
    StepLog().clear();
    Redraws().clear();
    RedrawErase().clear();
    ProgramLineCalls().clear();
    g_link_ok = true;
    g_now = 500000;
    g_counter = 1;
    entries_ = FakeEntries(true);
    UseCardEntries(&entries_);
    SetNowMsSource([] { return g_now; });
    SetFeedMeterClock({[] { return g_counter; }, [] { return int64_t{1000}; }});  // counts in ms
    Screen().Redraw = [](PanelId panel, bool erase) {
      Redraws().push_back(panel);
      RedrawErase().push_back(erase);
    };
    Screen().SetCurrentProgramLine = [](int32_t line) { ProgramLineCalls().push_back(line); };
    // Without this the tick would poll the pendant and leave the card alone, and the cases would
    // have nothing to observe.
    CardLinkState().Connected = true;
    CardLinkState().VersionChecked = true;
  }

  // One tick 50 ms after the previous one.
  bool Tick(uint32_t ms = 50) {
    // Both clocks move by the same amount before the tick, or the paint pacing and the feed meter
    // would disagree about the elapsed time. The logs are cleared first, so a check sees this tick
    // alone; ProgramLineCalls and the fake's get_pos_calls are not cleared here and add up over a
    // case.
    g_now += ms;
    g_counter += ms;
    StepLog().clear();
    Redraws().clear();
    RedrawErase().clear();
    Fake().sent.clear();
    return RunSupervisorTick(kRecordingSteps);
  }
  static int Count(PanelId panel) {
    return static_cast<int>(std::count(Redraws().begin(), Redraws().end(), panel));
  }
  // Rebuilds the table with or without the card line map and binds it again; the fake card's state
  // and the machine's state are left as they were.
  void UseCardLineMap(bool bound) {
    entries_ = FakeEntries(bound);
    UseCardEntries(&entries_);
  }

  CardLibraryEntries entries_;
};

TEST_F(SupervisorTick, RedrawDividerLimitFollowsTheProgramSize) {
  struct Case {
    uint32_t lines;
    uint8_t limit;
  };
  // Each step is tested on both sides of its edge: 5000 lines still give 0 and 5001 give 2. The
  // value 1 does not appear; the limit goes from no dividing straight to 2.
  const Case cases[] = {{0, 0},       {5000, 0},    {5001, 2},    {10000, 2},   {10001, 3},  {25000, 3},
                        {25001, 4},   {50001, 5},   {100000, 5},  {100001, 6},  {200001, 7}, {300001, 8},
                        {400001, 9},  {500000, 9},  {500001, 10}, {1000000, 10}};
  for (const Case& c : cases) EXPECT_EQ(RedrawDividerLimit(c.lines), c.limit) << c.lines;
}

TEST_F(SupervisorTick, ProgramPanelRedrawsEveryTickUpTo5000LinesThenEveryThird) {
  struct Case {
    uint32_t lines;
    int redraws_in_nine_ticks;
  };
  // A limit of 2 means one redraw in three ticks, so 5001 lines give 9 / 3 = 3. At 600000 lines
  // the limit is 10 and nine ticks hold a single redraw.
  for (const Case& c : {Case{5000, 9}, Case{5001, 3}, Case{600000, 1}}) {
    Reset();
    LoadedProgram().Loaded = 1;
    LoadedProgram().LineCount = c.lines;
    int redraws = 0;
    for (int i = 0; i < 9; ++i) {
      ASSERT_TRUE(Tick());
      redraws += Count(PanelId::Program);
    }
    EXPECT_EQ(redraws, c.redraws_in_nine_ticks) << c.lines << " lines";
  }
}

TEST_F(SupervisorTick, FullRepaintsArePacedByThePaintTimeWhileTheReadoutFollowsEveryMove) {
  MainPanelRepaintState().DroRect = {0, 48, 350, 318};
  int full = 0;
  int readout = 0;
  uint32_t last_full_start = 0;
  for (int i = 0; i < 20; ++i) {
    Fake().positions.Work[0] += 0.5f;  // moving: a full repaint is wanted every tick
    ASSERT_TRUE(Tick());
    if (Count(PanelId::Main) == 1) {
      // The first full paint has no earlier one to be measured against.
      if (full > 0) {
        EXPECT_GE(g_now - last_full_start, 160u) << "a full paint of 80 ms paces the next to 160 ms";
      }
      ++full;
      // The panel paints at once and takes 80 ms.
      last_full_start = g_now;
      // The end and the duration together give the earliest next start: 80 ms of painting and 80
      // ms of rest make 160 ms. Ticks come every 50 ms, so the first one allowed is at 200 ms,
      // about 5 full paints in 20 ticks, which the bounds of 4 to 6 allow for.
      MainPanelRepaintState().LastFullPaintEnd = g_now + 80;
      MainPanelRepaintState().LastFullPaintDuration = 80;
      EXPECT_EQ(Count(PanelId::MainDro), 0);
    } else {
      EXPECT_EQ(Count(PanelId::MainDro), 1) << "the readout repaints alone in between, tick " << i;
      ++readout;
    }
  }
  EXPECT_GE(full, 4);
  EXPECT_LE(full, 6);
  EXPECT_GT(readout, full);
}

TEST_F(SupervisorTick, IdleMainPanelRepaintsOnceASecondAndTheReadoutOnlyWithARectangle) {
  Tick();
  Tick(3000);  // the spindle-on busy window at start-up is over
  int full = 0;
  // 40 ticks of 50 ms are 2000 ms, so a repaint once a second makes 2.
  for (int i = 0; i < 40; ++i) {  // two seconds without a change
    ASSERT_TRUE(Tick());
    full += Count(PanelId::Main);
  }
  EXPECT_EQ(full, 2);

  // The readout request and the deadline: nothing while the panel has not
  // recorded its readout rectangle, then a readout repaint.
  MainPanelRepaintState().ReadoutRepaintWanted = true;
  Tick();
  EXPECT_EQ(Count(PanelId::MainDro), 0);
  // The request is dropped and not kept for later: a rectangle recorded afterwards does not bring
  // the repaint back.
  EXPECT_FALSE(MainPanelRepaintState().ReadoutRepaintWanted);
  MainPanelRepaintState().DroRect = {0, 48, 350, 318};
  // Ticks land 50, 100 and 150 ms later, so the third is the first at or past 120 ms. A deadline
  // of 0 means that none is set, and the repaint puts it back to 0 so that it fires once.
  MainPanelRepaintState().ReadoutDeadline = g_now + 120;
  Tick();
  Tick();
  EXPECT_EQ(Count(PanelId::MainDro), 0) << "deadline not reached";
  EXPECT_NE(MainPanelRepaintState().ReadoutDeadline, 0u);
  Tick();
  EXPECT_EQ(Count(PanelId::MainDro), 1);
  EXPECT_EQ(MainPanelRepaintState().ReadoutDeadline, 0u);

  // A full-repaint request is serviced at once and cleared.
  MainPanelRepaintState().FullRepaintWanted = true;
  Tick();
  EXPECT_EQ(Count(PanelId::Main), 1);
  EXPECT_FALSE(MainPanelRepaintState().FullRepaintWanted);
}

TEST_F(SupervisorTick, FingerprintAndCameraChangesAskForAFullRepaint) {
  // Static because the hook captures nothing, and because the hook may be called after this body
  // has returned.
  static double azimuth = 30;
  SupervisorPanelValues().CameraAzimuth = [] { return azimuth; };
  Tick();
  Tick(3000);
  Tick();
  ASSERT_EQ(Count(PanelId::Main), 0);
  azimuth = 31;
  Tick();
  EXPECT_EQ(Count(PanelId::Main), 1);
  Tick();
  EXPECT_EQ(Count(PanelId::Main), 0);

  // Taken while the tool is still 1, so that going to 3 and back must give the same number. A fold
  // that mixed in a counter or the time would fail that last comparison and cause repaints with
  // nothing changed.
  const uint64_t before = UiStateFingerprint();
  OperatorControls().ActiveTool = 3;
  EXPECT_NE(UiStateFingerprint(), before);
  Tick();
  EXPECT_EQ(Count(PanelId::Main), 1);
  OperatorControls().ActiveTool = 1;
  EXPECT_EQ(UiStateFingerprint(), before) << "the fold depends on the values only";
}

TEST_F(SupervisorTick, SetPointsGoOutOnChangeAndAgainOnceASecond) {
  OperatorControls().AutoFeed = true;
  OperatorControls().FeedOverride = 110;
  OperatorControls().JogPercent = 40;
  OperatorControls().SpindleSpeed = 4500;
  Tick();
  const std::vector<std::string> all = {"SET_AUTO_FEEDRATE(1)", "SET_SPINDLE_SPEED(4500)", "SET_FEEDRATE(110)",
                                        "SET_JOG_SPEED(40)"};
  EXPECT_EQ(Fake().sent, all);
  for (int i = 0; i < 5; ++i) {
    Tick();
    EXPECT_TRUE(Fake().sent.empty());
  }
  OperatorControls().FeedOverride = 120;
  Tick();
  EXPECT_EQ(Fake().sent, std::vector<std::string>{"SET_FEEDRATE(120)"});
  int refreshes = 0;
  // The window runs from 350 to 1300 ms after the first send and so holds the one-second mark
  // exactly once. The refresh repeats all four set-points, with the changed feed of 120 and not
  // the first 110.
  for (int i = 0; i < 20; ++i) {
    Tick();
    if (!Fake().sent.empty()) {
      EXPECT_EQ(Fake().sent, (std::vector<std::string>{"SET_AUTO_FEEDRATE(1)", "SET_SPINDLE_SPEED(4500)",
                                                       "SET_FEEDRATE(120)", "SET_JOG_SPEED(40)"}));
      ++refreshes;
    }
  }
  EXPECT_EQ(refreshes, 1) << "one refresh per second";

  // Forgetting what was sent makes all four go out on the next tick although no value changed.
  ResetCardSendCache();
  Tick();
  EXPECT_EQ(Fake().sent.size(), 4u);
}

TEST_F(SupervisorTick, RunningProgramSendsTheProgramsSpindleSpeedWithTheOverride) {
  RunControl().RunState = kRunRunning;
  OperatorControls().SpindleOverride = 80;
  Fake().spindle_status = 1;
  Fake().gcode_spindle = 12000;
  Tick();
  // 12000 x 80 / 100 = 9600. The result is also written back to the operator's speed and to the
  // machine status, so both hold the speed after the override and not the program's own 12000.
  EXPECT_NE(std::find(Fake().sent.begin(), Fake().sent.end(), "SET_SPINDLE_SPEED(9600)"), Fake().sent.end());
  EXPECT_EQ(OperatorControls().SpindleSpeed, 9600u);
  EXPECT_EQ(MachineStatus().GcodeSpindleSpeed, 9600);
  Tick();
  EXPECT_TRUE(Fake().sent.empty());

  OperatorControls().SpindleOverride = 120;
  Fake().gcode_spindle = 60000;  // 72000 rpm would wrap in 16 bits
  Tick();
  // 60000 x 120 / 100 = 72000 is held at the largest 16-bit value. Wrapped it would be 72000 -
  // 65536 = 6464, a far slower spindle than the program asked for.
  EXPECT_NE(std::find(Fake().sent.begin(), Fake().sent.end(), "SET_SPINDLE_SPEED(65535)"), Fake().sent.end());
}

TEST_F(SupervisorTick, SpindleRelayHoldsThenFollowsTheCardUntilItStops) {
  OperatorControls().SpindleOn = true;
  Fake().spindle_status = 1;
  Tick();
  EXPECT_EQ(SupervisorTickState().SpindleRelayHold, 2);
  OperatorControls().SpindleOn = false;
  // Counts writes to output 0 alone and reads only the current tick's log, since Tick clears it.
  auto relay_calls = [] {
    return std::count_if(Fake().sent.begin(), Fake().sent.end(),
                         [](const std::string& s) { return s.rfind("OUT_CHANGE(0,", 0) == 0; });
  };
  for (int i = 0; i < 18; ++i) {
    Tick();
    EXPECT_EQ(relay_calls(), 0) << "held, tick " << i;
  }
  // Collects writes to any output, so the comparisons below also show that no other output is
  // switched with the relay.
  auto relay = [] {
    std::vector<std::string> out;
    for (const std::string& s : Fake().sent) {
      if (s.rfind("OUT_CHANGE(", 0) == 0) out.push_back(s);
    }
    return out;
  };
  // After the hold the relay is written on each tick for as long as the card reports the spindle
  // turning, not only on a change. The first report of 0 switches it off once and ends the hold.
  for (int i = 0; i < 3; ++i) {
    Tick();
    EXPECT_EQ(relay(), std::vector<std::string>{"OUT_CHANGE(0,1)"});
  }
  Fake().spindle_status = 0;
  Tick();
  EXPECT_EQ(relay(), std::vector<std::string>{"OUT_CHANGE(0,0)"});
  EXPECT_EQ(SupervisorTickState().SpindleRelayHold, 0);
  Tick();
  EXPECT_EQ(relay_calls(), 0);
}

TEST_F(SupervisorTick, MeasuredFeedIsSmoothedRoundedAndIgnoresJumps) {
  Fake().axis_status[0] = 1;
  Tick();  // first sample
  EXPECT_EQ(MachineStatus().MeasuredFeed, 0) << "nothing measured yet, smoothed still 0";
  // 10 mm in 250 ms: 2400 mm/min.
  for (int i = 0; i < 5; ++i) {
    Fake().positions.Machine[0] += 2.0f;
    Tick();
  }
  // Five ticks make one 250 ms sample: 10 mm x 240 samples a minute = 2400. The first measured
  // value is taken whole; blended with the starting 0 it would read only 0.4 x 2400 = 960.
  EXPECT_EQ(MachineStatus().MeasuredFeed, 2400);
  // 5 mm in 250 ms: 1200; smoothed 0.4 x 1200 + 0.6 x 2400 = 1920.
  for (int i = 0; i < 5; ++i) {
    Fake().positions.Machine[1] += 1.0f;
    Tick();
  }
  EXPECT_EQ(MachineStatus().MeasuredFeed, 1920);
  // More than 1000 mm in 250 ms is a jump, not a motion.
  Fake().positions.Machine[2] += 300.0f;
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(MachineStatus().MeasuredFeed, 1920) << "the jump's sample is dropped";
  // Standing with an axis still busy: smoothed down, 0.6 x 1920 = 1152.
  for (int i = 0; i < 5; ++i) Tick();
  // The smoothed 1152 is shown rounded, as 1150.
  EXPECT_EQ(MachineStatus().MeasuredFeed, 1150);
  // Standing still with no axis busy: 0 at once.
  Fake().axis_status[0] = 0;
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(MachineStatus().MeasuredFeed, 0);
}

TEST_F(SupervisorTick, MeasuredFeedRedrawsTheFeedPanelWithErasingWhileMovingOutsideARun) {
  Fake().axis_status[1] = 1;
  Tick();
  ASSERT_EQ(Count(PanelId::Feed), 1);
  // The position of the feed panel in Redraws picks its flag from the parallel erase list.
  EXPECT_TRUE(RedrawErase()[std::find(Redraws().begin(), Redraws().end(), PanelId::Feed) - Redraws().begin()]);
  Fake().axis_status[1] = 0;
  Tick();
  EXPECT_EQ(Count(PanelId::Feed), 0);
}

TEST_F(SupervisorTick, LineMappingUsesTheCardLineMapOrFallsBack) {
  // Bound map: the executed count, negative counted as 0.
  EXPECT_EQ(MapExecutedLine(5), 1005);
  EXPECT_EQ(MapExecutedLine(-3), 1000);
  // The second argument is 0 for an executed count of -3: the clamp comes before the map is
  // called, where a negative would turn into a huge unsigned line.
  EXPECT_EQ(Fake().card_line_args, (std::vector<uint32_t>{5, 0}));

  UseCardLineMap(false);
  EXPECT_EQ(MapExecutedLine(-3), -3) << "no partial parse: the counter unchanged";
  EXPECT_EQ(MapExecutedLine(12), 12);

  LoadedProgram().PartialParse = true;
  LineSelection().ResumeStartLine = 100;

  struct Case {
    int32_t index_base;  // GCODE_LINE_INDEX (k) = k + base
    int32_t executed;
    int8_t mode;
    int32_t line;
  };
  const Case cases[] = {
      {100, 5, 1, 105},  // absolute indices: the index itself
      {0, 5, 0, 105},    // relative indices: counted from the resume line
      {0, -2, 0, 100},
  };
  for (const Case& c : cases) {
    ResumeLineIndexMode() = -1;
    Fake().line_index_base = c.index_base;
    EXPECT_EQ(MapExecutedLine(c.executed), c.line) << c.index_base << "/" << c.executed;
    EXPECT_EQ(ResumeLineIndexMode(), c.mode);
  }
  // Absolute mode once determined, but an index below the resume line: the relative fallback.
  ResumeLineIndexMode() = 1;
  Fake().line_index_base = -50;
  // The index is 20 - 50 = -30, below the resume line, so the remembered mode is passed over and
  // the line is 100 + 20 = 120.
  EXPECT_EQ(MapExecutedLine(20), 120);
}

TEST_F(SupervisorTick, CurrentProgramLineFollowsTheCardOnlyWhileItRuns) {
  Fake().executed_lines = 4;
  Tick();
  EXPECT_TRUE(ProgramLineCalls().empty());
  Fake().run_status = kCardExecuting;
  // The executed count of 4 goes through the card line map, 4 + 1000. The tick before had the same
  // count but the card was not executing, so it reported no line.
  Tick();
  EXPECT_EQ(ProgramLineCalls(), std::vector<int32_t>{1004});
  EXPECT_EQ(MachineStatus().ExecutedLineCount, 4);
  EXPECT_EQ(MachineStatus().CurrentCardLine, 7);
}

TEST_F(SupervisorTick, EveryConnectedTickAdvancesTheProductionCountersAfterReadingTheCard) {
  static std::vector<uint8_t> seen;  // the card's run state each advance saw
  seen.clear();
  Screen().AdvanceProductionCounters = [] { seen.push_back(CardRunState()); };
  Fake().run_status = 2;
  ASSERT_TRUE(Tick());
  ASSERT_TRUE(Tick());
  // The first advance already sees 2, the state set just before that tick. An advance made before
  // the card was read would see an older state and lag one tick behind.
  EXPECT_EQ(seen, (std::vector<uint8_t>{2, 2}));
  CardLinkState().Connected = false;
  ASSERT_TRUE(Tick());
  EXPECT_EQ(seen.size(), 2u) << "no card, no run to count";
}

// The finished flag is the accepted end of a run: the card must have been
// seen executing since the START; a card still finished from the last run,
// or an MDI move that ends, finishes nothing and counts no part.
TEST_F(SupervisorTick, ProgramFinishedOnlyAtTheEndOfARunSeenExecuting) {
  RunControl().RunState = kRunRunning;
  Fake().run_status = kCardFinished;  // still from the last run
  Tick();
  EXPECT_EQ(RunControl().RunState, kRunRunning) << "a stale finished state ends nothing";
  EXPECT_FALSE(MachineStatus().ProgramFinished);
  EXPECT_EQ(CompletedRunCount(), 0u);

  Fake().run_status = kCardExecuting;
  Tick();
  EXPECT_FALSE(MachineStatus().ProgramFinished);
  Fake().run_status = kCardFinished;
  Tick();
  EXPECT_TRUE(MachineStatus().ProgramFinished);
  EXPECT_EQ(RunControl().RunState, kRunIdle);
  EXPECT_EQ(CompletedRunCount(), 1u);
  MachineStatus().ProgramFinished = false;  // the program panel took it
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_FALSE(MachineStatus().ProgramFinished) << "not set again while the card stays finished";

  // An MDI move finishing is no program end.
  Fake().run_status = kCardExecuting;
  Tick();
  // A nonzero MDI step marks the motion as belonging to a typed line; the card's change from
  // executing to finished looks the same as at a program's end.
  RunControl().MdiStep = 3;
  Fake().run_status = kCardFinished;
  Tick();
  EXPECT_FALSE(MachineStatus().ProgramFinished);
  EXPECT_EQ(CompletedRunCount(), 1u);
}

TEST_F(SupervisorTick, EndOfProgramFinishesTheRunAndRequestsTheParkWhenHomed) {
  struct Case {
    bool park_flag;
    bool homed;
    uint8_t park_step;
  };
  // The park needs both the setting and a homed machine. The last field serves twice: as the
  // expected step and as the number of ParkG28 calls, which works because it is 0 or 1.
  for (const Case& c : {Case{true, true, 1}, Case{true, false, 0}, Case{false, true, 0}}) {
    Reset();
    SetSettingFlag(7, c.park_flag);
    Fake().homed = c.homed;
    RunControl().RunState = kRunRunning;
    Fake().run_status = kCardExecuting;
    Tick();
    Fake().run_status = kCardFinished;
    Tick();
    EXPECT_EQ(RunControl().RunState, kRunIdle);
    EXPECT_EQ(std::count(StepLog().begin(), StepLog().end(), "FinishProgram"), 1);
    EXPECT_EQ(RunControl().G28ParkStep, c.park_step);
    EXPECT_EQ(std::count(StepLog().begin(), StepLog().end(), "ParkG28"), c.park_step) << "the park starts in the same tick";
    // The recorded ParkG28 does not advance the step, so it must be cleared by hand, or the next
    // tick would step the park again.
    RunControl().G28ParkStep = 0;
    Tick();
    EXPECT_EQ(std::count(StepLog().begin(), StepLog().end(), "FinishProgram"), 0) << "only while RunState is 1";
  }
  // A tool change the card asks for holds the end.
  Reset();
  RunControl().RunState = kRunRunning;
  Fake().run_status = kCardExecuting;
  Tick();
  // Set after the card was seen executing, so the pending tool is the one thing that keeps this
  // end from being accepted.
  RunControl().CardRequestedTool = 2;
  Fake().run_status = kCardFinished;
  Tick();
  EXPECT_EQ(RunControl().RunState, kRunRunning);
}

TEST_F(SupervisorTick, LinkAndInputsAreReadBeforeThePendantAndTheSequencersRunInTheirOrder) {
  // The requests are raised together to show their fixed order in one tick. FinishProgram is
  // absent because no run has ended, and ResumeSequence because the run state asks for a start.
  RunControl().RunState = kRunStartRequested;
  RunControl().StopSequence = 1;
  RunControl().GoToOriginStep = 2;
  RunControl().G28ParkStep = 3;
  RunControl().HomeAllSequence = 1;
  CardLinkState().VersionChecked = false;
  ASSERT_TRUE(Tick());
  EXPECT_EQ(StepLog(), (std::vector<std::string>{"CheckLink", "CheckInputs", "PollPendant", "StartSequence",
                                                 "MdiMotion", "ToolChange", "Probe", "JogKeyWatchdog",
                                                 "WorkZeroRestore", "StopSequence", "GoToOrigin", "ParkG28",
                                                 "HomeAll", "VersionCheck"}));

  // Clearing the whole record drops the stop, origin, park and home requests, so their steps
  // vanish from the second log while the unconditional ones remain.
  RunControl() = RunControlRecord{};
  RunControl().RunState = kRunResumeXY;
  CardLinkState().VersionChecked = true;
  ASSERT_TRUE(Tick());
  EXPECT_EQ(StepLog(), (std::vector<std::string>{"CheckLink", "CheckInputs", "PollPendant", "ResumeSequence",
                                                 "MdiMotion", "ToolChange", "Probe", "JogKeyWatchdog",
                                                 "WorkZeroRestore"}));

  RunControl().RunState = kRunRunning;
  ASSERT_TRUE(Tick());
  EXPECT_EQ(std::count(StepLog().begin(), StepLog().end(), "StartSequence") +
                std::count(StepLog().begin(), StepLog().end(), "ResumeSequence"),
            0);
}

TEST_F(SupervisorTick, ALostLinkEndsTheTickWithoutReArming) {
  LoadedProgram().Loaded = 1;
  LoadedProgram().LineCount = 20000;  // divider limit 3
  CardLinkState().VersionChecked = false;
  g_link_ok = false;
  EXPECT_FALSE(Tick());
  EXPECT_EQ(StepLog().back(), "CheckLink") << "nothing is stepped and no version check after a lost link";
  EXPECT_EQ(SupervisorTickState().RedrawDivider, 0) << "the divider advances only after the sequencers";
  g_link_ok = true;
  // The same tick with the link back returns true and moves the divider from 0 to 1, which shows
  // that the loss alone had held it.
  EXPECT_TRUE(Tick());
  EXPECT_EQ(SupervisorTickState().RedrawDivider, 1);
}

TEST_F(SupervisorTick, DisconnectedTickPollsThePendantAndTouchesNoCard) {
  CardLinkState().Connected = false;
  CardLinkState().VersionChecked = false;
  OperatorControls().FeedOverride = 150;
  // Having no link is not the same as losing it: the tick returns true and so keeps running, and
  // the pendant stays polled while the card is absent.
  EXPECT_TRUE(Tick());
  EXPECT_EQ(StepLog(), std::vector<std::string>{"PollPendant"});
  EXPECT_EQ(Fake().get_pos_calls, 0);
  EXPECT_TRUE(Fake().sent.empty());
}

TEST_F(SupervisorTick, HomedChangeRedrawsTheJogPanel) {
  Tick();
  EXPECT_EQ(Count(PanelId::Jog), 0);
  Fake().homed = true;
  Tick();
  EXPECT_EQ(Count(PanelId::Jog), 1);
  Tick();
  EXPECT_EQ(Count(PanelId::Jog), 0);
}

TEST_F(SupervisorTick, SpindlePanelRedrawsOnChangesAndEveryTenthQuietTick) {
  Tick();  // the first redraw stores what it showed
  int quiet = 0;
  // 20 quiet ticks at one redraw in ten give 2. Any change redraws on its own tick, without
  // waiting for the tenth.
  for (int i = 0; i < 20; ++i) {
    Tick();
    quiet += Count(PanelId::Spindle);
  }
  EXPECT_EQ(quiet, 2);
  OperatorControls().SpindleSpeed = 8000;
  Tick();
  EXPECT_EQ(Count(PanelId::Spindle), 1);
  OperatorControls().SpindleOn = true;
  for (int i = 0; i < 3; ++i) {
    Tick();
    EXPECT_EQ(Count(PanelId::Spindle), 1) << "every tick while on with a speed";
  }
}

}  // namespace
