// Reading the words of one G-code line. Three plain scanners, one letter
// per call (the reference behaviour and what tests state), and ScanLine,
// which gives the results of all of them for a whole line in one walk; the
// file reader uses ScanLine only. All of them skip parenthesised comments,
// end at '/' or ';' and ignore case. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string_view>

// The value of a word that is not in the line. A word whose value is
// exactly this counts as absent.
constexpr double kAbsentWord = 9999999.0;

enum class WordError : uint8_t { None, Malformed, OutOfRange };

// The value of the first occurrence of `letter`: the longest run of digits,
// '.', '+' and '-' after it, read as far as it forms a number. kAbsentWord
// when the letter is missing or not followed by such a run; a run that
// forms no number sets `error` (and gives kAbsentWord).
double ParseWordValue(std::string_view line, char letter, WordError* error);

// Whether a word of `letter` with integer value `code` stands in the line;
// the integer is read as the standard integer conversion does (blanks
// skipped, a sign, digits: "G 1", "G01" and "G1.5" all read 1).
bool HasCodeWord(std::string_view line, char letter, int code);

// Whether `letter` is followed by a digit, a sign or a '.' somewhere.
bool HasAxisWord(std::string_view line, char letter);

// One G or M word as the line gives it.
struct CodeWord {
  int32_t number;  // integer part as HasCodeWord reads it
  int32_t tenths;  // the exact code times ten (G91.1 -> 911), -1 when the word is no code
};

constexpr int kMaxCodeWords = 16;

// Everything ScanLine finds in one line.
struct LineWords {
  uint32_t present = 0;  // bit (letter - 'A'): first occurrence carried a number (not kAbsentWord)
  uint32_t axis = 0;     // bit (letter - 'A'): HasAxisWord
  WordError error = WordError::None;  // first error among the value letters
  uint32_t error_column = 0;          // offset in the line of the letter of that error
  uint8_t g_count = 0, m_count = 0;
  bool codes_overflow = false;  // more than kMaxCodeWords G or M words
  bool g_plain = true;          // every G word is exactly G0, G1, G2 or G3
  uint64_t g_mask[2] = {0, 0};  // bit n: a G word reads integer n (0..127)
  uint64_t m_mask[2] = {0, 0};  // bit n: an M word reads integer n (0..127)
  double value[26];             // valid where `present` has the bit
  CodeWord g[kMaxCodeWords];
  CodeWord m[kMaxCodeWords];

  bool Has(char letter) const { return present >> (letter - 'A') & 1u; }
  double Value(char letter) const { return value[letter - 'A']; }
  bool HasAxis(char letter) const { return axis >> (letter - 'A') & 1u; }
  bool HasG(int code) const { return HasCode(g_mask, g, g_count, code); }
  bool HasM(int code) const { return HasCode(m_mask, m, m_count, code); }

 private:
  static bool HasCode(const uint64_t* mask, const CodeWord* list, int count, int code) {
    if (code >= 0 && code < 128) return mask[code >> 6] >> (code & 63) & 1u;
    for (int i = 0; i < count; ++i)
      if (list[i].number == code) return true;
    return false;
  }
};

// The letters whose values the line parser reads (X Y Z A B I J K R T H D M S F).
constexpr uint32_t kValueLetters = (1u << ('X' - 'A')) | (1u << ('Y' - 'A')) | (1u << ('Z' - 'A')) |
                                   (1u << ('A' - 'A')) | (1u << ('B' - 'A')) | (1u << ('I' - 'A')) |
                                   (1u << ('J' - 'A')) | (1u << ('K' - 'A')) | (1u << ('R' - 'A')) |
                                   (1u << ('T' - 'A')) | (1u << ('H' - 'A')) | (1u << ('D' - 'A')) |
                                   (1u << ('M' - 'A')) | (1u << ('S' - 'A')) | (1u << ('F' - 'A'));

// Scans the line once; values are filled for kValueLetters only. The byte
// just after the line must be readable and must not be a digit, '.', '+'
// or '-' (a line end, or a std::string's terminator): the number reading
// stops on it rather than testing for the end at every digit.
void ScanLine(std::string_view line, LineWords& words);
