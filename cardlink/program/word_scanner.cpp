// The G-code word scanners: the single walk over a line that the file
// reader uses, and the plain character-by-character reading it is held to.
// Locale-free number reading (own fast path, std::from_chars beyond it).
// Pure, any thread.
#include "word_scanner.h"

#include <charconv>
#include <climits>
#include <cstring>

namespace {

constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }
// Blanks between words and between a letter and its number. A Ctrl-Z (the
// old end-of-file mark) counts as one.
constexpr bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == 0x1a; }
constexpr char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
// What may not follow a number: it would make it another number than the
// one read (1.2.3, 5-3) or one with an exponent, which G-code has not.
constexpr bool BadAfterNumber(int c) { return c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'; }
// Axis letters of machines with more axes than this one.
constexpr bool IsMissingAxis(int u) { return u == 'A' || u == 'B' || u == 'C' || u == 'U' || u == 'V' || u == 'W'; }

// The standard library's reading of the digits [p, end) (no sign): a '.'
// may stand anywhere in them.
double ReadDigits(const char* p, const char* end, WordError* error) {
  double value = 0;
  const auto r = std::from_chars(p, end, value, std::chars_format::fixed);
  if (r.ec == std::errc::result_out_of_range) {
    *error = WordError::OutOfRange;
    return 0;
  }
  if (r.ec != std::errc() || r.ptr != end) {
    *error = WordError::Malformed;
    return 0;
  }
  return value;
}

// Exact powers of ten: a mantissa of at most 2^53 divided by one of them is
// the correctly rounded value, the same that the standard library gives.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The code of a G or M number: `negative` for a '-' sign, `integer` the
// digits before the '.', `tenth` the first digit after it and `rest_zero`
// whether every later one is 0.
CodeWord MakeCodeWord(bool negative, int64_t integer, bool overflow, int tenth, bool rest_zero) {
  CodeWord w{overflow ? INT32_MIN : static_cast<int32_t>(negative ? -integer : integer), -1};
  if (!negative && !overflow && integer <= 10000 && rest_zero) w.tenths = static_cast<int32_t>(integer * 10 + tenth);
  return w;
}

}  // namespace

PlainLine ReadWordsPlainly(std::string_view line) {
  PlainLine out;
  const size_t n = line.size();
  auto fail = [&](WordError e, size_t at) {
    out.error = e;
    out.error_column = static_cast<uint32_t>(at);
    return out;
  };
  size_t i = 0;
  while (i < n && IsBlank(line[i])) ++i;
  if (i < n && line[i] == '/') {
    out.block_delete = true;
    return out;
  }
  if (i < n && line[i] == '%') ++i;
  uint32_t seen = 0;
  while (i < n) {
    const char c = line[i];
    if (IsBlank(c)) {
      ++i;
      continue;
    }
    if (c == ';') break;
    if (c == '(') {
      const size_t close = line.find(')', i + 1);
      if (close == std::string_view::npos) return fail(WordError::UnclosedComment, i);
      i = close + 1;
      continue;
    }
    const char u = Upper(c);
    if (IsMissingAxis(u)) return fail(WordError::UnknownAxis, i);
    if (u < 'A' || u > 'Z' || u == 'E') return fail(WordError::Malformed, i);
    const size_t letter = i;
    const uint32_t bit = 1u << (u - 'A');
    if (u != 'G' && u != 'M') {
      if (seen & bit) return fail(WordError::Repeated, letter);
      seen |= bit;
    }
    ++i;
    while (i < n && IsBlank(line[i])) ++i;
    bool negative = false;
    if (i < n && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    const size_t digits = i;
    int64_t integer = 0;
    bool overflow = false;
    while (i < n && IsDigit(line[i])) {
      integer = integer * 10 + (line[i++] - '0');
      if (integer > INT32_MAX) overflow = true, integer = INT32_MAX;
    }
    bool any_digit = i > digits;
    int tenth = 0;
    bool rest_zero = true;
    if (i < n && line[i] == '.') {
      const size_t fraction = ++i;
      while (i < n && IsDigit(line[i])) {
        if (i == fraction) tenth = line[i] - '0';
        else if (line[i] != '0') rest_zero = false;
        ++i;
      }
      any_digit = any_digit || i > fraction;
    }
    if (!any_digit) return fail(WordError::Malformed, letter);
    WordError error = WordError::None;
    const double v = ReadDigits(line.data() + digits, line.data() + i, &error);
    if (error != WordError::None) return fail(error, letter);
    if (i < n && BadAfterNumber(line[i])) return fail(WordError::Malformed, letter);
    PlainWord w{u, negative ? -v : v, MakeCodeWord(negative, integer, overflow, tenth, rest_zero),
                static_cast<uint32_t>(letter)};
    out.words.push_back(w);
  }
  return out;
}

bool ParseWordValue(std::string_view line, char letter, double* value, WordError* error) {
  const PlainLine p = ReadWordsPlainly(line);
  if (error) *error = p.error;
  if (p.error != WordError::None) return false;
  for (const PlainWord& w : p.words) {
    if (w.letter == Upper(letter)) {
      if (value) *value = w.value;
      return true;
    }
  }
  return false;
}

bool HasCodeWord(std::string_view line, char letter, int code) {
  const PlainLine p = ReadWordsPlainly(line);
  if (p.error != WordError::None || code < 0) return false;
  for (const PlainWord& w : p.words) {
    if (w.letter == Upper(letter) && w.code.tenths == code * 10) return true;
  }
  return false;
}

bool HasAxisWord(std::string_view line, char letter) {
  const char u = Upper(letter);
  if (u != 'X' && u != 'Y' && u != 'Z' && u != 'I' && u != 'J' && u != 'K') return false;
  return ParseWordValue(line, u, nullptr, nullptr);
}

namespace {

// What the single walk does at a byte. A value letter maps to its index
// (0..25) so that the most frequent case needs one compare.
enum : uint8_t { kBlank = 26, kCodeG, kCodeM, kOpen, kEnd, kNoAxis, kBad };

// The tables of the walk, in one object so that one base register reaches
// them all.
struct ScanTable {
  double pow10[16];      // kPow10's first entries
  CodeWord plain_g[10];  // G0..G9
  uint32_t bit[26];      // 1 << index, cheaper to load than to shift
  uint8_t action[256];
  bool run[256];         // digit, '.', '+' or '-': a number starts here
  bool digit[256];
  bool bad_after[256];   // BadAfterNumber
  bool blank[256];
  bool lead[256];        // blank, '/' or '%': what a line's start needs a look at
  bool code_end[256];    // ends a one-digit G word: no digit, nothing BadAfterNumber
  constexpr ScanTable()
      : pow10(), plain_g(), bit(), action(), run(), digit(), bad_after(), blank(), lead(), code_end() {
    for (int i = 0; i < 16; ++i) pow10[i] = kPow10[i];
    for (int i = 0; i < 10; ++i) plain_g[i] = CodeWord{i, i * 10};
    for (int i = 0; i < 26; ++i) bit[i] = 1u << i;
    for (int c = 0; c < 256; ++c) {
      action[c] = kBad;
      code_end[c] = true;
      bad_after[c] = BadAfterNumber(c);
      blank[c] = IsBlank(c);
      if (blank[c]) action[c] = kBlank;
      lead[c] = blank[c] || c == '/' || c == '%';
      if (bad_after[c]) code_end[c] = false;
    }
    for (int c = '0'; c <= '9'; ++c) run[c] = digit[c] = true, code_end[c] = false;
    run[static_cast<uint8_t>('.')] = run[static_cast<uint8_t>('+')] = run[static_cast<uint8_t>('-')] = true;
    for (int c = 'A'; c <= 'Z'; ++c) {
      uint8_t a = kBad;
      if (c == 'G') {
        a = kCodeG;
      } else if (c == 'M') {
        a = kCodeM;
      } else if (IsMissingAxis(c)) {
        a = kNoAxis;
      } else if (kValueLetters >> (c - 'A') & 1u) {
        a = static_cast<uint8_t>(c - 'A');
      }
      action[c] = action[c + 32] = a;
    }
    action[static_cast<uint8_t>('(')] = kOpen;
    action[static_cast<uint8_t>(';')] = kEnd;
  }
};
constexpr ScanTable kScan;

// The digit value of a byte, 10 or more for any other byte. Through
// unsigned char so that no sign extension is needed.
inline unsigned DigitOf(char c) { return static_cast<unsigned>(static_cast<uint8_t>(c)) - '0'; }

// Ends the walk at `at` with `error`.
__attribute__((noinline, cold)) const char* Fail(LineWords& w, WordError error, const char* at, const char* line) {
  w.error = error;
  w.error_column = static_cast<uint32_t>(at - line);
  return nullptr;
}

// The number after a letter that is not straight after it: blanks first.
// Null when no number follows.
__attribute__((noinline)) const char* SkipToNumber(const char* p, const char* end) {
  while (p < end && kScan.blank[static_cast<uint8_t>(*p)]) ++p;
  return p < end && kScan.run[static_cast<uint8_t>(*p)] ? p : nullptr;
}

// The reading of the number at `digits` (just after its sign, if any) in
// full, for what ReadValue leaves: no digit before the '.', or more than 15
// digits. False (the error recorded) when it is no number.
struct ValueRead {
  double value;
  const char* after;
  bool ok;
};
__attribute__((noinline)) ValueRead ReadValueInFull(const char* digits, LineWords& w, const char* line,
                                                    const char* letter) {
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
  double v = 0;
  if (count == 0) {
    error = WordError::Malformed;
  } else if (count <= 19 && mantissa <= (uint64_t{1} << 53) && fraction <= 22) {
    v = static_cast<double>(mantissa) / kPow10[fraction];
  } else {
    v = ReadDigits(digits, p, &error);
  }
  if (error != WordError::None) {
    Fail(w, error, letter, line);
    return {0, p, false};
  }
  return {digits[-1] == '-' ? -v : v, p, true};
}

// Reads the number at p (a sign, digits, '.', digits), which starts with
// the byte c; leaves p after it and c on the byte there. The line's end
// byte stops it (see ScanLine). `letter` is where the word starts, for the
// error column. When it is no number, p is left null.
__attribute__((always_inline)) inline double ReadValue(const char*& p, uint64_t& c, LineWords& w, const char* line,
                                                      const char* letter) {
  auto in_full = [&](const char* digits) {
    const ValueRead r = ReadValueInFull(digits, w, line, letter);
    p = r.ok ? r.after : nullptr;
    c = static_cast<uint8_t>(*r.after);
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

// The word of the value letter `index` at `letter`. Returns where the walk
// goes on (one blank after the number stepped over), null when the walk
// ends on an error.
inline const char* ScanValueWord(const char* letter, size_t index, uint32_t& seen, LineWords& w, const char* line,
                                 const char* end) {
  const uint32_t bit = kScan.bit[index];
  if (seen & bit) return Fail(w, WordError::Repeated, letter, line);
  seen |= bit;
  const char* p = letter + 1;
  uint64_t c = static_cast<uint8_t>(*p);
  if (!kScan.run[c]) {
    p = SkipToNumber(p, end);
    if (!p) return Fail(w, WordError::Malformed, letter, line);
    c = static_cast<uint8_t>(*p);
  }
  const double v = ReadValue(p, c, w, line, letter);
  if (!p) return nullptr;
  if (kScan.bad_after[c]) return Fail(w, WordError::Malformed, letter, line);
  w.value[index] = v;
  w.present |= bit;
  return p + (c == ' ');
}

// The code of the number [p, after) of a G or M word (sign, digits, '.',
// digits, as ReadValue has found it).
CodeWord CodeOfNumber(const char* p, const char* after) {
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t integer = 0;
  bool overflow = false;
  while (p < after && DigitOf(*p) < 10) {
    integer = integer * 10 + DigitOf(*p++);
    if (integer > INT32_MAX) overflow = true, integer = INT32_MAX;
  }
  int tenth = 0;
  bool rest_zero = true;
  if (p < after && *p == '.') {
    const char* const fraction = ++p;
    for (; p < after; ++p) {
      if (p == fraction) tenth = static_cast<int>(DigitOf(*p));
      else if (*p != '0') rest_zero = false;
    }
  }
  return MakeCodeWord(negative, integer, overflow, tenth, rest_zero);
}

// Reads the G or M word at `letter`: its code and its value. Returns where
// the walk goes on, null on an error.
__attribute__((noinline)) const char* ReadCodeWord(const char* letter, const char* end, CodeWord* word, double* value,
                                                   LineWords& w, const char* line) {
  const char* p = SkipToNumber(letter + 1, end);
  if (!p) return Fail(w, WordError::Malformed, letter, line);
  const char* const number = p;
  uint64_t c = static_cast<uint8_t>(*p);
  *value = ReadValue(p, c, w, line, letter);
  if (!p) return nullptr;
  if (kScan.bad_after[c]) return Fail(w, WordError::Malformed, letter, line);
  *word = CodeOfNumber(number, p);
  return p;
}

inline void AddCode(const CodeWord& cw, uint64_t* mask, CodeWord* list, uint8_t& count, LineWords& w) {
  if (cw.tenths >= 0 && cw.tenths < 1280 && cw.tenths % 10 == 0) {
    const int code = cw.tenths / 10;
    mask[code >> 6] |= uint64_t{1} << (code & 63);
  }
  if (count < kMaxCodeWords) list[count++] = cw; else w.codes_overflow = true;
}

// A G word other than G0..G9 alone.
__attribute__((noinline)) const char* ScanGWord(const char* letter, const char* end, LineWords& w, const char* line) {
  CodeWord cw;
  double value;
  const char* after = ReadCodeWord(letter, end, &cw, &value, w, line);
  if (!after) return nullptr;
  if (cw.tenths != 0 && cw.tenths != 10 && cw.tenths != 20 && cw.tenths != 30) w.g_plain = false;
  AddCode(cw, w.g_mask, w.g, w.g_count, w);
  return after;
}

// An M word, a code and a value both; the value is the first M word's.
__attribute__((noinline)) const char* ScanMWord(const char* letter, const char* end, LineWords& w,
                                                const char* line) {
  CodeWord cw;
  double value;
  const char* after = ReadCodeWord(letter, end, &cw, &value, w, line);
  if (!after) return nullptr;
  AddCode(cw, w.m_mask, w.m, w.m_count, w);
  const uint32_t bit = kScan.bit['M' - 'A'];
  if (!(w.present & bit)) {
    w.value['M' - 'A'] = value;
    w.present |= bit;
  }
  return after;
}

}  // namespace

void ScanLine(std::string_view line, LineWords& w) {
  w.present = 0;
  w.error = WordError::None;
  w.block_delete = false;
  w.g_count = w.m_count = 0;
  w.codes_overflow = false;
  w.g_plain = true;
  w.g_mask[0] = w.g_mask[1] = w.m_mask[0] = w.m_mask[1] = 0;
  uint32_t seen = 0;  // letters met, for the repeated-word test
  const char* const begin = line.data();
  const char* p = begin;
  const char* const end = p + line.size();
  // A '/' or '%' counts only as the line's first character. (An empty
  // line's first byte is the one after it, harmless here.)
  if (kScan.lead[static_cast<uint8_t>(*p)]) {
    while (p < end && kScan.blank[static_cast<uint8_t>(*p)]) ++p;
    if (p < end && *p == '/') {
      w.block_delete = true;
      return;
    }
    if (p < end && *p == '%') ++p;
  }
  // A word's number and the one blank after it are stepped over whole.
  // Stepping one past `end` on such a blank is within the readable byte
  // after the line.
  while (p < end) {
    const size_t index = kScan.action[static_cast<uint8_t>(*p)];
    if (index < kBlank) {
      p = ScanValueWord(p, index, seen, w, begin, end);
      if (!p) return;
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
        p = ScanGWord(p, end, w, begin);
        if (!p) return;
      }
      continue;
    }
    if (index == kBlank) {
      ++p;
      continue;
    }
    if (index == kOpen) {
      const char* close = static_cast<const char*>(std::memchr(p + 1, ')', static_cast<size_t>(end - p - 1)));
      if (!close) {
        Fail(w, WordError::UnclosedComment, p, begin);
        return;
      }
      p = close + 1;
      continue;
    }
    if (index == kEnd) return;
    if (index == kCodeM) {
      p = ScanMWord(p, end, w, begin);
      if (!p) return;
      continue;
    }
    Fail(w, index == kNoAxis ? WordError::UnknownAxis : WordError::Malformed, p, begin);
    return;
  }
}
