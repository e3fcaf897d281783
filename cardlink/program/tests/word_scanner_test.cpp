#include "word_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

struct ValueCase {
  const char* line;
  char letter;
  double value;
  WordError error;
};

TEST(WordScanner, ParseWordValueReadsTheFirstWordOutsideComments) {
  const ValueCase cases[] = {
      {"G1 X10 Y20", 'X', 10, WordError::None},
      {"G1 X10 Y20", 'Y', 20, WordError::None},
      {"G1 X10", 'Y', kAbsentWord, WordError::None},
      {"(MOVE TO X100) G0 X0", 'X', 0, WordError::None},
      {"(ZERO AT X- CORNER) G0 X0", 'X', 0, WordError::None},
      {"(ZERO AT X- CORNER)", 'X', kAbsentWord, WordError::None},
      {"G0 X1 ; Y2", 'Y', kAbsentWord, WordError::None},
      {"G0 X1 / Y2", 'Y', kAbsentWord, WordError::None},
      {"(a / b) X2", 'X', kAbsentWord, WordError::None},
      {"g1 x10", 'X', 10, WordError::None},
      {"X.5", 'X', 0.5, WordError::None},
      {"X-.5", 'X', -0.5, WordError::None},
      {"X+3", 'X', 3, WordError::None},
      {"X5.", 'X', 5, WordError::None},
      {"X1.2.3", 'X', 1.2, WordError::None},
      {"X5-3", 'X', 5, WordError::None},
      {"X 5", 'X', kAbsentWord, WordError::None},
      {"X Y5 X7", 'X', kAbsentWord, WordError::None},  // only the first occurrence counts
      {"X", 'X', kAbsentWord, WordError::None},
      {"X-", 'X', kAbsentWord, WordError::Malformed},
      {"X.", 'X', kAbsentWord, WordError::Malformed},
      {"X+-1", 'X', kAbsentWord, WordError::Malformed},
      {"X0.000000000000000000000000000001", 'X', 1e-30, WordError::None},
      {"X123456789012345678901234567890", 'X', 123456789012345678901234567890.0, WordError::None},
      {"F1500.25", 'F', 1500.25, WordError::None},
      {"(unclosed X5", 'X', kAbsentWord, WordError::None},
      {"X1) Y2", 'Y', 2, WordError::None},
  };
  for (const ValueCase& c : cases) {
    WordError error = WordError::None;
    EXPECT_DOUBLE_EQ(ParseWordValue(c.line, c.letter, &error), c.value) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
  }
}

TEST(WordScanner, ParseWordValueReportsOutOfRange) {
  std::string line = "X1" + std::string(400, '0');
  WordError error = WordError::None;
  ParseWordValue(line, 'X', &error);
  EXPECT_EQ(error, WordError::OutOfRange);
}

TEST(WordScanner, CodeWordsReadTheIntegerOutsideComments) {
  struct Case {
    const char* line;
    char letter;
    int code;
    bool found;
  } cases[] = {
      {"G1 X1", 'G', 1, true},     {"G01 X1", 'G', 1, true},  {"G 1 X1", 'G', 1, true},
      {"G1.5", 'G', 1, true},      {"g2", 'G', 2, true},      {"G21", 'G', 2, false},
      {"(G1) G0", 'G', 1, false},  {"/G1", 'G', 1, false},    {"G0 ; G1", 'G', 1, false},
      {"M3 M6", 'M', 6, true},     {"G+1", 'G', 1, true},     {"G", 'G', 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasCodeWord(c.line, c.letter, c.code), c.found) << c.line;
}

TEST(WordScanner, AxisWordsNeedADigitSignOrPointAfterTheLetter) {
  struct Case {
    const char* line;
    bool found;
  } cases[] = {
      {"X.5", true}, {"x-1", true}, {"X+2", true}, {"X 1", false},
      {"(X1)", false}, {"Y1 X", false}, {"G1 ; X1", false}, {"(ZERO AT X- CORNER)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasAxisWord(c.line, 'X'), c.found) << c.line;
}

TEST(WordScanner, ScanLineGivesExactCodes) {
  LineWords w;
  ScanLine("G91.1 G90.1 G38.2 G1 g01.0 G38.25 M30", w);
  ASSERT_EQ(w.g_count, 6);
  EXPECT_EQ(w.g[0].tenths, 911);
  EXPECT_EQ(w.g[1].tenths, 901);
  EXPECT_EQ(w.g[2].tenths, 382);
  EXPECT_EQ(w.g[3].tenths, 10);
  EXPECT_EQ(w.g[4].tenths, 10);
  EXPECT_EQ(w.g[5].tenths, -1);
  EXPECT_EQ(w.g[5].number, 38);
  ASSERT_EQ(w.m_count, 1);
  EXPECT_EQ(w.m[0].number, 30);
  EXPECT_TRUE(w.Has('M'));
  EXPECT_EQ(w.Value('M'), 30);
}

TEST(WordScanner, ScanLineKeepsG0ToG3AsPlainMotion) {
  struct Case {
    const char* line;
    bool plain;
    int32_t first_tenths;
  } cases[] = {
      {"G0 X1", true, 0},   {"G3X1", true, 30},    {"G4 P1", false, 40},  {"G9", false, 90},
      {"G1.0 X1", true, 10}, {"G1.5", false, 15},  {"G10 L2", false, 100}, {"G01", true, 10},
      {"G 1", true, 10},     {"G-1", false, -1},   {"G2.", true, 20},      {"X1 G1 G17", false, 10},
  };
  for (const Case& c : cases) {
    LineWords w;
    ScanLine(c.line, w);
    EXPECT_EQ(w.g_plain, c.plain) << c.line;
    ASSERT_GE(w.g_count, 1) << c.line;
    EXPECT_EQ(w.g[0].tenths, c.first_tenths) << c.line;
  }
}

TEST(WordScanner, ScanLineCountsCodeWordsUpToTheLimit) {
  for (const char* word : {"G1 ", "G17 ", "M5 "}) {
    std::string line;
    for (int i = 0; i < kMaxCodeWords; ++i) line += word;
    LineWords w;
    ScanLine(line, w);
    EXPECT_FALSE(w.codes_overflow) << word;
    EXPECT_EQ(w.g_count + w.m_count, kMaxCodeWords) << word;
    line += word;
    ScanLine(line, w);
    EXPECT_TRUE(w.codes_overflow) << word;
    EXPECT_EQ(w.g_count + w.m_count, kMaxCodeWords) << word;
  }
}

// The numbers around the ends of the fast reading (15 digits, no digit
// before the '.', a sign, the absent value) and the column of the first
// bad number.
TEST(WordScanner, ScanLineReadsNumbersAtTheEdgesOfItsFastPath) {
  struct Case {
    const char* line;
    char letter;
    bool present;
    double value;
  } cases[] = {
      {"X123456789012345", 'X', true, 123456789012345.0},
      {"X1234567890123456", 'X', true, 1234567890123456.0},
      {"X12345678.9012345", 'X', true, 12345678.9012345},
      {"X12345678.90123456", 'X', true, 12345678.90123456},
      {"X.123456789012345", 'X', true, 0.123456789012345},
      {"X-.5 Y+.25", 'X', true, -0.5},
      {"X-.5 Y+.25", 'Y', true, 0.25},
      {"X0000000000000001.5", 'X', true, 1.5},
      {"X9999999", 'X', false, 0},
      {"X9999999.000", 'X', false, 0},
      {"X-9999999", 'X', true, -9999999.0},
      {"F1200 X1", 'F', true, 1200},
      {"M6 T2", 'M', true, 6},
  };
  for (const Case& c : cases) {
    LineWords w;
    ScanLine(c.line, w);
    EXPECT_EQ(w.error, WordError::None) << c.line;
    ASSERT_EQ(w.Has(c.letter), c.present) << c.line;
    if (c.present) {
      EXPECT_EQ(w.Value(c.letter), c.value) << c.line;
    }
  }
  struct ErrorCase {
    const char* line;
    WordError error;
    uint32_t column;
  } errors[] = {
      {"G1 X1 Y- Z.", WordError::Malformed, 6},
      {"X.", WordError::Malformed, 0},
      {"X1 X- Y+", WordError::Malformed, 6},  // the second X is no first occurrence
      {"G1 Y1e5 Z-.", WordError::Malformed, 8},
  };
  for (const ErrorCase& c : errors) {
    LineWords w;
    ScanLine(c.line, w);
    EXPECT_EQ(w.error, c.error) << c.line;
    EXPECT_EQ(w.error_column, c.column) << c.line;
  }
  std::string huge = "Y1 X1" + std::string(400, '0');
  LineWords w;
  ScanLine(huge, w);
  EXPECT_EQ(w.error, WordError::OutOfRange);
  EXPECT_EQ(w.error_column, 3u);
  EXPECT_TRUE(w.Has('Y'));
}

// The walk may step onto the byte after the line (a blank after the last
// number) but must never take it as part of the line.
TEST(WordScanner, ScanLineEndsAtTheLineWhateverByteFollows) {
  const char* lines[] = {"X1", "X1.5", "G1", "Y-2", "G1 X1", "X1 (c)"};
  const char* afters[] = {" X7", "X7", "(X7)", "G2", " G2", ";", ")Y3"};
  for (const char* line : lines) {
    LineWords alone;
    ScanLine(line, alone);
    for (const char* after : afters) {
      const std::string text = std::string(line) + after;
      LineWords w;
      ScanLine(std::string_view(text.data(), std::strlen(line)), w);
      EXPECT_EQ(w.present, alone.present) << text;
      EXPECT_EQ(w.axis, alone.axis) << text;
      EXPECT_EQ(w.g_count, alone.g_count) << text;
      EXPECT_FALSE(w.HasG(2)) << text;
      EXPECT_FALSE(w.Has('Y') && !alone.Has('Y')) << text;
    }
  }
}

// The single walk must give exactly what the one-letter scanners give.
void ExpectSameAsReference(const std::string& line) {
  LineWords w;
  ScanLine(line, w);
  WordError first_error = WordError::None;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const uint32_t bit = 1u << (letter - 'A');
    if (kValueLetters & bit) {
      WordError error = WordError::None;
      const double v = ParseWordValue(line, letter, &error);
      if (error != WordError::None) {
        if (first_error == WordError::None) first_error = error;
        EXPECT_FALSE(w.Has(letter)) << line << " letter " << letter;
      } else if (v == kAbsentWord) {
        EXPECT_FALSE(w.Has(letter)) << line << " letter " << letter;
      } else {
        ASSERT_TRUE(w.Has(letter)) << line << " letter " << letter;
        EXPECT_EQ(w.Value(letter), v) << line << " letter " << letter;
      }
    }
    if (letter == 'X' || letter == 'Y' || letter == 'Z' || letter == 'I' || letter == 'J' || letter == 'K') {
      EXPECT_EQ(w.HasAxis(letter), HasAxisWord(line, letter)) << line << " letter " << letter;
    }
  }
  EXPECT_EQ(w.error != WordError::None, first_error != WordError::None) << line;
  if (!w.codes_overflow) {
    for (int code = -2; code <= 100; ++code) {
      EXPECT_EQ(w.HasG(code), HasCodeWord(line, 'G', code)) << line << " G" << code;
      EXPECT_EQ(w.HasM(code), HasCodeWord(line, 'M', code)) << line << " M" << code;
    }
  }
}

TEST(WordScanner, ScanLineAgreesWithTheReferenceScannersOnRandomLines) {
  static const char kAlphabet[] = "GMXYZIJKFSRTHDABNPgmxyzfs0123456789012345678.....----++  ()();/\t";
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::uniform_int_distribution<int> length(0, 40);
  for (int n = 0; n < 3000; ++n) {
    std::string line;
    const int len = length(rng);
    for (int i = 0; i < len; ++i) line += kAlphabet[pick(rng)];
    ExpectSameAsReference(line);
  }
  for (const char* line : {"G1 X10.5 Y-3.25 Z.5 F1200 (finish)", "N10 G02 X1 Y2 I3 J4 R5 S12000 M3 T2 H2 D1",
                           "G1X1Y2Z3", "G1 X1e5", "M3S1000", "G0 X99999999999999999999.5"}) {
    ExpectSameAsReference(line);
  }
}

}  // namespace
