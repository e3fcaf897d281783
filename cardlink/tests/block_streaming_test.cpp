/*
 * Checks how a block record is laid into the 110-byte request, how the acknowledgement in each
 * reply moves the stream on, and that whole programs run through the link to a simulated card. The
 * first tests call the streaming functions directly, with g_blocks as the scripted store. The
 * later ones share a fixture that starts the simulator, connects and parses a program; there Load
 * must come before START_MAC, and the live request and status cache are read under LinkLock.
 */
#include "block_streaming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "reply_builder.h"

namespace {

// Global because BlockSource takes plain functions. It outlives each test, so a test that loads
// blocks sets it first.
std::vector<BlockRecord> g_blocks;
uint32_t Count() { return static_cast<uint32_t>(g_blocks.size()); }
bool Read(uint32_t i, BlockRecord* out) {
  if (i >= g_blocks.size()) return false;
  *out = g_blocks[i];
  return true;
}
const BlockSource kScripted{&Count, &Read};

// The rates, ramps and step count are made of differing bytes and two targets are negative, so a
// wrong offset, a swapped byte or a lost sign shows.
BlockRecord SampleBlock() {
  BlockRecord b{};
  b.Kind = 1;
  b.Mode = 1;
  b.Feed = 1500.0;
  b.Spindle = 0x1234;
  b.TargetStepsX = -100000;
  b.TargetStepsY = 200000;
  b.TargetStepsZ = -3;
  b.StepCount = 0x01020304;
  b.AccelRamp = 0x0A0B0C0D;
  b.DecelRamp = 0x11121314;
  b.NominalRate = 0x2122;
  b.EntryRate = 0x3132;
  b.ExitRate = 0x4142;
  b.DirX = 1;
  b.DirY = 0;
  b.DirZ = 3;  // only bit 0 counts
  b.BlockNumber = 77;
  return b;
}

// The default run_state is neither 2 nor 3, which end a stream, so the acknowledged index decides.
Frame ReplyAcking(uint32_t acked, uint8_t run_state = 1) {
  Frame f = Reply(1);
  frame::PutU32(f.data(), frame::rep::kAckedBlock, acked);
  f[frame::rep::kCardRunByte] = run_state;
  return Sealed(f);
}

}  // namespace

TEST(BlockStreaming, StreamedBlockLandsOnItsBytesAndLeavesTheSlotGapsAlone) {
  uint8_t request[110];
  // A non-zero fill, so that a gap the writer leaves alone can be told from one it clears.
  std::memset(request, 0xEE, sizeof request);
  WriteStreamedBlock(request, 5, SampleBlock());

  EXPECT_EQ(frame::GetU32(request, 1), 5u);
  EXPECT_EQ(request[5], 1);
  EXPECT_EQ(request[6], 1);
  EXPECT_EQ(frame::GetI32(request, 7), -100000);
  EXPECT_EQ(frame::GetU16(request, 13), 0x2122);
  EXPECT_EQ(frame::GetI32(request, 17), 200000);
  EXPECT_EQ(frame::GetU16(request, 21), 0x3132);
  EXPECT_EQ(frame::GetU16(request, 25), 0x4142);
  EXPECT_EQ(frame::GetI32(request, 27), -3);
  EXPECT_EQ(frame::GetU32(request, 31), 0x0A0B0C0Du);
  EXPECT_EQ(frame::GetU32(request, 37), 0x01020304u);
  EXPECT_EQ(frame::GetU32(request, 41), 0x11121314u);
  EXPECT_EQ(frame::GetU16(request, 57), 0) << "whole-number feeds have zero low bytes";
  EXPECT_EQ(frame::GetU16(request, 59), 0x1234);
  // One bit per axis: DirX 1 gives 0x01, DirY 0 leaves 0x02 low, and DirZ 3 counts as 1 and gives
  // 0x04, together 0x05.
  EXPECT_EQ(request[90], 0x05);
  EXPECT_EQ(frame::GetI32(request, 91), 77);

  // From byte 1 on, these loops cover what the field checks above do not. X's target fills bytes 7
  // to 10 and the next field starts at 13, so 11 and 12 keep 0xEE.
  for (int at : {11, 12, 15, 16, 23, 24, 35, 36}) EXPECT_EQ(request[at], 0xEE) << "byte " << at;
  for (int at = 45; at <= 56; ++at) EXPECT_EQ(request[at], 0xEE) << "byte " << at;
  for (int at = 61; at <= 89; ++at) EXPECT_EQ(request[at], 0xEE) << "byte " << at;
  for (int at = 95; at < 110; ++at) EXPECT_EQ(request[at], 0xEE) << "byte " << at;
}

TEST(BlockStreaming, FeedBytesAreTheRawLowBytesOfTheDouble) {
  BlockRecord b = SampleBlock();
  // This value has no exact binary form, so its low bytes are not the zeros that 1500.0 gives.
  b.Feed = 1234.5678;
  uint8_t raw[8];
  std::memcpy(raw, &b.Feed, 8);
  uint8_t request[110] = {};
  WriteStreamedBlock(request, 0, b);
  EXPECT_EQ(request[57], raw[0]);
  EXPECT_EQ(request[58], raw[1]);
}

TEST(BlockStreaming, AcksAdvanceOneBlockAtATimeAndTheLastBlockStaysOffered) {
  g_blocks.assign(3, SampleBlock());
  for (uint32_t i = 0; i < 3; ++i) g_blocks[i].BlockNumber = static_cast<int32_t>(100 + i);
  BlockStream stream;
  stream.on = true;
  uint8_t request[110] = {};

  // next_index starts at 0, so the first ack of 0 moves it to 1 and the repeated 0 no longer
  // matches. Acks 1 and 2 move it to 2 and 3; 3 is past the last block, so block 2, number 102,
  // stays on offer.
  const uint32_t acks[] = {0, 0, 1, 2, 2};
  const uint32_t expected_next[] = {1, 1, 2, 3, 3};
  const int32_t expected_offer[] = {101, 101, 102, 102, 102};
  for (size_t k = 0; k < 5; ++k) {
    AcknowledgeBlock(stream, ReplyAcking(acks[k]).data());
    EXPECT_EQ(stream.next_index, expected_next[k]) << "after ack " << k;
    LoadNextBlock(request, stream, kScripted);
    EXPECT_EQ(frame::GetI32(request, 91), expected_offer[k]) << "after ack " << k;
  }
  EXPECT_EQ(frame::GetU32(request, 1), 2u);
}

TEST(BlockStreaming, AckOfAnyOtherIndexHoldsTheOfferedBlock) {
  BlockStream stream;
  stream.on = true;
  stream.next_index = 4;
  // An ack counts when it equals next_index. With 4 waiting, the older 0 and 3, the 5 ahead of it
  // and the largest value change nothing.
  for (uint32_t ack : {0u, 3u, 5u, 0xFFFFFFFFu}) {
    AcknowledgeBlock(stream, ReplyAcking(ack).data());
    EXPECT_EQ(stream.next_index, 4u);
  }
}

TEST(BlockStreaming, AcksDoNothingWhileNotStreaming) {
  BlockStream stream;
  // Ack 0 equals next_index here, so it is the stream being off that holds the index.
  AcknowledgeBlock(stream, ReplyAcking(0).data());
  EXPECT_EQ(stream.next_index, 0u);
}

TEST(BlockStreaming, FinishedOrHaltedEndsTheStreamEvenWithBlocksLeft) {
  for (uint8_t state : {uint8_t{2}, uint8_t{3}}) {
    BlockStream stream;
    stream.on = true;
    stream.next_index = 1;
    // The ack matches next_index and would move it to 2 in a running state, so the ending state
    // must win.
    AcknowledgeBlock(stream, ReplyAcking(1, state).data());
    EXPECT_FALSE(stream.on);
    EXPECT_EQ(stream.next_index, 1u) << "an ending reply advances nothing";
  }
}

TEST(BlockStreaming, EmptyStoreLoadsNothing) {
  // An earlier test may have left blocks in the store, and with a count above 0 there would be a
  // block to offer.
  g_blocks.clear();
  uint8_t request[110];
  std::memset(request, 0x5A, sizeof request);
  LoadNextBlock(request, BlockStream{}, kScripted);
  for (uint8_t byte : request) EXPECT_EQ(byte, 0x5A);
}

// ---- Streaming through the link to the card simulator ----

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "card_block_store.h"
#include "card_simulator.h"
#include "link_state.h"
#include "plenar_q7.h"
#include "program_link.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int timeout_ms = 10000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Asked once more after the deadline, so that a condition met during the last sleep still
  // counts.
  return done();
}

class StreamingToTheCard : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.address = cardsim::UniqueLoopbackAddress();
    sim_ = std::make_unique<cardsim::CardSimulator>(options_);
    // The card must listen before the connect, and five requests show that the exchange runs
    // before a test goes on.
    ASSERT_TRUE(sim_->Start());
    ASSERT_EQ(CONNECT_TO_CARD(3, options_.address.c_str()), 0);
    ASSERT_TRUE(sim_->WaitForRequests(5, 5000));
    // Short moves end in a few cycles at this scale; a much larger one makes
    // the simulator itself too slow to answer in time under a sanitizer.
    sim_->SetTimeScale(50);
  }
  void TearDown() override {
    CONNECT_TO_CLOSE();
    sim_->Stop();
    if (!path_.empty()) std::remove(path_.c_str());
  }
  // Parses `text` as the program and tells the card which blocks to expect.
  uint32_t Load(const std::string& text) {
    // The address in the name keeps fixtures on different addresses from sharing a file.
    path_ = "streaming_test_" + options_.address + ".nc";
    FILE* f = std::fopen(path_.c_str(), "wb");
    if (!f) return 0;
    std::fputs(text.c_str(), f);
    std::fclose(f);
    GCODE_PARSER(path_.c_str(), 0);
    const uint32_t count = CardBlockStoreCount();
    std::vector<cardsim::BlockRecordBytes> expected(count);
    for (uint32_t i = 0; i < count; ++i) {
      BlockRecord b;
      // Copied as raw bytes, so each entry needs room for a whole BlockRecord.
      if (CardBlockStoreRead(i, &b)) std::memcpy(expected[i].data(), &b, sizeof b);
    }
    sim_->ExpectBlocks(std::move(expected));
    return count;
  }

  // What the card and the link hold, for a failure message.
  std::string Describe() const {
    const cardsim::CardState c = sim_->State();
    const std::vector<std::string> violations = sim_->Violations();
    // Held to the end of the return expression, because r points into the live request that the
    // exchange thread also works on.
    LinkLock lock;
    const uint8_t* r = LinkRequest();
    return "card: run " + std::to_string(c.run_state) + ", blocks " + std::to_string(c.block_count) + ", last taken " +
           std::to_string(c.last_taken_block) + ", queued " + std::to_string(c.queued_blocks) + ", tool request " +
           std::to_string(c.tool_change_request) + "; link: offering " +
           std::to_string(frame::GetU32(r, frame::req::kBlockField)) + ", run bits " + std::to_string(r[66]) +
           ", flags " + std::to_string(r[78]) + ", streaming " + std::to_string(LinkIsStreaming()) + ", status " + std::to_string(CONNECT_STATUS()) +
           ", cached ack " + std::to_string(frame::GetU32(LinkStatusCache(), 1)) + ", cached tool bits " +
           std::to_string(LinkStatusCache()[77]) + ", store count " + std::to_string(CardBlockStoreCount()) +
           ", requests " + std::to_string(sim_->GetCounters().requests) +
           (violations.empty() ? std::string() : "; first violation: " + violations.front());
  }

  cardsim::Options options_;
  std::unique_ptr<cardsim::CardSimulator> sim_;
  std::string path_;
};

}  // namespace

TEST_F(StreamingToTheCard, EveryCardBlockReachesTheCardOnceAndInOrder) {
  const uint32_t count = Load("G90\nG1 X0.5 Y0 F3000\nG1 X0.5 Y0.5\nG1 X0 Y0.5\nG0 X0 Y0 Z0.2\nG1 Z0 F600\nM30\n");
  ASSERT_GE(count, 3u);
  ASSERT_TRUE(WaitFor([&] { return sim_->State().block_count == count; })) << "the announcement is taken";
  // The flag drops when the link handles the card's reply, which can be later than the card's own
  // knowledge of the count.
  EXPECT_TRUE(WaitFor([] {
    LinkLock lock;
    return (LinkRequest()[frame::req::kCardFlags] & frame::req::kFlagNewProgram) == 0;
  })) << "and acknowledged";
  START_MAC();
  ASSERT_TRUE(sim_->WaitForRunState(2, 20000)) << "the card finishes the program; " << Describe();
  EXPECT_EQ(sim_->TakenBlocks().size(), count);
  EXPECT_TRUE(sim_->Violations().empty()) << sim_->Violations().front();
  // The link learns of the finish from a reply, so its stream can end after the card's run.
  EXPECT_TRUE(WaitFor([] { return !ProgramLinkIsStreaming(); })) << "the finished state ends the stream";
}

TEST_F(StreamingToTheCard, StreamPausesWhileTheCardAsksForAToolChange) {
  const uint32_t count = Load("G90\nG1 X0.2 F3000\nM6 T2\nG1 X0.4\nG1 X0.6\nM30\n");
  ASSERT_GE(count, 3u);
  ASSERT_TRUE(WaitFor([&] { return sim_->State().block_count == count; }));
  START_MAC();
  ASSERT_TRUE(WaitFor([] {
    LinkLock lock;
    return LinkToolChangeRequestPending();
  })) << "the card reaches the tool change";
  // Read under a lock with a scope of its own, since holding it through the wait below would stall
  // the exchange being waited for.
  uint32_t offered;
  {
    LinkLock lock;
    offered = frame::GetU32(LinkRequest(), frame::req::kBlockField);
  }
  ASSERT_TRUE(sim_->WaitForRequests(sim_->GetCounters().requests + 30, 5000));
  {
    LinkLock lock;
    EXPECT_EQ(frame::GetU32(LinkRequest(), frame::req::kBlockField), offered) << "no block loads meanwhile";
  }
  SET_TOOL_CHANGE_STATUS(1);
  ASSERT_TRUE(sim_->WaitForRunState(2, 20000)) << Describe();
  EXPECT_EQ(sim_->TakenBlocks().size(), count);
  EXPECT_TRUE(sim_->Violations().empty()) << sim_->Violations().front();
}
