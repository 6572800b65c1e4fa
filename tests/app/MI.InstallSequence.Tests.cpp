// The install sequence on its own, without a window: each way a run can end,
// as its observer sees it and as its outcome tells it, against a package
// server on the loopback, and nothing left in the package folders afterwards;
// and when an update asks the running product to close.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "SystemErrorText.h"
#include "TempFolder.h"
#include "MI.InstallSequence.h"
#include "Q3.Classes.h"
#include "Q3.Controls.h"
#include "Q3.Handles.h"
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
  // Runs when the install page shows, when set.
  std::function<void()> OnInstallPage;

  void ShowPage(TSequencePage APage) override {
    Told.push_back(APage == TSequencePage::spDownload ? L"page:download" : L"page:install");
    if (APage == TSequencePage::spInstall && OnInstallPage) OnInstallPage();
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

// An update's request to the running product to close: only once the package
// is ready to run, then the setup waits for the product's process.
namespace {

constexpr DWORD CStepMs = 20000;

// Waits, dispatching this thread's messages, until ACondition holds or
// ATimeoutMs has passed; returns whether it holds.
bool WaitUntil(const std::function<bool()>& ACondition, DWORD ATimeoutMs) {
  static TScopedKernelHandle LNever(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const DWORD LStart = GetTickCount();
  while (!ACondition()) {
    if (GetTickCount() - LStart > ATimeoutMs) return false;
    WaitDispatching(LNever.Get(), 20);
  }
  return true;
}

// The installed product as an update finds it: the stand-in application in a
// process of its own with its main window, and the record it keeps.
class TRunningProduct {
public:
  TRunningProduct() : FRecord(FFolder.Path() + L"\\record.txt") {
    // The stand-in takes its record's path from its environment, and has no
    // setup to start when asked for an update.
    SetEnvironmentVariableW(L"TRADEWELL_STANDIN_LOG", FRecord.c_str());
    SetEnvironmentVariableW(L"TRADEWELL_SETUP_EXE", nullptr);
    std::wstring LCommandLine = L"\"" + BuildTreeFolder() + L"\\trust-fixtures\\unsigned.exe\"";
    STARTUPINFOW LStartup{};
    LStartup.cb = sizeof(LStartup);
    PROCESS_INFORMATION LInfo{};
    const BOOL LStarted = CreateProcessW(nullptr, LCommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                         &LStartup, &LInfo);
    SetEnvironmentVariableW(L"TRADEWELL_STANDIN_LOG", nullptr);
    if (!LStarted) return;
    FProcess.Reset(LInfo.hProcess);
    TScopedKernelHandle LThread(LInfo.hThread);
    WaitUntil([&] { return (FWindow = WindowOf(LInfo.dwProcessId)) != nullptr; }, CStepMs);
  }
  ~TRunningProduct() {
    if (FProcess && IsWorking(FProcess.Get())) {
      TerminateProcess(FProcess.Get(), 0);
      WaitForSingleObject(FProcess.Get(), CStepMs);
    }
  }
  TRunningProduct(const TRunningProduct&) = delete;
  TRunningProduct& operator=(const TRunningProduct&) = delete;

  HWND Window() const noexcept { return FWindow; }
  bool Running() const { return FProcess && IsWorking(FProcess.Get()); }
  bool AskedToClose() const { return Record().find("closed-by-1221") != std::string::npos; }
  // Read while the product may append to it.
  std::string Record() const {
    TScopedFileHandle LFile(CreateFileW(FRecord.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
    std::string LBytes(LFile ? GetFileSize(LFile.Get(), nullptr) : 0, '\0');
    DWORD LRead = 0;
    if (LFile) ReadFile(LFile.Get(), LBytes.data(), static_cast<DWORD>(LBytes.size()), &LRead, nullptr);
    LBytes.resize(LRead);
    return LBytes;
  }
  // Posts the product a request of its own (start an update, which fails for
  // want of a setup) and waits until its record shows it handled: what was
  // posted to the window before has reached it by then. False when it never
  // came, as when the window had gone.
  bool Settle() const {
    PostMessageW(FWindow, WM_APP + 1, 0, 0);
    return WaitUntil([&] { return Record().find("launch-update-failed") != std::string::npos; }, CStepMs);
  }

private:
  static HWND WindowOf(DWORD AProcessId) {
    for (HWND LWindow = nullptr; (LWindow = FindWindowExW(nullptr, LWindow, L"TradewellStandInWindow", nullptr));) {
      DWORD LOwner = 0;
      if (GetWindowThreadProcessId(LWindow, &LOwner) && LOwner == AProcessId) return LWindow;
    }
    return nullptr;
  }

  TTempFolder FFolder;
  std::wstring FRecord;
  TScopedKernelHandle FProcess;
  HWND FWindow = nullptr;
};

// A product window of this very process, whose process therefore never ends:
// it notes when the close request reached it.
class TProductThatStaysOpen {
public:
  TProductThatStaysOpen() {
    WNDCLASSEXW LClass{};
    LClass.cbSize = sizeof(LClass);
    LClass.lpfnWndProc = &Proc;
    LClass.hInstance = GetModuleHandleW(nullptr);
    LClass.lpszClassName = L"TProductThatStaysOpen";
    RegisterClassExW(&LClass);
    FWindow = CreateWindowExW(0, LClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                              LClass.hInstance, nullptr);
    FRequests.clear();
  }
  ~TProductThatStaysOpen() { DestroyWindow(FWindow); }
  TProductThatStaysOpen(const TProductThatStaysOpen&) = delete;
  TProductThatStaysOpen& operator=(const TProductThatStaysOpen&) = delete;

  HWND Window() const noexcept { return FWindow; }
  // The tick counts at which close requests came.
  const std::vector<DWORD>& Requests() const noexcept { return FRequests; }

private:
  static LRESULT CALLBACK Proc(HWND AWindow, UINT AMessage, WPARAM AWParam, LPARAM ALParam) {
    if (AMessage == TInstallSequence::ProductCloseMessage && AWParam == 0 && ALParam == 0) {
      FRequests.push_back(GetTickCount());
      return 0;
    }
    return DefWindowProcW(AWindow, AMessage, AWParam, ALParam);
  }

  static inline std::vector<DWORD> FRequests;
  HWND FWindow = nullptr;
};

class InstallSequenceProductClose : public testing::Test {
protected:
  static void SetUpTestSuite() { InitializeProgram(); }

  // Runs an update of the package AAnswer gives (none: nothing listens) with
  // AWindow as the product to close.
  TInstallOutcome RunUpdate(HWND AWindow, std::function<TLoopbackAnswer()> AAnswer, int ACancelAfter = -1) {
    std::wstring LUrl = L"http://127.0.0.1:" + std::to_wstring(UnusedLoopbackPort()) + L"/setup.exe";
    if (AAnswer) {
      FServer.Answer("/setup.exe", AAnswer());
      LUrl = FServer.URL("/setup.exe");
    }
    FObserver.CancelAfter = ACancelAfter;
    FSequence.SetRetryTickInterval(1);
    FSequence.SetProductToClose(AWindow);
    SetEnvironmentVariableW(L"GTEST_FILTER", L"NoTestAtAll");
    TButton LCancel, LCancelMarq;
    if (ACancelAfter >= 0) {
      LCancel.SetModalResult(mrCancel);
      LCancelMarq.SetModalResult(mrCancel);
    }
    // Not an update in the request: the package's version and addresses are
    // the other tests' business; the product to close is the sequence's.
    const TInstallOutcome LOutcome = FSequence.Run({LUrl, false, &LCancel, &LCancelMarq, L"PrestaShop_Tradewell.exe"});
    SetEnvironmentVariableW(L"GTEST_FILTER", nullptr);
    return LOutcome;
  }

  TLoopbackHttpServer FServer;
  TRecordingObserver FObserver;
  TInstallSequence FSequence{FObserver};
};

}  // namespace

// A download that fails, a package that is refused and a cancelled download
// leave the product as it was: never asked, still running.
TEST_F(InstallSequenceProductClose, NothingInstalledLeavesTheProductRunning) {
  struct TCase {
    const char* Name;
    std::function<TLoopbackAnswer()> Answer;
    TInstallResult Result;
    int CancelAfter = -1;
  } const LCases[] = {
      {"not found", [] { return TLoopbackAnswer::Text(404, "<html>Not Found</html>", "text/html"); },
       TInstallResult::irFailed},
      {"unsigned package", [] { return Package(TrustFixture(L"unsigned.exe")); }, TInstallResult::irFailed},
      {"cancelled", nullptr, TInstallResult::irCancelled, 0},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    TRunningProduct LProduct;
    ASSERT_NE(nullptr, LProduct.Window()) << "the stand-in shows no window";
    EXPECT_EQ(LCase.Result, RunUpdate(LProduct.Window(), LCase.Answer, LCase.CancelAfter).Result);
    EXPECT_TRUE(LProduct.Settle()) << "the product's window went; its record: " << LProduct.Record();
    EXPECT_FALSE(LProduct.AskedToClose());
    EXPECT_TRUE(LProduct.Running());
  }
}

// A package that passed its checks: the install page shows with the product
// still running, the product is asked, and the setup starts once it has ended.
TEST_F(InstallSequenceProductClose, ReadyPackageClosesTheProductBeforeTheSetupStarts) {
  TRunningProduct LProduct;
  ASSERT_NE(nullptr, LProduct.Window()) << "the stand-in shows no window";
  bool LRunningOnTheInstallPage = false, LRunningAtSetupStart = true, LAskedAtSetupStart = false;
  FObserver.OnInstallPage = [&] { LRunningOnTheInstallPage = LProduct.Running(); };
  FSequence.SetBeforeSetupStart([&](const std::wstring&) {
    LRunningAtSetupStart = LProduct.Running();
    LAskedAtSetupStart = LProduct.AskedToClose();
  });
  const DWORD LStart = GetTickCount();
  EXPECT_EQ(TInstallResult::irInstalled,
            RunUpdate(LProduct.Window(), [] { return Package(TrustFixture(L"app_tests.signed.exe")); }).Result);

  EXPECT_TRUE(LRunningOnTheInstallPage) << "asked before the install page showed";
  EXPECT_TRUE(LAskedAtSetupStart);
  EXPECT_FALSE(LRunningAtSetupStart) << "the setup started while the product ran";
  EXPECT_LT(GetTickCount() - LStart, TInstallSequence::DefaultProductCloseTimeout) << "waited for the time-out";
  EXPECT_EQ((std::vector<std::wstring>{L"page:download", L"text:Downloading", L"progress", L"text:Installing",
                                       L"page:install"}),
            FObserver.Told);
}

// A product that does not close holds the setup back only for the time-out,
// and its window goes on receiving its messages meanwhile.
TEST_F(InstallSequenceProductClose, ProductThatStaysOpenDelaysTheSetupByTheTimeout) {
  constexpr DWORD CTimeout = 500;
  TProductThatStaysOpen LProduct;
  DWORD LSetupStart = 0;
  FSequence.SetProductCloseTimeout(CTimeout);
  FSequence.SetBeforeSetupStart([&](const std::wstring&) { LSetupStart = GetTickCount(); });
  EXPECT_EQ(TInstallResult::irInstalled,
            RunUpdate(LProduct.Window(), [] { return Package(TrustFixture(L"app_tests.signed.exe")); }).Result);

  ASSERT_EQ(1u, LProduct.Requests().size()) << "the request was not dispatched during the wait";
  EXPECT_GE(LSetupStart - LProduct.Requests()[0] + 20, CTimeout) << "the setup did not wait";
  EXPECT_LT(LSetupStart - LProduct.Requests()[0], CStepMs);
}
