#include "Q3.JSON.h"

#include <charconv>
#include <cmath>

namespace {

void AppendQuoted(std::wstring& AOut, const std::wstring& AText) {
  static constexpr wchar_t CHex[] = L"0123456789ABCDEF";
  AOut.push_back(L'"');
  for (wchar_t LChar : AText) {
    switch (LChar) {
      case L'\b': AOut.append(L"\\b"); break;
      case L'\t': AOut.append(L"\\t"); break;
      case L'\n': AOut.append(L"\\n"); break;
      case L'\f': AOut.append(L"\\f"); break;
      case L'\r': AOut.append(L"\\r"); break;
      case L'"': AOut.append(L"\\\""); break;
      case L'\\': AOut.append(L"\\\\"); break;
      case L'/': AOut.append(L"\\/"); break;
      default:
        if (LChar < 32 || LChar > 127) {
          const unsigned LCode = static_cast<unsigned>(LChar);
          AOut.append(L"\\u");
          AOut.push_back(CHex[(LCode >> 12) & 0xF]);
          AOut.push_back(CHex[(LCode >> 8) & 0xF]);
          AOut.push_back(CHex[(LCode >> 4) & 0xF]);
          AOut.push_back(CHex[LCode & 0xF]);
        } else {
          AOut.push_back(LChar);
        }
    }
  }
  AOut.push_back(L'"');
}

// The characters of a number's text are ASCII, so widening is a plain copy.
template <class T>
std::wstring NumberText(T AValue) {
  char LBuffer[64];
  auto [LEnd, LError] = std::to_chars(LBuffer, LBuffer + sizeof(LBuffer), AValue);
  if (LError != std::errc()) return L"null";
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

const TJSONValue* TJSONObject::Find(const std::wstring& AName) const {
  for (const auto& [LName, LValue] : FMembers)
    if (LName == AName) return LValue.get();
  return nullptr;
}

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
