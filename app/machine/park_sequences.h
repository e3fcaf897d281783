// The ends of a run and the two moves after or between runs:
// FinishProgramStop (the card finished; an alarm ends a run through the stop
// path of machine_safety.h instead), ResetProgramRunState (the program
// panel's line, simulation and resume state after a stop), the go to the
// work origin and the G28 park at machine zero. The entry points are
// declared in machine_operations.h; this header adds what the stop and
// home-all sequences share with them. Owns ParkStartTick. GUI thread only,
// inside the supervisor tick.
#pragma once

#include <cstdint>

// The card library's parse back to the whole program when a resume left a
// partial one: the tool setup and GCODE_PARSER (path, 0) when the path is
// not empty, then the partial-parse flag cleared and ResumeFirstBlock 0.
// Nothing when no partial parse is active. False when that parse was
// refused, or not made because the file changed since it was loaded (the
// partial parse then stays).
bool RestoreWholeProgramParse();

// The simulation stopped at its first record, the line selection and the
// resume disarmed, the program-finished flag cleared and the path trail
// emptied.
void ResetSimulationAndLineSelection();
// The same with the path trail left as it is (the reset of a program load).
void ResetSimulationAndLines();

// When the park's X/Y command was taken, ms tick.
uint32_t ParkStartTick();

// Go-to-origin steps.
enum : uint8_t {
  kOriginIdle = 0,
  kOriginRequested = 1,
  kOriginZUp = 2,
  kOriginWaitZ = 3,
  kOriginXY = 4,
  kOriginWaitXY = 5,
  kOriginZDown = 6,
};

// G28 park steps.
enum : uint8_t {
  kParkIdle = 0,
  kParkRequested = 1,
  kParkZUp = 2,
  kParkXY = 3,
  kParkWaitXY = 4,
};

// How long the park waits for X and Y at machine zero after their command
// before it reports them short, ms.
constexpr uint32_t kParkArrivalLimitMs = 500;
