/*
 * Checks FrameCrc16 against two fixed results, one for binary zeros and one for text.
 */
#include "frame_crc.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(FrameCrc, KnownVectors) {
  uint8_t zeros[108] = {};
  EXPECT_EQ(FrameCrc16(zeros, sizeof zeros), 0x0374);
  const char* digits = "123456789";
  EXPECT_EQ(FrameCrc16(reinterpret_cast<const uint8_t*>(digits), std::strlen(digits)), 0x4B37);
}
