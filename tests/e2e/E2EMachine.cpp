#include "E2EMachine.h"

#include <knownfolders.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Q3.Handles.h"
#include "WizardDriver.h"

namespace E2EMachine {

namespace {

struct TSnapshotTraits {
  using Handle = HANDLE;
  static Handle NullHandle() noexcept { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle H) noexcept { return H != nullptr && H != INVALID_HANDLE_VALUE; }
  static void Close(Handle H) noexcept { ::CloseHandle(H); }
};

struct TFindTraits {
  using Handle = HANDLE;
  static Handle NullHandle() noexcept { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle H) noexcept { return H != nullptr && H != INVALID_HANDLE_VALUE; }
  static void Close(Handle H) noexcept { ::FindClose(H); }
};

bool StartsWithText(const std::wstring& AText, const std::wstring& APrefix) {
  return AText.size() >= APrefix.size() &&
         CompareStringOrdinal(AText.c_str(), static_cast<int>(APrefix.size()), APrefix.c_str(),
                              static_cast<int>(APrefix.size()), TRUE) == CSTR_EQUAL;
}

bool SameText(const std::wstring& A, const std::wstring& B) { return A.size() == B.size() && StartsWithText(A, B); }

bool EndsWithText(const std::wstring& AText, const std::wstring& ASuffix) {
  return AText.size() >= ASuffix.size() && SameText(AText.substr(AText.size() - ASuffix.size()), ASuffix);
}

// Image names of the programs a scenario runs: the wizard, the stand-in, the
// downloaded package (kv_*.exe), packages the test runs itself and Inno Setup's
// second stage (*.tmp). Wine's own services may descend from a test process
// too (the virtual desktop's explorer.exe among them) and must live on.
bool IsScenarioProgram(const std::wstring& AExeName) {
  return SameText(AExeName, L"TradewellSetup.exe") || SameText(AExeName, CStandInExeName) ||
         StartsWithText(AExeName, L"kv_") || StartsWithText(AExeName, L"PrestaShop_Tradewell_setup") ||
         StartsWithText(AExeName, L"unins") || EndsWithText(AExeName, L".tmp");
}

void DeleteTree(const std::wstring& AFolder) {
  WIN32_FIND_DATAW LData;
  {
    TScopedHandle<TFindTraits> LFind(FindFirstFileW((AFolder + L"\\*").c_str(), &LData));
    if (LFind) {
      do {
        std::wstring LName = LData.cFileName;
        if (LName == L"." || LName == L"..") continue;
        std::wstring LPath = AFolder + L"\\" + LName;
        if (LData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          DeleteTree(LPath);
        } else {
          SetFileAttributesW(LPath.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(LPath.c_str());
        }
      } while (FindNextFileW(LFind.Get(), &LData));
    }
  }
  RemoveDirectoryW(AFolder.c_str());
}

// The record's file name in the scenario's temporary folder.
constexpr wchar_t CStandInRecordName[] = L"standin-record.txt";

struct TFolderEntry {
  std::wstring Name;
  bool IsFolder;
};

// The entries of AFolder (with its trailing backslash) that match APattern,
// without "." and "..".
std::vector<TFolderEntry> FolderEntries(const std::wstring& AFolder, const wchar_t* APattern) {
  std::vector<TFolderEntry> LResult;
  WIN32_FIND_DATAW LData;
  TScopedHandle<TFindTraits> LFind(FindFirstFileW((AFolder + APattern).c_str(), &LData));
  if (!LFind) return LResult;
  do {
    std::wstring LName = LData.cFileName;
    if (LName != L"." && LName != L"..")
      LResult.push_back(TFolderEntry{LName, (LData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(LFind.Get(), &LData));
  return LResult;
}

BOOL CALLBACK CollectStandInWindows(HWND AWindow, LPARAM AContext) {
  if (TWizardDriver::ClassName(AWindow) == CStandInWindowClass) {
    DWORD LProcessId = 0;
    GetWindowThreadProcessId(AWindow, &LProcessId);
    reinterpret_cast<std::vector<DWORD>*>(AContext)->push_back(LProcessId);
  }
  return TRUE;
}

struct TProcessEntry {
  DWORD ProcessId;
  DWORD ParentId;
  std::wstring ExeName;
};

std::vector<TProcessEntry> RunningProcesses() {
  std::vector<TProcessEntry> LResult;
  TScopedHandle<TSnapshotTraits> LSnapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!LSnapshot) return LResult;
  PROCESSENTRY32W LEntry{};
  LEntry.dwSize = sizeof(LEntry);
  for (BOOL LMore = Process32FirstW(LSnapshot.Get(), &LEntry); LMore; LMore = Process32NextW(LSnapshot.Get(), &LEntry))
    LResult.push_back(TProcessEntry{LEntry.th32ProcessID, LEntry.th32ParentProcessID, LEntry.szExeFile});
  return LResult;
}

bool Contains(const std::vector<DWORD>& AList, DWORD AValue) {
  return std::find(AList.begin(), AList.end(), AValue) != AList.end();
}

}  // namespace

std::wstring TempFolder() {
  wchar_t LBuffer[MAX_PATH + 1];
  DWORD LLength = GetTempPathW(MAX_PATH + 1, LBuffer);
  return std::wstring(LBuffer, LLength);
}

std::wstring ScenarioTempFolder() {
  std::wstring LFolder = TempFolder() + L"tradewell e2e\\";
  CreateDirectoryW(LFolder.c_str(), nullptr);
  return LFolder;
}

std::wstring SystemTempFolder() {
  wchar_t LBuffer[MAX_PATH + 1];
  const UINT LLength = GetSystemWindowsDirectoryW(LBuffer, MAX_PATH + 1);
  return std::wstring(LBuffer, LLength) + L"\\Temp\\";
}

std::vector<std::wstring> TempSetupFiles() {
  std::vector<std::wstring> LResult;
  for (const TFolderEntry& LEntry : FolderEntries(SystemTempFolder(), L"kv_*")) {
    if (!LEntry.IsFolder) continue;
    LResult.push_back(LEntry.Name + L"\\");
    for (const TFolderEntry& LInner : FolderEntries(SystemTempFolder() + LEntry.Name + L"\\", L"*"))
      LResult.push_back(LEntry.Name + L"\\" + LInner.Name + (LInner.IsFolder ? L"\\" : L""));
  }
  for (const TFolderEntry& LEntry : FolderEntries(ScenarioTempFolder(), L"kv_*"))
    LResult.push_back(L"%TEMP%\\" + LEntry.Name);
  return LResult;
}

void DeleteTempSetupFiles() {
  for (const std::wstring& LFolder : {SystemTempFolder(), ScenarioTempFolder()}) {
    for (const TFolderEntry& LEntry : FolderEntries(LFolder, L"kv_*")) {
      const std::wstring LPath = LFolder + LEntry.Name;
      if (LEntry.IsFolder) DeleteTree(LPath);
      else DeleteFileW(LPath.c_str());
    }
  }
}

std::vector<std::wstring> TempFolderLeftovers(const std::wstring& AFolder) {
  std::vector<std::wstring> LResult;
  std::vector<std::wstring> LFolders{L""};
  while (!LFolders.empty()) {
    const std::wstring LRelative = LFolders.back();
    LFolders.pop_back();
    for (const TFolderEntry& LEntry : FolderEntries(AFolder + LRelative, L"*")) {
      const std::wstring LPath = LRelative + LEntry.Name;
      if (LEntry.IsFolder) {
        LResult.push_back(LPath + L"\\");
        LFolders.push_back(LPath + L"\\");
      } else if (!(LRelative.empty() && SameText(LEntry.Name, CStandInRecordName))) {
        LResult.push_back(LPath);
      }
    }
  }
  return LResult;
}

std::wstring InstallFolder() {
  PWSTR LPath = nullptr;
  std::wstring LResult = L"C:\\Program Files (x86)";
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFilesX86, 0, nullptr, &LPath))) LResult = LPath;
  CoTaskMemFree(LPath);
  return LResult + L"\\Tradewell for PrestaShop";
}

std::wstring InstalledExe() { return InstallFolder() + L"\\" + CStandInExeName; }

std::optional<std::wstring> UninstallValue(const std::wstring& AName) {
  HKEY LKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, CUninstallKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &LKey) != ERROR_SUCCESS)
    return std::nullopt;
  TScopedRegKey LScopedKey(LKey);
  wchar_t LBuffer[1024];
  DWORD LSize = sizeof(LBuffer) - sizeof(wchar_t);
  DWORD LType = 0;
  if (RegQueryValueExW(LKey, AName.c_str(), nullptr, &LType, reinterpret_cast<BYTE*>(LBuffer), &LSize) !=
          ERROR_SUCCESS ||
      (LType != REG_SZ && LType != REG_EXPAND_SZ))
    return std::nullopt;
  std::wstring LValue(LBuffer, LSize / sizeof(wchar_t));
  while (!LValue.empty() && LValue.back() == L'\0') LValue.pop_back();
  return LValue;
}

void RemoveInstallation() {
  std::vector<DWORD> LStandIns;
  EnumWindows(&CollectStandInWindows, reinterpret_cast<LPARAM>(&LStandIns));
  for (const TProcessEntry& LProcess : RunningProcesses())
    if (SameText(LProcess.ExeName, CStandInExeName)) LStandIns.push_back(LProcess.ProcessId);
  for (DWORD LProcessId : LStandIns) EndProcess(LProcessId);

  DeleteTree(InstallFolder());
  HKEY LUninstall = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                    KEY_ALL_ACCESS | KEY_WOW64_32KEY, &LUninstall) == ERROR_SUCCESS) {
    TScopedRegKey LKey(LUninstall);
    std::wstring LSubKey = std::wstring(CAppId) + L"_is1";
    RegDeleteTreeW(LUninstall, LSubKey.c_str());
  }
}

void PlantUninstallKey(const std::optional<std::wstring>& AAppPath,
                       const std::optional<std::wstring>& ADisplayVersion) {
  HKEY LKey = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, CUninstallKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                      &LKey, nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot create the uninstall key");
  TScopedRegKey LScopedKey(LKey);
  const std::pair<const wchar_t*, const std::optional<std::wstring>*> LValues[] = {
      {L"Inno Setup: App Path", &AAppPath}, {L"DisplayVersion", &ADisplayVersion}};
  for (const auto& [LName, LValue] : LValues) {
    if (!*LValue) continue;
    const auto LBytes = static_cast<DWORD>(((*LValue)->size() + 1) * sizeof(wchar_t));
    if (RegSetValueExW(LKey, LName, 0, REG_SZ, reinterpret_cast<const BYTE*>((*LValue)->c_str()), LBytes) !=
        ERROR_SUCCESS)
      throw std::runtime_error("cannot write a value of the uninstall key");
  }
}

void PlantInstalledExe(const std::wstring& ASourceExe) {
  std::wstring LFolder = InstallFolder();
  // The parent, Program Files (x86), is there in every prefix.
  if (!CreateDirectoryW(LFolder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    throw std::runtime_error("cannot create the install folder, error " + std::to_string(GetLastError()));
  if (!CopyFileW(ASourceExe.c_str(), InstalledExe().c_str(), FALSE))
    throw std::runtime_error("cannot copy the application, error " + std::to_string(GetLastError()));
}

void EndScenarioProcesses(const std::vector<DWORD>& ARoots) {
  const DWORD LSelf = GetCurrentProcessId();
  std::vector<DWORD> LFamily = ARoots;
  LFamily.push_back(LSelf);
  const std::vector<TProcessEntry> LProcesses = RunningProcesses();
  // Parents come and go: grow the family until no running process joins it.
  for (bool LGrown = true; LGrown;) {
    LGrown = false;
    for (const TProcessEntry& LProcess : LProcesses)
      if (!Contains(LFamily, LProcess.ProcessId) && Contains(LFamily, LProcess.ParentId)) {
        LFamily.push_back(LProcess.ProcessId);
        LGrown = true;
      }
  }
  for (const TProcessEntry& LProcess : LProcesses)
    if (LProcess.ProcessId != LSelf && Contains(LFamily, LProcess.ProcessId) && IsScenarioProgram(LProcess.ExeName))
      EndProcess(LProcess.ProcessId);
}

std::vector<DWORD> ProcessesNamed(const std::wstring& AExeName) {
  std::vector<DWORD> LResult;
  for (const TProcessEntry& LProcess : RunningProcesses())
    if (SameText(LProcess.ExeName, AExeName)) LResult.push_back(LProcess.ProcessId);
  return LResult;
}

bool EndProcess(DWORD AProcessId) {
  TScopedKernelHandle LProcess(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, AProcessId));
  if (!LProcess) return false;
  TerminateProcess(LProcess.Get(), 255);
  WaitForSingleObject(LProcess.Get(), 10000);
  return true;
}

std::optional<DWORD> RunAndWait(const std::wstring& ACommandLine, int ATimeoutMs) {
  std::wstring LCommandLine = ACommandLine;
  STARTUPINFOW LStartup{};
  LStartup.cb = sizeof(LStartup);
  PROCESS_INFORMATION LInfo{};
  if (!CreateProcessW(nullptr, LCommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &LStartup, &LInfo))
    return std::nullopt;
  TScopedKernelHandle LProcess(LInfo.hProcess);
  TScopedKernelHandle LThread(LInfo.hThread);
  if (WaitForSingleObject(LProcess.Get(), static_cast<DWORD>(ATimeoutMs)) != WAIT_OBJECT_0) {
    TerminateProcess(LProcess.Get(), 255);
    return std::nullopt;
  }
  DWORD LExitCode = 0;
  GetExitCodeProcess(LProcess.Get(), &LExitCode);
  return LExitCode;
}

bool FileExists(const std::wstring& APath) {
  DWORD LAttributes = GetFileAttributesW(APath.c_str());
  return LAttributes != INVALID_FILE_ATTRIBUTES && !(LAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ReadFileBytes(const std::wstring& APath) {
  TScopedFileHandle LFile(CreateFileW(APath.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!LFile) throw std::runtime_error("cannot open a file, error " + std::to_string(GetLastError()));
  LARGE_INTEGER LSize{};
  GetFileSizeEx(LFile.Get(), &LSize);
  std::string LBytes(static_cast<size_t>(LSize.QuadPart), '\0');
  DWORD LRead = 0;
  if (!LBytes.empty() && (!ReadFile(LFile.Get(), LBytes.data(), static_cast<DWORD>(LBytes.size()), &LRead, nullptr) ||
                          LRead != LBytes.size()))
    throw std::runtime_error("cannot read a file, error " + std::to_string(GetLastError()));
  return LBytes;
}

// ---------------------------------------------------------------------------
// TStandInRecord

namespace {
constexpr wchar_t CStandInKey[] = L"Software\\TradewellStandIn";
constexpr wchar_t CStandInLogValue[] = L"TRADEWELL_STANDIN_LOG";
}  // namespace

TStandInRecord::TStandInRecord() : FPath(ScenarioTempFolder() + CStandInRecordName) {
  DeleteFileW(FPath.c_str());
  const LSTATUS LStatus =
      RegSetKeyValueW(HKEY_CURRENT_USER, CStandInKey, CStandInLogValue, REG_SZ, FPath.c_str(),
                      static_cast<DWORD>((FPath.size() + 1) * sizeof(wchar_t)));
  if (LStatus != ERROR_SUCCESS) throw std::runtime_error("cannot publish the stand-in's record path");
}

TStandInRecord::~TStandInRecord() { RegDeleteKeyValueW(HKEY_CURRENT_USER, CStandInKey, CStandInLogValue); }

std::vector<std::string> TStandInRecord::Lines() const {
  std::vector<std::string> LResult;
  if (!FileExists(FPath)) return LResult;
  std::string LText = ReadFileBytes(FPath);
  size_t LStart = 0;
  while (LStart < LText.size()) {
    size_t LEnd = LText.find('\n', LStart);
    // A line still being written has no line end yet: leave it for the next read.
    if (LEnd == std::string::npos) break;
    std::string LLine = LText.substr(LStart, LEnd - LStart);
    if (!LLine.empty() && LLine.back() == '\r') LLine.pop_back();
    LResult.push_back(LLine);
    LStart = LEnd + 1;
  }
  return LResult;
}

std::string TStandInRecord::LineStartingWith(const std::string& APrefix) const {
  for (const std::string& LLine : Lines())
    if (LLine.compare(0, APrefix.size(), APrefix) == 0) return LLine;
  return std::string();
}

std::string TStandInRecord::WaitForLineStartingWith(const std::string& APrefix, int ATimeoutMs) const {
  std::string LResult;
  TWizardDriver::WaitFor([&] { return !(LResult = LineStartingWith(APrefix)).empty(); }, ATimeoutMs);
  return LResult;
}

std::vector<DWORD> TStandInRecord::ProcessIds() const {
  std::vector<DWORD> LResult;
  for (const std::string& LLine : Lines())
    if (LLine.rfind("started ", 0) == 0 || LLine.rfind("launched-update ", 0) == 0)
      LResult.push_back(static_cast<DWORD>(std::stoul(LLine.substr(LLine.rfind(' ') + 1))));
  return LResult;
}

}  // namespace E2EMachine
