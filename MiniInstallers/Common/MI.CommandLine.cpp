#include "MI.CommandLine.h"

#include <shellapi.h>

#include <cwctype>
#include <limits>

#include "Q3.Handles.h"

namespace {

bool StartsWithNoCase(const std::wstring& AText, const std::wstring& APrefix) {
  return AText.size() >= APrefix.size() &&
         CompareStringOrdinal(AText.c_str(), static_cast<int>(APrefix.size()), APrefix.c_str(),
                              static_cast<int>(APrefix.size()), TRUE) == CSTR_EQUAL;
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
    if (LValue > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return 0;
  }
  if (LNegative) LValue = -LValue;
  if (LValue > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(LValue);
}

}  // namespace

TMICommandLine TMICommandLine::Parse(const std::vector<std::wstring>& AArgs) {
  TMICommandLine LResult;
  if (AArgs.size() >= 3) LResult.FNewVersion = AArgs[2];
  LResult.FIsUpdateMode = AArgs.size() >= 4 && StartsWithNoCase(AArgs[0], L"/update");
  if (LResult.FIsUpdateMode) {
    LResult.FPackageUrl = AArgs[1];
    // Window handles are 32-bit values, also for 64-bit senders.
    LResult.FProductWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(StrToIntDef0(AArgs[3])));
  }
  return LResult;
}

TMICommandLine TMICommandLine::FromCommandLine(const wchar_t* ACommandLine) {
  std::vector<std::wstring> LArgs;
  int LCount = 0;
  if (ACommandLine && *ACommandLine) {
    if (wchar_t** LArgv = CommandLineToArgvW(ACommandLine, &LCount)) {
      TScopedLocalMemory LOwner(LArgv);
      for (int I = 1; I < LCount; ++I) LArgs.emplace_back(LArgv[I]);
    }
  }
  return Parse(LArgs);
}

std::wstring TMICommandLine::UpdatePackageUrl() const {
  constexpr wchar_t LMarker[] = L"&mini_installer=1";
  if (FPackageUrl.find(LMarker) != std::wstring::npos) return FPackageUrl;
  return FPackageUrl + LMarker;
}

std::wstring TMICommandLine::VersionCaption() const {
  if (FNewVersion.empty() ||
      CompareStringOrdinal(FNewVersion.c_str(), -1, L"unknown", -1, TRUE) == CSTR_EQUAL)
    return std::wstring();
  return L"v" + FNewVersion;
}
