#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <vector>

#include "ChildChecks.h"
#include "KV.GoogleAnalytics.h"
#include "LoopbackHttpServer.h"
#include "Q3.Handles.h"
#include "Q3.SysUtils.h"
#include "uConstantsBase.h"
#include "uInstallManager.h"
#include "uLog.h"

namespace {

std::wstring ModulePath() {
  std::wstring LPath(MAX_PATH, L'\0');
  LPath.resize(GetModuleFileNameW(nullptr, LPath.data(), MAX_PATH));
  return LPath;
}

std::wstring FolderOf(const std::wstring& APath) { return APath.substr(0, APath.find_last_of(L'\\')); }

// The product exe lies one folder above the test exe.
std::wstring ProductExePath() { return FolderOf(FolderOf(ModulePath())) + L"\\TradewellSetup.exe"; }

// The product exe's resources, loaded as data.
class TPromoInfoTest : public testing::Test {
protected:
  void SetUp() override {
    FProduct.Reset(LoadLibraryExW(ProductExePath().c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(FProduct) << "cannot load " << testing::PrintToString(ProductExePath()) << ": "
                          << GetLastError();
  }
  HMODULE Product() const { return FProduct.Get(); }

private:
  TScopedLibrary FProduct;
};

// The numbers of the banners GetNextPromo hands out ACount times (0 for none).
std::vector<int> NextIndexes(TPromoInfo& AList, int ACount) {
  std::vector<int> LResult;
  for (int I = 0; I < ACount; ++I) {
    TPromoInfoItem* LItem = AList.GetNextPromo();
    LResult.push_back(LItem ? LItem->Index : 0);
  }
  return LResult;
}

}  // namespace

TEST_F(TPromoInfoTest, HandsOutTheTenBannersInOrderThenStartsOver) {
  TPromoInfo LList(Product());
  EXPECT_EQ(-1, LList.LastPromoIndex);
  LList.AddItems(10);
  ASSERT_EQ(10, LList.PromotionCount());
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2}), NextIndexes(LList, 12));
  EXPECT_EQ(1, LList.LastPromoIndex);
}

TEST_F(TPromoInfoTest, EmptyListHandsOutNothingAndPointsAtTheStart) {
  TPromoInfo LList(Product());
  EXPECT_EQ(0, LList.PromotionCount());
  EXPECT_EQ(nullptr, LList.GetNextPromo());
  EXPECT_EQ(0, LList.LastPromoIndex);
  EXPECT_EQ(nullptr, LList.GetNextPromo());
  EXPECT_EQ(0, LList.LastPromoIndex);
}

TEST_F(TPromoInfoTest, RestartedRotationContinuesWithTheSecondBanner) {
  TPromoInfo LList(Product());
  LList.AddItems(10);
  NextIndexes(LList, 4);
  LList.LastPromoIndex = 0;
  EXPECT_EQ((std::vector<int>{2, 3}), NextIndexes(LList, 2));
}

TEST_F(TPromoInfoTest, AddItemsWithoutAPositiveCountChangesNothing) {
  TPromoInfo LList(Product());
  LList.AddItems(2);
  for (int LCount : {0, -1, -10}) {
    LList.AddItems(LCount);
    EXPECT_EQ(2, LList.PromotionCount()) << LCount;
  }
  // A later call numbers on from the banners already there.
  LList.AddItems(1);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), NextIndexes(LList, 3));
}

TEST_F(TPromoInfoTest, BannerWithoutResourceEndsTheAdditionAndKeepsTheOnesBefore) {
  TPromoInfo LList(Product());
  EXPECT_NO_THROW(LList.AddItems(11));
  EXPECT_EQ(10, LList.PromotionCount());
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1}), NextIndexes(LList, 11));
}

TEST_F(TPromoInfoTest, ProductBannersAre500By175WithTransparentCorners) {
  for (int LIndex = 1; LIndex <= 10; ++LIndex) {
    TPromoInfoItem LItem(LIndex, Product());
    const TPngImage& LPicture = LItem.ImageGraphic;
    EXPECT_EQ(LIndex, LItem.Index);
    ASSERT_EQ(500, LPicture.Width()) << LIndex;
    ASSERT_EQ(175, LPicture.Height()) << LIndex;
    // Rounded corners: the outermost pixel is transparent, the middle opaque.
    EXPECT_EQ(0u, LPicture.Pixels().front() >> 24) << LIndex;
    EXPECT_EQ(0xFFu, LPicture.Pixels()[87 * 500 + 250] >> 24) << LIndex;
  }
}

TEST_F(TPromoInfoTest, ProductWelcomeLogoIs172By50WithAlpha) {
  TPngImage LLogo = TPngImage::FromResource(Product(), L"WELCOME");
  EXPECT_EQ(172, LLogo.Width());
  EXPECT_EQ(50, LLogo.Height());
  EXPECT_EQ(0u, LLogo.Pixels().front() >> 24);
}

TEST(TPromoInfoItem, LoadsFromTheProgramFileByDefault) {
  // The test exe carries no banners: the default module is the running program.
  EXPECT_THROW(TPromoInfoItem LItem(1), EInvalidGraphic);
  TPromoInfo LList;
  LList.AddItems(1);
  EXPECT_EQ(0, LList.PromotionCount());
  EXPECT_EQ(nullptr, LList.GetNextPromo());
}

namespace {

// Product constants with analytics configured, for a tracker that reports to
// the loopback collector.
class TPromoTestConstants : public TConstantsBase {
public:
  std::wstring ProductCode() const override { return L"kv_test"; }
  std::wstring ShortManagerName() const override { return L"Test Manager"; }
  std::wstring DisplayProjectName() const override { return L"Halvane Test Manager"; }
  std::wstring ProjectModuleName() const override { return L""; }
  std::wstring GoogleAnalyticsMeasurementID() const override { return L"G-TESTTEST01"; }
  std::wstring GoogleAnalyticsApiSecret() const override { return L"TestSecret0123456789ab"; }
};

// True when ARequest carries the event AEventName (with the tracker's prefix).
bool HasEvent(const TLoopbackRequest& ARequest, const std::string& AEventName) {
  return ARequest.Body.find("\"name\":\"" + AEventName + "\"") != std::string::npos;
}

// The requests of ARequests that carry the event AEventName.
std::vector<TLoopbackRequest> WithEvent(const std::vector<TLoopbackRequest>& ARequests, const std::string& AEventName) {
  std::vector<TLoopbackRequest> LResult;
  std::copy_if(ARequests.begin(), ARequests.end(), std::back_inserter(LResult),
               [&](const TLoopbackRequest& ARequest) { return HasEvent(ARequest, AEventName); });
  return LResult;
}

// Fills a list as the wizard does, once, with one banner more than the product
// has, then checks what reached the collector. Runs in a process of its own:
// the tracker's slot is process-wide. Returns the exit code.
int BannerFailureChild(HMODULE AProduct) {
  TLoopbackHttpServer LCollector;
  LCollector.Answer("/g/collect", TLoopbackAnswer::Text(204, ""));
  LCollector.Answer("/mp/collect", TLoopbackAnswer::Text(204, ""));
  TPromoTestConstants LConstants;
  TQ3GoogleAnalytics4::SetInstance(std::make_unique<TGoogleAnalyticTracker>(LConstants, LCollector.URL(""), 100));
  TChildChecks LChecks;
  TPromoInfo LList(AProduct);
  try {
    LList.AddItems(11);
  } catch (const Exception&) {
    LChecks.Expect(false, "AddItems raises nothing");
  }
  LChecks.Expect(LList.PromotionCount() == 10, "the ten banners before the missing one stay");
  // The sender keeps queue order: once the marker has arrived, the report has too.
  AnalyticsTracker().SendValueEvent(L"marker", 1);
  bool LMarker = false;
  for (ULONGLONG LStart = GetTickCount64(); !LMarker && GetTickCount64() - LStart < 20000; Sleep(10))
    LMarker = !WithEvent(LCollector.Requests(), "kv_marker").empty();
  LChecks.Expect(LMarker, "the marker event arrives");
  const std::vector<TLoopbackRequest> LReports = WithEvent(LCollector.Requests(), "kv_exception");
  if (LChecks.Expect(LReports.size() == 1, "one exception event"))
    LChecks.Expect(LReports[0].Body.find("\"message\":\"EInvalidGraphic\",\"is_fatal\":\"true\"") != std::string::npos,
                   "it is a crash report with the error's class");
  TQ3GoogleAnalytics4::Finallize();
  return LChecks.ExitCode();
}

class TPromoInfoDeathTest : public TPromoInfoTest {};

}  // namespace

TEST_F(TPromoInfoDeathTest, BannerThatCannotBeCreatedIsReportedOnceAsACrash) {
  EXPECT_EXIT(ExitProcess(BannerFailureChild(Product())), testing::ExitedWithCode(0), "");
}

TEST_F(TPromoInfoTest, AssignPromoGivesTheControlItsOwnCopy) {
  // The control needs a window only to paint; its picture is kept without one.
  TImage LImage;
  std::vector<uint32_t> LExpected;
  {
    TPromoInfo LList(Product());
    LList.AddItems(3);
    LList.GetNextPromo();
    TPromoInfoItem* LItem = LList.GetNextPromo();
    ASSERT_NE(nullptr, LItem);
    LItem->AssignPromo(LImage);
    LExpected = LItem->ImageGraphic.Pixels();
  }
  EXPECT_EQ(500, LImage.Picture().Width());
  EXPECT_EQ(TPromoInfoItem(2, Product()).ImageGraphic.Pixels(), LImage.Picture().Pixels());
  EXPECT_EQ(LExpected, LImage.Picture().Pixels());
}

// ---------------------------------------------------------------------------
// Processes and the install worker

namespace {

constexpr wchar_t CChildRecordVar[] = L"TRADEWELL_TEST_CHILD_RECORD";
constexpr wchar_t CChildExitVar[] = L"TRADEWELL_TEST_CHILD_EXIT";
constexpr wchar_t CChildSleepVar[] = L"TRADEWELL_TEST_CHILD_SLEEP";
// Where the child also writes the folder it was started in, when set.
constexpr wchar_t CChildFolderVar[] = L"TRADEWELL_TEST_CHILD_FOLDER";

std::wstring EnvironmentVariable(const wchar_t* AName) {
  wchar_t LBuffer[1024];
  DWORD LLength = GetEnvironmentVariableW(AName, LBuffer, 1024);
  return LLength && LLength < 1024 ? std::wstring(LBuffer, LLength) : std::wstring();
}

std::wstring ReadUtf16File(const std::wstring& APath) {
  TScopedFileHandle LFile(
      CreateFileW(APath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!LFile) return L"<missing>";
  std::wstring LText(GetFileSize(LFile.Get(), nullptr) / sizeof(wchar_t), L'\0');
  DWORD LRead = 0;
  ReadFile(LFile.Get(), LText.data(), static_cast<DWORD>(LText.size() * sizeof(wchar_t)), &LRead, nullptr);
  return LText;
}

// What the user reads for a failed system call.
std::wstring OSErrorText(DWORD ACode) {
  return L"System Error.  Code: " + std::to_wstring(ACode) + L".\r\n" + SysErrorMessage(ACode);
}

bool FileExists(const std::wstring& APath) { return GetFileAttributesW(APath.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::atomic<int> GTimerTicks{0};
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) { ++GTimerTicks; }

// A stand-in setup package: a copy of this test exe in a temporary folder whose
// name has blanks and non-ASCII letters. Started with the child variables set,
// it runs only InstallChildProcess.RecordsItsCommandLine, which writes its
// command line to a file and exits with the code asked for.
class TInstallThreadTest : public testing::Test {
protected:
  void SetUp() override {
    wchar_t LTemp[MAX_PATH];
    GetTempPathW(MAX_PATH, LTemp);
    FFolder = std::wstring(LTemp) + L"Tradewell setup \u00e9t\u00e9 " + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(FFolder.c_str(), nullptr)) << GetLastError();
    FPackage = FFolder + L"\\setup package.exe";
    FRecord = FFolder + L"\\record.txt";
    FFolderRecord = FFolder + L"\\folder.txt";
    ASSERT_TRUE(CopyFileW(ModulePath().c_str(), FPackage.c_str(), TRUE)) << GetLastError();
    SetEnvironmentVariableW(L"GTEST_FILTER", L"InstallChildProcess.*");
    SetEnvironmentVariableW(CChildRecordVar, FRecord.c_str());
    SetEnvironmentVariableW(CChildExitVar, L"1");
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"GTEST_FILTER", nullptr);
    SetEnvironmentVariableW(CChildRecordVar, nullptr);
    SetEnvironmentVariableW(CChildExitVar, nullptr);
    SetEnvironmentVariableW(CChildSleepVar, nullptr);
    SetEnvironmentVariableW(CChildFolderVar, nullptr);
    // A package started detached may still be ending: it cannot be deleted before.
    for (int I = 0; I < 200 && FileExists(FPackage) && !DeleteFileW(FPackage.c_str()); ++I) Sleep(50);
    DeleteFileW(FRecord.c_str());
    DeleteFileW(FFolderRecord.c_str());
    EXPECT_TRUE(RemoveDirectoryW(FFolder.c_str())) << GetLastError();
  }

  std::wstring FFolder;
  std::wstring FPackage;
  std::wstring FRecord;
  std::wstring FFolderRecord;
};

class TInstallThreadDeathTest : public TInstallThreadTest {};

}  // namespace

// Not a test of its own: the body of the stand-in package (see TInstallThreadTest).
TEST(InstallChildProcess, RecordsItsCommandLine) {
  std::wstring LRecord = EnvironmentVariable(CChildRecordVar);
  if (LRecord.empty()) GTEST_SKIP() << "runs only as the child of an install worker test";
  if (std::wstring LSleep = EnvironmentVariable(CChildSleepVar); !LSleep.empty()) Sleep(std::stoul(LSleep));
  TScopedFileHandle LFile(CreateFileW(LRecord.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  std::wstring LLine = GetCommandLineW();
  DWORD LWritten = 0;
  WriteFile(LFile.Get(), LLine.data(), static_cast<DWORD>(LLine.size() * sizeof(wchar_t)), &LWritten, nullptr);
  LFile.Reset();
  if (std::wstring LFolderRecord = EnvironmentVariable(CChildFolderVar); !LFolderRecord.empty()) {
    TScopedFileHandle LFolderFile(CreateFileW(LFolderRecord.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    wchar_t LFolder[MAX_PATH] = {};
    DWORD LLength = GetCurrentDirectoryW(MAX_PATH, LFolder);
    WriteFile(LFolderFile.Get(), LFolder, LLength * sizeof(wchar_t), &LWritten, nullptr);
  }
  ExitProcess(std::stoul(EnvironmentVariable(CChildExitVar)));
}

TEST(RunAndWait, ReturnsTheExitCodeOnceTheProcessHasEnded) {
  struct TCase {
    const wchar_t* CommandLine;
    DWORD ExitCode;
  } const LCases[] = {
      {L"cmd.exe /c exit 3", 3},
      {L"cmd.exe /c exit 0", 0},
      {L"cmd.exe /c exit 3010", 3010},
  };
  for (const auto& LCase : LCases) EXPECT_EQ(LCase.ExitCode, RunAndWait(LCase.CommandLine)) << LCase.CommandLine;
}

TEST(RunAndWait, ProgramThatCannotStartRaisesTheSystemsText) {
  try {
    RunAndWait(L"\"C:\\no such folder\\setup.exe\" /VERYSILENT");
    FAIL() << "no error";
  } catch (const EOSError& E) {
    EXPECT_THAT(E.ErrorCode(), testing::AnyOf(ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(OSErrorText(E.ErrorCode()), E.Message());
  }
}

TEST_F(TInstallThreadTest, RunSetupSilentlyRunsTheQuotedPackageVerySilentlyAndAnyExitCounts) {
  SetEnvironmentVariableW(CChildSleepVar, L"500");
  std::wstring LSlot = L"left over";
  GTimerTicks = 0;
  UINT_PTR LTimer = SetTimer(nullptr, 0, 20, &CountTick);
  bool LResult = RunSetupSilently(FPackage, &LSlot, L"");
  KillTimer(nullptr, LTimer);
  EXPECT_TRUE(LResult);
  EXPECT_EQ(L"", LSlot);
  EXPECT_EQ(L"\"" + FPackage + L"\" /VERYSILENT", ReadUtf16File(FRecord));
  // The wait dispatched messages: the interface thread's timer went on ticking.
  EXPECT_GT(GTimerTicks.load(), 0);
}

TEST_F(TInstallThreadTest, RunSetupSilentlyOfAMissingPackageGivesTheSystemsText) {
  std::wstring LSlot;
  EXPECT_FALSE(RunSetupSilently(FFolder + L"\\missing setup.exe", &LSlot, FFolder));
  EXPECT_EQ(OSErrorText(ERROR_FILE_NOT_FOUND), LSlot);
}

TEST_F(TInstallThreadTest, RunSetupSilentlyWithoutASlotStartsNothing) {
  EXPECT_FALSE(RunSetupSilently(FPackage, nullptr, FFolder));
  EXPECT_FALSE(FileExists(FRecord));
}

TEST_F(TInstallThreadTest, WorkerWorksUntilTheSetupHasEndedAndEmptiesItsSlotFirst) {
  SetEnvironmentVariableW(CChildExitVar, L"0");
  std::wstring LSlot = L"left over";
  auto LThread = std::make_unique<TInstallThread>(FPackage, FFolder);
  LThread->ExternalErrorStr = &LSlot;
  EXPECT_TRUE(LThread->IsWorking());
  LThread->Start();
  LThread->WaitFor();
  EXPECT_FALSE(LThread->IsWorking());
  EXPECT_EQ(L"", LSlot);
  EXPECT_TRUE(FileExists(FRecord));
}

TEST_F(TInstallThreadTest, WorkerWithoutASlotStillRunsTheSetup) {
  auto LThread = std::make_unique<TInstallThread>(FPackage, FFolder);
  LThread->Start();
  LThread->WaitFor();
  EXPECT_EQ(L"", LThread->FatalException());
  EXPECT_EQ(L"\"" + FPackage + L"\" /VERYSILENT", ReadUtf16File(FRecord));
}

TEST_F(TInstallThreadTest, RunDetachedReturnsAtOnceAndThePackageRunsOnItsOwn) {
  SetEnvironmentVariableW(CChildSleepVar, L"1000");
  RunDetached(L"\"" + FPackage + L"\" /VERYSILENT");
  EXPECT_FALSE(FileExists(FRecord));
  for (int I = 0; I < 200 && !FileExists(FRecord); ++I) Sleep(50);
  EXPECT_TRUE(FileExists(FRecord));
  // A program that cannot start is not reported.
  RunDetached(L"\"" + FFolder + L"\\missing.exe\"");
}

// The setup runs in the folder it is given, and its exit code, which decides
// nothing, is logged. In a process of its own: the log facade keeps the first
// service it finds.
TEST_F(TInstallThreadDeathTest, SetupStartsInItsFolderAndItsExitCodeIsLogged) {
  EXPECT_EXIT(
      {
        InitializeLogModule();
        SetEnvironmentVariableW(CChildFolderVar, FFolderRecord.c_str());
        SetEnvironmentVariableW(CChildExitVar, L"3010");
        std::wstring LSlot;
        TChildChecks LChecks;
        LChecks.Expect(RunSetupSilently(FPackage, &LSlot, FFolder), "the setup counts as run");
        LChecks.Expect(_wcsicmp(ReadUtf16File(FFolderRecord).c_str(), FFolder.c_str()) == 0,
                       "it started in the package's folder");
        const std::wstring LExpected = L" - Setup " + FPackage + L" ended with exit code 3010";
        const std::vector<std::wstring> LLines = CopyLogLines();
        LChecks.Expect(std::any_of(LLines.begin(), LLines.end(),
                                   [&](const std::wstring& ALine) { return ALine.ends_with(LExpected); }),
                       "one line tells the exit code");
        TearDown();
        ExitProcess(LChecks.ExitCode());
      },
      testing::ExitedWithCode(0), "");
}
