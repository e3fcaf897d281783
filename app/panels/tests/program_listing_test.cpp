#include "program_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_calls.h"
#include "machine_state.h"

namespace program_listing_test {

uint32_t g_now = 0;
// Time stands still unless a test moves g_now, so the simulated distances can be worked out
// exactly.
uint32_t Now() { return g_now; }
int BlockLine(uint32_t index) { return static_cast<int>(index) * 10; }

class ProgramListing : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    // The card entries live inside the Simulation fixture, so the pointer to them must be dropped
    // before that object is destroyed.
    UseCardEntries(nullptr);
  }
  static void Reset() {
    ResetMachineStateForTest();
    ResetProgramListingForTest();
    SetNowMsSource(Now);
    g_now = 1000;
  }
  static void Lines(size_t n) { ProgramLines().assign(n, L"G1 X1"); }
  static void Text(std::vector<std::wstring> lines) {
    ProgramLines() = std::move(lines);
    // The end-point cache is tied to this counter. A new text with the same number of lines would
    // otherwise look unchanged and keep the old points.
    ++ProgramTextGeneration();
  }
};

// --- SetCurrentProgramLine ------------------------------------------------

TEST_F(ProgramListing, CurrentLineIsTakenModuloTheLineCount) {
  // Without lines there is nothing to divide by, so the call has to return before the modulo and
  // leave even the counter alone.
  SetCurrentProgramLine(5);  // no program: nothing
  EXPECT_EQ(LineSelection().CurrentLine, 0);
  EXPECT_EQ(LineSelection().ReanchorCounter, 0);
  Lines(100);
  const struct {
    int32_t line, current;
  } cases[] = {{90, 90}, {100, 0}, {-1, -1}, {250, 50}, {-101, -1}};
  for (const auto& c : cases) {
    SetCurrentProgramLine(c.line);
    EXPECT_EQ(LineSelection().CurrentLine, c.current) << c.line;
  }
}

TEST_F(ProgramListing, LineOutsideTheShownRowsBecomesTheTopRowClamped) {
  Lines(100);
  LineSelection().VisibleRows = 26;
  SetCurrentProgramLine(90);
  EXPECT_EQ(LineSelection().FirstVisibleRow, 74);
  EXPECT_EQ(LineSelection().CurrentLine, 90);
  LineSelection().FirstVisibleRow = 40;  // the operator scrolled away
  SetCurrentProgramLine(5);
  EXPECT_EQ(LineSelection().FirstVisibleRow, 5);
  EXPECT_EQ(LineSelection().ReanchorCounter, 0);
  // The current line may be -1, but the top row may not: it is held at 0.
  SetCurrentProgramLine(-1);
  EXPECT_EQ(LineSelection().FirstVisibleRow, 0);
}

TEST_F(ProgramListing, TwentiethCallReanchorsAShownLine) {
  Lines(100);
  LineSelection().VisibleRows = 26;
  for (int i = 1; i <= 19; ++i) {
    SetCurrentProgramLine(5);
    ASSERT_EQ(LineSelection().FirstVisibleRow, 0) << i;
  }
  SetCurrentProgramLine(5);
  EXPECT_EQ(LineSelection().FirstVisibleRow, 5);
  EXPECT_EQ(LineSelection().ReanchorCounter, 0);
  // Without a known row count the re-anchor still runs, clamped.
  LineSelection().VisibleRows = 0;
  // One short of twenty, so the next call is the one that re-anchors. The top row is judged by the
  // line as given, 150, while the current line takes the remainder, 50.
  LineSelection().ReanchorCounter = 19;
  SetCurrentProgramLine(150);
  EXPECT_EQ(LineSelection().FirstVisibleRow, 5);  // line >= n: not moved
  EXPECT_EQ(LineSelection().CurrentLine, 50);
}

// --- End-point cache and selection ------------------------------------------

TEST_F(ProgramListing, EndPointCacheFollowsModalXyzAndG92) {
  // A line without a number for an axis keeps the value before it. G92 sets all three to 0, but
  // G92.1 does not: X stays 5 there. Text in brackets or after a semicolon is skipped, lower case
  // and a space before the number are accepted, and x-1.5e1 reads as -15. In the last line the
  // letters have no numbers, so the point is repeated.
  Text({L"G0 X10 Y20 Z5", L"G92", L"X5 (X99) ;Y7", L"G92.1 y3", L"X 12", L"x-1.5e1 Y+2", L"XG1 Z"});
  BuildLineEndpointCache();
  const std::vector<float> expected = {10, 20, 5, 0, 0, 0, 5, 0, 0, 5, 3, 0, 12, 3, 0, -15, 2, 0, -15, 2, 0};
  EXPECT_EQ(ProgramLinePoints(), expected);
}

TEST_F(ProgramListing, SelectionMarksTheSegmentOfItsLine) {
  Text({L"G0 X1 Y2 Z3", L"G1 X4"});
  // No explicit build of the cache is needed here: selecting a line brings it up to date. The
  // first line's segment starts at 0, 0, 0, and later ones start at the end of the line before.
  SelectProgramLine(0);
  EXPECT_TRUE(LineSelection().Marker);
  EXPECT_EQ(LineSelection().SelectedLine, 0);
  EXPECT_EQ(SelectedSegment().StartX, 0);
  EXPECT_EQ(SelectedSegment().EndZ, 3);
  SelectProgramLine(1);
  EXPECT_EQ(SelectedSegment().StartX, 1);
  EXPECT_EQ(SelectedSegment().StartY, 2);
  EXPECT_EQ(SelectedSegment().EndX, 4);
  EXPECT_EQ(SelectedSegment().EndY, 2);
  // A line outside the text clears the marker but leaves the old segment in place, so the marker
  // has to be checked before the segment is used.
  for (int32_t bad : {2, -1}) {
    SelectProgramLine(bad);
    EXPECT_FALSE(LineSelection().Marker);
    EXPECT_EQ(LineSelection().SelectedLine, -1);
    EXPECT_EQ(SelectedSegment().EndX, 4);  // the segment keeps its values
  }
  // A new text with the same line count is read again.
  Text({L"X7", L"X8"});
  SelectProgramLine(1);
  EXPECT_EQ(SelectedSegment().StartX, 7);
  EXPECT_EQ(SelectedSegment().EndX, 8);
}

// --- Simulation -----------------------------------------------------------------

BlockRecord Block(uint8_t kind, uint8_t mode, double x, double feed = 0) {
  BlockRecord b{};
  b.Kind = kind;
  b.Mode = mode;
  b.X = x;
  b.Feed = feed;
  return b;
}

class Simulation : public ProgramListing {
 protected:
  void SetUp() override {
    // The base set-up goes first, since its reset would wipe the lines and the visible rows set
    // below.
    ProgramListing::SetUp();
    card_.GCODE_BLOCK_LINE = BlockLine;
    UseCardEntries(&card_);
    Lines(100);
    LineSelection().VisibleRows = 100;
  }
  static void Tick(uint32_t ms) {
    // The clock moves before the step, because a step plays the time that has passed since the
    // last one.
    g_now += ms;
    StepSimulation();
  }
  CardLibraryEntries card_{};
};

TEST_F(Simulation, StartsAtTheFirstTimedBlock) {
  EXPECT_FALSE(StartSimulation());  // no blocks
  // The first two blocks are passed over. Block 2 gives the starting point, X 10, and takes no
  // time, so play begins with block 3, the feed from 10 to 20.
  CardBlocks() = {Block(6, 2, 0), Block(1, 2, 5), Block(1, 0, 10), Block(1, 1, 20, 600)};
  LoadedProgram().CardBlockCount = static_cast<uint32_t>(CardBlocks().size());
  RunControl().RunState = kRunRunning;
  EXPECT_FALSE(StartSimulation());
  RunControl().RunState = kRunIdle;
  ASSERT_TRUE(StartSimulation());
  EXPECT_TRUE(SimulationState().Running);
  EXPECT_EQ(SimulationState().RecordIndex, 3);
  EXPECT_EQ(SimulationPlayback().X, 10);
  EXPECT_EQ(LineSelection().CurrentLine, 30);
}

TEST_F(Simulation, PlaysAtTheBlockRateScaledBySpeedAndEndsWithTheBlocks) {
  // Rapid with no G0 velocity: 3000 mm/min = 50 mm/s. Feed 600 mm/min = 10 mm/s.
  CardBlocks() = {Block(1, 0, 0), Block(1, 0, 10), Block(4, 4, 99), Block(1, 1, 20, 600), Block(1, 1, 21, 0)};
  LoadedProgram().CardBlockCount = static_cast<uint32_t>(CardBlocks().size());
  ASSERT_TRUE(StartSimulation());
  // At 50 mm/s, 0.1 s covers 5 mm.
  Tick(100);  // 5 mm of the rapid
  EXPECT_DOUBLE_EQ(SimulationPlayback().X, 5);
  EXPECT_EQ(SimulationState().RecordIndex, 1);
  SimulationState().SpeedIndex = 7;  // out of range: taken as 1x and stored back
  Tick(200);                         // 0.1 s to the end of the rapid, the dwell free, 1 mm of feed
  EXPECT_EQ(SimulationState().SpeedIndex, 0);
  EXPECT_DOUBLE_EQ(SimulationPlayback().X, 11);
  EXPECT_EQ(SimulationState().RecordIndex, 3);
  EXPECT_EQ(LineSelection().CurrentLine, 30);
  SimulationState().SpeedIndex = 3;  // 10x
  // The step is cut to 0.25 s, which is 2.5 s at 10x. The 9 mm left of the feed take 0.9 s, and
  // the remaining 1.6 s go into the last block. Its feed of 0 is played as 1 mm/min, or 1/60 mm/s,
  // so that the move can end.
  Tick(2000);                        // late: 0.25 s played as 2.5 s, reaching the F0 block
  // The -1 makes the check fail if play is not yet in block 4, where the position alone could
  // mislead.
  EXPECT_NEAR(SimulationState().RecordIndex == 4 ? SimulationPlayback().X : -1, 20 + 1.0 / 60 * 1.6, 1e-9);
  EXPECT_NEAR(SimulationPlayback().SimulatedSeconds, 0.1 + 0.2 + 2.5, 1e-9);
  SimulationState().Paused = true;
  Tick(60000);
  EXPECT_NEAR(SimulationPlayback().SimulatedSeconds, 2.8, 1e-9);
  // Resuming must take the present time as the new starting point, or the minute would be played
  // by the next step.
  ToggleSimulationPause();
  Tick(0);  // the held minute is not played
  EXPECT_NEAR(SimulationPlayback().SimulatedSeconds, 2.8, 1e-9);
  SimulationState().SpeedIndex = 4;  // 50x: 12.5 s per late tick, F0 plays at 1 mm/min
  for (int i = 0; i < 4; ++i) Tick(250);  // 50 of the 58.4 s left of the 1 mm
  EXPECT_TRUE(SimulationState().Running);
  EXPECT_EQ(LineSelection().CurrentLine, 40);
  Tick(250);
  EXPECT_FALSE(SimulationState().Running);
  EXPECT_EQ(LineSelection().CurrentLine, 0);
}

TEST_F(Simulation, AStepWalksAtMostFiveThousandBlocks) {
  // Such blocks use up no time, so time alone would never end the walk within one step. The limit
  // spreads it out: 5000 blocks, 5000 more, then the 1999 that are left.
  CardBlocks().assign(12000, Block(1, 0, 0));  // zero-length: no time
  LoadedProgram().CardBlockCount = 12000;
  ASSERT_TRUE(StartSimulation());
  Tick(10);
  EXPECT_EQ(SimulationState().RecordIndex, 1 + 5000);
  Tick(10);
  EXPECT_EQ(SimulationState().RecordIndex, 1 + 10000);
  Tick(10);
  EXPECT_FALSE(SimulationState().Running);
}

TEST_F(Simulation, SpeedButtonsHitOnlyWhileRunning) {
  const PanelRect sim{100, 50, 180, 80};
  EXPECT_EQ(HitTestSimSpeedButtons(sim, 110, 90, 1), -1);
  SimulationState().Running = true;
  // The buttons start 44 px apart, and each takes hits from its left edge up to 40 px further,
  // both included. The fifth therefore runs from 276 to 316. Downwards, 85 to 107 hit, while 84
  // and 108 miss.
  const struct {
    int x, y, expected;
  } cases[] = {{100, 85, 0}, {140, 107, 0}, {141, 90, -1}, {144, 90, 1}, {100 + 4 * 44 + 40, 90, 4},
               {100 + 4 * 44 + 41, 90, -1}, {110, 84, -1}, {110, 108, -1}};
  for (const auto& c : cases) EXPECT_EQ(HitTestSimSpeedButtons(sim, c.x, c.y, 1), c.expected) << c.x << "," << c.y;
}

// --- Scroll bar and layout ------------------------------------------------------

TEST_F(ProgramListing, ScrollBarGeometry) {
  const PanelRect client{0, 0, 830, 1000};
  ListLayout() = {12, 100, 900, 28};
  Lines(10000);
  LineSelection().VisibleRows = 28;
  ScrollBarGeometry g = ComputeListScrollBar(client, 1);
  EXPECT_TRUE(g.visible);
  EXPECT_EQ(g.width, 8);
  EXPECT_EQ(g.x, 830 - 16);
  // The track is 800 px high, and 28 of 10000 rows would give a thumb of about 2 px, too small to
  // grab.
  EXPECT_EQ(g.thumbHeight, 25);  // the minimum, not 2 px
  EXPECT_EQ(g.thumbY, 100);
  LineSelection().FirstVisibleRow = 20000;  // beyond the range: the bottom
  g = ComputeListScrollBar(client, 1);
  EXPECT_EQ(g.thumbY, 100 + 800 - 25);
  // The bar can be grabbed up to 6 px to either side of its 8 px, and both ends of the track count
  // as hits.
  EXPECT_TRUE(HitTestListScrollBar(g, g.x - 6, 100));
  EXPECT_TRUE(HitTestListScrollBar(g, g.x + g.width + 6, 900));
  EXPECT_FALSE(HitTestListScrollBar(g, g.x - 7, 500));
  EXPECT_FALSE(HitTestListScrollBar(g, g.x, 901));
  // Half of 8 would be 4, so the width has a lower limit.
  EXPECT_EQ(ComputeListScrollBar(client, 0.5f).width, 6);
  // No known row count, or room for all the lines, leaves nothing to scroll. The bar must then
  // refuse hits too, not just be hidden.
  for (int32_t rows : {0, 10000, 20000}) {
    LineSelection().VisibleRows = rows;
    g = ComputeListScrollBar(client, 1);
    EXPECT_FALSE(g.visible) << rows;
    EXPECT_EQ(g.thumbHeight, 0);
    EXPECT_FALSE(HitTestListScrollBar(g, g.x, 500));
  }
}

TEST_F(ProgramListing, ListLayoutRowsAndDrag) {
  int32_t rows = 0;
  ListLayout() = ComputeListLayout(100, 1040, 1, &rows);
  EXPECT_EQ(ListLayout().RowHeight, 28);
  EXPECT_EQ(ListLayout().Top, 104);
  // 926 px hold 33 whole rows of 28 px. The bottom is set back to the end of the last whole row,
  // 1028, so no part of a row is left over.
  EXPECT_EQ(rows, (1040 - 10 - 104) / 28);
  EXPECT_EQ(ListLayout().Bottom, 104 + 28 * rows);
  int32_t none = 0;
  ComputeListLayout(100, 50, 1, &none);
  EXPECT_EQ(none, 0);  // too short: no rows, not a negative count

  Lines(40);
  LineSelection().VisibleRows = rows;
  LineSelection().FirstVisibleRow = 3;
  EXPECT_EQ(ListRowAt(12, 104), 3);
  EXPECT_EQ(ListRowAt(11, 104), -1);
  EXPECT_EQ(ListRowAt(20, 104 + 28 * 2 + 27), 5);
  EXPECT_EQ(ListRowAt(20, 104 + 28 * 40), -1);  // past the last line
  EXPECT_EQ(ListRowAt(500, 110, 500), -1);        // in the scroll-bar zone
  ScrollListBy(-2);
  EXPECT_EQ(LineSelection().FirstVisibleRow, 1);
  ScrollListBy(-2);
  EXPECT_EQ(LineSelection().FirstVisibleRow, 0);
  ScrollListBy(100);
  // The top row stops at 40 - 33 = 7, where the last line sits at the bottom.
  EXPECT_EQ(LineSelection().FirstVisibleRow, 40 - rows);

  const ScrollBarGeometry g = ComputeListScrollBar({0, 0, 830, 1040}, 1);
  ASSERT_TRUE(g.visible);
  // A drag is measured from the stored start position and start row, not from the row now on top,
  // which is still 7 here.
  ListPointerState().DragStartY = g.thumbY;
  ListPointerState().DragStartFirstRow = 0;
  EXPECT_EQ(DragFirstRow(g, g.thumbY + g.height), 40 - rows);  // the bottom shows the last rows
  EXPECT_EQ(DragFirstRow(g, g.thumbY - 500), 0);
}

// --- Coloured words ------------------------------------------------------------

TEST_F(ProgramListing, GCodeWordsAreSpacedSplitAndColouredByLetter) {
  using C = GCodeWordColour;
  // A new word starts at each letter, with or without a space before it, and keeps its case. A
  // bracketed comment is one word, and a semicolon takes the rest of the line with it, brackets
  // included.
  const struct {
    const wchar_t* line;
    std::vector<std::pair<std::wstring, C>> words;
  } cases[] = {
      {L"", {}},
      {L"g1x5y7(move)", {{L"g1", C::G}, {L"x5", C::Axis}, {L"y7", C::Axis}, {L"(move)", C::Comment}}},
      {L"N10 G01X10Y5 F300", {{L"N10", C::LineNumber}, {L"G01", C::G}, {L"X10", C::Axis}, {L"Y5", C::Axis},
                              {L"F300", C::FeedSpeed}}},
      {L"G2 X1 I-2.5J0 K1", {{L"G2", C::G}, {L"X1", C::Axis}, {L"I-2.5", C::ArcCentre}, {L"J0", C::ArcCentre},
                             {L"K1", C::ArcCentre}}},
      {L"M3S12000 T2", {{L"M3", C::M}, {L"S12000", C::FeedSpeed}, {L"T2", C::Default}}},
      {L"  \tz-1 ; end (x)", {{L"z-1", C::Axis}, {L"; end (x)", C::Comment}}},
      {L"(only)", {{L"(only)", C::Comment}}},
  };
  for (const auto& c : cases) {
    const std::vector<GCodeWord> words = SplitGCodeLine(c.line);
    // The sizes must match before the loop, which indexes the expected words by the actual count.
    // The message gives the length of the line, since wide text does not print readably.
    ASSERT_EQ(words.size(), c.words.size()) << std::wstring(c.line).size();
    for (size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(words[i].text, c.words[i].first);
      EXPECT_EQ(words[i].colour, c.words[i].second);
    }
  }
}

TEST_F(ProgramListing, LongListingLinesAreCut) {
  EXPECT_EQ(ListingLineText(std::wstring(58, L'X')), std::wstring(58, L'X'));
  // A line that is cut keeps its first 56 characters and gains three dots, 59 in all.
  EXPECT_EQ(ListingLineText(std::wstring(60, L'X')), std::wstring(56, L'X') + L"...");
}

TEST_F(ProgramListing, ServicesReachThisModule) {
  InstallProgramListingServices();
  Lines(10);
  ASSERT_NE(Screen().SetCurrentProgramLine, nullptr);
  // Called through the service table and not directly, so the state checked below shows that the
  // entries lead to this module.
  Screen().SetCurrentProgramLine(4);
  Screen().SelectProgramLine(4);
  EXPECT_EQ(LineSelection().CurrentLine, 4);
  EXPECT_EQ(LineSelection().SelectedLine, 4);
  EXPECT_EQ(Screen().StepSimulation, &StepSimulation);
}

}  // namespace program_listing_test
