// BlockRecord: the 176-byte record of one program line or one card block.
// Its byte layout is an interface between the card link library and the
// operator program, which copies records out one at a time; every field sits
// at a fixed little-endian offset, reserved bytes included (checked below).
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct BlockRecord {
  uint8_t Kind;             // program: 0 none, 1 motion, 2 dwell, 3 spindle/end, 6 tool change, 10 G92; card: 1 move, 6 tool change
  uint8_t Mode;             // program: G0..G3, 4 for G4; card: 0 rapid, 1 feed; tool change: tool 1..5
  uint8_t MCode;            // first M word of the line
  uint8_t Reserved3;
  uint16_t Spindle;         // rpm
  uint8_t Reserved6[2];
  double Feed;              // mm/min
  uint8_t Reserved16[8];
  double X, Y, Z;           // mm
  double A, B;              // mm; 9999999.0 when the word is absent
  double I, J, K;           // arc centre offsets from the start point, mm
  uint8_t Reserved88[20];
  uint8_t Plane;            // 17 XY, 18 XZ, 19 YZ
  uint8_t Reserved109[3];
  double Radius;            // R word, mm; 0 when absent
  int32_t Tool;             // T word
  int32_t LengthOffset;     // H word
  int32_t DiameterOffset;   // D word
  uint8_t DirX, DirY, DirZ; // 1 when the axis moves in the positive direction
  uint8_t Reserved135;
  int32_t TargetStepsX, TargetStepsY, TargetStepsZ;  // absolute end point, steps
  uint32_t StepCount;       // steps of the axis that moves most
  uint32_t AccelRamp;
  uint32_t DecelRamp;
  uint16_t NominalRate;     // steps/s
  uint16_t EntryRate;       // steps/s
  uint16_t ExitRate;        // steps/s
  uint8_t Reserved166[2];
  int32_t BlockNumber;      // index of the first card block of the same line
  uint8_t Reserved172[4];
};
#pragma pack(pop)

static_assert(sizeof(BlockRecord) == 176, "BlockRecord is a 176-byte interface record");
static_assert(offsetof(BlockRecord, Spindle) == 4);
static_assert(offsetof(BlockRecord, Feed) == 8);
static_assert(offsetof(BlockRecord, X) == 24);
static_assert(offsetof(BlockRecord, A) == 48);
static_assert(offsetof(BlockRecord, I) == 64);
static_assert(offsetof(BlockRecord, Plane) == 108);
static_assert(offsetof(BlockRecord, Radius) == 112);
static_assert(offsetof(BlockRecord, Tool) == 120);
static_assert(offsetof(BlockRecord, DirX) == 132);
static_assert(offsetof(BlockRecord, TargetStepsX) == 136);
static_assert(offsetof(BlockRecord, StepCount) == 148);
static_assert(offsetof(BlockRecord, NominalRate) == 160);
static_assert(offsetof(BlockRecord, BlockNumber) == 168);
