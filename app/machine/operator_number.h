// Reading the numbers the operator types into MDI and teach lines: the
// standard decimal conversion (leading blanks, optional sign, decimal point,
// exponent), locale-free, with no hexadecimal and no infinity or NaN, so
// that "G0X10" reads as G0 and X10 and a text that is no number is never
// taken as 0. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>

// Reads a number starting at text[pos] (blanks and tabs before it are
// skipped). On success stores the value and the index just past the number
// in *end and returns true. False when no decimal number starts there, or
// when it is out of the range of a double; *value and *end are then untouched.
bool ReadOperatorNumber(const std::wstring& text, size_t pos, double* value, size_t* end);

// A G or M number as the operator means it: the value plus 0.5, truncated
// towards zero. False for a value that is negative or too large to be a code
// (the caller refuses it).
bool OperatorCodeNumber(double value, int* code);
