// The G-code word scanners: the one-letter reference scanners and the
// single walk over a line that the file reader uses. Locale-free number
// reading (own fast path, std::from_chars beyond it). Pure, any thread.
#include "word_scanner.h"

#include <charconv>
#include <climits>

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsRunChar(char c) { return IsDigit(c) || c == '.' || c == '+' || c == '-'; }
inline bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The reference reading of the number at the start of the run [p, end): an
// optional sign, digits, an optional '.' and digits, at least one digit,
// converted by the standard library.
double ReadRunNumber(const char* p, const char* end, WordError* error) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* digits = p;
  bool any_digit = false;
  while (p < end && IsDigit(*p)) any_digit = true, ++p;
  if (p < end && *p == '.') {
    ++p;
    while (p < end && IsDigit(*p)) any_digit = true, ++p;
  }
  if (!any_digit) {
    *error = WordError::Malformed;
    return kAbsentWord;
  }
  double value = 0;
  const auto r = std::from_chars(digits, p, value, std::chars_format::fixed);
  if (r.ec == std::errc::result_out_of_range) {
    *error = WordError::OutOfRange;
    return kAbsentWord;
  }
  if (r.ec != std::errc()) {
    *error = WordError::Malformed;
    return kAbsentWord;
  }
  return negative ? -value : value;
}

// Exact powers of ten: a mantissa of at most 2^53 divided by one of them is
// the correctly rounded value, the same that the standard library gives.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads the run of decimal digits at p into mantissa (mantissa * 10^k +
// the digits); returns the position after the run. The line's end byte
// stops it (see ScanLine).
inline const char* ReadDigits(const char* p, uint64_t& mantissa) {
  while (static_cast<unsigned>(*p - '0') < 10) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
  return p;
}

// The fast reading of the same number; returns the position after it.
const char* ReadNumberFast(const char* p, double* out, WordError* error) {
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  const char* digits = p;
  uint64_t mantissa = 0;
  p = ReadDigits(p, mantissa);
  int count = static_cast<int>(p - digits);
  int fraction = 0;
  if (*p == '.') {
    const char* f = ++p;
    p = ReadDigits(p, mantissa);
    fraction = static_cast<int>(p - f);
    count += fraction;
  }
  if (count == 0) {
    *error = WordError::Malformed;
    return p;
  }
  if (count <= 19 && mantissa <= (uint64_t{1} << 53) && fraction <= 22) {
    const double v = static_cast<double>(mantissa) / kPow10[fraction];
    *out = negative ? -v : v;
    return p;
  }
  *out = ReadRunNumber(digits, p, error);
  if (negative) *out = -*out;
  return p;
}

// The integer that the standard conversion reads at p: blanks, a sign,
// digits. False when no digit follows; INT32_MIN stands for an overflow.
// `after` is set behind the digits.
bool ReadCodeInteger(const char* p, const char* end, int32_t* number, const char** after) {
  while (p < end && IsBlank(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p >= end || !IsDigit(*p)) return false;
  int64_t v = 0;
  bool overflow = false;
  while (p < end && IsDigit(*p)) {
    v = v * 10 + (*p - '0');
    if (v > INT32_MAX) {
      overflow = true;
      v = INT32_MAX;
    }
    ++p;
  }
  *number = overflow ? INT32_MIN : static_cast<int32_t>(negative ? -v : v);
  *after = p;
  return true;
}

CodeWord ReadCode(int32_t number, const char* p, const char* end) {
  CodeWord w{number, -1};
  if (number < 0 || number > 10000) return w;
  int tenth = 0;
  if (p < end && *p == '.') {
    ++p;
    if (p < end && IsDigit(*p)) tenth = *p++ - '0';
    while (p < end && IsDigit(*p)) {
      if (*p++ != '0') return w;  // G38.25: no such code
    }
  }
  w.tenths = number * 10 + tenth;
  return w;
}

// Walks the line as every scanner does: comments skipped, '/' or ';' end it.
// Calls visit(position of a letter outside comments); visit returns false to stop.
template <typename Visit>
void WalkLetters(std::string_view line, Visit visit) {
  bool in_comment = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '/' || c == ';') return;
    if (in_comment) {
      if (c == ')') in_comment = false;
      continue;
    }
    if (c == '(') {
      in_comment = true;
      continue;
    }
    if (!visit(i)) return;
  }
}

}  // namespace

double ParseWordValue(std::string_view line, char letter, WordError* error) {
  double result = kAbsentWord;
  const char want = Upper(letter);
  WalkLetters(line, [&](size_t i) {
    if (Upper(line[i]) != want) return true;
    const char* p = line.data() + i + 1;
    const char* end = line.data() + line.size();
    const char* run_end = p;
    while (run_end < end && IsRunChar(*run_end)) ++run_end;
    if (run_end != p) result = ReadRunNumber(p, run_end, error);
    return false;
  });
  return result;
}

bool HasCodeWord(std::string_view line, char letter, int code) {
  bool found = false;
  const char want = Upper(letter);
  WalkLetters(line, [&](size_t i) {
    if (Upper(line[i]) != want) return true;
    int32_t number;
    const char* after;
    if (ReadCodeInteger(line.data() + i + 1, line.data() + line.size(), &number, &after) &&
        number == code && number != INT32_MIN) {
      found = true;
      return false;
    }
    return true;
  });
  return found;
}

bool HasAxisWord(std::string_view line, char letter) {
  bool found = false;
  const char want = Upper(letter);
  WalkLetters(line, [&](size_t i) {
    if (Upper(line[i]) != want) return true;
    if (i + 1 < line.size() && IsRunChar(line[i + 1])) {
      found = true;
      return false;
    }
    return true;
  });
  return found;
}

namespace {

// Character classes of the single walk.
enum : uint8_t { kOther = 0, kLetter = 1, kOpen = 2, kStop = 3 };

struct CharTable {
  uint8_t cls[256];
  uint8_t letter[256];  // 0..25
  bool run[256];        // digit, '.', '+' or '-'
  constexpr CharTable() : cls(), letter(), run() {
    for (int c = '0'; c <= '9'; ++c) run[c] = true;
    run[static_cast<uint8_t>('.')] = run[static_cast<uint8_t>('+')] = run[static_cast<uint8_t>('-')] = true;
    for (int c = 'A'; c <= 'Z'; ++c) {
      cls[c] = kLetter;
      letter[c] = static_cast<uint8_t>(c - 'A');
      cls[c + 32] = kLetter;
      letter[c + 32] = static_cast<uint8_t>(c - 'A');
    }
    cls[static_cast<uint8_t>('(')] = kOpen;
    cls[static_cast<uint8_t>('/')] = kStop;
    cls[static_cast<uint8_t>(';')] = kStop;
  }
};
constexpr CharTable kChars;

constexpr uint32_t kAxisLetters = (1u << ('X' - 'A')) | (1u << ('Y' - 'A')) | (1u << ('Z' - 'A')) |
                                  (1u << ('I' - 'A')) | (1u << ('J' - 'A')) | (1u << ('K' - 'A'));

}  // namespace

void ScanLine(std::string_view line, LineWords& w) {
  w.present = 0;
  w.axis = 0;
  w.error = WordError::None;
  w.g_count = w.m_count = 0;
  w.codes_overflow = false;
  w.g_plain = true;
  w.g_mask[0] = w.g_mask[1] = w.m_mask[0] = w.m_mask[1] = 0;
  uint32_t seen = 0;  // letters whose first occurrence has been met
  const char* p = line.data();
  const char* const end = p + line.size();
  while (p < end) {
    const uint8_t c = static_cast<uint8_t>(*p);
    const uint8_t cls = kChars.cls[c];
    if (cls == kOther) {
      ++p;
      continue;
    }
    if (cls == kStop) return;
    if (cls == kOpen) {
      // A comment: skipped to its ')', but a '/' or ';' inside still ends the line.
      ++p;
      while (p < end && *p != ')') {
        if (*p == '/' || *p == ';') return;
        ++p;
      }
      if (p < end) ++p;
      continue;
    }
    const uint32_t index = kChars.letter[c];
    const uint32_t bit = 1u << index;
    const char* const next = p + 1;
    const char* resume = next;  // what follows is no letter up to here
    if (index == 'G' - 'A' || index == 'M' - 'A') {
      int32_t number;
      const char* after;
      bool read;
      if (static_cast<unsigned>(*next - '0') < 10) {
        // The usual form, digits straight after the letter.
        const char* q = next;
        uint32_t v = 0;
        while (static_cast<unsigned>(*q - '0') < 10 && v < 100000000) v = v * 10 + static_cast<unsigned>(*q++ - '0');
        read = static_cast<unsigned>(*q - '0') >= 10;
        if (read) {
          number = static_cast<int32_t>(v);
          after = q;
        } else {
          read = ReadCodeInteger(next, end, &number, &after);
        }
      } else {
        read = ReadCodeInteger(next, end, &number, &after);
      }
      if (read) {
        const CodeWord cw = ReadCode(number, after, end);
        const bool g = index == 'G' - 'A';
        uint64_t* mask = g ? w.g_mask : w.m_mask;
        if (number >= 0 && number < 128) mask[number >> 6] |= uint64_t{1} << (number & 63);
        if (g) {
          if (cw.tenths != 0 && cw.tenths != 10 && cw.tenths != 20 && cw.tenths != 30) w.g_plain = false;
          if (w.g_count < kMaxCodeWords) w.g[w.g_count++] = cw; else w.codes_overflow = true;
        } else {
          if (w.m_count < kMaxCodeWords) w.m[w.m_count++] = cw; else w.codes_overflow = true;
        }
        resume = after;
      }
    }
    if (kChars.run[static_cast<uint8_t>(*next)]) {
      if (kAxisLetters & bit) w.axis |= bit;
      if (!(seen & bit) && (kValueLetters & bit)) {
        WordError error = WordError::None;
        double v = kAbsentWord;
        const char* q = ReadNumberFast(next, &v, &error);
        if (error != WordError::None) {
          if (w.error == WordError::None) {
            w.error = error;
            w.error_column = static_cast<uint32_t>(p - line.data());
          }
        } else if (v != kAbsentWord) {
          w.value[index] = v;
          w.present |= bit;
        }
        while (kChars.run[static_cast<uint8_t>(*q)]) ++q;
        if (q > resume) resume = q;
      }
    }
    seen |= bit;
    p = resume;
  }
}
