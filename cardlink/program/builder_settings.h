// The stored motion settings that the program builder and the planner read.
// The setter exports own and limit the stored values; ReadBuilderSettings
// copies them out under the library's lock, once per parse, so the pure
// builder functions take a plain value and tests build one directly.
#pragma once

#include <cstdint>

struct BuilderSettings {
  uint16_t StepsPerMm[3] = {320, 320, 320};  // steps/mm of X, Y, Z
  uint16_t VelocityMax = 1500;   // mm/min; the rapid feed and the planner's upper speed
  uint16_t EntrySpeed = 50;      // mm/min; start of the program, after a tool change, reversals
  uint16_t ExitSpeed = 50;       // mm/min; end of the program and before a tool change
  uint16_t Ivme = 25000;         // planning acceleration, used as the bare number in mm/min and mm
  uint16_t AccelRamp = 1000;     // acceleration ramp written into every move block
  uint16_t DecelRamp = 1000;     // deceleration ramp written into every move block
};

// The settings in force now (the values at load until a setter runs).
BuilderSettings ReadBuilderSettings();
