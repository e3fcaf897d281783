// Resume from line against a scripted card and a driven clock: arming a
// line, the modal scan, the refusals and confirmations, the parse from the
// line with its checks and the whole-program restore, the block match, and
// the approach from the safe height down to the start.
#include "resume_sequence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "config_file.h"
#include "machine_operations.h"
#include "runtime_settings.h"
#include "sequence_fakes.h"

namespace {

// A small program and its card blocks: resuming at line 5 ("G1 Y40")
// starts at card block 4, after the block that ends at (30, 20, -1).
const std::vector<std::wstring> kProgram = {
    L"G90", L"G0 Z5", L"G0 X10 Y20", L"G1 Z-1 F500 S9000", L"G1 X30", L"G1 Y40", L"G1 X10", L"M30",
};

class ResumeSequence : public SequenceTest {
 protected:
  void SetUp() override {
    SequenceTest::SetUp();
    // The folder does not exist, so no settings file from an earlier run can be read.
    SetConfigFilePathForTest(std::filesystem::temp_directory_path() / "orvik-no-such-dir" / "ConfigQ7.xml");
    ProgramLines() = kProgram;
    LoadedProgram().LineCount = static_cast<uint32_t>(kProgram.size());
    ProgramBlocks().assign(kProgram.size(), BlockRecord{});
    CardBlocks() = {fake::Block(0, 0, 5, 0),   fake::Block(10, 20, 5, 0), fake::Block(10, 20, -1),
                    fake::Block(30, 20, -1),   fake::Block(30, 40, -1),   fake::Block(10, 40, -1)};
    LoadedProgram().CardBlockCount = static_cast<uint32_t>(CardBlocks().size());
    // The whole parse must give the same blocks as the program's own copy, because a resume may
    // parse the whole program again before or after the parse from the line.
    fake::State().whole = CardBlocks();
    fake::State().partial = {fake::Block(30, 40, -1), fake::Block(10, 40, -1)};
    // An unhomed machine gets a higher rise and an extra warning in the confirmation, so the tests
    // that want those clear this flag.
    MachineStatus().Homed = true;
    LivePositions().Machine[2] = -50;  // the work zero 50 mm below machine Z 0
  }

  // Arms line and answers every box with Yes.
  static void ResumeAt(int line) {
    SetResumeLine(line);
    // More answers than a plain resume needs, so the extra questions of some cases are answered
    // with Yes too.
    fake::State().answers.assign(4, kBoxResultYes);
    OnStartCommand();
  }

  static void StoreToolOffset(int tool, int xUm, int yUm, int zUm) {
    // A tool takes three settings in a row, in micrometres, beginning with T2 at 22. T3 therefore
    // starts at 22 + 3 * 1 = 25. There is no place for T1, so tool must be at least 2.
    const int first = 22 + 3 * (tool - 2);
    SetSettingValue(first, xUm);
    SetSettingValue(first + 1, yUm);
    SetSettingValue(first + 2, zUm);
    LoadRuntimeSettings();
  }

  static void ExpectWholeProgramRestored() {
    ASSERT_FALSE(fake::State().parses.empty());
    EXPECT_EQ(fake::State().parses.back().second, 0u);
    EXPECT_FALSE(LoadedProgram().PartialParse);
    EXPECT_EQ(ResumeFirstBlock(), 0);
  }
};

TEST_F(ResumeSequence, SetResumeLineArmsDisarmsAndIgnoresRowsOutsideTheText) {
  // Static, so that the hook, a lambda without captures, can write to it.
  static int selected = -1;
  Screen().SelectProgramLine = [](int32_t line) { selected = line; };
  SetResumeLine(3);
  EXPECT_TRUE(LineSelection().ResumeArmed);
  EXPECT_EQ(LineSelection().ResumeLine, 3);
  EXPECT_EQ(LineSelection().CurrentLine, 3);
  EXPECT_EQ(selected, 3);
  // The text has eight rows, so 8 is the first row past its end. Neither this call nor -1 disturbs
  // the armed row 3, whereas row 0 below disarms.
  SetResumeLine(static_cast<int>(kProgram.size()));
  SetResumeLine(-1);
  EXPECT_EQ(LineSelection().ResumeLine, 3);
  SetResumeLine(0);
  EXPECT_FALSE(LineSelection().ResumeArmed);
  EXPECT_EQ(LineSelection().ResumeLine, -1);
  RunControl().RunState = kRunRunning;
  SetResumeLine(2);
  EXPECT_EQ(fake::State().beeps, 1);
  EXPECT_EQ(LineSelection().ResumeLine, -1);
}

// Rows 0 to 3 are scanned, so X1 in row 4 is not seen. X goes 5, 8, then 10 by G92; X99 is in a
// comment. Y55 follows a semicolon, so Y stays 7 until the spaced 3.5. Z without a number becomes
// 0. The flag starts as true to show that the scan writes it.
TEST_F(ResumeSequence, ModalScanFollowsWordsCommentsAndG92) {
  ProgramLines() = {L"G0 X5 Y7 Z2 F300 S12000", L"(X99) g1 x8 ; Y55", L"G92 X10", L"Y 3.5 Z", L"X1"};
  bool incremental = true;
  double feed = 0, spindle = 0;
  ScanProgramModalState(4, &incremental, &feed, &spindle);
  EXPECT_FLOAT_EQ(ResumeTarget().X, 10.0f);
  EXPECT_FLOAT_EQ(ResumeTarget().Y, 3.5f);
  EXPECT_FLOAT_EQ(ResumeTarget().Z, 0.0f);
  EXPECT_DOUBLE_EQ(feed, 300);
  EXPECT_DOUBLE_EQ(spindle, 12000);
  EXPECT_FALSE(incremental);
  // The limit may lie past the end of the text. Words need no space between them, and the last of
  // G90 and G91 on a line wins.
  ProgramLines() = {L"G91", L"G1 X1", L"G90G91"};
  ScanProgramModalState(100, &incremental, &feed, &spindle);
  EXPECT_TRUE(incremental);
}

TEST_F(ResumeSequence, RefusalsBeforeTheParseChangeNothing) {
  const struct {
    std::function<void()> arrange;
    const wchar_t* text;
  } cases[] = {
      {[] { CardLinkState().Connected = false; }, L"Card is not connected."},
      {[] { LoadedProgram().Loaded = 0; }, L"Open a G-code file first."},
      {[] { LoadedProgram().ProgramPathAnsi[0] = '\0'; }, L"Open a G-code file first."},
      {[] { RunControl().RunState = kRunRunning; },
       L"Resume cannot start while the program is running.\nStop it first."},
      {[] { RunControl().GoToOriginStep = 2; }, L"Homing / go-to-origin is in progress."},
      {[this] { file_->Rewrite("G1 X900\n"); },
       L"The G-code file has changed since it was loaded, or cannot be read: load it again."},
      {[] { ProgramLines()[1] = L"G91 G0 Z5"; },
       L"The program is in incremental (G91) mode at this line.\nResume is only safe with absolute (G90) "
       L"coordinates."},
  };
  for (const auto& c : cases) {
    // SetUp is run again by hand, so that a case does not inherit the changes of the one before.
    SetUp();
    // Armed before arrange, since SetResumeLine only beeps while a program is running and the
    // running case would have no line to refuse.
    SetResumeLine(5);
    c.arrange();
    fake::State().answers.assign(4, kBoxResultYes);
    ResumeFromLine();
    ASSERT_EQ(fake::State().boxes.size(), 1u);
    EXPECT_EQ(fake::State().boxes[0].text, c.text);
    EXPECT_EQ(fake::State().boxes[0].caption, L"Resume From Line");
    EXPECT_TRUE(fake::State().parses.empty());
    EXPECT_TRUE(LineSelection().ResumeArmed);
  }
}

// Row 3 holds the program's only F word. In the first round No answers the feed warning and one
// box appears; in the second Yes passes it and No answers the confirmation, which makes two.
TEST_F(ResumeSequence, WithoutFeedTheWarningComesFirstAndNoToEitherBoxEndsIt) {
  ProgramLines()[3] = L"G1 Z-1 S9000";
  for (int answered = 0; answered < 2; ++answered) {
    SetUp();
    ProgramLines()[3] = L"G1 Z-1 S9000";
    SetResumeLine(5);
    fake::State().answers.assign(static_cast<size_t>(answered), kBoxResultYes);
    fake::State().answers.push_back(kBoxResultNo);
    OnStartCommand();
    ASSERT_EQ(fake::State().boxes.size(), static_cast<size_t>(answered + 1));
    // rfind with position 0 matches only at the start of the text, so this compares the beginning
    // of the box.
    EXPECT_EQ(fake::State().boxes[0].text.rfind(L"No F (feed) value was found before the selected line.", 0), 0u);
    EXPECT_EQ(fake::State().boxes[0].flags, kBoxYesNo | kBoxIconWarning | kBoxDefaultButton2);
    EXPECT_TRUE(fake::State().parses.empty());
    EXPECT_EQ(Run(), kRunIdle);
  }
  EXPECT_NE(fake::State().boxes[1].text.find(L"Resume values:  ⚠ F NOT FOUND   S9000"), std::wstring::npos);
}

TEST_F(ResumeSequence, ConfirmationNamesTheLineTheValuesAndTheMoves) {
  ProgramLines()[5] = L"G1 Y40 (" + std::wstring(70, L'x') + L")";
  LivePositions().Work[2] = 12.0f;
  ProgramExtents().MaxZ = 3;
  MachineStatus().Homed = false;
  SetResumeLine(5);
  fake::State().answers.push_back(kBoxResultNo);
  OnStartCommand();
  ASSERT_EQ(fake::State().boxes.size(), 1u);
  const std::wstring expected =
      L"Resume from line 6?\n\n   G1 Y40 (" + std::wstring(49, L'x') +
      L"...\n\nResume values:  F500   S9000\n\nThe machine will move in this order:\n"
      L"   1) Z rises to safe height  (Z 17.000)\n   2) Moves to the start point  (X 30.000   Y 20.000)\n"
      L"   3) Spindle starts\n   4) Z descends to start depth  (Z -1.000)\n   5) Program continues from this line\n\n"
      L"Make sure the work zero (X/Y/Z) and the tool are the SAME as in the program."
      L"\n\n⚠ The machine does not appear to be homed.";
  EXPECT_EQ(fake::State().boxes[0].text, expected);
  EXPECT_TRUE(fake::State().parses.empty());
}

TEST_F(ResumeSequence, SafeHeightIsTheHighestOfFiveTheProgramTopAndZNow) {
  const struct {
    bool homed;
    double maxZ;
    // workZ minus machineZ is the height of the machine top above the work zero, for example 0 -
    // (-3) = 3.
    float workZ, machineZ;
    float safe;
  } cases[] = {
      {true, 3, 1, -49, 5},   {true, 3, 12, -38, 12},   {true, 20, 12, -38, 20},
      // Not homed: at least 5 mm above where Z stands.
      {false, 3, 1, -49, 6},  {false, 3, 12, -38, 17},  {false, 20, 12, -38, 20},
      // Homed, the work zero 3 mm below the top: no higher than 0.5 mm below it.
      {true, 2, 0, -3, 2.5f}, {true, 2, 2.8f, -0.2f, 2.8f},
  };
  // With the top at 3 the homed limit is 3 - 0.5 = 2.5, which overrides the usual 5. If Z already
  // stands at 2.8, the result is 2.8, because the first move must not go down.
  for (const auto& c : cases) {
    SetUp();
    MachineStatus().Homed = c.homed;
    CardBlocks()[0].Z = c.maxZ;  // the program's top, as the loader computes it from the blocks
    fake::State().whole = CardBlocks();
    ComputeProgramExtents();
    LivePositions().Work[2] = c.workZ;
    LivePositions().Machine[2] = c.machineZ;
    ResumeAt(5);
    EXPECT_FLOAT_EQ(ResumeSafeZ(), c.safe) << c.homed << " " << c.maxZ << " " << c.workZ;
  }
}

// The card blocks as the library builds them for a tool with offsets (x, z): shifted by them.
void OffsetBlocks(double x, double z) {
  // The three lists are shifted together, since the search compares partial blocks with the
  // program's own and would find nothing if one were left behind.
  for (std::vector<BlockRecord>* blocks : {&CardBlocks(), &fake::State().whole, &fake::State().partial})
    for (BlockRecord& b : *blocks) {
      b.X -= x;
      b.Z -= z;
    }
}

// The text gives (30, 20, -1), but the blocks already contain the tool offset of 1.5 mm in X and
// -2 mm in Z. The approach point has to follow the blocks: 30 - 1.5 = 28.5 and -1 + 2 = 1. A start
// tool chosen earlier is dropped, both here and on the card.
TEST_F(ResumeSequence, AcceptedResumeFindsTheFirstBlockCorrectsTheToolOffsetAndDisarms) {
  OperatorControls().ActiveTool = 3;
  fake::State().start_tool = 3;
  StoreToolOffset(3, 1500, 0, -2000);
  OffsetBlocks(1.5, -2);
  SetStartTool(2);
  ResumeAt(5);
  EXPECT_EQ(Run(), kRunResumePrepare);
  // The tool setup changed since the last parse: the whole program first, then from the line.
  ASSERT_EQ(fake::State().parses.size(), 2u);
  EXPECT_EQ(fake::State().parses[0].second, 0u);
  EXPECT_EQ(fake::State().parses[1].second, 5u);
  EXPECT_EQ(StartTool(), 0);
  EXPECT_TRUE(fake::Called("SET_START_TOOL 0"));
  EXPECT_TRUE(LoadedProgram().PartialParse);
  EXPECT_EQ(ResumeFirstBlock(), 4);
  EXPECT_FLOAT_EQ(ResumeTarget().X, 28.5f);
  EXPECT_FLOAT_EQ(ResumeTarget().Y, 20.0f);
  EXPECT_FLOAT_EQ(ResumeTarget().Z, 1.0f);
  EXPECT_EQ(ResumeStartLine(), 5);
  EXPECT_EQ(ResumeLineIndexMode(), -1);
  EXPECT_FALSE(LineSelection().ResumeArmed);
  EXPECT_EQ(LineSelection().ResumeLine, -1);
  EXPECT_EQ(CardBlocks().size(), 6u);  // the program's own copy stays the whole program
}

// The library names the tool of the line only once it has parsed from there, so this refusal comes
// after the confirmation and has to undo the partial parse.
TEST_F(ResumeSequence, WrongToolDownRefusesAndRestoresTheWholeProgram) {
  OperatorControls().ActiveTool = 2;
  fake::State().start_tool = 4;
  ResumeAt(5);
  EXPECT_EQ(Run(), kRunIdle);
  ASSERT_EQ(fake::State().boxes.size(), 2u);
  EXPECT_EQ(fake::State().boxes[1].text,
            L"This line runs with T4, but the head down is T2.\n\nOperation cancelled, the machine was not moved.\n"
            L"Lower the T4 head first and set the active tool to T4 in Setup > User > Tool Offsets.");
  EXPECT_EQ(fake::State().boxes[1].flags, kBoxOk | kBoxIconWarning);
  ExpectWholeProgramRestored();
}

TEST_F(ResumeSequence, AParseThatBeginsAtTheTopIsRefused) {
  fake::State().partial = fake::State().whole;
  ResumeAt(5);
  EXPECT_EQ(Run(), kRunIdle);
  ASSERT_EQ(fake::State().boxes.size(), 2u);
  EXPECT_EQ(fake::State().boxes[1].text.rfind(L"The DLL did not parse from the selected line", 0), 0u);
  ExpectWholeProgramRestored();
}

TEST_F(ResumeSequence, ARefusedParseShowsTheLibrarysReasonAndRestoresTheWholeProgram) {
  fake::State().parse_result = 0;
  fake::State().error_code = 9;
  fake::State().error_line = 6;
  // The restoring parse succeeds and clears the library's report.
  ResumeAt(5);
  EXPECT_EQ(Run(), kRunIdle);
  ASSERT_EQ(fake::State().boxes.size(), 2u);
  EXPECT_EQ(fake::State().boxes[1].text,
            L"The program could not be parsed from this line.\nLine 7: M0 (program pause) is not supported.");
  EXPECT_EQ(fake::State().boxes[1].flags, kBoxOk | kBoxIconError);
  ASSERT_EQ(fake::State().parses.size(), 2u);
  ExpectWholeProgramRestored();
}

// The approach point is worked out twice, from the text and from the block before the match.
// Changing row 4 to X31 moves the text alone, and the resume is refused because nothing tells
// which of the two is right.
TEST_F(ResumeSequence, TheApproachPointComesFromTheBlocksAndMustAgreeWithTheText) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const wchar_t* refusal;  // the start of the second box; null: accepted
  };
  const Case cases[] = {
      {"text and blocks agree", [] {}, nullptr},
      {"the text reads another X", [] { ProgramLines()[4] = L"G1 X31"; },
       L"The start point from the program's blocks (X 30.000  Y 20.000  Z -1.000) differs from the one read from the "
       L"program text (X 31.000  Y 20.000  Z -1.000)."},
      {"the parse from the line is not among the program's blocks",
       [] { fake::State().partial = {fake::Block(77, 77, 7), fake::Block(78, 78, 7)}; },
       L"The start point of this line could not be found in the program's blocks."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.arrange();
    ResumeAt(5);
    if (!c.refusal) {
      EXPECT_EQ(Run(), kRunResumePrepare);
      EXPECT_FLOAT_EQ(ResumeTarget().X, 30.0f);
      continue;
    }
    EXPECT_EQ(Run(), kRunIdle);
    ASSERT_EQ(fake::State().boxes.size(), 2u);
    EXPECT_EQ(fake::State().boxes[1].text.rfind(c.refusal, 0), 0u) << fake::State().boxes[1].text.size();
    ExpectWholeProgramRestored();
  }
}

TEST_F(ResumeSequence, TheStartsDriftZTopAndTravelChecksComeFirst) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const wchar_t* box;  // the start of the first box
    bool asks;           // a question: Yes goes on; otherwise a refusal
  };
  // Drift: the card's X zero is at -50 and the saved one is 1000 micrometres, or 1 mm, so the
  // difference is -51. Machine top: the zero lies 3 mm below it and the program rises to 5, which
  // is 2 mm too far. Travel: X runs from 0 to 30 but only 20 is available.
  const Case cases[] = {
      {"work zero drifted", [] { SetSettingFlag(20, true); SetSettingValue(37, 1000); },
       L"WORK ZERO MISMATCH (G54)\n\nSaved zero not applied on the card (not homed?).\nDiff   X -51.00", true},
      {"program above the machine top", [] { LivePositions().Machine[2] = -3; },
       L"Z UPPER LIMIT EXCEEDED\n\nThe program raises Z 2.0 mm beyond the machine top (highest Z 5.00).", true},
      {"program outside the travel",
       [] {
         SetSettingValue(9, 20);
         LoadRuntimeSettings();
         ComputeProgramExtents();
       },
       L"Resume refused: X axis: the program leaves the travel of the machine.", false},
  };
  for (const Case& c : cases) {
    for (int answer : {kBoxResultNo, kBoxResultYes}) {
      SCOPED_TRACE(testing::Message() << c.what << (answer == kBoxResultYes ? " yes" : " no"));
      SetUp();
      LivePositions().Machine[0] = -50;  // the drift case reads the X offset
      c.arrange();
      SetResumeLine(5);
      fake::State().answers = {answer, kBoxResultYes, kBoxResultYes, kBoxResultYes};
      OnStartCommand();
      ASSERT_FALSE(fake::State().boxes.empty());
      EXPECT_EQ(fake::State().boxes[0].text.rfind(c.box, 0), 0u);
      const bool goesOn = c.asks && answer == kBoxResultYes;
      EXPECT_EQ(Run(), goesOn ? kRunResumePrepare : kRunIdle);
      EXPECT_EQ(fake::State().parses.empty(), !goesOn);
      // A refusal offers no choice, so a second round with Yes would repeat the first.
      if (!c.asks) break;
    }
  }
}

// The first partial block may occur several times, so neighbours decide: first a match whose
// previous block ends at the target, then one followed by the second partial block, then the
// earliest match. The result 0 stands for nothing found.
TEST_F(ResumeSequence, FindResumeBlockIndexPrefersTheMatchAfterTheResumeTargetThenTheSecondBlock) {
  ResumeTarget() = {30, 20, -1};
  // The first partial block appears at 1 and 4; block 3 ends at the target.
  CardBlocks() = {fake::Block(0, 0, 0), fake::Block(30, 40, -1), fake::Block(0, 0, 0),
                  fake::Block(30, 20, -1), fake::Block(30, 40, -1), fake::Block(10, 40, -1)};
  EXPECT_EQ(FindResumeBlockIndex(fake::Block(30, 40, -1), fake::Block(10, 40, -1)), 4);
  // No block ends at the target: the one followed by the second block wins.
  ResumeTarget() = {99, 99, 99};
  EXPECT_EQ(FindResumeBlockIndex(fake::Block(30, 40, -1), fake::Block(10, 40, -1)), 4);
  // Neither: the first match.
  EXPECT_EQ(FindResumeBlockIndex(fake::Block(30, 40, -1), fake::Block(7, 7, 7)), 1);
  // A different mode is not a match, and nothing found is 0.
  EXPECT_EQ(FindResumeBlockIndex(fake::Block(30, 40, -1, 0), fake::Block(7, 7, 7)), 0);
  // A single block has no neighbour on either side, and the search must stay inside the list.
  CardBlocks().resize(1);
  EXPECT_EQ(FindResumeBlockIndex(fake::Block(0, 0, 0), fake::Block(0, 0, 0)), 0);
}

// Steps the sequence once per supervisor tick until it leaves 20..25.
void TickResume(int ticks = 200) {
  // The limit of 200 ticks of 50 ms, ten seconds on the driven clock, ends the loop if the
  // sequence gets stuck.
  for (int i = 0; i < ticks && RunControl().RunState >= kRunResumePrepare && RunControl().RunState <= kRunResumeStart;
       ++i) {
    ResumeSequenceStep();
    fake::State().now += 50;
  }
}

TEST_F(ResumeSequence, ApproachRisesMovesStartsTheSpindleWaitsAndDescendsBeforeTheStart) {
  SetSettingValue(16, 3000);  // jog velocity
  LoadRuntimeSettings();
  OperatorControls().Air = true;
  ResumeAt(5);
  // Drops the parse and tool calls made while accepting the resume, so the list below holds the
  // approach alone.
  fake::State().calls.clear();
  uint32_t spindleAt = 0, downAt = 0;
  for (int i = 0; i < 200 && Run() != kRunRunning; ++i) {
    const size_t before = fake::State().calls.size();
    ResumeSequenceStep();
    // Looks at the calls of this step only, so the clock still shows the time at which they were
    // made. The speed 250 tells the descent from the rise, which runs at 500.
    for (size_t c = before; c < fake::State().calls.size(); ++c) {
      if (fake::State().calls[c] == "SPINDLE_RUN 1") spindleAt = fake::State().now;
      if (fake::State().calls[c].rfind("MOVE_POS 2 250", 0) == 0) downAt = fake::State().now;
    }
    Advance(50);
  }
  EXPECT_EQ(Run(), kRunRunning);
  // The order protects the tool and the work: Z is up before X and Y move, the spindle has had
  // 3000 ms to speed up before Z comes down, and the card starts last.
  const std::vector<std::string> expected = {
      "HAND_WEEL 0",         "PAUSE_MAC 0",          "OUT_CHANGE 2 1", "MOVE_POS 2 500 5.000",
      "MOVE_POS 0 3000 30.000", "MOVE_POS 1 3000 20.000", "SET_SPINDLE_SPEED 9000", "OUT_CHANGE 0 1", "SPINDLE_RUN 1",
      "MOVE_POS 2 250 -1.000",  "START_MAC",
  };
  EXPECT_EQ(fake::State().calls, expected);
  EXPECT_GE(downAt - spindleAt, 3000u);
  EXPECT_TRUE(OperatorControls().SpindleOn);
  EXPECT_TRUE(LoadedProgram().PartialParse);  // the resumed run keeps its parse
}

// The moves never arrive, so the sequence is still waiting for the rise when the stop comes. The
// operator asked for it, so no box is added to the confirmation already counted.
TEST_F(ResumeSequence, StopDuringTheRiseEndsWithoutABoxAndRestoresTheWholeProgram) {
  fake::State().move_arrives = false;
  ResumeAt(5);
  const size_t boxes = fake::State().boxes.size();
  TickResume(3);
  EXPECT_EQ(Run(), kRunResumeXY);
  RunControl().StopSequence = 1;
  ResumeSequenceStep();
  EXPECT_EQ(Run(), kRunIdle);
  EXPECT_EQ(fake::State().boxes.size(), boxes);
  ExpectWholeProgramRestored();
}

// Restoring the whole program means reading the file again, and its content no longer matches the
// listing. The partial parse is therefore left in place and stays marked, and the start that
// follows must refuse rather than run the tail or the new content.
TEST_F(ResumeSequence, AFileChangedDuringTheApproachIsNotParsedAgainAndNothingStarts) {
  ResumeAt(5);
  ASSERT_EQ(Run(), kRunResumePrepare);
  ASSERT_TRUE(LoadedProgram().PartialParse);
  file_->Rewrite("G1 X900\n");
  RunControl().StopSequence = 1;
  ResumeSequenceStep();
  EXPECT_EQ(Run(), kRunIdle);
  EXPECT_EQ(fake::State().parses.size(), 1u);  // the parse from the line only
  EXPECT_TRUE(LoadedProgram().PartialParse);
  // Cleared so that the stop request cannot be what keeps the start from going through.
  RunControl().StopSequence = 0;
  RunControl().RunState = kRunStartRequested;
  StartSequenceStep();
  EXPECT_EQ(Run(), kRunIdle);
  EXPECT_EQ(fake::State().parses.size(), 1u);
  EXPECT_FALSE(fake::Called("START_MAC"));
}

// The waits of 110 s for Z and again for X and Y pass without a time-out, as positions are set by
// hand in between. Together with the spindle wait that makes about 223 s, and the limit on the
// whole approach is reached within the next 80 s, during the descent.
TEST_F(ResumeSequence, TheWholeApproachHasATimeOut) {
  fake::State().move_arrives = false;
  // Status 1 means still moving. With 0, an axis short of its target would be cancelled as stopped
  // long before the time-out.
  for (int& status : fake::State().axis_status) status = 1;  // every move takes its time
  ResumeAt(5);
  auto runFor = [](uint32_t ms) {
    for (uint32_t t = 0; t < ms && Run() != kRunIdle; t += 50) {
      ResumeSequenceStep();
      Advance(50);
    }
  };
  runFor(110000);
  LivePositions().Work[2] = ResumeSafeZ();
  runFor(100);
  ASSERT_EQ(Run(), kRunResumeSpindle);  // X and Y on their way
  runFor(110000);
  LivePositions().Work[0] = 30;
  LivePositions().Work[1] = 20;
  runFor(100);
  ASSERT_EQ(Run(), kRunResumeZDown);
  runFor(3100);
  ASSERT_EQ(Run(), kRunResumeStart);
  runFor(80000);
  EXPECT_EQ(Run(), kRunIdle);
  ASSERT_FALSE(fake::State().boxes.empty());
  EXPECT_EQ(fake::State().boxes.back().text,
            L"Resume from line cancelled.\nthe approach to the start point timed out.");
  EXPECT_TRUE(fake::Called("SOFT_STOP 2"));
  EXPECT_FALSE(fake::Called("START_MAC"));
}

// Z reports standing still at 0 with its target at 5, which cancels after the wait of 400 ms. Axes
// still in motion get a soft stop, so X does and Z does not, and the spindle outputs are switched
// off even though the spindle has not started yet.
TEST_F(ResumeSequence, AnAxisThatStopsShortCancelsWithSpindleOffAndMovingAxesStopped) {
  fake::State().move_arrives = false;
  ResumeAt(5);
  TickResume(3);  // 20, 21, then waiting in 22
  fake::State().axis_status[0] = 1;  // X still moves (not commanded in this group)
  Advance(400);
  ResumeSequenceStep();
  EXPECT_EQ(Run(), kRunIdle);
  EXPECT_FALSE(OperatorControls().SpindleOn);
  EXPECT_TRUE(fake::Called("OUT_CHANGE 0 0"));
  EXPECT_TRUE(fake::Called("SPINDLE_RUN 0"));
  EXPECT_TRUE(fake::Called("SOFT_STOP 0"));
  EXPECT_FALSE(fake::Called("SOFT_STOP 2"));
  ASSERT_FALSE(fake::State().boxes.empty());
  EXPECT_EQ(fake::State().boxes.back().text,
            L"Resume from line cancelled.\nZ axis did not reach its target (target 5.000, position 0.000).");
  ExpectWholeProgramRestored();
}

TEST_F(ResumeSequence, RefusedXYMoveCancels) {
  ResumeAt(5);
  TickResume(2);  // 20 and the rise
  // Set after the rise has been commanded, so the next move, the one in X and Y, is the first to
  // be turned down.
  fake::State().move_result = 1;
  ResumeSequenceStep();
  EXPECT_EQ(Run(), kRunIdle);
  EXPECT_EQ(fake::State().boxes.back().text, L"Resume from line cancelled.\nX/Y command was not accepted.");
}

}  // namespace
