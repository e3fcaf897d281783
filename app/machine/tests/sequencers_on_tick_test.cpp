// The sequencers' faults that were seen, one row each, played under the real
// tick on the tick driver's scripted card. Besides each row's own checks the
// driver checks after every call and every tick: no X/Y move of a Z-first
// sequence while Z is not at its lift target, no target outside the travel,
// nothing moving after a cancelled tool change until the tool is confirmed
// (and the safety core's invariants).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "keyboard_jog.h"
#include "machine_safety.h"
#include "mdi.h"
#include "park_sequences.h"
#include "program_loader.h"
#include "stop_sequences.h"
#include "tick_driver.h"
#include "tool_change_scenario.h"

namespace {

using tick_driver::C;
using tick_driver::CardCall;

class Sequencer;
struct Row {
  const char* name;
  void (*play)(Sequencer& t);
};

class Sequencer : public tick_driver::TickDriver, public testing::WithParamInterface<Row> {
 public:
  // The card homed with the work zero at machine (wx, wy, wz) and the tool at machine (x, y, z).
  static void HomedAt(double x, double y, double z, double wx = 100, double wy = 100, double wz = -60) {
    Card& c = C();
    c.homed = true;
    c.machine[0] = x, c.machine[1] = y, c.machine[2] = z;
    c.work_zero[0] = wx, c.work_zero[1] = wy, c.work_zero[2] = wz;
  }
  using Card = tick_driver::Card;

  // A program started with START and running on the card.
  void StartRun() {
    LoadProgram();
    OnStartCommand();
    ASSERT_TRUE(TickUntil([] { return RunControl().RunState == kRunRunning && C().run_state == 1; }))
        << ReasonText(ActionRefusal(MachineAction::Start));
  }
  static std::vector<CardCall> Moves(size_t from) {
    std::vector<CardCall> out;
    for (size_t i = from; i < C().calls.size(); ++i)
      if (C().calls[i].name.rfind("MOVE_", 0) == 0 || C().calls[i].name == "HOME") out.push_back(C().calls[i]);
    return out;
  }
  static bool XYMoved(size_t from) {
    for (const CardCall& k : Moves(from)) {
      if (k.name == "MOVE_POS_XY_INP" || k.name == "MOVE_MAC_POS_XY") return true;
      if ((k.name == "MOVE_POS" || k.name == "MOVE_MAC_POS" || k.name == "HOME") && k.args[0] < 2) return true;
    }
    return false;
  }
  static std::wstring LastBox() { return Boxes().empty() ? std::wstring() : Boxes().back().text; }
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

TEST_P(Sequencer, EndsSafely) {
  Connect();
  GetParam().play(*this);
}

// G28 park with the Z lift refused: X and Y never move, and the park says why.
void ParkWithTheZLiftRefused(Sequencer& t) {
  Sequencer::HomedAt(300, 200, -50);
  t.Ticks(2);
  C().refuse_busy["MOVE_MAC_POS"] = 1;
  const size_t from = t.Mark();
  RunControl().G28ParkStep = 1;
  t.Ticks(20);
  EXPECT_EQ(RunControl().G28ParkStep, 0);
  EXPECT_FALSE(Sequencer::XYMoved(from));
  EXPECT_EQ(Sequencer::LastBox(), L"G28 park cancelled: Z command was not accepted (axis busy).");
  EXPECT_DOUBLE_EQ(C().machine[2], -50);
}

// G28 park whose Z stops short of machine zero: no X/Y either.
void ParkWithZStoppingShort(Sequencer& t) {
  Sequencer::HomedAt(300, 200, -50);
  t.Ticks(2);
  const size_t from = t.Mark();
  RunControl().G28ParkStep = 1;
  ASSERT_TRUE(t.TickUntil([] { return C().moving[2]; }, 10));
  C().target[2] = -20;  // the card's move ends 20 mm short
  ASSERT_TRUE(t.TickUntil([] { return RunControl().G28ParkStep == 0; }, 100));
  EXPECT_FALSE(Sequencer::XYMoved(from));
  EXPECT_EQ(Sequencer::LastBox(), L"G28 park cancelled: Z did not reach machine zero (machine Z -20.000).");
}

// Not homed, from work Z -10: Z rises to work Z 5 before X and Y go to the origin.
void OriginUnhomedFromWorkZMinus10(Sequencer& t) {
  C().machine[0] = 40, C().machine[1] = 30, C().machine[2] = -10;  // the work zero at machine 0
  t.Ticks(2);
  ASSERT_FALSE(MachineStatus().Homed);
  const size_t from = t.Mark();
  RunControl().GoToOriginStep = 1;
  ASSERT_TRUE(t.TickUntil([] { return RunControl().GoToOriginStep == 0; }, 400));
  const std::vector<CardCall> moves = Sequencer::Moves(from);
  ASSERT_GE(moves.size(), 3u);
  EXPECT_EQ(moves[0].Text(), "MOVE_POS(2,400,750,400,5)");
  EXPECT_EQ(moves[1].name, "MOVE_POS_XY_INP");
  EXPECT_NEAR(moves[1].machine[2], 5.0, 0.05) << "X and Y leave only with Z up";
  EXPECT_EQ(moves[2].Text(), "MOVE_POS(2,400,750,400,0)");
  EXPECT_TRUE(Sequencer::Boxes().empty());
}

// Home-all: Y and X only after Z has homed; the tool's outputs come back at the end.
void HomeAllZFirstThenTheToolsOutputs(Sequencer& t) {
  FillDefaultScenario(1, CurrentToolScenarios()[0]);
  C().machine[0] = 200, C().machine[1] = 100, C().machine[2] = -30;
  t.Ticks(2);
  const size_t from = t.Mark();
  ASSERT_TRUE(AllowOrRefuse(MachineAction::HomeAll));
  RunControl().HomeAllSequence = 1;
  ASSERT_TRUE(t.TickUntil([] { return RunControl().HomeAllSequence == 0; }, 400));
  EXPECT_TRUE(C().homed);
  EXPECT_FALSE(AlarmFlags().HomingFailed);
  EXPECT_TRUE(C().outputs & (1u << 4)) << "T1 down: output 4 on again";
  EXPECT_FALSE(C().outputs & (1u << 5));
  bool zHomed = false;
  for (const CardCall& k : Sequencer::Moves(from)) {
    if (k.name != "HOME") continue;
    if (k.args[0] == 2) continue;
    zHomed = zHomed || k.machine[2] == 0.0;
    EXPECT_EQ(k.machine[2], 0.0) << "Y and X home with Z at its home";
  }
  EXPECT_TRUE(zHomed);
}

// A Z that the card never homes: home-all gives up with the homing alarm;
// homing again is what the machine still allows.
void HomeAllWhoseZNeverHomes(Sequencer& t) {
  t.Ticks(2);
  C().refuse_busy["HOME"] = 1;
  const size_t from = t.Mark();
  RunControl().HomeAllSequence = 1;
  ASSERT_TRUE(t.TickUntil([] { return RunControl().HomeAllSequence == 0; }, 4000));
  EXPECT_TRUE(AlarmFlags().HomingFailed);
  EXPECT_FALSE(Sequencer::XYMoved(from));
  EXPECT_TRUE(t.Called("FINISH_STOP(5)", from));
  EXPECT_EQ(Sequencer::LastBox(), L"Home-all stopped: Z did not reach home in time.");
  EXPECT_FALSE(ActionAllowed(MachineAction::Start));
  EXPECT_TRUE(ActionAllowed(MachineAction::HomeAll));
}

// The probe: the spindle stands before the search, the search stays inside
// the Z travel at a capped feed, the card stops Z on the sensor, and the
// cycle ends above the new zero.
void ProbeCycle(Sequencer& t) {
  Sequencer::HomedAt(200, 150, -20);
  C().sensor_z = -80;
  C().spindle_run_down_ms = 600;
  ProbeSettings& probe = CurrentProbeSettings();
  probe.X = 500, probe.Y = 300, probe.XYValid = true;
  probe.D = 20, probe.DValid = true;  // learned with the zero at -100: contact expected at -80
  probe.Feed = 3000, probe.Travel = 500, probe.NC = false;
  for (int axis = 0; axis < 3; ++axis) {
    SetSettingFlag(20 + axis, true);
    SetSettingValue(37 + axis, static_cast<int32_t>(std::lround(C().work_zero[axis] * 1000)));
  }
  SetSettingValue(39, -100000);
  std::wstring error;
  t.Ticks(16);  // the homing edge writes the stored zeros; their check comes 12 ticks later
  ASSERT_TRUE(ExecuteMdiLine(L"M3", error)) << std::string(error.begin(), error.end());
  t.Ticks(3);
  ASSERT_TRUE(C().spindle);
  const size_t from = t.Mark();
  StartProbe(false);
  { const std::wstring why = OperationStatusText(); ASSERT_EQ(RunControl().ProbeStep, 1) << std::string(why.begin(), why.end()); }
  EXPECT_FALSE(C().spindle);
  ASSERT_TRUE(t.TickUntil([] { return RunControl().ProbeStep == 0; }, 2000));
  EXPECT_EQ(OperationStatusText(), L"PROBE done: Z zero measured, tool 5 mm above the work zero");
  bool searched = false;
  for (size_t i = from; i < C().calls.size(); ++i) {
    const CardCall& k = C().calls[i];
    if (k.name == "MOVE_MAC_POS" && k.args[0] == 2 && k.args[1] == 25) {
      searched = true;
      EXPECT_LE(k.args[2], 300) << "the probe feed is capped";
      EXPECT_GE(k.args[4], -110.0) << "30 mm past the expected contact at most";
      EXPECT_GE(k.args[4], -120.0) << "inside the Z travel";
    }
  }
  EXPECT_TRUE(searched);
  EXPECT_NEAR(C().machine[2] - C().work_zero[2], 5.0, 0.05) << "ends at the approach height";
  EXPECT_NEAR(SettingValue(39) / 1000.0, -100.0, 0.001) << "contact at -80 less the reference";
}

// A card tool request answered by cancel once the head was touched: the
// program stops, the spindle is off, and nothing moves until the tool down
// is confirmed.
void CancelledToolRequest(Sequencer& t) {
  CurrentToolScenarios()[1] = {{kStepSetOutput, 4, 0}, {kStepDelay, 60000, 0}, {kStepSetOutput, 5, 1}};
  t.StartRun();
  C().tool_request = 2;
  t.Ticks(4);
  ASSERT_EQ(RunControl().ToolChangePhase, 1);
  RunControl().StopSequence = 1;  // STOP during the change
  t.Ticks(6);
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_TRUE(t.Called("SET_TOOL_CHANGE_STATUS(2)"));
  EXPECT_FALSE(C().spindle);
  EXPECT_NE(C().run_state, 1);
  EXPECT_FALSE(ActiveToolKnown());
  EXPECT_EQ(OperatorControls().ActiveTool, 1);

  // START, an MDI move, home-all and a jog: all refused.
  t.Ticks(4);
  OnStartCommand();
  std::wstring error;
  EXPECT_FALSE(ExecuteMdiLine(L"G0 Z1", error));
  EXPECT_FALSE(ActionAllowed(MachineAction::HomeAll));
  EXPECT_FALSE(ActionAllowed(MachineAction::Jog));
  t.Ticks(10);
  EXPECT_EQ(RunControl().RunState, kRunIdle);

  ASSERT_TRUE(Sequencer::ConfirmTool(1));
  OnStartCommand();
  EXPECT_TRUE(t.TickUntil([] { return RunControl().RunState == kRunRunning; }, 40));
}

// A scenario step "move X 5000 (machine)" on a 600 mm table never reaches the card.
void ScenarioMoveOutsideTheTable(Sequencer& t) {
  CurrentToolScenarios()[1] = {{kStepMoveZ, 0, 1}, {kStepMoveX, 5000, 1}};
  Sequencer::HomedAt(100, 100, -10);
  t.Ticks(2);
  t.StartRun();
  const size_t from = t.Mark();
  C().tool_request = 2;
  t.Ticks(6);
  EXPECT_EQ(RunControl().ToolChangePhase, 0);
  EXPECT_TRUE(Sequencer::Moves(from).empty());
  EXPECT_TRUE(t.Called("SET_TOOL_CHANGE_STATUS(2)", from));
  EXPECT_TRUE(ActiveToolKnown()) << "nothing of the scenario was played";
  EXPECT_EQ(OperationStatusText(),
            L"Tool change CANCELLED: T2 scenario, step 2: X target 5000.000 lies outside the travel");
}

// MDI G0 X1E5 and far targets while not homed: refused, nothing reaches the card.
void MdiFarTargetsUnhomed(Sequencer& t) {
  t.Ticks(2);
  const size_t from = t.Mark();
  std::wstring error;
  EXPECT_FALSE(ExecuteMdiLine(L"G0 X1E5", error));
  EXPECT_EQ(error, L"No exponent allowed in a number: X");
  EXPECT_FALSE(ExecuteMdiLine(L"G0 X100000", error));
  EXPECT_EQ(error, L"Number out of range: X");
  ASSERT_TRUE(ExecuteMdiLine(L"G0 X550", error)) << std::string(error.begin(), error.end());
  ASSERT_TRUE(t.TickUntil([] { return RunControl().MdiStep == 0; }, 400));
  EXPECT_NEAR(C().machine[0], 550, 0.01);
  EXPECT_FALSE(ExecuteMdiLine(L"G91 G0 X-1200", error)) << "twice the travel from where X stands";
  (void)from;
}

// A zero key while an axis moves, and on the tick after it stopped: refused.
void ZeroKeyWhileMoving(Sequencer& t) {
  std::wstring error;
  ASSERT_TRUE(ExecuteMdiLine(L"G0 X50", error));
  t.Ticks(2);
  EXPECT_FALSE(ActionAllowed(MachineAction::ZeroKey));
  ASSERT_TRUE(t.TickUntil([] { return !C().moving[0]; }, 100));
  EXPECT_FALSE(ActionAllowed(MachineAction::ZeroKey)) << "standing since this tick only";
  ASSERT_TRUE(t.TickUntil([] { return RunControl().MdiStep == 0; }, 20));
  t.Ticks(2);
  EXPECT_TRUE(ActionAllowed(MachineAction::ZeroKey));
}

// START with a file changed since it was loaded: refused, nothing parsed or started.
void StartAfterTheFileChanged(Sequencer& t) {
  t.LoadProgram();
  {
    std::ofstream out(std::filesystem::path(CurrentProgramFile()), std::ios::binary | std::ios::app);
    out << "G1 X500\n";
  }
  const size_t from = t.Mark();
  OnStartCommand();
  t.Ticks(6);
  EXPECT_EQ(RunControl().RunState, kRunIdle);
  EXPECT_FALSE(t.Called("START_MAC()", from));
  EXPECT_EQ(Sequencer::LastBox(),
            L"Start cancelled: The G-code file has changed since it was loaded, or cannot be read: load it again.");
}

const Row kRows[] = {
    {"park_with_the_z_lift_refused", &ParkWithTheZLiftRefused},
    {"park_with_z_stopping_short", &ParkWithZStoppingShort},
    {"origin_unhomed_from_work_z_minus_10", &OriginUnhomedFromWorkZMinus10},
    {"home_all_z_first_then_the_tools_outputs", &HomeAllZFirstThenTheToolsOutputs},
    {"home_all_whose_z_never_homes", &HomeAllWhoseZNeverHomes},
    {"probe_cycle", &ProbeCycle},
    {"cancelled_tool_request", &CancelledToolRequest},
    {"scenario_move_outside_the_table", &ScenarioMoveOutsideTheTable},
    {"mdi_far_targets_unhomed", &MdiFarTargetsUnhomed},
    {"zero_key_while_moving", &ZeroKeyWhileMoving},
    {"start_after_the_file_changed", &StartAfterTheFileChanged},
};

INSTANTIATE_TEST_SUITE_P(Seen, Sequencer, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
