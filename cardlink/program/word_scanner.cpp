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

// What the single walk does at a byte. A value letter maps to its index
// (0..25) so that the most frequent case needs one compare; the letters
// that are neither values nor codes change nothing and are skipped like
// any other byte.
enum : uint8_t { kSkip = 26, kCodeG, kCodeM, kOpen, kStop };

// The tables of the walk, in one object so that one base register reaches
// them all.
struct ScanTable {
  double pow10[16];      // kPow10's first entries
  CodeWord plain_g[10];  // G0..G9
  uint32_t bit[26];      // 1 << index, cheaper to load than to shift
  uint8_t action[256];
  bool run[256];         // digit, '.', '+' or '-'
  bool digit[256];
  bool code_end[256];    // ends a G word's integer with no tenths: no digit, no '.'
  constexpr ScanTable() : pow10(), plain_g(), bit(), action(), run(), digit(), code_end() {
    for (int i = 0; i < 16; ++i) pow10[i] = kPow10[i];
    for (int i = 0; i < 10; ++i) plain_g[i] = CodeWord{i, i * 10};
    for (int i = 0; i < 26; ++i) bit[i] = 1u << i;
    for (int c = 0; c < 256; ++c) action[c] = kSkip, code_end[c] = true;
    for (int c = '0'; c <= '9'; ++c) run[c] = digit[c] = true, code_end[c] = false;
    run[static_cast<uint8_t>('.')] = run[static_cast<uint8_t>('+')] = run[static_cast<uint8_t>('-')] = true;
    code_end[static_cast<uint8_t>('.')] = false;
    for (int c = 'A'; c <= 'Z'; ++c) {
      uint8_t a = kSkip;
      if (c == 'G') {
        a = kCodeG;
      } else if (c == 'M') {
        a = kCodeM;
      } else if (kValueLetters >> (c - 'A') & 1u) {
        a = static_cast<uint8_t>(c - 'A');
      }
      action[c] = action[c + 32] = a;
    }
    action[static_cast<uint8_t>('(')] = kOpen;
    action[static_cast<uint8_t>('/')] = kStop;
    action[static_cast<uint8_t>(';')] = kStop;
  }
};
constexpr ScanTable kScan;

constexpr uint32_t kAxisLetters = (1u << ('X' - 'A')) | (1u << ('Y' - 'A')) | (1u << ('Z' - 'A')) |
                                  (1u << ('I' - 'A')) | (1u << ('J' - 'A')) | (1u << ('K' - 'A'));

// The digit value of a byte, 10 or more for any other byte. Through
// unsigned char so that no sign extension is needed.
inline unsigned DigitOf(char c) { return static_cast<unsigned>(static_cast<uint8_t>(c)) - '0'; }

// The reading of the number at `digits` (just after its sign, if any) in
// full, for what ReadValue leaves: no digit before the '.', or more than 15
// digits. Records an error in `w` when it is the line's first and then
// gives kAbsentWord, with the position behind the number.
struct ValueRead {
  double value;
  const char* after;
};
__attribute__((noinline)) ValueRead ReadValueInFull(const char* digits, LineWords& w, uint32_t column) {
  const char* p = digits;
  uint64_t mantissa = 0;
  while (DigitOf(*p) < 10) mantissa = mantissa * 10 + DigitOf(*p++);
  int count = static_cast<int>(p - digits);
  int fraction = 0;
  if (*p == '.') {
    const char* const f = ++p;
    while (DigitOf(*p) < 10) mantissa = mantissa * 10 + DigitOf(*p++);
    fraction = static_cast<int>(p - f);
    count += fraction;
  }
  WordError error = WordError::None;
  double v = kAbsentWord;
  if (count == 0) {
    error = WordError::Malformed;
  } else if (count <= 19 && mantissa <= (uint64_t{1} << 53) && fraction <= 22) {
    v = static_cast<double>(mantissa) / kPow10[fraction];
  } else {
    v = ReadRunNumber(digits, p, &error);
  }
  if (error != WordError::None) {
    if (w.error == WordError::None) {
      w.error = error;
      w.error_column = column;
    }
    return {kAbsentWord, p};
  }
  return {digits[-1] == '-' ? -v : v, p};
}

// Reads the number at p (a sign, digits, '.', digits), which starts with
// the byte c; leaves p after it and c on the byte there. The line's end
// byte stops it (see ScanLine). `letter` is where the word starts, for the
// error column.
inline double ReadValue(const char*& p, uint64_t& c, LineWords& w, const char* line, const char* letter) {
  auto in_full = [&](const char* digits) {
    const ValueRead r = ReadValueInFull(digits, w, static_cast<uint32_t>(letter - line));
    p = r.after;
    c = static_cast<uint8_t>(*p);
    return r.value;
  };
  if (!kScan.digit[c]) {
    if (c == '-' || c == '+') c = static_cast<uint8_t>(*++p);
    if (!kScan.digit[c]) return in_full(p);
  }
  // From here on there is a digit before any '.', so the digit count is at
  // least 1, and 15 at most keeps the mantissa below 10^15 < 2^53 with an
  // exact power of ten: the one division is correctly rounded. The sign is
  // read again at the end rather than kept through the loops.
  const char* const digits = p;
  uint64_t mantissa = c - '0';
  while (kScan.digit[c = static_cast<uint8_t>(*++p)]) mantissa = mantissa * 10 + c - '0';
  double v;
  if (c == '.') {
    const char* const f = ++p;
    while (kScan.digit[c = static_cast<uint8_t>(*p)]) mantissa = mantissa * 10 + c - '0', ++p;
    if (__builtin_expect(p - digits > 16, 0)) return in_full(digits);  // 16: the digits and the '.'
    v = static_cast<double>(static_cast<int64_t>(mantissa)) / kScan.pow10[p - f];
  } else {
    if (__builtin_expect(p - digits > 15, 0)) return in_full(digits);
    v = static_cast<double>(static_cast<int64_t>(mantissa));
  }
  return digits[-1] == '-' ? -v : v;
}

// The word of the value letter `index` at `letter`: its value when it is
// the letter's first occurrence. Returns where the walk goes on; what it
// steps over (the number, one blank after it) is of the kSkip class.
inline const char* ScanValueWord(const char* letter, size_t index, uint32_t& seen, LineWords& w, const char* line) {
  const uint32_t bit = kScan.bit[index];
  const char* p = letter + 1;
  uint64_t c = static_cast<uint8_t>(*p);
  // A digit is a run byte too; testing it first settles the usual word
  // with one look.
  if (!kScan.digit[c] && !kScan.run[c]) {
    seen |= bit;
    return p;
  }
  w.axis |= bit;
  if (seen & bit) return p;
  seen |= bit;
  const double v = ReadValue(p, c, w, line, letter);
  if (v != kAbsentWord) {
    w.value[index] = v;
    w.present |= bit;
  }
  if (c == ' ') return p + 1;
  while (kScan.run[c]) c = static_cast<uint8_t>(*++p);
  return p;
}

// Reads the G or M word whose number starts at p into `word`; false when
// it carries no integer. `after` is set behind the integer.
__attribute__((noinline)) bool ReadCodeWord(const char* p, const char* end, CodeWord* word, const char** after) {
  int32_t number;
  bool read;
  if (DigitOf(*p) < 10) {
    // The usual form, digits straight after the letter.
    const char* q = p;
    uint32_t v = 0;
    while (DigitOf(*q) < 10 && v < 100000000) v = v * 10 + DigitOf(*q++);
    read = DigitOf(*q) >= 10;
    if (read) {
      number = static_cast<int32_t>(v);
      *after = q;
    } else {
      read = ReadCodeInteger(p, end, &number, after);
    }
  } else {
    read = ReadCodeInteger(p, end, &number, after);
  }
  if (read) *word = ReadCode(number, *after, end);
  return read;
}

inline void AddCode(const CodeWord& cw, uint64_t* mask, CodeWord* list, uint8_t& count, LineWords& w) {
  if (cw.number >= 0 && cw.number < 128) mask[cw.number >> 6] |= uint64_t{1} << (cw.number & 63);
  if (count < kMaxCodeWords) list[count++] = cw; else w.codes_overflow = true;
}

// A G word other than G0..G9 alone. Returns where the walk goes on.
__attribute__((noinline)) const char* ScanGWord(const char* next, const char* end, LineWords& w) {
  CodeWord cw;
  const char* after;
  if (!ReadCodeWord(next, end, &cw, &after)) return next;
  if (cw.tenths != 0 && cw.tenths != 10 && cw.tenths != 20 && cw.tenths != 30) w.g_plain = false;
  AddCode(cw, w.g_mask, w.g, w.g_count, w);
  return after;
}

struct WalkOn {
  const char* p;
  uint32_t seen;
};

// An M word, a code and a value both.
__attribute__((noinline)) WalkOn ScanMWord(const char* letter, const char* end, uint32_t seen, LineWords& w,
                                           const char* line) {
  CodeWord cw;
  const char* after;
  if (ReadCodeWord(letter + 1, end, &cw, &after)) AddCode(cw, w.m_mask, w.m, w.m_count, w);
  const char* p = ScanValueWord(letter, 'M' - 'A', seen, w, line);
  return {p, seen};
}

// Skips a comment whose '(' is just before p; nullptr when a '/' or ';'
// in it ends the line.
inline const char* SkipComment(const char* p, const char* end) {
  while (p < end && *p != ')') {
    if (*p == '/' || *p == ';') return nullptr;
    ++p;
  }
  return p < end ? p + 1 : p;
}

}  // namespace

void ScanLine(std::string_view line, LineWords& w) {
  // `present` and `axis` are gathered in place: the registers are better
  // spent on the walk itself. `axis` collects every letter with a digit,
  // sign or '.' straight after and is cut to the axis letters at the end.
  w.present = 0;
  w.axis = 0;
  w.error = WordError::None;
  w.g_count = w.m_count = 0;
  w.codes_overflow = false;
  w.g_plain = true;
  w.g_mask[0] = w.g_mask[1] = w.m_mask[0] = w.m_mask[1] = 0;
  uint32_t seen = 0;  // value letters whose first occurrence has been met
  const char* p = line.data();
  const char* const end = p + line.size();
  // Everything the walk passes over without a look (a word's digits, the
  // blank after it) is of the kSkip class, so jumping over it changes
  // nothing. Stepping one past `end` on such a blank is within the
  // readable byte after the line.
  while (p < end) {
    const size_t index = kScan.action[static_cast<uint8_t>(*p)];
    if (index < kSkip) {
      p = ScanValueWord(p, index, seen, w, line.data());
      continue;
    }
    if (index == kCodeG) {
      // p[2] is readable: p[1] being a digit is inside the line.
      const uint64_t d = DigitOf(p[1]);
      if (d < 10 && kScan.code_end[static_cast<uint8_t>(p[2])]) {
        // G0 to G9 alone: the usual motion words.
        if (d > 3) w.g_plain = false;
        if (w.g_count < kMaxCodeWords) w.g[w.g_count++] = kScan.plain_g[d]; else w.codes_overflow = true;
        w.g_mask[0] |= uint64_t{1} << d;
        p += 2;
        p += *p == ' ';
      } else {
        p = ScanGWord(p + 1, end, w);
      }
      continue;
    }
    if (index == kSkip) {
      ++p;
      continue;
    }
    if (index == kOpen) {
      p = SkipComment(p + 1, end);
      if (p == nullptr) break;
      continue;
    }
    if (index == kStop) break;
    const WalkOn on = ScanMWord(p, end, seen, w, line.data());
    p = on.p;
    seen = on.seen;
  }
  w.axis &= kAxisLetters;
}
