// The card's inner working: what it does with each request (command bits,
// settings and status channels, version query, block taking) and how its
// axes move as time passes (program blocks, single and interpolated moves,
// homing, the handwheel step, the tool-length cycle), plus the checks of
// what the PC sends. Pure logic: time comes in as milliseconds, frames as
// bytes; no sockets, no threads. The simulator serialises every call.
#pragma once

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "card_simulator.h"
#include "line_move.h"

namespace cardsim {

// How the link will see the reply being built (decided by fault injection).
struct ReplyFate {
  bool cached = true;      // arrives whole with a good check: the link keeps it
  bool acks_seen = true;   // and echoes the sequence: the link acts on its acks
};

class CardModel {
 public:
  CardModel(const uint8_t firmware[3], const uint8_t boot[3]);

  void OnConnect();               // a new client: its first request carries sequence 1
  void OnDisconnect();            // the client is gone: the card stops on its own
  void Advance(double now_ms);    // moves the machine on to real time now_ms
  Frame Answer(const Frame& request, double now_ms, const ReplyFate& fate);

  void IgnoreVersionQuery(bool ignore) { ignore_version_ = ignore; }
  void SetInput(int input, bool on);
  bool Input(int input) const;
  void SetAnalog0(uint16_t raw) { analog0_ = raw; }
  void SetFeedPot(uint16_t raw) { feed_pot_ = raw; }
  void SetFeedRampDown(bool on) { ramp_down_ = on; }
  void SetToolSensor(int32_t machine_z_steps, bool normally_closed);
  void RemoveToolSensor() { sensor_present_ = false; }
  void SetHomeSwitchDistance(int axis, int32_t steps);
  void SetHomed(bool homed);
  void SetPosition(int axis, int32_t work_steps, int32_t machine_steps);
  void SetTimeScale(double scale) { time_scale_ = scale > 0 ? scale : 1.0; }
  void ExpectBlocks(std::vector<BlockRecordBytes> records) { expected_ = std::move(records); }

  CardState State() const;
  const std::vector<CardBlock>& TakenBlocks() const { return taken_; }
  const std::vector<std::string>& Violations() const { return violations_; }
  void ClearViolations();

 private:
  enum class MotionKind { kProgram, kSingle, kWheel, kHomeApproach, kHomeBackOff };
  struct Motion {
    MotionKind kind;
    LineMove move;
    int axis;  // homing and wheel: the axis; else -1
  };
  enum class BlockGate { kOpen, kClosed, kReopening };

  // Request handling.
  void CheckRequest(const Frame& r);
  void TakeLevels(const Frame& r);
  void TakeOneShots(const Frame& r, double now_ms);
  void RunCommand(int request_byte, int bit, const Frame& r, double now_ms);
  void TakeBlock(const Frame& r);
  void TakeWheel(const Frame& r);
  Frame BuildReply(const Frame& r);
  void NoteDelivery(const ReplyFate& fate);

  // The card on its own when the PC falls silent.
  void WatchSilence(double now_ms);
  void StopForLostLink();
  void HoldLevelsOffAfterTrip(const Frame& r);

  // Commands.
  void StartProgram();
  void StopAll();
  void FinishStop(uint8_t axes);
  void SoftStop(uint8_t axes);
  void StartSlotMove(uint8_t axes, int rate_axis, bool machine_target, const Frame& r);
  void StartHoming(int axis, bool positive, bool back_off);
  void ToolChangeAnswered(bool done, double now_ms);

  // Motion.
  void Step(double dt_s, double now_ms);
  void ApplyTravel(Motion& m, double ds);
  void MotionDone(const Motion& m);
  void FeedProgram(double now_ms);
  void HaltProgram();
  double StepsPerMm(int axis) const;
  double PathMm(const AxisValues& delta) const;  // the move's length in mm
  MoveProfile CommandedProfile(const AxisValues& delta, double rate, double accel_ramp, double decel_ramp) const;
  bool AxesFree(uint8_t axes, bool include_program) const;
  void DropMotions(uint8_t axes);
  uint8_t BusyAxes() const;
  bool ProgramMoving() const;
  double FeedScale() const;
  bool SensorContact() const;

  void Violation(const std::string& key, const std::string& text);

  // The PC's silence: after kSilenceMs without a request (or when the
  // connection closes) motion halts and the spindle and outputs go off; each
  // of them stays off until a request has shown it off once.
  bool watching_ = false;          // a request came since the connection, or since the last trip
  double last_request_ms_ = 0;     // real ms
  uint8_t run_bits_held_off_ = 0;  // spindle and handwheel levels held off after a trip
  uint32_t outputs_held_off_ = 0;  // outputs held off after a trip

  // Versions and faults.
  uint8_t firmware_[3];
  uint8_t boot_[3];
  bool ignore_version_ = false;

  // Checking state.
  bool first_request_ = true;
  uint8_t last_sequence_ = 0;
  uint64_t request_number_ = 0;        // requests answered so far
  std::set<std::string> violation_keys_;
  std::vector<std::string> violations_;
  std::vector<BlockRecordBytes> expected_;

  // One-shot bits: for each command byte, the bits taken and still held,
  // and how many replies the link acted on since each was acknowledged.
  static constexpr int kOneShotBytes = 10;
  uint8_t taken_bits_[kOneShotBytes] = {};
  uint8_t hold_reported_[kOneShotBytes] = {};
  int acked_replies_[kOneShotBytes][8] = {};

  // Machine.
  AxisValues work_{};      // steps; the work counter counts every step
  AxisValues machine_{};   // steps; the machine counter counts every step
  std::vector<Motion> motions_;
  double last_ms_ = -1;    // real ms of the last Advance
  double time_scale_ = 1;  // simulated s per real s
  uint8_t inputs_[5] = {};
  uint16_t analog0_ = 0;
  uint16_t feed_pot_ = 1023;
  bool ramp_down_ = false;
  uint32_t outputs_ = 0;
  uint8_t run_bits_ = 0;       // levels of request byte 66
  uint8_t card_flags_ = 0;     // levels of request byte 78
  uint8_t machine_target_ = 0; // request byte 74
  std::array<uint16_t, 32> settings_{};
  uint32_t settings_taken_ = 0;

  // Homing.
  int32_t home_distance_[kAxes] = {1600, 1600, 1600, 1600, 1600};  // steps
  uint8_t homing_ = 0;        // axes in a homing run
  uint8_t homed_axes_ = 0;
  bool homed_ = false;
  bool home_back_off_[kAxes] = {};
  bool home_positive_[kAxes] = {};

  // Handwheel step.
  int wheel_axis_ = -1;        // engaged axis, -1 none
  double wheel_origin_ = 0;    // work steps of the axis when it was engaged
  int32_t wheel_distance_ = 0; // last distance commanded

  // Tool-length cycle and sensor.
  bool sensor_present_ = false;
  bool sensor_nc_ = false;
  double sensor_z_ = 0;        // machine steps at which the sensor switches
  bool tool_armed_ = false;
  bool tool_length_done_ = true;

  // Program.
  uint8_t run_state_ = 0;
  uint32_t block_count_ = 0;
  int64_t last_taken_ = -1;
  std::deque<CardBlock> queue_;
  std::vector<CardBlock> taken_;
  bool stopping_ = false;      // a stop is bringing the machine to rest
  bool tool_wait_ = false;     // raised a tool-change request, waiting for the answer
  bool tool_cancelled_ = false;  // the answer was "cancelled": the program stays held until a stop
  uint8_t requested_tool_ = 0;
  double tool_cleared_ms_ = -1e9;  // real ms when the last request was answered
  BlockGate gate_ = BlockGate::kOpen;
  bool has_line_ = false;
  int32_t last_block_number_ = 0;
  int32_t executed_lines_ = 0;
  int32_t current_line_ = 0;
  uint16_t program_spindle_ = 0;
};

}  // namespace cardsim
