// The card's inner working. Each request is checked, its levels and newly
// set one-shot bits are taken (each command once, acknowledged in every
// reply until the PC drops the bit), the offered block is queued, and the
// reply is built from the machine state. Between requests Advance moves the
// machine on: the program feeds its queued blocks into straight moves, tool
// changes wait for their answer, homing runs approach and back-off.
#include "card_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "card_block.h"
#include "sim_wire.h"

namespace cardsim {
namespace {

using namespace wire;

// Simulates the card as a state machine driven by the caller's clock: Answer first moves the
// machine up to now_ms, then applies the request, then builds the reply from the result. Program
// moves, slot moves, homing and wheel moves all sit in motions_, and Step carries work_ and
// machine_ along them. run_state_ is 0 after a new program is announced, 1 while it runs, 2 once
// its blocks are used up and 3 after a halt, while stopping_ marks a stop still slowing down.
// TakeBlock fills queue_ and FeedProgram empties it, with last_taken_ telling both how far the
// upload has come.
constexpr size_t kQueueDepth = 16;         // blocks the card buffers ahead
constexpr int kHoldLimit = 4;              // acknowledged replies a one-shot may outlive
constexpr double kToolRequestGapMs = 150;  // "no request" shown before the next one, real ms
constexpr double kSingleMoveStartRate = 200;  // steps/s at the start and end of a slot move
constexpr double kStepSeconds = 0.0005;    // integration step
// Once this many violations are listed, further ones are dropped until ClearViolations.
constexpr size_t kViolationLimit = 200;
constexpr double kSilenceMs = 100;         // no request for longer: the card stops on its own, real ms

// One-shot command bytes: request byte, bits that are one-shots.
struct OneShotByte {
  int byte;
  uint8_t mask;
};
// A row's place in this table is the slot k that indexes taken_bits_, hold_reported_ and
// acked_replies_. The mask matters where a byte also carries levels: those bits must not be
// treated as commands.
constexpr OneShotByte kOneShots[] = {
    {kReqRunBits, 0x07},   {kReqSoftStop, 0x7F}, {kReqFinishStop, 0x7F}, {kReqPosClear, 0x7F},
    {kReqMachPosClear, 0x7F}, {kReqSetPos, 0x7F}, {kReqSetMachPos, 0x7F}, {kReqMove, 0x7F},
    {kReqHome, 0x7F},      {kReqCardFlags, kFlagOneShots},
};
// The count 10 is written out in the loops over this table, so a new row has to fail here until
// they are changed too.
static_assert(sizeof(kOneShots) / sizeof(kOneShots[0]) == 10);

// TakeOneShots uses the result as an index without testing for -1, so each byte named in
// CommandOrder must have a row in kOneShots.
int OneShotSlot(int request_byte) {
  for (int k = 0; k < 10; ++k) {
    if (kOneShots[k].byte == request_byte) return k;
  }
  return -1;
}

// The order in which the commands of one request take effect: a counter
// clear and a new program before a start, a stop before anything that moves.
struct CommandRef {
  int byte;
  int bit;
};
std::vector<CommandRef> CommandOrder() {
  // If one request brings a stop and a start, the stop runs first. With nothing moving it halts at
  // once and the start then takes effect; with an axis still slowing down, StartProgram ignores
  // the start.
  std::vector<CommandRef> order = {{kReqRunBits, 0}, {kReqCardFlags, 5}, {kReqRunBits, 2}, {kReqRunBits, 1}};
  // Position clears and sets come before the moves, so a move in the same request is measured from
  // the new position.
  for (int byte : {kReqFinishStop, kReqSoftStop, kReqPosClear, kReqMachPosClear, kReqSetPos, kReqSetMachPos,
                   kReqMove, kReqHome}) {
    for (int bit = 0; bit < 7; ++bit) order.push_back({byte, bit});
  }
  for (int bit : {1, 6, 7}) order.push_back({kReqCardFlags, bit});
  return order;
}

int32_t SlotTarget(const Frame& r, int axis) { return GetI32(&r[kReqSlot0 + kSlotSize * axis + kSlotTarget]); }
uint16_t SlotField(const Frame& r, int axis, int field) { return GetU16(&r[kReqSlot0 + kSlotSize * axis + field]); }

std::string Hex(unsigned v) {
  // The mask keeps the value to two digits, so the text needs 5 characters with its terminator and
  // fits.
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", v & 0xFFu);
  return text;
}

}  // namespace

CardModel::CardModel(const uint8_t firmware[3], const uint8_t boot[3]) {
  std::copy(firmware, firmware + 3, firmware_);
  std::copy(boot, boot + 3, boot_);
  // Inputs are counted through the bytes from 0, as in SetInput: bits 2 and 3 of byte 1 are inputs
  // 8 + 2 = 10 and 8 + 3 = 11.
  inputs_[1] = 0x0C;  // X10 (emergency stop circuit closed) and X11 (spindle ready)
  // What the card runs with before the PC has sent anything.
  settings_[3] = 1500;
  settings_[4] = 1500;
  settings_[6] = 100;
  // Steps per mm of X, Y and Z, read by StepsPerMm.
  settings_[8] = settings_[9] = settings_[10] = 320;
  settings_[19] = 3000;
  settings_[20] = settings_[21] = 1000;
  // Homing rates of X, Y and Z; the next three settings are the distances they back off from the
  // switch, in steps.
  settings_[22] = settings_[23] = settings_[24] = 2000;
  settings_[25] = settings_[26] = settings_[27] = 500;
}

// The next request must then carry sequence 1 instead of following the last one of the old
// connection.
void CardModel::OnConnect() { first_request_ = true; }

void CardModel::OnDisconnect() {
  // A trip may happen once per silence. A second StopForLostLink would record the levels already
  // switched off as held-off sets of zero, and they would come back on with the next request.
  if (!watching_) return;
  watching_ = false;
  StopForLostLink();
}

// ---------------------------------------------------------------- the PC's silence

// What the card does on its own when the PC's requests stop, as a card
// must: the PC can no longer stop anything.
void CardModel::StopForLostLink() {
  FinishStop(0x1F);
  HaltProgram();
  // The levels that were on are noted before they are cleared; HoldLevelsOffAfterTrip needs to
  // know which ones the trip switched off.
  run_bits_held_off_ = static_cast<uint8_t>(run_bits_ & (kRunSpindle | kRunHandwheel));
  run_bits_ = static_cast<uint8_t>(run_bits_ & ~(kRunSpindle | kRunHandwheel));
  outputs_held_off_ = outputs_;
  outputs_ = 0;
}

void CardModel::WatchSilence(double now_ms) {
  // Exactly 100 ms is still in time. Since Answer advances the clock before it renews
  // last_request_ms_, a request that comes 150 ms after the previous one finds the card already
  // stopped.
  if (!watching_ || now_ms - last_request_ms_ <= kSilenceMs) return;
  watching_ = false;
  StopForLostLink();
}

// After a trip a level the PC still requests does not switch back on by
// itself: it must be requested off once first.
void CardModel::HoldLevelsOffAfterTrip(const Frame& r) {
  const uint32_t requested_outputs = r[kReqOutputsLow] | (static_cast<uint32_t>(r[kReqOutputsMid]) << 16) |
                                     (static_cast<uint32_t>(r[kReqOutputsHigh]) << 24);
  // A held-off bit stays held while it is requested and drops out once a request leaves it clear.
  // With 0x02 held, a request for 0x02 leaves the output off, a request for 0 releases it, and the
  // next 0x02 switches it on.
  outputs_held_off_ &= requested_outputs;
  run_bits_held_off_ &= r[kReqRunBits];
  outputs_ &= ~outputs_held_off_;
  run_bits_ = static_cast<uint8_t>(run_bits_ & ~run_bits_held_off_);
}

void CardModel::Violation(const std::string& key, const std::string& text) {
  // The key decides what counts as the same violation: a repeat is dropped even if its text would
  // differ. The keys are kept in step with the list, so after ClearViolations the same slip is
  // reported again.
  if (violations_.size() >= kViolationLimit || !violation_keys_.insert(key).second) return;
  violations_.push_back("request " + std::to_string(request_number_) + ": " + text);
}

void CardModel::ClearViolations() {
  violations_.clear();
  violation_keys_.clear();
}

// ---------------------------------------------------------------- requests

Frame CardModel::Answer(const Frame& r, double now_ms, const ReplyFate& fate) {
  ++request_number_;
  // The time since the last request passes under the old levels and settings, before the new ones
  // are taken.
  Advance(now_ms);
  watching_ = true;
  last_request_ms_ = now_ms;
  // NoteDelivery set this state after a reply without the tool-change request, so this is the
  // first request whose block bytes may be taken again.
  if (gate_ == BlockGate::kReopening) gate_ = BlockGate::kOpen;
  CheckRequest(r);
  TakeLevels(r);
  HoldLevelsOffAfterTrip(r);
  uint8_t index = r[kReqParamIndex];
  // Index 0 means that no setting is sent. The upper limit of 31 also keeps the shift below within
  // the 32 bits of settings_taken_. Settings are stored before the commands run, so a homing
  // started by this request uses them.
  if (index >= 1 && index <= 31) {
    settings_[index] = GetU16(&r[kReqParamValue]);
    settings_taken_ |= 1u << index;
  }
  TakeOneShots(r, now_ms);
  // Comes after the one-shots, so a request that starts the program can bring block 0 with it.
  TakeBlock(r);
  TakeWheel(r);
  // Lets a block taken just now begin before the reply is built, so the reply shows its axes as
  // busy.
  FeedProgram(now_ms);
  Frame reply = BuildReply(r);
  NoteDelivery(fate);
  return reply;
}

// Only records what is wrong with a request; nothing is rejected here, and Answer goes on to act
// on it.
void CardModel::CheckRequest(const Frame& r) {
  uint8_t seq = r[kReqSequence];
  if (seq < 1 || seq > 4) {
    Violation("sequence range", "sequence byte " + std::to_string(seq) + " outside 1..4");
  } else if (first_request_) {
    if (seq != 1) Violation("sequence first", "first request of a connection carries sequence " + std::to_string(seq));
  } else if (seq != last_sequence_ && seq != last_sequence_ % 4 + 1) {
    Violation("sequence skip " + std::to_string(last_sequence_) + ">" + std::to_string(seq),
              "sequence went from " + std::to_string(last_sequence_) + " to " + std::to_string(seq));
  }
  first_request_ = false;
  last_sequence_ = seq;

  auto reserved = [&](int from, int to) {
    for (int i = from; i <= to; ++i) {
      if (r[i] != 0) Violation("reserved " + std::to_string(i), "reserved byte " + std::to_string(i) + " is " + Hex(r[i]));
    }
  };
  reserved(61, 62);
  reserved(79, 79);
  reserved(81, 85);
  reserved(95, 107);
  if (r[kReqRunBits] & 0x80) Violation("run bit 7", "request byte 66 bit 7 is set");
  uint8_t code = r[kReqServiceCode];
  if (code != 0 && code != 5) Violation("service " + std::to_string(code), "unknown service code " + std::to_string(code));
  if (r[kReqStatusItem] > 4) Violation("status item", "status item " + std::to_string(r[kReqStatusItem]) + " outside 0..4");
  if (r[kReqParamIndex] > 31) Violation("param index", "settings index " + std::to_string(r[kReqParamIndex]) + " outside 0..31");
  if (r[kReqParamIndex] == 0 && GetU16(&r[kReqParamValue]) != 0) {
    Violation("param value", "settings value " + std::to_string(GetU16(&r[kReqParamValue])) + " beside index 0");
  }
}

void CardModel::TakeLevels(const Frame& r) {
  // The middle byte lands at bits 16 to 23 and the high byte at 24 to 31; bits 8 to 15 stay 0.
  // HoldLevelsOffAfterTrip builds its mask the same way, and the two must agree.
  outputs_ = r[kReqOutputsLow] | (static_cast<uint32_t>(r[kReqOutputsMid]) << 16) |
             (static_cast<uint32_t>(r[kReqOutputsHigh]) << 24);
  // Levels are replaced as a whole by each request, so a bit left out is switched off.
  run_bits_ = r[kReqRunBits] & (kRunPause | kRunHandwheel | kRunAbsRel | kRunSpindle);
  card_flags_ = r[kReqCardFlags] & static_cast<uint8_t>(~kFlagOneShots);
  machine_target_ = r[kReqMachineTarget];
}

// Works in two passes: the first finds the bits that are newly set, the second runs them in
// CommandOrder, so the order of rows in kOneShots has no effect on the machine.
void CardModel::TakeOneShots(const Frame& r, double now_ms) {
  uint8_t fresh[10] = {};
  for (int k = 0; k < 10; ++k) {
    uint8_t held = r[kOneShots[k].byte] & kOneShots[k].mask;
    for (int bit = 0; bit < 8; ++bit) {
      uint8_t m = static_cast<uint8_t>(1u << bit);
      if (!(kOneShots[k].mask & m)) continue;
      if (!(held & m)) {
        // Forgetting a dropped bit ends its acknowledgement and makes its next appearance a new
        // command.
        taken_bits_[k] &= static_cast<uint8_t>(~m);
        hold_reported_[k] &= static_cast<uint8_t>(~m);
        acked_replies_[k][bit] = 0;
      } else if (!(taken_bits_[k] & m)) {
        taken_bits_[k] |= m;
        acked_replies_[k][bit] = 0;
        fresh[k] |= m;
      } else if (acked_replies_[k][bit] >= kHoldLimit && !(hold_reported_[k] & m)) {
        hold_reported_[k] |= m;
        Violation("hold " + std::to_string(kOneShots[k].byte) + "." + std::to_string(bit),
                  "one-shot bit " + std::to_string(bit) + " of request byte " + std::to_string(kOneShots[k].byte) +
                      " still set " + std::to_string(acked_replies_[k][bit]) + " replies after its acknowledgement");
      }
    }
  }
  static const std::vector<CommandRef> order = CommandOrder();
  for (const CommandRef& c : order) {
    int k = OneShotSlot(c.byte);
    if (fresh[k] & (1u << c.bit)) RunCommand(c.byte, c.bit, r, now_ms);
  }
}

void CardModel::RunCommand(int byte, int bit, const Frame& r, double now_ms) {
  uint8_t axis_bit = static_cast<uint8_t>(1u << bit);
  // Bits past the axes are either commands of their own, tested separately below, or have no
  // effect, and they must not index the position arrays.
  bool axis = bit < kAxes;
  switch (byte) {
    case kReqRunBits:
      if (bit == 0) {
        executed_lines_ = 0;
        current_line_ = 0;
        // Without this the next block would not count as a line if it had the same number as the
        // last one before the clear.
        has_line_ = false;
      } else if (bit == 1) {
        StartProgram();
      } else {
        StopAll();
      }
      break;
    case kReqSoftStop:
      if (axis) SoftStop(axis_bit);
      break;
    case kReqFinishStop:
      if (axis) FinishStop(axis_bit);
      // Bit 5 stops all axes, and the full mask makes FinishStop halt the program even while it
      // has no move running.
      if (bit == 5) FinishStop(0x1F);
      break;
    case kReqPosClear:
      if (axis) work_[bit] = 0;
      break;
    case kReqMachPosClear:
      if (axis) machine_[bit] = 0;
      break;
    case kReqSetPos:
      if (axis) work_[bit] = SlotTarget(r, bit);
      break;
    case kReqSetMachPos:
      if (axis) machine_[bit] = SlotTarget(r, bit);
      break;
    case kReqMove:
      // machine_target_ already holds this request's bits, since TakeLevels ran earlier.
      if (axis) StartSlotMove(axis_bit, bit, (machine_target_ & axis_bit) != 0, r);
      // Bit 5 moves X and Y together and bit 6 adds Z. Both take rate and ramps from the X slot
      // and measure their targets in work positions.
      if (bit == 5) StartSlotMove(0x03, 0, false, r);
      if (bit == 6) StartSlotMove(0x07, 0, false, r);
      break;
    case kReqHome:
      if (axis) StartHoming(bit, (r[kReqHomeDir] & axis_bit) != 0, (r[kReqHomeOption] & axis_bit) != 0);
      break;
    case kReqCardFlags:
      if (bit == 1) {
        // Arming also clears the done bit of the last measurement; ApplyTravel sets it again when
        // the sensor switches.
        tool_armed_ = true;
        tool_length_done_ = false;
      } else if (bit == 5) {
        if (run_state_ == 1 && !stopping_) {
          Violation("new program while running", "new program announced while a program runs");
        } else {
          // When a new program is announced, the block field carries the number of blocks instead
          // of a block index.
          block_count_ = GetU32(&r[kReqBlockField]);
          last_taken_ = -1;
          queue_.clear();
          run_state_ = 0;
        }
      } else if (bit == 6 || bit == 7) {
        ToolChangeAnswered(bit == 6, now_ms);
      }
      break;
    default:
      break;
  }
}

// With block 5 taken last and more to come, 6 is taken, 5 is a harmless repeat, 7 is reported as a
// skip and 4 as a step back.
void CardModel::TakeBlock(const Frame& r) {
  if (run_state_ != 1 || stopping_) return;
  uint32_t index = GetU32(&r[kReqBlockField]);
  // Signed 64-bit, because last_taken_ is -1 before the first block while indexes use the full
  // unsigned 32 bits.
  int64_t next = last_taken_ + 1;
  if (static_cast<int64_t>(index) > next && next < static_cast<int64_t>(block_count_)) {
    Violation("block skip " + std::to_string(index),
              "offered block " + std::to_string(index) + " while block " + std::to_string(next) + " was due");
    return;
  }
  if (static_cast<int64_t>(index) < last_taken_) {
    Violation("block back " + std::to_string(index),
              "offered block " + std::to_string(index) + " after block " + std::to_string(last_taken_) + " was taken");
    return;
  }
  if (static_cast<int64_t>(index) != next || next >= static_cast<int64_t>(block_count_)) return;
  // A block that finds the queue full or the gate closed is left without a violation. The
  // acknowledged block in the reply does not move on, so the PC can see that it must offer it
  // again.
  if (gate_ != BlockGate::kOpen || queue_.size() >= kQueueDepth) return;
  CardBlock b = BlockFromRequest(r);
  // An empty list switches the comparison off. A difference is only reported; the block is queued
  // as it came.
  if (!expected_.empty()) {
    if (index >= expected_.size()) {
      Violation("block unexpected " + std::to_string(index),
                "block " + std::to_string(index) + " beyond the " + std::to_string(expected_.size()) + " expected");
    } else {
      std::string diff = FirstBlockDifference(b, CardBlockFromRecord(index, expected_[index].data()));
      if (!diff.empty()) {
        Violation("block bytes " + std::to_string(index),
                  "block " + std::to_string(index) + " differs from its record in " + diff);
      }
    }
  }
  queue_.push_back(b);
  // queue_ is used up as the program runs, while taken_ keeps the blocks until the next start.
  taken_.push_back(b);
  last_taken_ = next;
}

void CardModel::TakeWheel(const Frame& r) {
  // A running program owns the axes; the wheel's engagement is left as it
  // was, so that a slot left over from before the run moves nothing after it.
  if (run_state_ == 1 && !stopping_) return;
  int code = r[kWheelAxis];
  // A zero request or an unknown axis code disengages the wheel, leaving axis at -1.
  if (r[kWheelZero] != 0 || code > 3) code = 0;
  int axis = code - 1;
  if (axis != wheel_axis_) {
    for (Motion& m : motions_) {
      // The wheel move of the axis being left slows down instead of ending at once.
      if (m.kind == MotionKind::kWheel) m.move.RequestStop();
    }
    wheel_axis_ = axis;
    wheel_distance_ = 0;
    // Wheel distances count from where the axis stood at engagement, so this origin stays fixed
    // until the axis changes.
    if (axis >= 0) wheel_origin_ = machine_[axis];
  }
  if (axis < 0) return;
  int32_t distance = GetI32(&r[kWheelDistance]);
  if (distance == wheel_distance_) return;
  uint8_t bit = static_cast<uint8_t>(1u << axis);
  for (const Motion& m : motions_) {
    // Returns before wheel_distance_ is stored, so the same distance is tried again with the next
    // request once the axis is free.
    if (m.kind != MotionKind::kWheel && (m.move.axes() & bit)) return;  // the axis is busy otherwise
  }
  wheel_distance_ = distance;
  motions_.erase(std::remove_if(motions_.begin(), motions_.end(),
                                [](const Motion& m) { return m.kind == MotionKind::kWheel; }),
                 motions_.end());
  AxisValues delta{};
  // The distance is a total, not a step. With origin 1000, distance 50 and the axis at 1020, 30
  // steps remain, so replacing an unfinished wheel move loses nothing.
  delta[axis] = wheel_origin_ + distance - machine_[axis];
  double rate = GetU16(&r[kWheelRate]);
  const double ramp = GetU16(&r[kWheelRamp]);
  motions_.push_back({MotionKind::kWheel, LineMove(bit, delta, CommandedProfile(delta, rate, ramp, ramp)), axis});
}

Frame CardModel::BuildReply(const Frame& r) {
  Frame f{};
  f[kRepSequenceEcho] = r[kReqSequence];
  // Before the first block is taken the field reads 0.
  PutU32(&f[kRepAckedBlock], last_taken_ < 0 ? 0u : static_cast<uint32_t>(last_taken_));
  for (int i = 0; i < kAxes; ++i) {
    // Positions are kept as fractions of a step and rounded only for show, so the small parts of
    // each integration step are not lost.
    PutI32(&f[kRepWorkPos + 4 * i], static_cast<int32_t>(std::llround(work_[i])));
    PutI32(&f[kRepMachinePos + 4 * i], static_cast<int32_t>(std::llround(machine_[i])));
  }
  // The reply counts axes from bit 1: X and Z, 0x05 inside, are sent as 0x0A. The homing bits
  // below are sent unshifted.
  uint8_t busy = static_cast<uint8_t>(BusyAxes() << 1);
  f[kRepBusy] = busy;
  f[kRepMachineAxis] = busy;
  f[kRepHomeSwitch] = homing_;
  for (int i = 0; i < 5; ++i) f[kRepInputs + i] = inputs_[i];
  if (sensor_present_) {
    // The tool sensor takes the place of stored input 4. A normally closed one reads off while the
    // tool touches it.
    bool on = SensorContact() != sensor_nc_;
    f[kRepInputs] = static_cast<uint8_t>((f[kRepInputs] & ~0x10) | (on ? 0x10 : 0));
  }
  PutU16(&f[kRepAnalog0], analog0_);
  PutU16(&f[kRepFeedPot], feed_pot_);
  f[kRepRunState] = run_state_;
  PutI32(&f[kRepExecutedLines], executed_lines_);
  PutI32(&f[kRepCurrentLine], current_line_);
  for (int k = 0; k < 10; ++k) f[kOneShots[k].byte] = taken_bits_[k];  // reply acks share the request's byte numbers
  // Added with OR after the loop, so that the acknowledgements written there are kept.
  if (ramp_down_) f[kRepRunAcks] |= kRampDownRequest;
  f[kRepToolBits] = static_cast<uint8_t>((tool_length_done_ ? kToolLengthDone : 0) | (tool_wait_ ? kToolChangeRequest : 0));
  f[kRepRequestedTool] = tool_wait_ ? requested_tool_ : 0;
  if (r[kReqServiceCode] == 5 && !ignore_version_) {
    f[kRepServiceEcho] = 5;
    f[kRepVersionMarker] = 'V';
    std::copy(firmware_, firmware_ + 3, &f[kRepFirmware]);
    std::copy(boot_, boot_ + 3, &f[kRepBoot]);
  }
  uint8_t item = r[kReqStatusItem];
  if (item >= 1 && item <= 4) {
    f[kRepStatusItemEcho] = item;
    uint16_t value = 0;
    if (item == 1) {
      value = program_spindle_;
    } else if (item == 2) {
      // Path speed as steps/s of X, the unit the PC converts back to mm/min.
      for (const Motion& m : motions_) {
        if (m.kind != MotionKind::kProgram || m.move.length() <= 0) continue;
        // Speed over length, times the path in mm, is mm/s. A move of length 3200 covering 14.14
        // mm at speed 3200 gives 14.14 mm/s, sent as 4525 at 320 steps per mm. The clamp keeps the
        // value within the 16-bit field.
        double v = m.move.speed() * PathMm(m.move.delta()) / m.move.length() * StepsPerMm(0);
        value = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
      }
    } else if (item == 3) {
      value = (run_bits_ & kRunSpindle) ? 1 : 0;
    } else {
      value = homed_ ? 1 : 0;
    }
    PutU16(&f[kRepStatusValue], value);
  }
  uint8_t index = r[kReqParamIndex];
  if (index >= 1 && index <= 31) f[kRepParamEcho] = index;
  // Comes last, because a byte changed after sealing would no longer match the seal.
  SealFrame(f.data());
  return f;
}

void CardModel::NoteDelivery(const ReplyFate& fate) {
  // Acknowledgements in a reply that was not seen do not count against the PC, which could not
  // have known to drop the bit.
  if (fate.acks_seen) {
    for (int k = 0; k < 10; ++k) {
      for (int bit = 0; bit < 8; ++bit) {
        if (taken_bits_[k] & (1u << bit)) ++acked_replies_[k][bit];
      }
    }
  }
  // The link loads the next block only once it has seen the tool-change
  // request gone; until then the block bytes of the request may be stale.
  if (gate_ == BlockGate::kClosed && !tool_wait_ && fate.cached) gate_ = BlockGate::kReopening;
}

// ---------------------------------------------------------------- commands

void CardModel::StartProgram() {
  // A start during a run or while a stop still slows down is ignored, although its bit is
  // acknowledged like that of other commands.
  if (run_state_ == 1 || stopping_) return;
  // Uploading begins again at block 0. block_count_ is kept, so the announced program can be
  // started more than once.
  last_taken_ = -1;
  queue_.clear();
  taken_.clear();
  has_line_ = false;
  tool_wait_ = false;
  tool_cancelled_ = false;
  requested_tool_ = 0;
  gate_ = BlockGate::kOpen;
  // An announced count of 0 finishes at once, as there is no block to wait for.
  run_state_ = block_count_ > 0 ? 1 : 2;
}

void CardModel::HaltProgram() {
  queue_.clear();
  tool_wait_ = false;
  tool_cancelled_ = false;
  requested_tool_ = 0;
  for (Motion& m : motions_) {
    if (m.kind == MotionKind::kProgram) m.move.EndNow();
  }
  // A program that is idle or has finished keeps its state; only a running one becomes halted.
  if (run_state_ == 1) run_state_ = 3;
}

void CardModel::StopAll() {
  // A stop always ends with the card halted, also when nothing ran, so that
  // whoever waits for the halt is never left waiting.
  if (run_state_ == 1) {
    queue_.clear();
    tool_wait_ = false;
    tool_cancelled_ = false;
    requested_tool_ = 0;
  }
  for (Motion& m : motions_) m.move.RequestStop();
  // Cleared at once so that MotionDone does not take the end of a stopped approach for the switch
  // and set the machine position to 0.
  homing_ = 0;
  stopping_ = true;
  // With moves still slowing down, Step sets state 3 when the last of them has ended; until then
  // run_state_ stays as it was.
  if (motions_.empty()) {
    stopping_ = false;
    run_state_ = 3;
  }
}

void CardModel::SoftStop(uint8_t axes) {
  for (Motion& m : motions_) {
    // A move is stopped as a whole if it includes one of the axes: a soft stop for X also stops Y
    // and Z of a program move, and the rest of the program with it.
    if (!(m.move.axes() & axes)) continue;
    m.move.RequestStop();
    if (m.kind == MotionKind::kHomeApproach || m.kind == MotionKind::kHomeBackOff) homing_ &= static_cast<uint8_t>(~m.move.axes());
    if (m.kind == MotionKind::kProgram && run_state_ == 1) {
      queue_.clear();
      stopping_ = true;
    }
  }
}

void CardModel::FinishStop(uint8_t axes) {
  // All five axes mean a program stop even when no program move exists, for example while it waits
  // for a tool change.
  bool program = axes == 0x1F;
  for (Motion& m : motions_) {
    if (!(m.move.axes() & axes)) continue;
    m.move.EndNow();
    if (m.kind == MotionKind::kHomeApproach || m.kind == MotionKind::kHomeBackOff) homing_ &= static_cast<uint8_t>(~m.move.axes());
    if (m.kind == MotionKind::kProgram) program = true;
  }
  // Ended moves are removed here, so Step does not pass them on to MotionDone.
  motions_.erase(std::remove_if(motions_.begin(), motions_.end(), [](const Motion& m) { return m.move.done(); }),
                 motions_.end());
  if (program) HaltProgram();
}

bool CardModel::AxesFree(uint8_t axes, bool include_program) const {
  for (const Motion& m : motions_) {
    if ((m.move.axes() & axes) && (include_program || m.kind != MotionKind::kProgram)) return false;
  }
  return true;
}

// Removes moves on these axes without slowing down, making room for the command that replaces
// them. Their homing bits go too, as no MotionDone will follow to clear them.
void CardModel::DropMotions(uint8_t axes) {
  for (const Motion& m : motions_) {
    if ((m.move.axes() & axes) && (m.kind == MotionKind::kHomeApproach || m.kind == MotionKind::kHomeBackOff)) {
      homing_ &= static_cast<uint8_t>(~m.move.axes());
    }
  }
  motions_.erase(std::remove_if(motions_.begin(), motions_.end(),
                                [axes](const Motion& m) { return (m.move.axes() & axes) != 0; }),
                 motions_.end());
}

double CardModel::StepsPerMm(int axis) const {
  // A setting of 0 falls back to 320, which keeps PathMm from dividing by zero.
  return axis < 3 && settings_[8 + axis] ? settings_[8 + axis] : 320.0;
}

double CardModel::PathMm(const AxisValues& delta) const {
  double mm2 = 0;
  // Each axis is scaled by its own steps per mm before squaring: 960 and 1280 steps at 320 per mm
  // are 3 and 4 mm, so a path of 5 mm.
  for (int i = 0; i < kAxes; ++i) mm2 += (delta[i] / StepsPerMm(i)) * (delta[i] / StepsPerMm(i));
  return std::sqrt(mm2);
}

// A commanded move's ramps are (v² - e²) / (2a) with the speeds in mm/min
// and the acceleration in mm/s²: a path length in mm/3600. As leading-axis
// steps they are that times the leading axis' steps per path mm, so each
// ramp (and a stop, which follows the deceleration) runs at the
// acceleration the move was commanded with.
MoveProfile CardModel::CommandedProfile(const AxisValues& delta, double rate, double accel_ramp,
                                        double decel_ramp) const {
  double leading = 0;
  for (int i = 0; i < kAxes; ++i) leading = std::max(leading, std::fabs(delta[i]));
  const double mm = PathMm(delta);
  // With X and Y both at 3200 steps the path is 14.14 mm and the leading axis makes 226.3 steps
  // per mm, so a ramp of 36000 becomes about 2263 steps. A move of no length uses the X value,
  // avoiding 0 / 0.
  const double steps_per_mm = mm > 0 ? leading / mm : StepsPerMm(0);
  const double to_steps = steps_per_mm / 3600.0;
  // A move slower than the start rate runs evenly: at rate 120 it starts, travels and ends at 120.
  const double edge = std::min(rate, kSingleMoveStartRate);
  return MoveProfile{edge, rate, edge, accel_ramp * to_steps, decel_ramp * to_steps};
}

void CardModel::StartSlotMove(uint8_t axes, int rate_axis, bool machine_target, const Frame& r) {
  for (const Motion& m : motions_) {
    if (m.kind == MotionKind::kProgram && (m.move.axes() & axes)) return;  // the program owns the axes
  }
  // A new slot move replaces what runs on its axes, so two moves do not drive one axis at the same
  // time.
  DropMotions(axes);
  AxisValues delta{};
  for (int i = 0; i < kAxes; ++i) {
    if (axes & (1u << i)) delta[i] = SlotTarget(r, i) - (machine_target ? machine_[i] : work_[i]);
  }
  const MoveProfile p = CommandedProfile(delta, SlotField(r, rate_axis, kSlotRate), SlotField(r, rate_axis, kSlotAccel),
                                         SlotField(r, rate_axis, kSlotDecel));
  Motion m{MotionKind::kSingle, LineMove(axes, delta, p), -1};
  // A target already reached gives a move that is done at once; it is not added, and the axis does
  // not show as busy.
  if (!m.move.done()) motions_.push_back(m);
}

void CardModel::StartHoming(int axis, bool positive, bool back_off) {
  uint8_t bit = static_cast<uint8_t>(1u << axis);
  for (const Motion& m : motions_) {
    if (m.kind == MotionKind::kProgram && (m.move.axes() & bit)) return;
  }
  DropMotions(bit);
  // Set before the move is made, because MotionDone ignores an axis without its homing bit, also
  // in the direct call below.
  homing_ |= bit;
  home_positive_[axis] = positive;
  home_back_off_[axis] = back_off;
  double rate = axis < 3 ? settings_[22 + axis] : 2000;
  AxisValues delta{};
  // The switch is modelled as a distance from the start: the approach is simply a move of
  // home_distance_ steps, and its end counts as reaching the switch.
  delta[axis] = positive ? home_distance_[axis] : -home_distance_[axis];
  Motion m{MotionKind::kHomeApproach, LineMove(bit, delta, MoveProfile{rate, rate, rate, 0, 0}), axis};
  if (m.move.done()) {
    // At distance 0 the axis already stands on the switch. Such a move never enters motions_, so
    // its end is handled here.
    MotionDone(m);
  } else {
    motions_.push_back(m);
  }
}

void CardModel::ToolChangeAnswered(bool done, double now_ms) {
  if (!tool_wait_) return;
  tool_wait_ = false;
  requested_tool_ = 0;
  // Starts the gap that FeedProgram keeps before it shows another tool-change request.
  tool_cleared_ms_ = now_ms;
  // The cancel answer only ends the request: the program stays held where it
  // waits, neither going on nor halting, until the PC stops it.
  if (!done) tool_cancelled_ = true;
}

// ---------------------------------------------------------------- motion

void CardModel::Advance(double now_ms) {
  WatchSilence(now_ms);
  // On the first call, or if the clock runs backwards, no time passes instead of a huge or
  // negative span.
  if (last_ms_ < 0 || now_ms < last_ms_) last_ms_ = now_ms;
  // Only the machine's motion is scaled; the silence limit and the tool-request gap stay in real
  // time.
  double dt = (now_ms - last_ms_) / 1000.0 * time_scale_;
  last_ms_ = now_ms;
  // Rounded up, so a part is no longer than kStepSeconds: 10.2 ms gives 21 parts of about 0.486
  // ms. With no time passed there are 0 parts, and the division in the loop is not reached.
  int steps = static_cast<int>(std::ceil(dt / kStepSeconds));
  // The upper limit covers 100 s of machine time at full resolution; a longer span is run in
  // coarser parts.
  steps = std::clamp(steps, 0, 200000);
  for (int i = 0; i < steps; ++i) {
    Step(dt / steps, now_ms);
    // Fed after each part, so the next block starts within this call and not with the next
    // request.
    FeedProgram(now_ms);
  }
  FeedProgram(now_ms);
}

void CardModel::Step(double dt_s, double /*now_ms*/) {
  // The pause is the program's feed hold; moves the PC commands itself run on.
  bool hold = (run_bits_ & kRunPause) != 0;
  double scale = FeedScale();
  for (Motion& m : motions_) {
    bool program = m.kind == MotionKind::kProgram;
    double ds = m.move.Step(dt_s, program ? scale : 1.0, hold && program);
    if (ds > 0) ApplyTravel(m, ds);
  }
  // Finished moves are taken out of the list before MotionDone sees them, because it may append a
  // back-off move, which would upset the iteration.
  std::vector<Motion> finished;
  for (auto it = motions_.begin(); it != motions_.end();) {
    if (it->move.done()) {
      finished.push_back(*it);
      it = motions_.erase(it);
    } else {
      ++it;
    }
  }
  for (const Motion& m : finished) MotionDone(m);
  // A stop is complete once every move has ended, including those the PC commanded itself.
  if (stopping_ && motions_.empty()) {
    stopping_ = false;
    run_state_ = 3;
  }
}

void CardModel::ApplyTravel(Motion& m, double ds) {
  // Each axis gets the same share of its own distance, which keeps the move on its straight line.
  // The length is not 0 here, since Step calls this only when there was travel.
  double f = ds / m.move.length();
  AxisValues inc{};
  for (int i = 0; i < kAxes; ++i) {
    if (m.move.axes() & (1u << i)) inc[i] = m.move.delta()[i] * f;
  }
  bool stop_here = false;
  if (sensor_present_ && tool_armed_ && (m.move.axes() & 0x04) && inc[2] < 0) {
    double z_old = machine_[2];
    double z_new = z_old + inc[2];
    // Only a downward crossing counts, starting above the sensor; a move that starts at or below
    // it does not trigger.
    if (z_old > sensor_z_ && z_new <= sensor_z_) {
      // The sensor switched inside this step: stop exactly where it did.
      double part = (z_old - sensor_z_) / (z_old - z_new);
      for (double& v : inc) v *= part;
      stop_here = true;
    }
  }
  for (int i = 0; i < kAxes; ++i) {
    work_[i] += inc[i];
    machine_[i] += inc[i];
  }
  if (stop_here) {
    // Sets the exact height, so that rounding in the share above cannot leave Z just above the
    // sensor.
    machine_[2] = sensor_z_;
    m.move.EndNow();
    // One measurement per arming: later moves pass the sensor height freely until it is armed
    // again.
    tool_armed_ = false;
    tool_length_done_ = true;
  }
}

void CardModel::MotionDone(const Motion& m) {
  if (m.kind != MotionKind::kHomeApproach && m.kind != MotionKind::kHomeBackOff) return;
  int axis = m.axis;
  uint8_t bit = static_cast<uint8_t>(1u << axis);
  if (!(homing_ & bit)) return;  // stopped before it reached the switch
  if (m.kind == MotionKind::kHomeApproach && home_back_off_[axis]) {
    double offset = axis < 3 ? settings_[25 + axis] : 500;
    double rate = axis < 3 ? settings_[22 + axis] : 2000;
    AxisValues delta{};
    // Backs off against the approach direction. The axis is set to 0 only when this second move
    // has ended.
    delta[axis] = home_positive_[axis] ? -offset : offset;
    Motion back{MotionKind::kHomeBackOff, LineMove(bit, delta, MoveProfile{rate, rate, rate, 0, 0}), axis};
    if (!back.move.done()) {
      motions_.push_back(back);
      return;
    }
  }
  // Only the machine position is set to 0; the work position keeps its value.
  machine_[axis] = 0;
  homing_ &= static_cast<uint8_t>(~bit);
  homed_axes_ |= bit;
  // X, Y and Z are enough for the card to count as homed, in whatever order they were done.
  if ((homed_axes_ & 0x07) == 0x07) homed_ = true;
}

void CardModel::FeedProgram(double now_ms) {
  // Each pass removes a block or returns, and the queue holds at most 16, so the limit is only a
  // backstop.
  for (int guard = 0; guard < 64; ++guard) {
    if (run_state_ != 1 || stopping_ || tool_wait_ || tool_cancelled_ || ProgramMoving()) return;
    if (queue_.empty()) {
      // An empty queue ends the program only after its last block was taken: with 3 blocks,
      // last_taken_ must be 2. Otherwise the program waits, still running, for the PC to offer
      // more.
      if (last_taken_ + 1 >= static_cast<int64_t>(block_count_)) run_state_ = 2;
      return;
    }
    const CardBlock b = queue_.front();
    // These waits come before pop_front, so the block stays at the head of the queue and is tried
    // again later.
    if (b.kind == 1 && !AxesFree(0x07, true)) return;  // a move of the PC still runs
    if (b.kind == 6 && now_ms - tool_cleared_ms_ < kToolRequestGapMs) return;
    queue_.pop_front();
    // Successive blocks with one number count as one line: numbers 10, 10, 11 make two executed
    // lines.
    if (!has_line_ || b.block_number != last_block_number_) {
      ++executed_lines_;
      has_line_ = true;
      last_block_number_ = b.block_number;
    }
    current_line_ = b.block_number;
    if (b.kind == 6) {
      tool_wait_ = true;
      requested_tool_ = b.mode;
      // Closing the gate keeps TakeBlock from queueing further blocks until the request has been
      // answered and its end shown to the PC.
      gate_ = BlockGate::kClosed;
      return;
    }
    if (b.kind != 1) {
      Violation("block kind " + std::to_string(b.index), "block " + std::to_string(b.index) + " has kind " + std::to_string(b.kind));
      continue;
    }
    program_spindle_ = b.spindle;
    AxisValues delta{};
    // Block targets are absolute, and the distance starts from the unrounded position, so rounding
    // errors do not add up from block to block.
    for (int i = 0; i < 3; ++i) delta[i] = b.target[i] - work_[i];
    // Rates and ramps are used as the block gives them, without the conversion that
    // CommandedProfile does for slot and wheel moves.
    MoveProfile p{static_cast<double>(b.entry_rate), static_cast<double>(b.nominal_rate),
                  static_cast<double>(b.exit_rate), static_cast<double>(b.accel_ramp),
                  static_cast<double>(b.decel_ramp)};
    Motion m{MotionKind::kProgram, LineMove(0x07, delta, p), -1};
    // A block without travel is used up here, and the loop goes straight on to the next.
    if (!m.move.done()) motions_.push_back(m);
  }
}

bool CardModel::ProgramMoving() const {
  for (const Motion& m : motions_) {
    if (m.kind == MotionKind::kProgram) return true;
  }
  return false;
}

uint8_t CardModel::BusyAxes() const {
  uint8_t axes = 0;
  for (const Motion& m : motions_) axes |= m.move.axes();
  return axes;
}

double CardModel::FeedScale() const {
  // The program runs at full speed until setting 31 has been received. After that 1023 is full
  // speed and 512 about half; 0 is treated as 1, so the program creeps but does not stand still.
  if (!(settings_taken_ & (1u << 31))) return 1.0;
  return std::max<double>(settings_[31], 1) / 1023.0;
}

// The small margin lets a height that is equal but for rounding count as contact.
bool CardModel::SensorContact() const { return sensor_present_ && machine_[2] <= sensor_z_ + 1e-9; }

// ---------------------------------------------------------------- scripting

void CardModel::SetInput(int input, bool on) {
  // The 5 input bytes hold inputs 0 to 39; others are ignored. Input 13 is bit 5 of byte 1.
  if (input < 0 || input >= 40) return;
  uint8_t m = static_cast<uint8_t>(1u << (input % 8));
  if (on) {
    inputs_[input / 8] |= m;
  } else {
    inputs_[input / 8] &= static_cast<uint8_t>(~m);
  }
}

bool CardModel::Input(int input) const {
  if (input < 0 || input >= 40) return false;
  // Must follow the same rule as BuildReply, so that a script sees the input as the PC does.
  if (input == 4 && sensor_present_) return SensorContact() != sensor_nc_;
  return (inputs_[input / 8] >> (input % 8)) & 1;
}

void CardModel::SetToolSensor(int32_t machine_z_steps, bool normally_closed) {
  sensor_present_ = true;
  sensor_nc_ = normally_closed;
  sensor_z_ = machine_z_steps;
}

void CardModel::SetHomeSwitchDistance(int axis, int32_t steps) {
  // A negative distance becomes 0, which makes homing find the switch at once.
  if (axis >= 0 && axis < kAxes) home_distance_[axis] = std::max<int32_t>(steps, 0);
}

void CardModel::SetHomed(bool homed) {
  homed_ = homed;
  // The axis record follows the flag; after a false, X, Y and Z must all be homed again before
  // homed_ returns.
  homed_axes_ = homed ? 0x1F : 0;
}

void CardModel::SetPosition(int axis, int32_t work_steps, int32_t machine_steps) {
  if (axis < 0 || axis >= kAxes) return;
  // Moves already under way keep their distance and go on from the new position.
  work_[axis] = work_steps;
  machine_[axis] = machine_steps;
}

// Takes a snapshot without moving the clock, so it shows the machine as the last Advance or
// command left it.
CardState CardModel::State() const {
  CardState s;
  s.run_state = run_state_;
  for (int i = 0; i < kAxes; ++i) {
    s.work[i] = static_cast<int32_t>(std::llround(work_[i]));
    s.machine[i] = static_cast<int32_t>(std::llround(machine_[i]));
  }
  s.busy_bits = static_cast<uint8_t>(BusyAxes() << 1);
  s.homing_bits = homing_;
  s.homed = homed_;
  s.executed_lines = executed_lines_;
  s.current_line = current_line_;
  s.block_count = block_count_;
  // Here -1 still means that no block was taken, which the reply shows as 0.
  s.last_taken_block = last_taken_;
  s.queued_blocks = static_cast<int>(queue_.size());
  s.blocks_taken = taken_.size();
  s.outputs = outputs_;
  s.pause = run_bits_ & kRunPause;
  s.handwheel = run_bits_ & kRunHandwheel;
  s.absolute_relative = run_bits_ & kRunAbsRel;
  s.spindle = run_bits_ & kRunSpindle;
  s.card_flags = card_flags_;
  s.machine_target_bits = machine_target_;
  s.tool_change_request = tool_wait_;
  s.requested_tool = tool_wait_ ? requested_tool_ : 0;
  s.tool_length_done = tool_length_done_;
  s.tool_length_armed = tool_armed_;
  s.settings = settings_;
  s.settings_taken = settings_taken_;
  return s;
}

}  // namespace cardsim
