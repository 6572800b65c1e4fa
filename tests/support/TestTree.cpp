/*
 * Finds the build tree from the running exe's own path, reads whole files, reruns this exe for
 * chosen tests and maps the product exe for header checks.
 */
#include "TestTree.h"

#include "Q3.Utils.h"

// Without a backslash the search gives npos, and the whole text comes back.
std::wstring FolderOf(const std::wstring& APath) { return APath.substr(0, APath.find_last_of(L'\\')); }

// The first call drops the exe name, the second its folder: C:\b\tests\t.exe gives C:\b.
std::wstring BuildTreeFolder() { return FolderOf(FolderOf(ApplicationExeName())); }

std::wstring ProductExe() { return BuildTreeFolder() + L"\\TradewellSetup.exe"; }

std::string ReadTestFile(const std::wstring& APath) {
  TScopedFileHandle LFile(CreateFileW(APath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!LFile) return "<missing>";
  std::string LBytes(GetFileSize(LFile.Get(), nullptr), '\0');
  DWORD LRead = 0;
  ReadFile(LFile.Get(), LBytes.data(), static_cast<DWORD>(LBytes.size()), &LRead, nullptr);
  LBytes.resize(LRead);
  return LBytes;
}

DWORD RunTestInChild(const std::wstring& AFilter, const wchar_t* AVariable, const std::wstring& ALog) {
  // The child can write to the log only through an inheritable handle, hence TRUE here and in
  // CreateProcessW.
  SECURITY_ATTRIBUTES LInherit{sizeof(LInherit), nullptr, TRUE};
  TScopedFileHandle LOutput(CreateFileW(ALog.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &LInherit, CREATE_ALWAYS, 0, nullptr));
  STARTUPINFOW LStartup{};
  LStartup.cb = sizeof(LStartup);
  LStartup.dwFlags = STARTF_USESTDHANDLES;
  LStartup.hStdOutput = LOutput.Get();
  LStartup.hStdError = LOutput.Get();
  // Not const, because CreateProcessW may write into this buffer.
  std::wstring LCommandLine = L"\"" + ApplicationExeName() + L"\" --gtest_filter=" + AFilter;
  // The child gets a copy of this environment when it is created, so the variable can be removed
  // straight after.
  SetEnvironmentVariableW(AVariable, L"1");
  PROCESS_INFORMATION LInfo{};
  const BOOL LStarted =
      CreateProcessW(nullptr, LCommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &LStartup, &LInfo);
  SetEnvironmentVariableW(AVariable, nullptr);
  if (!LStarted) return GetLastError();
  TScopedKernelHandle LProcess(LInfo.hProcess);
  TScopedKernelHandle LThread(LInfo.hThread);
  WaitForSingleObject(LProcess.Get(), 120000);
  DWORD LExitCode = STILL_ACTIVE;
  GetExitCodeProcess(LProcess.Get(), &LExitCode);
  return LExitCode;
}

void TProductImageTest::SetUp() {
  FModule.Reset(LoadLibraryExW(ProductExe().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
  ASSERT_TRUE(FModule) << "build the TradewellSetup target first";
  // The module handle is the image's base address, and e_lfanew is the offset from there to the NT
  // headers. Both pointers hold only while FModule keeps the image mapped.
  FBase = reinterpret_cast<const BYTE*>(FModule.Get());
  FHeaders =
      reinterpret_cast<const IMAGE_NT_HEADERS32*>(FBase + reinterpret_cast<const IMAGE_DOS_HEADER*>(FBase)->e_lfanew);
}
