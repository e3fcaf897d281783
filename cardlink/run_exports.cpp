// The run, stop, output and card-flag exports: each sets or clears bits of
// the request image under the library's lock and returns at once; the next
// exchange carries the change to the card, and a one-shot bit stays set
// until the card acknowledges it. Levels are written directly; one-shot
// commands go through the command gate. Caller's thread. START_MAC is the
// one export that waits (50 ms, without the lock).
#include <chrono>
#include <cstdint>
#include <thread>

#include "block_streaming.h"
#include "card_block_store.h"
#include "link_state.h"
#include "plenar_q7.h"

using namespace frame;

namespace {

// How long the line-counter clear goes out alone before the start bit
// joins it, so that the card takes the clear first.
constexpr auto kStartClearLead = std::chrono::milliseconds(50);

// A level: stays as the last call left it.
void SetBits(size_t at, uint8_t mask, bool on) {
  LinkLock lock;
  uint8_t* r = LinkRequest();
  r[at] = static_cast<uint8_t>(on ? (r[at] | mask) : (r[at] & ~mask));
}

// A one-shot command of bits only.
int RaiseBits(size_t at, uint8_t mask, CommandKind kind) {
  LinkLock lock;
  return LinkIssueCommand(kind, [&](uint8_t* r) {
    r[at] |= mask;
    return 0;
  });
}

// (locked) A stop, which also ends every move's machine target.
int RaiseStop(size_t at, uint8_t mask) {
  return LinkIssueCommand(CommandKind::kStop, [&](uint8_t* r) {
    r[at] |= mask;
    r[req::kMachineTargetBits] = 0;
    return 0;
  });
}

// Outputs 0..7, 16..23 and 24..31 have a bit in the request; 8..15 and
// anything above 31 have none.
int WriteOutput(uint8_t output, bool on) {
  size_t at;
  if (output <= 7) at = req::kOutputsLow;
  else if (output >= 16 && output <= 23) at = req::kOutputsMiddle;
  else if (output >= 24 && output <= 31) at = req::kOutputsHigh;
  else return 0;
  SetBits(at, static_cast<uint8_t>(1u << (output % 8)), on);
  return 0;
}

}  // namespace

extern "C" {

int NLINE_CLEAR(void) { return RaiseBits(req::kRunBits, req::kRunLineClear, CommandKind::kOrdinary); }

int START_MAC(void) {
  const int clear = RaiseBits(req::kRunBits, req::kRunLineClear, CommandKind::kOrdinary);
  if (clear != 0) return clear;
  std::this_thread::sleep_for(kStartClearLead);
  LinkLock lock;
  const int result = LinkIssueCommand(CommandKind::kOrdinary, [](uint8_t* r) {
    r[req::kRunBits] |= req::kRunStart;
    LinkWriteBlockZero(r);
    r[req::kMachineTargetBits] = 0;
    return 0;
  });
  if (result == 0) LinkRestartStreamFromBlockZero();
  return result;
}

int STOP_MAC(void) {
  LinkLock lock;
  return RaiseStop(req::kRunBits, req::kRunStop);
}

int PAUSE_MAC(char on) {
  SetBits(req::kRunBits, req::kRunPause, on == 1);
  return 0;
}

int HAND_WEEL(char on) {
  SetBits(req::kRunBits, req::kRunHandwheel, on == 1);
  return 0;
}

int ABSOLITE_REALTIVE_MODE(char on) {
  SetBits(req::kRunBits, req::kRunAbsRel, on == 1);
  return 0;
}

int SPINDLE_RUN(char on) {
  SetBits(req::kRunBits, req::kRunSpindle, on == 1);
  return 0;
}

int SOFT_STOP(uint8_t axis) {
  if (axis > 4) return 0;
  return RaiseBits(req::kSoftStopBits, static_cast<uint8_t>(1u << axis), CommandKind::kStop);
}

int FINISH_STOP(uint8_t axis) {
  LinkLock lock;
  if (axis <= 4) return RaiseStop(req::kFinishStopBits, static_cast<uint8_t>(1u << axis));
  LinkStopStreaming();
  return RaiseStop(req::kFinishStopBits, 0x20);  // all axes
}

int OUT_CHANGE(uint8_t output, char on) { return WriteOutput(output, on == 1); }
int SET_OUTPUT_Y(uint8_t output) { return WriteOutput(output, true); }
int RESET_OUTPUT_Y(uint8_t output) { return WriteOutput(output, false); }

int SET_CARD_RESET(char on) {
  // Only a connect clears the reset bit.
  if (on == 1) SetBits(req::kCardFlags, req::kFlagCardReset, true);
  return 0;
}

int TOOL_RESET_ACTIVE(void) { return RaiseBits(req::kCardFlags, req::kFlagToolReset, CommandKind::kOrdinary); }

int SET_AUTO_FEEDRATE(char on) {
  SetBits(req::kCardFlags, req::kFlagAutoFeed, on == 1);
  return 0;
}

int SET_SIMULATION(char on) {
  SetBits(req::kCardFlags, req::kFlagSimulation, on == 1);
  return 0;
}

int G_CODE_FLASH_SAVE(char on) {
  SetBits(req::kCardFlags, req::kFlagFlashSave, on == 1);
  return 0;
}

int SET_TOOL_CHANGE_STATUS(char code) {
  uint8_t flag;
  if (code == 1) flag = req::kFlagToolDone;
  else if (code == 2) flag = req::kFlagToolCancelled;
  else return 0;
  LinkLock lock;
  return LinkIssueCommand(CommandKind::kOrdinary, [&](uint8_t* r) {
    r[req::kCardFlags] |= flag;
    // The moves of the tool change wrote their axis slots over the bytes
    // that carry the streamed block; the answer goes out with the offered
    // block laid in again, so the card never reads a move's slots as the
    // block.
    if (LinkIsStreaming()) {
      const uint32_t offered = GetU32(r, req::kBlockField);
      BlockRecord b;
      if (CardBlockStoreRead(offered, &b)) WriteStreamedBlock(r, offered, b);
    }
    return 0;
  });
}

}  // extern "C"
