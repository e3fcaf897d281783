// The status and input getters: each reads the StatusCache (the last reply
// that passed its CRC check) or what the exchange thread derived from it,
// under the library's lock, and returns at once. GET_POS also takes the
// position snapshot that the interpolated and machine-coordinate moves
// compute from. Caller's thread. Reply bytes are the card's word, so every
// one that selects something is bounded first.
#include "status_exports.h"

#include <cstring>

#include "link_state.h"
#include "plenar_q7.h"

using namespace frame;

namespace {

// Caller's-thread state of the getters; read and written under the lock.
struct GetterState {
  PositionSet snapshot;  // mm, as copied by the last GET_POS
  EdgeLatches latches;   // INPUT_X edges, per input number
};

GetterState g_getters;

}  // namespace

PositionSet TakenPositionSnapshot() { return g_getters.snapshot; }

int AxisBit(const uint8_t* status, size_t byte, int bit_of_axis0, uint8_t axis) {
  if (axis > 4) return 2;
  return (status[byte] >> (axis + bit_of_axis0)) & 1;
}

int InputState(const uint8_t* status, unsigned n) {
  if (n > 39) return 0;
  return (status[rep::kInputBits + n / 8] >> (n % 8)) & 1;
}

int InputEdge(EdgeLatches& latches, const uint8_t* status, char mode, uint8_t n) {
  const int state = n <= 19 ? InputState(status, n) : 0;
  if (mode != 1 && mode != 2) return state;
  if (n > 39) return -1;
  const int edge_state = mode == 1 ? 1 : 0;
  uint8_t& latch = mode == 1 ? latches.rising[n] : latches.falling[n];
  if (state != edge_state) {
    latch = 0;
    return -1;
  }
  if (latch) return -1;
  latch = 1;
  return 1;
}

int ToolChangeRequest(const uint8_t* status) {
  if (!(status[rep::kToolBits] & rep::kToolChangeRequest)) return 0;
  const uint8_t tool = status[rep::kRequestedTool];
  return tool == 0 ? 1 : tool;
}

int FeedRateMmPerMin(uint16_t steps_per_second, uint16_t steps_per_mm_x) {
  if (steps_per_mm_x == 0) return 0;
  return static_cast<int>(int64_t{steps_per_second} * 60 / steps_per_mm_x);
}

extern "C" {

int GET_POS(AxisPositions* out) {
  LinkLock lock;
  PositionSet now;
  LinkDecodedPositions(now.mm);
  if (out) {
    for (int i = 0; i < 5; ++i) {
      out->Work[i] = static_cast<float>(now.mm[i]);
      out->Machine[i] = static_cast<float>(now.mm[5 + i]);
    }
  }
  g_getters.snapshot = now;
  return 0;
}

int32_t NLINE_STATUS(void) {
  LinkLock lock;
  return LinkExecutedLine();
}

int32_t CURRENT_LINE_STATUS(void) {
  LinkLock lock;
  return LinkCurrentLine();
}

int GET_INP_STATUS(void) {
  LinkLock lock;
  return LinkStatusCache()[rep::kCardRunByte];
}

int GET_AXIS_STATUS(uint8_t axis) {
  LinkLock lock;
  return AxisBit(LinkStatusCache(), rep::kAxisBusyBits, 1, axis);
}

int GET_MACH_AXIS_STATUS(uint8_t axis) {
  LinkLock lock;
  return AxisBit(LinkStatusCache(), rep::kMachineAxisBits, 1, axis);
}

// Reply byte 47 as the card fills it: an axis' bit is set while that axis'
// homing run is under way (approach, back-off) and clear once it is done,
// whatever the switch itself reads. The home-all sequence waits for it to
// clear; the card simulator sets it the same way.
int GET_HOME_STATUS(uint8_t axis) {
  LinkLock lock;
  return AxisBit(LinkStatusCache(), rep::kHomeSwitchBits, 0, axis);
}

bool GET_HOME_RESET_STATUS(void) {
  LinkLock lock;
  return LinkHomedValue() != 0;
}

char GET_SPINDLE_STATUS(void) {
  LinkLock lock;
  return LinkSpindleRunning() ? 1 : 0;
}

uint16_t GET_SPINDLE_SPEED_GCODE(void) {
  LinkLock lock;
  return LinkProgramSpindleSpeed();
}

int GET_FEED_RATE(void) {
  LinkLock lock;
  return FeedRateMmPerMin(LinkStatusFeedValue(), LinkStepsPerMm(0));
}

int GET_ANLOG(uint8_t channel) {
  LinkLock lock;
  if (channel == 0) return LinkFilteredAnalog0();
  if (channel == 1) return LinkEffectiveOverride();
  return 0;
}

char GET_TOOL_RESET_STATUS(void) {
  LinkLock lock;
  return (LinkStatusCache()[rep::kToolBits] & rep::kToolResetStatus) ? 1 : 0;
}

int GET_TOOL_CHANGE_STATUS(void) {
  LinkLock lock;
  return ToolChangeRequest(LinkStatusCache());
}

int INPUT_X(char mode, uint8_t input) {
  LinkLock lock;
  return InputEdge(g_getters.latches, LinkStatusCache(), mode, input);
}

int READ_INPUT(uint8_t input, char* state) {
  if (input > 39 || !state) return 0;
  LinkLock lock;
  *state = static_cast<char>(InputState(LinkStatusCache(), input));
  return 0;
}

int32_t TEST_VAL(void) {
  LinkLock lock;
  return GetI32(LinkStatusCache(), rep::kRunAckBits);
}

}  // extern "C"
