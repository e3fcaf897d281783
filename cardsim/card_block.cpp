// Reading card blocks from requests and from block records.
#include "card_block.h"

#include "sim_wire.h"

namespace cardsim {

using namespace wire;

// Fills the same CardBlock fields from two byte layouts, a request frame and a stored record, and
// names the first field in which two such blocks differ. CardModel queues and runs the request's
// view; the record's view serves it for comparison. A field added to one reader must be added to
// the other and to FirstBlockDifference, or a mismatch is reported wrongly or goes unseen.
CardBlock BlockFromRequest(const Frame& r) {
  CardBlock b;
  b.index = GetU32(&r[kReqBlockField]);
  b.kind = r[kReqBlockKind];
  b.mode = r[kReqBlockMode];
  b.target[0] = GetI32(&r[kBlkTargetX]);
  b.target[1] = GetI32(&r[kBlkTargetY]);
  b.target[2] = GetI32(&r[kBlkTargetZ]);
  b.nominal_rate = GetU16(&r[kBlkNominalRate]);
  b.entry_rate = GetU16(&r[kBlkEntryRate]);
  b.exit_rate = GetU16(&r[kBlkExitRate]);
  b.accel_ramp = GetU32(&r[kBlkAccelRamp]);
  b.step_count = GetU32(&r[kBlkStepCount]);
  b.decel_ramp = GetU32(&r[kBlkDecelRamp]);
  b.feed_raw[0] = r[kBlkFeedRaw];
  b.feed_raw[1] = r[kBlkFeedRaw + 1];
  b.spindle = GetU16(&r[kBlkSpindle]);
  b.directions = r[kBlkDirections];
  b.block_number = GetI32(&r[kBlkBlockNumber]);
  return b;
}

// The index is passed in because it is not read from rec; CardModel gives the block's place in its
// list of expected records.
CardBlock CardBlockFromRecord(uint32_t index, const uint8_t* rec) {
  CardBlock b;
  b.index = index;
  b.kind = rec[kRecKind];
  b.mode = rec[kRecMode];
  for (int i = 0; i < 3; ++i) b.target[i] = GetI32(rec + kRecTargetX + 4 * i);
  b.nominal_rate = GetU16(rec + kRecNominalRate);
  b.entry_rate = GetU16(rec + kRecEntryRate);
  b.exit_rate = GetU16(rec + kRecExitRate);
  b.accel_ramp = GetU32(rec + kRecAccelRamp);
  b.step_count = GetU32(rec + kRecStepCount);
  b.decel_ramp = GetU32(rec + kRecDecelRamp);
  b.feed_raw[0] = rec[kRecFeed];
  b.feed_raw[1] = rec[kRecFeed + 1];
  b.spindle = GetU16(rec + kRecSpindle);
  // The record has one byte per axis where the request has one packed byte, so the low bits are
  // packed here, X as bit 0: bytes 1, 0, 1 give 0x05.
  b.directions = static_cast<uint8_t>((rec[kRecDirX] & 1) | ((rec[kRecDirX + 1] & 1) << 1) |
                                      ((rec[kRecDirX + 2] & 1) << 2));
  b.block_number = GetI32(rec + kRecBlockNumber);
  return b;
}

// Stops at the first unequal field in the order tested; empty text means that every field compared
// is equal.
std::string FirstBlockDifference(const CardBlock& t, const CardBlock& e) {
  if (t.index != e.index) return "index";
  if (t.kind != e.kind) return "kind";
  if (t.mode != e.mode) return "mode";
  if (t.target[0] != e.target[0]) return "target X";
  if (t.target[1] != e.target[1]) return "target Y";
  if (t.target[2] != e.target[2]) return "target Z";
  if (t.nominal_rate != e.nominal_rate) return "nominal rate";
  if (t.entry_rate != e.entry_rate) return "entry rate";
  if (t.exit_rate != e.exit_rate) return "exit rate";
  if (t.accel_ramp != e.accel_ramp) return "acceleration ramp";
  if (t.step_count != e.step_count) return "step count";
  if (t.decel_ramp != e.decel_ramp) return "deceleration ramp";
  if (t.feed_raw[0] != e.feed_raw[0] || t.feed_raw[1] != e.feed_raw[1]) return "feed bytes";
  if (t.spindle != e.spindle) return "spindle";
  if (t.directions != e.directions) return "directions";
  if (t.block_number != e.block_number) return "block number";
  return "";
}

}  // namespace cardsim
