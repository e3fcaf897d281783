/*
 * Steps the settings and status channels by hand, with built replies in place of a card. Each step
 * gets the channel's state, the request to fill and the reply just received. A matching echo
 * completes the current item and puts a zero index in the request, and the zero echo after it lets
 * the next item go out. Without the matching echo the cursor stays, so the same item is offered
 * again.
 */
#include "link_channels.h"

#include <gtest/gtest.h>

#include <vector>

#include "reply_builder.h"

namespace {

// A card that echoes whatever index the request carried.
Frame EchoOf(const uint8_t* request) {
  Frame f = Reply(1);
  f[frame::rep::kParameterEcho] = request[frame::req::kParameterIndex];
  return Sealed(f);
}

}  // namespace

TEST(SettingsChannel, PromptEchoRotatesEveryItemWithAZeroBetween) {
  ParameterChannel channel = MakeParameterChannel();
  for (int n = 1; n <= 31; ++n) channel.items[n] = static_cast<uint16_t>(1000 + n);
  uint8_t request[110] = {};
  std::vector<int> indexes;
  for (int cycle = 0; cycle < 64; ++cycle) {
    // What the card received this cycle is what the last step left.
    const Frame reply = EchoOf(request);
    indexes.push_back(request[87]);
    const int index = request[87];
    const uint16_t value = frame::GetU16(request, 88);
    EXPECT_EQ(value, index == 0 ? 0 : 1000 + index) << "cycle " << cycle;
    SendNextParameter(channel, request, reply.data());
  }
  // The first request carries nothing yet; then 1, 0, 2, 0, ..., 31, 0, 1.
  EXPECT_EQ(indexes[0], 0);
  // At odd k an item is out, (k + 1) / 2, so k = 1 gives 1 and k = 61 gives 31; at even k the
  // index is zero.
  for (int k = 1; k < 63; ++k) EXPECT_EQ(indexes[k], k % 2 == 1 ? (k + 1) / 2 : 0) << "cycle " << k;
  EXPECT_EQ(indexes[63], 1);
}

TEST(SettingsChannel, ItemWithoutEchoStaysOnTheWireAndPicksUpANewValue) {
  ParameterChannel channel = MakeParameterChannel();
  channel.cursor = 6;
  uint8_t request[110] = {};
  const Frame silent = Reply(1);
  SendNextParameter(channel, request, silent.data());
  EXPECT_EQ(request[87], 6);
  EXPECT_EQ(frame::GetU16(request, 88), 100);
  channel.items[6] = 55;  // a setter runs
  SendNextParameter(channel, request, silent.data());
  EXPECT_EQ(request[87], 6);
  EXPECT_EQ(frame::GetU16(request, 88), 55);
}

TEST(SettingsChannel, ValuesAtLoad) {
  const ParameterChannel c = MakeParameterChannel();
  // Entry 0 only pads the array so that item numbers index it directly; it is not compared.
  const uint16_t expected[32] = {0,    0,    0,    1500, 1500, 0,    100,  0,    320,  320,  320,
                                 0,    0,    0,    0,    0,    0,    0,    0,    3000, 1000, 1000,
                                 2000, 2000, 2000, 500,  500,  500,  0,    0,    0,    0};
  for (int n = 1; n <= 31; ++n) EXPECT_EQ(c.items[n], expected[n]) << "item " << n;
  EXPECT_EQ(c.cursor, 1);
}

TEST(StatusChannel, EchoedItemsAreStoredAndTheCursorWraps) {
  StatusChannel channel;
  uint8_t request[110] = {};
  struct Step {
    uint8_t echo;
    uint16_t value;
  };
  // item 1 = 12000, item 2 = 900, item 3 = byte 88 nonzero, item 4 = 1, then item 1 again
  const Step steps[] = {{1, 12000}, {0, 0}, {2, 900}, {0, 0}, {3, 0x0100}, {0, 0}, {4, 1}, {0, 0}, {1, 7}};
  for (const Step& s : steps) {
    Frame f = Reply(1);
    f[86] = s.echo;
    // For item 3, 0x0100 puts 0x00 in byte 88 and 0x01 in byte 89, so the spindle reads as stopped
    // although the 16-bit value is nonzero.
    frame::PutU16(f.data(), 88, s.value);
    f = Sealed(f);
    StatusChannelStep(channel, request, f.data());
  }
  EXPECT_EQ(channel.program_spindle_speed, 7);
  EXPECT_EQ(channel.status_feed_value, 900);
  EXPECT_FALSE(channel.spindle_running) << "item 3 reads byte 88 only";
  EXPECT_EQ(channel.homed_value, 1);
  EXPECT_EQ(request[86], 0);
  EXPECT_EQ(channel.cursor, 2);
}

TEST(StatusChannel, EchoOfAnotherItemStoresNothing) {
  StatusChannel channel;
  uint8_t request[110] = {};
  Frame f = Reply(1);
  // The new channel is waiting for item 1, so this echo completes nothing and item 1 is requested.
  f[86] = 3;
  f[88] = 1;
  f = Sealed(f);
  StatusChannelStep(channel, request, f.data());
  EXPECT_FALSE(channel.spindle_running);
  EXPECT_EQ(request[86], 1);
  EXPECT_EQ(channel.cursor, 1);
}
