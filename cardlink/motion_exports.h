// The request writes of the motion, homing and position exports as plain
// functions over the request and status bytes, so a test can check each
// conversion and refusal without a link. The exports in motion_exports.cpp
// call them under the library's lock with the stored settings and the
// position snapshot of the last GET_POS.
#pragma once

#include <cstdint>

struct MotionSettings {
  uint16_t steps_per_mm[5] = {320, 320, 320, 320, 320};  // steps/mm, X..B
  uint16_t entry_speed = 50;                              // mm/min
  uint16_t exit_speed = 50;                               // mm/min
};

// Ten positions in mm: work X..B, then machine X..B.
struct PositionSet {
  double mm[10] = {};
};

// Results: 0 taken, 1 refused (axis moving or unknown, or an argument that
// gives no usable step target or rate; the request is then unchanged).
int WriteMovePos(uint8_t* request, const uint8_t* status, const MotionSettings& s, uint8_t axis,
                 uint16_t accel, uint16_t speed, uint16_t decel, float target_mm);
// Interpolated move of X-Y (with_z false) or X-Y-Z, from the snapshot's work position.
int WriteMoveInterpolated(uint8_t* request, const uint8_t* status, const MotionSettings& s,
                          const PositionSet& snapshot, bool with_z, uint16_t accel, uint16_t speed,
                          uint16_t decel, float x, float y, float z);
int WriteMoveToSnapshotMachine(uint8_t* request, const uint8_t* status, const MotionSettings& s,
                               const PositionSet& snapshot, uint8_t axis, uint16_t accel, uint16_t speed,
                               uint16_t decel);
// -1 for an axis above 4, else as WriteMovePos.
int WriteMoveMachinePos(uint8_t* request, const uint8_t* status, const MotionSettings& s,
                        const PositionSet& snapshot, uint8_t axis, uint16_t accel, uint16_t speed,
                        uint16_t decel, float machine_target_mm);
int WriteMoveMachineXY(uint8_t* request, const uint8_t* status, const MotionSettings& s,
                       const PositionSet& snapshot, uint16_t accel, uint16_t speed, uint16_t decel,
                       float machine_x, float machine_y);
int WriteHome(uint8_t* request, uint8_t axis, char direction, char option);
// machine false: work position (SET_POSITION), true: machine position.
int WriteSetPosition(uint8_t* request, const MotionSettings& s, bool machine, uint8_t axis, float position_mm);
int WritePositionClear(uint8_t* request, bool machine, uint8_t axis);
int WriteWheelStep(uint8_t* request, const MotionSettings& s, uint8_t axis, double distance_mm,
                   uint16_t speed, uint16_t accel);

// Whether a motion or position command may write the request now: not while
// a program streams (or its start is still waiting for the card), because
// the axis slots then carry the streamed block, unless the card is waiting
// for a tool change, whose moves are commanded from here.
bool MotionAllowedDuringProgram(const uint8_t* request, bool streaming, bool tool_change_pending);
