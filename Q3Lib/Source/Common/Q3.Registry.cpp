#include "Q3.Registry.h"

#include <cwchar>

namespace {

bool IsStringType(DWORD AType) { return AType == REG_SZ || AType == REG_EXPAND_SZ; }

} // namespace

TScopedRegKey OpenRegistryKey(HKEY ARoot, const std::wstring& ASubKey, REGSAM AAccess) {
  HKEY LKey = nullptr;
  if (RegOpenKeyExW(ARoot, ASubKey.c_str(), 0, AAccess, &LKey) != ERROR_SUCCESS) return TScopedRegKey();
  return TScopedRegKey(LKey);
}

std::optional<std::wstring> ReadRegistryString(HKEY ARoot, const std::wstring& ASubKey,
                                               const std::wstring& AValueName, REGSAM AAccess) {
  TScopedRegKey LKey = OpenRegistryKey(ARoot, ASubKey, AAccess);
  if (!LKey) return std::nullopt;
  // Another writer may grow the value between asking its size and reading it.
  for (;;) {
    DWORD LType = 0;
    DWORD LSize = 0;
    if (RegQueryValueExW(LKey.Get(), AValueName.c_str(), nullptr, &LType, nullptr, &LSize) != ERROR_SUCCESS ||
        !IsStringType(LType))
      return std::nullopt;
    // One character more than stored, so a value stored without its null still ends in one.
    std::wstring LText(LSize / sizeof(wchar_t) + 1, L'\0');
    LSize = static_cast<DWORD>(LText.size() * sizeof(wchar_t));
    LONG LStatus = RegQueryValueExW(LKey.Get(), AValueName.c_str(), nullptr, &LType,
                                    reinterpret_cast<BYTE*>(LText.data()), &LSize);
    if (LStatus == ERROR_MORE_DATA) continue;
    if (LStatus != ERROR_SUCCESS || !IsStringType(LType)) return std::nullopt;
    LText.resize(wcsnlen(LText.c_str(), LSize / sizeof(wchar_t)));
    return LText;
  }
}
