// The card's inner working, driven request by request with a hand-made
// clock: one-shot commands and their acknowledgements, the checks of what
// the PC sends, a small hand-built block stream run to its end, tool
// changes, the tool-length cycle, homing, moves, stops and the handwheel.
#include "card_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sim_wire.h"

namespace cardsim {
namespace {

using namespace wire;

// Plays the PC side just enough: rotates the sequence, clears a one-shot
// bit when the reply acknowledges it, and offers blocks one per
// acknowledgement as the link does.
class FakeLink {
 public:
  // Keeps a reference, so the card must outlive the link.
  explicit FakeLink(CardModel& card) : card_(card) {}

  Frame& request() { return request_; }
  const Frame& reply() const { return reply_; }
  double now() const { return now_ms_; }

  // Adds bits and leaves the others in the byte standing. One-shot bits drop in Exchange once
  // acknowledged; levels such as pause, spindle or machine target stay until Clear.
  void Set(int byte, uint8_t bits) { request_[byte] |= bits; }
  void Clear(int byte, uint8_t bits) { request_[byte] &= static_cast<uint8_t>(~bits); }
  // Axis 2 starts at 7 + 10 * 2 = 27, which is also where a streamed block keeps its Z target. A
  // slot filled while blocks are being streamed is therefore overwritten by the next LoadBlock.
  void Slot(int axis, int32_t target, uint16_t rate, uint16_t accel = 0, uint16_t decel = 0) {
    int base = kReqSlot0 + kSlotSize * axis;
    PutI32(&request_[base + kSlotTarget], target);
    PutU16(&request_[base + kSlotAccel], accel);
    PutU16(&request_[base + kSlotRate], rate);
    PutU16(&request_[base + kSlotDecel], decel);
  }

  // One 2 ms exchange; `clear_acked` false keeps every one-shot bit held.
  void Exchange(bool clear_acked = true, ReplyFate fate = {}) {
    // While the last reply shows a tool-change request the block is not reloaded, so slots that a
    // test fills for moves of its own stay in the request.
    if (streaming_ && !(reply_[kRepToolBits] & kToolChangeRequest)) LoadBlock();
    request_[kReqSequence] = sequence_;
    // Sealing comes after every other change, since the frame check covers bytes 0 to 107. This is
    // also why tests may alter the request freely between exchanges.
    SealFrame(request_.data());
    reply_ = card_.Answer(request_, now_ms_, fate);
    now_ms_ += 2;
    EXPECT_TRUE(FrameCrcOk(reply_.data()));
    // The link side learns nothing from this reply: the sequence, the offered block and the
    // one-shot bits all stay, and the next request repeats them.
    if (!fate.cached) return;
    int acked = static_cast<int>(GetU32(&reply_[kRepAckedBlock]));
    uint8_t run = reply_[kRepRunState];
    // The end of the run is tested before the block advance. The next block is offered once the
    // card has acknowledged this very index; when its buffer is full the acknowledgement lags and
    // the same block is offered again.
    if (run == 2 || run == 3) streaming_ = false;
    else if (streaming_ && acked == next_block_) ++next_block_;
    // Here the block acknowledgement has been used, but the command acknowledgements count as
    // unseen, so the sequence does not move on either.
    if (!fate.acks_seen) return;
    // Runs 1, 2, 3, 4 and back to 1; 0 is never sent.
    sequence_ = static_cast<uint8_t>(sequence_ % 4 + 1);
    if (!clear_acked) return;
    // These commands are acknowledged at the same byte and bit as they were asked. Bytes 74, 76
    // and 77 are left out because they qualify a command and are held as levels.
    for (int byte : {67, 68, 69, 70, 71, 72, 73, 75}) request_[byte] &= static_cast<uint8_t>(~reply_[byte]);
    // Must come before the start bit is cleared on the next line, or streaming would never begin.
    // The test of the request bit ignores an acknowledgement for a start no longer asked for.
    if (reply_[kRepRunAcks] & kRunStart && request_[kReqRunBits] & kRunStart) streaming_ = true;
    // The mask keeps the three acknowledgements; bit 3 of this reply byte is the feed ramp-down
    // request and shares its place with the pause bit of the request.
    request_[kReqRunBits] &= static_cast<uint8_t>(~(reply_[kRepRunAcks] & 0x07));
    request_[kReqCardFlags] &= static_cast<uint8_t>(~(reply_[kRepCardFlagAcks] & kFlagOneShots));
  }
  void Run(int exchanges) {
    for (int i = 0; i < exchanges; ++i) Exchange();
  }
  // ms without a request: the card's time goes on alone.
  void Silence(double ms) {
    now_ms_ += ms;
    card_.Advance(now_ms_);
  }
  // Exchanges until `done` holds, at most `limit` times; false on the limit.
  template <typename F>
  bool RunUntil(F done, int limit = 20000) {
    // The condition is tested before each exchange, so one that already holds sends nothing. Where
    // the old reply would satisfy it, as with busy still 0 before a move starts, the test puts an
    // Exchange inside the condition.
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      Exchange();
    }
    return done();
  }

  // The block field carries the block count while the new-program bit is set. Run a few exchanges
  // before StartProgram, which writes block index 0 over that count.
  void Announce(const std::vector<CardBlock>& blocks) {
    blocks_ = blocks;
    PutU32(&request_[kReqBlockField], static_cast<uint32_t>(blocks.size()));
    Set(kReqCardFlags, kFlagNewProgram);
  }
  // Loads block 0 by hand, so that it travels in the same request as the start bit. Exchange takes
  // over the loading once the start is acknowledged.
  void StartProgram() {
    next_block_ = 0;
    Set(kReqRunBits, kRunStart);
    LoadBlock();
  }
  // Stops offering blocks by itself; the test writes the block field.
  void OfferIndexByHand(uint32_t index) {
    // With streaming off Exchange no longer calls LoadBlock, which would overwrite the index. The
    // other block bytes keep the block loaded last.
    streaming_ = false;
    PutU32(&request_[kReqBlockField], index);
  }
  int32_t WorkPos(int axis) const { return GetI32(&reply_[kRepWorkPos + 4 * axis]); }
  int32_t MachinePos(int axis) const { return GetI32(&reply_[kRepMachinePos + 4 * axis]); }

 private:
  void LoadBlock() {
    // After the last block, or with an empty program, the request keeps what it held.
    if (next_block_ >= static_cast<int>(blocks_.size())) return;
    const CardBlock& b = blocks_[next_block_];
    PutU32(&request_[kReqBlockField], static_cast<uint32_t>(next_block_));
    request_[kReqBlockKind] = b.kind;
    request_[kReqBlockMode] = b.mode;
    PutI32(&request_[kBlkTargetX], b.target[0]);
    PutI32(&request_[kBlkTargetY], b.target[1]);
    PutI32(&request_[kBlkTargetZ], b.target[2]);
    PutU16(&request_[kBlkNominalRate], b.nominal_rate);
    PutU16(&request_[kBlkEntryRate], b.entry_rate);
    PutU16(&request_[kBlkExitRate], b.exit_rate);
    PutU32(&request_[kBlkAccelRamp], b.accel_ramp);
    PutU32(&request_[kBlkStepCount], b.step_count);
    PutU32(&request_[kBlkDecelRamp], b.decel_ramp);
    request_[kBlkFeedRaw] = b.feed_raw[0];
    request_[kBlkFeedRaw + 1] = b.feed_raw[1];
    PutU16(&request_[kBlkSpindle], b.spindle);
    request_[kBlkDirections] = b.directions;
    PutI32(&request_[kBlkBlockNumber], b.block_number);
  }

  CardModel& card_;
  Frame request_{};
  Frame reply_{};
  uint8_t sequence_ = 1;
  double now_ms_ = 1000;
  bool streaming_ = false;
  int next_block_ = 0;
  std::vector<CardBlock> blocks_;
};

// Targets are absolute steps, and blocks with the same number belong to one program line. Ramps,
// end rates and step_count are fixed whatever the distance, and the status test reads back the
// spindle speed of 12000.
CardBlock Move(uint32_t index, int32_t x, int32_t y, int32_t z, int32_t number, uint16_t rate = 8000) {
  CardBlock b;
  b.index = index;
  b.kind = 1;
  b.mode = 1;
  b.target[0] = x;
  b.target[1] = y;
  b.target[2] = z;
  b.nominal_rate = rate;
  b.entry_rate = 100;
  b.exit_rate = 100;
  b.accel_ramp = 200;
  b.decel_ramp = 200;
  b.step_count = 1000;
  b.spindle = 12000;
  b.block_number = number;
  return b;
}

// The mode byte carries the tool number, which the card shows in its reply as the requested tool.
CardBlock ToolChange(uint32_t index, uint8_t tool, int32_t number) {
  CardBlock b;
  b.index = index;
  b.kind = 6;
  b.mode = tool;
  b.block_number = number;
  return b;
}

class CardModelTest : public ::testing::Test {
 protected:
  const uint8_t firmware_[3] = {1, 0, 4};
  const uint8_t boot_[3] = {1, 0, 0};
  // Members are built in the order of declaration: the version bytes before the card that takes
  // them, the card before the link that refers to it.
  CardModel card_{firmware_, boot_};
  FakeLink link_{card_};
};

// ---------------------------------------------------------------- one-shots

struct OneShotCase {
  // Serves for both directions, as the reply acknowledges at the byte where the request asked.
  int byte;
  uint8_t bit;
};

class OneShotAckTest : public CardModelTest, public ::testing::WithParamInterface<OneShotCase> {};

// Passing false keeps the bit held. Three replies show a repeated acknowledgement and stay below
// the six held exchanges that the violation test further down uses.
TEST_P(OneShotAckTest, AcknowledgedInEveryReplyUntilTheBitDrops) {
  const OneShotCase c = GetParam();
  link_.Set(c.byte, c.bit);
  for (int i = 0; i < 3; ++i) {
    link_.Exchange(false);
    EXPECT_TRUE(link_.reply()[c.byte] & c.bit) << "reply " << i;
  }
  link_.Clear(c.byte, c.bit);
  link_.Exchange(false);
  EXPECT_FALSE(link_.reply()[c.byte] & c.bit);
  EXPECT_TRUE(card_.Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(AllCommandBytes, OneShotAckTest,
                         ::testing::Values(OneShotCase{66, 0x01}, OneShotCase{66, 0x04}, OneShotCase{67, 0x04},
                                           OneShotCase{68, 0x20}, OneShotCase{69, 0x01}, OneShotCase{70, 0x02},
                                           OneShotCase{71, 0x04}, OneShotCase{72, 0x08}, OneShotCase{73, 0x10},
                                           OneShotCase{75, 0x40}, OneShotCase{78, 0x02}, OneShotCase{78, 0x20},
                                           OneShotCase{78, 0x40}, OneShotCase{78, 0x80}));

TEST_F(CardModelTest, HeldCommandIsTakenOnce) {
  card_.SetPosition(0, 500, 500);
  link_.Set(kReqPosClear, 0x01);
  link_.Exchange(false);
  EXPECT_EQ(link_.WorkPos(0), 0);
  // Moves the counter away from zero again while the clear bit is still held. Were the command
  // taken a second time, the next reply would show 0 instead of 700.
  card_.SetPosition(0, 700, 700);
  link_.Exchange(false);
  EXPECT_EQ(link_.WorkPos(0), 700);
  EXPECT_EQ(link_.MachinePos(0), 700);
}

TEST_F(CardModelTest, BitHeldLongAfterItsAcknowledgementIsAViolation) {
  link_.Set(kReqSoftStop, 0x04);
  // Six exchanges hold the bit past the allowed time, yet one violation is expected: the card
  // reports a held bit once and not with each request.
  for (int i = 0; i < 6; ++i) link_.Exchange(false);
  ASSERT_EQ(card_.Violations().size(), 1u);
  EXPECT_NE(card_.Violations()[0].find("byte 67"), std::string::npos) << card_.Violations()[0];
}

TEST_F(CardModelTest, BitHeldWhileTheLinkCannotSeeTheAckIsNoViolation) {
  link_.Set(kReqSoftStop, 0x04);
  ReplyFate lost{false, false};
  // Eight exchanges are more than the six that make a violation above, but the sequence stands
  // still here, which tells the card that its replies do not get through.
  for (int i = 0; i < 8; ++i) link_.Exchange(false, lost);
  // The first reply that is seen clears the bit in the request, and the second exchange shows the
  // card the bit down.
  link_.Exchange();
  link_.Exchange();
  EXPECT_TRUE(card_.Violations().empty());
  EXPECT_FALSE(link_.request()[kReqSoftStop] & 0x04);
}

// ---------------------------------------------------------------- checks

struct RequestFault {
  const char* name;
  void (*spoil)(Frame&);
  const char* expected;  // part of the violation text
};

class RequestCheckTest : public CardModelTest, public ::testing::WithParamInterface<RequestFault> {};

TEST_P(RequestCheckTest, ReportsWhatIsWrongInTheRequest) {
  // Correct exchanges come first, so that the single violation must stem from the spoiled byte.
  // Exchange seals the frame after the change, which keeps the frame check good.
  link_.Run(3);
  GetParam().spoil(link_.request());
  link_.Exchange();
  ASSERT_EQ(card_.Violations().size(), 1u) << GetParam().name;
  EXPECT_NE(card_.Violations()[0].find(GetParam().expected), std::string::npos) << card_.Violations()[0];
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, RequestCheckTest,
    ::testing::Values(RequestFault{"reserved61", [](Frame& f) { f[61] = 1; }, "reserved byte 61"},
                      RequestFault{"reserved79", [](Frame& f) { f[79] = 2; }, "reserved byte 79"},
                      RequestFault{"reserved85", [](Frame& f) { f[85] = 3; }, "reserved byte 85"},
                      RequestFault{"reserved107", [](Frame& f) { f[107] = 4; }, "reserved byte 107"},
                      RequestFault{"runbit7", [](Frame& f) { f[66] |= 0x80; }, "bit 7"},
                      RequestFault{"service", [](Frame& f) { f[80] = 9; }, "service code 9"},
                      RequestFault{"status", [](Frame& f) { f[86] = 5; }, "status item 5"},
                      RequestFault{"param", [](Frame& f) { f[87] = 32; }, "settings index 32"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardModelTest, SequenceMayRepeatOrAdvanceButNotSkip) {
  Frame f{};
  // Goes round FakeLink, which steps the sequence correctly by itself and could not produce a
  // skip.
  auto send = [&](uint8_t seq) {
    f[kReqSequence] = seq;
    SealFrame(f.data());
    card_.Answer(f, 0, {});
  };
  // Covers a repeat (1, 1 and 2, 2), single steps and the wrap from 4 to 1.
  for (uint8_t seq : {1, 1, 2, 3, 4, 1, 2, 2}) send(seq);
  EXPECT_TRUE(card_.Violations().empty());
  send(4);
  ASSERT_EQ(card_.Violations().size(), 1u);
  EXPECT_NE(card_.Violations()[0].find("from 2 to 4"), std::string::npos);
  // A new connection starts the sequence afresh: after the reconnect 1 is accepted although 4 came
  // last, while 3 as the first number is a violation.
  card_.OnConnect();
  send(1);
  EXPECT_EQ(card_.Violations().size(), 1u);
  card_.OnConnect();
  send(3);
  EXPECT_EQ(card_.Violations().size(), 2u);
}

// ---------------------------------------------------------------- program

TEST_F(CardModelTest, RunsAStreamToItsEndAndCountsItsLines) {
  // Blocks 0 and 1 are two segments of one line (one block number).
  std::vector<CardBlock> blocks = {Move(0, 1000, 0, 0, 0), Move(1, 1000, 800, 0, 0), Move(2, 0, 800, -300, 2)};
  link_.Announce(blocks);
  // Gives the card time to acknowledge the block count before StartProgram puts an index in its
  // place.
  link_.Run(3);
  link_.Set(kReqRunBits, kRunLineClear);
  link_.Run(3);
  link_.StartProgram();
  link_.Exchange();
  EXPECT_EQ(link_.reply()[kRepRunState], 1);
  ASSERT_TRUE(link_.RunUntil([&] { return link_.reply()[kRepRunState] == 2; }));
  EXPECT_EQ(link_.WorkPos(0), 0);
  EXPECT_EQ(link_.WorkPos(1), 800);
  EXPECT_EQ(link_.WorkPos(2), -300);
  // Three blocks but two lines, since blocks 0 and 1 share number 0. The current line is the block
  // number 2, and the acknowledged block is the zero-based index of the last one.
  EXPECT_EQ(GetI32(&link_.reply()[kRepExecutedLines]), 2);
  EXPECT_EQ(GetI32(&link_.reply()[kRepCurrentLine]), 2);
  EXPECT_EQ(GetU32(&link_.reply()[kRepAckedBlock]), 2u);
  EXPECT_EQ(card_.TakenBlocks(), blocks);
  EXPECT_EQ(link_.reply()[kRepBusy], 0);
  // The message is evaluated on failure alone, so the first element is not read from an empty
  // list.
  EXPECT_TRUE(card_.Violations().empty()) << card_.Violations()[0];
}

TEST_F(CardModelTest, ExecutedLinesCountTheLineBeingRun) {
  std::vector<CardBlock> blocks = {Move(0, 4000, 0, 0, 0, 4000), Move(1, 8000, 0, 0, 1, 4000)};
  link_.Announce(blocks);
  link_.Run(2);
  link_.StartProgram();
  link_.Run(2);
  EXPECT_EQ(GetI32(&link_.reply()[kRepExecutedLines]), 1);
  // The count turns to 2 when the second line begins, not when it ends, so X must then be near
  // 4000, the end of the first. At 4000 steps/s one exchange covers 8 steps, well inside the
  // window.
  ASSERT_TRUE(link_.RunUntil([&] { return GetI32(&link_.reply()[kRepExecutedLines]) == 2; }));
  EXPECT_GT(link_.WorkPos(0), 3900);
  EXPECT_LT(link_.WorkPos(0), 4300);
}

TEST_F(CardModelTest, BuffersAtMostSixteenBlocksAhead) {
  std::vector<CardBlock> blocks;
  for (uint32_t i = 0; i < 40; ++i) blocks.push_back(Move(i, static_cast<int32_t>(2000 * (i + 1)), 0, 0, static_cast<int32_t>(i), 4000));
  link_.Announce(blocks);
  link_.Run(2);
  link_.StartProgram();
  // 200 ms is less than the 0.5 s that block 0 needs for 2000 steps at 4000 steps/s. Block 0 is
  // therefore still running with blocks 1 to 16 queued behind it, which gives both values below.
  link_.Run(100);
  CardState s = card_.State();
  EXPECT_EQ(s.queued_blocks, 16);
  EXPECT_EQ(s.last_taken_block, 16);
  // 40 blocks of at least 0.5 s take 10000 exchanges or more, and ramps add to that, hence the
  // higher limit.
  ASSERT_TRUE(link_.RunUntil([&] { return link_.reply()[kRepRunState] == 2; }, 40000));
  EXPECT_EQ(card_.TakenBlocks().size(), 40u);
  EXPECT_EQ(link_.WorkPos(0), 80000);
}

TEST_F(CardModelTest, SkippedBlockIndexIsAViolation) {
  link_.Announce({Move(0, 100, 0, 0, 0), Move(1, 200, 0, 0, 1), Move(2, 300, 0, 0, 2)});
  link_.Run(2);
  link_.StartProgram();
  // The card takes block 0 here, which makes block 1 the one due.
  link_.Exchange();
  link_.OfferIndexByHand(2);
  link_.Exchange();
  ASSERT_EQ(card_.Violations().size(), 1u);
  EXPECT_NE(card_.Violations()[0].find("offered block 2 while block 1 was due"), std::string::npos);
}

BlockRecordBytes RecordOf(const CardBlock& b) {
  // The record layout written out with literal offsets, apart from the
  // simulator's own constants.
  BlockRecordBytes r{};
  r[0] = b.kind;
  r[1] = b.mode;
  PutU16(&r[4], b.spindle);
  r[8] = b.feed_raw[0];
  r[9] = b.feed_raw[1];
  // The record keeps one byte per axis where the wire has one bit: directions 3 gives 1, 1, 0.
  r[132] = b.directions & 1;
  r[133] = (b.directions >> 1) & 1;
  r[134] = (b.directions >> 2) & 1;
  PutI32(&r[136], b.target[0]);
  PutI32(&r[140], b.target[1]);
  PutI32(&r[144], b.target[2]);
  PutU32(&r[148], b.step_count);
  PutU32(&r[152], b.accel_ramp);
  PutU32(&r[156], b.decel_ramp);
  PutU16(&r[160], b.nominal_rate);
  PutU16(&r[162], b.entry_rate);
  PutU16(&r[164], b.exit_rate);
  PutI32(&r[168], b.block_number);
  return r;
}

TEST_F(CardModelTest, BlockThatDiffersFromItsRecordIsAViolation) {
  std::vector<CardBlock> sent = {Move(0, 100, 50, 0, 0), Move(1, 200, 60, 0, 1)};
  sent[0].directions = 3;
  std::vector<CardBlock> meant = sent;
  // The single difference: the record says 61 where the block sent says 60.
  meant[1].target[1] = 61;
  card_.ExpectBlocks({RecordOf(meant[0]), RecordOf(meant[1])});
  // Checks RecordOf against the card's own reading first, so that the violation below comes from
  // the changed target and not from the conversion.
  EXPECT_EQ(CardBlockFromRecord(0, RecordOf(sent[0]).data()), sent[0]);
  link_.Announce(sent);
  link_.Run(2);
  link_.StartProgram();
  // The mismatch is reported but does not stop the run; the program still reaches state 2.
  ASSERT_TRUE(link_.RunUntil([&] { return link_.reply()[kRepRunState] == 2; }));
  ASSERT_EQ(card_.Violations().size(), 1u);
  EXPECT_NE(card_.Violations()[0].find("block 1 differs from its record in target Y"), std::string::npos)
      << card_.Violations()[0];
}

TEST_F(CardModelTest, NewProgramWhileRunningIsAViolation) {
  // 30000 steps at 1000 steps/s take at least 30 s, so the program is surely running when the
  // second announcement comes.
  link_.Announce({Move(0, 30000, 0, 0, 0, 1000)});
  link_.Run(2);
  link_.StartProgram();
  link_.Run(5);
  link_.Set(kReqCardFlags, kFlagNewProgram);
  link_.Exchange();
  EXPECT_EQ(card_.Violations().size(), 1u);
  // The announcement does not disturb the run in progress.
  EXPECT_EQ(link_.reply()[kRepRunState], 1);
}

TEST_F(CardModelTest, StartWithoutBlocksFinishesAtOnce) {
  link_.Announce({});
  link_.Run(2);
  link_.StartProgram();
  link_.Exchange();
  EXPECT_EQ(link_.reply()[kRepRunState], 2);
}

TEST_F(CardModelTest, PauseHoldsTheProgramAndReleaseGoesOn) {
  link_.Announce({Move(0, 20000, 0, 0, 0, 4000)});
  link_.Run(2);
  link_.StartProgram();
  link_.Run(100);
  link_.Set(kReqRunBits, kRunPause);
  // 200 ms let the axis ramp down before the position is noted; the next 200 ms must then add
  // nothing.
  link_.Run(100);
  int32_t held = link_.WorkPos(0);
  link_.Run(100);
  EXPECT_EQ(link_.WorkPos(0), held);
  EXPECT_EQ(link_.reply()[kRepRunState], 1);
  // Pause is a level that no acknowledgement clears, so the test has to drop it for the program to
  // go on.
  link_.Clear(kReqRunBits, kRunPause);
  ASSERT_TRUE(link_.RunUntil([&] { return link_.reply()[kRepRunState] == 2; }));
  EXPECT_EQ(link_.WorkPos(0), 20000);
}

TEST_F(CardModelTest, PauseLeavesMovesOfThePcRunning) {
  link_.Set(kReqRunBits, kRunPause);
  link_.Slot(2, 1600, 8000);
  link_.Set(kReqMove, 0x04);
  // The exchange inside the condition sends the move before busy is read; the reply from before
  // would show 0 and end the wait at once.
  ASSERT_TRUE(link_.RunUntil([&] { link_.Exchange(); return link_.reply()[kRepBusy] == 0; }));
  EXPECT_EQ(link_.WorkPos(2), 1600);
}

TEST_F(CardModelTest, StopBringsTheCardToHaltedAlsoWhenIdle) {
  link_.Set(kReqRunBits, kRunStop);
  link_.Exchange();
  // With nothing moving the halted state shows in the reply to the stop itself.
  EXPECT_EQ(link_.reply()[kRepRunState], 3);

  link_.Announce({Move(0, 40000, 0, 0, 0, 8000), Move(1, 0, 0, 0, 1)});
  link_.Run(2);
  link_.StartProgram();
  link_.Run(100);
  link_.Set(kReqRunBits, kRunStop);
  // A running axis needs time to ramp down, so the halt is awaited. At no more than 8000 steps/s
  // the 200 ms before it cover at most 1600 of the 40000 steps.
  ASSERT_TRUE(link_.RunUntil([&] { return link_.reply()[kRepRunState] == 3; }));
  EXPECT_EQ(link_.reply()[kRepBusy], 0);
  EXPECT_LT(link_.WorkPos(0), 40000);
  // The stop bit has been acknowledged and dropped by now, and the remaining block must not start
  // the program again.
  link_.Run(50);
  EXPECT_EQ(link_.reply()[kRepRunState], 3);
}

TEST_F(CardModelTest, FinishStopOfAllAxesEndsTheRunAtOnce) {
  link_.Announce({Move(0, 40000, 0, 0, 0, 8000)});
  link_.Run(2);
  link_.StartProgram();
  link_.Run(50);
  // Bit 5 lies above the five axis bits and addresses all axes together. Unlike the stop in the
  // test before, it must show its effect in the very next reply, with no ramp to wait for.
  link_.Set(kReqFinishStop, 0x20);
  link_.Exchange();
  EXPECT_EQ(link_.reply()[kRepRunState], 3);
  EXPECT_EQ(link_.reply()[kRepBusy], 0);
}

// ---------------------------------------------------------------- tool change

TEST_F(CardModelTest, ToolChangeWaitsForItsAnswerAndShowsNoRequestBeforeTheNext) {
  link_.Announce({Move(0, 1000, 0, 0, 0), ToolChange(1, 3, 1), ToolChange(2, 4, 2), Move(3, 0, 0, 0, 3)});
  link_.Run(2);
  link_.StartProgram();
  ASSERT_TRUE(link_.RunUntil([&] { return (link_.reply()[kRepToolBits] & kToolChangeRequest) != 0; }));
  EXPECT_EQ(link_.reply()[kRepRequestedTool], 3);
  EXPECT_EQ(link_.WorkPos(0), 1000);
  // 400 ms without an answer: the request must stand and the program must stay in state 1.
  link_.Run(200);
  EXPECT_TRUE(link_.reply()[kRepToolBits] & kToolChangeRequest);
  EXPECT_EQ(link_.reply()[kRepRunState], 1);
  // The move is one line, and the tool change being waited on already counts as the second.
  EXPECT_EQ(GetI32(&link_.reply()[kRepExecutedLines]), 2);

  link_.Set(kReqCardFlags, kFlagToolDone);
  link_.Exchange();
  int clear = 0;
  // Counts the replies without a request between the two tool changes; the limit keeps a card that
  // never asks again from hanging the test.
  while (!(link_.reply()[kRepToolBits] & kToolChangeRequest) && clear < 1000) {
    ++clear;
    link_.Exchange();
  }
  EXPECT_GE(clear, 70);  // 150 ms of 2 ms exchanges, so a 50 ms poll sees it
  EXPECT_EQ(link_.reply()[kRepRequestedTool], 4);
  link_.Set(kReqCardFlags, kFlagToolDone);
  ASSERT_TRUE(link_.RunUntil([&] { return link_.reply()[kRepRunState] == 2; }));
  EXPECT_EQ(link_.WorkPos(0), 0);
  EXPECT_EQ(card_.TakenBlocks().size(), 4u);
  EXPECT_TRUE(card_.Violations().empty()) << card_.Violations()[0];
}

TEST_F(CardModelTest, MovesDuringAToolChangeDoNotBecomeBlocks) {
  // The block after the tool change is offered while the card waits; the
  // PC's moves then overwrite the block bytes of the request.
  std::vector<CardBlock> blocks = {ToolChange(0, 2, 0), Move(1, 500, 500, 0, 1)};
  link_.Announce(blocks);
  link_.Run(2);
  link_.StartProgram();
  ASSERT_TRUE(link_.RunUntil([&] { return (link_.reply()[kRepToolBits] & kToolChangeRequest) != 0; }));
  // Exchange does not reload the block while the request shows, so these slot values reach the
  // card. They lie over block 1's X target and rate.
  link_.Slot(0, 7777, 4000);
  link_.Set(kReqMove, 0x01);
  // Busy alone would also be 0 before the move begins, so the position is part of the condition.
  ASSERT_TRUE(link_.RunUntil([&] { return link_.reply()[kRepBusy] == 0 && link_.WorkPos(0) == 7777; }));
  // Once the request is gone Exchange loads block 1 anew over the slot bytes. The list of taken
  // blocks shows that 7777 never entered the program, and X returns to the absolute target 500.
  link_.Set(kReqCardFlags, kFlagToolDone);
  ASSERT_TRUE(link_.RunUntil([&] { return link_.reply()[kRepRunState] == 2; }));
  EXPECT_EQ(card_.TakenBlocks(), blocks);
  EXPECT_EQ(link_.WorkPos(0), 500);
}

// The cancel answer does what it says and nothing more: the request ends,
// the program neither goes on nor halts; stopping it is the PC's part.
TEST_F(CardModelTest, CancelledToolChangeOnlyEndsTheRequestAndHoldsTheProgram) {
  link_.Announce({ToolChange(0, 2, 0), Move(1, 500, 0, 0, 1)});
  link_.Run(2);
  link_.StartProgram();
  ASSERT_TRUE(link_.RunUntil([&] { return (link_.reply()[kRepToolBits] & kToolChangeRequest) != 0; }));
  link_.Set(kReqCardFlags, kFlagToolCancel);
  link_.Exchange();
  EXPECT_EQ(link_.reply()[kRepRunState], 1);
  EXPECT_FALSE(link_.reply()[kRepToolBits] & kToolChangeRequest);
  // 200 ms is longer than the pause the card leaves before another tool request, so a program that
  // was merely delayed would have shown itself.
  link_.Run(100);
  EXPECT_EQ(link_.WorkPos(0), 0) << "the program does not go on";
  EXPECT_EQ(link_.reply()[kRepRunState], 1);
  link_.Set(kReqRunBits, kRunStop);
  ASSERT_TRUE(link_.RunUntil([&] { return link_.reply()[kRepRunState] == 3; }));
}

// When the PC falls silent the card stops on its own: motion halts, the
// spindle and every output go off, and stay off until the PC has asked
// for them off once.
TEST_F(CardModelTest, SilenceOfMoreThan100msHaltsAndSwitchesEverythingOff) {
  struct Case {
    // Added to the 2 ms already gone, 97 gives a gap of 99 ms, which must not trip, and 99 gives
    // 101 ms, which must.
    double silence_ms;
    bool trips;
  };
  // The fake link's clock is already 2 ms past the last request.
  for (const Case c : {Case{97, false}, Case{99, true}}) {
    // Each case gets its own card, as a trip leaves the outputs locked off.
    CardModel card(firmware_, boot_);
    FakeLink link(card);
    // 320000 steps at 1000 steps/s last over five minutes, so the axis cannot become idle by
    // reaching its target.
    link.Slot(0, 320000, 1000, 500, 500);
    link.Set(kReqMove, 0x01);
    link.Set(kReqRunBits, kRunSpindle);
    link.Set(kReqOutputsLow, 0x07);
    link.Run(3);
    ASSERT_EQ(link.reply()[kRepBusy], 0x02);
    link.Silence(c.silence_ms);
    // Read from the card itself, since no reply comes during the silence.
    const CardState s = card.State();
    EXPECT_EQ(s.busy_bits == 0, c.trips) << c.silence_ms;
    EXPECT_EQ(!s.spindle, c.trips) << c.silence_ms;
    EXPECT_EQ(s.outputs == 0, c.trips) << c.silence_ms;
    if (!c.trips) continue;
    link.Run(3);  // the PC back, still asking for the spindle and outputs
    EXPECT_FALSE(card.State().spindle) << "nothing goes on again by itself";
    EXPECT_EQ(card.State().outputs, 0u);
    // The lock opens when a request arrives with these bits off; a single exchange is enough.
    // After that the same bits switch on normally.
    link.Clear(kReqRunBits, kRunSpindle);
    link.Clear(kReqOutputsLow, 0x07);
    link.Run(1);
    link.Set(kReqRunBits, kRunSpindle);
    link.Set(kReqOutputsLow, 0x01);
    link.Run(1);
    EXPECT_TRUE(card.State().spindle) << "asked off once, then on again";
    EXPECT_EQ(card.State().outputs, 1u);
  }
}

TEST_F(CardModelTest, ClosedConnectionHaltsAndSwitchesEverythingOff) {
  link_.Slot(1, 320000, 1000, 500, 500);
  link_.Set(kReqMove, 0x02);
  link_.Set(kReqRunBits, kRunSpindle);
  link_.Set(kReqOutputsLow, 0x03);
  link_.Run(3);
  ASSERT_NE(card_.State().busy_bits, 0);
  card_.OnDisconnect();
  // The effect is read without advancing the clock: the halt belongs to the disconnect itself and
  // does not wait for the silence limit.
  EXPECT_EQ(card_.State().busy_bits, 0);
  EXPECT_FALSE(card_.State().spindle);
  EXPECT_EQ(card_.State().outputs, 0u);
}

// ---------------------------------------------------------------- moves

TEST_F(CardModelTest, SingleAxisMoveRunsToItsSlotTarget) {
  link_.Slot(0, 3200, 8000, 500, 500);
  link_.Set(kReqMove, 0x01);
  link_.Exchange();
  // Busy uses bit axis + 1, so X shows as 0x02.
  EXPECT_EQ(link_.reply()[kRepBusy], 0x02);
  ASSERT_TRUE(link_.RunUntil([&] { return link_.reply()[kRepBusy] == 0; }));
  EXPECT_EQ(link_.WorkPos(0), 3200);
  EXPECT_EQ(link_.MachinePos(0), 3200);
}

TEST_F(CardModelTest, MachineTargetMoveCountsFromTheMachinePosition) {
  card_.SetPosition(2, 1000, -5000);
  link_.Slot(2, 0, 8000);
  link_.Set(kReqMachineTarget, 0x04);
  link_.Set(kReqMove, 0x04);
  // The way is 0 - (-5000) = 5000 steps by the machine counter. The work counter moves by the same
  // amount, from 1000 to 6000.
  ASSERT_TRUE(link_.RunUntil([&] { link_.Exchange(); return link_.reply()[kRepBusy] == 0; }));
  EXPECT_EQ(link_.MachinePos(2), 0);
  EXPECT_EQ(link_.WorkPos(2), 6000);
}

TEST_F(CardModelTest, InterpolatedMovesEndTogether) {
  // The axis with the longest way carries the rate; the others have 0 and follow in proportion.
  link_.Slot(0, 4000, 6000);
  link_.Slot(1, 1000, 0);
  link_.Slot(2, -2000, 0);
  link_.Set(kReqMove, 0x40);
  link_.Exchange();
  EXPECT_EQ(link_.reply()[kRepBusy], 0x0E);
  // Ends on the first reply in which any of the three axes has stopped. Busy must then be 0 as a
  // whole, which shows that they ended within the same exchange.
  ASSERT_TRUE(link_.RunUntil([&] { return link_.reply()[kRepBusy] != 0x0E; }));
  EXPECT_EQ(link_.reply()[kRepBusy], 0);
  EXPECT_EQ(link_.WorkPos(0), 4000);
  EXPECT_EQ(link_.WorkPos(1), 1000);
  EXPECT_EQ(link_.WorkPos(2), -2000);
}

TEST_F(CardModelTest, SoftStopEndsAMoveShortOfItsTarget) {
  link_.Slot(1, 100000, 8000, 1000, 1000);
  link_.Set(kReqMove, 0x02);
  // In 100 ms at 8000 steps/s at most 800 steps are done, so the stop comes far from the target.
  link_.Run(50);
  link_.Set(kReqSoftStop, 0x02);
  ASSERT_TRUE(link_.RunUntil([&] { return link_.reply()[kRepBusy] == 0; }));
  EXPECT_GT(link_.WorkPos(1), 0);
  EXPECT_LT(link_.WorkPos(1), 100000);
}

TEST_F(CardModelTest, SoftStopRampsDownAtTheDecelerationTheMoveWasCommandedWith) {
  // The ramps as the library fills a slot: (v² - exit²) / (2 d), v and the
  // exit speed (50) in mm/min, d in mm/s²; 320 steps per mm. From cruise
  // the stop covers (v / 60)² / (2 d) mm of the path and takes v / 60 / d s.
  struct Case {
    const char* name;
    double v, d;    // mm/min, mm/s²
    bool diagonal;  // X and Y together at 45°
  } cases[] = {
      {"creeping jog", 3000, 10000, false},
      {"jog", 3000, 1000, false},
      {"fast jog, gentle stop", 6000, 500, false},
      {"diagonal move", 6000, 1000, true},
  };
  for (const Case& c : cases) {
    CardModel card(firmware_, boot_);
    FakeLink link(card);
    const double spm = 320, slant = c.diagonal ? std::sqrt(2.0) : 1.0;
    const uint16_t rate = static_cast<uint16_t>(c.v * spm / (60 * slant));  // the leading axis' steps/s
    // The "jog" case gives (3000² - 50²) / 2000 = 4498 after truncation. The slot field has 16
    // bits, so new cases must stay below 65536; the largest here is 35997, for the gentle stop.
    const uint16_t ramp = static_cast<uint16_t>((c.v * c.v - 50.0 * 50.0) / (2 * c.d));
    // The target is far out of reach: 0.4 s at the fastest rate of 32000 steps/s covers 12800
    // steps.
    link.Slot(0, 10000000, rate, ramp, ramp);
    if (c.diagonal) link.Slot(1, 10000000, 0);
    link.Set(kReqMove, c.diagonal ? 0x20 : 0x01);
    // The slowest ramp, 100 mm/s at 500 mm/s², takes 0.2 s, half of this time.
    link.Run(200);  // 0.4 s: at cruise
    link.Set(kReqSoftStop, c.diagonal ? 0x03 : 0x01);
    const int32_t from = link.WorkPos(0);
    const double at = link.now();
    ASSERT_TRUE(link.RunUntil([&] { return link.reply()[kRepBusy] == 0; })) << c.name;
    const double want_mm = (c.v / 60) * (c.v / 60) / (2 * c.d);
    // The diagonal case stops within 100² / 2000 = 5 mm of path, of which X sees 5 / 1.414 = 3.54
    // mm, or about 1131 steps.
    const double want_steps = want_mm / slant * spm;  // along X
    const double exchange = rate * 0.002;             // one exchange at cruise: how finely it is seen
    // For "jog" the way is 1.25 mm or 400 steps, allowed to differ by 32 + 40 = 72. The 10 %
    // leaves room for the ramp's exit speed, the one exchange for the 2 ms grid.
    EXPECT_NEAR(link.WorkPos(0) - from, want_steps, exchange + 0.1 * want_steps) << c.name;
    // For "jog" 50 mm/s at 1000 mm/s² takes 50 ms, allowed to differ by 4 + 5 = 9 ms.
    EXPECT_NEAR(link.now() - at, 1000 * c.v / 60 / c.d, 4 + 0.1 * 1000 * c.v / 60 / c.d) << c.name;
  }
}

TEST_F(CardModelTest, PositionSetAndClearTouchOnlyTheirOwnCounter) {
  card_.SetPosition(0, 10, 20);
  // The set commands take their new value from the target field of the axis slot, so the slot is
  // filled first.
  link_.Slot(0, 1234, 0);
  link_.Set(kReqSetPos, 0x01);
  link_.Exchange();
  EXPECT_EQ(link_.WorkPos(0), 1234);
  EXPECT_EQ(link_.MachinePos(0), 20);
  link_.Slot(0, -55, 0);
  link_.Set(kReqSetMachPos, 0x01);
  link_.Exchange();
  EXPECT_EQ(link_.MachinePos(0), -55);
  EXPECT_EQ(link_.WorkPos(0), 1234);
  // Both clears go out in one request, and each must act on its own counter.
  link_.Set(kReqPosClear, 0x01);
  link_.Set(kReqMachPosClear, 0x01);
  link_.Exchange();
  EXPECT_EQ(link_.WorkPos(0), 0);
  EXPECT_EQ(link_.MachinePos(0), 0);
}

TEST_F(CardModelTest, HomingShowsTheSwitchBitUntilMachineZeroIsTaken) {
  card_.SetPosition(2, 0, 777);
  card_.SetHomeSwitchDistance(2, 1000);
  link_.Set(kReqHomeDir, 0x04);
  link_.Set(kReqHomeOption, 0x04);
  link_.Set(kReqHome, 0x04);
  link_.Exchange();
  EXPECT_EQ(link_.reply()[kRepHomeSwitch], 0x04);
  // The reply just checked shows the switch bit set, so its return to 0 marks the end of the
  // homing.
  ASSERT_TRUE(link_.RunUntil([&] { return link_.reply()[kRepHomeSwitch] == 0; }));
  EXPECT_EQ(link_.MachinePos(2), 0);
  EXPECT_EQ(link_.WorkPos(2), 1000 - 500);  // up to the switch, back off by the home offset
  EXPECT_EQ(link_.reply()[kRepBusy], 0);
  // One homed axis is not enough; the flag rises after X and Y have been homed as well.
  EXPECT_FALSE(card_.State().homed);
  for (uint8_t axis : {0x01, 0x02}) {
    link_.Set(kReqHome, axis);
    // The switch byte is 0 before the new command goes out, so the exchange has to come before the
    // test.
    ASSERT_TRUE(link_.RunUntil([&] { link_.Exchange(); return link_.reply()[kRepHomeSwitch] == 0; }));
  }
  EXPECT_TRUE(card_.State().homed);
  // The value is read with its item's echo, which tells which item the reply belongs to.
  link_.request()[kReqStatusItem] = 4;
  link_.Exchange();
  EXPECT_EQ(link_.reply()[kRepStatusItemEcho], 4);
  EXPECT_EQ(link_.reply()[kRepStatusValue], 1);
}

// ---------------------------------------------------------------- tool length

TEST_F(CardModelTest, ToolLengthCycleStopsZAtTheSensor) {
  // Runs the cycle for both input polarities: with nc the input reads 1 at rest and 0 on contact,
  // otherwise the reverse.
  for (bool nc : {false, true}) {
    card_.SetPosition(2, 0, 0);
    card_.SetToolSensor(-3000, nc);
    link_.Exchange();
    EXPECT_TRUE(link_.reply()[kRepToolBits] & kToolLengthDone);
    EXPECT_EQ((link_.reply()[kRepInputs] >> 4) & 1, nc ? 1 : 0);
    // Takes back the done bit, which stands from the start; without this the wait below would end
    // before Z has moved.
    link_.Set(kReqCardFlags, kFlagToolReset);
    link_.Exchange();
    EXPECT_FALSE(link_.reply()[kRepToolBits] & kToolLengthDone);
    link_.Slot(2, -10000, 1600, 100, 100);
    link_.Set(kReqMachineTarget, 0x04);
    link_.Set(kReqMove, 0x04);
    ASSERT_TRUE(link_.RunUntil([&] { return (link_.reply()[kRepToolBits] & kToolLengthDone) != 0; }));
    // Z was sent to -10000 but has to stop exactly where the sensor sits, with the axis idle in
    // the same reply.
    EXPECT_EQ(link_.MachinePos(2), -3000);
    EXPECT_EQ(link_.reply()[kRepBusy], 0);
    EXPECT_EQ((link_.reply()[kRepInputs] >> 4) & 1, nc ? 0 : 1);
  }
}

// ---------------------------------------------------------------- handwheel

TEST_F(CardModelTest, HandwheelFollowsTheTotalDistanceOfTheEngagedAxis) {
  card_.SetPosition(1, 100, 100);
  // A reference into the link's request, so these writes go out with the next exchange.
  Frame& r = link_.request();
  r[kWheelAxis] = 2;
  PutI32(&r[kWheelDistance], 640);
  PutU16(&r[kWheelRate], 4000);
  PutU16(&r[kWheelRamp], 100);
  ASSERT_TRUE(link_.RunUntil([&] { link_.Exchange(); return link_.reply()[kRepBusy] == 0; }));
  // The distance counts from where the axis was engaged: 100 + 640 = 740.
  EXPECT_EQ(link_.WorkPos(1), 740);
  // A smaller total moves the axis back: 100 + 320 = 420, and not 740 + 320.
  PutI32(&r[kWheelDistance], 320);
  ASSERT_TRUE(link_.RunUntil([&] { link_.Exchange(); return link_.reply()[kRepBusy] == 0; }));
  EXPECT_EQ(link_.WorkPos(1), 420);
  // Released in the same request that resets the total, so the 0 is not taken as a way back to
  // 100.
  r[kWheelAxis] = 0;
  PutI32(&r[kWheelDistance], 0);
  link_.Run(20);
  EXPECT_EQ(link_.WorkPos(1), 420);
}

// ---------------------------------------------------------------- channels

TEST_F(CardModelTest, StatusItemsReportSpindleAndProgramSpeed) {
  link_.Announce({Move(0, 30000, 0, 0, 0, 4000)});
  link_.Run(2);
  link_.StartProgram();
  link_.Set(kReqRunBits, kRunSpindle);
  // 100 ms into a move of at least 7.5 s, so the program is still moving while the items are read.
  link_.Run(50);
  link_.request()[kReqStatusItem] = 1;
  link_.Exchange();
  EXPECT_EQ(GetU16(&link_.reply()[kRepStatusValue]), 12000);
  link_.request()[kReqStatusItem] = 3;
  link_.Exchange();
  EXPECT_EQ(link_.reply()[kRepStatusValue], 1);
  link_.request()[kReqStatusItem] = 2;
  link_.Exchange();
  // The program speed is tested for being above zero, as its value depends on how far the ramp has
  // come.
  EXPECT_GT(GetU16(&link_.reply()[kRepStatusValue]), 0);
}

}  // namespace
}  // namespace cardsim
