/*
 * Calls the exported run controls and checks the bits they leave in the request image, first
 * without a card and then against the simulated one. The table cases start from a cleared image,
 * apply preset bytes, make one call and compare the outcome byte by byte. The card tests then wait
 * for the exchanges to carry those bits over, and for one-shot bits to be cleared again. The last
 * test takes a parsed program through a tool change, where moves and the offered block share the
 * same request bytes. The request image and the block store outlive a single test, so what one
 * test leaves there can be seen by the next.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "block_record.h"
#include "block_streaming.h"
#include "card_block_store.h"
#include "export_test_support.h"
#include "plenar_q7.h"

using namespace frame;

namespace {

struct ByteValue {
  size_t at;
  uint8_t value;
};

// The expected values are whole bytes, not masks: a case with preset bits must spell out those
// that survive, as 0x68 less the spindle's 0x40 gives 0x28.
struct RunCase {
  std::string what;
  std::vector<ByteValue> preset;  // request bytes before the call
  // Held as a function so that building the table touches no request byte; the call happens inside
  // the test body, after the presets.
  std::function<int()> call;
  std::vector<ByteValue> expect;  // bytes that must read so after; every other byte unchanged
};

// Keeps test listings to the case's name instead of a dump of its bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.what; }

class RunExports : public ::testing::TestWithParam<RunCase> {
 protected:
  void SetUp() override { ClearRequestImage(); }
};

TEST_P(RunExports, WritesOnlyItsBitsAndReturnsZero) {
  const RunCase& c = GetParam();
  for (const ByteValue& b : c.preset) SetRequestByte(b.at, b.value);
  // Copied after the presets, so a preset byte that the case does not list in its expectations
  // must survive the call, as byte 74 does for a soft stop of no axis.
  const RequestBytes before = CopyRequestImage();
  EXPECT_EQ(c.call(), 0);
  RequestBytes expected = before;
  for (const ByteValue& b : c.expect) expected[b.at] = b.value;
  const RequestBytes after = CopyRequestImage();
  // Byte 0 and the bytes from kPayload on are left out of the comparison.
  for (size_t i = 1; i < kPayload; ++i)
    EXPECT_EQ(after[i], expected[i]) << c.what << ": request byte " << i;
}

// An empty last list means the call must return 0 and change nothing. Outputs 0 to 7 lie in byte
// 63, 16 to 23 in byte 64 and 24 to 31 in byte 65, so output 26 is bit 2 of byte 65 and resetting
// it turns 0x07 into 0x03.
const RunCase kRunCases[] = {
    {"line clear", {}, [] { return NLINE_CLEAR(); }, {{66, 0x01}}},
    {"stop clears machine targets", {{74, 0x1F}}, [] { return STOP_MAC(); }, {{66, 0x04}, {74, 0}}},
    {"pause on", {}, [] { return PAUSE_MAC(1); }, {{66, 0x08}}},
    {"pause 2 is off", {{66, 0x08}}, [] { return PAUSE_MAC(2); }, {{66, 0}}},
    {"handwheel on", {}, [] { return HAND_WEEL(1); }, {{66, 0x10}}},
    {"handwheel off", {{66, 0x1F}}, [] { return HAND_WEEL(0); }, {{66, 0x0F}}},
    {"absolute/relative on", {}, [] { return ABSOLITE_REALTIVE_MODE(1); }, {{66, 0x20}}},
    {"spindle run on", {}, [] { return SPINDLE_RUN(1); }, {{66, 0x40}}},
    {"spindle run off keeps others", {{66, 0x68}}, [] { return SPINDLE_RUN(0); }, {{66, 0x28}}},
    {"soft stop Z", {}, [] { return SOFT_STOP(2); }, {{67, 0x04}}},
    {"soft stop B", {}, [] { return SOFT_STOP(4); }, {{67, 0x10}}},
    {"soft stop of no axis", {{74, 0x01}}, [] { return SOFT_STOP(7); }, {}},
    {"finish stop Y", {{74, 0x03}}, [] { return FINISH_STOP(1); }, {{68, 0x02}, {74, 0}}},
    {"finish stop all", {{74, 0x03}}, [] { return FINISH_STOP(5); }, {{68, 0x20}, {74, 0}}},
    {"finish stop of 7 is all", {}, [] { return FINISH_STOP(7); }, {{68, 0x20}}},
    {"output 0 on", {}, [] { return OUT_CHANGE(0, 1); }, {{63, 0x01}}},
    {"output 7 on", {}, [] { return OUT_CHANGE(7, 1); }, {{63, 0x80}}},
    {"output 3 off", {{63, 0x0F}}, [] { return OUT_CHANGE(3, 0); }, {{63, 0x07}}},
    {"output on only for 1", {{63, 0x02}}, [] { return OUT_CHANGE(1, 2); }, {{63, 0}}},
    {"output 16 on", {}, [] { return OUT_CHANGE(16, 1); }, {{64, 0x01}}},
    {"output 23 on", {}, [] { return OUT_CHANGE(23, 1); }, {{64, 0x80}}},
    {"output 24 on", {}, [] { return OUT_CHANGE(24, 1); }, {{65, 0x01}}},
    {"output 31 on", {}, [] { return OUT_CHANGE(31, 1); }, {{65, 0x80}}},
    {"output 9 has no bit", {}, [] { return OUT_CHANGE(9, 1); }, {}},
    {"output 15 has no bit", {}, [] { return OUT_CHANGE(15, 1); }, {}},
    {"output 32 has no bit", {}, [] { return OUT_CHANGE(32, 1); }, {}},
    {"set output 2", {}, [] { return SET_OUTPUT_Y(2); }, {{63, 0x04}}},
    {"reset output 26", {{65, 0x07}}, [] { return RESET_OUTPUT_Y(26); }, {{65, 0x03}}},
    {"card reset on", {}, [] { return SET_CARD_RESET(1); }, {{78, 0x01}}},
    {"card reset 0 keeps the bit", {{78, 0x01}}, [] { return SET_CARD_RESET(0); }, {}},
    {"tool-length reset cycle", {}, [] { return TOOL_RESET_ACTIVE(); }, {{78, 0x02}}},
    {"automatic feed on", {}, [] { return SET_AUTO_FEEDRATE(1); }, {{78, 0x04}}},
    {"automatic feed off", {{78, 0x07}}, [] { return SET_AUTO_FEEDRATE(0); }, {{78, 0x03}}},
    {"simulation on", {}, [] { return SET_SIMULATION(1); }, {{78, 0x08}}},
    {"flash save on", {}, [] { return G_CODE_FLASH_SAVE(1); }, {{78, 0x10}}},
    {"tool change done", {}, [] { return SET_TOOL_CHANGE_STATUS(1); }, {{78, 0x40}}},
    {"tool change cancelled", {}, [] { return SET_TOOL_CHANGE_STATUS(2); }, {{78, 0x80}}},
    {"tool change answer 0", {}, [] { return SET_TOOL_CHANGE_STATUS(0); }, {}},
    {"tool change answer 3", {}, [] { return SET_TOOL_CHANGE_STATUS(3); }, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, RunExports, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs unique names, so two cases must not differ in punctuation
                           // alone. The cast keeps isalnum defined for negative char values.
                           for (char ch : info.param.what) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

TEST(RunExportsStart, SetsClearAndStartAndOffersBlockZeroAtOnce) {
  ClearRequestImage();
  SetRequestByte(74, 0x04);
  SetRequestByte(7, 0x5A);  // a slot byte from before: kept when there is no block 0
  RequestBytes expected = CopyRequestImage();
  // Line clear (0x01) and start (0x02) together; the machine target preset in byte 74 must go.
  expected[66] = 0x03;
  expected[74] = 0;
  BlockRecord b;
  // An earlier test may have left a program in the store, so the expectation follows what is
  // there: with a block 0 its bytes are laid in, without one the 0x5A must remain.
  if (CardBlockStoreRead(0, &b)) WriteStreamedBlock(expected.data(), 0, b);
  EXPECT_EQ(START_MAC(), 0);
  EXPECT_EQ(CopyRequestImage(), expected);
  // Leaves no start bit behind in the shared image.
  ClearRequestImage();
}

}  // namespace

// --- against the simulated card ---

namespace {

using RunExportsWithCard = CardLinkTest;

TEST_F(RunExportsWithCard, OneShotBitsAreSentUntilAcknowledgedThenCleared) {
  NLINE_CLEAR();
  SOFT_STOP(2);
  TOOL_RESET_ACTIVE();
  const RequestBytes set = CopyRequestImage();
  EXPECT_EQ(set[66] & 0x01, 0x01);
  EXPECT_EQ(set[67] & 0x04, 0x04);
  EXPECT_EQ(set[78] & 0x02, 0x02);
  EXPECT_TRUE(WaitUntil([] {
    const RequestBytes r = CopyRequestImage();
    return (r[66] & 0x01) == 0 && (r[67] & 0x04) == 0 && (r[78] & 0x02) == 0;
  })) << "the card's acknowledgements clear the bits";
  EXPECT_TRUE(WaitUntil([this] { return sim_->State().tool_length_armed || !sim_->State().tool_length_done; }));
  // The streamed message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(sim_->Violations().empty()) << sim_->Violations().front();
}

TEST_F(RunExportsWithCard, LevelsAndOutputsReachTheCard) {
  OUT_CHANGE(0, 1);
  OUT_CHANGE(17, 1);
  SET_OUTPUT_Y(31);
  // Has no bit in the request, so the exact comparison of the outputs below also proves that it
  // switched nothing on.
  OUT_CHANGE(9, 1);
  PAUSE_MAC(1);
  SPINDLE_RUN(1);
  SET_AUTO_FEEDRATE(1);
  const uint32_t outputs = (1u << 0) | (1u << 17) | (1u << 31);
  EXPECT_TRUE(WaitUntil([&] {
    const cardsim::CardState s = sim_->State();
    return s.outputs == outputs && s.pause && s.spindle && (s.card_flags & 0x04);
  }));
  OUT_CHANGE(17, 0);
  RESET_OUTPUT_Y(31);
  PAUSE_MAC(0);
  EXPECT_TRUE(WaitUntil([&] {
    const cardsim::CardState s = sim_->State();
    // Output 0 was not touched by the second round and must still be on by itself.
    return s.outputs == 1u && !s.pause;
  }));
  OUT_CHANGE(0, 0);
  SPINDLE_RUN(0);
  SET_AUTO_FEEDRATE(0);
}

std::string WriteProgram(const char* name, const char* text) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
  // Binary mode keeps the line ends as given. The temporary stream closes at the end of this
  // statement, so the file is complete before its path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// A program that stops for a tool change: while it streams no move may
// touch the request, while the card waits for the tool the moves of the
// change go out, and the answer lays the offered block in again.
TEST_F(RunExportsWithCard, ToolChangeAnswerReoffersTheBlockOverTheChangesMoves) {
  const std::string path = WriteProgram("orvik_h6_toolchange.nc", "G1 X2 F600\nM6 T2\nG1 X4 F600\n");
  SET_FEEDRATE_POTENTIOMETER(0);
  ASSERT_TRUE(WaitUntil([] { return GET_ANLOG(1) == 1023; }));
  SET_FEEDRATE(100);  // full feed, as the operator program keeps it
  // With no start tool set, the program starts with the active tool 1, which makes T2 a real
  // change.
  SET_ACTIVE_TOOL(1);
  SET_START_TOOL(0);
  ASSERT_GT(GCODE_PARSER(path.c_str(), 0), 0);
  // The blocks are streamed from the store, so the file is no longer needed once parsed.
  std::filesystem::remove(path);
  ASSERT_TRUE(WaitUntil([] { return (CopyRequestImage()[78] & 0x20) == 0; })) << "new program taken";

  PAUSE_MAC(1);  // holds the first move, so the stream stays on while it is checked
  ASSERT_EQ(START_MAC(), 0);
  ASSERT_TRUE(WaitUntil([] {
    // The lock is taken anew for each poll and released in between, so the exchanges can go on
    // while the test waits.
    LinkLock lock;
    return LinkIsStreaming();
  }));
  const RequestBytes streaming = CopyRequestImage();
  // A refused move returns 1; the same MOVE_POS call returns 0 further down, once the card waits
  // for the tool.
  EXPECT_EQ(MOVE_POS(2, 100, 1200, 100, 1.0f), 1);
  EXPECT_EQ(MOVE_POS_XY_INP(100, 1200, 100, 1.0f, 1.0f), 1);
  EXPECT_EQ(SET_POSITION(0, 0.0f), 1);
  EXPECT_EQ(HOME(2, 1, 1), 1);
  // The move and home bytes are compared alone, because the running stream may change other
  // request bytes meanwhile.
  EXPECT_EQ(CopyRequestImage()[73], streaming[73]) << "no move bit";
  EXPECT_EQ(CopyRequestImage()[75], streaming[75]) << "no home bit";

  PAUSE_MAC(0);
  const bool requested = WaitUntil([] { return GET_TOOL_CHANGE_STATUS() == 2; });
  // Reports the card's state before the assertion below ends the test.
  if (!requested) {
    const cardsim::CardState s = sim_->State();
    ADD_FAILURE() << "card run state " << int(s.run_state) << ", blocks " << s.block_count << ", last taken "
                  << s.last_taken_block << ", X at " << s.work[0] << " steps";
  }
  ASSERT_TRUE(requested);
  ASSERT_EQ(MOVE_POS(2, 100, 1200, 100, 1.0f), 0) << "the tool change moves the machine";
  const RequestBytes moved = CopyRequestImage();
  // The Z target of 1.0 is written as 320 into the four bytes from 27 on, which destroys part of
  // the offered block; that is why the answer has to lay it in again.
  EXPECT_EQ(GetI32(moved.data(), 27), 320) << "the move's Z target lies over the block bytes";
  // Waits for the request bit as well, since an axis status of 0 could also be read before the
  // card has begun the move.
  ASSERT_TRUE(WaitUntil([] { return GET_AXIS_STATUS(2) == 0 && (CopyRequestImage()[73] & 0x04) == 0; }));

  ASSERT_EQ(SET_TOOL_CHANGE_STATUS(1), 0);
  const RequestBytes answered = CopyRequestImage();
  EXPECT_EQ(answered[78] & 0x40, 0x40);
  const uint32_t offered = GetU32(answered.data(), 1);
  BlockRecord record{};
  GCODE_CARD_READ(static_cast<int>(offered), &record);
  // Starts from the answered image and rewrites just the block's bytes, so a remnant of the move's
  // target in them would show up as a difference.
  RequestBytes expected = answered;
  WriteStreamedBlock(expected.data(), offered, record);
  EXPECT_EQ(answered, expected) << "block " << offered << " is offered whole with the answer";

  EXPECT_TRUE(sim_->WaitForRunState(2, 10000));
  // Two moves and the tool change: a block lost or taken twice through the renewed offer would
  // alter this count.
  EXPECT_EQ(sim_->TakenBlocks().size(), 3u);
  for (const std::string& v : sim_->Violations()) ADD_FAILURE() << v;
}

}  // namespace
