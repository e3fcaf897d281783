// Junction-speed planner: turns the card blocks' millimetre end points and
// feeds into step targets, step counts, directions and entry, cruise and
// exit rates. Blocks are added in order; each is planned as soon as nothing
// after it can change its speeds, so the planner works on a short window
// that stays in the cache rather than on the whole program. The rates come
// out exactly as two passes over the whole program give them. Pure, any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "builder_settings.h"
#include "chunk_list.h"
#include "program_image.h"

// One card block as the planner takes it.
struct PlanMove {
  double point[3];  // end point, mm, card coordinates (ignored for a tool change)
  double feed;      // programmed feed, mm/min
  uint8_t kind;     // 1 move, 6 tool change
  uint8_t mode;     // 0 rapid, 1 feed
};

// A planned block, for tests and tools that look at the plan itself.
struct PlannedBlock {
  BlockSteps steps;
  double length;     // mm
  double nominal;    // mm/min, the feed between the entry speed and the maximum velocity
  double entry;      // mm/min, the planned entry speed
  BlockRates rates;  // steps/s
};

using StepList = ChunkList<BlockSteps, 12>;
using RateList = ChunkList<BlockRates, 13>;

class Planner {
 public:
  // Starts a program: steps and rates go to `steps` and `rates` (emptied),
  // one per block in order, as the blocks are planned.
  void Begin(const BuilderSettings& settings, StepList* steps, RateList* rates);
  // Adds the next block; false (nothing added) when its end point lies
  // beyond the step range of an axis. Throws std::bad_alloc.
  bool Add(const PlanMove& move);
  // The same for a block whose end point the caller has found within the
  // step range.
  void AddInRange(const PlanMove& move) {
    window_.emplace_back(move);
    if (window_.size() >= round_at_) PlanRound();
  }
  // Plans what is left: the last block ends at the exit speed.
  void Finish();
  // Keeps every planned block in `trace` as well (null: none).
  void Trace(std::vector<PlannedBlock>* trace) { trace_ = trace; }

  // Gives back window memory beyond a usual program's.
  void Trim();

 private:
  struct Block {
    // Only the move is written when a block is added; Geometry fills the rest.
    explicit Block(const PlanMove& m) : move(m) {}
    PlanMove move;
    double length;   // mm; 0 for a tool change
    double nominal;  // mm/min
    double entry;    // (mm/min)²: the junction limit, then the planned entry as it becomes known
    uint32_t steps;
    uint32_t flags;
  };
  void Geometry(Block& b);
  void PlanRound();
  void Emit(uint32_t count, bool at_end);

  BuilderSettings settings_;
  StepList* steps_ = nullptr;
  RateList* rates_ = nullptr;
  std::vector<PlannedBlock>* trace_ = nullptr;
  std::vector<Block> window_;    // blocks added but not yet given rates
  uint32_t measured_ = 0;        // blocks of the window whose geometry is done
  uint32_t round_at_ = 0;        // window size that starts the next planning round
  uint32_t emitted_ = 0;         // blocks given rates
  // Geometry carried from block to block.
  double point_[3] = {0, 0, 0};  // previous end point, mm (the work origin before block 0)
  double direction_[3] = {0, 0, 0};  // unit direction of the last block that had one
  uint8_t dirs_ = 0;
  bool have_direction_ = false;
  bool start_ = true;            // the next block starts the program or follows a tool change
  bool first_block_ = true;      // the next block is the program's first
};

// Plans a whole list of blocks at once; `in_range` (when given) is false
// and the result stops at the first block beyond the step range.
std::vector<PlannedBlock> PlanMoves(const std::vector<PlanMove>& moves, const BuilderSettings& settings,
                                    bool* in_range = nullptr);

// Acceleration and deceleration ramps of one block, after its rates; the
// step count of a move is at least 2.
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

// Round half away from zero, for |v| below 2^62.
inline double RoundHalfAway(double v) {
  const double t = static_cast<double>(static_cast<int64_t>(v));
  const double f = v - t;
  // Without branches: the fraction is as good as random, a jump on it is
  // mispredicted every other time.
  return t + static_cast<double>(f >= 0.5) - static_cast<double>(f <= -0.5);
}
