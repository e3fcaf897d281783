/*
 * Runs ParseIpv4Text over a table of texts and compares its verdict and, for an accepted text, the
 * four bytes in reading order. After a refusal the output is not looked at, so nothing here fixes
 * what it then holds.
 */
#include "ipv4_text.h"

#include <gtest/gtest.h>

TEST(Ipv4Text, AcceptsOnlyFourDecimalParts) {
  struct Case {
    const char* text;
    bool ok;
    uint8_t bytes[4];
  };
  const Case cases[] = {
      {"169.254.1.1", true, {169, 254, 1, 1}},
      {"127.0.0.1", true, {127, 0, 0, 1}},
      {"0.0.0.0", true, {0, 0, 0, 0}},
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {"", false, {}},
      {"127.1", false, {}},
      {"256.1.1.1", false, {}},
      {"1.2.3.4.5", false, {}},
      {"1.2.3.", false, {}},
      {" 1.2.3.4", false, {}},
      {"1.2.3.4 ", false, {}},
      {"0x7f.0.0.1", false, {}},
      {"1..3.4", false, {}},
      {"1.2.3.0004", false, {}},
      {"-1.2.3.4", false, {}},
      {"card", false, {}},
  };
  for (const Case& c : cases) {
    uint8_t out[4] = {};
    EXPECT_EQ(ParseIpv4Text(c.text, out), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.bytes[i]) << c.text;
    }
  }
  // A null pointer must be refused as malformed text is, not read.
  uint8_t out[4];
  EXPECT_FALSE(ParseIpv4Text(nullptr, out));
}
