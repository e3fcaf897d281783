#include "command_gate.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace frame;

// A request, its cached reply and the ledger, with commands issued the way
// the exports issue them: written into a copy, then judged by the gate.
struct Gate {
  uint8_t request[kSize] = {};
  uint8_t cache[kSize] = {};
  CommandLedger ledger;

  int Issue(const std::function<void(uint8_t*)>& write, CommandKind kind = CommandKind::kOrdinary) {
    uint8_t proposed[kSize];
    std::memcpy(proposed, request, kSize);
    write(proposed);
    return CommitCommand(ledger, request, cache, proposed, kind);
  }
  // The card took everything raised: the request bits drop on its ack,
  // which the cache still shows.
  void CardAcknowledgesAll() {
    for (const OneShotByte& b : kOneShotBytes) {
      cache[b.at] = request[b.at] & b.mask;
      request[b.at] &= static_cast<uint8_t>(~b.mask);
    }
  }
  // The card has seen the request low since: its acks drop.
  void CardSeesItLow() {
    for (const OneShotByte& b : kOneShotBytes) cache[b.at] = 0;
    RaiseDeferredCommands(ledger, request, cache);
  }
  void SendFrame() {
    NoteFramePrepared(ledger, request);
    NoteFrameSent(ledger);
  }
  int32_t SlotTarget(int axis) const { return GetI32(request, req::SlotOffset(axis) + req::kSlotTarget); }
};

using Write = std::function<void(uint8_t*)>;

Write Move(int axis, int32_t target) {
  return [=](uint8_t* r) {
    PutI32(r, req::SlotOffset(axis) + req::kSlotTarget, target);
    PutU16(r, req::SlotOffset(axis) + req::kSlotRate, 1000);
    r[req::kMoveBits] |= static_cast<uint8_t>(1u << axis);
    r[req::kMachineTargetBits] = 0;
  };
}
Write MachineMove(int axis, int32_t target) {
  return [=](uint8_t* r) {
    Move(axis, target)(r);
    r[req::kMachineTargetBits] |= static_cast<uint8_t>(1u << axis);
  };
}
Write MoveXY(int32_t x, int32_t y) {
  return [=](uint8_t* r) {
    PutI32(r, req::SlotOffset(0) + req::kSlotTarget, x);
    PutI32(r, req::SlotOffset(1) + req::kSlotTarget, y);
    r[req::kMoveBits] |= 0x20;
  };
}
Write SetPosition(int axis, int32_t steps) {
  return [=](uint8_t* r) {
    PutI32(r, req::SlotOffset(axis) + req::kSlotTarget, steps);
    r[req::kSetPosBits] |= static_cast<uint8_t>(1u << axis);
  };
}
Write Home(int axis, bool positive) {
  return [=](uint8_t* r) {
    const uint8_t bit = static_cast<uint8_t>(1u << axis);
    r[req::kHomeBits] |= bit;
    r[req::kHomeDirBits] = static_cast<uint8_t>(positive ? r[req::kHomeDirBits] | bit : r[req::kHomeDirBits] & ~bit);
    r[req::kMachineTargetBits] = 0;
  };
}
Write Stop() {
  return [](uint8_t* r) {
    r[req::kRunBits] |= req::kRunStop;
    r[req::kMachineTargetBits] = 0;
  };
}
Write SoftStop(int axis) {
  return [=](uint8_t* r) { r[req::kSoftStopBits] |= static_cast<uint8_t>(1u << axis); };
}
Write Start(uint32_t block_index) {
  return [=](uint8_t* r) {
    r[req::kRunBits] |= req::kRunStart;
    PutU32(r, req::kBlockField, block_index);
    PutI32(r, 7, 4242);  // the block's X target over X's slot
  };
}

struct GateCase {
  std::string name;
  std::vector<Write> pending;  // issued first, each taken
  Write command;
  CommandKind kind;
  int result;
  int32_t x_slot_after;  // X's slot target afterwards
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class GateTable : public ::testing::TestWithParam<GateCase> {};

// What a command may do while others are on their way: a different
// command over the same slot or levels waits (busy), a repeat is taken
// without change, anything independent is taken, and a stop always is.
TEST_P(GateTable, DecidesWhetherTheCommandIsTaken) {
  const GateCase& c = GetParam();
  Gate g;
  for (const Write& w : c.pending) ASSERT_EQ(g.Issue(w), kCommandTaken) << c.name;
  uint8_t before[kSize];
  std::memcpy(before, g.request, kSize);
  EXPECT_EQ(g.Issue(c.command, c.kind), c.result);
  if (c.result == kCommandBusy) {
    EXPECT_EQ(std::memcmp(before, g.request, kSize), 0) << "a busy command changes nothing";
  }
  EXPECT_EQ(g.SlotTarget(0), c.x_slot_after);
}

const GateCase kGateCases[] = {
    {"second move of the axis with another target", {Move(0, 100)}, Move(0, 200), CommandKind::kOrdinary,
     kCommandBusy, 100},
    {"the same move again", {Move(0, 100)}, Move(0, 100), CommandKind::kOrdinary, kCommandTaken, 100},
    {"a move of another axis", {Move(0, 100)}, Move(1, 50), CommandKind::kOrdinary, kCommandTaken, 100},
    {"position set over a pending move", {Move(0, 100)}, SetPosition(0, 5), CommandKind::kOrdinary, kCommandBusy,
     100},
    {"move over a pending position set", {SetPosition(0, 5)}, Move(0, 100), CommandKind::kOrdinary, kCommandBusy, 5},
    {"interpolated move over a pending Y move", {Move(1, 50)}, MoveXY(10, 20), CommandKind::kOrdinary, kCommandBusy,
     0},
    {"single move over a pending interpolated move", {MoveXY(10, 20)}, Move(1, 30), CommandKind::kOrdinary,
     kCommandBusy, 10},
    {"Z move beside a pending interpolated X-Y move", {MoveXY(10, 20)}, Move(2, 30), CommandKind::kOrdinary,
     kCommandTaken, 10},
    {"move that would end a pending machine move's target", {MachineMove(0, 100)}, Move(1, 5),
     CommandKind::kOrdinary, kCommandBusy, 100},
    {"homing in the other direction", {Home(0, true)}, Home(0, false), CommandKind::kOrdinary, kCommandBusy, 0},
    {"homing another axis", {Home(0, true)}, Home(1, false), CommandKind::kOrdinary, kCommandTaken, 0},
    {"start over a pending move", {Move(0, 100)}, Start(0), CommandKind::kOrdinary, kCommandBusy, 100},
    {"stop over a pending machine move", {MachineMove(0, 100)}, Stop(), CommandKind::kStop, kCommandTaken, 100},
    {"stop again while the first is pending", {Stop()}, Stop(), CommandKind::kStop, kCommandTaken, 0},
    {"soft stop of a moving axis", {Move(2, 100)}, SoftStop(2), CommandKind::kStop, kCommandTaken, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, GateTable, ::testing::ValuesIn(kGateCases),
                         [](const ::testing::TestParamInfo<GateCase>& info) {
                           std::string name;
                           for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

TEST(CommandGate, PendingMoveStaysProtectedAfterItWentOutUntilTheCardTakesIt) {
  Gate g;
  ASSERT_EQ(g.Issue(Move(0, 100)), kCommandTaken);
  g.SendFrame();
  EXPECT_EQ(g.Issue(Move(0, 200)), kCommandBusy) << "sent, but not yet acknowledged";
  g.CardAcknowledgesAll();
  g.CardSeesItLow();
  EXPECT_EQ(g.Issue(Move(0, 200)), kCommandTaken);
  EXPECT_EQ(g.SlotTarget(0), 200);
}

// Raised again while the card still acknowledges the last raise, a bit
// would look to the card like the old command held: it waits until the
// card has seen it low, and then goes out.
TEST(CommandGate, CommandRaisedBeforeTheCardSawItsLastRaiseLowWaitsForTheRoundTrip) {
  Gate g;
  ASSERT_EQ(g.Issue(Stop(), CommandKind::kStop), kCommandTaken);
  g.SendFrame();
  g.CardAcknowledgesAll();
  ASSERT_EQ(g.request[req::kRunBits] & req::kRunStop, 0);

  EXPECT_EQ(g.Issue(Stop(), CommandKind::kStop), kCommandTaken);
  EXPECT_EQ(g.request[req::kRunBits] & req::kRunStop, 0) << "not raised into the old acknowledgement";
  EXPECT_EQ(UnsentCommandCount(g.ledger), 1);
  EXPECT_EQ(g.Issue(Stop(), CommandKind::kStop), kCommandTaken) << "a third, while the second waits, joins it";
  EXPECT_EQ(UnsentCommandCount(g.ledger), 1);

  RaiseDeferredCommands(g.ledger, g.request, g.cache);
  EXPECT_EQ(g.request[req::kRunBits] & req::kRunStop, 0) << "the ack is still up";
  g.CardSeesItLow();
  EXPECT_EQ(g.request[req::kRunBits] & req::kRunStop, req::kRunStop);
  g.SendFrame();
  EXPECT_EQ(UnsentCommandCount(g.ledger), 0);
}

TEST(CommandGate, DeferredMoveKeepsItsSlotAgainstOtherCommands) {
  Gate g;
  ASSERT_EQ(g.Issue(Move(0, 100)), kCommandTaken);
  g.SendFrame();
  g.CardAcknowledgesAll();
  ASSERT_EQ(g.Issue(Move(0, 300)), kCommandTaken) << "waits for the round trip";
  EXPECT_EQ(g.Issue(SetPosition(0, 7)), kCommandBusy) << "the waiting move owns the slot";
  g.CardSeesItLow();
  EXPECT_EQ(g.request[req::kMoveBits] & 0x01, 0x01);
  EXPECT_EQ(g.SlotTarget(0), 300);
}

// The count that tells a caller whether what it raised has gone out: bits
// raised after a frame was prepared are not in it.
TEST(CommandLedger, CountsRaisedBitsUntilAFrameCarryingThemWentOut) {
  Gate g;
  EXPECT_EQ(UnsentCommandCount(g.ledger), 0);
  ASSERT_EQ(g.Issue(Stop(), CommandKind::kStop), kCommandTaken);
  ASSERT_EQ(g.Issue(SoftStop(1), CommandKind::kStop), kCommandTaken);
  EXPECT_EQ(UnsentCommandCount(g.ledger), 2);

  NoteFramePrepared(g.ledger, g.request);
  ASSERT_EQ(g.Issue(Move(2, 10)), kCommandTaken);  // after the frame was copied out
  EXPECT_EQ(UnsentCommandCount(g.ledger), 3) << "nothing counts as sent before the send";
  NoteFrameSent(g.ledger);
  EXPECT_EQ(UnsentCommandCount(g.ledger), 1) << "the move missed that frame";
  g.SendFrame();
  EXPECT_EQ(UnsentCommandCount(g.ledger), 0);

  EXPECT_EQ(g.Issue(Stop(), CommandKind::kStop), kCommandTaken);
  EXPECT_EQ(UnsentCommandCount(g.ledger), 0) << "a repeat of a command already sent adds nothing";
}

TEST(CommandLedger, BitTheCardAcknowledgedWithoutHavingItLeavesNothingUnsent) {
  Gate g;
  ASSERT_EQ(g.Issue(SoftStop(0), CommandKind::kStop), kCommandTaken);
  g.CardAcknowledgesAll();  // before any frame went out
  RaiseDeferredCommands(g.ledger, g.request, g.cache);
  EXPECT_EQ(UnsentCommandCount(g.ledger), 0);
}

}  // namespace
