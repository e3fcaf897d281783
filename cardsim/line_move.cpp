// Speed profile of one straight move. Constant acceleration on each ramp:
// v(s)² = v_entry² + 2·a·s with a = (v_nominal² − v_entry²) / (2·ramp), and
// the mirror image towards the exit; the cruise caps both. A floor keeps a
// move whose rates are 0 creeping to its end instead of hanging.
#include "line_move.h"

#include <algorithm>
#include <cmath>

namespace cardsim {
namespace {

constexpr double kFloorRate = 10.0;  // steps/s, slowest the card ever runs

double RampAcceleration(double from, double to, double ramp_steps) {
  if (ramp_steps <= 0 || to <= from) return 0;
  return (to * to - from * from) / (2.0 * ramp_steps);
}

}  // namespace

LineMove::LineMove(uint8_t axes, const AxisValues& delta, const MoveProfile& profile)
    : axes_(axes), delta_(delta), profile_(profile) {
  for (int i = 0; i < kAxes; ++i) {
    if (axes_ & (1u << i)) length_ = std::max(length_, std::fabs(delta_[i]));
  }
  accel_ = RampAcceleration(profile_.entry_rate, profile_.nominal_rate, profile_.accel_steps);
  decel_ = RampAcceleration(profile_.exit_rate, profile_.nominal_rate, profile_.decel_steps);
  speed_ = profile_.entry_rate;
  if (length_ <= 0) done_ = true;
}

double LineMove::CapAt(double s, double rate_scale) const {
  double cap = profile_.nominal_rate;
  if (accel_ > 0) cap = std::min(cap, std::sqrt(profile_.entry_rate * profile_.entry_rate + 2 * accel_ * s));
  if (decel_ > 0) {
    double left = std::max(0.0, length_ - s);
    cap = std::min(cap, std::sqrt(profile_.exit_rate * profile_.exit_rate + 2 * decel_ * left));
  }
  return std::max(cap * rate_scale, kFloorRate);
}

double LineMove::Step(double dt_s, double rate_scale, bool hold) {
  if (done_ || dt_s <= 0) return 0;
  if (hold || stopping_) {
    // Bring the move to rest along the deceleration (a strong one when the
    // block has no ramp), then wait (pause) or end (stop).
    double a = decel_ > 0 ? decel_ : std::max(profile_.nominal_rate * profile_.nominal_rate / 2.0, 1.0e5);
    speed_ = std::max(0.0, speed_ - a * dt_s);
    if (speed_ <= kFloorRate) {
      speed_ = 0;
      if (stopping_) done_ = true;
      return 0;
    }
  } else {
    double cap = CapAt(travelled_, rate_scale);
    speed_ = accel_ > 0 ? std::min(cap, std::max(speed_, kFloorRate) + accel_ * dt_s) : cap;
  }
  double ds = std::min(speed_ * dt_s, length_ - travelled_);
  travelled_ += ds;
  if (travelled_ >= length_) {
    travelled_ = length_;
    done_ = true;
  }
  return ds;
}

}  // namespace cardsim
