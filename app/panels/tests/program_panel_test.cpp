/*
 * Drives the program panel's progress pill, info line, production counters, mode tabs, layouts and
 * its MDI and teach commands through their functions. These work on shared global state, so each
 * test starts and ends with the same reset. A test fills that state, runs a step such as an
 * advance of the counters or a panel command, and reads the state back. The clock, the message box
 * and the beep are replaced by fakes, which lets a test choose the time, answer a question and
 * count the signals.
 */
#include "program_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_state.h"
#include "run_watch.h"
#include "mdi.h"
#include "mdi_teach_panel.h"
#include "production_counters.h"
#include "program_listing.h"
#include "teach_mode.h"
#include "supervisor_tick.h"
#include "ui_texts.h"

namespace program_panel_test {

// The time in milliseconds that the counters see. It is 32 bits wide, so a test can let it wrap.
uint32_t g_now = 0;
uint32_t Now() { return g_now; }

int g_box_answer = kBoxResultYes;
int g_boxes = 0;
int g_beeps = 0;
// Returns at once with the preset answer, so a command that asks first can run to its end, and the
// count tells whether it asked at all.
int Box(const std::wstring&, const std::wstring&, uint32_t) {
  ++g_boxes;
  return g_box_answer;
}
void Beep() { ++g_beeps; }

class ProgramPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // The clock, the hooks and the answer are set after the resets, so they hold whatever the resets
  // leave. The run watch and the supervisor tick are not in this list: a test that uses them must
  // reset them itself.
  static void Reset() {
    ResetMachineStateForTest();
    ResetProgramListingForTest();
    ResetProgramPanelForTest();
    ResetProductionCountersForTest();
    ResetMdiTeachPanelForTest();
    ResetTeachStateForTest();
    ResetMdiStateForTest();
    // The texts the tests compare with are those of language 1, so it must be set before one is
    // built.
    ApplyUiLanguage(1);
    SetNowMsSource(Now);
    g_now = 5000;
    g_box_answer = kBoxResultYes;
    g_boxes = g_beeps = 0;
    Screen().Box = Box;
    Screen().Beep = Beep;
    // The counters are seeded from the settings file; a test holds them seeded with zeros.
    ProductionCounters().seeded = true;
  }
};

// The current line counts from 0 and is taken as done: of 3 lines, index 2 gives 3/3 and index 0
// gives 1/3. An empty program gives 0 instead of a division by zero, and the finished flag gives
// 100 whatever the line.
TEST_F(ProgramPanelTest, ProgressOfTheCurrentLine) {
  EXPECT_EQ(ProgramProgressPercent(), 0.0f);
  ProgramLines().assign(3, L"G0");
  LineSelection().CurrentLine = 2;
  EXPECT_EQ(ProgressPillText(ProgramProgressPercent()), L"% 100.0");
  LineSelection().CurrentLine = 0;
  EXPECT_EQ(ProgressPillText(ProgramProgressPercent()), L"% 33.3");
  MachineStatus().ProgramFinished = true;
  EXPECT_EQ(ProgramProgressPercent(), 100.0f);
}

TEST_F(ProgramPanelTest, InfoLineTexts) {
  ProgramLines().assign(120, L"G0");
  LineSelection().CurrentLine = 4;
  // The 999 ms must be dropped, not rounded up to 02:03:05.
  ProductionCounters().JobMs = (2 * 3600 + 3 * 60 + 4) * 1000u + 999;
  // Hours do not roll over into days: 27 h stays 27h. Below, 59 seconds are no whole minute yet
  // and show as 0h 00m.
  ProductionCounters().MachRunMs = (27 * 3600 + 5 * 60) * 1000u;
  ProductionCounters().TotalMachMs = 59 * 1000u;
  ProductionCounters().PartCount = 250;
  const InfoLineTexts t = BuildInfoLineTexts();
  EXPECT_EQ(t.position, L"LINE: #5/120  |  WORK: 02:03:04  |  ");
  EXPECT_EQ(t.runTime, L"MACH WORK: 27h 05m");
  EXPECT_EQ(t.onTime, L"  |  TOTAL ON: 0h 00m  |  ");
  EXPECT_EQ(t.parts, L"QTY: 250/100");
}

TEST_F(ProgramPanelTest, CountersAdvanceByTheWholeTimeSinceTheLastAdvance) {
  AdvanceProductionCounters();  // the first takes the tick
  EXPECT_EQ(ProductionCounters().TotalMachMs, 0u);
  RunControl().RunState = kRunRunning;
  // The whole gap of 5,400,000 ms must arrive in one advance, with no cap on a long pause between
  // calls.
  g_now += 90u * 60 * 1000;  // 90 minutes elsewhere (MDI) during a run
  AdvanceProductionCounters();
  EXPECT_EQ(ProductionCounters().TotalMachMs, 90u * 60 * 1000);
  EXPECT_EQ(ProductionCounters().MachRunMs, 90u * 60 * 1000);
  EXPECT_EQ(ProductionCounters().JobMs, 90u * 60 * 1000);
  RunControl().RunState = kRunIdle;
  g_now += 1000;
  AdvanceProductionCounters();
  EXPECT_EQ(ProductionCounters().MachRunMs, 90u * 60 * 1000);
  EXPECT_EQ(ProductionCounters().JobMs, 90u * 60 * 1000);  // held after the run
  // The request for a new run clears the job time, which until then keeps showing the last run.
  RunControl().RunState = kRunStartRequested;
  AdvanceProductionCounters();
  EXPECT_EQ(ProductionCounters().JobMs, 0u);
}

TEST_F(ProgramPanelTest, CountersKeepCountingPastTheClocksWrap) {
  // 49.7 days of a 32-bit millisecond clock and more: the sums go on in 64 bits.
  ProductionCounters().TotalMachMs = 0xFFFFFFF0ull;
  // The total starts 16 ms below the 32-bit limit, so the 0x200 ms added carry it past that limit.
  // The tick difference is taken modulo 2^32: 0x100 - 0xFFFFFF00 = 0x200.
  RunControl().RunState = kRunRunning;
  g_now = 0xFFFFFF00u;
  AdvanceProductionCounters();
  g_now = 0x00000100u;  // the tick wrapped: 0x200 ms later
  AdvanceProductionCounters();
  EXPECT_EQ(ProductionCounters().TotalMachMs, 0xFFFFFFF0ull + 0x200);
  EXPECT_EQ(ProductionCounters().JobMs, 0x200u);
  // 60 days are 5,184,000,000 ms, more than 2^32, so the tick wraps again on the way. The single
  // steps stay far below one wrap, which the difference needs to be unambiguous.
  for (int day = 0; day < 60; ++day) {
    for (int step = 0; step < 24; ++step) {
      g_now += 3600u * 1000;  // an hour between advances
      AdvanceProductionCounters();
    }
  }
  EXPECT_EQ(ProductionCounters().MachRunMs, 0x200ull + 60ull * 24 * 3600 * 1000);
  EXPECT_EQ(BuildInfoLineTexts().runTime, L"MACH WORK: 1440h 00m");
}

// A part is a run that ended with the card finished after it was seen
// executing: the stale finished state of the last run and an MDI move that
// ends count none.
TEST_F(ProgramPanelTest, APartIsARunThatEndedAfterTheCardExecuted) {
  // The fixture's reset does not cover the run watch, and a run seen in an earlier test would
  // spoil the first check.
  ResetRunWatchForTest();
  AdvanceProductionCounters();
  RunControl().RunState = kRunRunning;
  NoteRunStarted();
  CardRunState() = kCardFinished;  // still from the run before
  WatchRunStart();
  EXPECT_FALSE(TakeProgramEnd());
  AdvanceProductionCounters();
  EXPECT_EQ(ProductionCounters().PartCount, 0);
  // The watch has to see the card executing before a finished state counts as the end of this run.
  CardRunState() = kCardExecuting;
  WatchRunStart();
  CardRunState() = kCardFinished;
  ASSERT_TRUE(TakeProgramEnd());
  RunControl().RunState = kRunIdle;
  AdvanceProductionCounters();
  AdvanceProductionCounters();  // still finished: no second part
  EXPECT_EQ(ProductionCounters().PartCount, 1);
  // Leaving the finished state and coming back to it would look like a new end; the MDI step that
  // is not zero keeps it from counting.
  CardRunState() = kCardIdle;
  AdvanceProductionCounters();
  CardRunState() = kCardFinished;
  RunControl().MdiStep = 3;
  AdvanceProductionCounters();
  EXPECT_EQ(ProductionCounters().PartCount, 1);
  ResetPartCount();
  ResetMachineRunTime();
  EXPECT_EQ(ProductionCounters().PartCount, 0);
}

TEST_F(ProgramPanelTest, ModeTabsAndActionTable) {
  // Three tabs share the width left by two margins of 10 and two gaps of 6: 798 / 3 = 266, so the
  // second tab starts at 282.
  const ModeTabLayout t = ComputeModeTabs(830, 1);
  EXPECT_FLOAT_EQ(t.width, (830 - 20 - 12) / 3.0f);
  EXPECT_EQ(t.rects[0].left, 10);
  EXPECT_EQ(t.rects[1].left, static_cast<int>(10 + t.width + 6));
  EXPECT_EQ(t.rects[2].bottom, 34);
  EXPECT_FLOAT_EQ(t.stripBottom, 34);
  // The hit test reads the stored rectangles, not the layout, so they must be copied there first.
  for (int i = 0; i < 3; ++i) ModeTabRects()[i] = t.rects[i];
  EXPECT_EQ(ModeTabAt(10, 8), 0);
  EXPECT_EQ(ModeTabAt(t.rects[2].left + 1, 20), 2);
  EXPECT_EQ(ModeTabAt(400, 40), -1);
  // The rectangles overlap on purpose. Right edges are exclusive: x = 100 misses the first and
  // falls to the second, x = 200 misses both and gives 0.
  PanelActionTable() = {{{0, 0, 100, 50}, 7}, {{0, 0, 200, 100}, 1000}};
  EXPECT_EQ(PanelActionAt(99, 49), 7);  // the first entry wins
  EXPECT_EQ(PanelActionAt(100, 49), 1000);
  EXPECT_EQ(PanelActionAt(200, 10), 0);
}

// --- MDI and teach --------------------------------------------------------------

TEST_F(ProgramPanelTest, MdiLayoutAtReferenceScale) {
  // The last argument is the bottom of the tab strip, from which the rows are stacked: the title
  // is at 34 + 8. The list takes whole rows only: 794 / 28 = 28.4 gives 28.
  const MdiLayout l = ComputeMdiLayout(830, 1040, 1, 34);
  EXPECT_FLOAT_EQ(l.titleY, 42);
  EXPECT_FLOAT_EQ(l.runButton.x, 14 + (830 - 28 - 128) + 8);
  EXPECT_FLOAT_EQ(l.runButton.y, 102);
  EXPECT_FLOAT_EQ(l.commandEdit.w, 830 - 28 - 128 - 12);
  EXPECT_FLOAT_EQ(l.historyTop, 102 + 46 + 26 + 8 + 24);
  EXPECT_EQ(l.shownRows, static_cast<int>((1040 - 206 - 40) / 28.0f));
  EXPECT_FLOAT_EQ(l.hintY, 1012);
}

TEST_F(ProgramPanelTest, TeachLayoutAtReferenceScale) {
  // The six buttons stand in two rows of three, each 262 wide with gaps of 8, so the third ends at
  // 554 + 262 = 816, level with the update button. In a panel 100 high the list would have no
  // room, yet one row is kept.
  const TeachLayout l = ComputeTeachLayout(830, 1040, 1, 34);
  EXPECT_FLOAT_EQ(l.feedFrame.x, 36);
  EXPECT_FLOAT_EQ(l.spindleFrame.x, 36 + 128 + 22);
  EXPECT_FLOAT_EQ(l.lineFrame.x, 88);
  EXPECT_FLOAT_EQ(l.updateButton.x + l.updateButton.w, 830 - 14);
  const float cw = (830 - 28 - 16) / 3.0f;
  EXPECT_FLOAT_EQ(l.buttons[2].x, 14 + 2 * (cw + 8));
  EXPECT_FLOAT_EQ(l.buttons[2].x + l.buttons[2].w, 830 - 14);
  EXPECT_FLOAT_EQ(l.buttons[3].y, l.buttons[0].y + 46);
  EXPECT_FLOAT_EQ(l.listTop, l.buttons[3].y + 38 + 10 + 22 + 6 + 24);
  EXPECT_GE(ComputeTeachLayout(830, 100, 1, 34).visibleRows, 1);
}

TEST_F(ProgramPanelTest, TeachListScrollsToTheCursorAndClamps) {
  TeachLines().assign(41, L"G1 X1");
  TeachCursor() = 36;  // RECORD G1 after the 36th line made a 37th, selected
  TeachScrollToCursor() = true;
  // With 10 rows the cursor at index 36 becomes the last one shown: 36 - 10 + 1 = 27. The request
  // is used up here, so later wheel turns are not pulled back to the cursor.
  UpdateTeachListScroll(10);
  EXPECT_EQ(TeachListScroll(), 27);  // shows the 28th to the 37th
  EXPECT_FALSE(TeachScrollToCursor());
  // One wheel notch of 120 moves three rows. This call gets no row count, so its limit rests on
  // the 10 rows of the last update.
  ScrollTeachList(-120);
  EXPECT_EQ(TeachListScroll(), 30);
  ScrollTeachList(-120);
  ScrollTeachList(-120);
  EXPECT_EQ(TeachListScroll(), 31);  // 41 - 10
  TeachLines().resize(5);
  UpdateTeachListScroll(10);
  EXPECT_EQ(TeachListScroll(), 0);
}

TEST_F(ProgramPanelTest, RecordFsBuildsItsLineFromTheBoxes) {
  const struct {
    const wchar_t *feed, *spindle, *line;
  } cases[] = {{L"1500", L"12000", L"F1500 S12000"}, {L"", L"12000", L"S12000"}, {L"1500", L"0", L"F1500"}};
  // Records go in below the cursor, so with the cursor put back to 0 each case lands at index 1
  // and pushes the earlier ones down.
  TeachLines() = {L"G0 X0"};
  TeachCursor() = 0;
  for (const auto& c : cases) {
    PanelEditTexts edits{L"", c.feed, c.spindle, L""};
    RunPanelCommandOn(kActionRecordFs, edits, {});
    EXPECT_EQ(TeachLines()[1], c.line);
    EXPECT_EQ(TeachCursor(), 1);
    EXPECT_EQ(edits.line, c.line);
    EXPECT_EQ(TeachStatusText(), std::wstring(L"Added (line 2): ") + c.line);
    TeachCursor() = 0;
  }
  // A spindle value of 0 counts as not given, so nothing is left to record. The single beep also
  // shows that the three good cases were silent.
  PanelEditTexts none{L"", L"", L"0", L""};
  RunPanelCommandOn(kActionRecordFs, none, {});
  EXPECT_EQ(TeachStatusText(), L"Error: Enter an F or S value.");
  EXPECT_EQ(g_beeps, 1);
  EXPECT_TRUE(TeachScrollToCursor());
}

TEST_F(ProgramPanelTest, UpdateTrimsAndRefusesABlankLine) {
  TeachLines() = {L"G0 X0", L"G1 X1"};
  TeachCursor() = 1;
  // Blanks and tabs are trimmed before the check for an empty line, so this text is refused and
  // the old line stays.
  PanelEditTexts blank{L"", L"", L"", L" \t  \t"};
  RunPanelCommandOn(kActionUpdate, blank, {});
  EXPECT_EQ(TeachLines()[1], L"G1 X1");
  EXPECT_EQ(g_beeps, 1);
  EXPECT_EQ(TeachStatusText(), L"Error: line cannot be empty (use DELETE SELECTED to remove it).");
  PanelEditTexts text{L"", L"", L"", L"  G1 X5  "};
  RunPanelCommandOn(kActionUpdate, text, {});
  EXPECT_EQ(TeachLines()[1], L"G1 X5");
  EXPECT_EQ(TeachStatusText(), L"Updated: line 2");
  TeachCursor() = -1;
  RunPanelCommandOn(kActionUpdate, text, {});  // no selection: nothing
  EXPECT_EQ(TeachStatusText(), L"Updated: line 2");
}

TEST_F(ProgramPanelTest, DeleteTakesTheSelectedOrTheLastLine) {
  TeachLines() = {L"A", L"B", L"C"};
  // Without a selection the last line goes, and the new last line is selected. With one, the
  // cursor keeps its index and so moves on to the line that followed: after A goes, index 0 is B.
  TeachCursor() = -1;
  PanelEditTexts edits;
  RunPanelCommandOn(kActionDelete, edits, {});
  EXPECT_EQ(TeachLines(), (std::vector<std::wstring>{L"A", L"B"}));
  EXPECT_EQ(TeachCursor(), 1);
  EXPECT_EQ(edits.line, L"B");
  EXPECT_EQ(TeachStatusText(), L"Deleted: C");
  TeachCursor() = 0;
  RunPanelCommandOn(kActionDelete, edits, {});
  EXPECT_EQ(TeachCursor(), 0);
  EXPECT_EQ(edits.line, L"B");
  RunPanelCommandOn(kActionDelete, edits, {});
  EXPECT_TRUE(TeachLines().empty());
  EXPECT_EQ(TeachCursor(), -1);
  EXPECT_EQ(edits.line, L"");
}

TEST_F(ProgramPanelTest, ClearAllAsksFirst) {
  TeachLines() = {L"A", L"B"};
  TeachCursor() = 1;
  PanelEditTexts edits;
  g_box_answer = kBoxResultNo;
  RunPanelCommandOn(kActionClearAll, edits, {});
  EXPECT_EQ(TeachLines().size(), 2u);
  g_box_answer = kBoxResultYes;
  RunPanelCommandOn(kActionClearAll, edits, {});
  EXPECT_TRUE(TeachLines().empty());
  EXPECT_EQ(TeachCursor(), -1);
  EXPECT_EQ(TeachStatusText(), L"All lines deleted.");
  // The count stays at the two boxes of the No and the Yes.
  RunPanelCommandOn(kActionClearAll, edits, {});  // no lines: no box
  EXPECT_EQ(g_boxes, 2);
}

TEST_F(ProgramPanelTest, RowsSelectAndCopy) {
  TeachLines() = {L"A", L"G1 X2"};
  PanelEditTexts edits;
  // The row index travels inside the action number. An index past the last line, as in + 2 below,
  // leaves the selection alone.
  RunPanelCommandOn(kActionTeachRow + 1, edits, {});
  EXPECT_EQ(TeachCursor(), 1);
  EXPECT_EQ(edits.line, L"G1 X2");
  EXPECT_EQ(TeachStatusText(),
            L"Line 2 selected: edit and press UPDATE. New records are inserted below this line.");
  RunPanelCommandOn(kActionTeachRow + 2, edits, {});
  EXPECT_EQ(TeachCursor(), 1);
  RunPanelCommandOn(kActionHistoryRow, edits, {});  // empty history: nothing
  EXPECT_FALSE(edits.commandChanged);
}

TEST_F(ProgramPanelTest, RunReportsTheRefusalAndRecordNeedsTheCard) {
  PanelEditTexts empty;
  // An empty command is passed over in silence, while a refused one beeps, reports an error and
  // stays in its box for another try.
  RunPanelCommandOn(kActionRun, empty, {});
  EXPECT_EQ(g_beeps, 0);
  RunControl().RunState = kRunRunning;  // a greyed RUN still reaches the MDI
  PanelEditTexts edits{L"G0 X10"};
  RunPanelCommandOn(kActionRun, edits, {});
  EXPECT_EQ(MdiStatusColour(), 3);
  EXPECT_EQ(MdiStatusText().rfind(L"Error: ", 0), 0u);
  EXPECT_EQ(edits.command, L"G0 X10");
  EXPECT_EQ(g_beeps, 1);
  RunPanelCommandOn(kActionRecordG0, edits, {});
  EXPECT_EQ(TeachStatusText(), L"Error: Card not connected: position cannot be read.");
}

TEST_F(ProgramPanelTest, TeachViewFollowsTheMode) {
  TeachLines() = {L"G0 X1", L"G1 X2"};
  TeachCursor() = 1;
  // Entering teach mode hands the highlight and the path points to the view; the supervisor reads
  // the same state through the installed services.
  ApplyPanelModeToView(kPanelTeach);
  EXPECT_TRUE(TeachModeShown());
  EXPECT_EQ(TeachHighlightLine(), 1);
  EXPECT_EQ(TeachPathPoints().size(), 2u);
  InstallProgramPanelServices();
  EXPECT_TRUE(SupervisorPanelValues().TeachModeShown());
  EXPECT_EQ(SupervisorPanelValues().TeachPathPointCount(), 2);
  ApplyPanelModeToView(kPanelMdi);
  EXPECT_FALSE(SupervisorPanelValues().TeachModeShown());
  // The installed services outlive the fixture's reset, so they are taken out here.
  ResetSupervisorTickForTest();
}

}  // namespace program_panel_test
