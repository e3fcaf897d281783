/*
 * Feeds the status decoders with replies built by hand, without a link or a card. The peak-hold
 * filter is tested alone first, then inside the feed override with its ramp-down, and last the
 * positions. Filters and decoders carry their state from one call to the next, so the number of
 * replies matters: twenty equal ones bring a filter to rest.
 */
#include "status_decoders.h"

#include <gtest/gtest.h>

#include <vector>

#include "reply_builder.h"

namespace {

std::vector<uint16_t> Repeat(uint16_t value, int count) { return std::vector<uint16_t>(static_cast<size_t>(count), value); }

std::vector<uint16_t> Concat(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct FilterCase {
  const char* name;
  std::vector<uint16_t> input;
  // (index into input, expected output after that sample)
  std::vector<std::pair<size_t, uint16_t>> checkpoints;
};

// Builds one status reply with the given readings. It is sealed last, after all its fields are
// written.
Frame PotReply(uint16_t pot, bool ramp_down, uint16_t analog = 0) {
  Frame f = Reply(1);
  frame::PutU16(f.data(), frame::rep::kFeedPot, pot);
  frame::PutU16(f.data(), frame::rep::kAnalog0, analog);
  if (ramp_down) f[frame::rep::kRunAckBits] = frame::rep::kAckFeedRampDown;
  return Sealed(f);
}

}  // namespace

// Two stages of ten explain the indexes: an average of the last ten samples, then the largest of
// the last ten averages. When 500 drops to 460 the average loses 4 per sample and is 496 at index
// 20, but the 500 of index 19 stays in the window through index 28, so the output shows 496 at
// index 29.
TEST(PeakHoldFilter, FollowsRisesAtOnceAndFallsOnlyPastTheWindowOrFiftyCounts) {
  const std::vector<FilterCase> cases = {
      {"start from empty climbs by the average",
       Repeat(100, 12),
       {{0, 10}, {1, 20}, {4, 50}, {9, 100}, {11, 100}}},
      // Steady 100 (20 samples fill both rings), a spike of 1100 at index 20.
      {"spike is held until its averages leave",
       Concat({Repeat(100, 20), {1100}, Repeat(100, 25)}),
       {{19, 100}, {20, 200}, {29, 200}, {30, 200}, {38, 200}, {39, 100}, {45, 100}}},
      // The held value falls to the window's largest average, so a steep
      // fall shows ten samples late and then follows sample by sample.
      {"steep drop follows the window's largest average",
       Concat({Repeat(1000, 20), Repeat(0, 20)}),
       {{20, 1000}, {28, 1000}, {29, 900}, {30, 800}, {38, 0}}},
      {"small drop follows once the peak leaves and then settles on the signal",
       Concat({Repeat(500, 20), Repeat(460, 30)}),
       {{20, 500}, {28, 500}, {29, 496}, {30, 492}, {38, 460}, {49, 460}}},
      {"equal samples hold",
       Repeat(0, 5),
       {{0, 0}, {4, 0}}},
  };
  for (const FilterCase& c : cases) {
    // Each case needs an empty filter, as the expected outputs depend on what the rings held
    // before.
    PeakHoldFilter f;
    std::vector<uint16_t> out;
    for (uint16_t s : c.input) out.push_back(FilterStep(f, s));
    for (const auto& [at, expected] : c.checkpoints) EXPECT_EQ(out[at], expected) << c.name << ", sample " << at;
  }
}

TEST(PeakHoldFilter, FullScaleSamplesDoNotOverflow) {
  PeakHoldFilter f;
  uint16_t out = 0;
  // Ten full-scale samples add up to 655350, more than 16 bits hold. Thirty rounds also make both
  // rings wrap.
  for (int i = 0; i < 30; ++i) out = FilterStep(f, 0xFFFF);
  EXPECT_EQ(out, 0xFFFF);
}

TEST(FeedOverride, PotOffSettlesAtFullScale) {
  AnalogDecoder d;
  EXPECT_EQ(d.effective_override, 10);
  // With the potentiometer off its reading of 300 is ignored and 1023 goes in instead, so the
  // average climbs as 1023 * n / 10, truncated: 102, 204, 306, 409.
  const uint16_t expected[] = {102, 204, 306, 409, 511, 613, 716, 818, 920, 1023, 1023};
  for (uint16_t e : expected) {
    UpdateAnalogFilters(d, PotReply(300, false).data(), false);
    EXPECT_EQ(d.effective_override, e);
  }
}

TEST(FeedOverride, RampDownFallsByFourToFourAndClimbsBackByFour) {
  AnalogDecoder d;
  for (int i = 0; i < 20; ++i) UpdateAnalogFilters(d, PotReply(0, false).data(), false);
  ASSERT_EQ(d.effective_override, 1023);

  int cycles_to_floor = 0;
  // Runs past the 255 cycles the fall takes, which shows that the value then stays at the floor.
  for (int i = 0; i < 300; ++i) {
    UpdateAnalogFilters(d, PotReply(0, true).data(), false);
    if (d.effective_override == 4 && cycles_to_floor == 0) cycles_to_floor = i + 1;
  }
  EXPECT_EQ(d.effective_override, 4);
  // After 254 steps the value is 1023 - 1016 = 7. One more would give 3, so the floor of 4 catches
  // it.
  EXPECT_EQ(cycles_to_floor, 255);  // 1023, 1019, ..., 11, 7, 4

  int climb = 0;
  // The climb from 4 reaches 1020 after 254 steps, and the last one adds just 3. The bound of 1000
  // ends the loop if the value stops rising.
  while (d.effective_override < 1023 && climb < 1000) {
    const uint16_t before = d.effective_override;
    UpdateAnalogFilters(d, PotReply(0, false).data(), false);
    EXPECT_LE(d.effective_override - before, 4);
    ++climb;
  }
  EXPECT_EQ(climb, 255);
  UpdateAnalogFilters(d, PotReply(0, false).data(), false);
  EXPECT_EQ(d.effective_override, 1023) << "the filter takes over again";
}

TEST(FeedOverride, RampDownEndingNearZeroClimbsToOneHundredBeforeTheFilterTakesOver) {
  AnalogDecoder d;
  for (int i = 0; i < 20; ++i) UpdateAnalogFilters(d, PotReply(3, false).data(), true);
  ASSERT_EQ(d.effective_override, 3);
  // The floor applies even when the override is already lower, so this ramp-down lifts 3 to 4.
  UpdateAnalogFilters(d, PotReply(3, true).data(), true);
  EXPECT_EQ(d.effective_override, 4);
  // 24 steps of 4 lead from 4 to 100. The potentiometer still reads 3, yet the filter's value
  // returns only on the reply after that.
  for (int i = 0; i < 24; ++i) UpdateAnalogFilters(d, PotReply(3, false).data(), true);
  EXPECT_EQ(d.effective_override, 100);
  UpdateAnalogFilters(d, PotReply(3, false).data(), true);
  EXPECT_EQ(d.effective_override, 3);
}

TEST(FeedOverride, PotOnFollowsThePotentiometerAndAnalogFiltersAlways) {
  AnalogDecoder d;
  for (int i = 0; i < 20; ++i) UpdateAnalogFilters(d, PotReply(600, i >= 10, 250).data(), true);
  EXPECT_EQ(d.filtered_analog0, 250) << "the analog filter runs during a ramp-down too";
  // A new decoder is needed, because the ramp-down has moved the override of the first one away
  // from the potentiometer.
  AnalogDecoder e;
  for (int i = 0; i < 20; ++i) UpdateAnalogFilters(e, PotReply(600, false).data(), true);
  EXPECT_EQ(e.effective_override, 600);
}

TEST(DecodePositions, StepsBecomeMillimetresAndAMachineTargetFreezesItsAxis) {
  const uint16_t spm[5] = {320, 320, 400, 100, 0};
  Frame reply = Reply(1);
  const int32_t work[5] = {3200, -1600, 400, 5, 999};
  const int32_t machine[5] = {-32000, 160, 800, 1, 999};
  // Both blocks hold five 32-bit step counts, work from byte 5 and machine from byte 25. They
  // decode to mm[0..4] and mm[5..9].
  for (int i = 0; i < 5; ++i) {
    frame::PutI32(reply.data(), 5 + 4 * static_cast<size_t>(i), work[i]);
    frame::PutI32(reply.data(), 25 + 4 * static_cast<size_t>(i), machine[i]);
  }
  frame::PutI32(reply.data(), 58, 1234);
  frame::PutI32(reply.data(), 62, -7);
  reply = Sealed(reply);
  uint8_t request[110] = {};
  request[frame::req::kMachineTargetBits] = 0x02;  // Y targets a machine coordinate

  DecodedPositions p;
  // Y's machine count of 160 would decode to 0.5, so a surviving 42 proves the freeze. Its work
  // position is still updated, to -1600 / 320 = -5.
  p.mm[6] = 42.0;  // Y's last machine position
  p.mm[4] = p.mm[9] = 8.0;
  DecodePositions(p, reply.data(), request, spm);
  EXPECT_DOUBLE_EQ(p.mm[0], 10.0);
  EXPECT_DOUBLE_EQ(p.mm[1], -5.0);
  EXPECT_DOUBLE_EQ(p.mm[2], 1.0);
  EXPECT_DOUBLE_EQ(p.mm[3], 0.05);
  EXPECT_DOUBLE_EQ(p.mm[5], -100.0);
  EXPECT_DOUBLE_EQ(p.mm[6], 42.0) << "frozen while its machine-target bit is set";
  EXPECT_DOUBLE_EQ(p.mm[7], 2.0);
  EXPECT_DOUBLE_EQ(p.mm[4], 8.0) << "0 steps per mm keeps the last position";
  EXPECT_DOUBLE_EQ(p.mm[9], 8.0);
  EXPECT_EQ(p.executed_line, 1234);
  EXPECT_EQ(p.current_line, -7);
}
