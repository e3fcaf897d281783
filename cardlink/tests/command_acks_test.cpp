/*
 * Checks how the acknowledgement bits of a reply act on a request. A one-shot command bit drops
 * when the reply shows the same bit, level bits stay whatever the reply shows, and the
 * acknowledgement of a raised start bit also switches the block stream on. Each test builds a
 * request by hand, passes it with a reply to ProcessAcknowledgements and looks at what is left.
 */
#include "command_acks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "reply_builder.h"

namespace {

struct AckCase {
  size_t byte;
  uint8_t bit;
};

Frame ReplyWith(size_t byte, uint8_t bits) {
  Frame f = Reply(1);
  f[byte] = bits;
  return Sealed(f);
}

}  // namespace

TEST(CommandAcks, OneShotBitStaysUntilItsAckAndClearsOnIt) {
  const AckCase cases[] = {{66, 0x01}, {66, 0x02}, {66, 0x04}, {67, 0x04}, {68, 0x20}, {69, 0x01},
                           {70, 0x10}, {71, 0x02}, {72, 0x08}, {73, 0x40}, {75, 0x01}, {78, 0x02},
                           {78, 0x20}, {78, 0x40}, {78, 0x80}};
  for (const AckCase& c : cases) {
    uint8_t request[110] = {};
    request[c.byte] = c.bit;
    BlockStream stream;
    ProcessAcknowledgements(request, Reply(1).data(), stream);
    EXPECT_EQ(request[c.byte], c.bit) << "byte " << c.byte << " held without an ack";
    ProcessAcknowledgements(request, ReplyWith(c.byte, c.bit).data(), stream);
    EXPECT_EQ(request[c.byte], 0) << "byte " << c.byte << " cleared by its ack";
  }
}

TEST(CommandAcks, AckOfAnUnrequestedCommandChangesNothing) {
  uint8_t request[110] = {};
  request[67] = 0x01;
  request[66] = 0x08 | 0x20;  // pause, absolute/relative
  uint8_t expected[110];
  std::copy(request, request + 110, expected);
  BlockStream stream;
  Frame reply = Reply(1);
  // No reply bit meets a raised request bit: 0x07 misses 0x28 in byte 66, and 0x7E misses 0x01 in
  // byte 67.
  reply[66] = 0x07;
  reply[67] = 0x7E;
  reply[78] = 0xE2;
  reply = Sealed(reply);
  ProcessAcknowledgements(request, reply.data(), stream);
  EXPECT_TRUE(std::equal(request, request + 110, expected));
  EXPECT_FALSE(stream.on) << "a start ack without a start request starts nothing";
}

TEST(CommandAcks, LevelBitsAndBitSevenAreNeverCleared) {
  uint8_t request[110] = {};
  request[66] = 0x78;  // pause, handwheel, abs/rel, spindle
  request[78] = 0x1D;  // card reset, auto feed, simulation, flash save
  request[74] = 0x1F;  // machine-target bits
  for (size_t at : {67, 68, 69, 70, 71, 72, 73, 75}) request[at] = 0x80;
  Frame reply{};
  // With each bit of bytes 66 to 78 acknowledged, a level bit can stay up only because clearing
  // leaves it out, not for want of an ack.
  for (size_t at = 66; at <= 78; ++at) reply[at] = 0xFF;
  reply = Sealed(reply);
  BlockStream stream;
  ProcessAcknowledgements(request, reply.data(), stream);
  EXPECT_EQ(request[66], 0x78);
  EXPECT_EQ(request[78], 0x1D);
  EXPECT_EQ(request[74], 0x1F);
  for (size_t at : {67, 68, 69, 70, 71, 72, 73, 75}) EXPECT_EQ(request[at], 0x80) << "byte " << at;
}

TEST(CommandAcks, StartAckSwitchesStreamingOn) {
  uint8_t request[110] = {};
  // The start bit, which the same call must both clear and turn into a running stream.
  request[66] = 0x02;
  BlockStream stream;
  ProcessAcknowledgements(request, ReplyWith(66, 0x02).data(), stream);
  EXPECT_TRUE(stream.on);
  EXPECT_EQ(request[66], 0);
}
