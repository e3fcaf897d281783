// One straight move of one or more axes through step space, with the speed
// profile the card runs: entry rate, ramp up over the acceleration ramp,
// cruise, ramp down over the deceleration ramp to the exit rate; a hold
// (pause or stop) brings it to rest along the deceleration. Speeds and
// distances are measured along the leading axis (the one that moves most).
// Pure logic without a clock; the card model steps it. Not thread-safe.
#pragma once

#include <array>
#include <cstdint>

namespace cardsim {

constexpr int kAxes = 5;
using AxisValues = std::array<double, kAxes>;

struct MoveProfile {
  double entry_rate = 0;    // leading-axis steps/s at the start
  double nominal_rate = 0;  // leading-axis steps/s cruise
  double exit_rate = 0;     // leading-axis steps/s at the end
  double accel_steps = 0;   // leading-axis steps from entry to cruise; 0 = at once
  double decel_steps = 0;   // leading-axis steps from cruise to exit; 0 = at once
};

class LineMove {
 public:
  LineMove(uint8_t axes, const AxisValues& delta, const MoveProfile& profile);

  uint8_t axes() const { return axes_; }
  const AxisValues& delta() const { return delta_; }
  double length() const { return length_; }       // leading-axis steps
  double travelled() const { return travelled_; }  // leading-axis steps
  double speed() const { return speed_; }          // leading-axis steps/s
  bool done() const { return done_; }

  // Advances by dt seconds; rate_scale scales the whole profile (feed
  // override); hold decelerates to rest and waits there. Returns the
  // leading-axis steps covered in this step.
  double Step(double dt_s, double rate_scale, bool hold);
  // Decelerate to rest, then the move is done where it stopped.
  void RequestStop() { stopping_ = true; }
  bool stopping() const { return stopping_; }
  void EndNow() { done_ = true; speed_ = 0; }

 private:
  double CapAt(double s, double rate_scale) const;

  uint8_t axes_;
  AxisValues delta_;
  MoveProfile profile_;
  double length_ = 0;
  double accel_ = 0;  // steps/s², 0 = unlimited
  double decel_ = 0;  // steps/s², 0 = unlimited
  double travelled_ = 0;
  double speed_ = 0;
  bool stopping_ = false;
  bool done_ = false;
};

}  // namespace cardsim
