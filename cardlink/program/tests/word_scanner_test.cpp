/*
 * Holds the two readings of a G-code line to hand-written tables and to each other.
 * ParseWordValue, HasCodeWord and HasAxisWord go through the plain reading, while ScanLine fills a
 * LineWords in a single walk. The tables give the expected words, codes and first faults; the last
 * test passes fixed and generated lines to ScanDisagreement and expects null. ScanLine needs a
 * readable byte after the line that cannot continue a number, which the terminator of a literal or
 * a std::string provides; a test that cuts a line out of a longer text must choose that byte
 * itself.
 */
#include "word_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "fuzz/scan_agreement.h"

namespace {

TEST(WordScanner, ReadsTheWordsOutsideComments) {
  struct Case {
    const char* line;
    char letter;
    bool present;
    double value;
  } cases[] = {
      {"G1 X10 Y20", 'X', true, 10},
      {"G1 X10 Y20", 'Y', true, 20},
      {"G1 X10", 'Y', false, 0},
      {"(MOVE TO X100) G0 X0", 'X', true, 0},
      {"(ZERO AT X- CORNER) G0 X0", 'X', true, 0},
      {"(ZERO AT X- CORNER)", 'X', false, 0},
      {"G0 X1 ; Y2", 'Y', false, 0},
      {"G1 X10 (1/2 depth) Y5 F500", 'Y', true, 5},  // '/' and ';' are text in a comment
      {"G1 X10 (1/2 depth) Y5 F500", 'F', true, 500},
      {"(a ; b) X2", 'X', true, 2},
      {"G1 X 10 Y5", 'X', true, 10},  // blanks between a letter and its number
      {"G1 X\t-2.5", 'X', true, -2.5},
      {"g1 x10", 'X', true, 10},
      {"X.5", 'X', true, 0.5},
      {"X-.5", 'X', true, -0.5},
      {"X+3", 'X', true, 3},
      {"X5.", 'X', true, 5},
      {"X0.000000000000000000000000000001", 'X', true, 1e-30},
      {"X123456789012345678901234567890", 'X', true, 123456789012345678901234567890.0},
      {"X9999999", 'X', true, 9999999},  // a value like any other, not an absent word
      {"F1500.25", 'F', true, 1500.25},
      {"N10 G1 X1", 'N', true, 10},
      {"M3 M8 S100", 'M', true, 3},  // the first M word's value
      {"%", 'X', false, 0},
      {"% (start)", 'X', false, 0},
      {"/G1 X5", 'X', false, 0},  // block delete: nothing on the line is read
      {"  /G1 X5", 'X', false, 0},
      {"G0 X1\x1a", 'X', true, 1},  // a Ctrl-Z is a blank
  };
  for (const auto& c : cases) {
    double v = -1;
    // Starts as a fault so that the check for None below proves ParseWordValue writes the error
    // even when the word is absent.
    WordError error = WordError::Malformed;
    EXPECT_EQ(ParseWordValue(c.line, c.letter, &v, &error), c.present) << c.line;
    EXPECT_EQ(error, WordError::None) << c.line;
    // An absent word leaves v at -1, so the value column means nothing in rows where present is
    // false.
    if (c.present) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.line;
    }
  }
}

// A line is words, blanks and comments; anything else is refused where it
// stands, and nothing after the first fault is read.
TEST(WordScanner, UnreadableLinesNameTheirFirstFault) {
  // The column is that of the word's letter, not of the character that spoils the number: in "G1
  // X1e3" the 'e' is at 5 but the fault is at 3. A stray character is reported where it stands.
  // The repeat test comes before the number is read, so "X1 X-" is Repeated and not Malformed.
  struct Case {
    const char* line;
    WordError error;
    uint32_t column;  // 0-based
  } cases[] = {
      {"G1 X1e3", WordError::Malformed, 3},  // no exponent in G-code
      {"G1 X5E-1", WordError::Malformed, 3},
      {"X1.2.3", WordError::Malformed, 0},
      {"X5-3", WordError::Malformed, 0},
      {"X-", WordError::Malformed, 0},
      {"X.", WordError::Malformed, 0},
      {"X+-1", WordError::Malformed, 0},
      {"X Y5", WordError::Malformed, 0},  // a letter without a number
      {"G1 X", WordError::Malformed, 3},
      {"G", WordError::Malformed, 0},
      {"G1.5e2", WordError::Malformed, 0},
      {"M 3-", WordError::Malformed, 0},
      {"G1 X10 / Y5", WordError::Malformed, 7},  // '/' only as the first character
      {"X1) Y2", WordError::Malformed, 2},
      {"G1 X1 0", WordError::Malformed, 6},  // a number without a letter
      {"G1 X#1", WordError::Malformed, 3},
      {"#1=5", WordError::Malformed, 0},
      {"G1 X[1+2]", WordError::Malformed, 3},
      {"G1 E5", WordError::Malformed, 3},
      {"G0 %", WordError::Malformed, 3},
      {"G1 X1 \xc2\xb0", WordError::Malformed, 6},
      {"G1 X10 X20", WordError::Repeated, 7},
      {"G1 X1 x2", WordError::Repeated, 6},
      {"F100 S5 F200", WordError::Repeated, 8},
      {"X1 X-", WordError::Repeated, 3},
      {"G1 X1 A90", WordError::UnknownAxis, 6},
      {"G0 B0", WordError::UnknownAxis, 3},
      {"c1", WordError::UnknownAxis, 0},
      {"G1 U1 V2 W3", WordError::UnknownAxis, 3},
      {"G0 X9 (unclosed", WordError::UnclosedComment, 6},
      {"(a) (b", WordError::UnclosedComment, 4},
      {"o100 sub", WordError::Malformed, 5},
  };
  for (const auto& c : cases) {
    LineWords w;
    ScanLine(c.line, w);
    EXPECT_EQ(w.error, c.error) << c.line;
    EXPECT_EQ(w.error_column, c.column) << c.line;
    WordError error = WordError::None;
    // X is asked for even where a readable X stands before the fault, as in "X1) Y2": one fault
    // voids the whole line. The value pointer may be null.
    EXPECT_FALSE(ParseWordValue(c.line, 'X', nullptr, &error)) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
  }
  // 1 followed by 400 zeros is beyond the largest double, about 1.8e308. With more than 19 digits
  // it is left to std::from_chars, whose range error becomes OutOfRange at the X, column 3.
  std::string huge = "Y1 X1" + std::string(400, '0');
  LineWords w;
  ScanLine(huge, w);
  EXPECT_EQ(w.error, WordError::OutOfRange);
  EXPECT_EQ(w.error_column, 3u);
}

TEST(WordScanner, CodeWordsAreReadExactly) {
  // Codes match on tenths: G1.5 gives 15, which is not 1 * 10, while G01 and G1.0 both give 10.
  // Unlike ParseWordValue, which stops at the first word of the letter, a later word counts too,
  // so M6 is found after M3.
  struct Case {
    const char* line;
    char letter;
    int code;
    bool found;
  } cases[] = {
      {"G1 X1", 'G', 1, true},      {"G01 X1", 'G', 1, true},    {"G 1 X1", 'G', 1, true},
      {"G1.0", 'G', 1, true},       {"G1.5", 'G', 1, false},     {"g2", 'G', 2, true},
      {"G21", 'G', 2, false},       {"(G1) G0", 'G', 1, false},  {"/G1", 'G', 1, false},
      {"G0 ; G1", 'G', 1, false},   {"M3 M6", 'M', 6, true},     {"G+1", 'G', 1, true},
      {"G-1", 'G', 1, false},       {"M98 P100", 'M', 98, true}, {"G1 X1 G300", 'G', 300, true},
  };
  for (const auto& c : cases) EXPECT_EQ(HasCodeWord(c.line, c.letter, c.code), c.found) << c.line;
  for (const char* line : {"X.5", "x-1", "X+2", "X 1", "G1 X1", "Y1 x 2"}) EXPECT_TRUE(HasAxisWord(line, 'X')) << line;
  for (const char* line : {"(X1)", "Y1", "G1 ; X1", "(ZERO AT X- CORNER)", "F1"}) {
    EXPECT_FALSE(HasAxisWord(line, 'X')) << line;
  }
}

TEST(WordScanner, ScanLineGivesExactCodes) {
  LineWords w;
  ScanLine("G91.1 G90.1 G38.2 G1 g01.0 G38.25 M30", w);
  ASSERT_EQ(w.error, WordError::None);
  ASSERT_EQ(w.g_count, 6);
  EXPECT_EQ(w.g[0].tenths, 911);
  EXPECT_EQ(w.g[1].tenths, 901);
  EXPECT_EQ(w.g[2].tenths, 382);
  EXPECT_EQ(w.g[3].tenths, 10);
  EXPECT_EQ(w.g[4].tenths, 10);
  // The second decimal of G38.25 is not 0, so the word has no exact code, yet its integer part is
  // kept in number.
  EXPECT_EQ(w.g[5].tenths, -1);
  EXPECT_EQ(w.g[5].number, 38);
  ASSERT_EQ(w.m_count, 1);
  EXPECT_EQ(w.m[0].number, 30);
  EXPECT_TRUE(w.Has('M'));
  EXPECT_EQ(w.Value('M'), 30);
  // Below 128 HasG looks only at the mask, and a code with a nonzero tenth sets no bit there.
  EXPECT_FALSE(w.HasG(38));  // G38.2 is no G38
  EXPECT_FALSE(w.HasG(90));
}

// A single digit straight after the G, as in "G3X1", takes a short path in ScanLine; "G01", "G 1",
// "G1.0" and "G2." go through ScanGWord. Both must set g_plain alike. One other G word clears it
// for the line, as G17 does after G1.
TEST(WordScanner, ScanLineKeepsG0ToG3AsPlainMotion) {
  struct Case {
    const char* line;
    bool plain;
    int32_t first_tenths;
  } cases[] = {
      {"G0 X1", true, 0},    {"G3X1", true, 30},   {"G4 P1", false, 40},   {"G9", false, 90},
      {"G1.0 X1", true, 10}, {"G1.5", false, 15},  {"G10 L2", false, 100}, {"G01", true, 10},
      {"G 1", true, 10},     {"G-1", false, -1},   {"G2.", true, 20},      {"X1 G1 G17", false, 10},
  };
  for (const auto& c : cases) {
    LineWords w;
    ScanLine(c.line, w);
    EXPECT_EQ(w.error, WordError::None) << c.line;
    EXPECT_EQ(w.g_plain, c.plain) << c.line;
    ASSERT_GE(w.g_count, 1) << c.line;
    EXPECT_EQ(w.g[0].tenths, c.first_tenths) << c.line;
  }
}

TEST(WordScanner, ScanLineCountsCodeWordsUpToTheLimit) {
  // "G1 " is stored by ScanLine itself, the other two by AddCode, and the limit is tested in both
  // places.
  for (const char* word : {"G1 ", "G17 ", "M5 "}) {
    std::string line;
    for (int i = 0; i < kMaxCodeWords; ++i) line += word;
    LineWords w;
    ScanLine(line, w);
    EXPECT_FALSE(w.codes_overflow) << word;
    EXPECT_EQ(w.g_count + w.m_count, kMaxCodeWords) << word;
    line += word;
    // The same LineWords is used again: ScanLine resets the counts and the overflow flag first.
    // The seventeenth word is dropped and only raises the flag.
    ScanLine(line, w);
    EXPECT_TRUE(w.codes_overflow) << word;
    EXPECT_EQ(w.g_count + w.m_count, kMaxCodeWords) << word;
  }
}

// The numbers around the ends of the fast reading (15 digits, no digit
// before the '.', a sign).
TEST(WordScanner, ScanLineReadsNumbersAtTheEdgesOfItsFastPath) {
  // Leading zeros count as digits, so "X0000000000000001.5" has 17 and leaves the fast path
  // although its value is small. "X12345678.9012345" has 15 and stays on it.
  struct Case {
    const char* line;
    char letter;
    double value;
  } cases[] = {
      {"X123456789012345", 'X', 123456789012345.0},
      {"X1234567890123456", 'X', 1234567890123456.0},
      {"X12345678.9012345", 'X', 12345678.9012345},
      {"X12345678.90123456", 'X', 12345678.90123456},
      {"X.123456789012345", 'X', 0.123456789012345},
      {"X-.5 Y+.25", 'X', -0.5},
      {"X-.5 Y+.25", 'Y', 0.25},
      {"X0000000000000001.5", 'X', 1.5},
      {"X-9999999", 'X', -9999999.0},
      {"F1200 X1", 'F', 1200},
      {"M6 T2", 'M', 6},
      {"M 6 T2", 'T', 2},
  };
  for (const auto& c : cases) {
    LineWords w;
    ScanLine(c.line, w);
    EXPECT_EQ(w.error, WordError::None) << c.line;
    ASSERT_TRUE(w.Has(c.letter)) << c.line;
    // Compared exactly, not within a few units in the last place: either path must give the
    // correctly rounded double, the same as the literal.
    EXPECT_EQ(w.Value(c.letter), c.value) << c.line;
  }
}

// The walk may step onto the byte after the line (a blank after the last
// number) but must never take it as part of the line.
TEST(WordScanner, ScanLineEndsAtTheLineWhateverByteFollows) {
  const char* lines[] = {"X1", "X1.5", "G1", "Y-2", "G1 X1", "X1 (c)", "X 1", "M3"};
  // None of these starts with a digit, '.', sign or 'e', which ScanLine forbids just after the
  // line. Text such as " X7" tests the step over one blank: it lands one past the end, and the
  // walk must stop there.
  const char* afters[] = {" X7", "X7", "(X7)", "G2", " G2", ";", ")Y3", "#", "\r", "\n"};
  for (const char* line : lines) {
    LineWords alone;
    ScanLine(line, alone);
    ASSERT_EQ(alone.error, WordError::None) << line;
    for (const char* after : afters) {
      const std::string text = std::string(line) + after;
      LineWords w;
      ScanLine(std::string_view(text.data(), std::strlen(line)), w);
      EXPECT_EQ(w.error, WordError::None) << text;
      // An X7 taken by mistake after "Y-2" would add a bit here; after "X1" it would show as a
      // Repeated error instead.
      EXPECT_EQ(w.present, alone.present) << text;
      EXPECT_EQ(w.g_count, alone.g_count) << text;
      EXPECT_FALSE(w.HasG(2)) << text;
    }
  }
}

TEST(WordScanner, ScanLineAgreesWithThePlainReading) {
  for (const char* line :
       {"G1 X10.5 Y-3.25 Z.5 F1200 (finish)", "N10 G02 X1 Y2 I3 J4 R5 S12000 M3 T2 H2 D1", "G1X1Y2Z3", "G1 X1e5",
        "M3S1000", "G0 X99999999999999999999.5", "G1 X 1 Y\t2", "G1 X1 M 3 M4", "/ G1", "%G1 X1", "G1 (a) (b) X2",
        "G1 M3 X1 M", "G 1.25", "M1.0 M1.00 M1.01"}) {
    EXPECT_EQ(ScanDisagreement(line), nullptr) << line;
  }
  // Digits and dots are listed many times over to make numbers likely.
  static const char kAlphabet[] = "GMXYZIJKFSRTHDABNPgmxyzfse0123456789012345678.....----++  ()();/\t%";
  // A fixed seed repeats the same generator sequence on each run, so a failing line comes up
  // again.
  std::mt19937 rng(12345);
  // Both bounds are inclusive and sizeof counts the terminator, hence the 2: the last index picked
  // is that of '%'.
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::uniform_int_distribution<int> length(0, 40);
  for (int n = 0; n < 5000; ++n) {
    std::string line;
    const int len = length(rng);
    for (int i = 0; i < len; ++i) line += kAlphabet[pick(rng)];
    EXPECT_EQ(ScanDisagreement(line), nullptr) << line;
  }
  // Lines of words, most of them readable, so that the values are compared
  // too and not only the faults.
  static const char* const kLetters[] = {"G", "M", "X", "Y", "Z", "I", "J", "K", "F", "S", "T", "N", "g", "x", "m"};
  // "-", "1.2.3" and "." are unreadable on purpose. With these letters and closed comments, the
  // only faults that can arise are Malformed and Repeated.
  static const char* const kNumbers[] = {"1", "0", "01", "2.5", "-3", "+.5", "17", "91.1", "38.2", "1234567890123456",
                                         "0.0001", "6", "100", "-", "1.2.3", ".", "9999999"};
  static const char* const kGaps[] = {"", " ", "  ", "\t", " (c) ", "(x)"};
  std::uniform_int_distribution<int> words(0, 8);
  for (int n = 0; n < 5000; ++n) {
    std::string line;
    const int count = words(rng);
    for (int i = 0; i < count; ++i) {
      line += kLetters[rng() % std::size(kLetters)];
      // About one word in four gets a blank between letter and number, which sends the walk
      // through SkipToNumber.
      if (rng() % 4 == 0) line += ' ';
      line += kNumbers[rng() % std::size(kNumbers)];
      line += kGaps[rng() % std::size(kGaps)];
    }
    EXPECT_EQ(ScanDisagreement(line), nullptr) << line;
  }
}

}  // namespace
