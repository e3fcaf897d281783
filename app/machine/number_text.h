// Numbers as the operator's texts show them, locale-free (the decimal point
// is '.' whatever the user's locale): fixed decimals as "%.Nf" gives them,
// the shortest form of "%g", and integers. Pure functions.
#pragma once

#include <cstdint>
#include <string>

// "%.<decimals>f" of value (decimals 0..9); "nan" / "inf" / "-inf" as printf gives them.
std::wstring FixedText(double value, int decimals);

// "%g" of value: six significant digits, trailing zeros dropped.
std::wstring GeneralText(double value);

// "%d" of value.
std::wstring IntegerText(int64_t value);
