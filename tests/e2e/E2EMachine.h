#pragma once
// The machine as end-to-end scenarios see it and leave it: the installed
// application (folder, uninstall key), the wizard's package folders in the
// system's temporary folder, the scenario's own temporary folder, the
// stand-in's record file and leftover processes of the scenario. Test thread
// only.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace E2EMachine {

// Inno Setup application id of the product and its uninstall key below HKLM
// (32-bit view).
inline constexpr wchar_t CAppId[] = L"{A07B5EA3-DA77-42CB-A8F6-2813B36BDDB6}";
inline constexpr wchar_t CUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{A07B5EA3-DA77-42CB-A8F6-2813B36BDDB6}_is1";
inline constexpr wchar_t CStandInExeName[] = L"PrestaShop_Tradewell.exe";
inline constexpr wchar_t CStandInWindowClass[] = L"TradewellStandInWindow";

// GetTempPathW of the test process, with its trailing backslash.
std::wstring TempFolder();
// The temporary folder that scenarios hand to the wizard (TMP and TEMP), so
// that its package files are told apart from those of other test programs; its
// name has a blank, as many users' folders do. Created on first use; with its
// trailing backslash.
std::wstring ScenarioTempFolder();
// The system's temporary folder (%SystemRoot%\Temp, with its trailing
// backslash), where the wizard makes its package folders.
std::wstring SystemTempFolder();
// What the wizard has of its packages on the disk: the folders "kv_*" of the
// system's temporary folder (with a trailing backslash) and what they hold,
// as paths relative to that folder, and the entries "kv_*" of the scenario's
// temporary folder, where none belongs, as "%TEMP%\<name>".
std::vector<std::wstring> TempSetupFiles();
// Deletes all of those with everything they hold.
void DeleteTempSetupFiles();
// Everything in AFolder (with its trailing backslash; by default the
// scenario's temporary folder), at any depth, but the stand-in's record: paths
// relative to the folder, folders with a trailing backslash. What a scenario
// leaves behind.
std::vector<std::wstring> TempFolderLeftovers(const std::wstring& AFolder = ScenarioTempFolder());

// "<Program Files (x86)>\Tradewell for PrestaShop", where a 32-bit package installs.
std::wstring InstallFolder();
// InstallFolder() + "\PrestaShop_Tradewell.exe".
std::wstring InstalledExe();
// A string value of the uninstall key; nullopt when the key or value is missing.
std::optional<std::wstring> UninstallValue(const std::wstring& AName);
// Ends every running stand-in, then deletes the install folder and the
// uninstall key, so a scenario starts with nothing installed.
void RemoveInstallation();
// Plants what an installation leaves for the wizard to find: the uninstall key
// (32-bit view), with "Inno Setup: App Path" = AAppPath when one is given and
// "DisplayVersion" = ADisplayVersion when one is given.
// Throws std::runtime_error when the key cannot be written.
void PlantUninstallKey(const std::optional<std::wstring>& AAppPath,
                       const std::optional<std::wstring>& ADisplayVersion = std::nullopt);
// Copies ASourceExe to InstalledExe(), creating the install folder. Throws
// std::runtime_error when it cannot.
void PlantInstalledExe(const std::wstring& ASourceExe);

// Ends, by process id, the scenario's programs (wizards, stand-ins, the setup
// packages they ran) that descend from one of ARoots (the processes a scenario
// started or attached to, which may have ended already) or from the calling
// process. Never the calling process, Wine's services, nor anything started by
// other test programs.
void EndScenarioProcesses(const std::vector<DWORD>& ARoots);
// Ids of the running processes whose image name is AExeName (case-insensitive).
std::vector<DWORD> ProcessesNamed(const std::wstring& AExeName);
// Terminates AProcessId and waits up to 10 s for it; false when it cannot be opened.
bool EndProcess(DWORD AProcessId);

// Runs ACommandLine and waits up to ATimeoutMs; its exit code, nullopt on
// time-out (the process is then ended) or when it cannot start.
std::optional<DWORD> RunAndWait(const std::wstring& ACommandLine, int ATimeoutMs);

bool FileExists(const std::wstring& APath);
// The whole file; throws std::runtime_error when it cannot be read.
std::string ReadFileBytes(const std::wstring& APath);

// The stand-in's record file: one event per line.
class TStandInRecord {
public:
  // A fresh record file in the scenario's temporary folder (an old one is
  // deleted), also published under HKCU\Software\TradewellStandIn for the
  // instances that the desktop's shell starts with its own environment.
  TStandInRecord();
  // Withdraws the published path; the file stays for the scenario to read.
  ~TStandInRecord();
  TStandInRecord(const TStandInRecord&) = delete;
  TStandInRecord& operator=(const TStandInRecord&) = delete;
  // The path to hand over in TRADEWELL_STANDIN_LOG.
  const std::wstring& Path() const noexcept { return FPath; }
  // Every line written so far, without line ends; empty when there is no file.
  std::vector<std::string> Lines() const;
  // The first line that begins with APrefix; empty when there is none.
  std::string LineStartingWith(const std::string& APrefix) const;
  // Waits for such a line; empty after ATimeoutMs.
  std::string WaitForLineStartingWith(const std::string& APrefix, int ATimeoutMs) const;
  // Process ids of every "started <version> <pid>" and "launched-update <pid>" line.
  std::vector<DWORD> ProcessIds() const;

private:
  std::wstring FPath;
};

}  // namespace E2EMachine
