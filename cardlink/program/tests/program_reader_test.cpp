/*
 * Feeds short G-code programs as strings to ReadProgramText and checks the outcome, the image it
 * fills and the diagnostics it reports. ReadText makes that call and bundles the outputs in a
 * Read; Kinds, Table and Records then copy parts of the image into vectors so a test can compare
 * them whole. Tests of accepted programs look at the record of each line, at LineIndex and at the
 * final state, while tests of refusals look at the result, code, value and line. Each ReadText
 * call starts with a fresh image and diagnostics, so the tests share no state and can run in any
 * order.
 */
#include "program_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "word_scanner.h"

namespace {

// Everything one read produces, held by value so that a test can still examine the image after a
// refusal. failed_line repeats diag.line for tests that need nothing else from the diagnostics.
struct Read {
  ParseResult result;
  ProgramImage image;
  ReadDiagnostics diag;
  uint32_t failed_line = 0;
};

// The defaults let most tests pass only the text. A test that wants a small store has to give the
// spindle speed too, since capacity comes last; such tests pass 0 for it.
Read ReadText(const std::string& text, double initial_spindle = 1250.0, uint32_t capacity = kStoreCapacity) {
  Read r;
  r.result = ReadProgramText(text, initial_spindle, r.image, &r.diag, capacity);
  r.failed_line = r.diag.line;
  return r;
}

// Counts by ProgramCount, so there is one entry per stored record, including records left at kind
// 0. Position i in the vector is therefore the 0-based line number.
std::vector<int32_t> Kinds(const ProgramImage& image) {
  std::vector<int32_t> kinds;
  for (uint32_t i = 0; i < image.ProgramCount(); ++i) kinds.push_back(image.ProgramRecord(i).Kind);
  return kinds;
}

// LineIndex holds the numbers of the lines that count, so this vector can be shorter than the one
// from Kinds.
std::vector<int32_t> Table(const ChunkList<int32_t, 14>& list) {
  std::vector<int32_t> v;
  for (uint32_t i = 0; i < list.size(); ++i) v.push_back(list[i]);
  return v;
}

std::vector<BlockRecord> Records(const ProgramImage& image) {
  std::vector<BlockRecord> records;
  for (uint32_t i = 0; i < image.ProgramCount(); ++i) records.push_back(image.ProgramRecord(i));
  return records;
}

TEST(ProgramReader, RepeatedLineLeavesItsRecordZero) {
  Read r = ReadText("G0 X0 Y0\nG1 X10\nG1 X10\nG1 X20\n");
  ASSERT_EQ(r.result, ParseResult::Built);
  EXPECT_EQ(r.image.LineCount, 4u);
  EXPECT_EQ(Kinds(r.image), (std::vector<int32_t>{1, 1, 0, 1}));
  EXPECT_EQ(Table(r.image.LineIndex), (std::vector<int32_t>{0, 1, 3}));
  // The record stays at zero and does not even carry the position 10 that was in force.
  EXPECT_EQ(r.image.ProgramRecord(2).X, 0.0);
  // Empty lines do not break the comparison.
  Read e = ReadText("G1 X1\n\nG1 X1\n");
  EXPECT_EQ(Kinds(e.image), (std::vector<int32_t>{1, 0, 0}));
}

// The last line of a file (kind, mode, M code) after the lines before it.
TEST(ProgramReader, ClassifiesLinesByTheirCodes) {
  // counts says whether the line's number is expected in LineIndex. Kind 0 and a false counts go
  // together in these cases, even where an M code was recorded, as with M8.
  struct Case {
    const char* text;
    int kind, mode, mcode;
    bool counts;
  } cases[] = {
      {"G1 X1\nX10 Y10", 1, 1, 0, true},     // modal G1
      {"G1 X1\nG4 P1\nX5", 1, 1, 0, true},   // G4 leaves the motion mode in force
      {"G4 P1", 2, 4, 0, true},
      {"G92 X0 Y0", 10, 0, 0, true},
      {"G17 M3 S1000", 0, 0, 3, false},      // the plane word stops the M tests
      {"M3 S1000", 3, 0, 3, true},
      {"M30", 3, 0, 30, true},
      {"M2", 0, 0, 2, false},
      {"M8", 0, 0, 8, false},
      {"M9", 0, 0, 9, false},
      {"T2\nM6", 6, 0, 6, true},
      {"g1 x10", 1, 1, 0, true},
      {"G1 X1\nX.5", 1, 1, 0, true},
      {"G0 X1\nM3 X2", 1, 0, 3, true},       // an M line with an axis word moves
      {"(G1 X5)", 0, 0, 0, false},
      {"G2 X1 Y1 I1", 1, 2, 0, true},
  };
  for (const Case& c : cases) {
    Read r = ReadText(c.text);
    ASSERT_EQ(r.result, ParseResult::Built) << c.text;
    // LineCount is unsigned, so the subtraction needs at least one line; each text here has one,
    // and the assertion above stops the test if the read failed.
    const BlockRecord last = r.image.ProgramRecord(r.image.LineCount - 1);
    EXPECT_EQ(last.Kind, c.kind) << c.text;
    EXPECT_EQ(last.Mode, c.mode) << c.text;
    EXPECT_EQ(last.MCode, c.mcode) << c.text;
    // Numbers are entered in line order, so looking at the last entry is enough. The empty test
    // has to come first, because a text such as "M2" alone enters nothing and back() would have no
    // element to return.
    const bool counted = !r.image.LineIndex.empty() &&
                         r.image.LineIndex.back() == static_cast<int32_t>(r.image.LineCount - 1);
    EXPECT_EQ(counted, c.counts) << c.text;
  }
}

TEST(ProgramReader, WordsAreModalWhereTheLanguageMakesThem) {
  Read r = ReadText(
      "G0 Z5 S2000\n"
      "G1 X10 Y20 F800\n"
      "(MOVE TO X100) G1 X0\n"
      "G1 Y3 F5\n"
      "G1 X4 S0\n"
      "G1 X6\n");
  ASSERT_EQ(r.result, ParseResult::Built);
  const std::vector<BlockRecord> p = Records(r.image);
  EXPECT_EQ(p[1].X, 10);
  EXPECT_EQ(p[1].Y, 20);
  EXPECT_EQ(p[1].Z, 5);
  EXPECT_EQ(p[2].X, 0);     // never read from a comment
  EXPECT_EQ(p[3].Feed, 5);  // any F sets the feed
  EXPECT_EQ(p[4].Feed, 5);
  EXPECT_EQ(p[3].Spindle, 2000);
  EXPECT_EQ(p[4].Spindle, 0);  // an S0 turns the spindle off and keeps it off
  EXPECT_EQ(p[5].Spindle, 0);
  EXPECT_EQ(p[5].A, kAbsentWord);  // the machine has no A or B axis
  EXPECT_EQ(p[5].B, kAbsentWord);
  EXPECT_EQ(r.image.FinalSpindle, 0);
}

TEST(ProgramReader, InitialFeedAndSpindleStandBeforeTheFirstWords) {
  Read r = ReadText("G1 X1\n", 1250.0);
  // The feed of 10 is the reader's own starting value; the spindle speed is the argument given
  // above.
  EXPECT_EQ(r.image.ProgramRecord(0).Feed, 10.0);
  EXPECT_EQ(r.image.ProgramRecord(0).Spindle, 1250);
  EXPECT_EQ(r.image.FinalSpindle, 1250);
}

TEST(ProgramReader, CentreWordsAreNotModalAndThePlaneIs) {
  Read r = ReadText(
      "G2 X10 Y0 I5 J3\n"
      "G2 X20 Y0 I5\n"
      "G2 X0 Z10 K5\n"
      "G18\n"
      "G2 X1 Y1 I1 J1\n"
      "G19 G2 Y1 Z1 J1\n"
      "G2 X3 Y1 I1 J1\n");
  ASSERT_EQ(r.result, ParseResult::Built);
  const std::vector<BlockRecord> p = Records(r.image);
  EXPECT_EQ(p[0].Plane, 17);
  EXPECT_EQ(p[1].J, 0);  // absent centre words are 0
  EXPECT_EQ(p[1].Plane, 17);
  EXPECT_EQ(p[2].Plane, 18);  // inferred from K alone before any plane word
  EXPECT_EQ(p[4].Plane, 18);  // G18 holds over the centre words
  EXPECT_EQ(p[5].Plane, 19);
  EXPECT_EQ(p[6].Plane, 19);
}

TEST(ProgramReader, ToolChangeTakesTheLastToolNamed) {
  Read r = ReadText("T2\nM6\nT3 M6\nM6 (again)\n");
  ASSERT_EQ(r.result, ParseResult::Built);
  EXPECT_EQ(r.image.ProgramRecord(1).Tool, 2);
  EXPECT_EQ(r.image.ProgramRecord(2).Tool, 3);
  EXPECT_EQ(r.image.ProgramRecord(3).Tool, 3);
  EXPECT_EQ(r.image.ProgramRecord(3).Kind, 6);
}

TEST(ProgramReader, ExtentsContainZeroAndEveryPoint) {
  Read r = ReadText("G0 X5 Y7 Z2\nG1 X9 Y-3\n");
  // The array holds a minimum and a maximum for X, Y and Z in turn. X takes the values 5 and 9,
  // yet its minimum is 0 because the origin is included; Y gives -3 to 7 and Z gives 0 to 2.
  const double* e = r.image.Extents;
  EXPECT_EQ(e[0], 0);
  EXPECT_EQ(e[1], 9);
  EXPECT_EQ(e[2], -3);
  EXPECT_EQ(e[3], 7);
  EXPECT_EQ(e[4], 0);
  EXPECT_EQ(e[5], 2);
}

TEST(ProgramReader, LinesEndAtLineFeedWithTheCarriageReturnBeforeItRemoved) {
  // The final line has no line feed and is still counted, which makes four. The Ctrl-Z line takes
  // a number of its own, so X3 is found in record 3.
  Read r = ReadText("G1 X1\r\nG1 X2\r\n\x1a\r\nG1 X3");
  ASSERT_EQ(r.result, ParseResult::Built);
  ASSERT_EQ(r.image.LineCount, 4u);
  EXPECT_EQ(r.image.ProgramRecord(1).X, 2);
  EXPECT_EQ(r.image.ProgramRecord(3).X, 3);  // a Ctrl-Z is just a byte
  EXPECT_EQ(ReadText("").image.LineCount, 0u);
  // A line feed ends a line and does not open another: one gives one empty line, and an empty text
  // gives none.
  EXPECT_EQ(ReadText("\n").image.LineCount, 1u);
  EXPECT_EQ(ReadText("\n\n").image.LineCount, 2u);
}

TEST(ProgramReader, MalformedNumbersAreReportedWithTheirLine) {
  Read r = ReadText("G0 X0\nG1 X-\n");
  EXPECT_EQ(r.result, ParseResult::Malformed);
  // Lines are numbered from 0, so 1 is the second line.
  EXPECT_EQ(r.failed_line, 1u);
  EXPECT_EQ(ReadText("G1 F.\n").result, ParseResult::Malformed);
  // A 1 followed by 400 zeros is well formed but exceeds the largest double, about 1.8e308, so it
  // gets a result of its own.
  EXPECT_EQ(ReadText("G1 X1" + std::string(400, '0') + "\n").result, ParseResult::NumberOutOfRange);
  // Every word's number must be one, whether the builder uses it or not.
  EXPECT_EQ(ReadText("G1 X1 P- Q.\n").result, ParseResult::Malformed);
  EXPECT_EQ(ReadText("(ZERO AT X- CORNER)\nG0 X0\n").result, ParseResult::Built);
}

TEST(ProgramReader, RefusesWordsItCannotExecuteAsWritten) {
  const char* refused[] = {
      "G20", "G91", "G90.1", "G41 D1", "G42", "M0", "M1", "M01", "G1 X1\nG92 X0",
      "G92 X5", "G10 L2 P1 X0 Y0", "G28 Z0", "G28", "G30 X1", "G38.2 Z-5 F10",
      "G53 G0 Z0", "G81 X1 Y1 Z-1 R1", "G83 Z-1", "G73 X0", "G89 X0", "G1.5 X1",
      "G33 Z-5 K1", "G93", "G95", "G16", "G68 X0 Y0 R45", "G51 X0 Y0", "T2 M6 G0 X0",
      "G0 X0\nM6 T2 X10", "G92 G1 X0", "S-5", "S70000",
  };
  for (const char* text : refused) {
    Read r = ReadText(std::string("(head)\n") + text + "\n");
    EXPECT_NE(r.result, ParseResult::Built) << text;
    if (r.result != ParseResult::Built) {
      // The record of the refused line is the last one stored. For "G1 X1" followed by "G92 X0"
      // the head makes three records, and the failed line is 2.
      EXPECT_EQ(r.failed_line, r.image.ProgramCount() - 1) << text;
    }
  }
  // Near neighbours of the refused texts: G92 at zero passes before any move, while "G92 X5" and a
  // G92 after "G1 X1" do not.
  const char* accepted[] = {
      "G17 G21 G40 G49 G64 G90 G94 M3", "G18", "G19", "G0 X0\nG43 H1 Z5", "G54", "G59", "G61", "G80",
      "G91.1", "G92 X0 Y0 Z0", "M2", "M7", "M8", "M9", "M5", "M30", "G4 P2", "G0 X1\nG55 X2",
      "G98", "G15 G69",
  };
  for (const char* text : accepted) {
    EXPECT_EQ(ReadText(std::string("(head)\n") + text + "\n").result, ParseResult::Built) << text;
  }
}

// A dwell is for its own line: the axis words after it move in the mode
// that was in force before it, and no coordinate waits for a later move.
TEST(ProgramReader, DwellLeavesTheMotionModeInForce) {
  Read r = ReadText("G1 X5 F100\nG4 P0.5\nY5\nX0\nG1 X10\n");
  ASSERT_EQ(r.result, ParseResult::Built);
  EXPECT_EQ(Kinds(r.image), (std::vector<int32_t>{1, 2, 1, 1, 1}));
  const std::vector<BlockRecord> p = Records(r.image);
  const double expected[][2] = {{5, 0}, {5, 0}, {5, 5}, {0, 5}, {10, 5}};
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i].X, expected[i][0]) << "line " << i;
    EXPECT_EQ(p[i].Y, expected[i][1]) << "line " << i;
    // The dwell is skipped here because its own record carries mode 4.
    if (p[i].Kind == 1) {
      EXPECT_EQ(p[i].Mode, 1) << "line " << i;
    }
  }
  EXPECT_EQ(Table(r.image.LineIndex), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

// Lines whose words the builder would drop or read as another path: each is
// refused with its line, its reason and the value that shows where.
TEST(ProgramReader, RefusesLinesItCouldOnlyMisread) {
  struct Case {
    const char* text;  // after a first line "(head)"
    int code;
    // Its meaning depends on the code. For a bad number, repeated word, missing axis or open
    // comment it is the 1-based column of the offending character or of its word's letter: in "G1
    // X1e3" the X stands in column 4. For clashing codes it is the later one, so "G17 G18" gives
    // 18; for feed and tool errors it is the number given.
    double value;
    uint32_t line;  // 0-based, the head counted
  };
  const Case cases[] = {
      {"X10 Y10\nG1 X20", kErrorNoMotionMode, 0, 1},  // axis words before any motion mode
      {"G17 Z5", kErrorNoMotionMode, 0, 1},
      {"G1 X1 F9\nG4 P1 X5", kErrorAxisWordsOnDwell, 0, 2},
      {"G1 X1e3", kErrorBadNumber, 4, 1},  // no exponent
      {"G1 X5E-1", kErrorBadNumber, 4, 1},
      {"G1 X1.2.3", kErrorBadNumber, 4, 1},
      {"G1 X5-3", kErrorBadNumber, 4, 1},
      {"G1 X10 / Y5", kErrorBadNumber, 8, 1},  // '/' deletes a line only as its first character
      {"G1 X10 X20", kErrorRepeatedWord, 8, 1},
      {"G1 G0 X5", kErrorSameGroupG, 0, 1},
      {"G17 G18", kErrorSameGroupG, 18, 1},
      {"G54 G55", kErrorSameGroupG, 55, 1},
      {"G4 P1 G92", kErrorSameGroupG, 92, 1},
      {"M3 M5", kErrorSameGroupM, 5, 1},
      {"M30 M2", kErrorSameGroupM, 2, 1},
      {"G1 X1 A90", kErrorMissingAxis, 7, 1},
      {"G0 X1 Y1 Z1 W0", kErrorMissingAxis, 13, 1},
      {"M98 P100", kErrorSubprogram, 98, 1},
      {"G0 X1\nM99", kErrorSubprogram, 99, 2},
      {"G1 X10 F0", kErrorNoFeed, 0, 1},
      {"G0 X1 F-5\nG1 X2", kErrorNoFeed, -5, 2},  // a feed set on a rapid is the feed in force
      {"G0 X1\nG2 X2 Y0 I0.5 F0", kErrorNoFeed, 0, 2},
      {"G0 X9 (unclosed", kErrorUnclosedComment, 7, 1},
      {"M6 T7", kErrorToolNumber, 7, 1},  // the card holds tools 1..5
      {"T6\nM6", kErrorToolNumber, 6, 1},
      {"T-1 M6", kErrorToolNumber, -1, 1},
      {"T2.5 M6", kErrorToolNumber, 2.5, 1},
      {"G0 X1 T9", kErrorToolNumber, 9, 1},
  };
  for (const Case& c : cases) {
    Read r = ReadText(std::string("(head)\n") + c.text + "\n");
    EXPECT_NE(r.result, ParseResult::Built) << c.text;
    EXPECT_EQ(r.diag.code, c.code) << c.text;
    EXPECT_EQ(r.diag.value, c.value) << c.text;
    EXPECT_EQ(r.diag.line, c.line) << c.text;
  }
  // What the language allows stays allowed.
  const char* accepted[] = {
      "G1 X 10 Y5 F500",  "g1 x1 y2 f100",    "N10 G1 X1 F100", "G1X1Y2Z3F100", "G0 X1 F0",
      "T0 M6",            "T5 M6",            "T1.0 M6",        "M3 M8 S100",   "G17 G17",
      "G0 G90 G80 X1",    "%\nG0 X1\n%",      "/G0 X1 A5",      "G0 X1 ; A5",   "G0 X1 (A5 / ; ) Y2",
      "G0 X1\t Y2\x1a",   "G0 X1\r\nG1 Y2 F1", "M3 S1000\nM5",   "G4 P1",        "G21 G90 G94 G17 G40 G49 G54 G64",
  };
  for (const char* text : accepted) {
    Read r = ReadText(std::string("(head)\n") + text + "\n");
    EXPECT_EQ(r.result, ParseResult::Built) << text;
    EXPECT_EQ(r.diag.code, 0) << text;
  }
}

TEST(ProgramReader, BlanksInsideALineAreIgnored) {
  // Blanks may stand before the first word, between a letter and its number, and before a sign, so
  // "X  -2.5" reads as -2.5.
  Read r = ReadText("G1 X 10 Y5 F500\n  G 1  X  -2.5   Y 6\n");
  ASSERT_EQ(r.result, ParseResult::Built);
  EXPECT_EQ(r.image.ProgramRecord(0).X, 10);
  EXPECT_EQ(r.image.ProgramRecord(0).Y, 5);
  EXPECT_EQ(r.image.ProgramRecord(0).Feed, 500);
  EXPECT_EQ(r.image.ProgramRecord(1).X, -2.5);
  EXPECT_EQ(r.image.ProgramRecord(1).Y, 6);
}

TEST(ProgramReader, CommentTextAndBlockDeleteAreNotRead) {
  Read r = ReadText("G1 X10 F100\nG1 X10 (1/2 depth) Y5 F500\n/G1 X99\nG1 Y7 ; X99\n");
  ASSERT_EQ(r.result, ParseResult::Built);
  EXPECT_EQ(r.image.ProgramRecord(1).X, 10);
  EXPECT_EQ(r.image.ProgramRecord(1).Y, 5);
  EXPECT_EQ(r.image.ProgramRecord(1).Feed, 500);
  EXPECT_EQ(r.image.ProgramRecord(2).Kind, 0);
  EXPECT_EQ(r.image.ProgramRecord(3).X, 10);
  EXPECT_EQ(r.image.ProgramRecord(3).Y, 7);
}

// A repeated straight move goes nowhere; a repeated arc is another arc.
TEST(ProgramReader, RepeatedArcLinesAreRead) {
  Read r = ReadText("G2 X10 Y0 I-10 J0 F100\nG2 X10 Y0 I-10 J0 F100\nX10 Y0 I5 J0\nX10 Y0 I5 J0\nG1 X1\nG1 X1\n");
  ASSERT_EQ(r.result, ParseResult::Built);
  EXPECT_EQ(Kinds(r.image), (std::vector<int32_t>{1, 1, 1, 1, 1, 0}));
}

TEST(ProgramReader, ByteOrderMarkIsNoPartOfTheFirstLine) {
  // The three bytes are the UTF-8 byte order mark. The hex escape ends at G because G is no hex
  // digit; a letter from A to F in that place would be taken into the escape.
  Read r = ReadText("\xEF\xBB\xBFG0 X3\n");
  ASSERT_EQ(r.result, ParseResult::Built);
  EXPECT_EQ(r.image.ProgramRecord(0).X, 3);
}

TEST(ProgramReader, PositionSetNeverBecomesAMove) {
  Read r = ReadText("G92 X0 Y0\nG0 X1\n");
  ASSERT_EQ(r.result, ParseResult::Built);
  // Kind 10 although the line has axis words, which would otherwise mark it as a move.
  EXPECT_EQ(r.image.ProgramRecord(0).Kind, 10);
  EXPECT_EQ(r.image.ProgramRecord(1).Kind, 1);
}

TEST(ProgramReader, RefusesOversizedFilesAndLines) {
  // Blanks count towards the length, the line feed does not: kMaxLineLength blanks followed by a
  // line feed still build.
  EXPECT_EQ(ReadText(std::string(kMaxLineLength + 1, ' ') + "\n").result, ParseResult::LineTooLong);
  EXPECT_EQ(ReadText(std::string(kMaxLineLength, ' ') + "\n").result, ParseResult::Built);
  EXPECT_EQ(ReadText("G1 X1\nG1 X2\nG1 X3\n", 0, 2).result, ParseResult::TooManyLines);
  EXPECT_EQ(ReadText("G1 X1\nG1 X2\n", 0, 2).result, ParseResult::Built);
}

TEST(ProgramReader, RefusesMoreLinesThanTheStoreHolds) {
  // Each line feed is one empty line, which is the shortest way to exceed the store by exactly
  // one. Empty lines use up capacity like others.
  const std::string text(kStoreCapacity + 1, '\n');
  Read r = ReadText(text);
  EXPECT_EQ(r.result, ParseResult::TooManyLines);
  EXPECT_EQ(r.diag.code, kErrorTooLarge);
  EXPECT_EQ(r.diag.line, kStoreCapacity);  // the first line beyond the store
  EXPECT_EQ(ReadText(std::string(kStoreCapacity, '\n')).result, ParseResult::Built);
}

// Every refusal names its line, its code and the value the operator sees.
TEST(ProgramReader, RefusalsReportTheirCodeValueAndLine) {
  // Seventeen codes on a line are too many and sixteen are accepted. The same code is repeated
  // because different ones of a group, such as G17 and G18, would be refused for clashing before
  // the count mattered.
  std::string codes17;
  for (int k = 0; k < 17; ++k) codes17 += "G17 ";
  std::string m17;
  for (int k = 0; k < 17; ++k) m17 += "M8 ";
  std::string codes16;
  for (int k = 0; k < 16; ++k) codes16 += "G17 ";
  struct Case {
    // A std::string, since some texts are put together at run time.
    std::string text;  // after a first line "(head)"
    ParseResult result;
    int code;
    double value;
    uint32_t line;  // 0-based, the head counted
  };
  const Case cases[] = {
      {"G20", ParseResult::UnsupportedWord, kErrorInches, 20, 1},
      {"G21\nG20 G0 X1", ParseResult::UnsupportedWord, kErrorInches, 20, 2},
      {"G91", ParseResult::UnsupportedWord, kErrorIncremental, 91, 1},
      {"G53 X0", ParseResult::UnsupportedWord, kErrorMachineCoordinates, 53, 1},
      {"G0 X1\nG53 G0 Z0", ParseResult::UnsupportedWord, kErrorMachineCoordinates, 53, 2},
      {"G92 X5", ParseResult::UnsupportedWord, kErrorPositionSet, 0, 1},
      {"G92 Y0 Z-1", ParseResult::UnsupportedWord, kErrorPositionSet, 0, 1},
      {"G1 X1\nG92 X0", ParseResult::UnsupportedWord, kErrorPositionSet, 0, 2},
      {"G92 G1 X0", ParseResult::UnsupportedWord, kErrorPositionSet, 0, 1},
      {"G41 D1", ParseResult::UnsupportedWord, kErrorCutterCompensation, 41, 1},
      {"G42", ParseResult::UnsupportedWord, kErrorCutterCompensation, 42, 1},
      {"G81 X1 Y1 Z-1 R1", ParseResult::UnsupportedWord, kErrorCannedCycle, 81, 1},
      {"G73", ParseResult::UnsupportedWord, kErrorCannedCycle, 73, 1},
      {"G89 X0", ParseResult::UnsupportedWord, kErrorCannedCycle, 89, 1},
      {"G38.2 Z-5 F10", ParseResult::UnsupportedWord, kErrorUnsupportedG, 38.2, 1},
      {"G90.1", ParseResult::UnsupportedWord, kErrorUnsupportedG, 90.1, 1},
      {"G28", ParseResult::UnsupportedWord, kErrorUnsupportedG, 28, 1},
      {"G1.5 X1", ParseResult::UnsupportedWord, kErrorUnsupportedG, 1.5, 1},
      {"M0", ParseResult::UnsupportedWord, kErrorProgramPause, 0, 1},
      {"M1", ParseResult::UnsupportedWord, kErrorProgramPause, 0, 1},
      {"G0 X1\nM01", ParseResult::UnsupportedWord, kErrorProgramPause, 0, 2},
      {"G1 X-.", ParseResult::Malformed, kErrorBadNumber, 4, 1},
      {"X--", ParseResult::Malformed, kErrorBadNumber, 1, 1},
      {"G0 X0 (X-) Y.", ParseResult::Malformed, kErrorBadNumber, 12, 1},
      {"G1 X1" + std::string(400, '0'), ParseResult::NumberOutOfRange, kErrorBadNumber, 4, 1},
      {"S70000", ParseResult::BadSpindleSpeed, kErrorSpindleSpeed, 70000, 1},
      {"M3 S-5", ParseResult::BadSpindleSpeed, kErrorSpindleSpeed, -5, 1},
      {"M6 G1 X5", ParseResult::UnsupportedWord, kErrorToolChangeLine, 0, 1},
      {"G0 X0\nM6 T2 X10", ParseResult::UnsupportedWord, kErrorToolChangeLine, 0, 2},
      {"M3 M6 S100", ParseResult::UnsupportedWord, kErrorToolChangeLine, 0, 1},
      {codes17, ParseResult::UnsupportedWord, kErrorTooManyCodes, 0, 1},
      {m17, ParseResult::UnsupportedWord, kErrorTooManyCodes, 0, 1},
      {"G1 X1\n" + std::string(kMaxLineLength + 1, ' '), ParseResult::LineTooLong, kErrorLineTooLong, 0, 2},
  };
  for (const Case& c : cases) {
    Read r = ReadText("(head)\n" + c.text + "\n");
    EXPECT_EQ(r.result, c.result) << c.text;
    EXPECT_EQ(r.diag.code, c.code) << c.text;
    // Compared exactly, so a decimal code such as 38.2 must come out as the same double as the
    // literal. Column values count comment text too: in "G0 X0 (X-) Y." the Y is in column 12.
    EXPECT_EQ(r.diag.value, c.value) << c.text;
    EXPECT_EQ(r.diag.line, c.line) << c.text;
  }
  // Kept out of the table because it needs a capacity of 2. The third line, number 2, is the first
  // that does not fit.
  Read r = ReadText("G1 X1\nG1 X2\nG1 X3\n", 0, 2);
  EXPECT_EQ(r.result, ParseResult::TooManyLines);
  EXPECT_EQ(r.diag.code, kErrorTooLarge);
  EXPECT_EQ(r.diag.line, 2u);
  // Just inside the limits, and the words a refusal must not catch.
  const std::string accepted[] = {codes16, "G92 X0 Y0 Z0\nG0 X1", "M3 S65535", "M3 S0", "T2 M6 H1"};
  for (const std::string& text : accepted) {
    Read a = ReadText("(head)\n" + text + "\n");
    EXPECT_EQ(a.result, ParseResult::Built) << text;
    EXPECT_EQ(a.diag.code, 0) << text;
  }
}

}  // namespace
