/*
 * Exercises the link's shared state, holding LinkLock while its setters and getters run. An axis
 * or item number outside its range is ignored on writing and reads back as zero.
 */
#include "link_state.h"

#include <gtest/gtest.h>

#include "program_link.h"

TEST(LinkState, StepsPerMmOfXyzAlsoGoOutOnTheSettingsChannel) {
  LinkLock lock;
  const uint16_t item10 = LinkStoredSetting(10);
  LinkSetStepsPerMm(0, 400);
  // Axis 0 lands in item 8 and axis 2 in item 10, so this 250 must replace the value read into
  // item10 above.
  LinkSetStepsPerMm(2, 250);
  LinkSetStepsPerMm(4, 100);
  LinkSetStepsPerMm(5, 999);
  EXPECT_EQ(LinkStepsPerMm(0), 400);
  EXPECT_EQ(LinkStoredSetting(8), 400);
  EXPECT_EQ(LinkStoredSetting(10), 250);
  EXPECT_NE(item10, 250);
  EXPECT_EQ(LinkStepsPerMm(4), 100);
  EXPECT_EQ(LinkStepsPerMm(5), 0);
  // The state outlives this test, so the changed axes go back to 320 for the tests that follow.
  LinkSetStepsPerMm(0, 320);
  LinkSetStepsPerMm(2, 320);
  LinkSetStepsPerMm(4, 320);
}

TEST(LinkState, SettingItemsOutsideTheChannelAreIgnored) {
  LinkLock lock;
  uint16_t before[kSettingsItemCount + 1];
  for (int n = 1; n <= kSettingsItemCount; ++n) before[n] = LinkStoredSetting(n);
  LinkStoreSetting(0, 5);
  LinkStoreSetting(32, 5);
  LinkStoreSetting(-1, 5);
  EXPECT_EQ(LinkStoredSetting(0), 0);
  EXPECT_EQ(LinkStoredSetting(32), 0);
  for (int n = 1; n <= kSettingsItemCount; ++n) EXPECT_EQ(LinkStoredSetting(n), before[n]) << "item " << n;
}

TEST(ProgramLink, AnnounceWritesTheCountAndRaisesTheNewProgramFlag) {
  ProgramLinkAnnounce(0x00012345);
  LinkLock lock;
  const uint8_t* r = LinkRequest();
  EXPECT_EQ(frame::GetU32(r, frame::req::kBlockField), 0x00012345u);
  EXPECT_TRUE(r[frame::req::kCardFlags] & frame::req::kFlagNewProgram);
}
