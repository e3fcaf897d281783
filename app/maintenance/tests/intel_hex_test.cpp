/*
 * Drives the Intel HEX reader with texts put together record by record and compares image, length,
 * error and line number. Small builders make the records with their own checksum arithmetic, and
 * the first test holds them against sums worked out by hand, since nearly all later cases rest on
 * them. Tables of good and bad files follow, then two seeded random tests: one damages a good
 * file, the other compares the reader with a simple map of address to byte. The last tests read
 * real files from a temporary folder and check the messages a user sees.
 */
#include "intel_hex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A record line built the way a linker writes one; the checksum is the two's
// complement of the byte sum, worked out here independently of the reader.
std::string Rec(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data, size_t count_field) {
  // The count byte comes from count_field and not from the data, so a test can build a record
  // whose count is wrong but whose checksum fits.
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(count_field), static_cast<uint8_t>(offset >> 8),
                                static_cast<uint8_t>(offset & 0xFF), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  // The outer modulo matters when the sum is a multiple of 256: 0x100 - 0 would be 0x100 and must
  // become 00. The end record sums to 1 and gets FF.
  bytes.push_back(static_cast<uint8_t>((0x100 - sum % 0x100) % 0x100));
  std::string line = ":";
  // Two hex digits and the terminating NUL.
  char pair[3];
  for (uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    line += pair;
  }
  return line;
}

// The normal case, with count and data in agreement. The count is one byte, so data must not
// exceed 255 bytes.
std::string Rec(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data) {
  return Rec(type, offset, data, data.size());
}

std::string Data(uint16_t offset, const std::vector<uint8_t>& data) { return Rec(0x00, offset, data); }
// The two data bytes are the upper half of a 32-bit address, high byte first: 0x0001 sets the base
// to 0x10000.
std::string Linear(uint16_t upper) { return Rec(0x04, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)}); }
// A segment counts in steps of 16 bytes, so 0x1000 sets the same base, 0x10000, as Linear(0x0001).
std::string Segment(uint16_t segment) {
  return Rec(0x02, 0, {static_cast<uint8_t>(segment >> 8), static_cast<uint8_t>(segment)});
}
// Holds no line end; each test adds the ending it wants to try, or none.
const std::string kEnd = ":00000001FF";

// A colon followed by n copies of one digit.
std::string Digits(size_t n, char digit) {
  // Builds n + 1 digits and then turns the first into the colon, which leaves n digits.
  std::string line(n + 1, digit);
  line[0] = ':';
  return line;
}

// Counts up from first and wraps after 255, so neighbouring bytes differ and a shifted record
// would show.
std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// Data records of 16 bytes covering [0, end), with the extended linear
// records they need, as a full-size firmware file would look.
std::string ImageUpTo(uint32_t end) {
  std::string text;
  // No address shifted right by 16 gives this value, so the first pass writes a linear record even
  // for base 0.
  uint32_t upper = 0xFFFFFFFF;
  for (uint32_t a = 0; a < end; a += 16) {
    if (a >> 16 != upper) {
      upper = a >> 16;
      text += Linear(static_cast<uint16_t>(upper)) + "\n";
    }
    // The last record may be short: for end 0x3DE01 it holds the single byte at 0x3DE00.
    const uint32_t n = end - a < 16 ? end - a : 16;
    text += Data(static_cast<uint16_t>(a & 0xFFFF), std::vector<uint8_t>(n, 0x5A)) + "\n";
  }
  return text;
}

// The outputs are optional; a test that cares just about the verdict passes none and the locals
// take them.
HexReadResult Parse(const std::string& text, FlashImage* image = nullptr, uint32_t* length = nullptr) {
  FlashImage local_image;
  uint32_t local_length = 0;
  return ParseIntelHexImage(text, image ? *image : local_image, length ? *length : local_length);
}

// Makes failure messages readable. A new enumerator needs a case here, or it is printed as "?".
const char* ReadErrorName(HexReadError e) {
  switch (e) {
    case HexReadError::None: return "None";
    case HexReadError::FileNotOpened: return "FileNotOpened";
    case HexReadError::FileTooLarge: return "FileTooLarge";
    case HexReadError::CorruptLine: return "CorruptLine";
    case HexReadError::ChecksumFailed: return "ChecksumFailed";
    case HexReadError::AddressOutsideFlash: return "AddressOutsideFlash";
    case HexReadError::OverlappingData: return "OverlappingData";
    case HexReadError::SegmentCrossing: return "SegmentCrossing";
    case HexReadError::DataAfterEnd: return "DataAfterEnd";
    case HexReadError::EndRecordMissing: return "EndRecordMissing";
    case HexReadError::NoData: return "NoData";
    case HexReadError::DoesNotFit: return "DoesNotFit";
  }
  return "?";
}

}  // namespace

TEST(IntelHexRecords, TestBuilderMatchesChecksumsWorkedOutByHand) {
  // 03+00+30+00+02+33+7A = E2, so the checksum is 100-E2 = 1E.
  EXPECT_EQ(Data(0x0030, {0x02, 0x33, 0x7A}), ":0300300002337A1E");
  // 02+00+00+04+00+01 = 07 -> F9; 02+00+00+02+10+00 = 14 -> EC.
  EXPECT_EQ(Linear(0x0001), ":020000040001F9");
  EXPECT_EQ(Segment(0x1000), ":020000021000EC");
  EXPECT_EQ(Rec(0x01, 0, {}), kEnd);
}

TEST(IntelHexReader, SmallImageLandsAtItsAddressesWithErasedGaps) {
  // The record for 0x30 comes before the one for 0x00, so the reader may not rely on rising
  // addresses.
  const std::string text = ":0300300002337A1E\r\n" + Data(0x0000, {0x0C, 0x94, 0x34, 0x00}) + "\r\n" +
                           Data(0x0100, {0xAA, 0xBB}) + "\r\n" + kEnd + "\r\n";
  FlashImage image(7, 0x00);  // any old content and size: the reader starts afresh
  // A wrong starting value, so that a length left unset would be noticed.
  uint32_t length = 99;
  const HexReadResult r = Parse(text, &image, &length);
  ASSERT_EQ(r.Error, HexReadError::None) << ReadErrorName(r.Error) << " line " << r.Line;
  ASSERT_EQ(image.size(), kFlashImageSize);
  // The last record starts at 0x100 and holds two bytes, so the length is 0x102. It is an end
  // address and includes the gaps.
  EXPECT_EQ(length, 0x0102u) << "the end of the highest record";
  EXPECT_EQ(image[0x00], 0x0C);
  EXPECT_EQ(image[0x03], 0x00);
  EXPECT_EQ(image[0x04], 0xFF) << "gap";
  EXPECT_EQ(image[0x2F], 0xFF) << "gap";
  EXPECT_EQ(image[0x30], 0x02);
  EXPECT_EQ(image[0x32], 0x7A);
  EXPECT_EQ(image[0x33], 0xFF) << "gap";
  EXPECT_EQ(image[0xFF], 0xFF) << "gap";
  EXPECT_EQ(image[0x100], 0xAA);
  EXPECT_EQ(image[0x101], 0xBB);
  // ASSERT stops at the first wrong cell instead of reporting each of the many that could follow.
  for (uint32_t a = 0x102; a < kFlashImageSize; ++a) ASSERT_EQ(image[a], 0xFF) << a;
}

TEST(IntelHexReader, ExtendedAddressesMoveTheBaseUntilTheNextOne) {
  const std::string text = Data(0x0010, {0x01}) + "\n" +                  // base 0
                           Linear(0x0001) + "\n" + Data(0x0020, {0x02}) +  // 0x10020
                           "\n" + Data(0x0021, {0x03}) + "\n" +            // base stays
                           Segment(0x2000) + "\n" + Data(0x0005, {0x04}) + // 0x20000 + 5
                           "\n" + Segment(0x0000) + "\n" + Data(0x0011, {0x05}) + "\n" + kEnd + "\n";
  FlashImage image;
  uint32_t length = 0;
  const HexReadResult r = Parse(text, &image, &length);
  ASSERT_EQ(r.Error, HexReadError::None) << ReadErrorName(r.Error) << " line " << r.Line;
  EXPECT_EQ(image[0x00010], 0x01);
  // Segment 0 has brought the base back to 0 after two other bases; otherwise this byte would lie
  // beyond 0x20000.
  EXPECT_EQ(image[0x00011], 0x05);
  EXPECT_EQ(image[0x10020], 0x02);
  EXPECT_EQ(image[0x10021], 0x03);
  EXPECT_EQ(image[0x20005], 0x04);
  // One past the highest address written, 0x20005. The last record read ends at 0x12 and must not
  // lower it.
  EXPECT_EQ(length, 0x20006u);
}

TEST(IntelHexReader, BaseStartsAtZeroForEveryFile) {
  FlashImage image;
  uint32_t length = 0;
  // The same image and length go into both calls, so a base, a byte or a length surviving from the
  // first file would show in the second.
  ASSERT_EQ(Parse(Linear(0x0002) + "\n" + Data(0, {0x11}) + "\n" + kEnd, &image, &length).Error, HexReadError::None);
  // 2 * 65536 + 1 byte.
  EXPECT_EQ(length, 0x20001u);
  ASSERT_EQ(Parse(Data(0, {0x22}) + "\n" + kEnd, &image, &length).Error, HexReadError::None);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(image[0], 0x22);
  EXPECT_EQ(image[0x20000], 0xFF) << "the first file's byte is gone";
}

TEST(IntelHexReader, RecordsThatPlaceNothingAreIgnored) {
  struct Case {
    const char* what;
    std::string record;
  };
  // The two address records of the wrong size are the tricky ones: taking the first two bytes of
  // 00 01 00 would move the base to 0x10000. The empty data record must not raise the length to
  // 0xFFF0.
  const Case cases[] = {
      {"start segment address (03)", Rec(0x03, 0, {0x00, 0x00, 0x38, 0x00})},
      {"start linear address (05)", Rec(0x05, 0, {0x00, 0x00, 0x01, 0x00})},
      {"unknown type 07", Rec(0x07, 0, {0x01})},
      {"linear address with three bytes", Rec(0x04, 0, {0x00, 0x01, 0x00})},
      {"segment address with one byte", Rec(0x02, 0, {0x10})},
      {"empty data record far out", Rec(0x00, 0xFFF0, {})},
  };
  for (const Case& c : cases) {
    FlashImage image;
    uint32_t length = 0;
    // The odd record comes first, so any effect it had on the base would move the byte meant for
    // 0x40.
    const HexReadResult r = Parse(c.record + "\n" + Data(0x0040, {0x99}) + "\n" + kEnd + "\n", &image, &length);
    EXPECT_EQ(r.Error, HexReadError::None) << c.what << ": " << ReadErrorName(r.Error);
    // 0x40 plus one byte.
    EXPECT_EQ(length, 0x41u) << c.what << ": the data stays at base 0";
    EXPECT_EQ(image[0x40], 0x99) << c.what;
  }
}

TEST(IntelHexReader, AcceptsWhatLinkersAndEditorsLeave) {
  struct Case {
    const char* what;
    std::string text;
  };
  const std::string rec = ":0300300002337a1e";  // lower case
  // Two cases sit exactly on a limit. 0xFFF0 + 16 = 0x10000 ends with the segment but does not
  // cross it. A record of 255 data bytes has 260 bytes with count, offset, type and checksum,
  // which makes 520 digits after the colon.
  const Case cases[] = {
      {"lower-case digits", rec + "\n" + kEnd + "\n"},
      {"CR LF", rec + "\r\n" + kEnd + "\r\n"},
      {"trailing blanks and CRs mixed", rec + " \r \r\n" + kEnd + "  \n"},
      {"no line feed after the last line", rec + "\n" + kEnd},
      {"blank lines", "\n\r\n   \n" + rec + "\n\n" + kEnd + "\n\n"},
      {"blank lines after the end record", rec + "\n" + kEnd + "\n \r\n\n"},
      {"an end record at another offset", rec + "\n" + Rec(0x01, 0x1234, {}) + "\n"},
      {"a record reaching the end of its segment", rec + "\n" + Data(0xFFF0, Bytes(16, 0)) + "\n" + kEnd},
      {"the largest record (255 bytes)", rec + "\n" + Data(0x1000, Bytes(255, 0)) + "\n" + kEnd + "\n"},
  };
  for (const Case& c : cases) {
    FlashImage image;
    uint32_t length = 0;
    const HexReadResult r = Parse(c.text, &image, &length);
    EXPECT_EQ(r.Error, HexReadError::None) << c.what << ": " << ReadErrorName(r.Error) << " line " << r.Line;
    EXPECT_EQ(image[0x30], 0x02) << c.what;
    EXPECT_EQ(image[0x32], 0x7A) << c.what;
  }
}

TEST(IntelHexReader, BadFilesFailAtTheirLine) {
  struct Case {
    const char* what;
    std::string text;
    // A line is judged by its form first and by its checksum next. A count that disagrees with the
    // data is reported as ChecksumFailed, even where the bytes add up correctly, as in the line of
    // 260 zeros.
    HexReadError error;
    // Counted from 1. It is 0 for verdicts on the whole file, such as a missing end record or an
    // image that does not fit, because no single line is to blame.
    uint32_t line;
  };
  const std::string good = Data(0, {0x01, 0x02});
  std::string bad_checksum = good;
  // Swaps the last digit for another valid one, so the line stays well formed and fails by its sum
  // alone: FB becomes F0.
  bad_checksum.back() = bad_checksum.back() == '0' ? '1' : '0';
  // The computed line numbers come from ImageUpTo(0x3DE01): 0x3DE00 / 16 = 15840 full records, one
  // record with the last byte and four linear records, 15845 lines in all. A bad line directly
  // after them is 15846, and data behind one more address record is 15847. Both cases show that an
  // error in a line comes before the verdict that the image is too long, which is given at the end
  // of the file.
  const Case cases[] = {
      {"no colon", "0300300002337A1E\n", HexReadError::CorruptLine, 1},
      {"leading blank", " :0300300002337A1E\n", HexReadError::CorruptLine, 1},
      {"ten characters", ":00000001F\n", HexReadError::CorruptLine, 1},
      {"colon only", ":\n", HexReadError::CorruptLine, 1},
      {"even length", good + "\n:0300300002337A1E0\n", HexReadError::CorruptLine, 2},
      {"261 bytes", Digits(522, '0') + "\n", HexReadError::CorruptLine, 1},
      {"ten megabytes on one line", Digits(10u * 1024u * 1024u, 'A') + "\n", HexReadError::CorruptLine, 1},
      {"letter G", ":03003000G2337A1E\n", HexReadError::CorruptLine, 1},
      {"digit in the checksum", ":0300300002337A1x\n", HexReadError::CorruptLine, 1},
      {"inner blank", ":030030000233 A1E\n", HexReadError::CorruptLine, 1},
      {"NUL byte", std::string(":03003000") + '\0' + "2337A1E\n", HexReadError::CorruptLine, 1},
      {"UTF-8 byte", ":03003000\xC3\xA7" "337A1E\n", HexReadError::CorruptLine, 1},
      {"tab at the end", good + "\t\n", HexReadError::CorruptLine, 1},
      {"CR alone as line end", good + "\r" + kEnd + "\r", HexReadError::CorruptLine, 1},
      {"wrong checksum", good + "\n" + bad_checksum + "\n", HexReadError::ChecksumFailed, 2},
      {"count 16 with 15 data bytes", Rec(0x00, 0, Bytes(15, 0), 16) + "\n", HexReadError::ChecksumFailed, 1},
      {"count 1 with 2 data bytes", Rec(0x00, 0, {1, 2}, 1) + "\n", HexReadError::ChecksumFailed, 1},
      {"260 bytes of zeros", Digits(520, '0') + "\n", HexReadError::ChecksumFailed, 1},
      {"end record with a bad sum", good + "\n:00000001FE\n", HexReadError::ChecksumFailed, 2},
      {"data past the flash end", Linear(0x0003) + "\n" + Data(0xFFF0, Bytes(16, 0)) + "\n" + Linear(0x0004) +
                                      "\n" + Data(0x0000, {0x01}) + "\n" + kEnd,
       HexReadError::AddressOutsideFlash, 4},
      {"upper address 0x0004", good + "\n" + Linear(0x0004) + "\n" + Data(0x0000, {0x01}) + "\n" + kEnd,
       HexReadError::AddressOutsideFlash, 3},
      {"segment 0x4000", Segment(0x4000) + "\n" + Data(0, {0x01}) + "\n", HexReadError::AddressOutsideFlash, 2},
      {"highest base, offset and count", Linear(0xFFFF) + "\n" + Data(0xFF00, Bytes(255, 0)) + "\n",
       HexReadError::AddressOutsideFlash, 2},
      {"past the flash before a short image check", ImageUpTo(0x3DE01) + Linear(0x0004) + "\n" + Data(0, {1, 2}) + "\n",
       HexReadError::AddressOutsideFlash, static_cast<uint32_t>(0x3DE00 / 16 + 1 + 4 + 2)},
      {"a record running past its segment", Data(0x0000, {1}) + "\n" + Data(0xFFF8, Bytes(16, 0)) + "\n" + kEnd,
       HexReadError::SegmentCrossing, 2},
      {"a record running past its segment under a linear base",
       Linear(0x0001) + "\n" + Data(0xFFFF, {1, 2}) + "\n" + kEnd, HexReadError::SegmentCrossing, 2},
      {"a record running past its segment under a segment base",
       Segment(0x1000) + "\n" + Data(0xFFF0, Bytes(17, 0)) + "\n" + kEnd, HexReadError::SegmentCrossing, 2},
      {"the largest record from the last offset", Data(0xFFFF, Bytes(255, 0)) + "\n" + kEnd,
       HexReadError::SegmentCrossing, 1},
      {"other bytes at an address already written",
       Data(0x0010, {1, 2, 3, 4}) + "\n" + Data(0x0012, {3, 9}) + "\n" + kEnd + "\n", HexReadError::OverlappingData,
       2},
      {"the same address through another base", Data(0x0010, {1}) + "\n" + Segment(0x0001) + "\n" +
                                                    Data(0x0000, {0xFF}) + "\n",
       HexReadError::OverlappingData, 3},
      {"no end record", good + "\n", HexReadError::EndRecordMissing, 0},
      {"cut inside the last record", good + "\n" + kEnd.substr(0, 6), HexReadError::CorruptLine, 2},
      {"cut before the end record", good + "\n" + good + "\n", HexReadError::EndRecordMissing, 0},
      {"empty file", "", HexReadError::EndRecordMissing, 0},
      {"blank lines only", "\n\r\n  \n", HexReadError::EndRecordMissing, 0},
      {"an end record with a count", good + "\n" + Rec(0x01, 0, {0x00}) + "\n", HexReadError::CorruptLine, 2},
      {"data after the end record", good + "\n" + kEnd + "\n" + good + "\n", HexReadError::DataAfterEnd, 3},
      {"a second end record", good + "\n" + kEnd + "\n\n" + kEnd + "\n", HexReadError::DataAfterEnd, 4},
      {"garbage after the end record", good + "\n" + kEnd + "\nthis is not read\n", HexReadError::DataAfterEnd, 3},
      {"end record only", kEnd + "\n", HexReadError::NoData, 0},
      {"data after the end record only", kEnd + "\n" + good + "\n", HexReadError::DataAfterEnd, 2},
      {"address records and empty data records only",
       Linear(0x0001) + "\n" + Rec(0x00, 0x1000, {}) + "\n" + kEnd + "\n", HexReadError::NoData, 0},
      {"one byte above the application area", ImageUpTo(0x3DE01) + kEnd + "\n", HexReadError::DoesNotFit, 0},
      {"a single byte at the last flash address", Linear(0x0003) + "\n" + Data(0xFFFF, {0x00}) + "\n" + kEnd,
       HexReadError::DoesNotFit, 0},
      {"too long, then a bad line", ImageUpTo(0x3DE01) + ":zz\n", HexReadError::CorruptLine,
       static_cast<uint32_t>(0x3DE00 / 16 + 1 + 4 + 1)},
  };
  for (const Case& c : cases) {
    FlashImage image;
    uint32_t length = 0;
    const HexReadResult r = Parse(c.text, &image, &length);
    EXPECT_EQ(r.Error, c.error) << c.what << ": got " << ReadErrorName(r.Error);
    EXPECT_EQ(r.Line, c.line) << c.what;
    // Callers can index the whole flash range even after a failure, however early the reader gave
    // up.
    EXPECT_EQ(image.size(), kFlashImageSize) << c.what;
  }
}

TEST(IntelHexReader, ApplicationAreaEndsAt253440) {
  FlashImage image;
  uint32_t length = 0;
  // The exact upper limit: an image that fills the area completely is accepted, while the table
  // above refuses one byte more.
  const HexReadResult r = Parse(ImageUpTo(kApplicationAreaSize) + kEnd + "\n", &image, &length);
  ASSERT_EQ(r.Error, HexReadError::None) << ReadErrorName(r.Error) << " line " << r.Line;
  EXPECT_EQ(length, 253440u);
  EXPECT_EQ(image[253439], 0x5A);
  // The first address behind the application area stays erased.
  EXPECT_EQ(image[253440], 0xFF);
}

TEST(IntelHexReader, RepeatedIdenticalDataIsNoConflict) {
  FlashImage image;
  uint32_t length = 0;
  const std::string text =
      Data(0x0010, {1, 2, 3, 4}) + "\n" + Data(0x0012, {3, 4, 5}) + "\n" + Data(0x0010, {1, 2, 3, 4}) + "\n" + kEnd;
  // The second record repeats 3 and 4 at 0x12 and 0x13 and adds 5 at 0x14, so the length is 0x15.
  // Overlap alone is no error; different bytes at one address are.
  const HexReadResult r = Parse(text, &image, &length);
  ASSERT_EQ(r.Error, HexReadError::None) << ReadErrorName(r.Error) << " line " << r.Line;
  EXPECT_EQ(length, 0x15u);
  EXPECT_EQ(image[0x14], 5);
}

TEST(IntelHexReader, WrittenErasedValueStillCountsAsWritten) {
  // A record may write 0xFF on purpose; a later record putting another
  // value there is a conflict even though the image byte looks erased.
  const HexReadResult r = Parse(Data(0x0000, {0xFF, 0xFF}) + "\n" + Data(0x0001, {0x00}) + "\n" + kEnd);
  // The reader therefore has to remember which addresses were written apart from the bytes
  // themselves.
  EXPECT_EQ(r.Error, HexReadError::OverlappingData);
  EXPECT_EQ(r.Line, 2u);
}

TEST(IntelHexReader, LineNumbersCountEveryLine) {
  std::string text = Data(0, {1}) + "\n";
  // Alternates LF with CR LF, so both kinds of blank line must be counted, well past the range of
  // a 16-bit counter.
  for (int i = 0; i < 1000000; ++i) text += (i % 2) ? "\r\n" : "\n";
  text += ":0000000G01\n";
  const HexReadResult r = Parse(text);
  EXPECT_EQ(r.Error, HexReadError::CorruptLine);
  // One data line, a million blank ones, then the bad line.
  EXPECT_EQ(r.Line, 1000002u);
}

TEST(IntelHexReader, MessagesInBothLanguages) {
  struct Case {
    HexReadResult result;
    const wchar_t* english;
    const wchar_t* turkish;
  };
  const Case cases[] = {
      {{HexReadError::FileNotOpened, 0}, L"HEX file could not be opened.", L"HEX dosyası açılamadı."},
      {{HexReadError::FileTooLarge, 0}, L"HEX file is too large.", L"HEX dosyası çok büyük."},
      {{HexReadError::CorruptLine, 7}, L"Corrupt HEX line: 7", L"Bozuk HEX satırı: 7"},
      {{HexReadError::ChecksumFailed, 120}, L"HEX line checksum failed: 120", L"HEX satır sağlaması tutmadı: 120"},
      {{HexReadError::AddressOutsideFlash, 16385}, L"HEX address outside flash: line 16385",
       L"HEX adresi flash dışında: satır 16385"},
      {{HexReadError::OverlappingData, 3}, L"HEX data overwrites earlier data: line 3",
       L"HEX verisi önceki veriyle çakışıyor: satır 3"},
      {{HexReadError::SegmentCrossing, 12}, L"HEX record crosses a 64 KiB segment: line 12",
       L"HEX kaydı 64 KiB bölüm sınırını aşıyor: satır 12"},
      {{HexReadError::DataAfterEnd, 9}, L"Data found after the end record.", L"Bitiş kaydından sonra veri var."},
      {{HexReadError::EndRecordMissing, 0}, L"File incomplete: HEX end record (:00000001FF) missing.",
       L"Dosya eksik: HEX bitiş kaydı (:00000001FF) yok."},
      {{HexReadError::NoData, 0}, L"No data in the HEX file.", L"HEX dosyasında veri yok."},
      {{HexReadError::DoesNotFit, 0}, L"The program does not fit the application area.",
       L"Program uygulama alanına sığmıyor."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexReadErrorText(c.result, 1), c.english);
    EXPECT_EQ(HexReadErrorText(c.result, 0), c.turkish);
    EXPECT_EQ(HexReadErrorText(c.result, 2), c.turkish) << "any language but 1 is Turkish";
  }
  // The same text spelled by code point, so a source read in another encoding shows up here.
  EXPECT_EQ(HexReadErrorText({HexReadError::FileNotOpened, 0}, 0), L"HEX dosyas\u0131 a\u00e7\u0131lamad\u0131.");
}

// Damaged copies of a good file: whatever the damage, the reader ends with
// a verdict and never reports an image it could not hold.
TEST(IntelHexRobustness, DamagedFilesNeverBreakEitherOperation) {
  // Mixes both kinds of base so that damage can strike either. The linear record puts 16 bytes at
  // 0x1FFF0, right up to the end of a segment, and segment 0x0100 puts 32 bytes at 0x1000.
  const std::string original = Data(0x0000, Bytes(16, 0x10)) + "\r\n" + Linear(0x0001) + "\r\n" +
                               Data(0xFFF0, Bytes(16, 0x20)) + "\r\n" + Segment(0x0100) + "\r\n" +
                               Data(0x0000, Bytes(32, 0x30)) + "\r\n" + kEnd + "\r\n";
  // If the undamaged text were refused, the rounds below would prove little.
  ASSERT_EQ(Parse(original).Error, HexReadError::None);
  const char alphabet[] = ":0123456789ABCDEFabcdefG \r\n\xFF";
  // A fixed seed, and the sequence of mt19937 is laid down by the standard, so a failing round
  // comes up again on the next run.
  std::mt19937 rng(20240611);
  // One image serves all rounds, so each parse starts with the content of the one before.
  FlashImage image;
  for (int round = 0; round < 3000; ++round) {
    std::string text = original;
    const int edits = 1 + static_cast<int>(rng() % 4);
    // Erasing and cutting can leave nothing, and rng() % 0 is undefined, so an empty text ends the
    // edits.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = rng() % text.size();
      switch (rng() % 4) {
        // The - 1 leaves out the terminating NUL of the array.
        case 0: text[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
        // Asking for more characters than remain is allowed; erase stops at the end of the text.
        case 1: text.erase(at, 1 + rng() % 8); break;
        case 2: text.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
        // Cuts the file off here, as a broken copy would be; position 0 leaves it empty.
        default: text.resize(at); break;
      }
    }
    uint32_t length = 0;
    const HexReadResult r = ParseIntelHexImage(text, image, length);
    ASSERT_EQ(image.size(), kFlashImageSize);
    // On failure the length may lie above the application area but not beyond the flash. The
    // tighter limit below holds for success.
    ASSERT_LE(length, kFlashImageSize);
    if (r.Error == HexReadError::None) {
      ASSERT_GT(length, 0u);
      ASSERT_LE(length, kApplicationAreaSize);
    } else {
      ASSERT_FALSE(HexReadErrorText(r, 1).empty());
    }
  }
}

// Random well-formed files against a plain model of the format (a map of
// address to byte), so bases, boundaries and overlaps meet in combinations
// no hand-written case lists.
TEST(IntelHexRobustness, WellFormedFilesAgreeWithAPlainModel) {
  std::mt19937 rng(77);
  FlashImage image;
  // Indexed by HexReadError, which has 12 values; a new one needs a larger array.
  int outcomes[12] = {};
  for (int round = 0; round < 1500; ++round) {
    std::string text;
    // Holds written addresses and nothing else, so a gap and a written 0xFF stay different, as
    // they must in the reader.
    std::map<uint32_t, uint8_t> placed;
    // 64 bits wide, so that base plus offset plus size cannot wrap and hide an address outside the
    // flash.
    uint64_t base = 0;
    HexReadResult expected;
    // The first error in the file settles the verdict. Later records still go into the text, to
    // show that the reader stops at the first one, but no longer change the model.
    bool decided = false;
    bool ended = false;  // an end record was read before any error
    const int records = 1 + static_cast<int>(rng() % 24);
    // Four files in five get a closing end record; the rest mostly lack one.
    const bool end_last = rng() % 5 != 0;
    for (int i = 0; i < records + (end_last ? 1 : 0); ++i) {
      const uint32_t line = static_cast<uint32_t>(i + 1);
      // Comes before the kind of record is chosen, because anything that is not blank after an end
      // record is an error, even an empty data record or a second end record.
      if (ended && !decided) {
        expected = {HexReadError::DataAfterEnd, line};
        decided = true;
      }
      // The extra last record is forced to be an end record. Otherwise 13 picks in 20 are data, 3
      // linear, 3 segment and 1 an early end.
      const unsigned pick = i == records ? 19 : rng() % 20;
      if (pick < 13) {
        // Low, high and right at the segment's end, where records cross it.
        const unsigned where = rng() % 5;
        // The three ranges are 0 to 0x3F, 0xFF00 to 0xFFDF and 0xFFF0 to 0xFFFF. With at most 23
        // data bytes the middle one ends by 0xFFF6 and stays inside its segment, while the last
        // one can cross.
        const uint16_t offset = static_cast<uint16_t>(where < 2   ? rng() % 0x40
                                                      : where < 4 ? 0xFF00 + rng() % 0xE0
                                                                  : 0xFFF0 + rng() % 0x10);
        std::vector<uint8_t> data(rng() % 24);
        // Just three different values, so overlapping records agree often enough for harmless
        // repeats to occur as well as conflicts.
        for (uint8_t& b : data) b = static_cast<uint8_t>(rng() % 3);
        text += Data(offset, data) + "\n";
        // An empty record places nothing and is not checked for its address, wherever it points.
        if (decided || data.empty()) continue;
        // Tested before the flash limit: a record that breaks both rules must be reported as a
        // segment crossing.
        if (offset + data.size() > 0x10000) {
          expected = {HexReadError::SegmentCrossing, line};
          decided = true;
          continue;
        }
        const uint64_t address = base + offset;
        // The end may equal the flash size; one byte more is outside.
        if (address + data.size() > kFlashImageSize) {
          expected = {HexReadError::AddressOutsideFlash, line};
          decided = true;
          continue;
        }
        // The whole record is compared before any of it is placed, so a record that conflicts adds
        // nothing to the model.
        for (size_t k = 0; k < data.size() && !decided; ++k) {
          const auto it = placed.find(static_cast<uint32_t>(address + k));
          if (it != placed.end() && it->second != data[k]) {
            expected = {HexReadError::OverlappingData, line};
            decided = true;
          }
        }
        for (size_t k = 0; k < data.size() && !decided; ++k) placed[static_cast<uint32_t>(address + k)] = data[k];
      } else if (pick < 16) {
        // 0 to 4, where 4 gives base 0x40000, the first address behind the flash.
        const uint16_t upper = static_cast<uint16_t>(rng() % 5);
        text += Linear(upper) + "\n";
        if (!decided) base = static_cast<uint64_t>(upper) * 65536;
      } else if (pick < 19) {
        // 0x3000 to 0x40FF give bases from 0x30000 to 0x40FF0, a range that holds both the end of
        // the application area at 0x3DE00 and the end of the flash at 0x40000.
        const uint16_t segment = static_cast<uint16_t>(0x3000 + rng() % 0x1100);
        text += Segment(segment) + "\n";
        if (!decided) base = static_cast<uint64_t>(segment) * 16;
      } else {
        text += kEnd + "\n";
        if (!decided) ended = true;  // only empty lines may follow
      }
    }
    // The map is sorted, so its last entry is the highest address written.
    const uint32_t model_length = placed.empty() ? 0 : placed.rbegin()->first + 1;
    if (expected.Error == HexReadError::None) {
      // The order of these three is part of what is tested: an incomplete file is reported as such
      // even if it is also empty or too long.
      if (!ended) expected = {HexReadError::EndRecordMissing, 0};
      else if (model_length == 0) expected = {HexReadError::NoData, 0};
      else if (model_length > kApplicationAreaSize) expected = {HexReadError::DoesNotFit, 0};
    }

    uint32_t length = 0;
    const HexReadResult r = ParseIntelHexImage(text, image, length);
    ++outcomes[static_cast<int>(r.Error)];
    ASSERT_EQ(r.Error, expected.Error) << "round " << round << ": got " << ReadErrorName(r.Error) << "\n" << text;
    ASSERT_EQ(r.Line, expected.Line) << "round " << round << "\n" << text;
    // For a refused file just the error and its line are compared; the image and length are left
    // open.
    if (r.Error != HexReadError::None) continue;
    ASSERT_EQ(length, model_length) << "round " << round;
    // Starts fully erased, so the comparison also finds bytes the reader put into a gap.
    FlashImage model(kFlashImageSize, 0xFF);
    for (const auto& [address, value] : placed) model[address] = value;
    ASSERT_TRUE(image == model) << "round " << round << "\n" << text;
  }
  // The generator must reach every verdict that well-formed records can give.
  for (HexReadError e : {HexReadError::None, HexReadError::AddressOutsideFlash, HexReadError::OverlappingData,
                         HexReadError::SegmentCrossing, HexReadError::DataAfterEnd, HexReadError::EndRecordMissing,
                         HexReadError::NoData, HexReadError::DoesNotFit})
    EXPECT_GT(outcomes[static_cast<int>(e)], 5) << ReadErrorName(e);
}

// Gives each test a folder of its own for tests that need real files, and removes it afterwards.
class IntelHexFile : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> serial{0};
    // The random number separates test processes and the serial number separates the tests within
    // one.
    dir_ = fs::temp_directory_path() / ("orvik_hex_" + std::to_string(std::random_device{}()) + "_" +
                                        std::to_string(serial++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw, so a file still held open cannot turn the
    // cleanup into a failure.
    fs::remove_all(dir_, ec);
  }
  std::wstring Write(const char* name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    // The temporary stream closes with this statement, so the reader finds the complete file.
    // Binary mode keeps line ends as given.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.wstring();
  }
  fs::path dir_;
};

TEST_F(IntelHexFile, ReaderTakesAFileAndLeavesTheErrorAlone) {
  const std::wstring path = Write("Plenar Q7.hex", Data(0x0000, {0x0C, 0x94}) + "\r\n" + kEnd + "\r\n");
  FlashImage image;
  uint32_t length = 0;
  // A successful read must not touch the error text, so callers should look at the return value
  // and not at whether the text is empty.
  std::wstring error = L"earlier";
  ASSERT_TRUE(ReadIntelHexImage(path, image, length, error, 1));
  EXPECT_EQ(error, L"earlier");
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(image[1], 0x94);
  EXPECT_EQ(image.size(), kFlashImageSize);
}

TEST_F(IntelHexFile, ReaderFailuresGiveTheirText) {
  FlashImage image;
  // Preset so that the 0 expected after the failure proves the reader resets it, even when it
  // could not open the file.
  uint32_t length = 7;
  std::wstring error;
  EXPECT_FALSE(ReadIntelHexImage((dir_ / "missing.hex").wstring(), image, length, error, 1));
  EXPECT_EQ(error, L"HEX file could not be opened.");
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(image.size(), kFlashImageSize);

  // A directory gives the same message as a missing file, here in the other language.
  EXPECT_FALSE(ReadIntelHexImage(dir_.wstring(), image, length, error, 0)) << "a folder is no file";
  EXPECT_EQ(error, L"HEX dosyası açılamadı.");

  const std::wstring bad = Write("bad.hex", Data(0, {1}) + "\n\n:0100000001FF\n");
  EXPECT_FALSE(ReadIntelHexImage(bad, image, length, error, 1));
  EXPECT_EQ(error, L"HEX line checksum failed: 3");
}

TEST_F(IntelHexFile, OversizedFilesAreRefusedUnread) {
  const fs::path huge = dir_ / "huge.hex";
  { std::ofstream(huge, std::ios::binary) << Data(0, {1}) << "\n"; }
  // Grows the file to one byte over the limit, the smallest size that is refused. The added bytes
  // read as zeros, so a reader that went through the content would report a corrupt line instead
  // of the size.
  fs::resize_file(huge, kMaxHexFileBytes + 1);
  FlashImage image;
  uint32_t length = 0;
  std::wstring error;
  EXPECT_FALSE(ReadIntelHexImage(huge.wstring(), image, length, error, 1));
  EXPECT_EQ(error, L"HEX file is too large.");
}

TEST_F(IntelHexFile, AHalfWrittenBuildOutputIsRefused) {
  FlashImage image;
  uint32_t length = 0;
  std::wstring error;
  // Each record here is sound, so the missing end record is the one sign that the build had not
  // finished writing. Accepting the file would load just the first four bytes of a program.
  EXPECT_FALSE(ReadIntelHexImage(Write("cut.hex", Data(0, {1, 2}) + "\n" + Data(2, {3, 4}) + "\n"), image, length,
                                 error, 0));
  EXPECT_EQ(error, L"Dosya eksik: HEX bitiş kaydı (:00000001FF) yok.");
}
