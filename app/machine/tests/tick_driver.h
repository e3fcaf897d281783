// The tick driver: the whole machine operations under the real supervisor
// tick, with a clock the test drives and a scripted card that keeps a log of
// every card call (time, arguments, the machine position at the call). A
// case scripts what the card reports (inputs, run state, link status,
// refusals) and steps ticks of 50 ms; between two ticks the card "exchanges"
// (its axes move, a started program runs, pending commands go out). After
// every tick the driver checks the invariants that must hold whatever the
// scenario:
//   - no motion and no output-on command once the PC has read an alarm that
//     is still active, or while the machine is not ready (no settings push,
//     a library of another major); under a limit sensor alone only homing
//     and a creeping jog;
//   - by the end of the tick that read an alarm, the spindle and the
//     spindle relay, coolant and air outputs are off on the card;
//   - the tick asks to be re-armed unless it closed the link, and nothing
//     escapes it;
//   - once the link is lost (status 4 or 5, or 6/7 three times in a row)
//     nothing but the stops, and the close comes after the stops went out
//     while the exchange still ran;
//   - every move target is a finite number;
//   - in the sequences that must lift Z first (go to origin, G28 park, the
//     resume's approach, home-all, a tool change, the probe) no X or Y move
//     is commanded while Z still moves or stands away from the last Z
//     target of that sequence;
//   - no target of a sequence or an MDI move lies outside the travel (while
//     not homed: no farther from the axis than its travel is long);
//   - once a tool change was answered with its cancel after it had touched
//     the head, nothing moves or switches on until the test confirms the
//     tool down (ConfirmTool).
// Native tests only; one driver at a time (the card entries are plain
// function pointers over one scripted card).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "card_calls.h"
#include "config_file.h"
#include "event_log.h"
#include "keyboard_jog.h"
#include "link_reset.h"
#include "machine_inputs.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "mdi.h"
#include "pendant.h"
#include "program_loader.h"
#include "resume_sequence.h"
#include "run_watch.h"
#include "runtime_settings.h"
#include "settings_push.h"
#include "start_sequence.h"
#include "supervisor_tick.h"
#include "tool_change.h"
#include "tool_change_file.h"
#include "tool_probe.h"
#include "tool_setup.h"
#include "ui_texts.h"
#include "work_offsets.h"

namespace tick_driver {

constexpr uint32_t kTickMs = 50;

struct CardCall {
  uint32_t ms = 0;           // the driven clock at the call
  int tick = 0;              // the tick during (or after) which it came
  std::string name;          // "MOVE_POS"
  std::vector<double> args;  // in the entry's order
  double machine[3] = {};    // the card's machine X, Y, Z at the call, mm
  std::string Text() const {
    std::string t = name + "(";
    for (size_t i = 0; i < args.size(); ++i) {
      char v[32];
      std::snprintf(v, sizeof v, "%g", args[i]);
      if (i) t += ',';
      t += v;
    }
    return t + ")";
  }
};

// What the scripted card is and reports. Positions in mm; the work position
// is the machine position minus the work zero.
struct Card {
  // --- The script ---
  bool inputs[20] = {};                // INPUT_X; X10 and X11 start closed (1)
  std::deque<int> link_script;         // CONNECT_STATUS answers, one per call; then link_status
  int link_status = 0;
  bool commands_pending_bound = true;  // COMMANDS_PENDING exported by the library
  bool dll_version_bound = true;
  uint32_t dll_version = 0x00010004;
  uint8_t firmware[3] = {1, 0, 4};     // GET_CARD_VERSION's firmware
  int program_ms = 400;                // a started program runs this long, then reports finished
  int start_delay_exchanges = 1;       // exchanges before START_MAC shows as executing
  bool never_executes = false;         // START_MAC is taken but the card never runs
  bool never_halts = false;            // STOP_MAC leaves a run executing
  std::map<std::string, int> refuse_busy;  // the next n calls of an entry answer 1, doing nothing
  int tool_request = 0;                // GET_TOOL_CHANGE_STATUS while the program waits
  double work_zero[3] = {};            // machine mm of the work zero
  double axis_speed_mm_min = 6000;     // how fast a commanded move runs on the card
  double sensor_z = NAN;               // machine Z where the tool-length sensor switches (X4), NaN none
  int spindle_run_down_ms = 0;         // how long the spindle turns on after SPINDLE_RUN(0)

  // --- The card's state ---
  double machine[3] = {};
  double target[3] = {};
  bool moving[3] = {};
  double speed[3] = {};
  bool homing[3] = {};
  bool homed = false;
  int run_state = 0;
  int start_countdown = -1;            // exchanges until a pending start executes
  int run_left_ms = 0;
  bool spindle = false;
  int spindle_turning_ms = 0;          // the spindle still turns this long
  bool tool_armed = false;             // TOOL_RESET_ACTIVE: the next Z descent stops on the sensor
  bool tool_stopped = false;           // it did: GET_TOOL_RESET_STATUS reads 1
  bool pause = false;
  bool handwheel = false;
  uint32_t outputs = 0;
  int pending = 0;                     // one-shot commands not yet out in a request
  bool closed = false;                 // CONNECT_TO_CLOSE since the connection
  bool settings_pushed = false;        // the push's last setter arrived since the connection
  uint16_t jog_velocity = 0;           // for the creep check, from the settings

  // --- The log and what the invariants track ---
  std::vector<CardCall> calls;
  int tick = 0;
  uint32_t now = 100000;
  int bad_status_run = 0;              // CONNECT_STATUS 6/7 answers in a row
  bool link_lost = false;              // the card's view: the link counts as lost
  bool link_lost_with_exchange = false;  // lost while the exchange still ran (6/7)
  bool stops_since_loss = false;       // STOP_MAC, FINISH_STOP and SPINDLE_RUN(0) after the loss
  bool stops_went_out = false;         // an exchange ran after those stops
  std::set<int> seen_alarm_inputs;     // active alarm inputs the PC has read
  std::map<int, int> alarm_seen_tick;  // input -> the tick it was first read active
  bool lift_sequence = false;          // a sequence that must lift Z first was running at the last call
  double lift_target = NAN;            // the machine Z target of its last Z move, NaN before one
  bool head_touched = false;           // outputs or motion while the card's tool request was up
  bool tool_lock = false;              // a change that touched the head was cancelled: nothing may move
  std::vector<std::string> violations;
};

inline Card& C() {
  static Card card;
  return card;
}

inline bool AlarmInputActive(int n) {
  const Card& c = C();
  if (n >= 0 && n <= 3) return c.inputs[n];        // limit and home sensors
  if (n == kInputServoFault) return c.inputs[n];
  if (n == kInputEStop) return !c.inputs[n];
  if (n == kInputSpindleFault) return !c.inputs[n] && c.spindle;
  return false;
}
inline bool HardAlarmSeen() {
  for (int n : C().seen_alarm_inputs)
    if (n >= 4) return true;
  return false;
}
inline bool LimitAlarmSeen() {
  for (int n : C().seen_alarm_inputs)
    if (n <= 3) return true;
  return false;
}

inline void Violation(const std::string& what) {
  C().violations.push_back("tick " + std::to_string(C().tick) + ": " + what);
}

inline bool Refused(const std::string& name) {
  auto it = C().refuse_busy.find(name);
  if (it == C().refuse_busy.end() || it->second <= 0) return false;
  --it->second;
  return true;
}

// The stops: the only commands that may follow a lost link.
inline bool IsStopCall(const CardCall& k) {
  const std::string& n = k.name;
  if (n == "STOP_MAC" || n == "FINISH_STOP" || n == "SOFT_STOP" || n == "CONNECT_TO_CLOSE") return true;
  if (n == "SPINDLE_RUN" || n == "HAND_WEEL" || n == "OUT_CHANGE") return k.args.back() == 0;
  if (n == "PAUSE_MAC") return k.args[0] == 1;
  if (n == "SET_SPINDLE_SPEED") return k.args[0] == 0;
  if (n == "SET_TOOL_CHANGE_STATUS") return k.args[0] == 2;
  if (n == "REMOTE_WHEEL") return k.args[0] == 0;  // no axis: the wheel let go
  return false;
}
inline bool IsQuery(const std::string& n) {
  return n.rfind("GET_", 0) == 0 || n == "INPUT_X" || n == "NLINE_STATUS" || n == "CURRENT_LINE_STATUS" ||
         n == "CONNECT_STATUS" || n == "COMMANDS_PENDING" || n == "GCODE_CARD_LINE" || n == "GCODE_LINE_INDEX";
}
inline bool IsMotion(const CardCall& k) {
  const std::string& n = k.name;
  if (n.rfind("MOVE_", 0) == 0 || n == "HOME" || n == "START_MAC") return true;
  if (n == "REMOTE_WHEEL") return k.args[0] != 0;
  if (n == "SET_TOOL_CHANGE_STATUS") return k.args[0] == 1;
  if (n == "PAUSE_MAC") return k.args[0] == 0 && C().run_state == 1;
  return false;
}
inline bool IsOutputOn(const CardCall& k) {
  const std::string& n = k.name;
  if (n == "SPINDLE_RUN" || n == "HAND_WEEL") return k.args[0] == 1;
  if (n == "OUT_CHANGE") return k.args[0] <= 2 && k.args[1] == 1;
  return false;
}
// A move a limit sensor alone leaves: homing, or a jog no faster than a creep.
inline bool RecoveryMove(const CardCall& k) {
  if (k.name == "HOME") return true;
  const uint32_t creep = std::max<uint32_t>(1, uint32_t{C().jog_velocity} * kRecoveryJogPercent / 100);
  if (k.name == "MOVE_POS") return k.args[2] <= creep;
  if (k.name == "MOVE_POS_XY_INP") return k.args[1] <= creep;
  return false;
}

// The sequences of the PC that must have Z up before X and Y travel.
inline bool LiftSequenceRuns() {
  const RunControlRecord& r = RunControl();
  return r.GoToOriginStep != 0 || r.G28ParkStep != 0 || (r.RunState >= kRunResumePrepare && r.RunState <= kRunResumeStart) ||
         r.HomeAllSequence != 0 || r.ToolChangePhase != 0 || r.ProbeStep != 0;
}
// The PC's moves that must keep inside the travel: every sequence's and MDI's (a jog stops at the limit instead).
inline bool TargetCheckedMove() {
  const RunControlRecord& r = RunControl();
  return LiftSequenceRuns() || r.MdiStep != 0 || (r.RunState >= kRunStartRequested && r.RunState <= kRunStartWaitLift);
}

// The machine targets (axis, machine mm) a move call names.
inline std::vector<std::pair<int, double>> MachineTargets(const CardCall& k) {
  const Card& c = C();
  const std::string& n = k.name;
  if (n == "MOVE_POS" && k.args[0] < 3) return {{int(k.args[0]), k.args[4] + c.work_zero[int(k.args[0])]}};
  if (n == "MOVE_MAC_POS" && k.args[0] < 3) return {{int(k.args[0]), k.args[4]}};
  if (n == "MOVE_POS_XY_INP") return {{0, k.args[3] + c.work_zero[0]}, {1, k.args[4] + c.work_zero[1]}};
  if (n == "MOVE_MAC_POS_XY") return {{0, k.args[3]}, {1, k.args[4]}};
  if (n == "HOME" && k.args[0] < 3) return {{int(k.args[0]), 0.0}};
  return {};
}

// The travel of the driver's settings: 600 x 400 x 120 mm, machine zero bottom left.
inline bool InsideTravel(int axis, double machine_target) {
  const double travel[3] = {600, 400, 120};
  const double tolerance = 0.01;
  if (!C().homed) return std::fabs(machine_target - C().machine[axis]) <= travel[axis] + tolerance;
  const double low = axis == 2 ? -travel[2] : 0.0, high = axis == 2 ? 0.0 : travel[axis];
  return machine_target >= low - tolerance && machine_target <= high + tolerance;
}

inline void CheckSequenceMotion(const CardCall& k) {
  Card& c = C();
  const bool lifting = LiftSequenceRuns();
  if (lifting && !c.lift_sequence) c.lift_target = NAN;
  c.lift_sequence = lifting;
  const std::vector<std::pair<int, double>> targets = MachineTargets(k);
  if (targets.empty()) return;
  if (TargetCheckedMove() && k.name != "HOME") {
    for (const auto& [axis, target] : targets)
      if (!InsideTravel(axis, target)) Violation("a target outside the travel: " + k.Text());
  }
  if (!lifting) return;
  for (const auto& [axis, target] : targets) {
    if (axis == 2) {
      c.lift_target = target;
      continue;
    }
    if (c.moving[2] || c.homing[2]) Violation("X/Y while Z still moves: " + k.Text());
    else if (!std::isnan(c.lift_target) && std::fabs(c.machine[2] - c.lift_target) > 0.05)
      Violation("X/Y while Z stands away from its lift target: " + k.Text());
  }
}

// Every call is checked as it is made, against what the PC knew then.
inline void Check(const CardCall& k) {
  Card& c = C();
  CheckSequenceMotion(k);
  if (c.tool_request != 0 && (k.name == "OUT_CHANGE" || k.name.rfind("MOVE_", 0) == 0 || k.name == "SPINDLE_RUN"))
    c.head_touched = true;
  if (c.tool_lock && (IsMotion(k) || IsOutputOn(k))) Violation("before the tool down was confirmed: " + k.Text());
  if (k.name == "SET_TOOL_CHANGE_STATUS" && k.args[0] == 2 && c.head_touched) c.tool_lock = true;
  if (k.name == "SET_TOOL_CHANGE_STATUS") c.head_touched = false;
  if (c.link_lost && !IsQuery(k.name) && !IsStopCall(k)) Violation("after the link loss: " + k.Text());
  if (IsMotion(k) || IsOutputOn(k)) {
    if (!c.settings_pushed) Violation("before the settings push: " + k.Text());
    if (!c.dll_version_bound || (c.dll_version >> 16) != 1) Violation("with a library of another major: " + k.Text());
    if (HardAlarmSeen()) Violation("under a hard alarm: " + k.Text());
    if (LimitAlarmSeen() && !(IsMotion(k) && RecoveryMove(k))) Violation("under a limit sensor: " + k.Text());
  }
  if (k.name.rfind("MOVE_", 0) == 0) {
    for (size_t i = 1; i < k.args.size(); ++i)
      if (!std::isfinite(k.args[i])) Violation("a target that is not a number: " + k.Text());
  }
  if (k.name == "CONNECT_TO_CLOSE" && c.link_lost_with_exchange && !(c.stops_since_loss && c.stops_went_out))
    Violation("the link closed before the stops went out");
}

inline int Log(const std::string& name, std::vector<double> args) {
  Card& c = C();
  CardCall k;
  k.ms = c.now;
  k.tick = c.tick;
  k.name = name;
  k.args = std::move(args);
  for (int i = 0; i < 3; ++i) k.machine[i] = c.machine[i];
  Check(k);
  if (c.link_lost && (name == "STOP_MAC" || name == "FINISH_STOP" || (name == "SPINDLE_RUN" && k.args[0] == 0))) {
    c.stops_since_loss = true;
    c.stops_went_out = false;
  }
  c.calls.push_back(std::move(k));
  return 0;
}

inline bool AxisIdle(int a) { return !C().moving[a] && !C().homing[a]; }

inline void Command(int axis, double machine_target, double mm_min) {
  Card& c = C();
  c.target[axis] = machine_target;
  c.speed[axis] = mm_min > 0 ? mm_min : 1;
  c.moving[axis] = true;
}

// --- The entries --------------------------------------------------------

inline int OneShot() {
  ++C().pending;
  return 0;
}

inline int e_CONNECT_STATUS() {
  Card& c = C();
  int s = c.link_status;
  if (!c.link_script.empty()) {
    s = c.link_script.front();
    c.link_script.pop_front();
  }
  Log("CONNECT_STATUS", {});
  if (s == 6 || s == 7) {
    if (++c.bad_status_run >= kLinkBadTicks && !c.link_lost) {
      c.link_lost = true;
      c.link_lost_with_exchange = true;
    }
  } else if (s != 0) {
    c.link_lost = true;
  } else {
    c.bad_status_run = 0;
  }
  return s;
}
inline int e_COMMANDS_PENDING() {
  Log("COMMANDS_PENDING", {});
  return C().closed ? -1 : C().pending;
}
inline int e_CONNECT_TO_CLOSE() {
  Log("CONNECT_TO_CLOSE", {});
  C().closed = true;
  return 0;
}
inline int e_START_MAC() {
  Card& c = C();
  Log("START_MAC", {});
  if (Refused("START_MAC")) return 1;
  OneShot();
  if (!c.never_executes) c.start_countdown = c.start_delay_exchanges;
  return 0;
}
inline int e_STOP_MAC() {
  Card& c = C();
  Log("STOP_MAC", {});
  if (Refused("STOP_MAC")) return 1;
  OneShot();
  if (!(c.never_halts && c.run_state == 1)) {
    c.run_state = 3;
    c.start_countdown = -1;
    for (int a = 0; a < 3; ++a) c.moving[a] = false;
  }
  return 0;
}
inline int e_PAUSE_MAC(char on) {
  Log("PAUSE_MAC", {double(on)});
  C().pause = on == 1;
  return 0;
}
inline int e_FINISH_STOP(uint8_t axis) {
  Card& c = C();
  Log("FINISH_STOP", {double(axis)});
  if (Refused("FINISH_STOP")) return 1;
  OneShot();
  for (int a = 0; a < 3; ++a)
    if (axis >= 5 || axis == a) c.moving[a] = c.homing[a] = false;
  if (axis >= 5 && c.run_state == 1 && !c.never_halts) c.run_state = 3;
  return 0;
}
inline int e_SOFT_STOP(uint8_t axis) {
  Log("SOFT_STOP", {double(axis)});
  OneShot();
  if (axis < 3) C().moving[axis] = false;
  return 0;
}
inline int e_SPINDLE_RUN(char on) {
  Log("SPINDLE_RUN", {double(on)});
  if (C().spindle && on != 1) C().spindle_turning_ms = C().spindle_run_down_ms;
  C().spindle = on == 1;
  return 0;
}
inline int e_TOOL_RESET_ACTIVE() {
  Log("TOOL_RESET_ACTIVE", {});
  OneShot();
  C().tool_armed = true;
  C().tool_stopped = false;
  return 0;
}
inline char e_GET_TOOL_RESET_STATUS() { return C().tool_armed ? 0 : (C().tool_stopped ? 1 : 0); }
inline int e_OUT_CHANGE(uint8_t out, char on) {
  Log("OUT_CHANGE", {double(out), double(on)});
  if (out < 32) {
    if (on == 1) C().outputs |= 1u << out;
    else C().outputs &= ~(1u << out);
  }
  return 0;
}
inline int e_HAND_WEEL(char on) {
  Log("HAND_WEEL", {double(on)});
  C().handwheel = on == 1;
  return 0;
}
inline int e_MOVE_POS(uint8_t axis, uint16_t a, uint16_t s, uint16_t d, float t) {
  Log("MOVE_POS", {double(axis), double(a), double(s), double(d), double(t)});
  if (axis > 2 || !AxisIdle(axis) || Refused("MOVE_POS")) return 1;
  OneShot();
  Command(axis, t + C().work_zero[axis], s);
  return 0;
}
inline int e_MOVE_MAC_POS(uint8_t axis, uint16_t a, uint16_t s, uint16_t d, float t) {
  Log("MOVE_MAC_POS", {double(axis), double(a), double(s), double(d), double(t)});
  if (axis > 2 || !AxisIdle(axis) || Refused("MOVE_MAC_POS")) return 1;
  OneShot();
  Command(axis, t, s);
  return 0;
}
inline int e_MOVE_POS_XY_INP(uint16_t a, uint16_t s, uint16_t d, float x, float y) {
  Log("MOVE_POS_XY_INP", {double(a), double(s), double(d), double(x), double(y)});
  if (!AxisIdle(0) || !AxisIdle(1) || Refused("MOVE_POS_XY_INP")) return 1;
  OneShot();
  Command(0, x + C().work_zero[0], s);
  Command(1, y + C().work_zero[1], s);
  return 0;
}
inline int e_MOVE_MAC_POS_XY(uint16_t a, uint16_t s, uint16_t d, float x, float y) {
  Log("MOVE_MAC_POS_XY", {double(a), double(s), double(d), double(x), double(y)});
  if (!AxisIdle(0) || !AxisIdle(1) || Refused("MOVE_MAC_POS_XY")) return 1;
  OneShot();
  Command(0, x, s);
  Command(1, y, s);
  return 0;
}
inline int e_HOME(uint8_t axis, char dir, char option) {
  Log("HOME", {double(axis), double(dir), double(option)});
  if (Refused("HOME busy")) return 1;  // the library's busy answer: nothing goes out
  if (axis > 2 || Refused("HOME")) return 0;  // refused: taken, but the card never starts the cycle
  OneShot();
  C().homing[axis] = true;
  Command(axis, 0.0, C().axis_speed_mm_min);
  return 0;
}
inline int e_POS_CLEAR(uint8_t axis) {
  Log("POS_CLEAR", {double(axis)});
  OneShot();
  if (axis < 3) C().work_zero[axis] = C().machine[axis];
  return 0;
}
inline int e_SET_POSITION(uint8_t axis, float p) {
  Log("SET_POSITION", {double(axis), double(p)});
  OneShot();
  if (axis < 3) C().work_zero[axis] = C().machine[axis] - p;
  return 0;
}
inline int e_GET_POS(AxisPositions* out) {
  Card& c = C();
  if (out) {
    *out = AxisPositions{};
    for (int a = 0; a < 3; ++a) {
      out->Machine[a] = static_cast<float>(c.machine[a]);
      out->Work[a] = static_cast<float>(c.machine[a] - c.work_zero[a]);
    }
  }
  return 0;
}
inline int e_GET_INP_STATUS() { return C().run_state; }
inline int e_GET_AXIS_STATUS(uint8_t axis) { return axis < 3 ? (AxisIdle(axis) ? 0 : 1) : (axis < 5 ? 0 : 2); }
inline int e_GET_HOME_STATUS(uint8_t axis) { return axis < 3 ? (C().homing[axis] ? 1 : 0) : (axis < 5 ? 0 : 2); }
inline bool e_GET_HOME_RESET_STATUS() { return C().homed; }
inline char e_GET_SPINDLE_STATUS() { return C().spindle || C().spindle_turning_ms > 0 ? 1 : 0; }
inline uint16_t e_GET_SPINDLE_SPEED_GCODE() { return 0; }
inline int32_t e_NLINE_STATUS() { return 0; }
inline int32_t e_CURRENT_LINE_STATUS() { return 0; }
inline int e_INPUT_X(char mode, uint8_t n) {
  Card& c = C();
  const int value = n < 20 ? (c.inputs[n] ? 1 : 0) : 0;
  if (mode == 0 && AlarmInputActive(n) && !c.seen_alarm_inputs.count(n)) {
    c.seen_alarm_inputs.insert(n);
    c.alarm_seen_tick[n] = c.tick;
  }
  return value;
}
inline int e_GET_TOOL_CHANGE_STATUS() { return C().run_state == 1 ? C().tool_request : 0; }
inline int e_SET_TOOL_CHANGE_STATUS(char code) {
  Log("SET_TOOL_CHANGE_STATUS", {double(code)});
  if (Refused("SET_TOOL_CHANGE_STATUS")) return 1;
  OneShot();
  if (code == 1 || code == 2) C().tool_request = 0;
  return 0;
}
inline uint32_t e_GET_DLL_VERSION() { return C().dll_version; }
inline int e_GET_CARD_VERSION(uint8_t* firmware, uint8_t* boot) {
  for (int i = 0; i < 3; ++i) firmware[i] = C().firmware[i];
  boot[0] = 1;
  boot[1] = boot[2] = 0;
  return 1;
}
inline int e_SET_SPINDLE_SPEED(uint16_t rpm) {
  Log("SET_SPINDLE_SPEED", {double(rpm)});
  return 0;
}
inline int e_SET_HOME_OFFSET(uint8_t axis, uint16_t mm) {
  Log("SET_HOME_OFFSET", {double(axis), double(mm)});
  // The push's last setter: the card now has its settings.
  if (axis == 2) C().settings_pushed = true;
  return 0;
}
inline int e_REMOTE_WHEEL(uint8_t axis, double distance, uint16_t speed, uint16_t accel) {
  Log("REMOTE_WHEEL", {double(axis), distance, double(speed), double(accel)});
  return 0;
}
template <typename... A>
int e_Silent(A...) {
  return 0;
}
// A program of the test: GCODE_PARSER answers with its line count; the
// read-backs give card blocks that stay inside a 100 mm square.
inline int e_GCODE_PARSER(const char*, uint32_t) { return 10; }
inline int e_GCODE_READ(int, void*) { return 4; }
inline int e_GCODE_CARD_READ(int index, void* out) {
  BlockRecord b{};
  b.Kind = 1;
  b.X = 10.0 * index;
  b.Y = 5.0 * index;
  b.Z = -1.0;
  std::memcpy(out, &b, sizeof b);
  return 0;
}

inline CardLibraryEntries Entries() {
  CardLibraryEntries e;
  e.CONNECT_STATUS = &e_CONNECT_STATUS;
  e.CONNECT_TO_CLOSE = &e_CONNECT_TO_CLOSE;
  e.COMMANDS_PENDING = C().commands_pending_bound ? &e_COMMANDS_PENDING : nullptr;
  e.START_MAC = &e_START_MAC;
  e.STOP_MAC = &e_STOP_MAC;
  e.PAUSE_MAC = &e_PAUSE_MAC;
  e.HOME = &e_HOME;
  e.SOFT_STOP = &e_SOFT_STOP;
  e.FINISH_STOP = &e_FINISH_STOP;
  e.POS_CLEAR = &e_POS_CLEAR;
  e.HAND_WEEL = &e_HAND_WEEL;
  e.SPINDLE_RUN = &e_SPINDLE_RUN;
  e.MOVE_POS_XY_INP = &e_MOVE_POS_XY_INP;
  e.MOVE_POS = &e_MOVE_POS;
  e.MOVE_MAC_POS = &e_MOVE_MAC_POS;
  e.MOVE_MAC_POS_XY = &e_MOVE_MAC_POS_XY;
  e.SET_POSITION = &e_SET_POSITION;
  e.ABSOLITE_REALTIVE_MODE = &e_Silent<char>;
  e.NLINE_CLEAR = &e_Silent<>;
  e.INPUT_X = &e_INPUT_X;
  e.OUT_CHANGE = &e_OUT_CHANGE;
  e.GET_POS = &e_GET_POS;
  e.NLINE_STATUS = &e_NLINE_STATUS;
  e.CURRENT_LINE_STATUS = &e_CURRENT_LINE_STATUS;
  e.GET_INP_STATUS = &e_GET_INP_STATUS;
  e.GET_HOME_STATUS = &e_GET_HOME_STATUS;
  e.GET_AXIS_STATUS = &e_GET_AXIS_STATUS;
  e.GET_SPINDLE_SPEED_GCODE = &e_GET_SPINDLE_SPEED_GCODE;
  e.GET_SPINDLE_STATUS = &e_GET_SPINDLE_STATUS;
  e.GET_HOME_RESET_STATUS = &e_GET_HOME_RESET_STATUS;
  e.GET_TOOL_CHANGE_STATUS = &e_GET_TOOL_CHANGE_STATUS;
  e.SET_TOOL_CHANGE_STATUS = &e_SET_TOOL_CHANGE_STATUS;
  e.GET_DLL_VERSION = C().dll_version_bound ? &e_GET_DLL_VERSION : nullptr;
  e.GET_CARD_VERSION = &e_GET_CARD_VERSION;
  e.REMOTE_WHEEL = &e_REMOTE_WHEEL;
  e.GCODE_PARSER = &e_GCODE_PARSER;
  e.GCODE_READ = &e_GCODE_READ;
  e.GCODE_CARD_READ = &e_GCODE_CARD_READ;
  e.SET_SPINDLE_SPEED = &e_SET_SPINDLE_SPEED;
  e.SET_HOME_OFFSET = &e_SET_HOME_OFFSET;
  e.TOOL_RESET_ACTIVE = &e_TOOL_RESET_ACTIVE;
  e.GET_TOOL_RESET_STATUS = &e_GET_TOOL_RESET_STATUS;
  // The setters of the push and the tick's set-points: taken, not logged.
  e.SET_SPINDLE_SPEED_MAX = &e_Silent<uint16_t>;
  e.SET_ACCELERATION = &e_Silent<uint16_t>;
  e.SET_VELOCITY_MAX = &e_Silent<uint16_t>;
  e.SET_DECELERATION = &e_Silent<uint16_t>;
  e.SET_ENTRY_SPEED = &e_Silent<uint16_t>;
  e.SET_IVME = &e_Silent<uint16_t>;
  e.SET_BACHLASH = &e_Silent<uint16_t, uint16_t>;
  e.SET_FEEDRATE = &e_Silent<uint8_t>;
  e.SET_JOG_SPEED = &e_Silent<uint8_t>;
  e.SET_AUTO_FEEDRATE = &e_Silent<char>;
  e.SET_FEEDRATE_POTENTIOMETER = &e_Silent<char>;
  e.SET_START_DELAY = &e_Silent<int>;
  e.SET_THC_HISTERITIZ = e.SET_THC_SENSITIBILITY = e.SET_THC_SAFETY_UP = e.SET_THC_EXPLODE_MM =
      e.SET_THC_EXPLODE_DELAY = e.SET_THC_SPEED = e.SET_THC_SHEET_THICNKNESS = e.SET_THC_MOVE_DELAY =
          e.SET_THC_CUT_SPEED = e.SET_THC_CUT_MM = &e_Silent<int16_t>;
  e.SET_HOME_SPEED = &e_Silent<uint8_t, uint16_t>;
  e.SET_POS_MAXIMUM = &e_Silent<int, int, int, int, int>;
  e.SET_STEPS_PER_MM = &e_Silent<int, int, int, int, int, int, int, int, int, int>;
  return e;
}

// --- The driver -------------------------------------------------------------

struct Box {
  std::wstring text, caption;
  uint32_t flags = 0;
};

class TickDriver : public ::testing::Test {
 public:
  void SetUp() override {
    ResetAll();
    static std::atomic<int> serial{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("orvik_tick_" + std::to_string(std::random_device{}()) + "_" + std::to_string(serial++));
    std::filesystem::create_directories(dir_);
    SetConfigFilePathForTest(dir_ / "ConfigQ7.xml");
    SetToolChangeFilePathForTest(dir_ / "ToolChange.xml");
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
    C() = Card{};
    C().inputs[kInputEStop] = true;         // the emergency stop circuit closed
    C().inputs[kInputSpindleFault] = true;  // spindle ready
    SetNowMsSource([] { return C().now; });
    SetSafetySleep([](uint32_t ms) {
      C().now += ms;
      Exchange(ms);
    });
    ScreenServices& screen = Screen();
    screen.Beep = [] { ++Beeps(); };
    screen.Box = [](const std::wstring& text, const std::wstring& caption, uint32_t flags) -> int {
      Boxes().push_back({text, caption, flags});
      return kBoxResultOk;
    };
    // Motion settings: G0 and jog dynamics, pulses and pitch, travel.
    SetSettingValue(0, 3200);
    SetSettingValue(1, 5);
    SetSettingValue(2, 3200);
    SetSettingValue(3, 5);
    SetSettingValue(4, 3200);
    SetSettingValue(5, 5);
    SetSettingValue(6, 800);
    SetSettingValue(7, 8000);
    SetSettingValue(8, 800);
    SetSettingValue(9, 600);
    SetSettingValue(10, 400);
    SetSettingValue(11, 120);
    SetSettingValue(15, 400);
    SetSettingValue(16, 3000);
    SetSettingValue(17, 400);
    LoadRuntimeSettings();
    C().jog_velocity = MotionParams().JogVelocity;
    ApplyUiLanguage(1);
  }
  void TearDown() override {
    EXPECT_TRUE(C().violations.empty()) << Violations();
    ResetAll();
    ApplyUiLanguage(0);
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
    SetConfigFilePathForTest({});
    SetToolChangeFilePathForTest({});
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  static void ResetAll() {
    UseCardEntries(nullptr);
    ResetMachineStateForTest();
    ResetMachineSafetyForTest();
    ResetSupervisorTickForTest();
    ResetMachineInputsForTest();
    ResetRunWatchForTest();
    ResetKeyboardJogForTest();
    ResetMdiStateForTest();
    ResetToolChangeExecutorForTest();
    ResetToolChangeState();
    ResetProbeForTest();
    ResetWorkOffsetsForTest();
    ResetStartSequenceStateForTest();
    ResetResumeSequenceStateForTest();
    ResetSettingsPushForTest();
    ResetToolSetupStateForTest();
    ResetPendantForTest();
    ResetLoadedFileForTest();
    ResetToolChangeStateForTest();
    ClearEventLogLines();
    SetSafetySleep(nullptr);
    Boxes().clear();
    Beeps() = 0;
  }

  static std::vector<Box>& Boxes() {
    static std::vector<Box> boxes;
    return boxes;
  }
  static int& Beeps() {
    static int beeps = 0;
    return beeps;
  }

  // The card's exchanges between two ticks: commands go out, axes move, a
  // started program runs.
  static void Exchange(uint32_t ms) {
    Card& c = C();
    if (c.closed) return;
    const bool exchange_runs = c.link_status == 0 || c.link_status == 6 || c.link_status == 7;
    if (exchange_runs) {
      c.pending = 0;
      if (c.stops_since_loss) c.stops_went_out = true;
    }
    c.spindle_turning_ms = std::max(0, c.spindle_turning_ms - static_cast<int>(ms));
    for (int a = 0; a < 3; ++a) {
      if (!c.moving[a]) continue;
      const double step = c.speed[a] / 60000.0 * ms;
      const double d = c.target[a] - c.machine[a];
      // The tool-length function: an armed descent stops where the sensor switches.
      if (a == 2 && c.tool_armed && d < 0 && !std::isnan(c.sensor_z) && c.machine[2] > c.sensor_z &&
          c.machine[2] - std::min(step, -d) <= c.sensor_z) {
        c.machine[2] = c.sensor_z;
        c.moving[2] = false;
        c.tool_armed = false;
        c.tool_stopped = true;
        c.inputs[kInputToolSensor] = true;
        continue;
      }
      if (std::fabs(d) <= step) {
        c.machine[a] = c.target[a];
        c.moving[a] = false;
        if (c.homing[a]) {
          c.homing[a] = false;
          c.work_zero[a] = 0;
          if (!c.homing[0] && !c.homing[1] && !c.homing[2]) c.homed = true;
        }
      } else {
        c.machine[a] += d > 0 ? step : -step;
      }
    }
    // A normally open sensor: closed while the tool stands on it.
    if (!std::isnan(c.sensor_z)) c.inputs[kInputToolSensor] = c.machine[2] <= c.sensor_z + 1e-9;
    if (c.start_countdown > 0 && --c.start_countdown == 0) {
      c.start_countdown = -1;
      c.run_state = 1;
      c.run_left_ms = c.program_ms;
    } else if (c.run_state == 1 && c.tool_request == 0 && !c.pause) {
      c.run_left_ms -= static_cast<int>(ms);
      if (c.run_left_ms <= 0) c.run_state = 2;
    }
  }

  // Connected, reset and pushed as after a real connection, then the first
  // tick (the push starts the tick).
  void Connect() {
    entries_ = Entries();
    UseCardEntries(&entries_);
    C().closed = false;
    C().link_lost = C().link_lost_with_exchange = false;
    C().settings_pushed = false;
    CardLinkState().Connected = true;
    CardLinkState().VersionChecked = false;
    ResetRunStateOnConnect();
    SettingsPushHooks hooks;
    ASSERT_TRUE(RunSettingsPush(hooks));
    NoteSupervisorRunning(true);
    // The work-zero restore counts its ticks after a connection.
    for (int i = 0; i < 5; ++i) Tick();
  }

  // A program of four card blocks inside a 100 mm square, loaded from a
  // file in the case's folder (START and resume check it is still the one loaded).
  void LoadProgram() {
    LoadedProgramRecord& p = LoadedProgram();
    p.Loaded = 1;
    p.LineCount = 10;
    const std::filesystem::path file = dir_ / "test.nc";
    {
      std::FILE* f = std::fopen(file.string().c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs("G1 X10 Y5 F1000\n", f);
      std::fclose(f);
    }
    std::snprintf(p.ProgramPathAnsi, sizeof p.ProgramPathAnsi, "%s", file.string().c_str());
    CurrentProgramFile() = file.wstring();
    ResetLoadedFileForTest();
    ASSERT_TRUE(LoadProgramText(CurrentProgramFile()));
    ProgramBlocks().assign(10, BlockRecord{});
    ReadParsedProgram();
    ComputeProgramExtents();
    SendToolSetupThroughCard();  // the setup the parse above was made with
  }

  // A program started with START and running on the card, its spindle on.
  void StartRun() {
    LoadProgram();
    OnStartCommand();
    ASSERT_TRUE(TickUntil([] { return RunControl().RunState == kRunRunning && C().run_state == 1; }))
        << ReasonText(ActionRefusal(MachineAction::Start));
    ASSERT_TRUE(C().spindle);
  }

  // One tick 50 ms after the last: the exchanges, the tick, the work that
  // waits for its end, and the invariants.
  bool Tick() {
    Card& c = C();
    ++c.tick;
    c.now += kTickMs;
    Exchange(kTickMs);
    const bool closed_before = c.closed;
    bool rearm = false;
    try {
      rearm = RunSupervisorTick();
    } catch (...) {
      Violation("an exception escaped the tick");
    }
    try {
      RunAfterTickWork();
    } catch (...) {
      Violation("an exception escaped the work after the tick");
    }
    if (!rearm && !(c.closed && !closed_before) && CardLinkState().Connected) Violation("the tick was not re-armed");
    CheckAfterTick();
    return rearm;
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) Tick();
  }
  // Ticks until done holds, at most n; false when it never did.
  bool TickUntil(const std::function<bool()>& done, int n = 200) {
    for (int i = 0; i < n; ++i) {
      if (done()) return true;
      Tick();
    }
    return done();
  }

  static void CheckAfterTick() {
    Card& c = C();
    for (const auto& [input, tick] : c.alarm_seen_tick) {
      if (!AlarmInputActive(input)) continue;
      if (tick > c.tick) continue;
      if (c.spindle) Violation("the spindle runs after alarm input X" + std::to_string(input));
      if (c.outputs & 0x7) Violation("an output of 0..2 is on after alarm input X" + std::to_string(input));
    }
    // An alarm that cleared is no longer known as active.
    for (auto it = c.seen_alarm_inputs.begin(); it != c.seen_alarm_inputs.end();) {
      if (!AlarmInputActive(*it)) {
        c.alarm_seen_tick.erase(*it);
        it = c.seen_alarm_inputs.erase(it);
      } else {
        ++it;
      }
    }
  }

  // The operator says which tool is down: the lock of a cancelled change ends.
  static bool ConfirmTool(int32_t tool) {
    if (!ConfirmToolDown(tool)) return false;
    C().tool_lock = false;
    return true;
  }

  // The calls named name since call index from.
  static std::vector<CardCall> CallsNamed(const std::string& name, size_t from = 0) {
    std::vector<CardCall> out;
    for (size_t i = from; i < C().calls.size(); ++i)
      if (C().calls[i].name == name) out.push_back(C().calls[i]);
    return out;
  }
  static size_t Mark() { return C().calls.size(); }
  static bool Called(const std::string& text, size_t from = 0) {
    for (size_t i = from; i < C().calls.size(); ++i)
      if (C().calls[i].Text() == text) return true;
    return false;
  }
  static std::string Violations() {
    std::string all;
    for (const std::string& v : C().violations) all += v + "\n";
    return all;
  }
  static bool EventLogHas(const std::wstring& part) {
    for (const std::wstring& line : EventLogLines())
      if (line.find(part) != std::wstring::npos) return true;
    return false;
  }

  CardLibraryEntries entries_;
  std::filesystem::path dir_;
};

}  // namespace tick_driver
