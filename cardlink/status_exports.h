// The status and input getters' logic as plain functions over the cached
// reply bytes, and the position snapshot that GET_POS takes for the move
// exports. status_exports.cpp owns the snapshot and the input edge latches;
// the exports call these under the library's lock on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "motion_exports.h"

// (locked) The positions that the last GET_POS copied (all 0 before the first).
PositionSet TakenPositionSnapshot();

// 0 idle, 1 set, 2 for an axis above 4. bit_of_axis0 is the bit of X in the byte.
int AxisBit(const uint8_t* status, size_t byte, int bit_of_axis0, uint8_t axis);

// The card's input n (0..39) as 0 or 1; 0 for any other number.
int InputState(const uint8_t* status, unsigned n);

// Edge latches of INPUT_X, one per input number; never reset.
struct EdgeLatches {
  uint8_t rising[40] = {};
  uint8_t falling[40] = {};
};
// INPUT_X: mode 1 rising edge, 2 falling edge (1 once per edge, else -1),
// any other mode the state. Only inputs 0..19 are read; 20 and above count as 0.
int InputEdge(EdgeLatches& latches, const uint8_t* status, char mode, uint8_t n);

// The card's tool-change request: 0 none, else the tool asked for (1 when it names none).
int ToolChangeRequest(const uint8_t* status);

// Measured feed in mm/min from the card's steps/s of X; 0 while X has no steps per mm.
int FeedRateMmPerMin(uint16_t steps_per_second, uint16_t steps_per_mm_x);
