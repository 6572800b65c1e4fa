#include "Q3.Strings.h"

#include <algorithm>
#include <cstdint>

std::wstring_view TrimBlanks(std::wstring_view AText) {
  while (!AText.empty() && (AText.front() == L' ' || AText.front() == L'\t')) AText.remove_prefix(1);
  while (!AText.empty() && (AText.back() == L' ' || AText.back() == L'\t')) AText.remove_suffix(1);
  return AText;
}

std::wstring TrimText(const std::wstring& AText) {
  // By code, so that a wchar_t with a sign (32-bit builds) reads as what it holds.
  auto LIsVisible = [](wchar_t AChar) { return static_cast<uint32_t>(AChar) > 32; };
  auto LFirst = std::find_if(AText.begin(), AText.end(), LIsVisible);
  auto LLast = std::find_if(AText.rbegin(), AText.rend(), LIsVisible).base();
  return LFirst < LLast ? std::wstring(LFirst, LLast) : std::wstring();
}

std::wstring ReplaceAll(const std::wstring& AText, const std::wstring& AOldPattern, const std::wstring& ANewPattern) {
  if (AOldPattern.empty()) return AText;
  std::wstring LResult;
  size_t LStart = 0;
  for (size_t LFound = AText.find(AOldPattern); LFound != std::wstring::npos;
       LFound = AText.find(AOldPattern, LStart)) {
    LResult.append(AText, LStart, LFound - LStart).append(ANewPattern);
    LStart = LFound + AOldPattern.size();
  }
  return LResult.append(AText, LStart, std::wstring::npos);
}

std::wstring JoinNonEmpty(const std::wstring& AFirst, const std::wstring& ASeparator, const std::wstring& ASecond) {
  if (AFirst.empty()) return ASecond;
  if (ASecond.empty()) return AFirst;
  return AFirst + ASeparator + ASecond;
}
