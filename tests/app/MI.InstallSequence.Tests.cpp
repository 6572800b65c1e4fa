// The install sequence on its own, without a window: each way a run can end,
// as its observer sees it and as its outcome tells it, against a package
// server on the loopback, and nothing left in the package folders afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "SystemErrorText.h"
#include "MI.InstallSequence.h"
#include "Q3.Controls.h"
#include "Q3.SysUtils.h"
#include "TestNet.h"
#include "TestTree.h"
#include "uMain.h"

namespace {

constexpr wchar_t CHint[] = L"If you are using some antivirus program try to turn it off until download is complete.";
constexpr wchar_t CUntrusted[] =
    L"The downloaded installer does not carry a valid signature of the publisher, so it was not run.";

std::wstring WithHint(const std::wstring& AText) { return AText + L"\r\n" + CHint; }

std::string TrustFixture(const wchar_t* AName) {
  return ReadTestFile(BuildTreeFolder() + L"\\trust-fixtures\\" + AName);
}

// What the sequence told, in order: pages, texts, retry seconds and whether
// data came; the user has cancelled once CancelAfter reports have come (never
// at -1), and the Cancel buttons say so from the start then.
class TRecordingObserver : public IInstallObserver {
public:
  std::vector<std::wstring> Told;
  int CancelAfter = -1;
  int Reports = 0;
  // Raised by the first text shown, when set: the window cannot show it.
  std::function<void()> TextFault;

  void ShowPage(TSequencePage APage) override {
    Told.push_back(APage == TSequencePage::spDownload ? L"page:download" : L"page:install");
  }
  void ShowText(const std::wstring& AText) override {
    Told.push_back(L"text:" + AText);
    if (TextFault) std::exchange(TextFault, nullptr)();
  }
  void ShowProgress(int64_t, int64_t) override {
    ++Reports;
    if (Told.back() != L"progress") Told.push_back(L"progress");
  }
  void ShowRetrySeconds(int ASeconds) override {
    ++Reports;
    Told.push_back(L"retry:" + std::to_wstring(ASeconds));
  }
  bool CancelRequested() override { return CancelAfter >= 0 && Reports >= CancelAfter; }
};

// The system's package folders, recorded; a fault of a case when set.
class TRecordingFolders : public TPackageFolderSystem {
public:
  std::vector<std::wstring> Created;
  std::function<void()> Fault;

  std::wstring Parent() override {
    if (Fault) Fault();
    return TPackageFolderSystem::Parent();
  }
  bool CreateFolder(const std::wstring& AFolder, SECURITY_ATTRIBUTES& AAttributes) override {
    const bool LResult = TPackageFolderSystem::CreateFolder(AFolder, AAttributes);
    if (LResult) Created.push_back(AFolder);
    return LResult;
  }
};

struct TOutcomeCase {
  const char* Name;
  // The package server's answer (none: nothing listens).
  std::function<TLoopbackAnswer()> Answer;
  std::function<void()> FolderFault;
  TInstallResult Result;
  std::wstring Message;
  // What the observer was told, from the first report on.
  std::vector<std::wstring> Told;
  int CancelAfter = -1;
  std::function<void()> TextFault = nullptr;
};

TLoopbackAnswer Package(const std::string& ABytes) {
  return TLoopbackAnswer::Text(200, ABytes, "application/octet-stream");
}

class InstallSequenceOutcome : public testing::TestWithParam<TOutcomeCase> {
protected:
  static void SetUpTestSuite() { InitializeProgram(); }
};

}  // namespace

TEST_P(InstallSequenceOutcome, TellsTheObserverAndEndsAsItShould) {
  const TOutcomeCase& LCase = GetParam();
  TLoopbackHttpServer LServer;
  std::wstring LUrl = L"http://127.0.0.1:" + std::to_wstring(UnusedLoopbackPort()) + L"/setup.exe";
  if (LCase.Answer) {
    LServer.Answer("/setup.exe", LCase.Answer());
    LUrl = LServer.URL("/setup.exe");
  }
  TRecordingObserver LObserver;
  LObserver.CancelAfter = LCase.CancelAfter;
  LObserver.TextFault = LCase.TextFault;
  TRecordingFolders LFolders;
  LFolders.Fault = LCase.FolderFault;
  TInstallSequence LSequence(LObserver);
  LSequence.SetPackageFolderSystem(LFolders);
  LSequence.SetRetryTickInterval(1);
  // A signed copy of this exe plays the setup: it runs no test and ends.
  SetEnvironmentVariableW(L"GTEST_FILTER", L"NoTestAtAll");
  TButton LCancel, LCancelMarq;
  if (LCase.CancelAfter >= 0) {
    LCancel.SetModalResult(mrCancel);
    LCancelMarq.SetModalResult(mrCancel);
  }
  const TInstallOutcome LOutcome =
      LSequence.Run({LUrl, false, &LCancel, &LCancelMarq, L"PrestaShop_Tradewell.exe"});
  SetEnvironmentVariableW(L"GTEST_FILTER", nullptr);

  EXPECT_EQ(LCase.Result, LOutcome.Result);
  EXPECT_EQ(LCase.Message, LOutcome.Message);
  EXPECT_FALSE(LSequence.Running());
  // Retry seconds beyond the first are collapsed: a tick of 1 ms may skip one.
  std::vector<std::wstring> LTold;
  for (const std::wstring& LLine : LObserver.Told)
    if (!LLine.starts_with(L"retry:") || LTold.empty() || !LTold.back().starts_with(L"retry:")) LTold.push_back(LLine);
  EXPECT_EQ(LCase.Told, LTold);
  for (const std::wstring& LFolder : LFolders.Created)
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(LFolder.c_str())) << "left behind: " << LFolder;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallSequenceOutcome,
    testing::Values(
        TOutcomeCase{"Installed", [] { return Package(TrustFixture(L"app_tests.signed.exe")); }, nullptr,
                     TInstallResult::irInstalled, L"",
                     {L"page:download", L"text:Downloading", L"progress", L"text:Installing", L"page:install"}},
        TOutcomeCase{"NotFoundHtmlPage",
                     [] { return TLoopbackAnswer::Text(404, "<html>Not Found</html>", "text/html"); }, nullptr,
                     TInstallResult::irFailed, WithHint(L"Unable to download installer."),
                     {L"page:download", L"text:Downloading", L"progress"}},
        TOutcomeCase{"ServerErrorLine",
                     [] { return TLoopbackAnswer::Text(200, "error|The link has expired|\r\n", "text/plain"); },
                     nullptr, TInstallResult::irFailed, WithHint(L"The link has expired"),
                     {L"page:download", L"text:Downloading", L"progress"}},
        TOutcomeCase{"UnsignedPackage", [] { return Package(TrustFixture(L"unsigned.exe")); }, nullptr,
                     TInstallResult::irFailed, CUntrusted, {L"page:download", L"text:Downloading", L"progress"}},
        TOutcomeCase{"StrangersPackage", [] { return Package(TrustFixture(L"stranger.exe")); }, nullptr,
                     TInstallResult::irFailed, CUntrusted, {L"page:download", L"text:Downloading", L"progress"}},
        TOutcomeCase{"SetupThatCannotStart", [] { return Package(TrustFixture(L"unstartable.exe")); }, nullptr,
                     TInstallResult::irFailed, SystemErrorText(ERROR_BAD_EXE_FORMAT),
                     {L"page:download", L"text:Downloading", L"progress", L"text:Installing", L"page:install"}},
        TOutcomeCase{"ConnectionRefused", nullptr, nullptr, TInstallResult::irFailed,
                     WithHint(L"A connection with the server could not be established (error 12029)"),
                     {L"page:download", L"text:Downloading", L"retry:30"}},
        TOutcomeCase{"CancelledInTheRetryWindow", nullptr, nullptr, TInstallResult::irCancelled, L"",
                     {L"page:download", L"text:Downloading"}, 0},
        TOutcomeCase{"FolderThatCannotBeHeld", [] { return Package("x"); },
                     [] { throw EPackageFolder(TPackageFolder::RefusalText); }, TInstallResult::irFailed,
                     TPackageFolder::RefusalText, {L"page:download"}},
        TOutcomeCase{"WindowThatCannotShowTheProgress", [] { return Package("x"); }, nullptr,
                     TInstallResult::irFailed, SystemErrorText(ERROR_NOT_ENOUGH_MEMORY),
                     {L"page:download", L"text:Downloading"}, -1,
                     [] { RaiseLastOSError(ERROR_NOT_ENOUGH_MEMORY); }}),
    [](const testing::TestParamInfo<TOutcomeCase>& AInfo) { return std::string(AInfo.param.Name); });
