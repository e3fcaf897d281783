// An independent look at the safety rules on the paths the first tests did
// not walk: a start requested again from a confirmation, one-shot commands
// the library answers busy (START_MAC, a tool change answer, a homing run),
// the stops' way out while the card's replies come late, the pendant's
// place in the tick, the travel check after the whole program is parsed
// again, the lifts that must come before X and Y move, the targets inside
// the travel, and a firmware update's wait for boot mode. Each case plays
// under the real tick on the tick driver's scripted card, whose invariants
// hold after every tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "config_file.h"
#include "machine_safety.h"
#include "park_sequences.h"
#include "pendant.h"
#include "resume_sequence.h"
#include "stop_sequences.h"
#include "tick_driver.h"

namespace {

using tick_driver::C;
using tick_driver::CardCall;

// A card answers every request within this long; while its replies come
// late, one exchange of the library takes the whole of it.
constexpr uint32_t kReplyBoundMs = 100;

class Audit : public tick_driver::TickDriver {
 public:
  // The first call named name at or after from; null when none.
  static const CardCall* First(const std::string& name, size_t from) {
    for (size_t i = from; i < C().calls.size(); ++i)
      if (C().calls[i].name == name) return &C().calls[i];
    return nullptr;
  }

  // The X/Y moves since from, with the machine Z each was given at.
  static std::vector<CardCall> XYMoves(size_t from) {
    std::vector<CardCall> out;
    for (size_t i = from; i < C().calls.size(); ++i) {
      const CardCall& k = C().calls[i];
      const bool xy = k.name == "MOVE_POS_XY_INP" || k.name == "MOVE_MAC_POS_XY" ||
                      ((k.name == "MOVE_POS" || k.name == "MOVE_MAC_POS") && k.args[0] < 2);
      if (xy) out.push_back(k);
    }
    return out;
  }
};

// --- START and the preview's simulation ---------------------------------------

// The start's confirmation is on screen, the operator runs the simulation
// meanwhile (the SIM key stays live), then answers the confirmation: the
// run begins, and the simulation must have ended before the card started.
TEST_F(Audit, AStartFromAConfirmationEndsTheSimulationToo) {
  Connect();
  LoadProgram();
  SetSettingFlag(7, true);  // park at the end, on a machine not homed: the G28 confirmation
  OnStartCommand();
  ASSERT_TRUE(TickUntil([] { return RunControl().ConfirmKind == 6; }, 10));
  SimulationState().Running = true;
  SimulationState().RecordIndex = 2;
  OnConfirmResult(1);  // "Start without park"
  ASSERT_TRUE(TickUntil([] { return RunControl().RunState == kRunRunning; }));
  EXPECT_FALSE(SimulationState().Running) << "the preview's simulation ran on into the real start";
  EXPECT_EQ(SimulationState().RecordIndex, 0);
}

// --- START_MAC answered busy --------------------------------------------------------

// The library answers START_MAC with 1 while a command with fields in the
// block slots is still on its way: nothing started. The start must ask
// again until it is taken, switch the spindle on only then, and give up
// with a reason when the card never takes it.
class BusyStartAudit : public Audit {
 public:
  // START with the library answering START_MAC busy refusals times; the
  // ticks run on long enough for the watch of a start that never executes.
  void StartRefused(int refusals) {
    Connect();
    LoadProgram();
    C().refuse_busy["START_MAC"] = refusals;
    from_ = Mark();
    OnStartCommand();
    TickUntil([] { return RunControl().RunState == kRunRunning || RunControl().RunState == kRunIdle; }, 100);
    Ticks(20);
    EXPECT_FALSE(EventLogHas(L"the card did not start")) << "a refused start was counted as taken";
  }
  bool SpindleSwitchedOn() const {
    const std::vector<CardCall> calls = CallsNamed("SPINDLE_RUN", from_);
    return std::any_of(calls.begin(), calls.end(), [](const CardCall& k) { return k.args[0] == 1; });
  }
  size_t from_ = 0;
};

TEST_F(BusyStartAudit, AStartAnsweredBusyIsAskedAgainUntilTaken) {
  StartRefused(3);
  EXPECT_EQ(CallsNamed("START_MAC", from_).size(), 4u);
  EXPECT_NE(C().run_state, 0) << "the card never ran the program";
  EXPECT_TRUE(SpindleSwitchedOn());
}

TEST_F(BusyStartAudit, AStartNeverTakenEndsWithAReasonAndTheSpindleOff) {
  StartRefused(1000);
  EXPECT_EQ(RunControl().RunState, kRunIdle);
  EXPECT_FALSE(SpindleSwitchedOn()) << "the spindle went on for a start the card never took";
  ASSERT_FALSE(Boxes().empty());
  EXPECT_NE(Boxes().back().text.find(L"did not take the start"), std::wstring::npos);
}

// --- The stops' way out before the close ----------------------------------------

// Replies come late three ticks in a row and the library cannot tell when
// its pending commands went out. Each of those exchanges waits up to the
// card's reply bound, so the request that carries the stops may leave that
// long after they were set: the close must not come before a few such
// exchanges could have passed.
TEST_F(Audit, LateRepliesCloseTheLinkOnlyAfterTheStopsCouldGoOut) {
  Connect();
  entries_.COMMANDS_PENDING = nullptr;  // a library that cannot tell (the entry is optional)
  StartRun();
  const size_t from = Mark();
  C().link_status = 6;
  ASSERT_TRUE(TickUntil([] { return C().closed; }, 20));
  const CardCall* stop = First("STOP_MAC", from);
  const CardCall* close = First("CONNECT_TO_CLOSE", from);
  ASSERT_NE(stop, nullptr);
  ASSERT_NE(close, nullptr);
  EXPECT_GE(close->ms - stop->ms, 2 * kReplyBoundMs)
      << "the link was closed " << close->ms - stop->ms << " ms after the stops were set";
}

// --- The pendant's place in the tick --------------------------------------------

// A serial port with a pendant on it: it says who it is, and then reports
// its wheel every tick.
class ScriptedPendant : public PendantSerialPort {
 public:
  std::vector<std::wstring> ListCandidates() override { return {L"COM7"}; }
  bool Open(const std::wstring&) override { return true; }
  int Read(uint8_t* buffer, int capacity) override {
    int n = 0;
    while (n < capacity && !bytes.empty()) {
      buffer[n++] = bytes.front();
      bytes.pop_front();
    }
    return n;
  }
  bool Write(const uint8_t*, int) override { return true; }
  void Close() override {}
  void Say(const std::string& payload) {
    for (char c : FramePendantLine(payload)) bytes.push_back(static_cast<uint8_t>(c));
  }
  // The wheel on X at 0.01 mm per count, at count.
  void Wheel(int count) { Say("HW,1,1," + std::to_string(count) + ",0"); }
  std::deque<uint8_t> bytes;
};

class PendantAudit : public Audit {
 public:
  void TearDown() override {
    UsePendantPort(nullptr);
    Audit::TearDown();
  }
  // Connected, the pendant identified, handwheel mode on and the wheel
  // engaged on X.
  void EngageWheel() {
    C().firmware[1] = 1;  // remote wheel moves came with firmware 1.1.5
    C().firmware[2] = 5;
    Connect();
    UsePendantPort(&pendant_);
    pendant_.Say("HI,TALVEX-HW,1.2.0");
    ASSERT_TRUE(TickUntil([] { return PendantIdentified(); }, 40));
    ASSERT_TRUE(ActionAllowed(MachineAction::Handwheel));
    OperatorControls().HandwheelMode = true;  // the jog panel's handwheel key, which asks the gate
    for (int i = 0; i < 3; ++i) {
      pendant_.Wheel(count_);
      Tick();
    }
  }
  // The wheel turned by counts, and one tick.
  void TurnAndTick(int counts) {
    count_ += counts;
    pendant_.Wheel(count_);
    Tick();
  }
  // Wheel moves of an engaged axis in the calls of tick.
  static int WheelMovesIn(int tick) {
    int n = 0;
    for (const CardCall& k : C().calls)
      n += k.tick == tick && k.name == "REMOTE_WHEEL" && k.args[0] != 0;
    return n;
  }
  ScriptedPendant pendant_;
  int count_ = 0;
};

// The wheel turns as the emergency stop is pressed: the tick that reads
// the stop must not first send the wheel's new target.
TEST_F(PendantAudit, TheTickThatReadsAnEmergencyStopSendsNoWheelMoveBeforeIt) {
  EngageWheel();
  TurnAndTick(20);
  ASSERT_GT(WheelMovesIn(C().tick), 0) << "the wheel drives X";
  C().inputs[kInputEStop] = false;
  TurnAndTick(20);
  ASSERT_EQ(AlarmFlags().EStopActive, 1);
  EXPECT_EQ(WheelMovesIn(C().tick), 0) << "the wheel was sent on before the inputs were read";
}

// --- The travel check after every re-parse ----------------------------------------

// What the library parses the file into: inside the travel, or, once the
// file was edited, far outside it.
bool& FileNowOutside() {
  static bool outside = false;
  return outside;
}
double& ParsedShift() {
  static double shift = 0;
  return shift;
}
int ParseFile(const char*, uint32_t) {
  ParsedShift() = FileNowOutside() ? 5000.0 : 0.0;
  return 10;
}
int ReadCardBlock(int index, void* out) {
  BlockRecord b{};
  b.Kind = 1;
  b.X = 10.0 * index + ParsedShift();
  b.Y = 5.0 * index;
  b.Z = -1.0;
  std::memcpy(out, &b, sizeof b);
  return 0;
}

// A run from a resume line has ended; the library still holds the parse
// from that line. The next START parses the whole file again, and what it
// now gives lies outside the travel: the start is refused, the card not
// started.
TEST_F(Audit, TheWholeProgramParsedAgainAtStartIsCheckedAgainstTheTravel) {
  FileNowOutside() = false;
  ParsedShift() = 0;
  Connect();
  entries_.GCODE_PARSER = &ParseFile;
  entries_.GCODE_CARD_READ = &ReadCardBlock;
  LoadProgram();
  LoadedProgram().PartialParse = true;  // what the resumed run left behind
  FileNowOutside() = true;
  const size_t from = Mark();
  OnStartCommand();
  Ticks(20);
  FileNowOutside() = false;
  EXPECT_EQ(First("START_MAC", from), nullptr) << "a program outside the travel was started";
  EXPECT_TRUE(AlarmFlags().ProgramOutsideTravel);
}

// --- Z up and confirmed before X and Y move -----------------------------------------

// Every X/Y move since from was given with Z at or above lowest (machine mm).
void ExpectXYOnlyAbove(const std::vector<CardCall>& moves, double lowest) {
  for (const CardCall& k : moves)
    EXPECT_GE(k.machine[2], lowest - 0.02) << k.Text() << " with machine Z at " << k.machine[2];
}

// GOTO ORIGIN pressed while Z still coasts from a jog: the lift is refused
// as the axis is busy. X and Y must not set off at the low Z.
TEST_F(Audit, GoToOriginMovesXYOnlyAfterItsZLift) {
  Connect();
  C().machine[0] = 120;
  C().machine[1] = 80;
  C().machine[2] = -40;
  C().moving[2] = true;  // the end of a Z jog: 1 mm more at 60 mm/min
  C().target[2] = -41;
  C().speed[2] = 60;
  Tick();
  const double lift_from = C().machine[2];
  ASSERT_TRUE(ActionAllowed(MachineAction::GoToOrigin));
  const size_t from = Mark();
  RunControl().GoToOriginStep = kOriginRequested;  // the jog panel's centre key, which asks the gate
  ASSERT_TRUE(TickUntil([] { return RunControl().GoToOriginStep == kOriginIdle || !XYMoves(0).empty(); }, 100));
  Ticks(2);
  ExpectXYOnlyAbove(XYMoves(from), lift_from + 5.0 - 1.0);
}

// The park's Z move to machine zero is refused: X and Y must not travel at
// the depth the program ended at.
TEST_F(Audit, TheParkMovesXYOnlyWithZAtTheTop) {
  Connect();
  MachineStatus().Homed = C().homed = true;
  C().machine[0] = 300;
  C().machine[1] = 200;
  C().machine[2] = -30;
  C().refuse_busy["MOVE_MAC_POS"] = 1;
  const size_t from = Mark();
  RunControl().G28ParkStep = kParkRequested;  // what the end of a program with B7 asks
  ASSERT_TRUE(TickUntil([] { return RunControl().G28ParkStep == kParkIdle; }, 100));
  ExpectXYOnlyAbove(XYMoves(from), -0.05);
}

// HOME with Z's homing run refused as busy (a Z command still on its way):
// Z never rose, and X and Y must not home across the table at its depth.
TEST_F(Audit, HomeAllHomesXYOnlyAfterZsHomingRan) {
  Connect();
  C().machine[0] = 300;
  C().machine[1] = 200;
  C().machine[2] = -30;
  C().refuse_busy["HOME busy"] = 1;
  const size_t from = Mark();
  ASSERT_TRUE(ActionAllowed(MachineAction::HomeAll));
  RunControl().HomeAllSequence = 1;  // the jog panel's HOME key, which asks the gate
  TickUntil([] { return RunControl().HomeAllSequence == kHomeAllIdle; }, 200);
  for (const CardCall& k : CallsNamed("HOME", from))
    EXPECT_FALSE(k.args[0] < 2 && k.machine[2] < -0.05)
        << k.Text() << " with machine Z at " << k.machine[2] << ": Z's homing run never went out";
}

// --- Targets inside the travel -------------------------------------------------------

// The library's parse: the whole file, or from the resume line 5 of the
// program ResumeAudit loads, whose first card block then is the whole
// program's fourth (of the driver's four); the block before it ends where the text has the tool
// before line 5 (X30 Y20 Z-1).
uint32_t& LastParseLine() {
  static uint32_t line = 0;
  return line;
}
int ParseFromLine(const char*, uint32_t line) {
  LastParseLine() = line;
  return line == 0 ? 10 : 6;
}
int ReadBlockOfLastParse(int index, void* out) {
  BlockRecord b{};
  b.Kind = 1;
  b.X = 10.0 * (index + (LastParseLine() == 0 ? 1 : 4));
  b.Y = 20.0;
  b.Z = -1.0;
  std::memcpy(out, &b, sizeof b);
  return 0;
}

// A homed machine with the work zero work_zero_z below machine Z 0 and Z
// 1 mm under it, a program loaded whose resume from line 5 the operator
// confirms, and START pressed.
class ResumeAudit : public Audit {
 public:
  void StartResume(double work_zero_z) {
    LastParseLine() = 0;
    Connect();
    MachineStatus().Homed = C().homed = true;
    C().work_zero[2] = work_zero_z;
    C().machine[2] = work_zero_z - 1;  // work Z -1
    entries_.GCODE_PARSER = &ParseFromLine;
    entries_.GCODE_CARD_READ = &ReadBlockOfLastParse;
    LoadProgram();
    ProgramLines() = {L"G90", L"G0 Z5", L"G0 X10 Y20", L"G1 Z-1 F500 S9000", L"G1 X30", L"G1 Y40", L"M30"};
    Screen().Box = [](const std::wstring&, const std::wstring&, uint32_t) { return int{kBoxResultYes}; };
    SetResumeLine(5);
    from_ = Mark();
    OnStartCommand();
  }
  size_t from_ = 0;
};

// The resume's safe height lies above the work zero; with the work zero
// 3 mm below machine Z 0 it would lie above the top of the travel. The Z
// target the card gets must stay inside it.
TEST_F(ResumeAudit, TheResumeSafeHeightStaysInsideTheTravel) {
  StartResume(-3);
  // The resume's moves compute from the live position; every Z target is checked as it goes out.
  Ticks(10);
  for (size_t i = from_; i < C().calls.size(); ++i) {
    const CardCall& k = C().calls[i];
    if (k.name != "MOVE_POS" || k.args[0] != 2) continue;
    const double machine_target = k.args[4] + C().work_zero[2];
    EXPECT_LE(machine_target, 0.0) << k.Text() << ": machine Z " << machine_target << " is above the travel";
  }
}

// The resume's START_MAC answered busy once: the run must not count as
// started (the card runs nothing); it is asked again until taken.
TEST_F(ResumeAudit, AResumeStartAnsweredBusyIsAskedAgain) {
  C().refuse_busy["START_MAC"] = 1;
  StartResume(-50);
  TickUntil([] { return C().run_state != 0 || RunControl().RunState == kRunIdle; }, 200);
  EXPECT_EQ(CallsNamed("START_MAC", from_).size(), 2u) << "the busy START_MAC was taken as a start";
  EXPECT_EQ(C().run_state, 1) << "the card does not run the resumed program";
}

// --- Tool change answers answered busy -----------------------------------------------

// The running program asks for the tool already in the spindle: the change
// ends at once with the done answer. The library answers it busy once (a
// block still on its way): the card never hears it and the program waits
// for ever unless the answer is given again.
TEST_F(Audit, AToolChangeAnswerRefusedAsBusyIsGivenAgain) {
  Connect();
  StartRun();
  C().program_ms = 100000;
  C().run_left_ms = 100000;
  C().tool_request = OperatorControls().ActiveTool;
  C().refuse_busy["SET_TOOL_CHANGE_STATUS"] = 1;
  const size_t from = Mark();
  Ticks(10);
  EXPECT_EQ(CallsNamed("SET_TOOL_CHANGE_STATUS", from).size(), 2u);
  EXPECT_EQ(C().tool_request, 0) << "the card still waits for the answer to its tool request";
}

}  // namespace
