// The wizard's sequence and the package folder, in this process: where the
// package goes, that nothing is left there or in the user's temporary folder,
// and that a folder which cannot be made safe ends the sequence with its
// warning before anything is downloaded.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "MI.PackageFolder.h"
#include "MessageBoxAnswerer.h"
#include "TestNet.h"
#include "TestTree.h"
#include "uLog.h"
#include "uMain.h"

namespace {

class TTestForm : public TfmMain {
public:
  using TfmBaseMainForm::tsInput;
};

constexpr wchar_t CHint[] = L"If you are using some antivirus program try to turn it off until download is complete.";

// The names "kv_*" in AFolder.
std::vector<std::wstring> KvEntries(const std::wstring& AFolder) {
  std::vector<std::wstring> LResult;
  WIN32_FIND_DATAW LData;
  HANDLE LFind = FindFirstFileW((AFolder + L"\\kv_*").c_str(), &LData);
  if (LFind == INVALID_HANDLE_VALUE) return LResult;
  do LResult.push_back(LData.cFileName);
  while (FindNextFileW(LFind, &LData));
  FindClose(LFind);
  std::sort(LResult.begin(), LResult.end());
  return LResult;
}

std::wstring UserTempFolder() {
  wchar_t LTemp[MAX_PATH + 1] = {};
  const DWORD LLength = GetTempPathW(MAX_PATH + 1, LTemp);
  return std::wstring(LTemp, LLength > 0 ? LLength - 1 : 0);
}

// The system's own calls, with a record of the folders made and, when
// AReparsePoint or AHoldFails is set, the fault of a case.
class TWatchedSystem : public TPackageFolderSystem {
public:
  bool ReparsePoint = false;
  bool HoldFails = false;
  std::vector<std::wstring> Created;

  bool CreateFolder(const std::wstring& AFolder, SECURITY_ATTRIBUTES& AAttributes) override {
    const bool LResult = TPackageFolderSystem::CreateFolder(AFolder, AAttributes);
    if (LResult) Created.push_back(AFolder);
    return LResult;
  }
  TScopedFileHandle HoldFolder(const std::wstring& AFolder) override {
    if (!HoldFails) return TPackageFolderSystem::HoldFolder(AFolder);
    SetLastError(ERROR_SHARING_VIOLATION);
    return TScopedFileHandle();
  }
  TPackageFolderFacts ReadFacts(HANDLE AFolder) override {
    TPackageFolderFacts LFacts = TPackageFolderSystem::ReadFacts(AFolder);
    if (ReparsePoint) LFacts.Attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return LFacts;
  }
};

class WizardPackageFolder : public testing::Test {
protected:
  static void SetUpTestSuite() { InitializeProgram(); }
  void SetUp() override {
    FServer.Answer("/setup.exe", TLoopbackAnswer::Text(404, "<html>gone</html>", "text/html"));
    FForm = std::make_unique<TTestForm>();
    FForm->Create(TMICommandLine::FromCommandLine(L"TradewellSetup.exe"));
    FForm->Show();
    FForm->Sequence().SetRetryTickInterval(1);
    FForm->Sequence().SetPackageFolderSystem(FSystem);
    FSystemTempBefore = KvEntries(TPackageFolderSystem::Windows().Parent());
    FUserTempBefore = KvEntries(UserTempFolder());
  }

  // Runs the sequence against the server; returns the warnings it showed.
  std::vector<std::wstring> RunSequence() {
    TMessageBoxAnswerer LAnswerer(GetCurrentThreadId());
    FForm->DownloadAndInstall(FServer.URL("/setup.exe"), true);
    return LAnswerer.Texts();
  }

  void ExpectNothingLeft() {
    EXPECT_EQ(FSystemTempBefore, KvEntries(TPackageFolderSystem::Windows().Parent()))
        << "left in the system's temporary folder";
    EXPECT_EQ(FUserTempBefore, KvEntries(UserTempFolder())) << "left in the user's temporary folder";
    for (const std::wstring& LFolder : FSystem.Created)
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(LFolder.c_str())) << Narrow(LFolder);
  }

  TLoopbackHttpServer FServer;
  TWatchedSystem FSystem;
  std::unique_ptr<TTestForm> FForm;
  std::vector<std::wstring> FSystemTempBefore;
  std::vector<std::wstring> FUserTempBefore;
};

}  // namespace

// The package goes into a new folder of %SystemRoot%\Temp; after the
// download's failure neither it nor anything in the user's %TEMP% is left.
TEST_F(WizardPackageFolder, DownloadGoesIntoAFolderOfTheSystemsTempFolder_NothingLeftAfterAFailure) {
  const std::vector<std::wstring> LWarnings = RunSequence();
  ASSERT_EQ(1u, FSystem.Created.size());
  const std::wstring LFolder = FSystem.Created.front();
  wchar_t LRoot[MAX_PATH] = {};
  GetEnvironmentVariableW(L"SystemRoot", LRoot, MAX_PATH);
  EXPECT_EQ(0, _wcsicmp((std::wstring(LRoot) + L"\\Temp").c_str(), FolderOf(LFolder).c_str())) << Narrow(LFolder);
  EXPECT_TRUE(std::regex_match(LFolder.substr(LFolder.find_last_of(L'\\') + 1), std::wregex(L"kv_[0-9A-F]{8}")))
      << Narrow(LFolder);
  EXPECT_EQ(1u, FServer.RequestCount());
  EXPECT_EQ(1u, LWarnings.size()) << "the download's failure";
  ExpectNothingLeft();
}

// A folder that is a reparse point or cannot be held: the warning names the
// refusal and its reason, without the antivirus advice; nothing is asked of
// the server, the wizard is back on its start page, and the log has the reason.
TEST_F(WizardPackageFolder, FolderThatCannotBeMadeSafe_WarnsWithoutTheHint_NothingDownloaded) {
  struct TRefusalCase {
    const char* Name;
    bool ReparsePoint;
    bool HoldFails;
    std::wstring Reason;
  };
  const TRefusalCase CCases[] = {
      {"a reparse point", true, false, L"It leads to another place (a reparse point)."},
      {"not held", false, true, L"It could not be held open: " + SysErrorMessage(ERROR_SHARING_VIOLATION)},
  };
  for (const TRefusalCase& LCase : CCases) {
    SCOPED_TRACE(LCase.Name);
    FSystem.ReparsePoint = LCase.ReparsePoint;
    FSystem.HoldFails = LCase.HoldFails;
    FSystem.Created.clear();
    const size_t LLogBefore = CopyLogLines().size();
    const std::vector<std::wstring> LWarnings = RunSequence();
    EXPECT_EQ(std::vector<std::wstring>{std::wstring(TPackageFolder::RefusalText) + L"\r\n" + LCase.Reason}, LWarnings);
    for (const std::wstring& LWarning : LWarnings) EXPECT_EQ(std::wstring::npos, LWarning.find(CHint));
    EXPECT_EQ(0u, FServer.RequestCount()) << "nothing downloaded";
    EXPECT_TRUE(IsWindowVisible(FForm->tsInput.btDownload)) << "back on the start page";
    const std::vector<std::wstring> LLog = CopyLogLines();
    EXPECT_TRUE(std::any_of(LLog.begin() + static_cast<std::ptrdiff_t>(LLogBefore), LLog.end(),
                            [&](const std::wstring& ALine) { return ALine.find(LCase.Reason) != std::wstring::npos; }))
        << "the reason is logged";
    ExpectNothingLeft();
  }
}
