// The card address text: four decimal numbers of 0 to 255 become the
// address with the first number in the lowest byte; anything else is 0.
#include "card_link_state_win.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct IpCase {
  const char* text;
  uint32_t address;
};

void PrintTo(const IpCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class CardAddressText : public testing::TestWithParam<IpCase> {};

TEST_P(CardAddressText, ParsesToNetworkOrder) { EXPECT_EQ(ParseIpv4Text(GetParam().text), GetParam().address); }

INSTANTIATE_TEST_SUITE_P(Cases, CardAddressText,
                         testing::Values(IpCase{"127.0.0.1", 0x0100007Fu}, IpCase{"169.254.1.1", 0x0101FEA9u},
                                         IpCase{"255.255.255.255", 0xFFFFFFFFu}, IpCase{"0.0.0.0", 0u},
                                         IpCase{"1.2.3.4x", 0x04030201u},  // trailing text is not read
                                         IpCase{"256.1.1.1", 0u}, IpCase{"1.2.3", 0u}, IpCase{"1..2.3", 0u},
                                         IpCase{"a.b.c.d", 0u}, IpCase{"", 0u},
                                         IpCase{"99999999999.1.1.1", 0u}, IpCase{"-1.2.3.4", 0u}));

TEST(CardLinkState, AddressTextIsTheBuildTimeAddress) {
  EXPECT_STREQ(CardLinkState().CardIpText, ORVIK_CARD_IP_TEXT);
  EXPECT_EQ(ParseCardIpAddress(), ParseIpv4Text(ORVIK_CARD_IP_TEXT));
  EXPECT_NE(ParseCardIpAddress(), 0u);
}

TEST(CardLinkState, NullTextIsNoAddress) { EXPECT_EQ(ParseIpv4Text(nullptr), 0u); }

}  // namespace
