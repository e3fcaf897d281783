#include "block_streaming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "reply_builder.h"

namespace {

std::vector<BlockRecord> g_blocks;
uint32_t Count() { return static_cast<uint32_t>(g_blocks.size()); }
const BlockRecord* At(uint32_t i) { return i < g_blocks.size() ? &g_blocks[i] : nullptr; }
const BlockSource kScripted{&Count, &At};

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

Frame ReplyAcking(uint32_t acked, uint8_t run_state = 1) {
  Frame f = Reply(1);
  frame::PutU32(f.data(), frame::rep::kAckedBlock, acked);
  f[frame::rep::kCardRunByte] = run_state;
  return Sealed(f);
}

}  // namespace

TEST(BlockStreaming, StreamedBlockLandsOnItsBytesAndLeavesTheSlotGapsAlone) {
  uint8_t request[110];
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
  EXPECT_EQ(request[90], 0x05);
  EXPECT_EQ(frame::GetI32(request, 91), 77);

  for (int at : {11, 12, 15, 16, 23, 24, 35, 36}) EXPECT_EQ(request[at], 0xEE) << "byte " << at;
  for (int at = 45; at <= 56; ++at) EXPECT_EQ(request[at], 0xEE) << "byte " << at;
  for (int at = 61; at <= 89; ++at) EXPECT_EQ(request[at], 0xEE) << "byte " << at;
  for (int at = 95; at < 110; ++at) EXPECT_EQ(request[at], 0xEE) << "byte " << at;
}

TEST(BlockStreaming, FeedBytesAreTheRawLowBytesOfTheDouble) {
  BlockRecord b = SampleBlock();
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
  for (uint32_t ack : {0u, 3u, 5u, 0xFFFFFFFFu}) {
    AcknowledgeBlock(stream, ReplyAcking(ack).data());
    EXPECT_EQ(stream.next_index, 4u);
  }
}

TEST(BlockStreaming, AcksDoNothingWhileNotStreaming) {
  BlockStream stream;
  AcknowledgeBlock(stream, ReplyAcking(0).data());
  EXPECT_EQ(stream.next_index, 0u);
}

TEST(BlockStreaming, FinishedOrHaltedEndsTheStreamEvenWithBlocksLeft) {
  for (uint8_t state : {uint8_t{2}, uint8_t{3}}) {
    BlockStream stream;
    stream.on = true;
    stream.next_index = 1;
    AcknowledgeBlock(stream, ReplyAcking(1, state).data());
    EXPECT_FALSE(stream.on);
    EXPECT_EQ(stream.next_index, 1u) << "an ending reply advances nothing";
  }
}

TEST(BlockStreaming, EmptyStoreLoadsNothing) {
  g_blocks.clear();
  uint8_t request[110];
  std::memset(request, 0x5A, sizeof request);
  LoadNextBlock(request, BlockStream{}, kScripted);
  for (uint8_t byte : request) EXPECT_EQ(byte, 0x5A);
}
