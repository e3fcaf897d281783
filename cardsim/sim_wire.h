// The card's own reading of the two 110-byte frames: byte offsets, the
// frame check and little-endian field access. Deliberately independent of
// the link library's frame structures, so that a layout slip on either side
// makes the two disagree and a test fails. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cardsim::wire {

// Request (PC to card).
constexpr int kReqSequence = 0;
constexpr int kReqBlockField = 1;      // u32: offered block index, or the new program's block count
constexpr int kReqBlockKind = 5;
constexpr int kReqBlockMode = 6;
constexpr int kReqSlot0 = 7;           // axis slot a starts at 7 + 10 * a
constexpr int kSlotSize = 10;
constexpr int kSlotTarget = 0;         // i32 steps
constexpr int kSlotAccel = 4;          // u16 ramp
constexpr int kSlotRate = 6;           // u16 steps/s
constexpr int kSlotDecel = 8;          // u16 ramp
// Streamed block fields (they overlay the axis slots while a program runs).
constexpr int kBlkTargetX = 7;
constexpr int kBlkNominalRate = 13;
constexpr int kBlkTargetY = 17;
constexpr int kBlkEntryRate = 21;
constexpr int kBlkExitRate = 25;
constexpr int kBlkTargetZ = 27;
constexpr int kBlkAccelRamp = 31;      // u32
constexpr int kBlkStepCount = 37;      // u32
constexpr int kBlkDecelRamp = 41;      // u32
constexpr int kBlkFeedRaw = 57;        // two raw bytes
constexpr int kBlkSpindle = 59;        // u16
constexpr int kBlkDirections = 90;     // bit 0 X, 1 Y, 2 Z
constexpr int kBlkBlockNumber = 91;    // i32
// Handwheel step in the B slot.
constexpr int kWheelAxis = 47;         // 0 none, 1 X, 2 Y, 3 Z
constexpr int kWheelZero = 48;
constexpr int kWheelDistance = 49;     // i32 steps, total since the axis was engaged
constexpr int kWheelRate = 53;         // u16 steps/s
constexpr int kWheelRamp = 55;         // u16
constexpr int kReqOutputsLow = 63;     // outputs 0..7
constexpr int kReqOutputsMid = 64;     // outputs 16..23
constexpr int kReqOutputsHigh = 65;    // outputs 24..31
constexpr int kReqRunBits = 66;
constexpr int kReqSoftStop = 67;
constexpr int kReqFinishStop = 68;
constexpr int kReqPosClear = 69;
constexpr int kReqMachPosClear = 70;
constexpr int kReqSetPos = 71;
constexpr int kReqSetMachPos = 72;
constexpr int kReqMove = 73;
constexpr int kReqMachineTarget = 74;
constexpr int kReqHome = 75;
constexpr int kReqHomeDir = 76;
constexpr int kReqHomeOption = 77;
constexpr int kReqCardFlags = 78;
constexpr int kReqServiceCode = 80;
constexpr int kReqStatusItem = 86;
constexpr int kReqParamIndex = 87;
constexpr int kReqParamValue = 88;     // u16

// RunBits.
constexpr uint8_t kRunLineClear = 0x01;
constexpr uint8_t kRunStart = 0x02;
constexpr uint8_t kRunStop = 0x04;
constexpr uint8_t kRunPause = 0x08;
constexpr uint8_t kRunHandwheel = 0x10;
constexpr uint8_t kRunAbsRel = 0x20;
constexpr uint8_t kRunSpindle = 0x40;
// CardFlags.
constexpr uint8_t kFlagCardReset = 0x01;
constexpr uint8_t kFlagToolReset = 0x02;
constexpr uint8_t kFlagAutoFeed = 0x04;
constexpr uint8_t kFlagSimulation = 0x08;
constexpr uint8_t kFlagFlashSave = 0x10;
constexpr uint8_t kFlagNewProgram = 0x20;
constexpr uint8_t kFlagToolDone = 0x40;
constexpr uint8_t kFlagToolCancel = 0x80;
constexpr uint8_t kFlagOneShots = kFlagToolReset | kFlagNewProgram | kFlagToolDone | kFlagToolCancel;

// Reply (card to PC).
constexpr int kRepSequenceEcho = 0;
constexpr int kRepAckedBlock = 1;
constexpr int kRepWorkPos = 5;         // i32 x 5
constexpr int kRepMachinePos = 25;     // i32 x 5
constexpr int kRepBusy = 45;           // bit axis + 1
constexpr int kRepMachineAxis = 46;
constexpr int kRepHomeSwitch = 47;     // bit axis
constexpr int kRepInputs = 48;         // 5 bytes
constexpr int kRepAnalog0 = 53;
constexpr int kRepFeedPot = 55;
constexpr int kRepRunState = 57;
constexpr int kRepExecutedLines = 58;
constexpr int kRepCurrentLine = 62;
constexpr int kRepRunAcks = 66;        // bits 0..2, bit 3 feed ramp-down request
constexpr int kRepToolBits = 77;       // bit 5 tool-length status, bit 7 tool-change request
constexpr int kRepCardFlagAcks = 78;
constexpr int kRepRequestedTool = 79;
constexpr int kRepServiceEcho = 80;
constexpr int kRepVersionMarker = 81;
constexpr int kRepFirmware = 82;       // 3 bytes
constexpr int kRepStatusItemEcho = 86;
constexpr int kRepParamEcho = 87;
constexpr int kRepStatusValue = 88;    // u16
constexpr int kRepBoot = 90;           // 3 bytes

constexpr uint8_t kToolLengthDone = 0x20;
constexpr uint8_t kToolChangeRequest = 0x80;
constexpr uint8_t kRampDownRequest = 0x08;

constexpr int kPayloadSize = 108;
constexpr int kCrcLow = 108;
constexpr int kCrcHigh = 109;

// Card block record (176 bytes) as the library keeps it; used only to tell
// what the card should have been sent for a given record.
constexpr int kRecordSize = 176;
constexpr int kRecKind = 0;
constexpr int kRecMode = 1;
constexpr int kRecSpindle = 4;
constexpr int kRecFeed = 8;
constexpr int kRecDirX = 132;
constexpr int kRecTargetX = 136;
constexpr int kRecStepCount = 148;
constexpr int kRecAccelRamp = 152;
constexpr int kRecDecelRamp = 156;
constexpr int kRecNominalRate = 160;
constexpr int kRecEntryRate = 162;
constexpr int kRecExitRate = 164;
constexpr int kRecBlockNumber = 168;

// CRC-16 with the reflected polynomial 0xA001, start 0xFFFF, no final XOR.
uint16_t Crc16(const uint8_t* data, size_t length);
bool FrameCrcOk(const uint8_t* frame);   // bytes 108..109 match bytes 0..107
void SealFrame(uint8_t* frame);          // writes bytes 108..109

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }

}  // namespace cardsim::wire
