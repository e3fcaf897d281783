// The exports of the card link library "Plenar Q7": connection, run and
// output commands, motion and homing, status getters, setters and versions,
// program building and read-back. Plain C functions over scalars and PODs.
// No export throws: a file that GCODE_PARSER refuses gives 0, and
// GCODE_PARSE_ERROR tells where and why. Every export is called on the
// operator program's GUI thread and returns at once (START_MAC waits 50 ms).
// The names are the interface and are kept exactly as the card's software
// has always spelt them. plenar_q7_exports.inc lists the same entries; the
// checks at the end of this file keep the two identical.
#ifndef PLENAR_Q7_H
#define PLENAR_Q7_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

// Ten positions in mm, as GET_POS returns them.
typedef struct AxisPositions {
  float Work[5];     // work X, Y, Z, A, B, mm
  float Machine[5];  // machine X, Y, Z, A, B, mm
} AxisPositions;

// GET_DLL_VERSION: 0x00MMmmpp.
#define PLENAR_Q7_LIBRARY_VERSION 0x00010004u

#ifdef __cplusplus
extern "C" {
#endif

// Connection.
// CONNECT_TO_CARD gives a ConnectResult: 0 connected; 1 the socket library
// could not be started; 2 no socket could be created; 3 the card could not
// be reached (or the address text is no IPv4 address); 4 the exchange
// thread of the previous connection has not ended yet, so nothing was
// opened (call CONNECT_TO_CLOSE and try again).
// CONNECT_STATUS gives a LinkStatus: 0 running; 4 closed; 5 failed (a send
// or receive error, or fifteen failed exchanges in a row of any kind:
// time-outs, corrupt or short replies, wrong sequence echoes); 6 the last
// reply timed out; 7 the last reply was corrupt or short.
// CONNECT_TO_CLOSE first lets the request as it stands (a stop set just
// before it, outputs switched off) go out to the card and be answered, for
// at most a few exchanges, then stops the link; it always gives 4.
// COMMANDS_PENDING gives the number of one-shot commands that calls have
// raised and that have not gone out in a request yet (0 when everything has
// been sent at least once), or -1 while no link runs.
int CONNECT_TO_CARD(int ignored, const char* address);
int CONNECT_TO_CLOSE(void);
int CONNECT_STATUS(void);
int COMMANDS_PENDING(void);

// One-shot commands (the line clear, start, stop, the axis stops, position
// clears and sets, moves, homing, the tool-length cycle and the tool change
// answers) stay raised in the request until the card acknowledges them.
// While one is on its way, a command that would change what it goes out
// with (the same command with other arguments, or another command on the
// same axis slot) is refused with 1, busy: call it again later. The same
// command with the same arguments is taken (0): it is already on its way.
// The stops (STOP_MAC, SOFT_STOP, FINISH_STOP) are never refused as busy.

// Run, stop and outputs. Every one returns 0, except START_MAC and
// SET_TOOL_CHANGE_STATUS, which lay a block into the axis slots and give 1
// (busy) while a command with fields there (a move or position set, a new
// program's block count) is still on its way; "char on" means on when 1.
int NLINE_CLEAR(void);
int START_MAC(void);
int STOP_MAC(void);
int PAUSE_MAC(char on);
int HAND_WEEL(char on);
int ABSOLITE_REALTIVE_MODE(char on);
int SPINDLE_RUN(char on);
int SOFT_STOP(uint8_t axis);
int FINISH_STOP(uint8_t axis);
int OUT_CHANGE(uint8_t output, char on);
int SET_OUTPUT_Y(uint8_t output);
int RESET_OUTPUT_Y(uint8_t output);
int SET_CARD_RESET(char on);
int TOOL_RESET_ACTIVE(void);
int SET_AUTO_FEEDRATE(char on);
int SET_SIMULATION(char on);
int G_CODE_FLASH_SAVE(char on);
int SET_TOOL_CHANGE_STATUS(char code);

// Motion, homing and positions. Axis 0 X .. 4 B; speeds mm/min; targets mm.
// Result 0 taken, 1 refused (axis moving, axis unknown, unusable argument,
// a program streaming, or busy: a pending command on the same axis or slot
// with other arguments); MOVE_MAC_POS gives -1 for an axis above 4.
int MOVE_POS(uint8_t axis, uint16_t accel, uint16_t speed, uint16_t decel, float target);
int MOVE_POS_XY_INP(uint16_t accel, uint16_t speed, uint16_t decel, float x, float y);
int MOVE_POS_XYZ_INP(uint16_t accel, uint16_t speed, uint16_t decel, float x, float y, float z);
int MOVE_POS_MAC(uint8_t axis, uint16_t accel, uint16_t speed, uint16_t decel);
int MOVE_MAC_POS(uint8_t axis, uint16_t accel, uint16_t speed, uint16_t decel, float machine_target);
int MOVE_MAC_POS_XY(uint16_t accel, uint16_t speed, uint16_t decel, float machine_x, float machine_y);
int HOME(uint8_t axis, char direction, char option);
int SET_POSITION(uint8_t axis, float position);
int SET_MAC_POSITION(uint8_t axis, float position);
int POS_CLEAR(uint8_t axis);
int MACPOS_CLEAR(uint8_t axis);
int REMOTE_WHEEL(uint8_t axis, double distance, uint16_t speed, uint16_t accel);

// Status and inputs, read from the last good reply of the card.
int GET_POS(AxisPositions* out);
int32_t NLINE_STATUS(void);
int32_t CURRENT_LINE_STATUS(void);
int GET_INP_STATUS(void);
int GET_AXIS_STATUS(uint8_t axis);
int GET_MACH_AXIS_STATUS(uint8_t axis);
int GET_HOME_STATUS(uint8_t axis);  // 1 while the axis' homing run is under way, 0 done; 2 axis above 4
bool GET_HOME_RESET_STATUS(void);
char GET_SPINDLE_STATUS(void);
uint16_t GET_SPINDLE_SPEED_GCODE(void);
int GET_FEED_RATE(void);
int GET_ANLOG(uint8_t channel);
char GET_TOOL_RESET_STATUS(void);
int GET_TOOL_CHANGE_STATUS(void);
int INPUT_X(char mode, uint8_t input);
int READ_INPUT(uint8_t input, char* state);
int32_t TEST_VAL(void);

// Settings: stored by the library and sent to the card over and over.
// A setter limits a value to its range where the range says what to use
// (accelerations, speeds, percentages, a start delay beyond 65525 ms).
// Every setter returns 0 except SET_STEPS_PER_MM, which returns 1; a value
// a setter cannot use at all leaves the stored one as it was and gives -1:
// a pitch of 0 or a pulses-to-pitch ratio outside 1..65535 (the other axes
// still take theirs), a spindle speed while the spindle maximum is below
// 100 rpm, a negative start delay, an axis above 4 (SET_HOME_SPEED,
// SET_HOME_OFFSET, SET_AXIS_DEGREE).
int SET_STEPS_PER_MM(int pulses_x, int pulses_y, int pulses_z, int pulses_a, int pulses_b,
                     int pitch_x, int pitch_y, int pitch_z, int pitch_a, int pitch_b);
int SET_VELOCITY_MAX(uint16_t mm_per_min);
int SET_ENTRY_SPEED(uint16_t mm_per_min);
int SET_EXIT_SPEED(uint16_t mm_per_min);
int SET_ACCELERATION(uint16_t ramp);
int SET_DECELERATION(uint16_t ramp);
int SET_IVME(uint16_t acceleration);
int SET_BACHLASH(uint16_t x, uint16_t y);
int SET_SPINDLE_SPEED_MAX(uint16_t rpm);
int SET_SPINDLE_SPEED(uint16_t rpm);
int SET_FEEDRATE(uint8_t percent);
int SET_FEEDRATE_POTENTIOMETER(char on);
int SET_JOG_SPEED(uint8_t percent);
int SET_START_DELAY(int ms);
int SET_THC_HISTERITIZ(int16_t value);
int SET_THC_SENSITIBILITY(int16_t value);
int SET_THC_SAFETY_UP(int16_t value);
int SET_THC_EXPLODE_MM(int16_t value);
int SET_THC_EXPLODE_DELAY(int16_t value);
int SET_THC_SPEED(int16_t value);
int SET_THC_SHEET_THICNKNESS(int16_t value);
int SET_THC_TEST(int16_t value);
int SET_THC_MOVE_DELAY(int16_t value);
int SET_THC_CUT_SPEED(int16_t value);
int SET_THC_CUT_MM(int16_t value);
int SET_THC_ON_OFF(uint8_t on);
int SET_HOME_SPEED(uint8_t axis, uint16_t mm_per_min);
int SET_HOME_OFFSET(uint8_t axis, uint16_t mm);
int SET_POS_MAXIMUM(int x, int y, int z, int a, int b);
int SET_AXIS_DEGREE(uint8_t axis);
int ORIJIN_OFF_SET(void);

// Versions. GET_CARD_VERSION copies major, minor, patch into each non-null
// 3-byte buffer and returns 0 query pending, 1 known, 2 no answer.
uint32_t GET_DLL_VERSION(void);
int GET_CARD_VERSION(uint8_t* firmware, uint8_t* boot_loader);

// Program building and read-back; records are 176-byte BlockRecords.
int GCODE_PARSER(const char* path, uint32_t start_line);
// After a refused parse: 1 with the 0-based line, the error code and its
// value (each pointer may be null); 0 after a successful parse or when the
// file could not be read.
int GCODE_PARSE_ERROR(int* line, int* error_code, double* value);
int GCODE_READ(int record_index, void* destination);
int GCODE_CARD_READ(int block_index, void* destination);
// The file line of the k-th line that counted, or -1 for a k outside them.
int GCODE_LINE_INDEX(int k);
int GCODE_CARD_LINE(uint32_t executed_lines);
int GCODE_BLOCK_LINE(uint32_t block_index);
int GCODE_START_TOOL(void);
int SET_TOOL_OFFSET(uint8_t tool, float x, float y, float z);
int SET_ACTIVE_TOOL(uint8_t tool);
int SET_START_TOOL(uint8_t tool);
int GET_XYZ_Legnt(float* x_min, float* x_max, float* y_min, float* y_max, float* z_min, float* z_max);

#ifdef __cplusplus
}  // extern "C"

// Each exported entry of the list must have exactly the declared type, so
// a pointer type taken from the list calls the function the library built.
#include <type_traits>

static_assert(sizeof(AxisPositions) == 40, "AxisPositions is ten floats");

#define PLENAR_Q7_CHECK_REQUIRED(result, name, parameters) \
  static_assert(std::is_same_v<decltype(&name), result(*) parameters>, #name " differs from the export list");
#define PLENAR_Q7_CHECK_OPTIONAL(result, name, parameters) PLENAR_Q7_CHECK_REQUIRED(result, name, parameters)
#define PLENAR_Q7_CHECK_UNBOUND(result, name, parameters) PLENAR_Q7_CHECK_REQUIRED(result, name, parameters)
#define PLENAR_Q7_CHECK_NOT_EXPORTED(result, name, parameters)
#define PLENAR_Q7_EXPORT(kind, result, name, parameters) PLENAR_Q7_CHECK_##kind(result, name, parameters)
#include "plenar_q7_exports.inc"
#undef PLENAR_Q7_CHECK_REQUIRED
#undef PLENAR_Q7_CHECK_OPTIONAL
#undef PLENAR_Q7_CHECK_UNBOUND
#undef PLENAR_Q7_CHECK_NOT_EXPORTED
#endif  // __cplusplus

#endif  // PLENAR_Q7_H
