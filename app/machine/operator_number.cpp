// The decimal reader of operator-typed numbers. Narrows the candidate
// characters to ASCII and hands them to std::from_chars, which knows no
// locale and no hexadecimal; a leading '+' is taken off first because
// from_chars does not accept it.
#include "operator_number.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace {

bool IsNumberChar(wchar_t c) {
  return (c >= L'0' && c <= L'9') || c == L'.' || c == L'-' || c == L'+' || c == L'e' || c == L'E';
}

constexpr int kLargestCode = 9999;

}  // namespace

bool ReadOperatorNumber(const std::wstring& text, size_t pos, double* value, size_t* end) {
  size_t i = pos;
  while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
  size_t start = i;
  if (start < text.size() && text[start] == L'+') ++start;
  // from_chars would take "+-5" after the '+' is dropped; the standard conversion does not.
  if (start > i && start < text.size() && text[start] == L'-') return false;
  std::string narrow;
  for (size_t k = start; k < text.size() && IsNumberChar(text[k]); ++k) narrow.push_back(static_cast<char>(text[k]));
  if (narrow.empty()) return false;
  double v = 0;
  const auto r = std::from_chars(narrow.data(), narrow.data() + narrow.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr == narrow.data() || !std::isfinite(v)) return false;
  *value = v;
  *end = start + static_cast<size_t>(r.ptr - narrow.data());
  return true;
}

bool OperatorCodeNumber(double value, int* code) {
  if (!std::isfinite(value) || value < 0 || value > kLargestCode) return false;
  *code = static_cast<int>(value + 0.5);
  return true;
}
