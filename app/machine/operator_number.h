// Reading the numbers the operator types into MDI and teach lines: an
// optional sign, digits and at most one decimal point, nothing else (no
// exponent, no hexadecimal, no infinity or NaN), locale-free, so that
// "G0X10" reads as G0 and X10, "X1E5" is no shorthand for a hundred metres
// and a text that is no number is never taken as 0. Pure functions; any
// thread.
#pragma once

#include <cstddef>
#include <string>

enum class OperatorNumberRead {
  Number,    // a number was read
  None,      // no number starts there
  Exponent,  // digits followed by an exponent letter: refused, never read as the digits alone
};

// Reads a number starting at text[pos] (blanks and tabs before it are
// skipped): [+|-] digits [. digits], or [+|-] . digits. On Number stores
// the value and the index just past the number in *end; otherwise *value
// and *end are untouched.
OperatorNumberRead ReadOperatorNumberChecked(const std::wstring& text, size_t pos, double* value, size_t* end);

// The same, true only for Number.
bool ReadOperatorNumber(const std::wstring& text, size_t pos, double* value, size_t* end);

// A G or M number as the teach preview reads it: the value plus 0.5,
// truncated towards zero. False for a value that is negative or too large
// to be a code.
bool OperatorCodeNumber(double value, int* code);

// A G or M number that must be whole (MDI): false for a fraction, a
// negative value or one too large to be a code.
bool OperatorWholeCode(double value, int* code);
