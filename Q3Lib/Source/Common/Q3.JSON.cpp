/*
 * Serialises a tree of JSON values to compact text without whitespace. ToJSON starts an empty
 * string and hands it to WriteTo; arrays and objects pass the same string on to their children, so
 * the text grows in one buffer from left to right. Strings and member names share one quoting
 * routine, while numbers become text on construction and are only copied when written.
 */
#include "Q3.JSON.h"

#include <charconv>
#include <cmath>

#include "Q3.Encodings.h"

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
std::wstring NumberText(T AValue) {
  // Ample room: the longest int64_t takes 20 characters, the shortest round-trip form of a double
  // at most 24.
  char LBuffer[64];
  auto [LEnd, LError] = std::to_chars(LBuffer, LBuffer + sizeof(LBuffer), AValue);
  if (LError != std::errc()) return L"null";
  // to_chars writes no terminator, so LEnd marks the end of the text.
  return std::wstring(LBuffer, LEnd);
}

} // namespace

std::wstring TJSONValue::ToJSON() const {
  std::wstring LResult;
  WriteTo(LResult);
  return LResult;
}

void TJSONString::WriteTo(std::wstring& AOut) const { AppendQuoted(AOut, FValue); }

TJSONNumber::TJSONNumber(int32_t AValue) : FText(NumberText(AValue)) {}
TJSONNumber::TJSONNumber(int64_t AValue) : FText(NumberText(AValue)) {}
// JSON has no NaN or infinity, and to_chars would succeed with "nan" or "inf", so they are caught
// beforehand.
TJSONNumber::TJSONNumber(double AValue) : FText(std::isfinite(AValue) ? NumberText(AValue) : L"null") {}

void TJSONNumber::WriteTo(std::wstring& AOut) const { AOut.append(FText); }

void TJSONArray::WriteTo(std::wstring& AOut) const {
  AOut.push_back(L'[');
  for (size_t I = 0; I < FItems.size(); ++I) {
    if (I > 0) AOut.push_back(L',');
    FItems[I]->WriteTo(AOut);
  }
  AOut.push_back(L']');
}

// Linear search with an exact, case-sensitive match; the first of duplicate names wins. The object
// keeps ownership of the result, and null means no such member.
const TJSONValue* TJSONObject::Find(const std::wstring& AName) const {
  for (const auto& [LName, LValue] : FMembers)
    if (LName == AName) return LValue.get();
  return nullptr;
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

std::wstring JSONQuote(const std::wstring& AText) {
  std::wstring LResult;
  AppendQuoted(LResult, AText);
  return LResult;
}
