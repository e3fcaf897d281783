#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "block_record.h"
#include "link_state.h"
#include "plenar_q7.h"

namespace {

// A G-code file in the temp folder, removed with the object.
class TempProgram {
 public:
  explicit TempProgram(const std::string& text, const char* name = "program") {
    path_ = (std::filesystem::temp_directory_path() /
             ("orvik_export_" + std::string(name) + "_" + std::to_string(++counter_) + ".nc"))
                .string();
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (f) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  ~TempProgram() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
  static inline int counter_ = 0;
};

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
  EXPECT_EQ(GCODE_LINE_INDEX(999999), 0);
}

TEST(ProgramExports, RefusedFilesLeaveThePreviousProgram) {
  ResetTools();
  TempProgram good(kProgram);
  ASSERT_EQ(GCODE_PARSER(good.path(), 0), 7);
  int count = 0;
  const BlockRecord before = ProgramRecord(2, &count);
  const BlockRecord card_before = CardBlock(2);

  TempProgram inches("G20\nG1 X1\n", "inches");
  TempProgram malformed("G1 X1\nG1 X-\n", "malformed");
  TempProgram huge_s("G1 X1 S-10\n", "spindle");
  // Refused only once the card blocks are worked out, after many good lines.
  std::string far_text, arc_text;
  for (int i = 0; i < 300; ++i) far_text += "G1 X" + std::to_string(i) + " F500\n";
  arc_text = far_text;
  far_text += "G1 X10000000\n";
  const std::string huge = "17" + std::string(307, '0');
  arc_text += "G2 X1 Y0 I" + huge + " J" + huge + "\n";
  TempProgram far(far_text, "far");
  TempProgram bad_arc(arc_text, "arc");
  EXPECT_EQ(GCODE_PARSER(inches.path(), 0), 0);
  EXPECT_EQ(GCODE_PARSER(huge_s.path(), 0), 0);
  EXPECT_EQ(GCODE_PARSER(far.path(), 0), 0);
  EXPECT_EQ(GCODE_PARSER(bad_arc.path(), 0), 0);
  EXPECT_EQ(GCODE_PARSER("/no/such/folder/none.nc", 0), 0);
  EXPECT_THROW(GCODE_PARSER(malformed.path(), 0), std::invalid_argument);

  int count_after = 0;
  const BlockRecord after = ProgramRecord(2, &count_after);
  EXPECT_EQ(count_after, count);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  const BlockRecord card_after = CardBlock(2);
  EXPECT_EQ(std::memcmp(&card_before, &card_after, sizeof card_before), 0);
  EXPECT_EQ(GCODE_CARD_LINE(5), 6);
}

// The stores reuse the memory of earlier programs: what a parse leaves must
// not depend on what came before it (but for the modal S, which carries over
// from one parse to the next, so the big program sets none).
TEST(ProgramExports, ParseResultDoesNotDependOnThePreviousProgram) {
  ResetTools();
  std::string big = "T2 M6\n";
  for (int i = 0; i < 9000; ++i) {
    big += (i % 3 == 0) ? "G2 X" + std::to_string(i % 50) + " Y5 R30 F700 T3 H4 D5\n"
                        : "G1 X" + std::to_string(i % 47) + " Y" + std::to_string(i % 13) + " Z-1 A3\n";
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
