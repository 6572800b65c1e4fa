// The formatter (placeholders, arguments, errors) and the GUID text.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

#include "Q3.SysUtils.h"

namespace {

struct TFormatCase {
  const wchar_t* Format;
  TFormatArgs Args;
  const wchar_t* Expected;
};

std::string Narrow(const std::wstring& AText) { return std::string(AText.begin(), AText.end()); }

const TFormatCase CFormatCases[] = {
    // Plain text, percent signs
    {L"", {}, L""},
    {L"no placeholders", {1}, L"no placeholders"},
    {L"100%%", {}, L"100%"},
    {L"%%d%d", {7}, L"%d7"},
    // Integers: width, left alignment, precision as minimum digits with the sign in front
    {L"%d", {42}, L"42"},
    {L"[%5d]", {42}, L"[   42]"},
    {L"[%-5d]", {42}, L"[42   ]"},
    {L"%.5d", {-42}, L"-00042"},
    {L"[%8.3d]", {-7}, L"[    -007]"},
    {L"%.0d", {0}, L"0"},
    {L"%d", {INT64_MIN}, L"-9223372036854775808"},
    {L"%d", {0xFFFFFFFFu}, L"4294967295"},
    {L"%D", {5}, L"5"},
    // Unsigned: Integer as 32 bits, Int64 as 64
    {L"%u", {-1}, L"4294967295"},
    {L"%u", {-1LL}, L"18446744073709551615"},
    // Hexadecimal: upper-case for either type letter, two's complement by width
    {L"%x", {255}, L"FF"},
    {L"%X", {0xABCDEF}, L"ABCDEF"},
    {L"%.4x", {255}, L"00FF"},
    {L"%8x|", {0x1F}, L"      1F|"},
    {L"%x", {-1}, L"FFFFFFFF"},
    {L"%x", {-2LL}, L"FFFFFFFFFFFFFFFE"},
    {L"%x", {0x1234567890ULL}, L"1234567890"},
    // Pointers: eight hexadecimal digits
    {L"%p", {reinterpret_cast<const void*>(0x1234)}, L"00001234"},
    {L"%p", {0xBEEF}, L"0000BEEF"},
    // Texts: precision cuts, width pads
    {L"%s", {L"abc"}, L"abc"},
    {L"%.2s", {L"abc"}, L"ab"},
    {L"%.9s", {L"abc"}, L"abc"},
    {L"[%.0s]", {L"abc"}, L"[]"},
    {L"[%5s]", {L"abc"}, L"[  abc]"},
    {L"[%-5s]", {L"abc"}, L"[abc  ]"},
    {L"[%-5.2s]", {L"abc"}, L"[ab   ]"},
    {L"%s", {L""}, L""},
    // Argument index; placeholders after an index go on from the next argument
    {L"%1:s %0:s", {L"a", L"b"}, L"b a"},
    {L"%1:s %s", {L"a", L"b", L"c"}, L"b c"},
    {L"%0:s%0:s%s", {L"a", L"b"}, L"aab"},
    {L"%1:5s|", {L"a", L"b"}, L"    b|"},
    {L"%1:-5s|", {L"a", L"b"}, L"b    |"},
    // "*" takes index, width or precision from the arguments
    {L"[%*d]", {5, 42}, L"[   42]"},
    {L"[%-*d]", {4, 42}, L"[42  ]"},
    {L"[%*d]", {-4, 42}, L"[42  ]"},
    {L"%.*f", {3, 3.14159}, L"3.142"},
    {L"%*:s", {2, L"x", L"y"}, L"y"},
    {L"%.*s", {1u, L"abc"}, L"a"},
    // Scientific: 15 digits by default, exponent with sign and three digits
    {L"%e", {1234.5}, L"1.23450000000000E+003"},
    {L"%.3e", {-0.000123456}, L"-1.23E-004"},
    {L"%e", {0.0}, L"0.00000000000000E+000"},
    {L"%.2e", {9.999}, L"1.0E+001"},
    {L"%.1e", {5.0}, L"5E+000"},
    // Fixed: 2 decimals by default, ties away from zero as written
    {L"%f", {3.14159}, L"3.14"},
    {L"%f", {-2.0}, L"-2.00"},
    {L"%.0f", {2.5}, L"3"},
    {L"%.0f", {-2.5}, L"-3"},
    {L"%.2f", {2.675}, L"2.68"},
    {L"%.1f", {0.25}, L"0.3"},
    {L"%.3f", {0.0005}, L"0.001"},
    {L"%.1f", {-0.04}, L"0.0"},
    {L"%.2f", {0.995}, L"1.00"},
    {L"[%10.4f]", {3.14159}, L"[    3.1416]"},
    {L"%.2f", {12345678901234567.0}, L"12345678901234568.00"},
    {L"%f", {1e300}, L"1E300"},
    // General: shortest, 15 significant digits, fixed from 0.0001 up to the precision
    {L"%g", {1234.5}, L"1234.5"},
    {L"%g", {0.1}, L"0.1"},
    {L"%g", {100.0}, L"100"},
    {L"%g", {1.0 / 3}, L"0.333333333333333"},
    {L"%g", {0.0001}, L"0.0001"},
    {L"%g", {0.00001}, L"1E-5"},
    {L"%g", {1e20}, L"1E20"},
    {L"%g", {-1.5e-7}, L"-1.5E-7"},
    {L"%.3g", {1234.5}, L"1.23E3"},
    {L"%g", {0.0}, L"0"},
    {L"%g", {123456789012345.0}, L"123456789012345"},
    // Number: fixed with "," between thousands
    {L"%n", {1234567.891}, L"1,234,567.89"},
    {L"%.0n", {999.5}, L"1,000"},
    {L"%n", {-1234.5}, L"-1,234.50"},
    {L"%.1n", {123.45}, L"123.5"},
    {L"%n", {0.5}, L"0.50"},
    {L"%G", {2.0}, L"2"},
};

TEST(FormatTest, FormatsEveryPlaceholderKind) {
  for (const TFormatCase& LCase : CFormatCases) {
    SCOPED_TRACE(Narrow(LCase.Format));
    EXPECT_EQ(Format(LCase.Format, LCase.Args), LCase.Expected);
  }
}

TEST(FormatTest, AcceptsOwnedAndViewedTexts) {
  std::wstring LOwned = L"owned";
  std::wstring_view LView = L"viewed text";
  EXPECT_EQ(Format(L"%s/%s/%s", {LOwned, LView.substr(0, 6), std::wstring(L"temp")}), L"owned/viewed/temp");
}

TEST(FormatTest, NonFiniteNumbers) {
  double LInfinity = HUGE_VAL;
  EXPECT_EQ(Format(L"%f %e %g", {LInfinity, -LInfinity, LInfinity - LInfinity}), L"INF -INF NAN");
}

TEST(FormatTest, MoneyFollowsTheUserCurrencyFormat) {
  wchar_t LExpected[64] = {};
  ASSERT_GT(GetCurrencyFormatEx(LOCALE_NAME_USER_DEFAULT, 0, L"-1234.5", nullptr, LExpected, 64), 0);
  EXPECT_EQ(Format(L"%m", {-1234.5}), LExpected);
}

struct TFormatErrorCase {
  const wchar_t* Format;
  TFormatArgs Args;
  const wchar_t* Message;
};

const TFormatErrorCase CFormatErrorCases[] = {
    {L"%s", {42}, L"Format '%s' invalid or incompatible with argument"},
    {L"%d", {L"text"}, L"Format '%d' invalid or incompatible with argument"},
    {L"%d", {1.5}, L"Format '%d' invalid or incompatible with argument"},
    {L"%x", {reinterpret_cast<const void*>(1)}, L"Format '%x' invalid or incompatible with argument"},
    {L"%f", {1}, L"Format '%f' invalid or incompatible with argument"},
    {L"%e", {L"1"}, L"Format '%e' invalid or incompatible with argument"},
    {L"%p", {L"p"}, L"Format '%p' invalid or incompatible with argument"},
    {L"%*d", {L"5", 1}, L"Format '%*d' invalid or incompatible with argument"},
    {L"Value: %y", {1}, L"Format 'Value: %y' invalid or incompatible with argument"},
    {L"100%", {1}, L"Format '100%' invalid or incompatible with argument"},
    {L"%5", {1}, L"Format '%5' invalid or incompatible with argument"},
    {L"%d %d", {1}, L"No argument for format '%d %d'"},
    {L"%s", {}, L"No argument for format '%s'"},
    {L"%2:s", {L"a", L"b"}, L"No argument for format '%2:s'"},
    {L"%1:s %s", {L"a", L"b"}, L"No argument for format '%1:s %s'"},
    {L"%*d", {}, L"No argument for format '%*d'"},
    // Widths and precisions beyond MaxFieldSize, and numbers beyond 32 bits
    {L"%999999999d", {1}, L"Format '%999999999d' invalid or incompatible with argument"},
    {L"%4097s", {L"a"}, L"Format '%4097s' invalid or incompatible with argument"},
    {L"%-4097d", {1}, L"Format '%-4097d' invalid or incompatible with argument"},
    {L"%.999999999d", {1}, L"Format '%.999999999d' invalid or incompatible with argument"},
    {L"%.4097s", {L"a"}, L"Format '%.4097s' invalid or incompatible with argument"},
    {L"%.4097f", {1.5}, L"Format '%.4097f' invalid or incompatible with argument"},
    {L"%*d", {4097, 1}, L"Format '%*d' invalid or incompatible with argument"},
    {L"%*d", {-4097, 1}, L"Format '%*d' invalid or incompatible with argument"},
    {L"%*d", {INT_MIN, 1}, L"Format '%*d' invalid or incompatible with argument"},
    {L"%.*d", {INT_MAX, 1}, L"Format '%.*d' invalid or incompatible with argument"},
    {L"%*d", {INT64_MAX, 1}, L"Format '%*d' invalid or incompatible with argument"},
    {L"%99999999999999999999d", {1}, L"Format '%99999999999999999999d' invalid or incompatible with argument"},
    {L"%99999999999:s", {L"a"}, L"Format '%99999999999:s' invalid or incompatible with argument"},
};

TEST(FormatTest, RaisesConvertErrorWithTheFormatText) {
  for (const TFormatErrorCase& LCase : CFormatErrorCases) {
    SCOPED_TRACE(Narrow(LCase.Format));
    try {
      std::wstring LText = Format(LCase.Format, LCase.Args);
      ADD_FAILURE() << "no error, got " << Narrow(LText);
    } catch (const EConvertError& LError) {
      EXPECT_EQ(LError.Message(), LCase.Message);
    }
  }
}

TEST(FormatTest, WidthAndPrecisionReachMaxFieldSize) {
  EXPECT_EQ(Format(L"%4096d", {7}), std::wstring(4095, L' ') + L"7");
  EXPECT_EQ(Format(L"%*d", {-4096, 7}), L"7" + std::wstring(4095, L' '));
  EXPECT_EQ(Format(L"%.4096x", {255}), std::wstring(4094, L'0') + L"FF");
  EXPECT_EQ(Format(L"%.4096s", {L"abc"}), L"abc");
  // A negative precision from "*" is none, however large.
  EXPECT_EQ(Format(L"%.*s", {INT_MIN, L"abc"}), L"abc");
  EXPECT_EQ(SafeFormat(L"%999999999d", {1}), L"%999999999d");
}

TEST(GUIDToStringTest, UpperCaseInBraces) {
  EXPECT_EQ(GUIDToString(ILoggingService::Guid), L"{764CF596-29D0-424C-967B-31060551DBB6}");
  EXPECT_EQ(GUIDToString(TGUID{0xF, 0xA, 0, {0, 1, 2, 3, 4, 5, 6, 0xFF}}), L"{0000000F-000A-0000-0001-0203040506FF}");
}

} // namespace
