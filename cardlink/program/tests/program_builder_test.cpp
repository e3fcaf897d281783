/*
 * Runs program texts through BuildProgram and checks the ProgramImage and diagnostics that come
 * back. Request fills in a BuildRequest, BuildFrom builds it into an empty image, and Build joins
 * the two for the usual case. The tests compare two views of the same text: program records, one
 * per line in program coordinates, and card records, one per block with the offsets of the tool in
 * use subtracted. The line maps tie the two views together. The last test leaves the helpers aside
 * and keeps one image and one Planner over several builds, because what it checks is state left
 * over from an earlier build.
 */
#include "program_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "word_scanner.h"

namespace {

// Result, image and diagnostics of one build. The tests read diag only after a refusal.
struct Built {
  ParseResult result;
  ProgramImage image;
  ReadDiagnostics diag;
};

// Lines count from 0, so start_line 0 means the whole program. The spindle of 1250 is there to be
// noticed: a record that should carry an S word of its own, or none, would show 1250 if the
// initial value got into it.
BuildRequest Request(const std::string& text, ToolSetup tools = {}, uint32_t start_line = 0, BuilderSettings s = {},
                     uint32_t block_capacity = kStoreCapacity) {
  BuildRequest req;
  req.text = text;
  req.start_line = start_line;
  req.initial_spindle = 1250;
  req.settings = s;
  req.tools = tools;
  req.block_capacity = block_capacity;
  return req;
}

// The image starts out empty here, so nothing from another build can influence the result.
Built BuildFrom(const BuildRequest& req) {
  Built b;
  b.result = BuildProgram(req, b.image, &b.diag);
  return b;
}

Built Build(const std::string& text, ToolSetup tools = {}, uint32_t start_line = 0, BuilderSettings s = {},
            uint32_t block_capacity = kStoreCapacity) {
  return BuildFrom(Request(text, tools, start_line, s, block_capacity));
}

// Copies the chunked list into a vector so that EXPECT_EQ can compare whole tables and print them
// when they differ.
std::vector<int32_t> Table(const ChunkList<int32_t, 14>& list) {
  std::vector<int32_t> v;
  for (uint32_t i = 0; i < list.size(); ++i) v.push_back(list[i]);
  return v;
}

// Compares bytes, not fields, so padding counts too and a field holding kAbsentWord makes the
// record non-zero. The static zero record has its padding cleared as well.
bool AllZero(const BlockRecord& r) {
  static const BlockRecord zero{};
  return std::memcmp(&r, &zero, sizeof r) == 0;
}

// Tool n gets the offsets n, 10n and 100n, so a card coordinate tells which tool its block was
// built for: X10 becomes 7 under tool 3 and 8 under tool 2. Tool 1 is then set to zero, which
// leaves its card coordinates equal to the program's.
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
  ASSERT_EQ(b.image.CardCount(), 2u);
  const BlockRecord c = b.image.CardRecord(0);
  EXPECT_EQ(c.Kind, 1);
  // Card coordinate = program coordinate minus the active tool's offset; tool 3 has 3, 30 and 300.
  EXPECT_EQ(c.X, 10 - 3);
  EXPECT_EQ(c.Y, 20 - 30);
  EXPECT_EQ(c.Z, 30 - 300);
  EXPECT_EQ(b.image.ProgramRecord(0).X, 10);  // program records keep program coordinates
}

TEST(ProgramBuilder, RequestedStartToolPutsAnInitialToolChangeFirst) {
  ToolSetup t = ToolsWithOffsets();
  t.ActiveTool = 3;
  t.RequestedStartTool = 1;
  // The first line carries H, D and S words so that the checks below would notice if the initial
  // change were filled in from that line.
  Built b = Build("G0 X10 H1 D2 S900\nG1 X0\n", t);
  ASSERT_EQ(b.result, ParseResult::Built);
  ASSERT_EQ(b.image.CardCount(), 3u);
  const BlockRecord c = b.image.CardRecord(0);
  EXPECT_EQ(c.Kind, 6);
  EXPECT_EQ(c.Mode, 1);
  EXPECT_EQ(c.MCode, 6);
  EXPECT_EQ(c.Tool, 1);
  EXPECT_EQ(c.Feed, 10.0);
  EXPECT_EQ(c.BlockNumber, 0);
  // It belongs to no line: nothing of the first line's words.
  EXPECT_EQ(c.LengthOffset, 0);
  EXPECT_EQ(c.DiameterOffset, 0);
  EXPECT_EQ(c.Spindle, 0);
  EXPECT_EQ(c.X, 0.0);
  EXPECT_EQ(c.Plane, 0);
  // A tool change keeps zero steps; the minimum step count that very short moves are raised to
  // does not apply to it.
  EXPECT_EQ(c.StepCount, 0u);
  EXPECT_EQ(c.AccelRamp, 0u);
  EXPECT_EQ(b.image.CardLineMap[0], 0);
  EXPECT_EQ(b.image.BlockLineMap[0], 0);
  EXPECT_EQ(b.image.CardRecord(1).X, 10);  // tool 1 has no offset
  EXPECT_EQ(b.image.CardRecord(1).BlockNumber, 1);
}

TEST(ProgramBuilder, ProgramThatChangesTheToolFirstGetsNoInitialBlock) {
  ToolSetup t = ToolsWithOffsets();
  t.ActiveTool = 3;
  Built b = Build("T2 M6\nG0 X10\n", t);
  ASSERT_EQ(b.result, ParseResult::Built);
  // A change somewhere in the program makes tool 1 the start tool, although tool 3 is active. No
  // block is put in front because the program changes the tool before it moves.
  EXPECT_EQ(b.image.StartTool, 1u);
  ASSERT_EQ(b.image.CardCount(), 2u);
  EXPECT_EQ(b.image.CardRecord(0).Kind, 6);
  EXPECT_EQ(b.image.CardRecord(0).Mode, 2);
  EXPECT_EQ(b.image.CardRecord(1).X, 10 - 2);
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
  ASSERT_EQ(b.image.CardCount(), 80u);
  EXPECT_EQ(b.image.CardRecord(0).Kind, 1);
  EXPECT_EQ(b.image.CardRecord(0).X, 120 - 4);
  EXPECT_EQ(b.image.CardLineMap[0], 120);
}

TEST(ProgramBuilder, RapidsCarryTheMaximumVelocityAndFeedsTheirOwnFeed) {
  BuilderSettings s;
  s.VelocityMax = 4000;
  Built b = Build("G1 X5 F800\nG1 X10 F5\nG0 X20 F300\n", {}, 0, s);
  ASSERT_EQ(b.image.CardCount(), 3u);
  EXPECT_EQ(b.image.CardRecord(0).Feed, 800);
  EXPECT_EQ(b.image.CardRecord(1).Feed, 5);  // an F word of 10 or less is a feed like any other
  EXPECT_EQ(b.image.ProgramRecord(1).Feed, 5);
  EXPECT_EQ(b.image.CardRecord(2).Feed, 4000);
  EXPECT_EQ(b.image.ProgramRecord(2).Feed, 300);  // the line keeps its own F
}

TEST(ProgramBuilder, ArcLineMapsAllItsSegmentsToItsLine) {
  Built b = Build("G0 X0 Y0\n(arc)\nG2 X10 Y0 R5 F600\nG1 X20\n");
  ASSERT_EQ(b.result, ParseResult::Built);
  const uint32_t n = b.image.CardCount();
  ASSERT_GT(n, 4u);
  // The G0 and the G1 make one block each, so whatever lies between them came from the arc. The G0
  // to the point already reached counts too: a move without length still makes a block.
  const uint32_t segments = n - 2;
  for (uint32_t k = 1; k <= segments; ++k) {
    // BlockNumber is the index of the first card block of the line, shared by its segments. The
    // arc starts at block 1, so its segments say 1, while the G1 after them says n - 1, its own
    // index.
    EXPECT_EQ(b.image.CardRecord(k).BlockNumber, 1);
    EXPECT_EQ(b.image.BlockLineMap[k], 2);
  }
  EXPECT_EQ(Table(b.image.CardLineMap), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(b.image.BlockLineMap.size(), n);
  EXPECT_EQ(b.image.CardRecord(n - 1).BlockNumber, static_cast<int32_t>(n - 1));
}

TEST(ProgramBuilder, ArcSegmentsCarryTheSpindleAndFeedOfTheirLineOnly) {
  // The arc runs from X1 to X11 about X6 (1 + I5), a half circle of radius 5. Its segments go out
  // as plain feed moves, so the centre words must be 0 in them, not kAbsentWord.
  Built b = Build("G1 X1 F300\nG2 X11 Y0 I5 J0 D4 H2 F600 S2000\n");
  ASSERT_EQ(b.result, ParseResult::Built);
  ASSERT_GT(b.image.CardCount(), 3u);
  for (uint32_t k = 1; k < b.image.CardCount(); ++k) {
    const BlockRecord c = b.image.CardRecord(k);
    EXPECT_EQ(c.Kind, 1) << k;
    EXPECT_EQ(c.Mode, 1) << k;
    EXPECT_EQ(c.Spindle, 2000) << k;
    EXPECT_EQ(c.Feed, 600) << k;
    EXPECT_EQ(c.I, 0.0) << k;
    EXPECT_EQ(c.J, 0.0) << k;
    EXPECT_EQ(c.K, 0.0) << k;
    EXPECT_EQ(c.A, 0.0) << k;
    EXPECT_EQ(c.B, 0.0) << k;
    EXPECT_EQ(c.Radius, 0.0) << k;
    EXPECT_EQ(c.LengthOffset, 0) << k;
    EXPECT_EQ(c.DiameterOffset, 0) << k;
  }
  // The straight move before is a copy of its line: A and B absent.
  EXPECT_EQ(b.image.CardRecord(0).A, kAbsentWord);
  EXPECT_EQ(b.image.CardRecord(0).B, kAbsentWord);
  // The program record keeps every word of the arc line.
  const BlockRecord p = b.image.ProgramRecord(1);
  EXPECT_EQ(p.I, 5);
  EXPECT_EQ(p.DiameterOffset, 4);
  EXPECT_EQ(p.LengthOffset, 2);
}

TEST(ProgramBuilder, NoMotionBuildsNoBlocks) {
  // A program without motion is a valid build with no blocks, not a refusal. Its comment lines
  // still count as lines.
  Built b = Build("(only)\n(comments)\n");
  EXPECT_EQ(b.result, ParseResult::Built);
  EXPECT_EQ(b.image.CardCount(), 0u);
  EXPECT_EQ(b.image.LineCount, 2u);
  EXPECT_TRUE(b.image.CardLineMap.empty());
}

TEST(ProgramBuilder, ToolChangeStandsAtTheCurrentPointWithTheLastDirections) {
  ToolSetup t = ToolsWithOffsets();
  t.Offsets[1][0] = 0.5;  // card and program coordinates differ
  Built b = Build("G1 X10 Y-5 Z3 F900 S3000\nT2 M6 H7\nG1 X0\n", t);
  ASSERT_EQ(b.result, ParseResult::Built);
  ASSERT_EQ(b.image.CardCount(), 3u);
  const BlockRecord move = b.image.CardRecord(0);
  const BlockRecord c = b.image.CardRecord(1);
  EXPECT_EQ(c.Kind, 6);
  EXPECT_EQ(c.Mode, 2);
  EXPECT_EQ(c.MCode, 6);
  EXPECT_EQ(c.Tool, 2);
  EXPECT_EQ(c.LengthOffset, 7);
  EXPECT_EQ(c.Spindle, 3000);
  EXPECT_EQ(c.Feed, 10.0);  // the line's modal F is not the change's
  // The change stands where the old tool stopped, so its position still uses the offset of tool 1:
  // 10 - 0.5 = 9.5. The offset of tool 2 applies from the next move on.
  EXPECT_EQ(c.X, 10 - 0.5);
  EXPECT_EQ(c.Y, -5);
  EXPECT_EQ(c.Z, 3);
  // Directions come from the move before: X and Z went up (1), Y went down (0).
  EXPECT_EQ(c.DirX, 1);
  EXPECT_EQ(c.DirY, 0);
  EXPECT_EQ(c.DirZ, 1);
  EXPECT_EQ(c.TargetStepsX, move.TargetStepsX);
  EXPECT_EQ(c.TargetStepsY, move.TargetStepsY);
  EXPECT_EQ(c.TargetStepsZ, move.TargetStepsZ);
  EXPECT_EQ(c.BlockNumber, 1);
  EXPECT_EQ(c.AccelRamp, 0u);
  EXPECT_EQ(c.DecelRamp, 0u);
  EXPECT_EQ(b.image.CardRecord(2).X, 0 - 2);
  EXPECT_EQ(b.image.ProgramRecord(1).Feed, 900);
}

TEST(ProgramBuilder, ProgramRecordsOfEmptyAndRepeatedLinesAreAllZero) {
  Built b = Build("G1 X10 H1 F900\n\nG1 X10 H1 F900\nG1 X10 H1 F900\nG1 X20\n");
  ASSERT_EQ(b.result, ParseResult::Built);
  ASSERT_EQ(b.image.ProgramCount(), 5u);
  EXPECT_FALSE(AllZero(b.image.ProgramRecord(0)));
  // An empty line between two equal lines does not end the repetition.
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_TRUE(AllZero(b.image.ProgramRecord(i))) << i;
  // kAbsentWord separates a line that was parsed but has no A or B from an empty or repeated line,
  // whose record is zero throughout.
  EXPECT_EQ(b.image.ProgramRecord(4).A, kAbsentWord);  // a parsed line without A or B
  EXPECT_EQ(b.image.ProgramRecord(4).B, kAbsentWord);
  EXPECT_EQ(b.image.ProgramRecord(0).LengthOffset, 1);
  EXPECT_EQ(b.image.ProgramRecord(0).A, kAbsentWord);
  // Only the first X10 and the X20 make blocks; repeated lines add none.
  EXPECT_EQ(b.image.CardCount(), 2u);
}

TEST(ProgramBuilder, RefusedFilesReportTheResultCodeValueAndLine) {
  const std::string huge = "17" + std::string(307, '0');  // 1.7e308: finite, but not its circle
  struct Case {
    std::string text;
    uint32_t block_capacity;
    ParseResult result;
    int code;
    double value;
    uint32_t line;
  };
  const Case cases[] = {
      // Arcs that cannot be computed are refused, never skipped.
      {"G1 X1\nG2 X10 Y0\n", kStoreCapacity, ParseResult::BadArc, kErrorArc, -1, 1},
      {"G1 X1\nG2 X10 Y0 I0 J0 F500\n", kStoreCapacity, ParseResult::BadArc, kErrorArc, -1, 1},
      {"G1 X1\n(c)\nG2 X12 Y0 R2\n", kStoreCapacity, ParseResult::BadArc, kErrorArc, -2, 2},
      {"G1 X1\nG2 X1 Y0 R5\n", kStoreCapacity, ParseResult::BadArc, kErrorArc, -3, 1},
      {"G1 X1\nG2 X11 Y0 R" + huge + "\n", kStoreCapacity, ParseResult::BadArc, kErrorArc, -4, 1},
      {"G2 X1 Y0 I" + huge + " J" + huge + "\n", kStoreCapacity, ParseResult::BadArc, kErrorArc, -4, 0},
      {"G18\nG2 X10 Z0\n", kStoreCapacity, ParseResult::BadArc, kErrorArc, -1, 1},
      {"G19\nG3 Y0 Z0 R4\n", kStoreCapacity, ParseResult::BadArc, kErrorArc, -3, 1},
      // An end off the circle, measured from the builder's point in card coordinates.
      {"G2 X10 Y1 I5 J0\n", kStoreCapacity, ParseResult::BadArc, kErrorArcEndOffCircle, std::hypot(5, 1) - 5, 0},
      {"G0 X2\nG3 X12 Y0 I5.1 J0\n", kStoreCapacity, ParseResult::BadArc, kErrorArcEndOffCircle,
       std::fabs(std::hypot(12 - (2 + 5.1), 0.0) - std::hypot(5.1, 0.0)), 1},
      // Beyond the card block store.
      {"G1 X1\nG1 X2\nG1 X3\n", 2, ParseResult::TooManyBlocks, kErrorTooLarge, 0, 2},
      {"G3 X0 Y0 I5\n", 100, ParseResult::TooManyBlocks, kErrorTooLarge, 0, 0},
      {"G1 X1\nT2 M6\n", 1, ParseResult::TooManyBlocks, kErrorTooLarge, 0, 1},
      // Beyond the step range (320 steps/mm: 6710886.4 mm).
      {"G0 X1\nG1 X6710887\n", kStoreCapacity, ParseResult::OutOfStepRange, kErrorOutOfStepRange, 0, 1},
      {"G0 Z-6710887\n", kStoreCapacity, ParseResult::OutOfStepRange, kErrorOutOfStepRange, 0, 0},
      {"G1 X1\nG2 X1 Y0 I6710886\n", kStoreCapacity, ParseResult::OutOfStepRange, kErrorOutOfStepRange, 0, 1},
      // The reader's refusals come through as the reader gives them.
      {"G1 X1\nG20\n", kStoreCapacity, ParseResult::UnsupportedWord, kErrorInches, 20, 1},
      {"G1 X1\nG1 X-.\n", kStoreCapacity, ParseResult::Malformed, kErrorBadNumber, 4, 1},
  };
  for (const Case& c : cases) {
    Built b = Build(c.text, {}, 0, {}, c.block_capacity);
    EXPECT_EQ(b.result, c.result) << c.text;
    EXPECT_EQ(b.diag.code, c.code) << c.text;
    // Compared exactly, so the expected values above have to repeat the builder's arithmetic in
    // the same order; a rearranged formula could differ in the last bit.
    EXPECT_EQ(b.diag.value, c.value) << c.text;
    EXPECT_EQ(b.diag.line, c.line) << c.text;
  }
  // The limits themselves are accepted.
  EXPECT_EQ(Build("G1 X1\nG1 X2\n", {}, 0, {}, 2).result, ParseResult::Built);
  // 6710886 mm at 320 steps/mm is 2147483520 steps, just within 32 signed bits (2147483647). One
  // millimetre more gives 2147483840 and is refused above.
  EXPECT_EQ(Build("G0 X6710886 Y-6710886\n").result, ParseResult::Built);
}

TEST(ProgramBuilder, InitialToolChangeCountsAgainstTheBlockStore) {
  ToolSetup t;
  t.ActiveTool = 3;
  t.RequestedStartTool = 1;
  Built b = Build("(c)\nG1 X1\n", t, 0, {}, 1);
  EXPECT_EQ(b.result, ParseResult::TooManyBlocks);
  EXPECT_EQ(b.diag.code, kErrorTooLarge);
  EXPECT_EQ(b.diag.line, 1u);
  EXPECT_EQ(Build("(c)\nG1 X1\n", t, 0, {}, 2).result, ParseResult::Built);
  // With no room at all not even the initial change fits. Only the result and the code are checked
  // here, not the line.
  b = Build("(c)\nG1 X1\n", t, 0, {}, 0);
  EXPECT_EQ(b.result, ParseResult::TooManyBlocks);
  EXPECT_EQ(b.diag.code, kErrorTooLarge);
}

TEST(ProgramBuilder, XZArcTurnsClockwiseSeenFromPositiveY) {
  // From X0 to X10 about X5 in G18: clockwise seen from +Y passes Z -5.
  Built b = Build("G18\nG2 X10 Z0 I5 K0\n");
  ASSERT_EQ(b.result, ParseResult::Built);
  double min_z = 0;
  // Both ends of the arc have Z 0 and min_z starts at 0, so an arc turning the wrong way, through
  // Z +5, would leave it at 0 and fail. The narrow tolerance also needs a segment to end
  // practically at the lowest point.
  for (uint32_t k = 0; k < b.image.CardCount(); ++k) min_z = std::min(min_z, b.image.CardRecord(k).Z);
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
    ASSERT_GT(b.image.CardCount(), 0u) << c.text;
    const bool first_is_initial = b.image.CardRecord(0).Kind == 6 && b.image.BlockLineMap[0] == 0 &&
                                  b.image.ProgramRecord(0).Kind != 6;
    EXPECT_EQ(first_is_initial, c.initial_change) << c.text;
  }
}

// The card X of every block (tool changes give their new tool as -tool), so
// that the offsets each block was built with show.
std::vector<double> CardXs(const ProgramImage& image) {
  std::vector<double> xs;
  for (uint32_t i = 0; i < image.CardCount(); ++i) {
    const BlockRecord c = image.CardRecord(i);
    xs.push_back(c.Kind == 6 ? -double(c.Mode) : c.X);
  }
  return xs;
}

TEST(ProgramBuilder, ToolChangeAnywhereRebuildsTheBlocksForToolOneUnlessAToolIsRequested) {
  ToolSetup t = ToolsWithOffsets();
  // Tool 1 gets an offset here so that blocks built for it differ from plain program coordinates.
  // A quarter is exact in binary, so the X lists can be compared with ==.
  t.Offsets[1][0] = 0.25;
  struct Case {
    const char* text;
    uint32_t active, requested;
    uint32_t start_tool;
    std::vector<double> xs;
  };
  // In the first case the list starts with -1, the initial change to tool 1. X10 and X20 follow
  // with the offset of tool 1 (9.75 and 19.75, not 7 and 17), then the change to tool 2, and X30
  // gives 28. No initial change appears where the start tool is already the active one.
  const Case cases[] = {
      // The change shows only after the blocks of tool 3 were written.
      {"G1 X10 F900\nG1 X20\nT2 M6\nG1 X30\n", 3, 0, 1, {-1, 10 - 0.25, 20 - 0.25, -2, 30 - 2}},
      {"G1 X10 F900\nG1 X20\nG1 X30\n", 3, 0, 3, {10 - 3, 20 - 3, 30 - 3}},
      // A requested tool wins over both rules.
      {"G1 X10 F900\nG1 X20\nT2 M6\nG1 X30\n", 3, 4, 4, {-4, 10 - 4, 20 - 4, -2, 30 - 2}},
      {"G1 X10 F900\nG1 X20\nG1 X30\n", 3, 4, 4, {-4, 10 - 4, 20 - 4, 30 - 4}},
      {"G1 X10 F900\nT2 M6\nG1 X30\n", 4, 4, 4, {10 - 4, -2, 30 - 2}},
      // The tool in the spindle is already tool 1.
      {"G1 X10 F900\nT2 M6\nG1 X30\n", 1, 0, 1, {10 - 0.25, -2, 30 - 2}},
  };
  for (const Case& c : cases) {
    ToolSetup tools = t;
    tools.ActiveTool = c.active;
    tools.RequestedStartTool = c.requested;
    Built b = Build(c.text, tools);
    ASSERT_EQ(b.result, ParseResult::Built) << c.text << " active " << c.active;
    EXPECT_EQ(b.image.ChosenTool, c.start_tool) << c.text << " active " << c.active;
    EXPECT_EQ(b.image.StartTool, c.start_tool) << c.text << " active " << c.active;
    EXPECT_EQ(CardXs(b.image), c.xs) << c.text << " active " << c.active;
    EXPECT_EQ(b.image.BlockLineMap.size(), b.image.CardCount()) << c.text;
    // Rates and line map need exactly one entry per card block; entries left from the blocks of
    // the first attempt would make them longer.
    EXPECT_EQ(b.image.Rates.size(), b.image.CardCount()) << c.text;
  }
}

// The rebuilt program must be the program a parse that knew tool 1 from the
// start would have made, rates and maps included.
TEST(ProgramBuilder, RebuiltProgramEqualsTheOneBuiltForItsStartToolDirectly) {
  std::string text = "G0 X5 Y5 Z2\nG1 Z-1 F300\n";
  for (int i = 0; i < 300; ++i) {
    // Every ninth line is an arc, so lines that make many blocks are rebuilt as well. R200 is far
    // larger than half the distance between any two points used here, so the radius always spans
    // the chord.
    text += (i % 9 == 0) ? "G3 X" + std::to_string(i % 30) + " Y8 R200 F700\n"
                         : "G1 X" + std::to_string((i * 13) % 97) + " Y" + std::to_string((i * 7) % 53) + "\n";
  }
  text += "T3 M6\nG0 X0 Y0\n";
  ToolSetup speculative = ToolsWithOffsets();
  speculative.ActiveTool = 3;
  ToolSetup direct = ToolsWithOffsets();
  // The active tool must not be 1 here: the requested tool would then already be in the spindle,
  // no initial change would be added, and the block counts would differ.
  direct.ActiveTool = 2;
  direct.RequestedStartTool = 1;
  Built a = Build(text, speculative);
  Built b = Build(text, direct);
  ASSERT_EQ(a.result, ParseResult::Built);
  ASSERT_EQ(b.result, ParseResult::Built);
  ASSERT_EQ(a.image.CardCount(), b.image.CardCount());
  for (uint32_t i = 0; i < a.image.CardCount(); ++i) {
    // The byte comparison covers whole records, so steps, rates and ramps have to agree as well as
    // coordinates.
    const BlockRecord x = a.image.CardRecord(i), y = b.image.CardRecord(i);
    ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "block " << i;
  }
  EXPECT_EQ(Table(a.image.CardLineMap), Table(b.image.CardLineMap));
  EXPECT_EQ(Table(a.image.BlockLineMap), Table(b.image.BlockLineMap));
}

TEST(ProgramBuilder, ErrorsOnlyTheSpeculativeToolWouldCauseDoNotRefuseTheFile) {
  ToolSetup t = ToolsWithOffsets();
  t.Offsets[3][0] = -7000000;  // pushes X = 1 beyond the step range
  t.ActiveTool = 3;
  struct Case {
    const char* text;
    ParseResult result;
    int code;
    uint32_t line;
  };
  // Under tool 3 the card X is the program X plus 7000000, and the limit is about 6710886.
  // X-1000000 becomes 6000000 and fits; X1 does not. The circle starts and ends at 6000000, but
  // its far side at X-200000 becomes 6800000, so only points along the arc are out of range. Such
  // an error can count only once it is known that no tool change follows.
  const Case cases[] = {
      // A later change makes tool 1 the start tool: no error at all.
      {"G1 X1 F900\nG1 X2\nT2 M6\nG1 X3\n", ParseResult::Built, 0, 0},
      {"G0 X-1000000\nG2 X-1000000 Y0 I400000 F900\nT2 M6\nG0 X0\n", ParseResult::Built, 0, 0},
      // No change: the file is refused where tool 3 pushes it out.
      {"G0 X-1000000\nG1 X1 F900\nG1 X2\nG1 X3\n", ParseResult::OutOfStepRange, kErrorOutOfStepRange, 1},
      {"G0 X-1000000\nG2 X-1000000 Y0 I400000 F900\nG0 X0\n", ParseResult::OutOfStepRange,
       kErrorOutOfStepRange, 1},
      // A later refusal by the reader still refuses the file, at its own line.
      {"G1 X1 F900\nG1 X2\nG20\nT2 M6\n", ParseResult::UnsupportedWord, kErrorInches, 2},
      // The rebuild for tool 1 finds an error of its own and reports that.
      {"G1 X1 F900\nG1 X-6710887\nT2 M6\n", ParseResult::OutOfStepRange, kErrorOutOfStepRange, 1},
      {"G1 X1 F900\nG2 X20 Y0 R2\nT2 M6\n", ParseResult::BadArc, kErrorArc, 1},
  };
  for (const Case& c : cases) {
    Built b = Build(c.text, t);
    EXPECT_EQ(b.result, c.result) << c.text;
    if (c.result == ParseResult::Built) {
      // A file that would fail under tool 3 can only have been built for tool 1.
      EXPECT_EQ(b.image.ChosenTool, 1u) << c.text;
    } else {
      EXPECT_EQ(b.diag.code, c.code) << c.text;
      EXPECT_EQ(b.diag.line, c.line) << c.text;
    }
  }
}

// A parse reuses the memory of the one before, refused or not: a bigger
// program's lines, card blocks, rates and planner window must not leak into
// the next program.
TEST(ProgramBuilder, ReusedImageAndPlannerGiveTheProgramOfAFreshBuild) {
  std::string big = "G0 X0 Y0 Z5\nG1 Z-1 F300\n";
  for (int i = 0; i < 3000; ++i) {
    big += (i % 7 == 0) ? "G2 X" + std::to_string(i % 40) + " Y5 R200 H1\n"
                        : "G1 X" + std::to_string((i * 13) % 97) + " Y" + std::to_string((i * 7) % 53) + " F" +
                              std::to_string(200 + i % 900) + "\n";
    if (i % 500 == 250) big.append("T").append(std::to_string(1 + i % 5)).append(" M6\n");
  }
  // The arc without a centre comes last, so the refusal happens after the whole big program has
  // been read and leaves as much behind as possible.
  const std::string refused = big + "G1 X1\nG2 X10 Y0\n";
  const std::string small = "G0 X10 Y10\nG1 X20 F600\nT2 M6\nG1 Y20\nG0 X80 Y80 Z10\nG1 X0\nM30\n";
  ToolSetup t = ToolsWithOffsets();
  // Tool 2 is active and both programs move before their first change, so they end up built for
  // tool 1. Reuse is thereby tested together with the rebuild.
  t.ActiveTool = 2;
  // The small program would show entries left over from a longer one; the big one checks that a
  // full-size build still comes out right straight after a refusal.
  const std::string* const seconds[] = {&small, &big};
  for (const std::string* second : seconds) {
    BuildRequest req = Request("", t);
    ProgramImage image;
    Planner planner;
    // The order matters: a complete build, then a refused one, then the program under test, all
    // with the same image and planner.
    const std::string* const texts[] = {&big, &refused, second};
    for (const std::string* text : texts) {
      req.text = *text;
      const ParseResult r = BuildProgram(req, image, planner);
      // Compares addresses, not contents; this works because texts points at the refused string
      // itself.
      ASSERT_EQ(r, text == &refused ? ParseResult::BadArc : ParseResult::Built);
    }
    Built fresh = Build(*second, t);
    ASSERT_EQ(fresh.result, ParseResult::Built);
    ASSERT_EQ(image.CardCount(), fresh.image.CardCount());
    for (uint32_t i = 0; i < image.CardCount(); ++i) {
      const BlockRecord x = image.CardRecord(i), y = fresh.image.CardRecord(i);
      ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "block " << i;
    }
    ASSERT_EQ(image.ProgramCount(), fresh.image.ProgramCount());
    for (uint32_t i = 0; i < image.ProgramCount(); ++i) {
      const BlockRecord x = image.ProgramRecord(i), y = fresh.image.ProgramRecord(i);
      ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "line " << i;
    }
    EXPECT_EQ(Table(image.BlockLineMap), Table(fresh.image.BlockLineMap));
    EXPECT_EQ(Table(image.CardLineMap), Table(fresh.image.CardLineMap));
    EXPECT_EQ(Table(image.LineIndex), Table(fresh.image.LineIndex));
    EXPECT_EQ(image.InitialToolChange, fresh.image.InitialToolChange);
    EXPECT_EQ(image.ChosenTool, fresh.image.ChosenTool);
  }
}

}  // namespace
