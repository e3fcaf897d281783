// A parsed program end to end: GCODE_PARSER builds it, the link streams it
// to the card simulator, the card runs it to its end; the blocks the card
// took are the card blocks as read back, and the card's executed-line
// counter maps back to the file's lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "block_record.h"
#include "card_block_store.h"
#include "export_test_support.h"
#include "frame_layout.h"

namespace {

std::string WriteTempProgram(const char* name, const std::string& text) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return path;
}

const char kProgram[] =
    "(end to end)\r\n"
    "G21 G90 G17\r\n"
    "G0 X1 Y1\r\n"
    "G1 X3 F900\r\n"
    "\r\n"
    "G1 F600\r\n"          // no new point: still a card line of its own
    "G1 Y3\r\n"
    "G2 X1 Y3 R1\r\n"      // half circle, several segments
    "(MOVE TO X100) G1 X0 Y0\r\n"
    "M30\r\n";

class ProgramRun : public CardLinkTest {
 protected:
  void SetUp() override {
    CardLinkTest::SetUp();
    SET_FEEDRATE_POTENTIOMETER(0);
    ASSERT_TRUE(WaitUntil([] { return GET_ANLOG(1) == 1023; }));
    SET_FEEDRATE(100);
    for (uint8_t t = 1; t <= 5; ++t) SET_TOOL_OFFSET(t, 0, 0, 0);
    SET_ACTIVE_TOOL(1);
    SET_START_TOOL(0);
    sim_->SetTimeScale(10);
  }

  // Parses `path` and gives the card the blocks it must be sent.
  std::vector<cardsim::BlockRecordBytes> ParseAndExpect(const std::string& path) {
    const int lines = GCODE_PARSER(path.c_str(), 0);
    EXPECT_GT(lines, 0);
    const int count = GCODE_READ(0, nullptr);
    std::vector<cardsim::BlockRecordBytes> records(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) GCODE_CARD_READ(i, records[static_cast<size_t>(i)].data());
    sim_->ExpectBlocks(records);
    EXPECT_TRUE(WaitUntil([&] {
      return (CopyRequestImage()[78] & 0x20) == 0 && sim_->State().block_count == static_cast<uint32_t>(count);
    })) << "new program taken";
    EXPECT_EQ(sim_->State().block_count, static_cast<uint32_t>(count));
    return records;
  }
};

TEST_F(ProgramRun, ParsedProgramRunsToItsEndWithTheBlocksAsReadBack) {
  const std::string path = WriteTempProgram("orvik_h3_run.nc", kProgram);
  const std::vector<cardsim::BlockRecordBytes> records = ParseAndExpect(path);
  std::filesystem::remove(path);
  ASSERT_GT(records.size(), 6u);

  // The file lines that produced card blocks.
  std::set<int> card_lines;
  for (uint32_t n = 1; n <= 6; ++n) card_lines.insert(GCODE_CARD_LINE(n));
  EXPECT_EQ(card_lines, (std::set<int>{2, 3, 5, 6, 7, 8}));

  ASSERT_EQ(START_MAC(), 0);
  std::set<int> seen_lines;
  const bool finished = WaitUntil([&] {
    seen_lines.insert(GCODE_CARD_LINE(static_cast<uint32_t>(NLINE_STATUS())));
    return sim_->State().run_state == 2;
  }, 30000);
  ASSERT_TRUE(finished) << "run state " << int(sim_->State().run_state) << ", last taken "
                        << sim_->State().last_taken_block;

  const std::vector<cardsim::CardBlock> taken = sim_->TakenBlocks();
  ASSERT_EQ(taken.size(), records.size());
  for (size_t i = 0; i < taken.size(); ++i) {
    const cardsim::CardBlock expected = cardsim::CardBlockFromRecord(static_cast<uint32_t>(i), records[i].data());
    EXPECT_EQ(cardsim::FirstBlockDifference(taken[i], expected), "") << "block " << i;
  }
  // The counter ends on the last card line, which maps to the file's last move.
  ASSERT_TRUE(WaitUntil([] { return NLINE_STATUS() == 6; })) << NLINE_STATUS();
  EXPECT_EQ(GCODE_CARD_LINE(static_cast<uint32_t>(NLINE_STATUS())), 8);
  for (int line : seen_lines) EXPECT_TRUE(card_lines.count(line)) << "line " << line;
  // The last block ends at the origin, as the file means.
  BlockRecord last;
  GCODE_CARD_READ(static_cast<int>(records.size() - 1), &last);
  EXPECT_EQ(last.TargetStepsX, 0);
  EXPECT_EQ(last.TargetStepsY, 0);
  for (const std::string& v : sim_->Violations()) ADD_FAILURE() << v;
}

TEST_F(ProgramRun, ParserRefusesWhileAProgramStreams) {
  const std::string path = WriteTempProgram("orvik_h3_stream.nc", "G1 X2 F600\nG1 X4\n");
  const std::vector<cardsim::BlockRecordBytes> records = ParseAndExpect(path);
  PAUSE_MAC(1);  // holds the first move, so the stream stays on
  ASSERT_EQ(START_MAC(), 0);
  ASSERT_TRUE(WaitUntil([] {
    LinkLock lock;
    return LinkIsStreaming();
  }));
  const std::string other = WriteTempProgram("orvik_h3_other.nc", "G1 X9 F600\n");
  EXPECT_EQ(GCODE_PARSER(other.c_str(), 0), 0);
  BlockRecord first;
  GCODE_CARD_READ(0, &first);
  EXPECT_EQ(std::memcmp(&first, records[0].data(), sizeof first), 0) << "the streaming program stays";
  PAUSE_MAC(0);
  EXPECT_TRUE(sim_->WaitForRunState(2, 30000));
  EXPECT_EQ(sim_->TakenBlocks().size(), records.size());
  std::filesystem::remove(path);
  std::filesystem::remove(other);
}

// A refused file after a loaded one: the card is told of no block and a
// start streams none of the old program's blocks, so the machine does not
// run a program the operator believes was replaced.
TEST_F(ProgramRun, RefusedFileLeavesNothingToStream) {
  const std::string path = WriteTempProgram("orvik_h3_before.nc", "G1 X2 F600\nG1 X4\n");
  ParseAndExpect(path);
  const std::string refused = WriteTempProgram("orvik_h3_refused.nc", "G1 X2 F600\nG20\n");
  ASSERT_EQ(GCODE_PARSER(refused.c_str(), 0), 0);
  std::filesystem::remove(path);
  std::filesystem::remove(refused);
  EXPECT_EQ(CardBlockStoreCount(), 0u);
  EXPECT_TRUE(WaitUntil([&] {
    return (CopyRequestImage()[frame::req::kCardFlags] & frame::req::kFlagNewProgram) == 0 &&
           sim_->State().block_count == 0;
  })) << "new program taken";
  EXPECT_EQ(sim_->State().block_count, 0u);

  ASSERT_EQ(START_MAC(), 0);
  // START_MAC lays block 0 in at once when there is one.
  const RequestBytes request = CopyRequestImage();
  EXPECT_EQ(frame::GetU32(request.data(), frame::req::kBlockField), 0u);
  EXPECT_EQ(request[frame::req::kBlockKind], 0);
  EXPECT_TRUE(sim_->WaitForRunState(2, 30000));
  ASSERT_TRUE(MoreExchanges(20));
  EXPECT_TRUE(sim_->TakenBlocks().empty());
  EXPECT_EQ(CopyRequestImage()[frame::req::kBlockKind], 0);
  for (const std::string& v : sim_->Violations()) ADD_FAILURE() << v;
}

// The new-program flag is a one-shot: raised again in the few ms before the
// card has seen it dropped, the card would take the two announcements as one
// and keep the first block count; the second waits for the card instead.
TEST_F(ProgramRun, AnnouncementRightAfterAnotherReachesTheCard) {
  const std::string first = WriteTempProgram("orvik_h3_first.nc", "G1 X2 F600\nG1 X4\n");
  const std::string second = WriteTempProgram("orvik_h3_second.nc", "G1 X1 F600\nG1 X2\nG1 X3\nG1 X4\n");
  ParseAndExpect(first);
  ParseAndExpect(second);
  std::filesystem::remove(first);
  std::filesystem::remove(second);
}

}  // namespace
