// Reading the words of one G-code line. A line is words (a letter, blanks
// allowed, then a number: sign, digits, '.', digits; no exponent), blanks,
// parenthesised comments and a ';' comment to its end; a '/' as its first
// character deletes the whole line and a '%' there is skipped. Anything
// else makes the line unreadable, and the reading stops at the first such
// place. ScanLine reads a whole line in one walk (the file reader uses it);
// ReadWordsPlainly reads it the plain way, character by character, as the
// reference that tests and the fuzz target hold ScanLine to. Case is
// ignored. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The A and B fields of a record whose line has no such word.
constexpr double kAbsentWord = 9999999.0;

// Why a line cannot be read; the first one met ends the reading.
enum class WordError : uint8_t {
  None,
  Malformed,        // a letter without a number, a number that is none (1.2.3, 5-3, 1e3, -.),
                    // or a character that belongs to no word (a stray digit, '#', '/', ')', ...)
  OutOfRange,       // a number beyond the range of a double
  Repeated,         // a second word of a letter that stands once in a line (every letter but G and M)
  UnknownAxis,      // A, B, C, U, V or W: an axis this machine does not have
  UnclosedComment,  // a '(' without its ')' in the line
};

// One G or M word.
struct CodeWord {
  int32_t number;  // the integer part as written, signed; INT32_MIN when it does not fit
  int32_t tenths;  // the exact code times ten (G91.1 -> 911); -1 when the word is no code
                   // (negative, above 10000, or a second decimal digit that is not 0)
};

constexpr int kMaxCodeWords = 16;

// Everything ScanLine finds in one line.
struct LineWords {
  uint32_t present = 0;  // bit (letter - 'A'): a word of that value letter stands in the line
  WordError error = WordError::None;
  uint32_t error_column = 0;  // offset in the line of the failing word's letter, or of the stray character
  bool block_delete = false;  // the line starts with '/' and holds nothing else that is read
  uint8_t g_count = 0, m_count = 0;
  bool codes_overflow = false;  // more than kMaxCodeWords G or M words
  bool g_plain = true;          // every G word is exactly G0, G1, G2 or G3
  uint64_t g_mask[2] = {0, 0};  // bit n: a G word of the exact code n (0..127)
  uint64_t m_mask[2] = {0, 0};  // bit n: an M word of the exact code n (0..127)
  double value[26];             // valid where `present` has the bit
  CodeWord g[kMaxCodeWords];
  CodeWord m[kMaxCodeWords];

  bool Has(char letter) const { return present >> (letter - 'A') & 1u; }
  double Value(char letter) const { return value[letter - 'A']; }
  bool HasG(int code) const { return HasCode(g_mask, g, g_count, code); }
  bool HasM(int code) const { return HasCode(m_mask, m, m_count, code); }

 private:
  static bool HasCode(const uint64_t* mask, const CodeWord* list, int count, int code) {
    if (code >= 0 && code < 128) return mask[code >> 6] >> (code & 63) & 1u;
    for (int i = 0; i < count; ++i)
      if (code >= 0 && list[i].tenths == code * 10) return true;
    return false;
  }
};

// The letters whose words carry a value (all the machine's letters but G
// and the axes it does not have; M is a value and a code).
constexpr uint32_t kValueLetters = (1u << ('D' - 'A')) | (1u << ('F' - 'A')) | (1u << ('H' - 'A')) |
                                   (1u << ('I' - 'A')) | (1u << ('J' - 'A')) | (1u << ('K' - 'A')) |
                                   (1u << ('L' - 'A')) | (1u << ('M' - 'A')) | (1u << ('N' - 'A')) |
                                   (1u << ('O' - 'A')) | (1u << ('P' - 'A')) | (1u << ('Q' - 'A')) |
                                   (1u << ('R' - 'A')) | (1u << ('S' - 'A')) | (1u << ('T' - 'A')) |
                                   (1u << ('X' - 'A')) | (1u << ('Y' - 'A')) | (1u << ('Z' - 'A'));

// Scans the line once. The byte just after the line must be readable and
// must not be a digit, '.', '+', '-', 'e' or 'E' (a line end, or a
// std::string's terminator): the number reading stops on it rather than
// testing for the end at every digit.
void ScanLine(std::string_view line, LineWords& words);

// The plain reading.
struct PlainWord {
  char letter;      // upper case
  double value;
  CodeWord code;    // G and M words
  uint32_t column;  // offset of the letter
};
struct PlainLine {
  std::vector<PlainWord> words;  // in line order, up to the error
  WordError error = WordError::None;
  uint32_t error_column = 0;
  bool block_delete = false;
};
PlainLine ReadWordsPlainly(std::string_view line);

// One-letter questions over the plain reading of a readable line (an
// unreadable one has no words: `error` tells why).
// Whether a word of `letter` stands in the line, and its value.
bool ParseWordValue(std::string_view line, char letter, double* value, WordError* error);
// Whether a word of `letter` with the exact integer code `code` stands in the line.
bool HasCodeWord(std::string_view line, char letter, int code);
// Whether an axis or centre word of `letter` (X Y Z I J K) stands in the line.
bool HasAxisWord(std::string_view line, char letter);
