// Junction-speed planner: turns the card blocks' millimetre end points and
// feeds into step targets, step counts, directions and entry, cruise and
// exit rates, then sets the ramps. Whole program at once, before the first
// block is sent. Pure, any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "builder_settings.h"
#include "record_list.h"

// 24 bytes, one per card block of a program: a tool-change block is told by
// a length of -0.0 (it has none, and -0.0 adds like 0 in every formula);
// whether a rapid is long enough to cruise at the maximum velocity is read
// from its card block again.
struct PlannerBlock {
  double length;   // mm; -0.0 for a tool-change block
  double nominal;  // mm/min
  double entry;    // mm/min: the junction limit first, the planned entry after the passes
};

// What PlanBlockGeometry carries from one block to the next.
struct PlannerState {
  double point[3] = {0, 0, 0};  // previous end point, mm (the work origin before block 0)
  double direction[3] = {0, 0, 0};  // unit direction of the last block that had one
  bool have_direction = false;  // false at the start and after a tool change
  bool first = true;            // the next block is block 0
  bool after_tool_change = false;
};

// Geometry and junction limit of one card block, in order from block 0.
// False when the end point lies beyond the step range of an axis.
bool PlanBlockGeometry(PlannerState& state, PlannerBlock& p, BlockRecord& block,
                       const BuilderSettings& settings);

// The backward and forward passes, then the rates and the ramps of all
// blocks (one pass over the card blocks).
void PlanBlockSpeeds(std::vector<PlannerBlock>& blocks, RecordList& card,
                     const BuilderSettings& settings);

// Acceleration and deceleration ramps of one block, after its rates.
inline void SetBlockRamps(BlockRecord& b, const BuilderSettings& settings) {
  if (b.Kind == 6) {
    b.AccelRamp = b.DecelRamp = 0;
    return;
  }
  b.AccelRamp = settings.AccelRamp;
  b.DecelRamp = settings.DecelRamp;
  if (b.StepCount < 2) b.StepCount = 2;
  if (b.StepCount <= b.AccelRamp + b.DecelRamp) b.AccelRamp = b.DecelRamp = b.StepCount / 2;
}

// Everything above over the whole card list; false as PlanBlockGeometry.
// The planner array is `scratch` when given (sized to the card list before,
// so planning allocates nothing), else a temporary one, which may throw
// std::bad_alloc.
bool PlanProgram(RecordList& card, const BuilderSettings& settings,
                 std::vector<PlannerBlock>* scratch = nullptr);

// Round half away from zero, for |v| below 2^62.
inline double RoundHalfAway(double v) {
  const double t = static_cast<double>(static_cast<int64_t>(v));
  const double f = v - t;
  // Without branches: the fraction is as good as random, a jump on it is
  // mispredicted every other time.
  return t + static_cast<double>(f >= 0.5) - static_cast<double>(f <= -0.5);
}
