#pragma once
// The decimal digits of a double, computed exactly with integers, so the texts
// of the formatter and of JSON are the same on every platform and C runtime:
// rounded to a number of significant digits, the shortest that reads back to
// the same double, and the whole digits of an integral double. The standard
// library's to_chars gives the same digits but links some 180 KB of code and
// tables into the program. Stateless; any thread.

#include <string>

// A positive number as value = 0.Digits x 10^Exponent, Digits starting with a
// non-zero digit.
struct TDecimalDigits {
  std::string Digits;
  int Exponent = 0;
};

// AValue (finite, > 0) rounded to ACount (>= 1) significant digits, halfway
// cases to an even last digit, trailing zeros kept.
TDecimalDigits RoundedDecimalDigits(double AValue, int ACount);

// The fewest digits that read back to AValue (finite, > 0) when rounded to the
// nearest double; of several such, the one nearest to AValue. No trailing zeros.
TDecimalDigits ShortestDecimalDigits(double AValue);

// The exact decimal digits of AValue (finite, >= 1, integral).
std::string IntegerDecimalDigits(double AValue);
