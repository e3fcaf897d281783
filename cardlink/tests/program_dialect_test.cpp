// Small programs through the card library as the operator program loads
// it (natively, and under Wine the DLL): each gives the card the path the
// G-code language means, or is refused with its line and reason through
// GCODE_PARSE_ERROR. Nothing in between: no line dropped, no word misread.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "block_record.h"
#include "built_library.h"
#include "temp_program.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Stands for "not checked". NaN compares unequal even to itself, so operator== below has to test
// for it explicitly.
constexpr double kAny = std::numeric_limits<double>::quiet_NaN();

// What one program line gives the card.
struct Move {
  int line;          // 0-based file line
  char kind;         // 'L' a straight move, 'A' an arc (two segments or more), 'T' a tool change
  double x, y, z;    // end point, mm
  double length = kAny;  // path length, mm
  double feed = kAny;    // mm/min
  int tool = 0;          // of a tool change
};

// Points must agree within 1e-9 mm and the feed exactly. The length may be off by a thousandth,
// because an arc arrives as straight segments whose sum is slightly shorter than the true curve.
// With kAny matching everything, this is no true equality: two moves can both equal a third and
// still differ.
bool operator==(const Move& a, const Move& b) {
  // A value not given on either side is not compared.
  auto same = [](double p, double q, double tolerance) {
    return std::isnan(p) || std::isnan(q) || std::fabs(p - q) <= tolerance;
  };
  return a.line == b.line && a.kind == b.kind && same(a.x, b.x, 1e-9) && same(a.y, b.y, 1e-9) &&
         same(a.z, b.z, 1e-9) && same(a.length, b.length, 1e-3 * std::fabs(a.length) + 1e-9) &&
         same(a.feed, b.feed, 0) && a.tool == b.tool;
}

// googletest uses this to show both lists when they differ; a value left open prints as nan.
std::ostream& operator<<(std::ostream& os, const Move& m) {
  return os << "{line " << m.line << " " << m.kind << " (" << m.x << ", " << m.y << ", " << m.z << ") length "
            << m.length << " feed " << m.feed << " tool " << m.tool << "}";
}

struct Case {
  const char* what;
  std::string text;
  std::vector<Move> moves;  // what an accepted file gives
  // Zero or more also selects the refusal branch of the test, where moves is not looked at.
  int line = -1;            // where a refused file is refused (0-based), -1 when it is accepted
  int code = 0;
  double value = kAny;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

Case Accepted(const char* what, std::string text, std::vector<Move> moves) {
  return Case{what, std::move(text), std::move(moves)};
}

Case Refused(const char* what, std::string text, int line, int code, double value = kAny) {
  return Case{what, std::move(text), {}, line, code, value};
}

// The loaded library's program exports.
class LoadedLibrary {
  BuiltLibrary lib_;  // first: the entry points below are bound from it

 public:
  LoadedLibrary()
      : parse(lib_.Bind<GCODE_PARSER_entry>("GCODE_PARSER")),
        parse_error(lib_.Bind<GCODE_PARSE_ERROR_entry>("GCODE_PARSE_ERROR")),
        read(lib_.Bind<GCODE_READ_entry>("GCODE_READ")),
        card_read(lib_.Bind<GCODE_CARD_READ_entry>("GCODE_CARD_READ")),
        block_line(lib_.Bind<GCODE_BLOCK_LINE_entry>("GCODE_BLOCK_LINE")),
        tool_offset(lib_.Bind<SET_TOOL_OFFSET_entry>("SET_TOOL_OFFSET")),
        active_tool(lib_.Bind<SET_ACTIVE_TOOL_entry>("SET_ACTIVE_TOOL")),
        start_tool(lib_.Bind<SET_START_TOOL_entry>("SET_START_TOOL")) {}

  bool ready() const {
    return parse && parse_error && read && card_read && block_line && tool_offset && active_tool && start_tool;
  }

  // Zero offsets for tools 1 to 5 keep the end points equal to the programmed ones. Tool 1 is made
  // active because the T0 case expects the tool change to report the tool already in use.
  void ResetTools() {
    for (uint8_t t = 1; t <= 5; ++t) tool_offset(t, 0, 0, 0);
    active_tool(1);
    start_tool(0);
  }

  // The card blocks of the last parse, one Move per program line.
  std::vector<Move> Moves() {
    std::vector<Move> moves;
    // With no destination, the call serves here only to give the number of card blocks.
    const int count = read(0, nullptr);
    // Lengths are measured from the origin, where each program is taken to start.
    double at[3] = {0, 0, 0};
    // Blocks cut from one program line share a BlockNumber. Starting at -1, which no block is
    // expected to carry, makes the first block open a Move.
    int first = -1;
    int segments = 0;
    for (int i = 0; i < count; ++i) {
      BlockRecord b;
      card_read(i, &b);
      if (b.BlockNumber != first) {
        first = b.BlockNumber;
        segments = 0;
        // The length starts at 0 and not at kAny, since a sum that begins with NaN stays NaN. Kind
        // 6 is a tool change, and its Mode holds the tool number.
        moves.push_back(Move{static_cast<int>(block_line(static_cast<uint32_t>(i))), b.Kind == 6 ? 'T' : 'L', 0, 0,
                             0, 0, 0, b.Kind == 6 ? b.Mode : 0});
      }
      Move& m = moves.back();
      // A second block with the same number is the only sign of an arc: one segment stays 'L', two
      // or more make 'A'.
      if (++segments == 2) m.kind = 'A';
      m.length += std::sqrt((b.X - at[0]) * (b.X - at[0]) + (b.Y - at[1]) * (b.Y - at[1]) + (b.Z - at[2]) * (b.Z - at[2]));
      // The end point is overwritten by each segment, so the last one decides it, and at moves
      // along to be the start of the next.
      m.x = at[0] = b.X;
      m.y = at[1] = b.Y;
      m.z = at[2] = b.Z;
      m.feed = b.Kind == 6 ? kAny : b.Feed;
    }
    return moves;
  }

  GCODE_PARSER_entry parse;
  GCODE_PARSE_ERROR_entry parse_error;
  GCODE_READ_entry read;
  GCODE_CARD_READ_entry card_read;
  GCODE_BLOCK_LINE_entry block_line;
  SET_TOOL_OFFSET_entry tool_offset;
  SET_ACTIVE_TOOL_entry active_tool;
  SET_START_TOOL_entry start_tool;
};

class SmallProgram : public testing::TestWithParam<Case> {};

// Parses one case, then asks for the error report before anything else is parsed. A refused file
// must return 0, report its line and code and leave no blocks. An accepted one must report no
// error and give exactly the expected moves.
TEST_P(SmallProgram, GivesThePathItMeansOrIsRefusedWithItsLineAndReason) {
  const Case& c = GetParam();
  LoadedLibrary lib;
  ASSERT_TRUE(lib.ready());
  lib.ResetTools();
  TempProgram file(c.text, "dialect");
  const int lines = lib.parse(file.path(), 0);
  // No valid report holds these values, so an output that was never written does not pass for a
  // result.
  int line = -1, code = -1;
  double value = -1;
  const int refused = lib.parse_error(&line, &code, &value);
  if (c.line >= 0) {
    EXPECT_EQ(lines, 0);
    ASSERT_EQ(refused, 1);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(code, c.code);
    if (!std::isnan(c.value)) {
      EXPECT_NEAR(value, c.value, 1e-12);
    }
    EXPECT_EQ(lib.read(0, nullptr), 0);  // no card block is left to run
    return;
  }
  EXPECT_EQ(refused, 0) << "line " << line << " code " << code << " value " << value;
  // Zero is also the result for an empty file or one of comments only, so it does not mean a
  // refusal by itself; parse_error tells the two apart.
  EXPECT_EQ(lines != 0, !c.moves.empty());
  EXPECT_EQ(lib.Moves(), c.moves);
}

// About 62.83, 15.71 and 31.42 mm. The last belongs to the repeated half circle: it starts at its
// own end point X10, so with I5 it goes once round a centre at X15.
const double kFull10 = 2 * kPi * 10, kHalf5 = kPi * 5, kFull5 = 2 * kPi * 5;

INSTANTIATE_TEST_SUITE_P(
    Dialect, SmallProgram,
    testing::Values(
        // Lines the literal reading dropped or misread.
        Accepted("a dwell leaves the motion mode in force", "G1 X5 F100\nG4 P0.5\nY5\nX0\nG1 X10\n",
                 {{0, 'L', 5, 0, 0, 5, 100}, {2, 'L', 5, 5, 0, 5, 100}, {3, 'L', 0, 5, 0, 5, 100},
                  {4, 'L', 10, 5, 0, 10, 100}}),
        Refused("axis words before any motion mode", "X10 Y5\nG1 X20 F100\n", 0, 23),
        Accepted("two identical full circles", "G0 X10 Y0\nG2 X10 Y0 I-10 J0 F100\nG2 X10 Y0 I-10 J0 F100\n",
                 {{0, 'L', 10, 0, 0}, {1, 'A', 10, 0, 0, kFull10, 100}, {2, 'A', 10, 0, 0, kFull10, 100}}),
        Accepted("a repeated half circle is a full circle from its end",
                 "G2 X10 Y0 I5 J0 F100\nG2 X10 Y0 I5 J0 F100\n",
                 {{0, 'A', 10, 0, 0, kHalf5, 100}, {1, 'A', 10, 0, 0, kFull5, 100}}),
        Accepted("a comment is text, a slash in it too", "G1 X10 (1/2 depth) Y5 F500\n",
                 {{0, 'L', 10, 5, 0, std::hypot(10, 5), 500}}),
        Refused("a slash inside a line", "G1 X10 / Y5 F100\n", 0, 1, 8),
        Accepted("blanks between a letter and its number", "G1 X 10 Y5 F100\n",
                 {{0, 'L', 10, 5, 0, std::hypot(10, 5), 100}}),
        Refused("an exponent", "G1 X1e3 F100\n", 0, 1, 4),
        Refused("a negative exponent", "G1 X5E-1 F100\n", 0, 1, 4),
        Refused("two points in a number", "G1 X1 F100\nX1.2.3\n", 1, 1, 1),
        Refused("a sign inside a number", "G1 X1 F100\nX5-3\n", 1, 1, 1),
        Refused("a repeated word", "G1 X10 X20 F100\n", 0, 18, 8),
        Refused("two codes of one modal group", "G1 G0 X5\n", 0, 19, 0),
        Refused("an axis the machine does not have", "G1 X1 A90 F100\n", 0, 21, 7),
        Refused("a subprogram call", "G0 X1\nM98 P100\n", 1, 22, 98),
        Refused("a feed move without a feed", "G1 X10 F0\n", 0, 25, 0),
        Refused("a centre-form end off its circle", "G2 X10 Y1 I5 J0 F100\n", 0, 26, std::hypot(5, 1) - 5),
        Refused("an unclosed comment", "G0 X9 (unclosed\n", 0, 27, 7),
        Refused("a tool the card cannot hold", "G0 X1\nM6 T7\nG1 X2 F100\n", 1, 28, 7),
        // What was right stays right.
        Refused("incremental moves", "G0 X1\nG91\nG1 X2\n", 1, 2),
        Refused("inches", "G20\nG0 X1\n", 0, 3),
        Refused("a return to the reference point", "G0 X1\nG28 Z0\n", 1, 8, 28),
        Refused("machine coordinates", "G53 G0 Z0\n", 0, 4),
        Refused("a program pause", "G0 X1\nM0\nG0 X2\n", 1, 9),
        Refused("incremental arc centres", "G90.1\nG2 X10 Y0 I5 J0 F100\n", 0, 8, 90.1),
        Refused("a point beyond the step range", "G1 X1 F100\nG1 X10000000\n", 1, 13),
        Refused("a line longer than read", "G0 X1\n(" + std::string(64 * 1024, 'x') + ")\n", 1, 12),
        Refused("more lines than the store holds", std::string(1000000, '\n') + "G0 X1\n", 1000000, 11),
        Accepted("words without blanks, lower case, N words, % and tabs",
                 "%\nN10 g0x1y2z3\nN20\tG1\tX4 F200\n%\n", {{1, 'L', 1, 2, 3}, {2, 'L', 4, 2, 3, 3, 200}}),
        Accepted("CR LF line ends and a Ctrl-Z at the end", "G0 X1\r\nG1 Y2 F300\r\n\x1a",
                 {{0, 'L', 1, 0, 0}, {1, 'L', 1, 2, 0, 2, 300}}),
        Accepted("a repeated straight line moves once", "G1 X1 F100\nG1 X1 F100\nG1 X2\n",
                 {{0, 'L', 1, 0, 0, 1, 100}, {2, 'L', 2, 0, 0, 1, 100}}),
        Accepted("T0 names no tool: the tool stays", "G0 X1\nT0 M6\nG1 X2 F100\n",
                 {{0, 'L', 1, 0, 0}, {1, 'T', 1, 0, 0, kAny, kAny, 1}, {2, 'L', 2, 0, 0, 1, 100}}),
        Accepted("the card's last tool", "T5 M6\nG0 X1\n", {{0, 'T', 0, 0, 0, kAny, kAny, 5}, {1, 'L', 1, 0, 0}}),
        Accepted("an empty file", "", {}),
        Accepted("a file of comments only", "(a)\n\n; b\n", {})),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name;
      // The texts hold blanks, commas and a percent sign, which are not allowed in test names;
      // each becomes an underscore.
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// The spindle speed last programmed carries over into the next parse, as
// the card's spindle keeps it.
TEST(Dialect, ModalSpindleSpeedCarriesIntoTheNextParse) {
  LoadedLibrary lib;
  ASSERT_TRUE(lib.ready());
  lib.ResetTools();
  TempProgram first("M3 S3000\nG1 X1 F100\n", "first");
  TempProgram second("G1 X2 F100\n", "second");
  ASSERT_EQ(lib.parse(first.path(), 0), 2);
  ASSERT_EQ(lib.parse(second.path(), 0), 1);
  BlockRecord b;
  lib.card_read(0, &b);
  EXPECT_EQ(b.Spindle, 3000);
}

}  // namespace
