// The decimal reader of operator-typed numbers. Walks the characters
// itself (sign, digits, one point) and hands only those to std::from_chars,
// which knows no locale; an exponent letter right after the digits makes
// the whole number unreadable rather than a shorter one.
#include "operator_number.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

constexpr int kLargestCode = 9999;

}  // namespace

OperatorNumberRead ReadOperatorNumberChecked(const std::wstring& text, size_t pos, double* value, size_t* end) {
  size_t i = pos;
  while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
  std::string narrow;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
    if (text[i] == L'-') narrow.push_back('-');
    ++i;
  }
  size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (IsDigit(c)) {
      ++digits;
    } else if (c == L'.' && !point) {
      point = true;
    } else {
      break;
    }
    narrow.push_back(static_cast<char>(c));
  }
  if (digits == 0) return OperatorNumberRead::None;
  if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) return OperatorNumberRead::Exponent;
  // from_chars takes neither "5." nor ".5" in every library; a leading and a trailing 0 make both plain.
  std::string plain;
  for (size_t k = 0; k < narrow.size(); ++k) {
    const char c = narrow[k];
    if (c == '.' && (k == 0 || !std::isdigit(static_cast<unsigned char>(narrow[k - 1])))) plain.push_back('0');
    plain.push_back(c);
    if (c == '.' && k + 1 == narrow.size()) plain.push_back('0');
  }
  double v = 0;
  const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != plain.data() + plain.size() || !std::isfinite(v)) return OperatorNumberRead::None;
  *value = v;
  *end = i;
  return OperatorNumberRead::Number;
}

bool ReadOperatorNumber(const std::wstring& text, size_t pos, double* value, size_t* end) {
  return ReadOperatorNumberChecked(text, pos, value, end) == OperatorNumberRead::Number;
}

bool OperatorCodeNumber(double value, int* code) {
  if (!std::isfinite(value) || value < 0 || value > kLargestCode) return false;
  *code = static_cast<int>(value + 0.5);
  return true;
}

bool OperatorWholeCode(double value, int* code) {
  if (!std::isfinite(value) || value < 0 || value > kLargestCode || value != std::trunc(value)) return false;
  *code = static_cast<int>(value);
  return true;
}
