// Junction-speed planner and ramp step. Speeds in mm/min, lengths in mm; the
// planning acceleration is used as the bare number in the formulas. Writes
// only the card list and planner array it is given; any thread.
#include "planner.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kJunctionDeviation = 0.05;  // mm
constexpr double kNoLength = 1e-9;           // mm: shorter moves have no direction
constexpr double kRapidCruiseLength = 5.0;   // mm: longer rapids cruise at the maximum velocity
constexpr double kMaxRate = 50000.0;         // steps/s
constexpr double kStepLimit = 2147483647.0;  // steps, the range of a target

// -cos(5 degrees): directions closer than this continue straight on.
const double kStraightJunction = -std::cos(5.0 * 3.14159265358979323846 / 180.0);

// v in mm/min times steps per mm and per minute-to-second (steps per mm / 60).
uint16_t Rate(double v, double steps_per_mm_s) {
  const double rate = v * steps_per_mm_s;
  if (!(rate > 0)) return 0;
  return static_cast<uint16_t>(std::min(rate, kMaxRate));
}

}  // namespace

bool PlanBlockGeometry(PlannerState& s, PlannerBlock& p, BlockRecord& b,
                       const BuilderSettings& settings) {
  const double spm[3] = {double(settings.StepsPerMm[0]), double(settings.StepsPerMm[1]),
                         double(settings.StepsPerMm[2])};
  const double entry_speed = settings.EntrySpeed;
  if (b.Kind == 6) {
    p = {-0.0, entry_speed, entry_speed};
    b.TargetStepsX = static_cast<int32_t>(RoundHalfAway(spm[0] * s.point[0]));
    b.TargetStepsY = static_cast<int32_t>(RoundHalfAway(spm[1] * s.point[1]));
    b.TargetStepsZ = static_cast<int32_t>(RoundHalfAway(spm[2] * s.point[2]));
    b.StepCount = 0;
    s.first = false;
    s.after_tool_change = true;
    s.have_direction = false;
    return true;
  }
  const double x = b.X, y = b.Y, z = b.Z;
  const double tx = spm[0] * x, ty = spm[1] * y, tz = spm[2] * z;
  if (!(std::fabs(tx) <= kStepLimit && std::fabs(ty) <= kStepLimit && std::fabs(tz) <= kStepLimit)) return false;
  // A direction byte keeps its value when the axis does not move.
  if (x != s.point[0]) b.DirX = x > s.point[0];
  if (y != s.point[1]) b.DirY = y > s.point[1];
  if (z != s.point[2]) b.DirZ = z > s.point[2];
  const double d[3] = {x - s.point[0], y - s.point[1], z - s.point[2]};
  const double sx = std::fabs(RoundHalfAway(spm[0] * d[0]));
  const double sy = std::fabs(RoundHalfAway(spm[1] * d[1]));
  const double sz = std::fabs(RoundHalfAway(spm[2] * d[2]));
  const double steps = std::max(std::max(sx, sy), sz);
  b.StepCount = static_cast<uint32_t>(steps);
  b.TargetStepsX = static_cast<int32_t>(RoundHalfAway(tx));
  b.TargetStepsY = static_cast<int32_t>(RoundHalfAway(ty));
  b.TargetStepsZ = static_cast<int32_t>(RoundHalfAway(tz));
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  s.point[0] = x;
  s.point[1] = y;
  s.point[2] = z;

  const double nominal = std::max(entry_speed, std::min(b.Feed, double(settings.VelocityMax)));
  p.length = length;
  p.nominal = nominal;

  // Junction: c = -(u . u_prev) is -1 straight on and +1 for a reversal; the
  // corner speed follows from a circle of deviation 0.05 mm touching both
  // moves: v = sqrt(a * 0.05 * s / (1 - s)), s = sqrt((1 - c) / 2).
  double junction = nominal;
  const bool start = s.first || s.after_tool_change;
  if (start) {
    junction = entry_speed;
  }
  if (length > kNoLength) {
    const double inv = 1.0 / length;
    const double u[3] = {d[0] * inv, d[1] * inv, d[2] * inv};
    if (!start && s.have_direction) {
      double c = -(u[0] * s.direction[0] + u[1] * s.direction[1] + u[2] * s.direction[2]);
      c = std::clamp(c, -1.0, 1.0);
      if (c < kStraightJunction) {
        junction = nominal;
      } else if (c > 0.999999) {
        junction = entry_speed;
      } else {
        const double sn = std::sqrt((1 - c) / 2);
        junction = std::min(nominal, std::sqrt(settings.Ivme * kJunctionDeviation * sn / (1 - sn)));
      }
    }
    s.direction[0] = u[0];
    s.direction[1] = u[1];
    s.direction[2] = u[2];
    s.have_direction = true;
  }
  // A block without direction keeps the last direction, so the corner
  // around it is still measured between the moves that have one.
  p.entry = junction > 0 ? std::min(nominal, junction) : nominal;
  s.first = false;
  s.after_tool_change = false;
  return true;
}

// Backward pass from the exit speed (at the end and before every tool
// change): no block enters faster than it can brake, within its length, to
// what follows: entry(i) <= sqrt(next² + 2 a length(i)). Forward pass: no
// block enters faster than the one before can accelerate to:
// entry(i) <= sqrt(entry(i-1)² + 2 a length(i-1)). A block of no length
// passes its neighbour's speed on unchanged. The forward pass runs one block
// ahead of the rates, which need the planned entry of the next block only.
void PlanBlockSpeeds(std::vector<PlannerBlock>& blocks, RecordList& card,
                     const BuilderSettings& settings) {
  const uint32_t n = static_cast<uint32_t>(blocks.size());
  if (n == 0) return;
  const double a2 = 2.0 * settings.Ivme;
  const double exit_speed = settings.ExitSpeed;
  auto ends_at_exit = [&](uint32_t i) { return i + 1 == n || std::signbit(blocks[i + 1].length); };

  blocks[0].entry = settings.EntrySpeed;
  for (uint32_t i = n; i-- > 0;) {
    const double next = ends_at_exit(i) ? exit_speed : blocks[i + 1].entry;
    blocks[i].entry = std::min(blocks[i].entry, std::sqrt(next * next + a2 * blocks[i].length));
  }
  const double velocity_max = settings.VelocityMax;
  const double x_steps = settings.StepsPerMm[0];
  for (uint32_t i = 0; i < n; ++i) {
    BlockRecord& b = card[i];
    const PlannerBlock& p = blocks[i];
    if (i + 1 < n) {
      PlannerBlock& next = blocks[i + 1];
      next.entry = std::min(next.entry, std::sqrt(p.entry * p.entry + a2 * p.length));
    }
    double exit, cruise;
    if (i + 1 == n) {
      exit = exit_speed;
      cruise = p.nominal;
    } else {
      exit = ends_at_exit(i) ? exit_speed : blocks[i + 1].entry;
      if (b.Kind == 1 && b.Mode == 0 && p.length > kRapidCruiseLength) {
        cruise = velocity_max;
      } else {
        cruise = std::min(p.nominal, std::sqrt((p.entry * p.entry + exit * exit + a2 * p.length) / 2));
      }
    }
    const double path_steps = (p.length <= kNoLength || b.StepCount == 0)
                                  ? x_steps
                                  : double(b.StepCount) / p.length;
    const double per_second = path_steps / 60.0;
    b.EntryRate = Rate(p.entry, per_second);
    b.NominalRate = Rate(cruise, per_second);
    b.ExitRate = Rate(exit, per_second);
    SetBlockRamps(b, settings);
  }
}

bool PlanProgram(RecordList& card, const BuilderSettings& settings, std::vector<PlannerBlock>* scratch) {
  std::vector<PlannerBlock> own;
  std::vector<PlannerBlock>& blocks = scratch ? *scratch : own;
  blocks.resize(card.size());
  PlannerState state;
  for (uint32_t i = 0; i < card.size(); ++i) {
    if (!PlanBlockGeometry(state, blocks[i], card[i], settings)) return false;
  }
  PlanBlockSpeeds(blocks, card, settings);
  return true;
}
