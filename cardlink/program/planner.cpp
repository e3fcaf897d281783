// Junction-speed planner. Speeds in mm/min, lengths in mm; the planning
// acceleration is used as the bare number in the formulas. Writes only the
// rate list it is given; any thread.
#include "planner.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kJunctionDeviation = 0.05;  // mm
constexpr double kNoLength = 1e-9;           // mm: shorter moves have no direction
constexpr double kRapidCruiseLength = 5.0;   // mm: longer rapids cruise at the maximum velocity
constexpr double kMaxRate = 50000.0;         // steps/s
constexpr double kStepLimit = 2147483647.0;  // steps, the range of a target
constexpr uint32_t kPlanToolChange = 1;      // the block before ends at the exit speed
constexpr uint32_t kPlanLongRapid = 2;       // a rapid long enough to cruise at the maximum velocity
constexpr uint32_t kRoundBlocks = 2048;      // window that starts a planning round, at least

// -cos(5 degrees): directions closer than this continue straight on.
const double kStraightJunction = -std::cos(5.0 * 3.14159265358979323846 / 180.0);

// v in mm/min times steps per mm and per minute-to-second (steps per mm / 60).
uint16_t Rate(double v, double steps_per_mm_s) {
  const double rate = v * steps_per_mm_s;
  if (!(rate > 0)) return 0;
  return static_cast<uint16_t>(std::min(rate, kMaxRate));
}

}  // namespace

void Planner::Begin(const BuilderSettings& settings, StepList* steps, RateList* rates) {
  settings_ = settings;
  steps_ = steps;
  rates_ = rates;
  steps_->Clear();
  rates_->Clear();
  window_.clear();
  if (trace_) trace_->clear();
  measured_ = 0;
  emitted_ = 0;
  round_at_ = kRoundBlocks;
  point_[0] = point_[1] = point_[2] = 0;
  direction_[0] = direction_[1] = direction_[2] = 0;
  dirs_ = 0;
  have_direction_ = false;
  start_ = true;
  first_block_ = true;
}

bool Planner::Add(const PlanMove& m) {
  if (m.kind != 6) {
    for (int a = 0; a < 3; ++a) {
      if (!(std::fabs(double(settings_.StepsPerMm[a]) * m.point[a]) <= kStepLimit)) return false;
    }
  }
  // Only the move is kept here; its geometry is worked out with the rest
  // of the window in one tight loop, where the long square-root and
  // division chains of one block overlap with the next block's.
  AddInRange(m);
  return true;
}

// Step targets, step count, direction bits, length, nominal speed and
// junction limit of the next block, in order from block 0.
void Planner::Geometry(Block& p) {
  const BuilderSettings& settings = settings_;
  const PlanMove& m = p.move;
  const double spm[3] = {double(settings.StepsPerMm[0]), double(settings.StepsPerMm[1]),
                         double(settings.StepsPerMm[2])};
  const double entry_speed = settings.EntrySpeed;
  const double entry2 = entry_speed * entry_speed;
  BlockSteps& st = steps_->Append();
  st.unused[0] = st.unused[1] = st.unused[2] = 0;
  if (m.kind == 6) {
    p.length = 0.0;
    p.nominal = entry_speed;
    p.entry = entry2;
    p.steps = 0;
    p.flags = kPlanToolChange;
    st.target[0] = static_cast<int32_t>(RoundHalfAway(spm[0] * point_[0]));
    st.target[1] = static_cast<int32_t>(RoundHalfAway(spm[1] * point_[1]));
    st.target[2] = static_cast<int32_t>(RoundHalfAway(spm[2] * point_[2]));
    st.steps = 0;
    // A tool change keeps the direction bits of the block before it.
    st.dirs = dirs_;
    start_ = true;
    have_direction_ = false;
  } else {
    const double x = m.point[0], y = m.point[1], z = m.point[2];
    st.dirs = static_cast<uint8_t>((x > point_[0]) | (y > point_[1]) << 1 | (z > point_[2]) << 2);
    dirs_ = st.dirs;
    const double d[3] = {x - point_[0], y - point_[1], z - point_[2]};
    const double sx = std::fabs(RoundHalfAway(spm[0] * d[0]));
    const double sy = std::fabs(RoundHalfAway(spm[1] * d[1]));
    const double sz = std::fabs(RoundHalfAway(spm[2] * d[2]));
    st.steps = static_cast<uint32_t>(std::max(std::max(sx, sy), sz));
    st.target[0] = static_cast<int32_t>(RoundHalfAway(spm[0] * x));
    st.target[1] = static_cast<int32_t>(RoundHalfAway(spm[1] * y));
    st.target[2] = static_cast<int32_t>(RoundHalfAway(spm[2] * z));
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    point_[0] = x;
    point_[1] = y;
    point_[2] = z;

    const double nominal = std::max(entry_speed, std::min(m.feed, double(settings.VelocityMax)));
    p.length = length;
    p.nominal = nominal;
    p.steps = st.steps;
    p.flags = (m.mode == 0 && length > kRapidCruiseLength) ? kPlanLongRapid : 0;

    // Junction: c = -(u . u_prev) is -1 straight on and +1 for a reversal;
    // the corner speed follows from a circle of deviation 0.05 mm touching
    // both moves: v² = a * 0.05 * s / (1 - s), s = sqrt((1 - c) / 2).
    // Speeds are planned squared, so that neither pass needs a square root.
    const double nominal2 = nominal * nominal;
    double junction2 = start_ ? entry2 : nominal2;
    if (length > kNoLength) {
      const double inv = 1.0 / length;
      const double u[3] = {d[0] * inv, d[1] * inv, d[2] * inv};
      if (!start_ && have_direction_) {
        double c = -(u[0] * direction_[0] + u[1] * direction_[1] + u[2] * direction_[2]);
        c = std::min(std::max(c, -1.0), 1.0);
        // Every case is computed and one is chosen without a jump: which
        // case a corner falls in is as good as random and known late.
        const double sn = std::sqrt((1 - c) / 2);
        const double corner2 = settings.Ivme * kJunctionDeviation * sn / std::max(1 - sn, 1e-12);
        double j = std::min(nominal2, corner2);
        j = c > 0.999999 ? entry2 : j;
        j = c < kStraightJunction ? nominal2 : j;
        junction2 = j;
      }
      direction_[0] = u[0];
      direction_[1] = u[1];
      direction_[2] = u[2];
      have_direction_ = true;
    }
    // A block without direction keeps the last direction, so the corner
    // around it is still measured between the moves that have one.
    p.entry = junction2 > 0 ? std::min(nominal2, junction2) : nominal2;
    start_ = false;
  }
  // The program enters its first block at the entry speed.
  if (first_block_) p.entry = entry2;
  first_block_ = false;
}

// Backward pass from the exit speed (at the end and before every tool
// change): no block enters faster than it can brake, within its length, to
// what follows: entry(i)² <= next² + 2 a length(i). Forward pass: no block
// enters faster than the one before can accelerate to: entry(i)² <=
// entry(i-1)² + 2 a length(i-1). A block of no length passes its
// neighbour's speed on unchanged.
//
// A round plans the window as if the machine had to stand still after its
// last block, the slowest any continuation can ask for. Walking back, the
// first block whose limit that does not lower (or that ends before a tool
// change, at the exit speed) is final: no block added later can lower it,
// so it and every block before it have their speeds of the whole-program
// passes, bit for bit. The blocks before it get their rates; it stays, with
// its final entry, as the first block of the next round.
void Planner::PlanRound() {
  const uint32_t n = static_cast<uint32_t>(window_.size());
  for (; measured_ < n; ++measured_) Geometry(window_[measured_]);
  const double a2 = 2.0 * settings_.Ivme;
  const double exit2 = double(settings_.ExitSpeed) * settings_.ExitSpeed;
  double next = 0;
  uint32_t final_block = n;  // none yet
  for (uint32_t j = n; j-- > 0;) {
    Block& b = window_[j];
    const double v = std::min(b.entry, next + a2 * b.length);
    if (final_block == n) {
      const bool before_stop = j + 1 < n && (window_[j + 1].flags & kPlanToolChange);
      if (before_stop || v == b.entry) final_block = j;
    }
    if (final_block != n) b.entry = v;
    next = (b.flags & kPlanToolChange) ? exit2 : v;
  }
  if (final_block != n && final_block > 0) {
    Emit(final_block, false);
    window_.erase(window_.begin(), window_.begin() + final_block);
    measured_ -= final_block;
  }
  // A window that plans little grows, so that the rounds cost a bounded
  // share of the blocks.
  round_at_ = std::max<uint32_t>(kRoundBlocks, 2 * static_cast<uint32_t>(window_.size()));
}

void Planner::Finish() {
  const uint32_t n = static_cast<uint32_t>(window_.size());
  for (; measured_ < n; ++measured_) Geometry(window_[measured_]);
  const double a2 = 2.0 * settings_.Ivme;
  const double exit2 = double(settings_.ExitSpeed) * settings_.ExitSpeed;
  double next = exit2;
  for (uint32_t j = n; j-- > 0;) {
    Block& b = window_[j];
    b.entry = std::min(b.entry, next + a2 * b.length);
    next = (b.flags & kPlanToolChange) ? exit2 : b.entry;
  }
  Emit(n, true);
  window_.clear();
  measured_ = 0;
}

// The forward pass and the rates of window_[0, count); the forward limit
// also reaches window_[count] when it exists. With `at_end` the last block
// is the program's last.
void Planner::Emit(uint32_t count, bool at_end) {
  const uint32_t n = static_cast<uint32_t>(window_.size());
  const double a2 = 2.0 * settings_.Ivme;
  const double exit_speed = settings_.ExitSpeed;
  const double exit2 = exit_speed * exit_speed;
  const double velocity_max = settings_.VelocityMax;
  const double x_steps = settings_.StepsPerMm[0];
  if (count == 0) return;
  double entry = std::sqrt(window_[0].entry);  // mm/min
  for (uint32_t i = 0; i < count; ++i) {
    Block& p = window_[i];
    double exit, next_entry = 0, cruise;
    if (at_end && i + 1 == n) {
      exit = exit_speed;
      cruise = p.nominal;
    } else {
      Block& next = window_[i + 1];
      next.entry = std::min(next.entry, p.entry + a2 * p.length);
      next_entry = std::sqrt(next.entry);
      const bool stops = next.flags & kPlanToolChange;
      exit = stops ? exit_speed : next_entry;
      const double exit_squared = stops ? exit2 : next.entry;
      cruise = (p.flags & kPlanLongRapid)
                   ? velocity_max
                   : std::min(p.nominal, std::sqrt((p.entry + exit_squared + a2 * p.length) / 2));
    }
    const double path_steps = (p.length <= kNoLength || p.steps == 0) ? x_steps : double(p.steps) / p.length;
    const double per_second = path_steps / 60.0;
    BlockRates& r = rates_->Append();
    r.Entry = Rate(entry, per_second);
    r.Nominal = Rate(cruise, per_second);
    r.Exit = Rate(exit, per_second);
    r.Unused = 0;
    if (trace_) trace_->push_back({(*steps_)[emitted_], p.length, p.nominal, entry, r});
    ++emitted_;
    entry = next_entry;
  }
}

void Planner::Trim() {
  if (window_.capacity() > 4 * kRoundBlocks) std::vector<Block>().swap(window_);
}

std::vector<PlannedBlock> PlanMoves(const std::vector<PlanMove>& moves, const BuilderSettings& settings,
                                    bool* in_range) {
  std::vector<PlannedBlock> trace;
  StepList steps;
  RateList rates;
  Planner planner;
  planner.Trace(&trace);
  planner.Begin(settings, &steps, &rates);
  bool ok = true;
  for (const PlanMove& m : moves) {
    if (!planner.Add(m)) {
      ok = false;
      break;
    }
  }
  planner.Finish();
  if (in_range) *in_range = ok;
  return trace;
}
