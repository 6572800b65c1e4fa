// The decimal digits of doubles against the standard library's to_chars, which
// the formatter and the JSON writer used before and whose texts they keep:
// boundaries of the format (powers of two and ten, the subnormals, the largest
// double, halfway cases) and a fixed pseudo-random sample of bit patterns and
// short decimals.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Q3.Format.Digits.h"
#include "Q3.JSON.h"

namespace {

// Every value returned is finite and above zero. The digit functions are compared on magnitudes
// only, and the JSON test adds the sign itself.
std::vector<double> SampleValues() {
  std::vector<double> LValues = {5e-324, 2.2250738585072014e-308, 2.2250738585072009e-308,
                                 std::numeric_limits<double>::max(), 0.1, 0.5, 2.5, 0.125, 2.675, 1.0 / 3,
                                 9007199254740992.0, 9007199254740993.0, 1000000000000005.0, 123456789012345680000.0,
                                 1e21, 1e22, 1e23, 1e-5, 1e-7, 1e100, 1e300, 1152921504606846976.0};
  for (int LExponent = -1074; LExponent <= 1023; LExponent += 7) {
    double LPower = std::ldexp(1.0, LExponent);
    LValues.insert(LValues.end(), {LPower, std::nextafter(LPower, 1e308)});
    // Below the smallest subnormal, 2^-1074, the next double is 0, which must stay out of the
    // sample.
    if (LExponent > -1074) LValues.push_back(std::nextafter(LPower, 0.0));
  }
  for (int LExponent = -323; LExponent <= 308; LExponent += 3) {
    double LPower = std::pow(10.0, LExponent);
    LValues.insert(LValues.end(), {LPower, std::nextafter(LPower, 0.0), LPower * 5});
  }
  // The seed is fixed, so a failing value turns up again on the next run.
  std::mt19937_64 LRandom(20261221);
  while (LValues.size() < 6000) {
    uint64_t LBits = LRandom();
    double LValue;
    std::memcpy(&LValue, &LBits, sizeof(LValue));
    // Random bit patterns include infinities, NaNs and negative values: the first two are dropped
    // and the sign is removed.
    if (std::isfinite(LValue) && LValue != 0) LValues.push_back(std::fabs(LValue));
    // A whole number from 1 to 100000000 divided by 10^0 to 10^11, for example 2675 / 10^3 =
    // 2.675.
    LValues.push_back(static_cast<double>(LRandom() % 100000000 + 1) / std::pow(10.0, static_cast<int>(LRandom() % 12)));
  }
  return LValues;
}

std::string ToChars(double AValue) {
  char LBuffer[64];
  return std::string(LBuffer, std::to_chars(LBuffer, LBuffer + sizeof(LBuffer), AValue).ptr);
}

// to_chars' "d.ddde+xx" as digits and the exponent of 0.Digits.
TDecimalDigits ToCharsScientific(double AValue, int ACount) {
  char LBuffer[64];
  // The precision counts digits after the point, and one stands before it: 3 digits need a
  // precision of 2.
  char* LEnd = std::to_chars(LBuffer, LBuffer + sizeof(LBuffer), AValue, std::chars_format::scientific, ACount - 1).ptr;
  TDecimalDigits LResult;
  const char* LPos = LBuffer;
  for (; LPos != LEnd && *LPos != 'e'; ++LPos)
    if (*LPos != '.') LResult.Digits += *LPos;
  // from_chars accepts a minus sign but no plus, so a '+' is stepped over: "e+05" is read from
  // "05", "e-05" from "-05".
  std::from_chars(LPos + 1 + (LPos[1] == '+'), LEnd, LResult.Exponent);
  // Moving the point before the first digit raises the exponent by one: 1.23e+05 becomes the
  // digits 123 with exponent 6, as 0.123 * 10^6.
  ++LResult.Exponent;
  return LResult;
}

} // namespace

TEST(DecimalDigits, RoundedAsToCharsRoundsThem) {
  for (double LValue : SampleValues()) {
    // 17 significant digits are enough to tell any two doubles apart.
    for (int LCount = 1; LCount <= 17; ++LCount) {
      TDecimalDigits LExpected = ToCharsScientific(LValue, LCount);
      TDecimalDigits LActual = RoundedDecimalDigits(LValue, LCount);
      ASSERT_EQ(LActual.Digits, LExpected.Digits) << ToChars(LValue) << " to " << LCount;
      ASSERT_EQ(LActual.Exponent, LExpected.Exponent) << ToChars(LValue) << " to " << LCount;
    }
  }
}

TEST(DecimalDigits, ShortestAndIntegralAsToCharsWritesThem) {
  for (double LValue : SampleValues()) {
    TDecimalDigits LShortest = ShortestDecimalDigits(LValue);
    char LBuffer[400];
    char* LEnd = std::to_chars(LBuffer, LBuffer + sizeof(LBuffer), LValue, std::chars_format::scientific).ptr;
    TDecimalDigits LExpected;
    for (const char* LPos = LBuffer; LPos != LEnd && *LPos != 'e'; ++LPos)
      if (*LPos != '.') LExpected.Digits += *LPos;
    ASSERT_EQ(LShortest.Digits, LExpected.Digits) << ToChars(LValue);
    // The upper limit keeps the fixed text, at most 300 digits, within the buffer of 400.
    if (LValue >= 1 && LValue < 1e300 && std::floor(LValue) == LValue) {
      LEnd = std::to_chars(LBuffer, LBuffer + sizeof(LBuffer), LValue, std::chars_format::fixed, 0).ptr;
      // These are the digits of the exact value, not the shortest ones: 1e23 is stored as
      // 99999999999999991611392, though its shortest digits are just "1".
      ASSERT_EQ(IntegerDecimalDigits(LValue), std::string(LBuffer, LEnd));
    }
  }
}

TEST(DecimalDigits, JSONNumbersAreToCharsTexts) {
  for (double LValue : SampleValues()) {
    for (double LSigned : {LValue, -LValue}) {
      std::string LExpected = ToChars(LSigned);
      ASSERT_EQ(TJSONNumber(LSigned).ToJSON(), std::wstring(LExpected.begin(), LExpected.end()));
    }
  }
  // The sample holds no zero, so both zeros are checked here; the negative one keeps its sign.
  EXPECT_EQ(TJSONNumber(0.0).ToJSON(), L"0");
  EXPECT_EQ(TJSONNumber(-0.0).ToJSON(), L"-0");
}
