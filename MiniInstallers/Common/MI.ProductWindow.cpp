#include "MI.ProductWindow.h"

#include "Q3.Handles.h"
#include "Q3.Registry.h"
#include "Q3.SysUtils.h"

namespace {

// The full path of the executable of process AProcessId; empty when the
// process is gone or may not be queried.
std::wstring ProcessImageName(DWORD AProcessId) {
  TScopedKernelHandle LProcess(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, AProcessId));
  if (!LProcess) return std::wstring();
  // Paths of the system are at most 32767 characters, the prefix included.
  std::wstring LPath(32768, L'\0');
  DWORD LLength = static_cast<DWORD>(LPath.size());
  if (!QueryFullProcessImageNameW(LProcess.Get(), 0, LPath.data(), &LLength)) return std::wstring();
  LPath.resize(LLength);
  return LPath;
}

// A string value of the product's Inno Setup uninstall key, which a 32-bit
// setup writes in the 32-bit view.
std::optional<std::wstring> UninstallValue(const std::wstring& AInnoSetupAppID, const wchar_t* AValueName) {
  const std::wstring LKeyName =
      Format(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s_is1", {AInnoSetupAppID});
  return ReadRegistryString(HKEY_LOCAL_MACHINE, LKeyName, AValueName, KEY_READ | KEY_WOW64_32KEY);
}

} // namespace

std::wstring InstalledProductExe(const std::wstring& AInnoSetupAppID, const std::wstring& AExeName) {
  const std::optional<std::wstring> LFolder = UninstallValue(AInnoSetupAppID, L"Inno Setup: App Path");
  if (!LFolder) return std::wstring();
  return *LFolder + L"\\" + AExeName;
}

std::wstring InstalledProductVersion(const std::wstring& AInnoSetupAppID) {
  return UninstallValue(AInnoSetupAppID, L"DisplayVersion").value_or(std::wstring());
}

HWND WindowOfArgument(int32_t AValue) { return reinterpret_cast<HWND>(static_cast<intptr_t>(AValue)); }

bool IsProductMainWindow(HWND AWindow, const std::wstring& AProductExe) {
  if (!AWindow || AWindow == HWND_BROADCAST || AProductExe.empty()) return false;
  if (!IsWindow(AWindow) || GetAncestor(AWindow, GA_ROOT) != AWindow) return false;
  DWORD LProcessId = 0;
  if (!GetWindowThreadProcessId(AWindow, &LProcessId) || LProcessId == GetCurrentProcessId()) return false;
  const std::wstring LImage = ProcessImageName(LProcessId);
  return !LImage.empty() &&
         CompareStringOrdinal(LImage.c_str(), static_cast<int>(LImage.size()), AProductExe.c_str(),
                              static_cast<int>(AProductExe.size()), TRUE) == CSTR_EQUAL;
}
