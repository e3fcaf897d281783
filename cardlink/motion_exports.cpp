// The motion, homing and position exports: single moves outside a program,
// interpolated X-Y and X-Y-Z moves, moves to machine coordinates, homing,
// setting and clearing positions and the pendant's handwheel step. Each
// converts mm and mm/min with the stored steps per mm, fills axis slots of
// the request and sets one one-shot bit, all under the library's lock on
// the caller's thread. Every conversion is done wide and checked: a value
// that gives no usable step target is refused and a rate saturates instead
// of wrapping, so a bad argument can never command a wrong move.
#include "motion_exports.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "link_state.h"
#include "plenar_q7.h"
#include "setting_exports.h"
#include "status_exports.h"

using namespace frame;

namespace {

constexpr int kTaken = 0;
constexpr int kRefused = 1;

bool AxisBusy(const uint8_t* status, int axis) {
  return (status[rep::kAxisBusyBits] >> (axis + 1)) & 1;
}

// Steps rounded half away from zero; false when the value is not finite or
// lies outside the card's 32-bit step range.
bool RoundSteps(double steps, int32_t* out) {
  const double r = std::round(steps);
  if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())) return false;
  *out = static_cast<int32_t>(r);
  return true;
}

// Narrowing to float without leaving its range (which would be undefined).
bool ToFloat(double v, float* out) {
  if (!(std::fabs(v) <= std::numeric_limits<float>::max())) return false;
  *out = static_cast<float>(v);
  return true;
}

// Ramp length (v² - e²) / (2a), single precision, limited to the u16 field.
uint16_t Ramp(uint16_t v, uint16_t edge, uint16_t a) {
  const float r = (static_cast<float>(v) * v - static_cast<float>(edge) * edge) / (2.0f * a);
  return static_cast<uint16_t>(std::clamp(r, 0.0f, 65535.0f));
}

struct Dynamics {
  uint16_t v;           // mm/min, at least 10
  uint16_t accel_ramp;  // slot units
  uint16_t decel_ramp;
};

Dynamics MoveDynamics(const MotionSettings& s, uint16_t accel, uint16_t speed, uint16_t decel) {
  Dynamics d;
  d.v = std::max<uint16_t>(speed, 10);
  d.accel_ramp = Ramp(d.v, s.entry_speed, std::max<uint16_t>(accel, 1));
  d.decel_ramp = Ramp(d.v, s.exit_speed, std::max<uint16_t>(decel, 1));
  return d;
}

// Steps per second of v mm/min, saturated at the field's 65535: 12300 mm/min
// at 320 steps/mm is the field's top speed, never the 64 steps/s of its low
// 16 bits.
uint16_t SingleAxisRate(uint16_t v, uint16_t steps_per_mm) {
  return static_cast<uint16_t>(std::min<int64_t>(int64_t{steps_per_mm} * v / 60, 65535));
}

void WriteSlot(uint8_t* request, int axis, int32_t target, const Dynamics& d, uint16_t rate) {
  const size_t at = req::SlotOffset(axis);
  PutI32(request, at + req::kSlotTarget, target);
  PutU16(request, at + req::kSlotAccelRamp, d.accel_ramp);
  PutU16(request, at + req::kSlotRate, rate);
  PutU16(request, at + req::kSlotDecelRamp, d.decel_ramp);
}

// The library's view for the exports: the stored settings, under the lock.
MotionSettings CurrentSettings() {
  MotionSettings s;
  for (int axis = 0; axis < 5; ++axis) s.steps_per_mm[axis] = LinkStepsPerMm(axis);
  s.entry_speed = StoredEntrySpeed();
  s.exit_speed = StoredExitSpeed();
  return s;
}

// (locked) Whether the request may take a motion or position command now.
bool MayCommandMotion() {
  return MotionAllowedDuringProgram(LinkRequest(), LinkIsStreaming(), LinkToolChangeRequestPending());
}

// (locked) A motion or position command through the command gate: busy
// while it would overwrite the slot or homing levels of one still on its
// way.
template <typename Write>
int Issue(Write&& write) {
  return LinkIssueCommand(CommandKind::kOrdinary, write);
}

}  // namespace

bool MotionAllowedDuringProgram(const uint8_t* request, bool streaming, bool tool_change_pending) {
  const bool start_waiting = (request[req::kRunBits] & req::kRunStart) != 0;
  return !(streaming || start_waiting) || tool_change_pending;
}

int WriteMovePos(uint8_t* request, const uint8_t* status, const MotionSettings& s, uint8_t axis,
                 uint16_t accel, uint16_t speed, uint16_t decel, float target_mm) {
  if (axis > 4 || AxisBusy(status, axis)) return kRefused;
  const uint16_t spm = s.steps_per_mm[axis];
  if (spm == 0) return kRefused;
  int32_t target;
  if (!RoundSteps(static_cast<float>(spm) * target_mm, &target)) return kRefused;
  const Dynamics d = MoveDynamics(s, accel, speed, decel);
  request[req::kMoveBits] |= static_cast<uint8_t>(1u << axis);
  request[req::kMachineTargetBits] = 0;
  WriteSlot(request, axis, target, d, SingleAxisRate(d.v, spm));
  return kTaken;
}

int WriteMoveInterpolated(uint8_t* request, const uint8_t* status, const MotionSettings& s,
                          const PositionSet& snapshot, bool with_z, uint16_t accel, uint16_t speed,
                          uint16_t decel, float x, float y, float z) {
  const int axes = with_z ? 3 : 2;
  const float to[3] = {x, y, z};
  int32_t target[3] = {};
  double leading = 0;  // steps of the axis that moves most
  double length2 = 0;  // mm²
  for (int axis = 0; axis < axes; ++axis) {
    if (AxisBusy(status, axis)) return kRefused;
    const uint16_t spm = s.steps_per_mm[axis];
    if (spm == 0) return kRefused;
    if (!RoundSteps(static_cast<float>(spm) * to[axis], &target[axis])) return kRefused;
    const double delta = static_cast<double>(to[axis]) - snapshot.mm[axis];
    if (!std::isfinite(delta)) return kRefused;
    leading = std::max(leading, std::fabs(delta) * spm);
    length2 += delta * delta;
  }
  const Dynamics d = MoveDynamics(s, accel, speed, decel);
  const double length = std::sqrt(length2);
  // The leading axis' rate for a path speed of v; a move of (almost) no
  // length runs at X's rate.
  double rate = (leading < 0.5 || length < 0.000001) ? d.v * static_cast<double>(s.steps_per_mm[0]) / 60.0
                                                     : d.v * leading / (length * 60.0);
  if (!std::isfinite(rate)) return kRefused;
  rate = std::clamp(rate, 1.0, 65535.0);
  request[req::kMoveBits] |= with_z ? 0x40 : 0x20;
  WriteSlot(request, 0, target[0], d, static_cast<uint16_t>(rate));
  for (int axis = 1; axis < axes; ++axis) PutI32(request, req::SlotOffset(axis) + req::kSlotTarget, target[axis]);
  return kTaken;
}

int WriteMoveToSnapshotMachine(uint8_t* request, const uint8_t* status, const MotionSettings& s,
                               const PositionSet& snapshot, uint8_t axis, uint16_t accel, uint16_t speed,
                               uint16_t decel) {
  if (axis > 4 || AxisBusy(status, axis)) return kRefused;
  const uint16_t spm = s.steps_per_mm[axis];
  if (spm == 0) return kRefused;
  int32_t target;
  if (!RoundSteps(snapshot.mm[5 + axis] * spm, &target)) return kRefused;
  const Dynamics d = MoveDynamics(s, accel, speed, decel);
  request[req::kMoveBits] |= static_cast<uint8_t>(1u << axis);
  request[req::kMachineTargetBits] |= static_cast<uint8_t>(1u << axis);
  WriteSlot(request, axis, target, d, SingleAxisRate(d.v, spm));
  return kTaken;
}

int WriteMoveMachinePos(uint8_t* request, const uint8_t* status, const MotionSettings& s,
                        const PositionSet& snapshot, uint8_t axis, uint16_t accel, uint16_t speed,
                        uint16_t decel, float machine_target_mm) {
  if (axis > 4) return -1;
  float work;
  if (!ToFloat(snapshot.mm[axis] + (static_cast<double>(machine_target_mm) - snapshot.mm[5 + axis]), &work))
    return kRefused;
  return WriteMovePos(request, status, s, axis, accel, speed, decel, work);
}

int WriteMoveMachineXY(uint8_t* request, const uint8_t* status, const MotionSettings& s,
                       const PositionSet& snapshot, uint16_t accel, uint16_t speed, uint16_t decel,
                       float machine_x, float machine_y) {
  float x, y;
  if (!ToFloat((static_cast<double>(machine_x) - snapshot.mm[5]) + snapshot.mm[0], &x) ||
      !ToFloat((static_cast<double>(machine_y) - snapshot.mm[6]) + snapshot.mm[1], &y))
    return kRefused;
  return WriteMoveInterpolated(request, status, s, snapshot, false, accel, speed, decel, x, y, 0.0f);
}

int WriteHome(uint8_t* request, uint8_t axis, char direction, char option) {
  // An unknown axis is an argument error: it must not home anything.
  if (axis > 4) return 0;
  const uint8_t bit = static_cast<uint8_t>(1u << axis);
  request[req::kMachineTargetBits] = 0;
  request[req::kHomeBits] |= bit;
  request[req::kHomeDirBits] = static_cast<uint8_t>(direction == 1 ? request[req::kHomeDirBits] | bit
                                                                   : request[req::kHomeDirBits] & ~bit);
  request[req::kHomeOptionBits] = static_cast<uint8_t>(option == 1 ? request[req::kHomeOptionBits] | bit
                                                                   : request[req::kHomeOptionBits] & ~bit);
  return 0;
}

int WriteSetPosition(uint8_t* request, const MotionSettings& s, bool machine, uint8_t axis, float position_mm) {
  if (axis > 4) {
    if (machine) request[req::kMachineTargetBits] = 0;
    return 0;
  }
  const uint16_t spm = s.steps_per_mm[axis];
  if (spm == 0) return kRefused;
  // Truncated toward zero (a move's target rounds instead).
  const double steps = std::trunc(static_cast<double>(static_cast<float>(spm) * position_mm));
  if (!(steps >= std::numeric_limits<int32_t>::min() && steps <= std::numeric_limits<int32_t>::max()))
    return kRefused;
  if (machine) request[req::kMachineTargetBits] = 0;
  PutI32(request, req::SlotOffset(axis) + req::kSlotTarget, static_cast<int32_t>(steps));
  request[machine ? req::kSetMachPosBits : req::kSetPosBits] |= static_cast<uint8_t>(1u << axis);
  return 0;
}

int WritePositionClear(uint8_t* request, bool machine, uint8_t axis) {
  if (axis <= 4) request[machine ? req::kMachPosClearBits : req::kPosClearBits] |= static_cast<uint8_t>(1u << axis);
  request[req::kMachineTargetBits] = 0;
  return 0;
}

int WriteWheelStep(uint8_t* request, const MotionSettings& s, uint8_t axis, double distance_mm,
                   uint16_t speed, uint16_t accel) {
  const uint8_t a = axis <= 3 ? axis : 0;
  const double spm = a == 0 ? 0.0 : s.steps_per_mm[a - 1];
  int32_t steps;
  if (!RoundSteps(spm * distance_mm, &steps)) return kRefused;
  const double rate = std::clamp(speed * spm / 60.0, 10.0, 50000.0);
  const double ramp = std::clamp(static_cast<double>(speed) * speed / (2.0 * std::max<uint16_t>(accel, 1)), 10.0, 65535.0);
  request[req::kWheelAxis] = a;
  request[req::kWheelZero] = 0;
  PutI32(request, req::kWheelDistance, steps);
  PutU16(request, req::kWheelRate, static_cast<uint16_t>(rate));
  PutU16(request, req::kWheelRamp, static_cast<uint16_t>(ramp));
  return 0;
}

extern "C" {

int MOVE_POS(uint8_t axis, uint16_t accel, uint16_t speed, uint16_t decel, float target) {
  LinkLock lock;
  if (!MayCommandMotion()) return kRefused;
  return Issue([&](uint8_t* r) {
    return WriteMovePos(r, LinkStatusCache(), CurrentSettings(), axis, accel, speed, decel, target);
  });
}

int MOVE_POS_XY_INP(uint16_t accel, uint16_t speed, uint16_t decel, float x, float y) {
  LinkLock lock;
  if (!MayCommandMotion()) return kRefused;
  return Issue([&](uint8_t* r) {
    return WriteMoveInterpolated(r, LinkStatusCache(), CurrentSettings(), TakenPositionSnapshot(),
                 false, accel, speed, decel, x, y, 0.0f);
  });
}

int MOVE_POS_XYZ_INP(uint16_t accel, uint16_t speed, uint16_t decel, float x, float y, float z) {
  LinkLock lock;
  if (!MayCommandMotion()) return kRefused;
  return Issue([&](uint8_t* r) {
    return WriteMoveInterpolated(r, LinkStatusCache(), CurrentSettings(), TakenPositionSnapshot(),
                 true, accel, speed, decel, x, y, z);
  });
}

int MOVE_POS_MAC(uint8_t axis, uint16_t accel, uint16_t speed, uint16_t decel) {
  LinkLock lock;
  if (!MayCommandMotion()) return kRefused;
  return Issue([&](uint8_t* r) {
    return WriteMoveToSnapshotMachine(r, LinkStatusCache(), CurrentSettings(), TakenPositionSnapshot(),
                 axis, accel, speed, decel);
  });
}

int MOVE_MAC_POS(uint8_t axis, uint16_t accel, uint16_t speed, uint16_t decel, float machine_target) {
  if (axis > 4) return -1;
  LinkLock lock;
  if (!MayCommandMotion()) return kRefused;
  return Issue([&](uint8_t* r) {
    return WriteMoveMachinePos(r, LinkStatusCache(), CurrentSettings(), TakenPositionSnapshot(),
                 axis, accel, speed, decel, machine_target);
  });
}

int MOVE_MAC_POS_XY(uint16_t accel, uint16_t speed, uint16_t decel, float machine_x, float machine_y) {
  LinkLock lock;
  if (!MayCommandMotion()) return kRefused;
  return Issue([&](uint8_t* r) {
    return WriteMoveMachineXY(r, LinkStatusCache(), CurrentSettings(), TakenPositionSnapshot(),
                 accel, speed, decel, machine_x, machine_y);
  });
}

int HOME(uint8_t axis, char direction, char option) {
  LinkLock lock;
  if (!MayCommandMotion()) return kRefused;
  return Issue([&](uint8_t* r) {
    return WriteHome(r, axis, direction, option);
  });
}

int SET_POSITION(uint8_t axis, float position) {
  LinkLock lock;
  if (!MayCommandMotion()) return kRefused;
  return Issue([&](uint8_t* r) {
    return WriteSetPosition(r, CurrentSettings(), false, axis, position);
  });
}

int SET_MAC_POSITION(uint8_t axis, float position) {
  LinkLock lock;
  if (!MayCommandMotion()) return kRefused;
  return Issue([&](uint8_t* r) {
    return WriteSetPosition(r, CurrentSettings(), true, axis, position);
  });
}

int POS_CLEAR(uint8_t axis) {
  LinkLock lock;
  if (!MayCommandMotion()) return kRefused;
  return Issue([&](uint8_t* r) {
    return WritePositionClear(r, false, axis);
  });
}

int MACPOS_CLEAR(uint8_t axis) {
  LinkLock lock;
  if (!MayCommandMotion()) return kRefused;
  return Issue([&](uint8_t* r) {
    return WritePositionClear(r, true, axis);
  });
}

int REMOTE_WHEEL(uint8_t axis, double distance, uint16_t speed, uint16_t accel) {
  LinkLock lock;
  if (!MayCommandMotion()) return kRefused;
  return Issue([&](uint8_t* r) {
    return WriteWheelStep(r, CurrentSettings(), axis, distance, speed, accel);
  });
}

}  // extern "C"
