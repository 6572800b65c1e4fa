#include "MI.PackageProduct.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "Q3.SysUtils.h"
#include "Q3.Utils.h"

namespace {

std::optional<std::vector<uint32_t>> VersionParts(const std::wstring& AText) {
  if (AText.empty() || AText[0] < L'0' || AText[0] > L'9') return std::nullopt;
  std::vector<uint32_t> LParts;
  size_t I = 0;
  while (I < AText.size()) {
    uint64_t LPart = 0;
    const size_t LStart = I;
    for (; I < AText.size() && AText[I] >= L'0' && AText[I] <= L'9'; ++I)
      LPart = std::min<uint64_t>(LPart * 10 + (AText[I] - L'0'), UINT32_MAX);
    if (I == LStart) break;
    LParts.push_back(static_cast<uint32_t>(LPart));
    if (I >= AText.size() || AText[I] != L'.') break;
    ++I;
  }
  return LParts;
}

}  // namespace

std::optional<int> CompareVersionTexts(const std::wstring& AVersion, const std::wstring& AOther) {
  const std::optional<std::vector<uint32_t>> LVersion = VersionParts(AVersion);
  const std::optional<std::vector<uint32_t>> LOther = VersionParts(AOther);
  if (!LVersion || !LOther) return std::nullopt;
  for (size_t I = 0; I < std::max(LVersion->size(), LOther->size()); ++I) {
    const uint32_t A = I < LVersion->size() ? (*LVersion)[I] : 0;
    const uint32_t B = I < LOther->size() ? (*LOther)[I] : 0;
    if (A != B) return A < B ? -1 : 1;
  }
  return 0;
}

TPackageProduct CheckPackageProduct(const std::wstring& AFileName, const std::wstring& AProductName,
                                    const std::wstring& AInstalledVersion) {
  const std::optional<TVersionInfo> LInfo = TVersionInfo::FromFile(LongPath(AFileName));
  if (!LInfo) return {false, L"the package has no version resource"};
  // Inno Setup pads the values it writes with blanks.
  const std::wstring LName = TrimText(LInfo->StringValue(L"ProductName"));
  if (LName != AProductName) return {false, Format(L"the package is of \"%s\", not of \"%s\"", {LName, AProductName})};
  const std::wstring LVersion = TrimText(LInfo->StringValue(L"ProductVersion"));
  if (AInstalledVersion.empty()) return {true, Format(L"\"%s\" %s", {LName, LVersion})};
  const std::optional<int> LOrder = CompareVersionTexts(LVersion, AInstalledVersion);
  if (!LOrder) return {false, Format(L"the package's version \"%s\" cannot be compared with the installed %s",
                                     {LVersion, AInstalledVersion})};
  if (*LOrder < 0)
    return {false, Format(L"the package's version %s is older than the installed %s", {LVersion, AInstalledVersion})};
  return {true, Format(L"\"%s\" %s, installed %s", {LName, LVersion, AInstalledVersion})};
}
