#include "MI.CommandLine.h"

#include <limits>
#include <string_view>

namespace {

wchar_t LowerAscii(wchar_t AChar) {
  return AChar >= L'A' && AChar <= L'Z' ? static_cast<wchar_t>(AChar - L'A' + L'a') : AChar;
}

// Whether AText begins with APrefix, an ASCII text in lower case, in any case.
bool StartsWithNoCase(std::wstring_view AText, std::wstring_view APrefix) {
  if (AText.size() < APrefix.size()) return false;
  for (size_t LIndex = 0; LIndex < APrefix.size(); ++LIndex)
    if (LowerAscii(AText[LIndex]) != APrefix[LIndex]) return false;
  return true;
}

// A decimal 32-bit integer with an optional sign; anything else counts as 0.
int32_t StrToIntDef0(const std::wstring& AText) {
  size_t LPos = 0;
  bool LNegative = false;
  if (LPos < AText.size() && (AText[LPos] == L'+' || AText[LPos] == L'-')) LNegative = AText[LPos++] == L'-';
  if (LPos == AText.size()) return 0;
  int64_t LValue = 0;
  for (; LPos < AText.size(); ++LPos) {
    if (AText[LPos] < L'0' || AText[LPos] > L'9') return 0;
    LValue = LValue * 10 + (AText[LPos] - L'0');
    // Checked at each digit, so a long text cannot overflow 64 bits. The extra 1 admits
    // 2147483648, which is kept with a minus sign and becomes 0 without one.
    if (LValue > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return 0;
  }
  if (LNegative) LValue = -LValue;
  if (LValue > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(LValue);
}

}  // namespace

std::vector<std::wstring> TMICommandLine::Split(std::wstring_view ACommandLine) {
  auto IsBlank = [](wchar_t AChar) { return AChar == L' ' || AChar == L'\t'; };
  const size_t LEnd = ACommandLine.size();
  size_t LPos = 0;
  if (LPos < LEnd && ACommandLine[LPos] == L'"') {
    ++LPos;
    while (LPos < LEnd && ACommandLine[LPos++] != L'"') {
    }
  } else {
    while (LPos < LEnd && !IsBlank(ACommandLine[LPos])) ++LPos;
  }
  std::vector<std::wstring> LArgs;
  for (;;) {
    while (LPos < LEnd && IsBlank(ACommandLine[LPos])) ++LPos;
    if (LPos == LEnd) return LArgs;
    std::wstring& LArg = LArgs.emplace_back();
    // LQuotes: 1 inside a quoted part, else 0, once the quotes of a run are counted.
    int LQuotes = 0;
    size_t LBackslashes = 0;
    while (LPos < LEnd && (LQuotes != 0 || !IsBlank(ACommandLine[LPos]))) {
      const wchar_t LChar = ACommandLine[LPos++];
      if (LChar == L'\\') {
        ++LBackslashes;
        LArg += LChar;
        continue;
      }
      if (LChar != L'"') {
        LBackslashes = 0;
        LArg += LChar;
        continue;
      }
      LArg.resize(LArg.size() - LBackslashes / 2);
      if (LBackslashes % 2 == 0) {
        ++LQuotes;
      } else {
        LArg.back() = L'"';
      }
      LBackslashes = 0;
      for (; LPos < LEnd && ACommandLine[LPos] == L'"'; ++LPos) {
        if (++LQuotes == 3) {
          LArg += L'"';
          LQuotes = 0;
        }
      }
      if (LQuotes == 2) LQuotes = 0;
    }
  }
}

TMICommandLine TMICommandLine::FromCommandLine(const wchar_t* ACommandLine) {
  return Parse(ACommandLine ? Split(ACommandLine) : std::vector<std::wstring>());
}

TMICommandLine TMICommandLine::Parse(const std::vector<std::wstring>& AArgs) {
  TMICommandLine LResult;
  if (AArgs.size() >= 3) LResult.FNewVersion = AArgs[2];
  // The count is tested first, which also makes the reads of arguments 0, 1 and 3 valid.
  LResult.FIsUpdateMode = AArgs.size() >= 4 && StartsWithNoCase(AArgs[0], L"/update");
  if (LResult.FIsUpdateMode) {
    LResult.FPackageUrl = AArgs[1];
    LResult.FProductWindow = StrToIntDef0(AArgs[3]);
  }
  return LResult;
}

std::wstring TMICommandLine::UpdatePackageUrl() const {
  constexpr wchar_t LMarker[] = L"&mini_installer=1";
  if (FPackageUrl.find(LMarker) != std::wstring::npos) return FPackageUrl;
  return FPackageUrl + LMarker;
}

std::wstring TMICommandLine::VersionCaption() const {
  // The length of 7 turns the prefix test into a whole-word match: "Unknown" gives no caption,
  // "unknown2" gives "vunknown2".
  if (FNewVersion.empty() || (FNewVersion.size() == 7 && StartsWithNoCase(FNewVersion, L"unknown")))
    return std::wstring();
  return L"v" + FNewVersion;
}
