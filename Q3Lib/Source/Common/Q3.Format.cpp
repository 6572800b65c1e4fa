#include "Q3.Format.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "Q3.Exceptions.h"
#include "Q3.Format.Digits.h"
#include "Q3.Format.Win.h"

namespace {

[[noreturn]] void RaiseFormatInvalid(std::wstring_view AFormat) {
  throw EConvertError(L"Format '" + std::wstring(AFormat) + L"' invalid or incompatible with argument");
}

[[noreturn]] void RaiseNoArgument(std::wstring_view AFormat) {
  throw EConvertError(L"No argument for format '" + std::wstring(AFormat) + L"'");
}

std::wstring UnsignedToText(uint64_t AValue, unsigned ABase, int AMinDigits) {
  static constexpr wchar_t CDigits[] = L"0123456789ABCDEF";
  std::wstring LResult;
  do {
    LResult.insert(LResult.begin(), CDigits[AValue % ABase]);
    AValue /= ABase;
  } while (AValue != 0);
  if (static_cast<int>(LResult.size()) < AMinDigits) LResult.insert(0, AMinDigits - LResult.size(), L'0');
  return LResult;
}

// A finite number as significant decimal digits: value = 0.Digits x 10^Exponent.
// Digits carry no trailing zeros; zero has no digits.
struct TFloatDigits : TDecimalDigits {
  bool Negative = false;
};

// AAbs > 0 correctly rounded to ACount (1..17) significant digits.
TFloatDigits ScientificDigits(double AAbs, int ACount) { return {RoundedDecimalDigits(AAbs, ACount)}; }

void TrimTrailingZeros(TFloatDigits& ADigits) {
  while (!ADigits.Digits.empty() && ADigits.Digits.back() == '0') ADigits.Digits.pop_back();
  if (ADigits.Digits.empty()) ADigits.Exponent = 0;
}

// Keeps ACount leading digits, rounding half away from zero.
void RoundDigits(TFloatDigits& ADigits, int ACount) {
  if (ACount >= static_cast<int>(ADigits.Digits.size())) return;
  if (ACount < 0) {
    ADigits.Digits.clear();
    ADigits.Exponent = 0;
    return;
  }
  bool LRoundUp = ADigits.Digits[ACount] >= '5';
  ADigits.Digits.resize(ACount);
  if (LRoundUp) {
    int LIndex = ACount - 1;
    for (; LIndex >= 0 && ADigits.Digits[LIndex] == '9'; --LIndex) ADigits.Digits[LIndex] = '0';
    if (LIndex >= 0) {
      ++ADigits.Digits[LIndex];
    } else {
      ADigits.Digits.insert(ADigits.Digits.begin(), '1');
      ++ADigits.Exponent;
    }
  }
  TrimTrailingZeros(ADigits);
}

// At most APrecision significant digits and at most ADecimals after the point.
// Rounding works on the first 15 significant digits, which every double keeps
// faithfully, so 2.675 and 0.125 round up as written; only texts that need more
// digits use up to 17.
TFloatDigits FloatToDecimal(double AValue, int APrecision, int ADecimals) {
  double LAbs = std::fabs(AValue);
  TFloatDigits LResult;
  if (LAbs != 0) {
    LResult = ScientificDigits(LAbs, 15);
    int LCount = std::min(APrecision, LResult.Exponent + ADecimals);
    if (LCount > 15) {
      LResult = ScientificDigits(LAbs, std::min(LCount, 17));
      LCount = std::min(APrecision, LResult.Exponent + ADecimals);
    }
    RoundDigits(LResult, LCount);
    TrimTrailingZeros(LResult);
  }
  // A value that rounds to zero shows no sign.
  LResult.Negative = std::signbit(AValue) && !LResult.Digits.empty();
  return LResult;
}

std::wstring SignText(const TFloatDigits& ADigits) { return ADigits.Negative ? L"-" : L""; }

// The digit at APosition (0 = first significant digit), '0' beyond the known ones.
wchar_t DigitAt(const TFloatDigits& ADigits, int APosition) {
  return APosition >= 0 && APosition < static_cast<int>(ADigits.Digits.size()) ? ADigits.Digits[APosition] : L'0';
}

// "-d.dddE+ddd": APrecision digits in all, the exponent with at least three.
std::wstring ExponentText(double AValue, int APrecision) {
  TFloatDigits LDigits = FloatToDecimal(AValue, APrecision, INT_MAX / 2);
  std::wstring LResult = SignText(LDigits);
  LResult += DigitAt(LDigits, 0);
  if (APrecision > 1) {
    LResult += L'.';
    for (int LIndex = 1; LIndex < APrecision; ++LIndex) LResult += DigitAt(LDigits, LIndex);
  }
  int LExponent = LDigits.Digits.empty() ? 0 : LDigits.Exponent - 1;
  LResult += LExponent < 0 ? L"E-" : L"E+";
  LResult += UnsignedToText(static_cast<unsigned>(std::abs(LExponent)), 10, 3);
  return LResult;
}

// Shortest text of at most APrecision significant digits: fixed while the
// integer part fits the precision and the value is at least 0.0001, else "1.5E-7".
std::wstring GeneralText(double AValue, int APrecision) {
  TFloatDigits LDigits = FloatToDecimal(AValue, APrecision, INT_MAX / 2);
  if (LDigits.Digits.empty()) return L"0";
  std::wstring LResult = SignText(LDigits);
  int LCount = static_cast<int>(LDigits.Digits.size());
  if (LDigits.Exponent > APrecision || LDigits.Exponent < -3) {
    LResult += DigitAt(LDigits, 0);
    if (LCount > 1) {
      LResult += L'.';
      for (int LIndex = 1; LIndex < LCount; ++LIndex) LResult += DigitAt(LDigits, LIndex);
    }
    int LExponent = LDigits.Exponent - 1;
    LResult += LExponent < 0 ? L"E-" : L"E";
    LResult += UnsignedToText(static_cast<unsigned>(std::abs(LExponent)), 10, 1);
  } else if (LDigits.Exponent <= 0) {
    LResult += L"0.";
    LResult.append(-LDigits.Exponent, L'0');
    for (int LIndex = 0; LIndex < LCount; ++LIndex) LResult += DigitAt(LDigits, LIndex);
  } else {
    for (int LIndex = 0; LIndex < LDigits.Exponent; ++LIndex) LResult += DigitAt(LDigits, LIndex);
    if (LCount > LDigits.Exponent) {
      LResult += L'.';
      for (int LIndex = LDigits.Exponent; LIndex < LCount; ++LIndex) LResult += DigitAt(LDigits, LIndex);
    }
  }
  return LResult;
}

// "-ddd.ddd" with ADecimals decimals, with "," between groups of three when
// AThousands; a value with more than 18 integer digits falls back to GeneralText.
std::wstring FixedText(double AValue, int ADecimals, bool AThousands) {
  constexpr int CMaxIntegerDigits = 18;
  TFloatDigits LDigits = FloatToDecimal(AValue, CMaxIntegerDigits, ADecimals);
  if (LDigits.Exponent > CMaxIntegerDigits) return GeneralText(AValue, 15);
  std::wstring LInteger;
  for (int LIndex = 0; LIndex < LDigits.Exponent; ++LIndex) {
    if (AThousands && LIndex > 0 && (LDigits.Exponent - LIndex) % 3 == 0) LInteger += L',';
    LInteger += DigitAt(LDigits, LIndex);
  }
  std::wstring LResult = SignText(LDigits) + (LInteger.empty() ? L"0" : LInteger);
  if (ADecimals > 0) {
    LResult += L'.';
    for (int LIndex = 0; LIndex < ADecimals; ++LIndex) LResult += DigitAt(LDigits, LDigits.Exponent + LIndex);
  }
  return LResult;
}

// Money is the one placeholder in the user's own conventions (symbol, separators,
// negative form); ADecimals < 0 takes the locale's number of decimals.
std::wstring MoneyText(double AValue, int ADecimals) {
  constexpr int CMaxCurrencyDecimals = 9;
  const int LDecimals = std::clamp(ADecimals < 0 ? UserCurrencyDecimals() : ADecimals, 0, CMaxCurrencyDecimals);
  std::optional<std::wstring> LText = UserCurrencyText(FixedText(AValue, LDecimals, false), LDecimals);
  return LText ? *LText : FixedText(AValue, LDecimals, true);
}

class TFormatter {
public:
  TFormatter(std::wstring_view AFormat, TFormatArgs AArgs) : FFormat(AFormat), FArgs(AArgs) {}

  std::wstring Run() {
    std::wstring LResult;
    LResult.reserve(FFormat.size() + 16);
    while (FPos < FFormat.size()) {
      size_t LPercent = FFormat.find(L'%', FPos);
      LResult.append(FFormat.substr(FPos, LPercent - FPos));
      if (LPercent == std::wstring_view::npos) break;
      FPos = LPercent + 1;
      if (FPos < FFormat.size() && FFormat[FPos] == L'%') {
        LResult += L'%';
        ++FPos;
      } else {
        LResult += Placeholder();
      }
    }
    return LResult;
  }

private:
  static constexpr int CAbsent = -1;

  const TVarRec& NextArgument() {
    if (FArgIndex >= FArgs.size()) RaiseNoArgument(FFormat);
    return FArgs.begin()[FArgIndex++];
  }

  int IntegerArgument() {
    const TVarRec& LArg = NextArgument();
    bool LInteger = LArg.Kind() == TVarRec::TKind::Integer || LArg.Kind() == TVarRec::TKind::Int64;
    if (!LInteger || LArg.AsInt() < INT_MIN || LArg.AsInt() > INT_MAX) RaiseFormatInvalid(FFormat);
    return static_cast<int>(LArg.AsInt());
  }

  // Digits or "*" at the current position; nothing when neither is there.
  std::optional<int> Number() {
    if (FPos < FFormat.size() && FFormat[FPos] == L'*') {
      ++FPos;
      return IntegerArgument();
    }
    if (FPos >= FFormat.size() || FFormat[FPos] < L'0' || FFormat[FPos] > L'9') return std::nullopt;
    int64_t LValue = 0;
    for (; FPos < FFormat.size() && FFormat[FPos] >= L'0' && FFormat[FPos] <= L'9'; ++FPos) {
      LValue = LValue * 10 + (FFormat[FPos] - L'0');
      if (LValue > INT_MAX) RaiseFormatInvalid(FFormat);
    }
    return static_cast<int>(LValue);
  }

  bool Skip(wchar_t AChar) {
    if (FPos >= FFormat.size() || FFormat[FPos] != AChar) return false;
    ++FPos;
    return true;
  }

  // One placeholder after its "%": [index:][-][width][.precision]type.
  std::wstring Placeholder() {
    std::optional<int> LWidth = Number();
    if (LWidth && Skip(L':')) {
      if (*LWidth < 0) RaiseFormatInvalid(FFormat);
      FArgIndex = static_cast<size_t>(*LWidth);
      LWidth.reset();
    }
    bool LLeftAlign = false;
    if (!LWidth) {
      LLeftAlign = Skip(L'-');
      LWidth = Number();
    }
    int LMinWidth = LWidth.value_or(0);
    // Widths and precisions are the formatter's to pad with, so one from a
    // mistaken or hostile text must not ask for gigabytes.
    if (LMinWidth < -MaxFieldSize || LMinWidth > MaxFieldSize) RaiseFormatInvalid(FFormat);
    if (LMinWidth < 0) { // a negative width from "*" aligns left
      LLeftAlign = true;
      LMinWidth = -LMinWidth;
    }
    int LPrecision = CAbsent;
    if (Skip(L'.')) {
      // "%.d" means precision 0; a negative one from "*" means none.
      LPrecision = Number().value_or(0);
      if (LPrecision > MaxFieldSize) RaiseFormatInvalid(FFormat);
      if (LPrecision < 0) LPrecision = CAbsent;
    }
    if (FPos >= FFormat.size()) RaiseFormatInvalid(FFormat);
    wchar_t LType = FFormat[FPos++];
    if (LType >= L'a' && LType <= L'z') LType = static_cast<wchar_t>(LType - L'a' + L'A');
    std::wstring LText = Convert(LType, NextArgument(), LPrecision);
    if (LMinWidth > static_cast<int>(LText.size())) {
      if (LLeftAlign) LText.append(LMinWidth - LText.size(), L' ');
      else LText.insert(0, LMinWidth - LText.size(), L' ');
    }
    return LText;
  }

  std::wstring Convert(wchar_t AType, const TVarRec& AArg, int APrecision) {
    using TKind = TVarRec::TKind;
    TKind LKind = AArg.Kind();
    bool LInteger = LKind == TKind::Integer || LKind == TKind::Int64;
    // The machine word of an integer: 32 bits for Integer, 64 for Int64.
    uint64_t LWord = LKind == TKind::Integer ? static_cast<uint32_t>(AArg.AsInt()) : static_cast<uint64_t>(AArg.AsInt());
    switch (AType) {
      case L'D':
        if (LInteger) {
          int64_t LValue = AArg.AsInt();
          uint64_t LMagnitude = LValue < 0 ? 0 - static_cast<uint64_t>(LValue) : static_cast<uint64_t>(LValue);
          return (LValue < 0 ? L"-" : L"") + UnsignedToText(LMagnitude, 10, APrecision);
        }
        break;
      case L'U':
        if (LInteger) return UnsignedToText(LWord, 10, APrecision);
        break;
      case L'X':
        if (LInteger) return UnsignedToText(LWord, 16, APrecision);
        break;
      case L'P':
        if (LKind == TKind::Pointer) return UnsignedToText(reinterpret_cast<uintptr_t>(AArg.AsPointer()), 16, 8);
        if (LInteger) return UnsignedToText(LWord, 16, 8);
        break;
      case L'S':
        if (LKind == TKind::String) {
          std::wstring_view LText = AArg.AsText();
          if (APrecision != CAbsent && static_cast<size_t>(APrecision) < LText.size()) LText = LText.substr(0, APrecision);
          return std::wstring(LText);
        }
        break;
      case L'E':
      case L'F':
      case L'G':
      case L'N':
      case L'M':
        if (LKind == TKind::Extended) return FloatText(AType, AArg.AsFloat(), APrecision);
        break;
      default:
        break;
    }
    RaiseFormatInvalid(FFormat);
  }

  static std::wstring FloatText(wchar_t AType, double AValue, int APrecision) {
    constexpr int CMaxPrecision = 18;
    if (std::isnan(AValue)) return L"NAN";
    if (std::isinf(AValue)) return AValue < 0 ? L"-INF" : L"INF";
    int LDigits = APrecision == CAbsent ? CAbsent : std::min(APrecision, CMaxPrecision);
    switch (AType) {
      case L'E': return ExponentText(AValue, LDigits == CAbsent ? 15 : std::max(LDigits, 1));
      case L'G': return GeneralText(AValue, LDigits == CAbsent ? 15 : std::max(LDigits, 1));
      case L'F': return FixedText(AValue, LDigits == CAbsent ? 2 : LDigits, false);
      case L'N': return FixedText(AValue, LDigits == CAbsent ? 2 : LDigits, true);
      default: return MoneyText(AValue, LDigits);
    }
  }

  std::wstring_view FFormat;
  TFormatArgs FArgs;
  size_t FPos = 0;
  size_t FArgIndex = 0;
};

} // namespace

std::wstring Format(std::wstring_view AFormat, TFormatArgs AArgs) { return TFormatter(AFormat, AArgs).Run(); }

std::wstring SafeFormat(std::wstring_view AFormat, TFormatArgs AArgs) {
  try {
    return Format(AFormat, AArgs);
  } catch (const Exception&) {
    return std::wstring(AFormat);
  }
}
