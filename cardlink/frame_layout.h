// Byte map of the two 110-byte card frames: the offsets of every field the
// library reads or writes, and little-endian put/get helpers over raw frame
// bytes. Pure data, no state; both the exchange thread and the exports use
// it. Offsets are bytes from the start of the frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace frame {

constexpr size_t kSize = 110;        // whole frame, CRC included
constexpr size_t kPayload = 108;     // bytes the CRC covers
constexpr size_t kCrc = 108;         // u16, low byte first

// Request (PC to card).
namespace req {
constexpr size_t kSequence = 0;          // u8 1..4
constexpr size_t kBlockField = 1;        // u32 streamed block index, or the block count after a parse
constexpr size_t kBlockKind = 5;         // u8
constexpr size_t kBlockMode = 6;         // u8
constexpr size_t kAxisSlot = 7;          // five 10-byte slots from here
constexpr size_t kAxisSlotSize = 10;
constexpr size_t kSlotTarget = 0;        // i32 steps, within a slot
constexpr size_t kSlotAccelRamp = 4;     // u16
constexpr size_t kSlotRate = 6;          // u16 steps/s
constexpr size_t kSlotDecelRamp = 8;     // u16
constexpr size_t kWheelAxis = 47;        // u8 handwheel step over the B slot: 0 none, 1 X, 2 Y, 3 Z
constexpr size_t kWheelZero = 48;        // u8 always 0
constexpr size_t kWheelDistance = 49;    // i32 steps
constexpr size_t kWheelRate = 53;        // u16 steps/s
constexpr size_t kWheelRamp = 55;        // u16
constexpr size_t kStreamFeedBytes = 57;  // 2 raw bytes of the block's Feed
constexpr size_t kStreamSpindle = 59;    // u16
constexpr size_t kOutputsLow = 63;       // outputs 0..7
constexpr size_t kOutputsMiddle = 64;    // outputs 16..23
constexpr size_t kOutputsHigh = 65;      // outputs 24..31
constexpr size_t kRunBits = 66;
constexpr size_t kSoftStopBits = 67;
constexpr size_t kFinishStopBits = 68;
constexpr size_t kPosClearBits = 69;
constexpr size_t kMachPosClearBits = 70;
constexpr size_t kSetPosBits = 71;
constexpr size_t kSetMachPosBits = 72;
constexpr size_t kMoveBits = 73;
constexpr size_t kMachineTargetBits = 74;
constexpr size_t kHomeBits = 75;
constexpr size_t kHomeDirBits = 76;
constexpr size_t kHomeOptionBits = 77;
constexpr size_t kCardFlags = 78;
constexpr size_t kServiceCode = 80;
constexpr size_t kStatusItem = 86;
constexpr size_t kParameterIndex = 87;
constexpr size_t kParameterValue = 88;   // u16
constexpr size_t kStreamDirections = 90;
constexpr size_t kStreamBlockNumber = 91;  // i32

// RunBits
constexpr uint8_t kRunLineClear = 0x01;  // one-shot
constexpr uint8_t kRunStart = 0x02;      // one-shot
constexpr uint8_t kRunStop = 0x04;       // one-shot
constexpr uint8_t kRunPause = 0x08;
constexpr uint8_t kRunHandwheel = 0x10;
constexpr uint8_t kRunAbsRel = 0x20;
constexpr uint8_t kRunSpindle = 0x40;
// CardFlags
constexpr uint8_t kFlagCardReset = 0x01;
constexpr uint8_t kFlagToolReset = 0x02;      // one-shot
constexpr uint8_t kFlagAutoFeed = 0x04;
constexpr uint8_t kFlagSimulation = 0x08;
constexpr uint8_t kFlagFlashSave = 0x10;
constexpr uint8_t kFlagNewProgram = 0x20;     // one-shot
constexpr uint8_t kFlagToolDone = 0x40;       // one-shot
constexpr uint8_t kFlagToolCancelled = 0x80;  // one-shot
constexpr uint8_t kServiceVersionQuery = 5;

constexpr size_t SlotOffset(int axis) { return kAxisSlot + static_cast<size_t>(axis) * kAxisSlotSize; }
}  // namespace req

// Reply (card to PC).
namespace rep {
constexpr size_t kSequenceEcho = 0;
constexpr size_t kAckedBlock = 1;        // u32
constexpr size_t kWorkPos = 5;           // i32 x 5, steps
constexpr size_t kMachinePos = 25;       // i32 x 5, steps
constexpr size_t kAxisBusyBits = 45;     // bit axis+1
constexpr size_t kMachineAxisBits = 46;  // bit axis+1
constexpr size_t kHomeSwitchBits = 47;   // bit axis: that axis' homing run is under way
constexpr size_t kInputBits = 48;        // 5 bytes, inputs 0..39
constexpr size_t kAnalog0 = 53;          // u16
constexpr size_t kFeedPot = 55;          // u16, full scale 1023
constexpr size_t kCardRunByte = 57;      // 0 idle, 1 executing, 2 finished, 3 halted
constexpr size_t kExecutedLines = 58;    // i32
constexpr size_t kCurrentLine = 62;      // i32
constexpr size_t kRunAckBits = 66;
constexpr size_t kToolBits = 77;         // bit 5 tool-length reset status, bit 7 tool-change request
constexpr size_t kCardFlagAcks = 78;
constexpr size_t kRequestedTool = 79;
constexpr size_t kServiceEcho = 80;
constexpr size_t kVersionMarker = 81;    // 'V' in a version answer
constexpr size_t kFirmwareVersion = 82;  // 3 bytes
constexpr size_t kStatusItemEcho = 86;
constexpr size_t kParameterEcho = 87;
constexpr size_t kStatusItemValue = 88;  // u16
constexpr size_t kBootVersion = 90;      // 3 bytes

constexpr uint8_t kAckFeedRampDown = 0x08;   // in RunAckBits
constexpr uint8_t kToolResetStatus = 0x20;   // in ToolBits
constexpr uint8_t kToolChangeRequest = 0x80; // in ToolBits
constexpr uint8_t kRunFinished = 2;
constexpr uint8_t kRunHalted = 3;
}  // namespace rep

inline void PutU16(uint8_t* f, size_t at, uint16_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI32(uint8_t* f, size_t at, int32_t v) { PutU32(f, at, static_cast<uint32_t>(v)); }
inline uint16_t GetU16(const uint8_t* f, size_t at) {
  return static_cast<uint16_t>(f[at] | (f[at + 1] << 8));
}
inline uint32_t GetU32(const uint8_t* f, size_t at) {
  return static_cast<uint32_t>(f[at]) | (static_cast<uint32_t>(f[at + 1]) << 8) |
         (static_cast<uint32_t>(f[at + 2]) << 16) | (static_cast<uint32_t>(f[at + 3]) << 24);
}
inline int32_t GetI32(const uint8_t* f, size_t at) { return static_cast<int32_t>(GetU32(f, at)); }

}  // namespace frame
