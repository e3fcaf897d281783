/*
 * Loads G-code files through the card library linked into the test and compares the program's
 * global state with what the library itself reports. Most fixture tests write a small file into a
 * temp folder, call LoadGcodeFile, then check its result together with the records, blocks,
 * listing, job name and recent list it left behind. That state is shared by the whole process, so
 * set-up and tear-down reset it around a test. The plain tests further down need no file.
 */
#include "program_loader.h"

#include "config_file.h"
#include "corpus.h"
#include "linked_card_library.h"
#include "machine_operations.h"
#include "machine_safety.h"
#include "machine_state.h"
#include "recent_files.h"
#include "runtime_settings.h"
#include "tool_setup.h"
#include "ui_texts.h"
#include "work_offsets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const fs::path& p) { return RecentUtf8ToWide(p.string()); }

// Raw bytes are compared, padding included. A member the library leaves untouched matches only if
// both records began with the same bytes, which is why the callers start from an empty record.
bool SameBytes(const BlockRecord& a, const BlockRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The real card library linked in, a connected idle card, and a temp folder
// of G-code files; the recent list and the settings file live there too.
class ProgramLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    // The serial separates tests in one process and the random part separates processes running at
    // the same time, so their folders do not collide.
    static std::atomic<int> serial{0};
    dir_ = fs::temp_directory_path() /
           ("orvik_loader_" + std::to_string(std::random_device{}()) + "_" + std::to_string(serial++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ResetMachineStateForTest();
    MakeMachineReadyForTest();
    ResetToolSetupStateForTest();
    ResetRecentFilesForTest();
    SetRecentFilesPathForTest(dir_ / "RecentFiles.xml");
    SetConfigFilePathForTest(dir_ / "ConfigQ7.xml");
    ResetConfigStateForTest();
    ResetRuntimeSettingsForTest();
    SetSystemCodePage({});
    // Language 1 gives the English messages compared below; language 0 gives the Turkish ones.
    ApplyUiLanguage(1);
    ResetJobName();
    UseCardEntries(&LinkedCardLibrary());
    // LoadGcodeFile answers Refused while the card is not connected, and the parse would never be
    // reached.
    CardLinkState().Connected = true;
  }
  void TearDown() override {
    UseCardEntries(nullptr);
    SetSystemCodePage({});
    ResetMachineStateForTest();
    MakeMachineReadyForTest();
    ResetToolSetupStateForTest();
    ResetRecentFilesForTest();
    SetRecentFilesPathForTest({});
    ResetConfigStateForTest();
    SetConfigFilePathForTest({});
    ResetRuntimeSettingsForTest();
    ApplyUiLanguage(0);
    ResetJobName();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Binary mode keeps CR LF, lone CR and byte-order marks exactly as given. The stream is a
  // temporary, so it is flushed and closed at the end of its statement, before the loader gets the
  // path.
  std::wstring Write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return Wide(p);
  }

  // Travel settings in whole mm, through the run-time copies as the program reads them.
  void SetTravel(int x, int y, int z) {
    SetSettingValue(9, x);
    SetSettingValue(10, y);
    SetSettingValue(11, z);
    LoadRuntimeSettings();
  }

  fs::path dir_;
};

// The library is asked for its records again after the load, so the copies are checked against
// their source. Six text lines give six records but three card blocks, for the three lines with
// motion.
TEST_F(ProgramLoader, GoodFileFillsRecordsTextExtentsJobNameAndRecentList) {
  SetTravel(1500, 1500, 200);
  const std::wstring path = Write("part.nc", "(part)\r\nG0 X10 Y5\r\n\r\nG1 Z-2 F500\r\nG1 X20\r\nM30\r\n");
  const int32_t generation = ProgramTextGeneration();

  const ProgramLoadResult r = LoadGcodeFile(path);

  ASSERT_EQ(r.Outcome, LoadOutcome::Loaded);
  EXPECT_EQ(r.TravelWarningAxis, -1);
  const LoadedProgramRecord& p = LoadedProgram();
  EXPECT_EQ(p.Loaded, 1);
  EXPECT_EQ(p.LineCount, 6u);
  EXPECT_STREQ(p.ProgramPathAnsi, RecentWideToUtf8(path).c_str());
  ASSERT_EQ(ProgramBlocks().size(), 6u);
  for (uint32_t i = 0; i < p.LineCount; ++i) {
    BlockRecord expected{};
    EXPECT_EQ(static_cast<uint32_t>(Card().GCODE_READ(static_cast<int>(i), &expected)), p.CardBlockCount);
    EXPECT_TRUE(SameBytes(ProgramBlocks()[i], expected)) << "program record " << i;
  }
  EXPECT_EQ(ProgramBlocks()[1].Kind, 1);
  EXPECT_EQ(ProgramBlocks()[2].Kind, 0);  // the empty line keeps its place
  ASSERT_EQ(p.CardBlockCount, 3u);
  ASSERT_EQ(CardBlocks().size(), 3u);
  for (uint32_t j = 0; j < p.CardBlockCount; ++j) {
    BlockRecord expected{};
    Card().GCODE_CARD_READ(static_cast<int>(j), &expected);
    EXPECT_TRUE(SameBytes(CardBlocks()[j], expected)) << "card block " << j;
  }
  // The blocks end at (10, 5, 0), (10, 5, -2) and (20, 5, -2). The origin is not counted as a
  // point of the program, or MinX and MinY would be 0.
  const ProgramExtentsRecord& e = ProgramExtents();
  EXPECT_DOUBLE_EQ(e.MinX, 10);
  EXPECT_DOUBLE_EQ(e.MaxX, 20);
  EXPECT_DOUBLE_EQ(e.MinY, 5);
  EXPECT_DOUBLE_EQ(e.MaxY, 5);
  EXPECT_DOUBLE_EQ(e.MinZ, -2);
  EXPECT_DOUBLE_EQ(e.MaxZ, 0);

  EXPECT_EQ(ProgramLines(), (std::vector<std::wstring>{L"(part)", L"G0 X10 Y5", L"", L"G1 Z-2 F500", L"G1 X20", L"M30"}));
  EXPECT_EQ(ProgramLines().size(), p.LineCount);
  EXPECT_EQ(ProgramTextGeneration(), generation + 1);
  EXPECT_EQ(JobName(), L"part.nc");
  EXPECT_EQ(CurrentProgramFile(), path);
  ASSERT_FALSE(RecentFileList().empty());
  EXPECT_EQ(RecentFileList().front().Path, path);
  EXPECT_TRUE(fs::exists(dir_ / "RecentFiles.xml"));
}

TEST_F(ProgramLoader, OnlyALoadedProgramAsksThePreviewToFrameIt) {
  struct Case {
    const char* name;
    std::string text;
    bool fits;
  } cases[] = {
      {"a program", "G0 X10 Y5\nG1 X20 F300\n", true},
      {"no motion", "(nothing)\nM30\n", false},
      {"incremental moves, refused", "G0 X1\nG91\nG1 X2\n", false},
  };
  for (const Case& c : cases) {
    // The accessor returns a reference to a flag that stays set, so it is cleared first to show
    // what this one load did.
    PreviewRefitRequest() = false;
    LoadGcodeFile(Write("fit.nc", c.text));
    EXPECT_EQ(PreviewRefitRequest(), c.fits) << c.name;
  }
  PreviewRefitRequest() = false;
  RunControl().RunState = kRunRunning;
  LoadGcodeFile(Write("fit.nc", "G0 X1\n"));
  EXPECT_FALSE(PreviewRefitRequest()) << "a refused load leaves the preview";
  RunControl().RunState = kRunIdle;
}

// Stale values are planted in the start tool, acknowledgements, confirmation, resume block and
// partial-parse flag, and the load must clear them. The active tool is no leftover of a run: it
// survives and is sent to the card before the parse.
TEST_F(ProgramLoader, LoadClearsRunStateAndSendsToolSetupBeforeTheParse) {
  SetStartTool(3);
  StartAcknowledgements().StartToolAck = true;
  StartAcknowledgements().ZLimitAck = true;
  RunControl().ConfirmKind = 5;
  ResumeFirstBlock() = 40;
  LoadedProgram().PartialParse = true;
  OperatorControls().ActiveTool = 2;
  const std::wstring path = Write("a.nc", "G0 X1\n");

  ASSERT_TRUE(LoadGcodeFile(path).Loaded());

  EXPECT_EQ(StartTool(), 0);
  EXPECT_FALSE(StartAcknowledgements().StartToolAck);
  EXPECT_FALSE(StartAcknowledgements().ZLimitAck);
  EXPECT_EQ(RunControl().ConfirmKind, 0);
  EXPECT_EQ(ResumeFirstBlock(), 0);
  EXPECT_FALSE(LoadedProgram().PartialParse);
  // The parse was built with the active tool T2 and no start tool.
  EXPECT_EQ(SentToolStateHash(), ToolStateHash(2));
  EXPECT_EQ(Card().GCODE_START_TOOL(), 2);
}

TEST_F(ProgramLoader, RefusedFileLeavesNoProgramAndReportsWhereAndWhy) {
  struct Case {
    const char* name;
    const char* text;
    int32_t line;
    int32_t code;
  };
  const Case cases[] = {
      {"incremental", "G0 X1\nG91\nG1 X2\n", 1, 2},
      {"lone minus sign", "G0 X5\nG1 X- Y2\n", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good program comes first, so the empty state checked below is the work of the refusal and
    // not left from the set-up.
    ASSERT_TRUE(LoadGcodeFile(Write("good.nc", "G0 X1\n")).Loaded());
    const size_t recent = RecentFileList().size();
    const std::wstring path = Write("bad.nc", c.text);

    const ProgramLoadResult r = LoadGcodeFile(path);

    EXPECT_EQ(r.Outcome, LoadOutcome::ParseRefused);
    EXPECT_EQ(r.ParseError.Line, c.line);
    EXPECT_EQ(r.ParseError.Code, c.code);
    EXPECT_EQ(LoadedProgram().Loaded, 0);
    EXPECT_EQ(LoadedProgram().LineCount, 0u);
    EXPECT_EQ(LoadedProgram().CardBlockCount, 0u);
    EXPECT_TRUE(ProgramBlocks().empty());
    EXPECT_TRUE(CardBlocks().empty());
    EXPECT_TRUE(CurrentProgramFile().empty());
    EXPECT_EQ(JobName(), kJobNameNotLoaded);
    EXPECT_EQ(RecentFileList().size(), recent);
    EXPECT_EQ(RecentFileList().front().Path.find(L"good.nc") != std::wstring::npos, true);
  }
}

TEST_F(ProgramLoader, ParseErrorTextNamesTheLineFromOneAndTheReason) {
  EXPECT_EQ(ParseErrorText({1, 2, 0}),
            L"The file could not be loaded.\n\nLine 2: Moves in G91 (incremental) mode are not supported. Post in absolute (G90).");
  EXPECT_EQ(ParseErrorText({0, 1, 21}),
            L"The file could not be loaded.\n\nLine 1: unreadable expression (column 21). Bad number or unsupported character.");
  EXPECT_EQ(ParseErrorText({4, 99, 0}), L"The file could not be loaded.\n\nLine 5: error code 99");
  ApplyUiLanguage(0);
  EXPECT_EQ(ParseErrorText({0, 8, 61.1}), L"Dosya yüklenemedi.\n\nSatır 1: desteklenmeyen G kodu: G61.1");
}

// A file that parses but holds no motion clears the program as a refusal does, yet the listing and
// job name belong to the new file. good.nc had left MaxX at 1, so the extents must fall back to 0.
TEST_F(ProgramLoader, FileWithoutCardBlocksLeavesNoProgramAndNoMessage) {
  struct Case {
    const char* name;
    const char* text;
    size_t lines;
  };
  const Case cases[] = {{"empty", "", 0}, {"comments only", "(a)\r\n(b)\r\n", 2}, {"no motion", "M3 S1000\nM30\n", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LoadGcodeFile(Write("good.nc", "G0 X1\n")).Loaded());
    const ProgramLoadResult r = LoadGcodeFile(Write("none.nc", c.text));
    EXPECT_EQ(r.Outcome, LoadOutcome::NothingBuilt);
    EXPECT_EQ(LoadedProgram().Loaded, 0);
    EXPECT_TRUE(CardBlocks().empty());
    EXPECT_TRUE(CurrentProgramFile().empty());
    // The name and the text already show the new file.
    EXPECT_EQ(JobName(), L"none.nc");
    EXPECT_EQ(ProgramLines().size(), c.lines);
    EXPECT_EQ(ProgramExtents().MaxX, 0);
  }
}

// The text reader alone fails without touching the listing. The full load has given up the old
// program by then, so it empties the listing too, and that counts as one change of the text.
TEST_F(ProgramLoader, FileThatCannotBeOpenedLoadsNothingAndEmptiesTheListing) {
  ASSERT_TRUE(LoadGcodeFile(Write("good.nc", "G0 X1\nG0 X2\n")).Loaded());
  const int32_t generation = ProgramTextGeneration();
  const std::wstring missing = Wide(dir_ / "missing.nc");

  EXPECT_FALSE(LoadProgramText(missing));
  EXPECT_EQ(ProgramLines().size(), 2u);  // unchanged by the text read alone
  EXPECT_EQ(ProgramTextGeneration(), generation);

  const ProgramLoadResult r = LoadGcodeFile(missing);
  EXPECT_EQ(r.Outcome, LoadOutcome::NothingBuilt);
  EXPECT_EQ(LoadedProgram().Loaded, 0);
  EXPECT_TRUE(ProgramLines().empty());
  EXPECT_EQ(ProgramTextGeneration(), generation + 1);
}

// These checks come before the loader changes anything, so good.nc must stay loaded. A missing
// file would give NothingBuilt, so PathUnusable for the 600-character name shows that the path is
// judged before the file is opened.
TEST_F(ProgramLoader, RefusalsChangeNothing) {
  ASSERT_TRUE(LoadGcodeFile(Write("good.nc", "G0 X1\n")).Loaded());
  const std::wstring other = Write("other.nc", "G0 X7\n");
  const int32_t generation = ProgramTextGeneration();
  struct Case {
    const char* name;
    void (*arrange)();
    std::wstring path;
    LoadOutcome outcome;
  };
  const Case cases[] = {
      {"running", [] { RunControl().RunState = kRunRunning; }, other, LoadOutcome::Refused},
      {"starting", [] { RunControl().RunState = kRunStartWaitLift; }, other, LoadOutcome::Refused},
      {"card executing", [] { CardRunState() = kCardExecuting; }, other, LoadOutcome::Refused},
      {"not connected", [] { CardLinkState().Connected = false; }, other, LoadOutcome::Refused},
      {"empty path", [] {}, L"", LoadOutcome::Refused},
      {"path beyond the code page",
       [] { SetSystemCodePage({[](const std::wstring&, std::string*) { return false; }, nullptr}); }, other,
       LoadOutcome::PathUnusable},
      {"path too long", [] {}, std::wstring(600, L'a'), LoadOutcome::PathUnusable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(LoadGcodeFile(c.path).Outcome, c.outcome);
    EXPECT_EQ(LoadedProgram().Loaded, 1);
    EXPECT_EQ(JobName(), L"good.nc");
    EXPECT_EQ(ProgramLines(), std::vector<std::wstring>{L"G0 X1"});
    EXPECT_EQ(ProgramTextGeneration(), generation);
    EXPECT_EQ(RecentFileList().size(), 1u);
    // The four settings a case may change are put back; otherwise the next case would be refused
    // for the reason of this one.
    RunControl().RunState = kRunIdle;
    CardRunState() = kCardIdle;
    CardLinkState().Connected = true;
    SetSystemCodePage({});
  }
}

// A card library that throws out of its parse (a malformed number in one
// that reports it that way) ends the load with the invalid-file message.
TEST_F(ProgramLoader, ExceptionFromTheParseEndsWithInvalidFile) {
  ASSERT_TRUE(LoadGcodeFile(Write("good.nc", "G0 X1\n")).Loaded());
  // A copy of the real table with one entry replaced, so the other calls still go to the linked
  // library. It is handed over by address and must outlive the load.
  CardLibraryEntries throwing = LinkedCardLibrary();
  throwing.GCODE_PARSER = [](const char*, uint32_t) -> int { throw std::invalid_argument("stod"); };
  UseCardEntries(&throwing);

  const ProgramLoadResult r = LoadGcodeFile(Write("bad.nc", "G0 X-\n"));

  EXPECT_EQ(r.Outcome, LoadOutcome::InvalidFile);
  EXPECT_EQ(LoadedProgram().Loaded, 0);
  EXPECT_EQ(LoadedProgram().LineCount, 0u);
  EXPECT_TRUE(CardBlocks().empty());
  EXPECT_TRUE(CurrentProgramFile().empty());
  EXPECT_EQ(JobName(), kJobNameNotLoaded);
  EXPECT_EQ(RecentFileList().size(), 1u);
}

// The check compares the span of an axis with its travel, not its largest coordinate. X runs from
// -10 to 1495, a span of 1505, too long for 1500 although 1495 is not. Y spans 200 and Z 50, so
// travels of 100 and 10 are both too short and the lower axis, 1, is reported. The file still
// loads.
TEST_F(ProgramLoader, TravelWarningNamesTheFirstAxisTooLarge) {
  struct Case {
    const char* name;
    int x, y, z;
    int32_t axis;
  };
  const Case cases[] = {
      {"X too large", 1500, 3000, 300, 0},
      {"only Y and Z too large", 1600, 100, 10, 1},
      {"within travel", 1600, 3000, 300, -1},
  };
  const std::wstring path = Write("big.nc", "G0 X-10 Y0\nG1 X1495 Y200 Z-50 F1000\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetTravel(c.x, c.y, c.z);
    const ProgramLoadResult r = LoadGcodeFile(path);
    ASSERT_TRUE(r.Loaded());
    EXPECT_EQ(r.TravelWarningAxis, c.axis);
  }
}

// The second load of a moves its entry to the front instead of adding a third.
TEST_F(ProgramLoader, SameFileTwiceIsOneEntryAtTheTop) {
  const std::wstring a = Write("a.nc", "G0 X1\n");
  const std::wstring b = Write("b.nc", "G0 X2\n");
  ASSERT_TRUE(LoadGcodeFile(a).Loaded());
  ASSERT_TRUE(LoadGcodeFile(b).Loaded());
  ASSERT_TRUE(LoadGcodeFile(a).Loaded());
  ASSERT_EQ(RecentFileList().size(), 2u);
  EXPECT_EQ(RecentFileList()[0].Path, a);
  EXPECT_EQ(RecentFileList()[1].Path, b);
}

// A full circle from (0, 0) about (50, 0) is cut into segments, so ten text lines give more than
// ten blocks and the block list cannot be sized by the line count. With a radius of 50, X runs
// from 0 to 100.
TEST_F(ProgramLoader, ArcOfManySegmentsFillsTheCardBlocks) {
  const std::wstring path = Write("arc.nc", "(arc)\n\nG0 X0 Y0\nG2 X0 Y0 I50 J0 F800\n\n\n\n\n\nM30\n");
  ASSERT_TRUE(LoadGcodeFile(path).Loaded());
  EXPECT_EQ(LoadedProgram().LineCount, 10u);
  EXPECT_GT(LoadedProgram().CardBlockCount, 10u);
  EXPECT_EQ(CardBlocks().size(), LoadedProgram().CardBlockCount);
  EXPECT_NEAR(ProgramExtents().MaxX, 100, 1e-6);
  EXPECT_NEAR(ProgramExtents().MinX, 0, 1e-6);
}

// A listing row and a line number from the library must mean the same line, or a reported error
// would point at the wrong row. The texts vary what could make the two counts part.
TEST_F(ProgramLoader, ProgramLinesFollowTheLibrarysLineCount) {
  const char* texts[] = {
      "G0 X1\nG0 X2\n",     "G0 X1\nG0 X2",         "G0 X1\r\n\r\nG0 X2\r\n", "\n\nG0 X1\n\n",
      "\xEF\xBB\xBFG0 X1\n", "G0 X1\r\nG0 X2\r(G0 X3)\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(LoadGcodeFile(Write("lines.nc", text)).Loaded());
    EXPECT_EQ(ProgramLines().size(), LoadedProgram().LineCount);
  }
}

// Rows end at line feeds, and one CR before a line feed goes with it. Bytes after the last line
// feed form a row, so an empty file has no rows, while a lone byte-order mark gives one empty row.
TEST(ProgramText, SplitsAtLineFeedsAsTheLibraryCountsLines) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::wstring> lines;
  };
  // The last case needs decoding line by line: its first line is valid UTF-8, while C7 followed by
  // A is not and is read by the code page. The A is written in hex because a hex escape swallows
  // the hex digits that follow it.
  const Case cases[] = {
      {"empty", "", {}},
      {"one line feed", "\n", {L""}},
      {"last line without line feed", "a\nb", {L"a", L"b"}},
      {"CR LF", "a\r\nb\r\n", {L"a", L"b"}},
      {"empty lines counted", "a\n\n\nb\n", {L"a", L"", L"", L"b"}},
      {"one CR removed", "a\r\r\n", {L"a\r"}},
      {"CR inside a line stays", "a\rb\n", {L"a\rb"}},
      {"byte-order mark", "\xEF\xBB\xBFG0\nx", {L"G0", L"x"}},
      {"byte-order mark alone", "\xEF\xBB\xBF", {L""}},
      {"mark only on the first line", "a\n\xEF\xBB\xBF" "b", {L"a", L"\uFEFFb"}},
      {"UTF-8 and code page mixed", "(\xC3\x87\x41P)\n(\xC7\x41P)\n", {L"(\u00C7AP)", L"(\u00C7AP)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with a row, so appending instead of replacing would show.
    std::vector<std::wstring> lines{L"old"};
    SplitProgramText(c.bytes, &lines);
    EXPECT_EQ(lines, c.lines);
  }
}

// Well-shaped sequences with forbidden values must fail too: C0 80 is an overlong zero, ED A0 80
// is the surrogate U+D800, and F4 90 80 80 is U+110000, one past the last code point.
TEST(ProgramText, Utf8IsDecodedStrictly) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  };
  const Case cases[] = {
      {"ascii", "G0 X1", true},          {"two bytes", "\xC3\xBC", true},
      {"four bytes", "\xF0\x9F\x98\x80", true}, {"overlong", "\xC0\x80", false},
      {"surrogate", "\xED\xA0\x80", false}, {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"truncated", "\xE2\x82", false},   {"lone continuation", "\x80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring out;
    EXPECT_EQ(DecodeUtf8Strict(c.bytes, &out), c.ok);
  }
  std::wstring emoji;
  ASSERT_TRUE(DecodeUtf8Strict("\xF0\x9F\x98\x80", &emoji));
  EXPECT_EQ(emoji, std::wstring(L"\U0001F600"));
}

// Without blocks a minimum and maximum search has nothing to start from. The result must be zeros,
// not its starting values or the 5 planted here.
TEST(ProgramExtents, NoCardBlockGivesZeros) {
  ResetMachineStateForTest();
  MakeMachineReadyForTest();
  ProgramExtents().MaxX = 5;
  ComputeProgramExtents();
  EXPECT_EQ(ProgramExtents().MaxX, 0);
  EXPECT_EQ(ProgramExtents().MinZ, 0);
  ResetMachineStateForTest();
  MakeMachineReadyForTest();
}

// At namespace scope so that the screen hook below, a lambda without captures, can reach it.
std::vector<int32_t> g_current_lines;

TEST(ResetRunStateForLoad, ClearsThePreviousProgramsRunAndViewState) {
  ResetMachineStateForTest();
  MakeMachineReadyForTest();
  g_current_lines.clear();
  Screen().SetCurrentProgramLine = [](int32_t line) { g_current_lines.push_back(line); };
  SimulationState().Running = true;
  SimulationState().RecordIndex = 77;
  // The values differ from those expected after the reset, so a member it forgot would fail its
  // check.
  LineSelection() = LineSelectionRecord{true, 12, true, 12, 3, 9, 4, 20, 7};
  MachineStatus().ProgramFinished = true;

  ResetRunStateForLoad();

  EXPECT_EQ(g_current_lines, std::vector<int32_t>{0});
  EXPECT_FALSE(SimulationState().Running);
  EXPECT_EQ(SimulationState().RecordIndex, 0);
  const LineSelectionRecord& s = LineSelection();
  EXPECT_FALSE(s.Marker);
  EXPECT_EQ(s.SelectedLine, -1);
  EXPECT_FALSE(s.ResumeArmed);
  EXPECT_EQ(s.ResumeLine, -1);
  EXPECT_EQ(s.CurrentLine, 0);
  EXPECT_EQ(s.FirstVisibleRow, 0);
  EXPECT_EQ(s.VisibleRows, 0);
  EXPECT_EQ(s.ReanchorCounter, 0);
  EXPECT_FALSE(MachineStatus().ProgramFinished);
  ResetMachineStateForTest();
  MakeMachineReadyForTest();
}

// The shared corpus, read where it lies: every file either loads with its
// records and listing in step, or is refused with a reason.
TEST_F(ProgramLoader, CorpusFilesLoadOrAreRefusedWithAReason) {
  ORVIK_CORPUS_PROGRAMS(programs);
  SetTravel(100000, 100000, 100000);
  for (const fs::path& program : programs) {
    SCOPED_TRACE(program.string());
    const ProgramLoadResult r = LoadGcodeFile(Wide(program));
    if (r.Loaded()) {
      EXPECT_EQ(ProgramLines().size(), LoadedProgram().LineCount);
      EXPECT_EQ(CardBlocks().size(), LoadedProgram().CardBlockCount);
      EXPECT_EQ(JobName(), Wide(program.filename()));
    } else {
      // NothingBuilt would fail here, so a corpus program must contain motion unless the library
      // refuses it.
      EXPECT_EQ(r.Outcome, LoadOutcome::ParseRefused);
      EXPECT_NE(r.ParseError.Code, 0);
    }
  }
}

}  // namespace
