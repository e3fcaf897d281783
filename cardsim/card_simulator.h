// The simulated motion card: a TCP server on the card port that answers
// every 110-byte request with one 110-byte reply, as the real card does.
// It runs on a thread of its own; every public call is thread-safe. Tests
// run it in-process; the cardsim program wraps it with a control port.
// It decodes frames with its own byte offsets, never the link's structures,
// so a layout mistake on either side shows up as a failing test.
//
// What the card does, where the card's own working is ours to choose:
// - one-shot bits are taken once and acknowledged until the PC drops them;
// - it buffers up to 16 streamed blocks and names the last one taken in
//   AckedBlock; ExecutedLines counts card lines (blocks of one block number)
//   as each begins, CurrentLine is the running block's block number;
// - pause holds the program only; a stop (also when idle) decelerates every
//   move and ends halted; a finish stop ends moves at once and halts a run;
// - a tool-change block waits with the request raised; the answer done goes
//   on, cancelled only ends the request (the program stays held, neither
//   going on nor halting, until the PC stops it); no request shows for
//   150 ms between two;
// - homing runs to the switch, backs off by the home offset (option bit)
//   and zeroes the machine counter; the home-status byte (reply byte 47)
//   has an axis' bit set while that axis' homing run is under way, not the
//   switch itself: the PC waits for it to clear, and the card library's
//   GET_HOME_STATUS reads it so;
// - when the PC's requests stop (100 ms without one, or the connection
//   closes) the card halts every motion and switches the spindle, the
//   handwheel and every output off; each stays off until a request has
//   shown it off once;
// - the work and machine counters both count every step; set and clear
//   touch only their own counter.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fault_script.h"

namespace cardsim {

class BootLoader;

constexpr int kFrameSize = 110;
using Frame = std::array<uint8_t, kFrameSize>;
constexpr int kBlockRecordSize = 176;
using BlockRecordBytes = std::array<uint8_t, kBlockRecordSize>;

struct Options {
  std::string address = "127.0.0.1";  // IPv4 text to listen on
  uint16_t port = 28;                 // the card port
  uint8_t firmware[3] = {1, 0, 4};    // major, minor, patch
  uint8_t boot[3] = {1, 0, 0};
};

struct Counters {
  uint64_t requests = 0;      // well-formed requests answered or dropped
  uint64_t bad_frames = 0;    // short frames and CRC failures
  uint64_t connections = 0;   // accepted connections so far
  uint64_t replies = 0;       // replies sent (whole or partial)
  // Requests that carried the same sequence number as the request before on
  // the same connection: a PC repeating a frame, or one frame behind.
  uint64_t repeated_sequences = 0;
};

// One card block as the card took it off the wire (the streamed fields).
struct CardBlock {
  uint32_t index = 0;        // request bytes 1..4
  uint8_t kind = 0;          // 1 linear move, 6 tool change
  uint8_t mode = 0;          // 0 rapid, 1 feed; the tool number in a tool change
  int32_t target[3] = {};    // X, Y, Z end point, work steps
  uint16_t nominal_rate = 0; // steps/s
  uint16_t entry_rate = 0;
  uint16_t exit_rate = 0;
  uint32_t accel_ramp = 0;   // steps
  uint32_t step_count = 0;
  uint32_t decel_ramp = 0;
  uint8_t feed_raw[2] = {};  // the two low bytes of the record's feed, as they lie
  uint16_t spindle = 0;
  uint8_t directions = 0;    // bit 0 X, 1 Y, 2 Z positive
  int32_t block_number = 0;
  bool operator==(const CardBlock&) const = default;
};

// What the card should have been sent for card block `index` whose 176-byte
// record (as the link library's record read-back gives it) is `record`.
CardBlock CardBlockFromRecord(uint32_t index, const uint8_t* record);
// "" when equal, else the name of the first field that differs.
std::string FirstBlockDifference(const CardBlock& taken, const CardBlock& expected);

// A snapshot of the card's inner state, for tests and the control port.
struct CardState {
  uint8_t run_state = 0;          // 0 idle, 1 executing, 2 finished, 3 halted
  int32_t work[5] = {};           // work positions, steps (as reported)
  int32_t machine[5] = {};        // machine positions, steps
  uint8_t busy_bits = 0;          // as reply byte 45: bit axis + 1
  uint8_t homing_bits = 0;        // as reply byte 47: bit axis, set while homing
  bool homed = false;             // X, Y and Z homed since the card started
  int32_t executed_lines = 0;
  int32_t current_line = 0;
  uint32_t block_count = 0;       // of the program last announced
  int64_t last_taken_block = -1;  // index, -1 none since the start
  int queued_blocks = 0;
  uint64_t blocks_taken = 0;      // since the last start
  uint32_t outputs = 0;           // bit n = output n
  bool pause = false;
  bool handwheel = false;
  bool absolute_relative = false;
  bool spindle = false;
  uint8_t card_flags = 0;         // level bits of request byte 78 as last seen
  uint8_t machine_target_bits = 0;
  bool tool_change_request = false;
  uint8_t requested_tool = 0;
  bool tool_length_done = true;   // reply byte 77 bit 5
  bool tool_length_armed = false;
  std::array<uint16_t, 32> settings{};  // settings channel values by index 1..31
  uint32_t settings_taken = 0;          // bit i: index i taken at least once
};

class CardSimulator {
 public:
  explicit CardSimulator(Options options = {});
  ~CardSimulator();  // stops
  CardSimulator(const CardSimulator&) = delete;
  CardSimulator& operator=(const CardSimulator&) = delete;

  bool Start();  // binds and listens; false when the address cannot be bound
  void Stop();

  // Fault injection: each applies to the next `count` requests.
  void DropReplies(int count);                 // read the request, answer nothing
  void CorruptCrc(int count);                  // answer with a wrong CRC
  void WrongSequence(int count);               // echo a sequence byte the request did not carry
  void PartialReply(int count, int bytes);     // send only the first `bytes` bytes
  void SlowReply(int count, int delay_ms);     // answer after a delay
  // A repeating pattern of faults over the next `count` requests, before
  // the single faults above: {kDrop, kBadCrc} alternates time-outs and
  // corrupt replies, {kBadCrc} with a large count is a card whose every
  // reply fails its check. A short reply carries kShortReplyBytes; a split
  // one sends them, pauses kSplitPauseMs and sends the rest.
  void ScriptFaults(std::vector<Fault> pattern, int64_t count);
  static constexpr int kShortReplyBytes = 60;
  static constexpr int kSplitPauseMs = 5;
  void IgnoreVersionQuery(bool ignore);        // never answer service code 5
  void CloseConnection();                      // drop the current client now
  // The cable pulled: the client is dropped and no connection is taken
  // until it is plugged in again.
  void SetUnplugged(bool unplugged);

  Counters GetCounters() const;
  Frame LastRequest() const;                   // all zero before the first request
  // Well-formed requests seen so far with bit `bit` of byte `request_byte` set.
  uint64_t RequestsWithBit(int request_byte, int bit) const;
  // Waits until at least `count` requests have been seen; false on time-out.
  bool WaitForRequests(uint64_t count, int timeout_ms) const;
  // Protocol violations seen so far (reserved byte not 0, a skipped
  // sequence, a one-shot bit held after its acknowledgement, ...).
  std::vector<std::string> Violations() const;
  void ClearViolations();

  // The machine around the card.
  void SetInput(int input, bool on);           // inputs 0..39; X10 and X11 start at 1
  bool Input(int input) const;
  void SetAnalog0(uint16_t raw);
  void SetFeedPot(uint16_t raw);               // 0..1023, starts at 1023
  void SetFeedRampDown(bool on);               // reply byte 66 bit 3
  // The tool-length sensor switches when machine Z comes down to
  // `machine_z_steps`; it drives input X4 (1 on contact, or 0 on contact
  // for a normally closed sensor) until RemoveToolSensor.
  void SetToolSensor(int32_t machine_z_steps, bool normally_closed);
  void RemoveToolSensor();
  // Travel from the start of a homing run to the axis' home switch, steps
  // (1600 at the start).
  void SetHomeSwitchDistance(int axis, int32_t steps);
  void SetHomed(bool homed);
  void SetPosition(int axis, int32_t work_steps, int32_t machine_steps);
  // Simulated seconds per real second (1 at the start); > 1 runs moves faster.
  void SetTimeScale(double scale);

  // Block checking: the records the card should be sent (index = block
  // index); each block taken from then on is compared with its record.
  void ExpectBlocks(std::vector<BlockRecordBytes> records);
  // Every block taken since the last start, in order.
  std::vector<CardBlock> TakenBlocks() const;
  CardState State() const;
  // Waits until the card's run state equals `run_state`; false on time-out.
  bool WaitForRunState(uint8_t run_state, int timeout_ms) const;

  // Boot mode: while input X10 is inactive the card drops its client and
  // answers the boot loader's 22-byte frames on the same port instead
  // (boot_loader.h); X10 active again drops the client and restarts the
  // application. `f` runs under the card's lock.
  bool InBootMode() const;
  void WithBootLoader(const std::function<void(BootLoader&)>& f);

 private:
  struct Impl;
  std::unique_ptr<Impl> state_;
};

// A loopback address no other running process uses, so that test programs
// (and the cases ctest runs in parallel) each have their own card port.
std::string UniqueLoopbackAddress();

}  // namespace cardsim
