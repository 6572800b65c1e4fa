#include "Q3.JSON.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Q3.Encodings.h"
#include "Q3.Format.Digits.h"

namespace {

void AppendQuoted(std::wstring& AOut, const std::wstring& AText) {
  static constexpr wchar_t CHex[] = L"0123456789ABCDEF";
  AOut.push_back(L'"');
  // By UTF-16 code unit, so a character beyond U+FFFF is its escaped pair on
  // every platform.
  ForEachUTF16Unit(AText, [&AOut](char16_t AUnit) {
    switch (AUnit) {
      case u'\b': AOut.append(L"\\b"); break;
      case u'\t': AOut.append(L"\\t"); break;
      case u'\n': AOut.append(L"\\n"); break;
      case u'\f': AOut.append(L"\\f"); break;
      case u'\r': AOut.append(L"\\r"); break;
      case u'"': AOut.append(L"\\\""); break;
      case u'\\': AOut.append(L"\\\\"); break;
      // JSON also allows a bare slash; escaped, "</" comes out as "<\/".
      case u'/': AOut.append(L"\\/"); break;
      default:
        if (AUnit < 32 || AUnit > 127) {
          AOut.append(L"\\u");
          AOut.push_back(CHex[(AUnit >> 12) & 0xF]);
          AOut.push_back(CHex[(AUnit >> 8) & 0xF]);
          AOut.push_back(CHex[(AUnit >> 4) & 0xF]);
          AOut.push_back(CHex[AUnit & 0xF]);
        } else {
          AOut.push_back(static_cast<wchar_t>(AUnit));
        }
    }
  });
  AOut.push_back(L'"');
}

// The characters of a number's text are ASCII, so widening is a plain copy.
template <class T>
std::wstring IntegerText(T AValue) {
  char LBuffer[24];
  auto [LEnd, LError] = std::to_chars(LBuffer, LBuffer + sizeof(LBuffer), AValue);
  return std::wstring(LBuffer, LEnd);
}

// The shortest digits that read back to the value, as printf writes them with
// %f or %e, whichever text is shorter (%f on a tie): "0.001", "1e-05",
// "1.5e+300"; %f writes an integer with all its exact digits.
std::wstring FloatText(double AValue) {
  std::string LText = std::signbit(AValue) ? "-" : "";
  const double LMagnitude = std::fabs(AValue);
  if (LMagnitude == 0) return std::wstring(LText.begin(), LText.end()) + L"0";
  const TDecimalDigits LDigits = ShortestDecimalDigits(LMagnitude);
  const int LCount = static_cast<int>(LDigits.Digits.size());
  const int LExponent = LDigits.Exponent - 1;
  const int LExponentDigits = std::abs(LExponent) >= 100 ? 3 : 2;
  const int LScientificLength = LCount + (LCount > 1 ? 1 : 0) + 2 + LExponentDigits;
  const int LFixedLength = LExponent >= LCount - 1 ? LExponent + 1
                           : LExponent >= 0        ? LCount + 1
                                                   : LCount + 1 - LExponent;
  if (LFixedLength <= LScientificLength) {
    if (LExponent >= LCount - 1) {
      LText += IntegerDecimalDigits(LMagnitude);
    } else if (LExponent >= 0) {
      LText.append(LDigits.Digits, 0, LExponent + 1).append(1, '.').append(LDigits.Digits, LExponent + 1);
    } else {
      LText.append("0.").append(-LExponent - 1, '0').append(LDigits.Digits);
    }
  } else {
    LText += LDigits.Digits.front();
    if (LCount > 1) LText.append(1, '.').append(LDigits.Digits, 1);
    LText += LExponent < 0 ? "e-" : "e+";
    char LExponentText[8];
    char* LEnd = std::to_chars(LExponentText, LExponentText + sizeof(LExponentText), std::abs(LExponent)).ptr;
    LText.append(LExponentDigits - (LEnd - LExponentText), '0').append(LExponentText, LEnd);
  }
  return std::wstring(LText.begin(), LText.end());
}

} // namespace

std::wstring TJSONValue::ToJSON() const {
  std::wstring LResult;
  WriteTo(LResult);
  return LResult;
}

void TJSONString::WriteTo(std::wstring& AOut) const { AppendQuoted(AOut, FValue); }

TJSONNumber::TJSONNumber(int32_t AValue) : FText(IntegerText(AValue)) {}
TJSONNumber::TJSONNumber(int64_t AValue) : FText(IntegerText(AValue)) {}
TJSONNumber::TJSONNumber(double AValue) : FText(std::isfinite(AValue) ? FloatText(AValue) : L"null") {}

void TJSONNumber::WriteTo(std::wstring& AOut) const { AOut.append(FText); }

void TJSONArray::WriteTo(std::wstring& AOut) const {
  AOut.push_back(L'[');
  for (size_t I = 0; I < FItems.size(); ++I) {
    if (I > 0) AOut.push_back(L',');
    FItems[I]->WriteTo(AOut);
  }
  AOut.push_back(L']');
}

// Members go out in stored order, duplicates included; an empty object gives "{}".
void TJSONObject::WriteTo(std::wstring& AOut) const {
  AOut.push_back(L'{');
  for (size_t I = 0; I < FMembers.size(); ++I) {
    if (I > 0) AOut.push_back(L',');
    AppendQuoted(AOut, FMembers[I].first);
    AOut.push_back(L':');
    FMembers[I].second->WriteTo(AOut);
  }
  AOut.push_back(L'}');
}
