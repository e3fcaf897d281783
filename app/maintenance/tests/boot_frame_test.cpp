/*
 * Checks the boot loader's frame code, its two CRCs and its XTEA block cipher against results
 * reached by another road. Random and edge-case input goes through the code under test and through
 * small reference versions in the unnamed namespace, and the two must agree; published values pin
 * both to the outside world. Frame tests build a request, compare it byte by byte with one written
 * out by position, then seal it and damage it. Reply tests run the other way, from hand-made
 * frames to the meaning read out of them. Random input comes from fixed seeds, so a failure
 * repeats on the next run.
 */
#include "boot_frame.h"
#include "crc_xtea.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const uint8_t* Text(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Table-driven CRCs built here from the polynomials, a different road to the
// same numbers than the bitwise code under test.
uint16_t TableCrc16Modbus(const uint8_t* data, size_t length) {
  // The table is filled on the first call and kept for later ones. The plain ready flag is enough
  // for tests on one thread; calls from several threads would need a lock.
  static uint16_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
      table[n] = static_cast<uint16_t>(c);
    }
    ready = true;
  }
  uint32_t crc = 0xFFFF;
  // Low bits leave first, so the low byte of crc picks the entry. Entries are 16 bits wide and crc
  // starts at 0xFFFF, so the 32-bit variable never holds more than 16 bits and the final cast
  // loses nothing.
  for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFF];
  return static_cast<uint16_t>(crc);
}

uint32_t TableCrc32(const uint8_t* data, size_t length) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      table[n] = c;
    }
    ready = true;
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFF];
  // The final inversion is what turns the untouched start value 0xFFFFFFFF into 0 for empty input.
  // The 16-bit CRC above has no such step and gives 0xFFFF.
  return ~crc;
}

// XTEA written out from its definition in 64-bit arithmetic reduced by hand
// modulo 2^32, with the key schedule taken from the round number (the sum
// before round i is i * delta): nothing shared with the code under test.
void ReferenceXtea(uint32_t block[2], const uint32_t key[4], bool decipher) {
  const uint64_t kMod = 1ull << 32;
  const uint64_t delta = 0x9E3779B9ull;
  // Half a round's mixing of the other word. The shifted value is reduced before the XOR because
  // in 64 bits the four bits pushed out at the top would otherwise survive and change the sum.
  auto mix = [&](uint64_t v) { return ((((v << 4) % kMod) ^ (v >> 5)) + v) % kMod; };
  uint64_t v0 = block[0];
  uint64_t v1 = block[1];
  if (!decipher) {
    for (uint64_t i = 0; i < 32; ++i) {
      const uint64_t before = (i * delta) % kMod;
      const uint64_t after = ((i + 1) * delta) % kMod;
      // The order matters: v0 is updated from the old v1, then v1 from the new v0 with the sum
      // already moved on by delta. In round 0 the first half uses sum 0 and key[0], the second
      // uses 0x9E3779B9 and the key word chosen by its bits 11 and 12.
      v0 = (v0 + (mix(v1) ^ ((before + key[before % 4]) % kMod))) % kMod;
      v1 = (v1 + (mix(v0) ^ ((after + key[(after >> 11) % 4]) % kMod))) % kMod;
    }
  } else {
    // The counter is unsigned, so the test comes before the decrement: the body sees 31 down to 0,
    // and the loop ends without i >= 0, which would hold forever.
    for (uint64_t i = 32; i-- > 0;) {
      const uint64_t before = (i * delta) % kMod;
      const uint64_t after = ((i + 1) * delta) % kMod;
      // Exact reverse of enciphering: v1 is undone first, while v0 still has the value that was
      // mixed into it. Adding kMod before subtracting keeps the unsigned result from dropping
      // below zero, as the subtracted term is always less than 2^32.
      v1 = (v1 + kMod - (mix(v0) ^ ((after + key[(after >> 11) % 4]) % kMod))) % kMod;
      v0 = (v0 + kMod - (mix(v1) ^ ((before + key[before % 4]) % kMod))) % kMod;
    }
  }
  block[0] = static_cast<uint32_t>(v0);
  block[1] = static_cast<uint32_t>(v1);
}

// Builds a frame from position and value pairs. Positions are not checked and must lie inside the
// frame; if one is given twice, the later value stays. Bytes not listed keep what a
// default-constructed BootFrame holds, and the comparisons below count on that.
BootFrame FrameOf(std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  BootFrame f;
  for (const auto& [at, value] : bytes) f.Bytes[at] = value;
  return f;
}

// Works on its own copy, so a freshly built frame can be sealed inside an expression.
BootFrame Sealed(BootFrame f) {
  SealBootFrame(f);
  return f;
}

std::string Hex(const BootFrame& f) {
  std::string s;
  // Room for two digits, the space and the terminating zero, which is exactly what one byte
  // prints.
  char pair[4];
  for (uint8_t b : f.Bytes) {
    std::snprintf(pair, sizeof pair, "%02X ", b);
    s += pair;
  }
  return s;
}

}  // namespace

// With length 0 the pointer must not be read, so nullptr is allowed there and the result is just
// the start value after each CRC's last step.
TEST(BootChecksums, KnownCheckValues) {
  EXPECT_EQ(Crc16ModbusOf(Text("123456789"), 9), 0x4B37);
  EXPECT_EQ(Crc32(Text("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(Text("a"), 1), 0xE8B7BE43u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u) << "an empty image has CRC 0";
  EXPECT_EQ(Crc16ModbusOf(nullptr, 0), 0xFFFF);
}

TEST(BootChecksums, AgreeWithTableDrivenCrcsOverImageSizes) {
  std::mt19937 rng(105);
  std::vector<uint8_t> data(253440);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  // The sizes sit around spots where a loop could miscount: 255 to 257 for an 8-bit counter, and
  // 253440 for a 16-bit one, which would see it as 56832.
  const size_t lengths[] = {1, 2, 7, 16, 20, 255, 256, 257, 4095, 59136, 253440};
  for (size_t n : lengths) {
    EXPECT_EQ(Crc32(data.data(), static_cast<uint32_t>(n)), TableCrc32(data.data(), n)) << n;
    EXPECT_EQ(Crc16ModbusOf(data.data(), n), TableCrc16Modbus(data.data(), n)) << n;
  }
}

TEST(BootChecksums, FrameSealCoversExactlyTwentyBytesLowByteFirst) {
  uint8_t bytes[24];
  for (int i = 0; i < 24; ++i) bytes[i] = static_cast<uint8_t>(0x30 + 7 * i);
  const uint16_t expected = TableCrc16Modbus(bytes, 20);
  uint8_t low = 0, high = 0;
  Crc16Modbus(bytes, &low, &high);
  EXPECT_EQ(low, expected & 0xFF);
  EXPECT_EQ(high, expected >> 8);

  bytes[20] ^= 0xFF;  // past the covered bytes: no change
  bytes[23] ^= 0xFF;
  uint8_t low2 = 0, high2 = 0;
  Crc16Modbus(bytes, &low2, &high2);
  EXPECT_EQ(low2, low);
  EXPECT_EQ(high2, high);
  // One bit is flipped, the seal is taken, and the same XOR puts the bit back, so each pass
  // differs from the original in a single byte.
  for (int i = 0; i < 20; ++i) {
    bytes[i] ^= 0x01;
    Crc16Modbus(bytes, &low2, &high2);
    EXPECT_TRUE(low2 != low || high2 != high) << "byte " << i << " is covered";
    bytes[i] ^= 0x01;
  }
}

TEST(BootCipher, MatchesReferenceEncipherment) {
  std::mt19937 engine(6105);
  // Captured by reference so that each call moves the one engine on; a copied engine would not
  // advance it.
  auto rng = [&engine] { return static_cast<uint32_t>(engine()); };
  // The all-ones key makes sum plus key word wrap in nearly every step. The third is the bytes 00
  // to 0F read as little-endian words, unlike the big-endian reading in PublishedVector.
  const uint32_t fixed_keys[][4] = {{0, 0, 0, 0},
                                    {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
                                    {0x03020100u, 0x07060504u, 0x0B0A0908u, 0x0F0E0D0Cu}};
  std::vector<std::array<uint32_t, 4>> keys;
  for (const auto& k : fixed_keys) keys.push_back({k[0], k[1], k[2], k[3]});
  for (int i = 0; i < 20; ++i) keys.push_back({rng(), rng(), rng(), rng()});
  for (const auto& key : keys) {
    for (int i = 0; i < 20; ++i) {
      const uint32_t plain[2] = {rng(), rng()};
      uint32_t got[2] = {plain[0], plain[1]};
      uint32_t want[2] = {plain[0], plain[1]};
      XteaEncryptBlock(got, key.data());
      ReferenceXtea(want, key.data(), false);
      ASSERT_EQ(got[0], want[0]) << std::hex << key[0] << " " << plain[0];
      ASSERT_EQ(got[1], want[1]);
      // Deciphering the tested code's own output must return the plain text, which also checks the
      // reference's reverse path.
      ReferenceXtea(got, key.data(), true);
      EXPECT_EQ(got[0], plain[0]) << "deciphers back";
      EXPECT_EQ(got[1], plain[1]);
    }
  }
}

TEST(BootCipher, PublishedVector) {
  // Key bytes 00..0F and plain text "ABCDEFGH", words taken big-endian as the
  // published vector writes them.
  const uint32_t key[4] = {0x00010203u, 0x04050607u, 0x08090A0Bu, 0x0C0D0E0Fu};
  uint32_t block[2] = {0x41424344u, 0x45464748u};
  XteaEncryptBlock(block, key);
  // An outside value: a mistake made alike in the code and in ReferenceXtea would pass the
  // comparison above but not this.
  EXPECT_EQ(block[0], 0x497DF3D0u);
  EXPECT_EQ(block[1], 0x72612CB5u);
}

TEST(BootCipher, EveryKeyWordAndHalfMatters) {
  const uint32_t key[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
  uint32_t base[2] = {0x01234567u, 0x89ABCDEFu};
  XteaEncryptBlock(base, key);
  // If the key schedule never used word w, flipping its top bit would leave the block equal to
  // base.
  for (int w = 0; w < 4; ++w) {
    uint32_t changed[4] = {key[0], key[1], key[2], key[3]};
    changed[w] ^= 0x80000000u;
    uint32_t block[2] = {0x01234567u, 0x89ABCDEFu};
    XteaEncryptBlock(block, changed);
    EXPECT_TRUE(block[0] != base[0] || block[1] != base[1]) << "key word " << w;
  }
  uint32_t swapped[2] = {0x89ABCDEFu, 0x01234567u};
  XteaEncryptBlock(swapped, key);
  EXPECT_TRUE(swapped[0] != base[0] || swapped[1] != base[1]);
}

TEST(BootFrame, LittleEndianNumbers) {
  uint8_t bytes[4];
  PutU32Le(bytes, 0x12345678u);
  EXPECT_EQ(bytes[0], 0x78);
  EXPECT_EQ(bytes[1], 0x56);
  EXPECT_EQ(bytes[2], 0x34);
  EXPECT_EQ(bytes[3], 0x12);
  EXPECT_EQ(GetU32Le(bytes), 0x12345678u);
  // The top byte has its high bit set, so 0x80 shifted left by 24 must be done unsigned; 0xFF in
  // the lowest byte shows up sign extension.
  const uint8_t high[4] = {0xFF, 0x00, 0x00, 0x80};
  EXPECT_EQ(GetU32Le(high), 0x800000FFu);
}

TEST(BootFrame, RequestsCarryMarkCommandAndOnlyTheirParameters) {
  uint8_t data[16];
  for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
  // Upload layout: mark 0x1C, command character, 16 data bytes at 2 to 17, then the last two
  // arguments at 18 and 19.
  BootFrame upload_bytes = FrameOf({{0, 0x1C}, {1, '3'}, {18, 1}, {19, 1}});
  for (int i = 0; i < 16; ++i) upload_bytes.Bytes[2 + i] = data[i];
  BootFrame last_upload = upload_bytes;
  last_upload.Bytes[18] = 0;
  last_upload.Bytes[19] = 0;

  struct Case {
    const char* name;
    BootFrame built;
    BootFrame expected;
  };
  // The expected frames set nothing at 20 and 21, so the builders leave sealing to a separate
  // step. In the check request the length 59136 is 0xE700 and goes low byte first into bytes 2 to
  // 5 as 00 E7 00 00, followed by the CRC in bytes 6 to 9 as 26 39 F4 CB.
  const Case cases[] = {
      {"probe", MakeBootRequest(BootCommand::Probe), FrameOf({{0, 0x1C}, {1, '0'}})},
      {"attach", MakeBootRequest(BootCommand::Attach), FrameOf({{0, 0x1C}, {1, '1'}})},
      {"ready", MakeReadyRequest(), FrameOf({{0, 0x1C}, {1, '2'}, {2, 1}})},
      {"start", MakeBootRequest(BootCommand::Start), FrameOf({{0, 0x1C}, {1, '4'}})},
      {"upload, more follow", MakeUploadRequest(data, 1, true), upload_bytes},
      {"upload, last", MakeUploadRequest(data, 0, false), last_upload},
      {"check", MakeImageCheckRequest(59136, 0xCBF43926u),
       FrameOf({{0, 0x1C}, {1, '8'}, {2, 0x00}, {3, 0xE7}, {4, 0x00}, {5, 0x00},
                {6, 0x26}, {7, 0x39}, {8, 0xF4}, {9, 0xCB}})},
      {"read back, first", MakeReadBackRequest(3), FrameOf({{0, 0x1C}, {1, '7'}, {2, 3}})},
      {"read back, next", MakeReadBackRequest(2), FrameOf({{0, 0x1C}, {1, '7'}, {2, 2}})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(c.built), Hex(c.expected)) << c.name;
  }
}

TEST(BootFrame, SealIsValidAndAnyDamageIsSeen) {
  const BootFrame frames[] = {Sealed(MakeBootRequest(BootCommand::Probe)), Sealed(MakeImageCheckRequest(1, 2))};
  for (const BootFrame& f : frames) {
    EXPECT_TRUE(BootFrameSealIsValid(f)) << Hex(f);
    const uint16_t crc = TableCrc16Modbus(f.Bytes, 20);
    EXPECT_EQ(f.Bytes[20], crc & 0xFF);
    EXPECT_EQ(f.Bytes[21], crc >> 8);
    // Runs over the seal bytes too. A frame byte that neither the CRC nor the seal reached would
    // fail here.
    for (size_t at = 0; at < kBootFrameSize; ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        BootFrame damaged = f;
        damaged.Bytes[at] = static_cast<uint8_t>(damaged.Bytes[at] ^ (1u << bit));
        EXPECT_FALSE(BootFrameSealIsValid(damaged)) << "byte " << at << " bit " << bit;
      }
    }
  }
  // This needs a frame whose two seal bytes differ; equal ones would swap into the same valid
  // frame.
  BootFrame swapped = frames[0];
  std::swap(swapped.Bytes[20], swapped.Bytes[21]);
  EXPECT_FALSE(BootFrameSealIsValid(swapped)) << "high byte first is not the seal";
}

TEST(BootFrame, ResealAfterChangedParameters) {
  BootFrame f = Sealed(MakeReadBackRequest(3));
  f.Bytes[2] = 2;
  EXPECT_FALSE(BootFrameSealIsValid(f));
  // Sealing again must depend on the first 20 bytes only and overwrite the old seal.
  SealBootFrame(f);
  EXPECT_TRUE(BootFrameSealIsValid(f));
}

TEST(BootFrame, BusyDependsOnMode) {
  struct Case {
    const char* name;
    BootFrame reply;
    bool busy_ordinary;
    bool busy_read_back;
  };
  // In ordinary mode busy means bytes 0 to 3 are all 1, whatever follows. In read-back mode only
  // byte 16 equal to 0xFF counts, so the same reply can be busy in one mode and a normal answer in
  // the other.
  const Case cases[] = {
      {"01 01 01 01", FrameOf({{0, 1}, {1, 1}, {2, 1}, {3, 1}}), true, false},
      {"01 01 01 01, rest set", FrameOf({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 9}, {19, 9}}), true, false},
      {"01 01 01 00", FrameOf({{0, 1}, {1, 1}, {2, 1}}), false, false},
      {"00 01 01 01", FrameOf({{1, 1}, {2, 1}, {3, 1}}), false, false},
      {"echo '3'", FrameOf({{1, '3'}}), false, false},
      {"status FF", FrameOf({{0, 0x12}, {16, 0xFF}}), false, true},
      {"01 01 01 01 and status FF", FrameOf({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {16, 0xFF}}), true, true},
      {"status FE", FrameOf({{16, 0xFE}}), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsBusyBootReply(c.reply, BootExchangeMode::Ordinary), c.busy_ordinary) << c.name;
    EXPECT_EQ(IsBusyBootReply(c.reply, BootExchangeMode::ReadBack), c.busy_read_back) << c.name;
  }
}

TEST(BootFrame, RepliesAreReadAsTheLoaderMeansThem) {
  EXPECT_TRUE(BootReplyEchoes(FrameOf({{1, '0'}}), BootCommand::Probe));
  EXPECT_FALSE(BootReplyEchoes(FrameOf({{1, '2'}}), BootCommand::Probe));
  EXPECT_FALSE(BootReplyEchoes(FrameOf({{0, '0'}}), BootCommand::Probe)) << "byte 1 carries the echo";

  // Only the exact value 1 in byte 3 asks for enciphered pages. Byte 2, where the ready request
  // carries its own 1, must not be mistaken for it.
  EXPECT_TRUE(ReadyReplyWantsEncipheredPages(FrameOf({{1, '2'}, {3, 1}})));
  EXPECT_FALSE(ReadyReplyWantsEncipheredPages(FrameOf({{1, '2'}, {3, 0}})));
  EXPECT_FALSE(ReadyReplyWantsEncipheredPages(FrameOf({{1, '2'}, {3, 2}})));
  EXPECT_FALSE(ReadyReplyWantsEncipheredPages(FrameOf({{1, '2'}, {2, 1}})));

  struct Case {
    BootFrame reply;
    ImageCheckVerdict verdict;
  };
  // The echo in byte 1 is judged before the result in byte 2: a reply echoing '0' with a 1 behind
  // it is NotSupported, not Verified. Once '8' is echoed, 1 is the sole success and other values
  // mean Failed.
  const Case cases[] = {
      {FrameOf({{1, '8'}, {2, 1}}), ImageCheckVerdict::Verified},
      {FrameOf({{1, '8'}, {2, 0}}), ImageCheckVerdict::Failed},
      {FrameOf({{1, '8'}, {2, 2}}), ImageCheckVerdict::Failed},
      {FrameOf({{1, '8'}, {2, 0xFF}}), ImageCheckVerdict::Failed},
      {FrameOf({{1, '0'}, {2, 1}}), ImageCheckVerdict::NotSupported},
      {FrameOf({{1, 0}}), ImageCheckVerdict::NotSupported},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadImageCheckReply(c.reply), c.verdict) << Hex(c.reply);
}
