#include "program_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Built {
  ParseResult result;
  ProgramImage image;
};

Built Build(const std::string& text, ToolSetup tools = {}, uint32_t start_line = 0, BuilderSettings s = {},
            uint32_t block_capacity = kStoreCapacity) {
  BuildRequest req;
  req.text = text;
  req.start_line = start_line;
  req.initial_spindle = 1250;
  req.settings = s;
  req.tools = tools;
  req.block_capacity = block_capacity;
  Built b;
  b.result = BuildProgram(req, b.image);
  return b;
}

ToolSetup ToolsWithOffsets() {
  ToolSetup t;
  for (int tool = 1; tool <= 5; ++tool) {
    t.Offsets[tool][0] = tool * 1.0;
    t.Offsets[tool][1] = tool * 10.0;
    t.Offsets[tool][2] = tool * 100.0;
  }
  t.Offsets[1][0] = t.Offsets[1][1] = t.Offsets[1][2] = 0;
  return t;
}

TEST(ProgramBuilder, WithoutToolChangeTheActiveToolStartsAndItsOffsetsApply) {
  ToolSetup t = ToolsWithOffsets();
  t.ActiveTool = 3;
  Built b = Build("G0 X10 Y20 Z30\nG1 X0\n", t);
  ASSERT_EQ(b.result, ParseResult::Built);
  EXPECT_EQ(b.image.StartTool, 3u);
  ASSERT_EQ(b.image.Card.size(), 2u);
  EXPECT_EQ(b.image.Card[0].Kind, 1);
  EXPECT_EQ(b.image.Card[0].X, 10 - 3);
  EXPECT_EQ(b.image.Card[0].Y, 20 - 30);
  EXPECT_EQ(b.image.Card[0].Z, 30 - 300);
  EXPECT_EQ(b.image.Program[0].X, 10);  // program records keep program coordinates
}

TEST(ProgramBuilder, RequestedStartToolPutsAnInitialToolChangeFirst) {
  ToolSetup t = ToolsWithOffsets();
  t.ActiveTool = 3;
  t.RequestedStartTool = 1;
  Built b = Build("G0 X10\nG1 X0\n", t);
  ASSERT_EQ(b.image.Card.size(), 3u);
  const BlockRecord& c = b.image.Card[0];
  EXPECT_EQ(c.Kind, 6);
  EXPECT_EQ(c.Mode, 1);
  EXPECT_EQ(c.MCode, 6);
  EXPECT_EQ(c.Tool, 1);
  EXPECT_EQ(c.Feed, 10.0);
  EXPECT_EQ(b.image.CardLineMap.front(), 0);
  EXPECT_EQ(b.image.BlockLineMap.front(), 0);
  EXPECT_EQ(b.image.Card[1].X, 10);  // tool 1 has no offset
}

TEST(ProgramBuilder, ProgramThatChangesTheToolFirstGetsNoInitialBlock) {
  ToolSetup t = ToolsWithOffsets();
  t.ActiveTool = 3;
  Built b = Build("T2 M6\nG0 X10\n", t);
  ASSERT_EQ(b.result, ParseResult::Built);
  EXPECT_EQ(b.image.StartTool, 1u);
  ASSERT_EQ(b.image.Card.size(), 2u);
  EXPECT_EQ(b.image.Card[0].Kind, 6);
  EXPECT_EQ(b.image.Card[0].Mode, 2);
  EXPECT_EQ(b.image.Card[1].X, 10 - 2);
}

TEST(ProgramBuilder, StartLineSkipsEarlierToolChangesButAppliesThem) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    if (i == 50) text += "T4 M6\n";
    else text += "G1 X" + std::to_string(i) + " F900\n";
  }
  ToolSetup t = ToolsWithOffsets();
  Built b = Build(text, t, 120);
  ASSERT_EQ(b.result, ParseResult::Built);
  EXPECT_EQ(b.image.StartTool, 4u);
  ASSERT_EQ(b.image.Card.size(), 80u);
  EXPECT_EQ(b.image.Card[0].Kind, 1);
  EXPECT_EQ(b.image.Card[0].X, 120 - 4);
  EXPECT_EQ(b.image.CardLineMap.front(), 120);
}

TEST(ProgramBuilder, RapidsCarryTheMaximumVelocityAndFeedsTheirOwnFeed) {
  BuilderSettings s;
  s.VelocityMax = 4000;
  Built b = Build("G1 X5 F800\nG1 X10 F5\nG0 X20 F300\n", {}, 0, s);
  ASSERT_EQ(b.image.Card.size(), 3u);
  EXPECT_EQ(b.image.Card[0].Feed, 800);
  EXPECT_EQ(b.image.Card[1].Feed, 5);  // an F word of 10 or less is a feed like any other
  EXPECT_EQ(b.image.Program[1].Feed, 5);
  EXPECT_EQ(b.image.Card[2].Feed, 4000);
}

TEST(ProgramBuilder, ArcLineMapsAllItsSegmentsToItsLine) {
  Built b = Build("G0 X0 Y0\n(arc)\nG2 X10 Y0 R5 F600\nG1 X20\n");
  ASSERT_EQ(b.result, ParseResult::Built);
  const uint32_t n = b.image.Card.size();
  ASSERT_GT(n, 4u);
  const uint32_t segments = n - 2;
  for (uint32_t k = 1; k <= segments; ++k) {
    EXPECT_EQ(b.image.Card[k].BlockNumber, 1);
    EXPECT_EQ(b.image.BlockLineMap[k], 2);
  }
  EXPECT_EQ(b.image.CardLineMap, (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(b.image.BlockLineMap.size(), n);
  EXPECT_EQ(b.image.Card[n - 1].BlockNumber, static_cast<int32_t>(n - 1));
}

TEST(ProgramBuilder, FailedArcsBuildNothingAndTheParseGoesOn) {
  Built b = Build("G2 X10 Y0\nG2 X0 Y0 R5\nG1 X3\n");
  ASSERT_EQ(b.result, ParseResult::Built);
  ASSERT_EQ(b.image.Card.size(), 1u);
  EXPECT_EQ(b.image.CardLineMap, (std::vector<int32_t>{2}));
}

TEST(ProgramBuilder, NoMotionBuildsNoBlocks) {
  Built b = Build("(only)\n(comments)\n");
  EXPECT_EQ(b.result, ParseResult::Built);
  EXPECT_EQ(b.image.Card.size(), 0u);
  EXPECT_EQ(b.image.LineCount, 2u);
  EXPECT_TRUE(b.image.CardLineMap.empty());
}

TEST(ProgramBuilder, ToolChangeStandsAtTheCurrentPointWithTheLastDirections) {
  Built b = Build("G1 X10 Y-5 F900\nT2 M6\nG1 X0\n", ToolsWithOffsets());
  ASSERT_EQ(b.image.Card.size(), 3u);
  const BlockRecord& c = b.image.Card[1];
  EXPECT_EQ(c.Kind, 6);
  EXPECT_EQ(c.Mode, 2);
  EXPECT_EQ(c.X, 10);
  EXPECT_EQ(c.Y, -5);
  EXPECT_EQ(c.DirX, 1);
  EXPECT_EQ(c.DirY, 0);
  EXPECT_EQ(c.BlockNumber, 1);
  EXPECT_EQ(b.image.Card[2].X, 0 - 2);
}

TEST(ProgramBuilder, RefusesProgramsBeyondTheStoresAndTheStepRange) {
  EXPECT_EQ(Build("G1 X1\nG1 X2\nG1 X3\n", {}, 0, {}, 2).result, ParseResult::TooManyBlocks);
  EXPECT_EQ(Build("G1 X1\nG1 X2\n", {}, 0, {}, 2).result, ParseResult::Built);
  EXPECT_EQ(Build("G3 X0 Y0 I5\n", {}, 0, {}, 100).result, ParseResult::TooManyBlocks);
  EXPECT_EQ(Build("G1 X10000000\n").result, ParseResult::OutOfStepRange);
  const std::string huge = "17" + std::string(307, '0');  // 1.7e308: finite, but not its radius
  EXPECT_EQ(Build("G2 X1 Y0 I" + huge + " J" + huge + "\n").result, ParseResult::BadArc);
}

TEST(ProgramBuilder, XZArcTurnsClockwiseSeenFromPositiveY) {
  // From X0 to X10 about X5 in G18: clockwise seen from +Y passes Z -5.
  Built b = Build("G18\nG2 X10 Z0 I5 K0\n");
  ASSERT_EQ(b.result, ParseResult::Built);
  double min_z = 0;
  for (uint32_t k = 0; k < b.image.Card.size(); ++k) min_z = std::min(min_z, b.image.Card[k].Z);
  EXPECT_NEAR(min_z, -5, 1e-6);
}

TEST(ProgramBuilder, StartToolDependsOnToolChangesAnywhereAndTheFirstStepFromTheStartLine) {
  struct Case {
    const char* text;
    uint32_t start_line;
    uint32_t start_tool;
    bool initial_change;
  };
  const Case cases[] = {
      {"G1 X1 F900\nG1 X2\nG1 X3\nT2 M6\nG1 X4\n", 0, 1, true},  // only change late: tool 1, changed to first
      {"G21\nM3 S900\nT2 M6\nG1 X4\n", 0, 1, false},             // the change comes before any move
      {"G21\nM3 S900\nG4 P1\nG1 X4 F900\n", 0, 3, false},        // no change: the active tool stays
      {"G1 X1 F900\nT2 M6\nG1 X4\n", 1, 1, false},               // a start line never gets the initial change
  };
  for (const Case& c : cases) {
    ToolSetup t = ToolsWithOffsets();
    t.ActiveTool = 3;
    Built b = Build(c.text, t, c.start_line);
    ASSERT_EQ(b.result, ParseResult::Built) << c.text;
    EXPECT_EQ(b.image.ChosenTool, c.start_tool) << c.text;
    EXPECT_EQ(b.image.InitialToolChange, c.initial_change) << c.text;
    ASSERT_GT(b.image.Card.size(), 0u) << c.text;
    const bool first_is_initial = b.image.Card[0].Kind == 6 && b.image.BlockLineMap[0] == 0 &&
                                  b.image.Program[0].Kind != 6;
    EXPECT_EQ(first_is_initial, c.initial_change) << c.text;
  }
}

// A parse reuses the memory of the one before: a bigger program's records,
// card blocks and planner array must not leak into the next program.
TEST(ProgramBuilder, ReusedImageCardAndPlannerArrayGiveTheBlocksOfAFreshBuild) {
  std::string big = "G0 X0 Y0 Z5\nG1 Z-1 F300\n";
  for (int i = 0; i < 3000; ++i) {
    big += (i % 7 == 0) ? "G2 X" + std::to_string(i % 40) + " Y5 R30\n"
                        : "G1 X" + std::to_string((i * 13) % 97) + " Y" + std::to_string((i * 7) % 53) + " F" +
                              std::to_string(200 + i % 900) + "\n";
    if (i % 500 == 250) big.append("T").append(std::to_string(1 + i % 5)).append(" M6\n");
  }
  const std::string small = "G0 X10 Y10\nG1 X20 F600\nT2 M6\nG1 Y20\nG0 X80 Y80 Z10\nG1 X0\nM30\n";
  ToolSetup t = ToolsWithOffsets();
  const std::string* const seconds[] = {&small, &big};
  for (const std::string* second : seconds) {
    BuildRequest req;
    req.initial_spindle = 1250;
    req.tools = t;
    ProgramImage image;
    RecordList card;
    std::vector<PlannerBlock> scratch;
    uint32_t count = 0;
    const std::string* const texts[] = {&big, second};
    for (const std::string* text : texts) {
      req.text = *text;
      ASSERT_EQ(PrepareProgram(req, image, &count), ParseResult::Built);
      ReserveCardBlocks(count, image, card, scratch);
      FinishProgram(req, image, card, scratch);
    }
    Built fresh = Build(*second, t);
    ASSERT_EQ(fresh.result, ParseResult::Built);
    ASSERT_EQ(card.size(), fresh.image.Card.size());
    for (uint32_t i = 0; i < card.size(); ++i) {
      ASSERT_EQ(std::memcmp(&card[i], &fresh.image.Card[i], sizeof(BlockRecord)), 0) << "block " << i;
    }
    EXPECT_EQ(image.BlockLineMap, fresh.image.BlockLineMap);
    EXPECT_EQ(image.CardLineMap, fresh.image.CardLineMap);
  }
}

}  // namespace
