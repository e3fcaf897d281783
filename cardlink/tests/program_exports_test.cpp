#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "block_record.h"
#include "card_block_store.h"
#include "frame_layout.h"
#include "link_state.h"
#include "plenar_q7.h"
#include "temp_program.h"

namespace {

BlockRecord CardBlock(int index) {
  BlockRecord b;
  GCODE_CARD_READ(index, &b);
  return b;
}

BlockRecord ProgramRecord(int index, int* card_count = nullptr) {
  BlockRecord b;
  const int n = GCODE_READ(index, &b);
  if (card_count) *card_count = n;
  return b;
}

void ResetTools() {
  for (uint8_t t = 1; t <= 5; ++t) SET_TOOL_OFFSET(t, 0, 0, 0);
  SET_ACTIVE_TOOL(1);
  SET_START_TOOL(0);
}

const char kProgram[] =
    "(square)\n"
    "G0 X0 Y0\n"
    "G1 X10 F600\n"
    "\n"
    "G1 Y10\n"
    "G2 X0 Y10 R5\n"
    "G1 X0 Y0\n";

TEST(ProgramExports, ParseReturnsTheLineCountAndReadsBack) {
  ResetTools();
  TempProgram file(kProgram);
  ASSERT_EQ(GCODE_PARSER(file.path(), 0), 7);
  int card_count = 0;
  BlockRecord line2 = ProgramRecord(2, &card_count);
  EXPECT_GT(card_count, 5);
  EXPECT_EQ(line2.Kind, 1);
  EXPECT_EQ(line2.X, 10);
  EXPECT_EQ(ProgramRecord(3).Kind, 0);  // the empty line
  EXPECT_EQ(GCODE_LINE_INDEX(0), 1);
  EXPECT_EQ(GCODE_LINE_INDEX(1), 2);
  EXPECT_EQ(GCODE_LINE_INDEX(2), 4);
  // Card lines: G0, G1, G1, the arc, G1.
  EXPECT_EQ(GCODE_CARD_LINE(0), 1);
  EXPECT_EQ(GCODE_CARD_LINE(1), 1);
  EXPECT_EQ(GCODE_CARD_LINE(4), 5);
  EXPECT_EQ(GCODE_CARD_LINE(5), 6);
  EXPECT_EQ(GCODE_CARD_LINE(1000), 6);
  EXPECT_EQ(GCODE_BLOCK_LINE(0), 1);
  EXPECT_EQ(GCODE_BLOCK_LINE(3), 5);
  EXPECT_EQ(GCODE_BLOCK_LINE(static_cast<uint32_t>(card_count - 1)), 6);
  EXPECT_EQ(GCODE_BLOCK_LINE(100000), 6);
  const BlockRecord last = CardBlock(card_count - 1);
  EXPECT_EQ(last.Kind, 1);
  EXPECT_EQ(last.BlockNumber, card_count - 1);
  EXPECT_EQ(GCODE_START_TOOL(), 1);
  float e[6];
  GET_XYZ_Legnt(&e[0], &e[1], &e[2], &e[3], &e[4], &e[5]);
  EXPECT_EQ(e[0], 0);
  EXPECT_EQ(e[1], 10);
  EXPECT_EQ(e[3], 10);
  // The card is told the block count with the new-program flag.
  LinkLock lock;
  const uint8_t* request = LinkRequest();
  uint32_t announced;
  std::memcpy(&announced, request + 1, 4);
  EXPECT_EQ(announced, static_cast<uint32_t>(card_count));
  EXPECT_TRUE(request[78] & 0x20);
}

TEST(ProgramExports, ReadBackBeyondTheProgramGivesZeroRecords) {
  ResetTools();
  TempProgram file(kProgram);
  ASSERT_EQ(GCODE_PARSER(file.path(), 0), 7);
  BlockRecord b;
  std::memset(&b, 0xAB, sizeof b);
  GCODE_CARD_READ(5000000, &b);
  EXPECT_EQ(b.Kind, 0);
  EXPECT_EQ(b.X, 0);
  GCODE_READ(-1, &b);
  EXPECT_EQ(b.Kind, 0);
  EXPECT_EQ(GCODE_LINE_INDEX(999999), -1) << "no line: 0 would be the program's first";
  EXPECT_EQ(GCODE_LINE_INDEX(-1), -1);
}

// Good lines before a refusal that only the card blocks reveal.
std::string ManyGoodLines() {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "G1 X" + std::to_string(i) + " F500\n";
  return text;
}

const double kAnyValue = std::numeric_limits<double>::quiet_NaN();

struct RefusedCase {
  const char* what;
  std::string text;  // empty: a file that cannot be opened
  int code;          // 0: GCODE_PARSE_ERROR has nothing to tell
  uint32_t line;     // 0-based
  double value;      // kAnyValue where the code gives none
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

// Every refused file, whatever its reason, leaves nothing behind: a program
// kept from before would be run by the operator as if it were the file just
// loaded, and blocks left in the store would stream to the card.
class RefusedFile : public testing::TestWithParam<RefusedCase> {
 protected:
  void SetUp() override {
    ResetTools();
    ASSERT_EQ(GCODE_PARSER(good_.path(), 0), 7);
    ASSERT_GT(CardBlockStoreCount(), 0u);
    // Marks the request image so that only a fresh announcement clears it.
    LinkLock lock;
    uint8_t* request = LinkRequest();
    frame::PutU32(request, frame::req::kBlockField, 0xA5A5A5A5u);
    request[frame::req::kCardFlags] &= static_cast<uint8_t>(~frame::req::kFlagNewProgram);
  }

  TempProgram good_{kProgram, "good"};
};

TEST_P(RefusedFile, LeavesNoProgramAndAnnouncesNone) {
  const RefusedCase& c = GetParam();
  TempProgram file(c.text, "refused");
  EXPECT_EQ(GCODE_PARSER(c.text.empty() ? "/no/such/folder/none.nc" : file.path(), 0), 0);

  BlockRecord b;
  std::memset(&b, 0xAB, sizeof b);
  EXPECT_EQ(GCODE_READ(0, &b), 0);
  EXPECT_EQ(b.Kind, 0);
  EXPECT_EQ(b.X, 0);
  std::memset(&b, 0xAB, sizeof b);
  GCODE_CARD_READ(0, &b);
  EXPECT_EQ(b.Kind, 0);
  EXPECT_EQ(b.TargetStepsX, 0);
  EXPECT_EQ(GCODE_LINE_INDEX(0), -1);
  EXPECT_EQ(GCODE_CARD_LINE(5), 0);
  EXPECT_EQ(GCODE_BLOCK_LINE(0), 0);
  EXPECT_EQ(GCODE_START_TOOL(), 0);
  float e[6] = {99, 99, 99, 99, 99, 99};
  GET_XYZ_Legnt(&e[0], &e[1], &e[2], &e[3], &e[4], &e[5]);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(e[i], 0) << "extent " << i;
  // Nothing for the exchange thread to stream.
  EXPECT_EQ(CardBlockStoreCount(), 0u);
  EXPECT_FALSE(CardBlockStoreRead(0, &b));
  {
    LinkLock lock;
    const uint8_t* request = LinkRequest();
    EXPECT_EQ(frame::GetU32(request, frame::req::kBlockField), 0u);
    EXPECT_TRUE(request[frame::req::kCardFlags] & frame::req::kFlagNewProgram);
  }
}

TEST_P(RefusedFile, ParseErrorTellsWhereAndWhyUntilTheNextGoodParse) {
  const RefusedCase& c = GetParam();
  TempProgram file(c.text, "refused");
  ASSERT_EQ(GCODE_PARSER(c.text.empty() ? "/no/such/folder/none.nc" : file.path(), 0), 0);
  int line = -1, code = -1;
  double value = -1;
  ASSERT_EQ(GCODE_PARSE_ERROR(&line, &code, &value), c.code != 0 ? 1 : 0);
  EXPECT_EQ(GCODE_PARSE_ERROR(nullptr, nullptr, nullptr), c.code != 0 ? 1 : 0);
  if (c.code != 0) {
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(line, static_cast<int>(c.line));
    if (!std::isnan(c.value)) {
      EXPECT_EQ(value, c.value);
    }
  }
  ASSERT_EQ(GCODE_PARSER(good_.path(), 0), 7);
  EXPECT_EQ(GCODE_PARSE_ERROR(&line, &code, &value), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFile,
    testing::Values(
        // The column is of the word's letter, 1-based, leading blanks counted.
        RefusedCase{"malformed number", "G1 X1\nG1 X-\n", 1, 1, 4},
        RefusedCase{"malformed number after blanks", "G0 X0\n  G1 X2 F-\n", 1, 1, 9},
        RefusedCase{"inches", "G0 X0\nG20\nG1 X1\n", 3, 1, kAnyValue},
        RefusedCase{"program pause", "G0 X1\nG1 X2 F100\nM0\n", 9, 2, kAnyValue},
        RefusedCase{"arc chord longer than its diameter", "G0 X0 Y0\nG1 X1 F500\nG2 X3 Y0 R0.5\n", 10, 2, -2},
        RefusedCase{"arc centre not finite", ManyGoodLines() + "G2 X1 Y0 I17" + std::string(307, '0') + " J17" +
                                                 std::string(307, '0') + "\n",
                    10, 300, -4},
        RefusedCase{"point beyond the step range", ManyGoodLines() + "G1 X10000000\n", 13, 300, kAnyValue},
        RefusedCase{"negative spindle speed", "G1 X1 S-10\n", 14, 0, -10},
        RefusedCase{"file that cannot be opened", "", 0, 0, kAnyValue}),
    [](const testing::TestParamInfo<RefusedCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// The report belongs to the last parse: an older refusal must not be shown
// for a file that could not even be opened.
TEST(ProgramExports, ParseErrorIsOfTheLastParseOnly) {
  ResetTools();
  TempProgram inches("G20\n", "inches");
  TempProgram pause("G0 X1\nM1\n", "pause");
  int line = -1, code = -1;
  ASSERT_EQ(GCODE_PARSER(inches.path(), 0), 0);
  ASSERT_EQ(GCODE_PARSER(pause.path(), 0), 0);
  ASSERT_EQ(GCODE_PARSE_ERROR(&line, &code, nullptr), 1);
  EXPECT_EQ(code, 9);
  EXPECT_EQ(line, 1);
  ASSERT_EQ(GCODE_PARSER("/no/such/folder/none.nc", 0), 0);
  EXPECT_EQ(GCODE_PARSE_ERROR(&line, &code, nullptr), 0);
}

// The stores reuse the memory of earlier programs: what a parse leaves must
// not depend on what came before it (but for the modal S, which carries over
// from one parse to the next, so the big program sets none). No G1 ends at
// Y15, so no arc ends where it starts (an arc that is refused).
TEST(ProgramExports, ParseResultDoesNotDependOnThePreviousProgram) {
  ResetTools();
  std::string big = "T2 M6\n";
  for (int i = 0; i < 9000; ++i) {
    big += (i % 3 == 0) ? "G2 X" + std::to_string(i % 50) + " Y15 R30 F700 T3 H4 D5\n"
                        : "G1 X" + std::to_string(i % 47) + " Y" + std::to_string(i % 13) + " Z-1 H3\n";
  }
  TempProgram first(big, "big");
  TempProgram second(kProgram, "second");
  ASSERT_GT(GCODE_PARSER(second.path(), 0), 0);
  const int count = GCODE_READ(0, nullptr);
  std::vector<BlockRecord> fresh_cards(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) GCODE_CARD_READ(i, &fresh_cards[static_cast<size_t>(i)]);
  std::vector<BlockRecord> fresh_records(7);
  for (int i = 0; i < 7; ++i) GCODE_READ(i, &fresh_records[static_cast<size_t>(i)]);

  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(GCODE_PARSER(first.path(), 0), 9001);
    ASSERT_EQ(GCODE_PARSER(second.path(), 0), 7);
    ASSERT_EQ(GCODE_READ(0, nullptr), count);
    for (int i = 0; i < count; ++i) {
      BlockRecord b;
      GCODE_CARD_READ(i, &b);
      EXPECT_EQ(std::memcmp(&b, &fresh_cards[static_cast<size_t>(i)], sizeof b), 0) << "card block " << i;
    }
    for (int i = 0; i < 7; ++i) {
      BlockRecord b;
      GCODE_READ(i, &b);
      EXPECT_EQ(std::memcmp(&b, &fresh_records[static_cast<size_t>(i)], sizeof b), 0) << "record " << i;
    }
    EXPECT_EQ(ProgramRecord(8).Kind, 0);  // beyond the program
  }
}

TEST(ProgramExports, FileWithoutMotionLoadsNothing) {
  ResetTools();
  TempProgram comments("(only a comment)\n(and another)\n", "comments");
  EXPECT_EQ(GCODE_PARSER(comments.path(), 0), 0);
  int count = -1;
  ProgramRecord(0, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(GCODE_CARD_LINE(3), 0);
  EXPECT_EQ(GCODE_BLOCK_LINE(3), 0);
}

TEST(ProgramExports, ToolSetupSettersCheckTheTool) {
  ResetTools();
  EXPECT_EQ(SET_TOOL_OFFSET(6, 1, 2, 3), -1);
  EXPECT_EQ(SET_TOOL_OFFSET(0, 1, 2, 3), -1);
  EXPECT_EQ(SET_ACTIVE_TOOL(0), -1);
  EXPECT_EQ(SET_ACTIVE_TOOL(6), -1);
  EXPECT_EQ(SET_START_TOOL(9), 0);
  EXPECT_EQ(SET_TOOL_OFFSET(3, 1.5f, 2, -4), 0);
  EXPECT_EQ(SET_ACTIVE_TOOL(3), 0);
  TempProgram file("G0 X10 Y10 Z10\n");
  ASSERT_EQ(GCODE_PARSER(file.path(), 0), 1);
  EXPECT_EQ(GCODE_START_TOOL(), 3);  // start tool 9 was stored as none
  const BlockRecord b = CardBlock(0);
  EXPECT_EQ(b.Kind, 1);
  EXPECT_EQ(b.X, 8.5);
  EXPECT_EQ(b.Z, 14);
  ResetTools();
}

TEST(ProgramExports, FileIsReadInBinary) {
  ResetTools();
  TempProgram file(std::string("G1 X1 F500\r\n\x1a\r\nG1 X2\r\nG1 X3"), "binary");
  ASSERT_EQ(GCODE_PARSER(file.path(), 0), 4);
  EXPECT_EQ(ProgramRecord(3).X, 3);
  EXPECT_EQ(GCODE_CARD_LINE(3), 3);
}

}  // namespace
