// Locale-free number texts over std::to_chars.
#include "number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// Widening char by char is enough because std::to_chars writes only ASCII; last is the end, as no
// terminator is written.
std::wstring Widen(const char* first, const char* last) { return std::wstring(first, last); }

// printf's spelling of the values to_chars cannot give a precision to.
bool NonFinite(double value, std::wstring* out) {
  // NaN compares false with 0, so its sign has to come from signbit.
  if (std::isnan(value)) {
    *out = std::signbit(value) ? L"-nan" : L"nan";
    return true;
  }
  if (std::isinf(value)) {
    *out = value < 0 ? L"-inf" : L"inf";
    return true;
  }
  return false;
}

}  // namespace

std::wstring FixedText(double value, int decimals) {
  std::wstring text;
  if (NonFinite(value, &text)) return text;
  if (decimals < 0) decimals = 0;
  // With this cap the longest text is a sign, 309 digits, the point and 9 decimals: 320
  // characters, within the buffer.
  if (decimals > 9) decimals = 9;
  // The largest double needs 309 digits before the point.
  char digits[340];
  const auto r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return L"0";
  return Widen(digits, r.ptr);
}

std::wstring GeneralText(double value) {
  std::wstring text;
  if (NonFinite(value, &text)) return text;
  char digits[40];
  // From 1e6 up, or below 1e-4, the text turns to an exponent: 1234567 gives 1.23457e+06.
  const auto r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
  if (r.ec != std::errc()) return L"0";
  return Widen(digits, r.ptr);
}

std::wstring IntegerText(int64_t value) {
  // The longest int64_t text, the minimum, takes 20 characters, so the conversion cannot fail and
  // r.ec goes unchecked.
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  return Widen(digits, r.ptr);
}
