// The wizard's sequence runs the package it checked: between the checks and
// the start of the setup, another process tries to replace, move and delete
// the package and to move its folder, and the setup that runs is still the
// signed one. A signed copy of this exe (made at build time) plays the setup.
// The sequence's attacks stay out of the test's own process: it runs in a child.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "LoopbackHttpServer.h"
#include "MI.PackageFolder.h"
#include "MessageBoxAnswerer.h"
#include "Q3.Handles.h"
#include "TestTree.h"
#include "uInstallManager.h"
#include "uMain.h"

namespace {

constexpr wchar_t CRecordVar[] = L"TRADEWELL_TEST_SETUP_RECORD";

void WriteText(const std::wstring& APath, const std::wstring& AText) {
  TScopedFileHandle LFile(CreateFileW(APath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD LWritten = 0;
  WriteFile(LFile.Get(), AText.data(), static_cast<DWORD>(AText.size() * sizeof(wchar_t)), &LWritten, nullptr);
}

std::wstring ReadText(const std::wstring& APath) {
  const std::string LBytes = ReadTestFile(APath);
  return std::wstring(reinterpret_cast<const wchar_t*>(LBytes.data()), LBytes.size() / sizeof(wchar_t));
}

bool Exists(const std::wstring& APath) { return GetFileAttributesW(APath.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The folder of the files that the test and its child processes share.
std::wstring WorkFolder() {
  wchar_t LTemp[MAX_PATH];
  GetTempPathW(MAX_PATH, LTemp);
  return std::wstring(LTemp) + L"tradewell-package-swap";
}

constexpr wchar_t CSequenceVar[] = L"TRADEWELL_TEST_SWAP_SEQUENCE";

bool Has(const wchar_t* AVariable) { return GetEnvironmentVariableW(AVariable, nullptr, 0) > 0; }

}  // namespace

// Not a test of its own: the setup package, a signed copy of this exe, records
// its command line and its folder and ends.
TEST(PackageSwapSetup, RecordsHowItRan) {
  wchar_t LRecord[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(CRecordVar, LRecord, MAX_PATH)) GTEST_SKIP() << "runs only as the setup of PackageSwap";
  wchar_t LFolder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, LFolder);
  WriteText(LRecord, std::wstring(GetCommandLineW()) + L"\n" + LFolder);
  ExitProcess(0);
}

// Paths the test and its child processes share.
struct TSwapFiles {
  std::wstring Signed = BuildTreeFolder() + L"\\trust-fixtures\\app_tests.signed.exe";
  std::wstring Work = WorkFolder();
  std::wstring Record = Work + L"\\setup.txt";
  std::wstring Seen = Work + L"\\seen.txt";
  std::wstring Imposter = Work + L"\\imposter.exe";
  std::wstring Log = Work + L"\\child.log";
};

// Not a test of its own: the wizard's install from the package server to the
// end of the process, with the attacks of another process where the sequence's
// seam lets them in: after the checks, before the setup starts.
TEST(PackageSwapSequence, Child) {
  if (!Has(CSequenceVar)) GTEST_SKIP() << "runs only as the child of PackageSwap";
  const TSwapFiles LFiles;
  InitializeProgram();
  const std::string LPackage = ReadTestFile(LFiles.Signed);
  TLoopbackHttpServer LServer;
  LServer.Answer("/setup.exe", TLoopbackAnswer::Text(200, LPackage, "application/octet-stream"));
  SetEnvironmentVariableW(L"GTEST_FILTER", L"PackageSwapSetup.*");
  SetEnvironmentVariableW(CRecordVar, LFiles.Record.c_str());
  auto LForm = std::make_unique<TfmMain>();
  LForm->Create(TMICommandLine::FromCommandLine(L"TradewellSetup.exe"));
  LForm->Show();
  LForm->Sequence().SetBeforeSetupStart([&](const std::wstring& AFileName) {
    const std::wstring LFolder = FolderOf(AFileName);
    for (const std::wstring& LAttack :
         {L"copy /y \"" + LFiles.Imposter + L"\" \"" + AFileName + L"\"",
          L"move /y \"" + LFiles.Imposter + L"\" \"" + AFileName + L"\"", L"del /f /q \"" + AFileName + L"\"",
          L"move /y \"" + AFileName + L"\" \"" + AFileName + L".old\"",
          L"move \"" + LFolder + L"\" \"" + LFolder + L".old\""})
      RunAndWait(L"cmd.exe /c " + LAttack + L" >nul 2>nul");
    WriteText(LFiles.Seen, AFileName + L"\n" + (ReadTestFile(AFileName) == LPackage ? L"unchanged" : L"changed"));
  });
  // A failure's warning is answered, and the sequence returns.
  TMessageBoxAnswerer LAnswerer(GetCurrentThreadId());
  LForm->DownloadAndInstall(LServer.URL("/setup.exe"), true);
  // After an install the wizard's loop ends with the program's exit code.
  MSG LQuit;
  if (PeekMessageW(&LQuit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) ExitProcess(static_cast<UINT>(LQuit.wParam));
  for (const std::wstring& LText : LAnswerer.Texts()) fprintf(stderr, "warning: %ls\n", LText.c_str());
  ExitProcess(2);
}

TEST(PackageSwap, SetupThatRunsIsTheCheckedOneWhateverAnotherProcessDoes) {
  const TSwapFiles LFiles;
  ASSERT_TRUE(Exists(LFiles.Signed)) << "the build signs a copy of this exe";
  CreateDirectoryW(LFiles.Work.c_str(), nullptr);
  DeleteFileW(LFiles.Record.c_str());
  DeleteFileW(LFiles.Seen.c_str());
  // A program that records nothing: if it ran instead, the record would be missing.
  CopyFileW(L"C:\\windows\\system32\\hostname.exe", LFiles.Imposter.c_str(), FALSE);

  EXPECT_EQ(0u, RunTestInChild(L"PackageSwapSequence.Child", CSequenceVar, LFiles.Log))
      << "the wizard ends with 0 after a successful install: " << ReadTestFile(LFiles.Log);

  const std::wstring LSeenText = ReadText(LFiles.Seen);
  const std::wstring LPackage = LSeenText.substr(0, LSeenText.find(L'\n'));
  EXPECT_EQ(LPackage + L"\nunchanged", LSeenText) << "the attacks changed the package";
  EXPECT_TRUE(std::regex_match(LPackage, std::wregex(LR"(.*\\kv_([0-9A-F]+)\\kv_\1\.exe)"))) << ReadTestFile(LFiles.Seen);
  EXPECT_EQ(0, _wcsicmp(TPackageFolderSystem::Windows().Parent().c_str(), FolderOf(FolderOf(LPackage)).c_str()))
      << "in the system's temporary folder, not the user's";
  EXPECT_EQ(L"\"" + LPackage + L"\" /VERYSILENT\n" + FolderOf(LPackage), ReadText(LFiles.Record))
      << "the signed setup ran, from its folder";
  EXPECT_FALSE(Exists(FolderOf(LPackage))) << "the package folder is removed";
  EXPECT_FALSE(Exists(FolderOf(LPackage) + L".old"));
  for (const std::wstring& LFile : {LFiles.Record, LFiles.Seen, LFiles.Imposter, LFiles.Log}) DeleteFileW(LFile.c_str());
  RemoveDirectoryW(LFiles.Work.c_str());
}
