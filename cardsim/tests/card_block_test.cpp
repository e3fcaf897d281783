// Block records and requests read as the card reads them; the record layout
// is written out here with literal offsets, apart from the simulator's own.
#include "card_block.h"

#include <gtest/gtest.h>

#include <cstring>

namespace cardsim {
namespace {

template <typename T>
void Put(uint8_t* at, T v) {
  std::memcpy(at, &v, sizeof v);  // the test machines are little-endian, as the wire is
}

TEST(CardBlockTest, RecordFieldsLandWhereTheWireCarriesThem) {
  BlockRecordBytes rec{};
  rec[0] = 1;
  rec[1] = 0;
  Put<uint16_t>(&rec[4], 18000);
  Put<double>(&rec[8], 1500.25);  // low bytes of the double are not zero
  rec[132] = 1;
  rec[133] = 0;
  rec[134] = 1;
  Put<int32_t>(&rec[136], -3200);
  Put<int32_t>(&rec[140], 6400);
  Put<int32_t>(&rec[144], -160);
  Put<uint32_t>(&rec[148], 9600);
  Put<uint32_t>(&rec[152], 1000);
  Put<uint32_t>(&rec[156], 900);
  Put<uint16_t>(&rec[160], 8000);
  Put<uint16_t>(&rec[162], 266);
  Put<uint16_t>(&rec[164], 300);
  Put<int32_t>(&rec[168], 41);
  CardBlock b = CardBlockFromRecord(7, rec.data());

  Frame req{};
  Put<uint32_t>(&req[1], 7);
  req[5] = 1;
  req[6] = 0;
  Put<int32_t>(&req[7], -3200);
  Put<uint16_t>(&req[13], 8000);
  Put<int32_t>(&req[17], 6400);
  Put<uint16_t>(&req[21], 266);
  Put<uint16_t>(&req[25], 300);
  Put<int32_t>(&req[27], -160);
  Put<uint32_t>(&req[31], 1000);
  Put<uint32_t>(&req[37], 9600);
  Put<uint32_t>(&req[41], 900);
  req[57] = rec[8];
  req[58] = rec[9];
  Put<uint16_t>(&req[59], 18000);
  req[90] = 0x05;
  Put<int32_t>(&req[91], 41);
  EXPECT_EQ(BlockFromRequest(req), b);
  EXPECT_EQ(FirstBlockDifference(BlockFromRequest(req), b), "");
}

TEST(CardBlockTest, NamesTheFirstFieldThatDiffers) {
  CardBlock a;
  struct Case {
    void (*change)(CardBlock&);
    const char* name;
  } cases[] = {
      {[](CardBlock& b) { b.index = 1; }, "index"},
      {[](CardBlock& b) { b.target[2] = 1; }, "target Z"},
      {[](CardBlock& b) { b.exit_rate = 1; }, "exit rate"},
      {[](CardBlock& b) { b.feed_raw[1] = 1; }, "feed bytes"},
      {[](CardBlock& b) { b.directions = 2; }, "directions"},
      {[](CardBlock& b) { b.block_number = -1; }, "block number"},
  };
  for (const Case& c : cases) {
    CardBlock b = a;
    c.change(b);
    EXPECT_EQ(FirstBlockDifference(b, a), c.name);
  }
}

}  // namespace
}  // namespace cardsim
