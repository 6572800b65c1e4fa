#include "Q3.HTTPRange.h"

#include <windows.h>
#include <winhttp.h>

#include "Q3.Format.h"
#include "Q3.Strings.h"

namespace {

// A strong entity tag: an opaque tag in double quotes without the weakness
// prefix, its characters those RFC 9110 (8.8.3) allows.
bool IsStrongEntityTag(std::wstring_view ATag) {
  if (ATag.size() < 2 || ATag.front() != L'"' || ATag.back() != L'"') return false;
  for (wchar_t LChar : ATag.substr(1, ATag.size() - 2))
    if (LChar == L'"' || LChar <= 0x20 || LChar == 0x7F || LChar > 0xFF) return false;
  return true;
}

// An HTTP date as 100-ns intervals since 1601; nothing when it does not parse.
std::optional<uint64_t> HttpDate(const std::wstring& AText) {
  SYSTEMTIME LTime{};
  FILETIME LFileTime{};
  if (AText.empty() || !WinHttpTimeToSystemTime(AText.c_str(), &LTime) || !SystemTimeToFileTime(&LTime, &LFileTime))
    return std::nullopt;
  return (static_cast<uint64_t>(LFileTime.dwHighDateTime) << 32) | LFileTime.dwLowDateTime;
}

// Decimal digits only, at least one, below 2^63; AText moves past them.
std::optional<int64_t> TakeNumber(std::wstring_view& AText) {
  size_t LCount = 0;
  int64_t LValue = 0;
  while (LCount < AText.size() && AText[LCount] >= L'0' && AText[LCount] <= L'9') {
    const int LDigit = AText[LCount] - L'0';
    if (LValue > (INT64_MAX - LDigit) / 10) return std::nullopt;
    LValue = LValue * 10 + LDigit;
    ++LCount;
  }
  if (LCount == 0) return std::nullopt;
  AText.remove_prefix(LCount);
  return LValue;
}

bool TakeChar(std::wstring_view& AText, wchar_t AChar) {
  if (AText.empty() || AText.front() != AChar) return false;
  AText.remove_prefix(1);
  return true;
}

bool TakeUnit(std::wstring_view& AText) {
  constexpr std::wstring_view CUnit = L"bytes ";
  if (AText.size() < CUnit.size()) return false;
  for (size_t LIndex = 0; LIndex < CUnit.size(); ++LIndex) {
    wchar_t LChar = AText[LIndex];
    if (LChar >= L'A' && LChar <= L'Z') LChar = static_cast<wchar_t>(LChar - L'A' + L'a');
    if (LChar != CUnit[LIndex]) return false;
  }
  AText.remove_prefix(CUnit.size());
  return true;
}

} // namespace

std::wstring IfRangeValidator(const THTTPResponse& AResponse) {
  const std::wstring LTag(TrimBlanks(AResponse.HeaderValue(L"ETag")));
  if (!LTag.empty()) return IsStrongEntityTag(LTag) ? LTag : std::wstring();
  const std::wstring LModified(TrimBlanks(AResponse.HeaderValue(L"Last-Modified")));
  const std::optional<uint64_t> LModifiedAt = HttpDate(LModified);
  const std::optional<uint64_t> LDate = HttpDate(std::wstring(TrimBlanks(AResponse.HeaderValue(L"Date"))));
  // One second in 100-ns intervals: a date in the same second as the answer
  // may belong to an earlier change within that second.
  constexpr uint64_t COneSecond = 10000000;
  if (LModifiedAt && LDate && *LDate >= *LModifiedAt + COneSecond) return LModified;
  return std::wstring();
}

std::wstring RangeFrom(int64_t AFirstByte) { return Format(L"bytes=%d-", {AFirstByte}); }

std::optional<TContentRange> ParseContentRange(std::wstring_view AValue) {
  std::wstring_view LText = TrimBlanks(AValue);
  TContentRange LRange;
  if (!TakeUnit(LText)) return std::nullopt;
  std::optional<int64_t> LFirst = TakeNumber(LText);
  if (!LFirst || !TakeChar(LText, L'-')) return std::nullopt;
  std::optional<int64_t> LLast = TakeNumber(LText);
  if (!LLast || !TakeChar(LText, L'/') || *LLast < *LFirst) return std::nullopt;
  LRange.First = *LFirst;
  LRange.Last = *LLast;
  if (TakeChar(LText, L'*')) {
    LRange.CompleteLength = -1;
  } else {
    std::optional<int64_t> LLength = TakeNumber(LText);
    if (!LLength || *LLength <= LRange.Last) return std::nullopt;
    LRange.CompleteLength = *LLength;
  }
  if (!LText.empty()) return std::nullopt;
  return LRange;
}
