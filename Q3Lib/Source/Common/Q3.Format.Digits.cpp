#include "Q3.Format.Digits.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

// A natural number of up to 1280 bits: the scaled values of any double need
// at most about 1090 (2^1074 for the smallest, times ten for a digit step).
class TBigNumber {
public:
  explicit TBigNumber(uint64_t AValue = 0) {
    FLimbs[0] = static_cast<uint32_t>(AValue);
    FLimbs[1] = static_cast<uint32_t>(AValue >> 32);
    FCount = FLimbs[1] != 0 ? 2 : FLimbs[0] != 0 ? 1 : 0;
  }

  void ShiftLeft(int ABits) {
    const int LWords = ABits / 32;
    const int LBits = ABits % 32;
    if (FCount == 0) return;
    FLimbs[FCount] = 0;
    for (int I = FCount; I >= 0; --I) {
      uint32_t LHigh = FLimbs[I] << LBits;
      uint32_t LLow = LBits != 0 && I > 0 ? FLimbs[I - 1] >> (32 - LBits) : 0;
      FLimbs[I + LWords] = LHigh | LLow;
    }
    std::fill(FLimbs.begin(), FLimbs.begin() + LWords, 0u);
    FCount += LWords + 1;
    Normalise();
  }

  void Multiply(uint32_t AFactor) {
    uint64_t LCarry = 0;
    for (int I = 0; I < FCount; ++I) {
      uint64_t LProduct = static_cast<uint64_t>(FLimbs[I]) * AFactor + LCarry;
      FLimbs[I] = static_cast<uint32_t>(LProduct);
      LCarry = LProduct >> 32;
    }
    if (LCarry != 0) FLimbs[FCount++] = static_cast<uint32_t>(LCarry);
  }

  // Requires *this >= AOther.
  void Subtract(const TBigNumber& AOther) {
    int64_t LBorrow = 0;
    for (int I = 0; I < FCount; ++I) {
      int64_t LDifference = static_cast<int64_t>(FLimbs[I]) - (I < AOther.FCount ? AOther.FLimbs[I] : 0) - LBorrow;
      LBorrow = LDifference < 0;
      FLimbs[I] = static_cast<uint32_t>(LDifference + (LBorrow << 32));
    }
    Normalise();
  }

  friend TBigNumber operator+(const TBigNumber& ALeft, const TBigNumber& ARight) {
    TBigNumber LSum;
    LSum.FCount = std::max(ALeft.FCount, ARight.FCount);
    uint64_t LCarry = 0;
    for (int I = 0; I < LSum.FCount; ++I) {
      LCarry += static_cast<uint64_t>(I < ALeft.FCount ? ALeft.FLimbs[I] : 0) + (I < ARight.FCount ? ARight.FLimbs[I] : 0);
      LSum.FLimbs[I] = static_cast<uint32_t>(LCarry);
      LCarry >>= 32;
    }
    if (LCarry != 0) LSum.FLimbs[LSum.FCount++] = static_cast<uint32_t>(LCarry);
    return LSum;
  }

  friend int Compare(const TBigNumber& ALeft, const TBigNumber& ARight) {
    if (ALeft.FCount != ARight.FCount) return ALeft.FCount < ARight.FCount ? -1 : 1;
    for (int I = ALeft.FCount - 1; I >= 0; --I)
      if (ALeft.FLimbs[I] != ARight.FLimbs[I]) return ALeft.FLimbs[I] < ARight.FLimbs[I] ? -1 : 1;
    return 0;
  }

  // The quotient of *this / ADivisor when it is below ten; *this keeps the remainder.
  int DivideDigit(const TBigNumber& ADivisor) {
    int LDigit = 0;
    for (; Compare(*this, ADivisor) >= 0; ++LDigit) Subtract(ADivisor);
    return LDigit;
  }

private:
  void Normalise() {
    while (FCount > 0 && FLimbs[FCount - 1] == 0) --FCount;
  }

  std::array<uint32_t, 40> FLimbs{};
  int FCount = 0;
};

// A double as Mantissa x 2^Exponent with an integral mantissa.
struct TBinaryParts {
  uint64_t Mantissa;
  int Exponent;
  // The next smaller double is nearer than the next larger: the mantissa is a
  // power of two above the smallest normal exponent.
  bool LowerGapHalved;
};

TBinaryParts BinaryParts(double AValue) {
  constexpr uint64_t CHiddenBit = uint64_t{1} << 52;
  uint64_t LBits;
  std::memcpy(&LBits, &AValue, sizeof(LBits));
  const int LBiased = static_cast<int>((LBits >> 52) & 0x7FF);
  const uint64_t LFraction = LBits & (CHiddenBit - 1);
  if (LBiased == 0) return {LFraction, -1074, false};
  return {LFraction | CHiddenBit, LBiased - 1075, LFraction == 0 && LBiased > 1};
}

// Value = ANumerator / ADenominator scaled so that it lies in [0.1, 1);
// returns the decimal exponent of the scaling.
int ScaleBelowOne(TBigNumber& ANumerator, TBigNumber& ADenominator) {
  int LExponent = 0;
  while (Compare(ANumerator, ADenominator) >= 0) {
    ADenominator.Multiply(10);
    ++LExponent;
  }
  for (TBigNumber LTen = ANumerator;; LTen = ANumerator) {
    LTen.Multiply(10);
    if (Compare(LTen, ADenominator) >= 0) break;
    ANumerator = LTen;
    --LExponent;
  }
  return LExponent;
}

// The first ACount digits of AValue, cut off, or (ACount < 0) as many as it
// has before the decimal point. ARemainder / ADenominator keep the rest of
// the value after them, as a fraction of the last digit's place.
TDecimalDigits LeadingDigits(double AValue, int ACount, TBigNumber& ARemainder, TBigNumber& ADenominator) {
  const TBinaryParts LParts = BinaryParts(AValue);
  ARemainder = TBigNumber(LParts.Mantissa);
  ADenominator = TBigNumber(1);
  if (LParts.Exponent >= 0) ARemainder.ShiftLeft(LParts.Exponent);
  else ADenominator.ShiftLeft(-LParts.Exponent);
  TDecimalDigits LResult;
  LResult.Exponent = ScaleBelowOne(ARemainder, ADenominator);
  const int LCount = ACount < 0 ? LResult.Exponent : ACount;
  LResult.Digits.reserve(LCount + 1);
  for (int I = 0; I < LCount; ++I) {
    ARemainder.Multiply(10);
    LResult.Digits += static_cast<char>('0' + ARemainder.DivideDigit(ADenominator));
  }
  return LResult;
}

// AValue as Remainder / Denominator beside the half steps to its neighbouring
// doubles, High above and Low below, over the same denominator.
struct TValueWithHalfSteps {
  TBigNumber Remainder, Denominator, High, Low;
  // A text exactly halfway to a neighbour reads back to the value, which is
  // so for an even mantissa.
  bool Inclusive;

  // Remainder plus the half step above reaches the denominator.
  bool ReachesHigh() const {
    const int LOrder = Compare(Remainder + High, Denominator);
    return Inclusive ? LOrder >= 0 : LOrder > 0;
  }

  // One decimal place further: the numerators times ten.
  void Tenfold() {
    Remainder.Multiply(10);
    High.Multiply(10);
    Low.Multiply(10);
  }
};

TValueWithHalfSteps WithHalfSteps(double AValue) {
  const TBinaryParts LParts = BinaryParts(AValue);
  // Everything times two (four at a halved lower gap), so that the half steps
  // are integers.
  const int LScale = LParts.LowerGapHalved ? 2 : 1;
  TValueWithHalfSteps LValue{TBigNumber(LParts.Mantissa), TBigNumber(1), TBigNumber(1), TBigNumber(1),
                             LParts.Mantissa % 2 == 0};
  LValue.Remainder.ShiftLeft(LScale);
  LValue.Denominator.ShiftLeft(LScale);
  LValue.High.ShiftLeft(LScale - 1);
  if (LParts.Exponent >= 0) {
    LValue.Remainder.ShiftLeft(LParts.Exponent);
    LValue.High.ShiftLeft(LParts.Exponent);
    LValue.Low.ShiftLeft(LParts.Exponent);
  } else {
    LValue.Denominator.ShiftLeft(-LParts.Exponent);
  }
  return LValue;
}

// Scales AValue so that its value plus the half step above lies in [0.1, 1);
// returns the decimal exponent of the scaling.
int ScaleBelowOne(TValueWithHalfSteps& AValue) {
  int LExponent = 0;
  while (AValue.ReachesHigh()) {
    AValue.Denominator.Multiply(10);
    ++LExponent;
  }
  for (TValueWithHalfSteps LTenfold = AValue;; LTenfold = AValue) {
    LTenfold.Tenfold();
    if (LTenfold.ReachesHigh()) break;
    AValue = LTenfold;
    --LExponent;
  }
  return LExponent;
}

} // namespace

TDecimalDigits RoundedDecimalDigits(double AValue, int ACount) {
  TBigNumber LRemainder, LDenominator;
  TDecimalDigits LResult = LeadingDigits(AValue, ACount, LRemainder, LDenominator);
  LRemainder.ShiftLeft(1);
  const int LHalf = Compare(LRemainder, LDenominator);
  if (LHalf > 0 || (LHalf == 0 && (LResult.Digits.back() - '0') % 2 != 0)) {
    int LIndex = ACount - 1;
    for (; LIndex >= 0 && LResult.Digits[LIndex] == '9'; --LIndex) LResult.Digits[LIndex] = '0';
    if (LIndex >= 0) {
      ++LResult.Digits[LIndex];
    } else {
      LResult.Digits.front() = '1';
      ++LResult.Exponent;
    }
  }
  return LResult;
}

// Digit by digit, stopping as soon as the digits so far, with the last one
// rounded, lie within half a step of the neighbouring doubles (where a
// halfway text reads back to AValue only when its mantissa is even).
TDecimalDigits ShortestDecimalDigits(double AValue) {
  TValueWithHalfSteps LValue = WithHalfSteps(AValue);
  TDecimalDigits LResult;
  LResult.Exponent = ScaleBelowOne(LValue);
  for (;;) {
    LValue.Tenfold();
    int LDigit = LValue.Remainder.DivideDigit(LValue.Denominator);
    const int LLowOrder = Compare(LValue.Remainder, LValue.Low);
    const bool LWithinLow = LValue.Inclusive ? LLowOrder <= 0 : LLowOrder < 0;
    const bool LWithinHigh = LValue.ReachesHigh();
    if (LWithinLow && LWithinHigh) {
      TBigNumber LTwice = LValue.Remainder;
      LTwice.ShiftLeft(1);
      const int LHalf = Compare(LTwice, LValue.Denominator);
      if (LHalf > 0 || (LHalf == 0 && LDigit % 2 != 0)) ++LDigit;
    } else if (LWithinHigh) {
      ++LDigit;
    }
    LResult.Digits += static_cast<char>('0' + LDigit);
    if (LWithinLow || LWithinHigh) return LResult;
  }
}

std::string IntegerDecimalDigits(double AValue) {
  TBigNumber LRemainder, LDenominator;
  return LeadingDigits(AValue, -1, LRemainder, LDenominator).Digits;
}
