// The real TradewellSetup.exe end to end under Wine against what goes wrong
// between the package server, the package and the machine: downloads that fail
// or give no setup program, packages without a valid signature of the
// publisher, setups that end badly, installations that cannot be found, a full
// disk, and every way out at every phase. Each case checks what the user is
// told (the warning's exact text), that the wizard ends with exit code 0
// without hanging, and that nothing stays behind in the temporary folder.
//
// Most cases take seconds. Those that sit through the 30 s retry window (a
// refused connection, a redirect loop, a connection reset or cut short while
// the body flows) take 35 to 50 s each, the stalled body 60 s more for the
// download's receive time-out.

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "E2EMachine.h"
#include "E2EWizardScenario.h"
#include "LoopbackHttpServer.h"
#include "Q3.HTTPClient.h"
#include "Q3.SysUtils.h"
#include "Q3.Utils.h"
#include "TradewellSettings.h"
#include "WizardDriver.h"

using namespace E2EMachine;

namespace {

using namespace E2EWizard;

// A download that completes and fails its checks.
constexpr int CCheckMs = 60000;
// The download's receive time-out of 60 s, then the retry window.
constexpr int CStallMs = 200000;
constexpr int CInstallMs = 90000;
// After a fault that comes while the body flows, the server answers nothing for
// this long: the retry window (31 s) runs out while an attempt waits, so the
// fault's text is the last one recorded and the one the warning shows.
constexpr int CSilenceMs = 45000;

constexpr wchar_t CUnableToDownload[] = L"Unable to download installer.";
constexpr wchar_t CUntrusted[] =
    L"The downloaded installer does not carry a valid signature of the publisher, so it was not run.";
constexpr wchar_t CForeign[] =
    L"The downloaded installer is not a current version of this application, so it was not run.";
constexpr wchar_t CInstalling[] = L"Installing";

std::wstring FaultPackageFile(const wchar_t* AName) { return std::wstring(E2E_FAULT_DIR) + L"\\" + AName; }

std::string FaultPackage(const wchar_t* AName) { return ReadFileBytes(FaultPackageFile(AName)); }

// The whole package at the pace of the loopback.
TLoopbackAnswer Package(std::string ABytes) {
  return TLoopbackAnswer::Text(200, std::move(ABytes), "application/octet-stream").SetPieceSize(64 * 1024);
}

// About 10 s whatever the size (a hundred pieces 100 ms apart): data flows
// while buttons are pressed.
TLoopbackAnswer Trickled(std::string ABytes) {
  const size_t LPiece = ABytes.size() / 100 + 1;
  return Package(std::move(ABytes)).SetPieceSize(LPiece).SetPieceDelay(100);
}

// No answer for CSilenceMs, then the connection closes.
TLoopbackAnswer Silence() { return TLoopbackAnswer().SetHeaderDelay(CSilenceMs).SetHangUp(); }

// ---------------------------------------------------------------------------
// The faults a download can meet. Each gives the answer to the first request
// for the setup address APath.

TLoopbackAnswer NotFoundPage(const std::string&) {
  return TLoopbackAnswer::Text(404, "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>",
                               "text/html");
}

TLoopbackAnswer ServerErrorPage(const std::string&) {
  return TLoopbackAnswer::Text(
      500, "<html><head><title>500 Internal Server Error</title></head><body>Internal Server Error</body></html>",
      "text/html");
}

TLoopbackAnswer ExpiredLink(const std::string&) {
  return TLoopbackAnswer::Text(200, "error|The link has expired|\r\n<p>Please ask for a new link.</p>\r\n",
                               "text/plain");
}

// The status does not matter: the answer's first line does.
TLoopbackAnswer ServerErrorLineOnA500(const std::string&) {
  return TLoopbackAnswer::Text(500, "error|The service is down for maintenance|\r\n", "text/plain");
}

TLoopbackAnswer EmptyErrorText(const std::string&) { return TLoopbackAnswer::Text(200, "error||\r\n", "text/plain"); }

// The search for "error|" is case-sensitive.
TLoopbackAnswer UpperCaseErrorLine(const std::string&) {
  return TLoopbackAnswer::Text(200, "ERROR|x|\r\n", "text/plain");
}

// UTF-8 with its byte-order mark, the text padded with blanks.
TLoopbackAnswer ErrorLineInUtf8(const std::string&) {
  return TLoopbackAnswer::Text(
      200, "\xEF\xBB\xBF" "error|  Der Link ist abgelaufen \xE2\x80\x93 bitte neu anfordern  |\r\n", "text/plain");
}

// UTF-16 little-endian with its byte-order mark.
TLoopbackAnswer ErrorLineInUtf16(const std::string&) {
  const std::wstring LLine = L"error|\u0421\u0441\u044B\u043B\u043A\u0430 \u0443\u0441\u0442\u0430\u0440\u0435\u043B\u0430|\r\n";
  std::string LBytes = "\xFF\xFE";
  for (wchar_t LChar : LLine) {
    LBytes.push_back(static_cast<char>(LChar & 0xFF));
    LBytes.push_back(static_cast<char>(LChar >> 8));
  }
  return TLoopbackAnswer::Text(200, LBytes, "text/plain");
}

// A 64-bit Windows program: the 64-bit Notepad of the prefix (a 32-bit process
// reaches the native system folder as sysnative).
constexpr wchar_t CPrefixNotepad64[] = L"C:\\windows\\sysnative\\notepad.exe";

TLoopbackAnswer SixtyFourBitProgram(const std::string&) { return Package(ReadFileBytes(CPrefixNotepad64)); }

// The same kind of program with a valid signature of the publisher.
TLoopbackAnswer SignedSixtyFourBitProgram(const std::string&) { return Package(FaultPackage(L"signed-program64.exe")); }

TLoopbackAnswer SignedLibrary(const std::string&) { return Package(FaultPackage(L"signed-library.dll")); }

TLoopbackAnswer EmptyFile(const std::string&) { return TLoopbackAnswer::Text(200, "", "application/octet-stream"); }

TLoopbackAnswer Garbage(const std::string&) { return TLoopbackAnswer::Generated(256 * 1024); }

TLoopbackAnswer UnsignedPackage(const std::string&) { return Package(FaultPackage(L"unsigned-setup.exe")); }

TLoopbackAnswer StrangersPackage(const std::string&) { return Package(FaultPackage(L"stranger-setup.exe")); }

TLoopbackAnswer TamperedPackage(const std::string&) { return Package(FaultPackage(L"tampered-setup.exe")); }

TLoopbackAnswer SignedForeignProgram(const std::string&) { return Package(FaultPackage(L"signed-foreign-program.exe")); }

std::string FirstHalf(std::string ABytes) {
  ABytes.resize(ABytes.size() / 2);
  return ABytes;
}

// Without a length nothing tells the transfer that the body was cut short.
TLoopbackAnswer TruncatedWithoutLength(const std::string&) {
  return Package(FirstHalf(FaultPackage(L"signed-setup.exe"))).SetFraming(TLoopbackFraming::CloseDelimited);
}

TLoopbackAnswer TruncatedWithLength(const std::string&) {
  std::string LBytes = FaultPackage(L"signed-setup.exe");
  const auto LHalf = static_cast<int64_t>(LBytes.size() / 2);
  return Package(std::move(LBytes)).SetDropAfter(LHalf);
}

// The reset follows a pause, so the client has read all that came before it
// (a reset throws away what is still unread) and the text's byte count is
// always the same.
TLoopbackAnswer ResetMidBody(const std::string&) {
  std::string LBytes = FaultPackage(L"signed-setup.exe");
  const auto LHalf = static_cast<int64_t>(LBytes.size() / 2);
  return Package(std::move(LBytes)).SetStall(LHalf, 1500).SetResetAfter(LHalf);
}

// Half the package, then nothing for longer than the receive time-out (60 s).
TLoopbackAnswer StallPastTheTimeOut(const std::string&) {
  std::string LBytes = FaultPackage(L"signed-setup.exe");
  const auto LHalf = static_cast<int64_t>(LBytes.size() / 2);
  return Package(std::move(LBytes)).SetStall(LHalf, 150000);
}

TLoopbackAnswer RedirectLoop(const std::string& APath) { return TLoopbackAnswer::Redirect(302, APath); }

// ---------------------------------------------------------------------------

// Whether the visible progress bar is the one of the page for AMarquee (size
// unknown or retrying) or of the page with a known size.
bool ShowsProgressBar(const TWizardDriver& AWizard, bool AMarquee) {
  for (HWND LBar : AWizard.ControlsOfClass(L"msctls_progress32"))
    if (((GetWindowLongW(LBar, GWL_STYLE) & PBS_MARQUEE) != 0) == AMarquee) return true;
  return false;
}

class FaultMatrixE2E : public E2EWizardScenario {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2EWizardScenario::SetUp());
    for (const wchar_t* LName : {L"signed-setup.exe", L"unsigned-setup.exe", L"stranger-setup.exe",
                                 L"tampered-setup.exe", L"signed-program64.exe", L"signed-library.dll",
                                 L"signed-foreign-program.exe"})
      ASSERT_TRUE(FileExists(FaultPackageFile(LName))) << "build the e2e_fault_packages target first";
    FHold.Reset(CreateEventW(nullptr, TRUE, FALSE, HoldEventName().c_str()));
    ASSERT_TRUE(FHold) << "no event to hold the setup with";
  }

  void TearDown() override {
    // A setup still held ends by itself (the scenario's processes end anyway).
    SetEvent(FHold.Get());
    E2EWizardScenario::TearDown();
  }

  // The event a held setup waits for; named after the test process, so that
  // test programs running side by side do not meet.
  static std::wstring HoldEventName() {
    return L"TradewellFaultMatrixHold-" + std::to_wstring(GetCurrentProcessId());
  }

  void ReleaseSetup() { SetEvent(FHold.Get()); }

  std::wstring UpdateArguments() const { return L"/update " + Wide(UpdateUrl()) + L" 3.1.0 0"; }

  // The wizard ends with exit code 0 without asking or telling anything.
  void ExpectEndsWithoutAWord(int ATimeoutMs) {
    TMessageBoxInfo LBox;
    TWizardDriver::WaitFor([&] { return (LBox = FWizard->FindMessageBox()) || !FWizard->IsRunning(); }, ATimeoutMs);
    EXPECT_FALSE(LBox) << "the wizard showed " << Utf8(LBox.Caption) << ": " << Utf8(LBox.Text);
    EXPECT_EQ(std::optional<DWORD>(0), FWizard->WaitForExit(LBox ? 0 : CStepMs));
  }

  // The package ran from its private folder in the system's temporary
  // folder, silently, and ended with AExitCode.
  void ExpectSetupRanSilently(DWORD AExitCode) {
    const std::string LRan = FRecord->WaitForLineStartingWith("setup-ran ", CStepMs);
    ASSERT_NE("", LRan) << "the setup did not run";
    static const std::regex LLine("setup-ran (\\d+) \"(.*)\" /VERYSILENT");
    std::smatch LMatch;
    ASSERT_TRUE(std::regex_match(LRan, LMatch, LLine)) << LRan;
    const std::string LFolder = Utf8(SystemTempFolder());
    const std::string LPath = LMatch[2];
    ASSERT_EQ(LFolder, LPath.substr(0, LFolder.size())) << LPath;
    static const std::regex LPackage("kv_([0-9A-F]{8})\\\\kv_\\1\\.exe");
    EXPECT_TRUE(std::regex_match(LPath.substr(LFolder.size()), LPackage)) << LPath;
    EXPECT_EQ("setup-ended " + LMatch[1].str() + " " + std::to_string(AExitCode),
              FRecord->WaitForLineStartingWith("setup-ended " + LMatch[1].str() + " ", CStepMs));
  }

  void ExpectSetupNeverRan() { EXPECT_EQ("", FRecord->LineStartingWith("setup-ran ")) << "a package ran"; }

  // The planted application was started by its path in quotes, with no arguments.
  void ExpectProductStarted() { ExpectApplicationStarted("3.0.0"); }

  // The wizard has ended, so a product it started exists already.
  void ExpectProductNotStarted() {
    EXPECT_TRUE(ProcessesNamed(CStandInExeName).empty()) << "an application was started";
    EXPECT_EQ("", FRecord->LineStartingWith("started "));
  }

  TScopedKernelHandle FHold;
};

// ---------------------------------------------------------------------------
// Downloads that fail or give no program to run: the warning's exact text, the
// start page again, nothing left, exit code 0 once the user closes the wizard.

enum class TMessageSource {
  Fixed,        // the case's text
  Refused,      // the case's text alone: the package was refused for what it is
  ClientError,  // what the HTTP client says about the same first answer
  TimeOut,      // the client's text for a time-out
};

// What the user does while the retry window runs; either way the window goes on.
enum class TDuringWindow { Nothing, CloseAndStay, CancelAndStay };

struct TDownloadFaultCase {
  const char* Name;
  // The answer to the first request; null: nothing listens at the setup address.
  TLoopbackAnswer (*Fault)(const std::string& APath);
  // Later requests get Silence() instead of the same answer again.
  bool SilenceAfter;
  TMessageSource Source;
  // Fixed: the text before the hint. ClientError: the code that the client's
  // text carries, which tells that the fault is the one named.
  const wchar_t* Text;
  int TimeoutMs;
  TDuringWindow DuringWindow;
};

void PrintTo(const TDownloadFaultCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

// The text of the failure that THTTPClient raises for the case's first answer,
// served by a server of its own (or none).
std::wstring ClientErrorText(const TDownloadFaultCase& ACase) {
  std::unique_ptr<TLoopbackHttpServer> LServer;
  std::wstring LUrl = TRADEWELL_SETUP_PACKAGE_URL;
  if (ACase.Fault) {
    LServer = std::make_unique<TLoopbackHttpServer>();
    LServer->Answer("/fault", ACase.Fault("/fault"));
    LUrl = LServer->URL("/fault");
  }
  try {
    THTTPClient LClient;
    LClient.PostEmptyForm(LUrl, TReceiveSink());
  } catch (const ENetHTTPClientException& E) {
    return E.Message();
  }
  return std::wstring();
}

std::wstring ExpectedText(const TDownloadFaultCase& ACase) {
  switch (ACase.Source) {
    case TMessageSource::Fixed:
    case TMessageSource::Refused:
      return ACase.Text;
    case TMessageSource::ClientError: {
      std::wstring LText = ClientErrorText(ACase);
      EXPECT_NE(std::wstring::npos, LText.find(ACase.Text)) << Utf8(LText);
      return TrimText(LText);
    }
    case TMessageSource::TimeOut:
      return ENetHTTPClientException::ErrorText(ERROR_WINHTTP_TIMEOUT) + L" (error " +
             std::to_wstring(ERROR_WINHTTP_TIMEOUT) + L")";
  }
  return std::wstring();
}

class FaultMatrixDownload : public FaultMatrixE2E, public testing::WithParamInterface<TDownloadFaultCase> {
protected:
  void ActDuringWindow(TDuringWindow AAction) {
    ASSERT_NO_FATAL_FAILURE(WaitForCountdown());
    if (AAction == TDuringWindow::CloseAndStay) {
      FWizard->Close();
      TMessageBoxInfo LBox = ExpectQuestion(CExitQuestion);
      ASSERT_TRUE(LBox);
      ASSERT_TRUE(FWizard->PressMessageBoxButton(LBox, IDNO));
    } else {
      HWND LCancel = FWizard->WaitForControl(L"Button", L"Cancel", CStepMs);
      ASSERT_NE(nullptr, LCancel) << "no Cancel button";
      TWizardDriver::Click(LCancel);
      TMessageBoxInfo LBox = ExpectQuestion(CCancelQuestion);
      ASSERT_TRUE(LBox);
      ASSERT_TRUE(FWizard->PressMessageBoxButton(LBox, IDNO));
    }
    EXPECT_TRUE(FWizard->IsRunning());
    EXPECT_TRUE(TWizardDriver::WaitFor([&] { return ShowsCountdown(*FWizard); }, CStepMs))
        << "the retry window did not go on";
  }
};

TEST_P(FaultMatrixDownload, WarnsWithTheExactTextLeavesNothingAndEndsWithZero) {
  const TDownloadFaultCase& LCase = GetParam();
  if (LCase.Fault == &SixtyFourBitProgram) {
    DWORD LType = 0;
    ASSERT_TRUE(GetBinaryTypeW(CPrefixNotepad64, &LType) && LType == SCS_64BIT_BINARY)
        << "the prefix has no 64-bit notepad.exe";
  }
  // Worked out before the package server listens (a refused connection needs none).
  const std::wstring LText = ExpectedText(LCase);
  ASSERT_NE(L"", LText);
  if (LCase.Fault) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    if (LCase.SilenceAfter) {
      FServer->Enqueue(FAddress.Path, LCase.Fault(FAddress.Path));
      FServer->Answer(FAddress.Path, Silence());
    } else {
      FServer->Answer(FAddress.Path, LCase.Fault(FAddress.Path));
    }
  }
  ASSERT_NO_FATAL_FAILURE(StartWizard());
  ASSERT_NO_FATAL_FAILURE(ConsentAndProceed());
  if (LCase.DuringWindow != TDuringWindow::Nothing) {
    ASSERT_NO_FATAL_FAILURE(ActDuringWindow(LCase.DuringWindow));
  }

  ASSERT_NO_FATAL_FAILURE(ExpectFailureWarning(LText, LCase.TimeoutMs, LCase.Source != TMessageSource::Refused));
  // A download that completed is checked once, not fetched again.
  if (LCase.Source == TMessageSource::Fixed || LCase.Source == TMessageSource::Refused) {
    EXPECT_EQ(1u, FServer->RequestCount());
  }
  ExpectSetupNeverRan();
  EXPECT_FALSE(FileExists(InstalledExe()));
  ASSERT_NO_FATAL_FAILURE(ExitWizard());
  ExpectNothingLeft();
}

constexpr TDuringWindow CNothing = TDuringWindow::Nothing;

INSTANTIATE_TEST_SUITE_P(
    E2E, FaultMatrixDownload,
    testing::Values(
        // What the server says instead of sending a package.
        TDownloadFaultCase{"NotFoundHtmlPage", &NotFoundPage, false, TMessageSource::Fixed, CUnableToDownload,
                           CCheckMs, CNothing},
        TDownloadFaultCase{"ServerErrorPage", &ServerErrorPage, false, TMessageSource::Fixed, CUnableToDownload,
                           CCheckMs, CNothing},
        TDownloadFaultCase{"ServerErrorLine", &ExpiredLink, false, TMessageSource::Fixed, L"The link has expired",
                           CCheckMs, CNothing},
        TDownloadFaultCase{"ServerErrorLineOnA500", &ServerErrorLineOnA500, false, TMessageSource::Fixed,
                           L"The service is down for maintenance", CCheckMs, CNothing},
        TDownloadFaultCase{"EmptyServerErrorText", &EmptyErrorText, false, TMessageSource::Fixed, CUnableToDownload,
                           CCheckMs, CNothing},
        TDownloadFaultCase{"UpperCaseServerErrorLine", &UpperCaseErrorLine, false, TMessageSource::Fixed,
                           CUnableToDownload, CCheckMs, CNothing},
        TDownloadFaultCase{"ServerErrorLineInUtf8", &ErrorLineInUtf8, false, TMessageSource::Fixed,
                           L"Der Link ist abgelaufen \u2013 bitte neu anfordern", CCheckMs, CNothing},
        TDownloadFaultCase{"ServerErrorLineInUtf16", &ErrorLineInUtf16, false, TMessageSource::Fixed,
                           L"\u0421\u0441\u044B\u043B\u043A\u0430 \u0443\u0441\u0442\u0430\u0440\u0435\u043B\u0430",
                           CCheckMs, CNothing},
        // Files that are no 32-bit Windows program.
        TDownloadFaultCase{"SixtyFourBitProgram", &SixtyFourBitProgram, false, TMessageSource::Fixed,
                           CUnableToDownload, CCheckMs, CNothing},
        TDownloadFaultCase{"SignedSixtyFourBitProgram", &SignedSixtyFourBitProgram, false, TMessageSource::Fixed,
                           CUnableToDownload, CCheckMs, CNothing},
        TDownloadFaultCase{"SignedLibrary", &SignedLibrary, false, TMessageSource::Fixed, CUnableToDownload,
                           CCheckMs, CNothing},
        TDownloadFaultCase{"EmptyFile", &EmptyFile, false, TMessageSource::Fixed, CUnableToDownload, CCheckMs,
                           CNothing},
        TDownloadFaultCase{"Garbage", &Garbage, false, TMessageSource::Fixed, CUnableToDownload, CCheckMs, CNothing},
        // Programs without a valid signature of the publisher.
        TDownloadFaultCase{"UnsignedPackage", &UnsignedPackage, false, TMessageSource::Refused, CUntrusted, CCheckMs,
                           CNothing},
        TDownloadFaultCase{"StrangersPackage", &StrangersPackage, false, TMessageSource::Refused, CUntrusted, CCheckMs,
                           CNothing},
        TDownloadFaultCase{"TamperedPackage", &TamperedPackage, false, TMessageSource::Refused, CUntrusted, CCheckMs,
                           CNothing},
        TDownloadFaultCase{"TruncatedWithoutLength", &TruncatedWithoutLength, false, TMessageSource::Refused,
                           CUntrusted, CCheckMs, CNothing},
        // A program the publisher signed that is not a package of the product.
        TDownloadFaultCase{"SignedForeignProgram", &SignedForeignProgram, false, TMessageSource::Refused, CForeign,
                           CCheckMs, CNothing},
        // Failed transfers: the warning follows the retry window.
        TDownloadFaultCase{"ConnectionRefused", nullptr, false, TMessageSource::ClientError, L"(error 12029)",
                           CRetryWindowMs, TDuringWindow::CloseAndStay},
        TDownloadFaultCase{"RedirectLoop", &RedirectLoop, false, TMessageSource::ClientError, L"(error 12156)",
                           CRetryWindowMs, TDuringWindow::CancelAndStay},
        TDownloadFaultCase{"ResetMidBody", &ResetMidBody, true, TMessageSource::ClientError, L"(error 10054)",
                           CRetryWindowMs, CNothing},
        TDownloadFaultCase{"TruncatedWithLength", &TruncatedWithLength, true, TMessageSource::ClientError,
                           L"(error 12030)", CRetryWindowMs, CNothing},
        TDownloadFaultCase{"StallPastTheTimeOut", &StallPastTheTimeOut, true, TMessageSource::TimeOut, nullptr,
                           CStallMs, CNothing}),
    [](const testing::TestParamInfo<TDownloadFaultCase>& AInfo) { return std::string(AInfo.param.Name); });

// A reset while the body flows costs one attempt: the next one fetches the
// whole package anew, which then passes its checks and runs.
TEST_F(FaultMatrixE2E, ResetMidBodyThenTheWholePackageRuns) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  FServer->Enqueue(FAddress.Path, ResetMidBody(FAddress.Path));
  FServer->Answer(FAddress.Path, Package(FaultPackage(L"signed-setup.exe")));
  ASSERT_NO_FATAL_FAILURE(StartWizard());
  ASSERT_NO_FATAL_FAILURE(ConsentAndProceed());

  ExpectEndsWithoutAWord(CInstallMs);
  EXPECT_EQ(2u, FServer->RequestCount());
  ExpectSetupRanSilently(0);
  ExpectNothingLeft();
}

// An update to a version older than the installed one is refused like a
// package of another product, before it runs: a package the publisher once
// signed, with a flaw fixed since, passes the signature check.
TEST_F(FaultMatrixE2E, UpdateToAnOlderVersionIsRefusedAndNothingRuns) {
  PlantUninstallKey(InstallFolder(), L"3.2.0");
  ASSERT_NO_FATAL_FAILURE(StartServer());
  FServer->Answer(CUpdatePath, Package(FaultPackage(L"signed-setup.exe")));
  ASSERT_NO_FATAL_FAILURE(StartWizard(UpdateArguments()));
  ASSERT_NO_FATAL_FAILURE(StartUpdate());

  TMessageBoxInfo LBox = FWizard->WaitForMessageBox(CCheckMs);
  ASSERT_TRUE(LBox) << "no warning; pop-ups: " << Joined(FWizard->PopupTexts());
  EXPECT_EQ(std::wstring(CForeign), LBox.Text);
  ASSERT_TRUE(FWizard->PressMessageBoxButton(LBox, IDOK));
  EXPECT_EQ(1u, FServer->RequestCount());
  ExpectSetupNeverRan();
  ExpectNothingLeft();
}

// A disk without room for the package, the system's temporary folder on it: a
// package of known length is refused by the free space before a byte is
// written, one without a length fills the disk and the system's text shows;
// either at once (no retry window), and nothing left on the disk.
// Runs through tests/support/on-tiny-fs.sh, which mounts the tiny file system on
// the prefix's Windows\Temp and names it.
TEST_F(FaultMatrixE2E, FullDiskShowsWhyAndLeavesNothing) {
  std::wstring LSmallDisk = EnvironmentValue(L"TRADEWELL_SMALL_DISK_DIR");
  if (LSmallDisk.empty()) GTEST_SKIP() << "runs through tests/support/on-tiny-fs.sh (as root)";
  if (LSmallDisk.back() != L'\\') LSmallDisk.push_back(L'\\');
  ULARGE_INTEGER LFree{};
  ULARGE_INTEGER LTotal{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(LSmallDisk.c_str(), &LFree, nullptr, nullptr)) << Utf8(LSmallDisk);
  ASSERT_TRUE(GetDiskFreeSpaceExW(SystemTempFolder().c_str(), nullptr, &LTotal, nullptr));
  const std::string LPackage = FaultPackage(L"signed-setup.exe");
  ASSERT_LT(LTotal.QuadPart, LPackage.size()) << "the package fits in " << Utf8(SystemTempFolder());

  struct TFullCase {
    const char* Name;
    TLoopbackAnswer Answer;
    std::wstring Text;
  };
  const TFullCase CCases[] = {
      {"length announced", Package(LPackage),
       L"The disk has too little free space for the setup package: it needs " + std::to_wstring(LPackage.size()) +
           L" bytes, and " + std::to_wstring(LFree.QuadPart) + L" bytes are free."},
      // Worded like the transfer's failures: the system's text and the code.
      {"no length", Package(LPackage).SetFraming(TLoopbackFraming::Chunked),
       SysErrorMessage(ERROR_DISK_FULL) + L" (error " + std::to_wstring(ERROR_DISK_FULL) + L")"},
  };
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(StartWizard());
  for (const TFullCase& LCase : CCases) {
    SCOPED_TRACE(LCase.Name);
    FServer->Answer(FAddress.Path, LCase.Answer);
    ASSERT_NO_FATAL_FAILURE(ConsentAndProceed());
    // Within less than a retry window.
    TMessageBoxInfo LBox = FWizard->WaitForMessageBox(CStepMs);
    ASSERT_TRUE(LBox) << "no warning; pop-ups: " << Joined(FWizard->PopupTexts());
    EXPECT_EQ(std::wstring(CWarningCaption), LBox.Caption);
    EXPECT_EQ(LCase.Text + L"\r\n" + CHint, LBox.Text);
    ASSERT_TRUE(FWizard->PressMessageBoxButton(LBox, IDOK));
    ExpectNothingLeft(LSmallDisk);
  }
  EXPECT_EQ(2u, FServer->RequestCount()) << "one attempt each";
  ExpectSetupNeverRan();
  ASSERT_NO_FATAL_FAILURE(ExitWizard());
  ExpectNothingLeft(LSmallDisk);
}

// ---------------------------------------------------------------------------
// Setups that end in any way, and installations the wizard may or may not
// find: the wizard counts the package as installed, starts what it finds,
// asks and tells nothing, and ends with exit code 0.

enum class TInstallation {
  Nothing,            // no uninstall key
  Product,            // the key and the application in its folder
  KeyWithoutAppPath,  // the key without "Inno Setup: App Path"
  AppPathWithoutExe,  // the key names a folder that holds no application
};

struct TSetupOutcomeCase {
  const char* Name;
  DWORD ExitCode;
  TInstallation Installation;
};

void PrintTo(const TSetupOutcomeCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

class FaultMatrixSetupOutcome : public FaultMatrixE2E, public testing::WithParamInterface<TSetupOutcomeCase> {
protected:
  // What the package would have installed; it installs nothing itself.
  static void Plant(TInstallation AInstallation) {
    switch (AInstallation) {
      case TInstallation::Nothing:
        return;
      case TInstallation::Product:
        PlantInstalledExe(std::wstring(E2E_STANDIN_DIR) + L"\\3.0.0\\" + CStandInExeName);
        PlantUninstallKey(InstallFolder());
        return;
      case TInstallation::KeyWithoutAppPath:
        PlantUninstallKey(std::nullopt);
        return;
      case TInstallation::AppPathWithoutExe:
        CreateDirectoryW(InstallFolder().c_str(), nullptr);
        PlantUninstallKey(InstallFolder());
        return;
    }
  }
};

TEST_P(FaultMatrixSetupOutcome, CountsAsInstalledStartsWhatItFindsAndEndsWithZero) {
  const TSetupOutcomeCase& LCase = GetParam();
  ASSERT_NO_THROW(Plant(LCase.Installation));
  ASSERT_NO_FATAL_FAILURE(StartServer());
  FServer->Answer(FAddress.Path, Package(FaultPackage(L"signed-setup.exe")));
  ASSERT_NO_FATAL_FAILURE(StartWizard(L"", {{L"TRADEWELL_FAKE_SETUP_EXIT", std::to_wstring(LCase.ExitCode)}}));
  ASSERT_NO_FATAL_FAILURE(ConsentAndProceed());

  ExpectEndsWithoutAWord(CInstallMs);
  ExpectSetupRanSilently(LCase.ExitCode);
  if (LCase.Installation == TInstallation::Product) {
    ExpectProductStarted();
  } else {
    ExpectProductNotStarted();
  }
  EXPECT_EQ(1u, FServer->RequestCount());
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    E2E, FaultMatrixSetupOutcome,
    testing::Values(TSetupOutcomeCase{"ExitCode1", 1, TInstallation::Product},
                    TSetupOutcomeCase{"ExitCode3010", 3010, TInstallation::Product},
                    TSetupOutcomeCase{"ExitCodeOfACrash", 0xC0000005, TInstallation::Product},
                    TSetupOutcomeCase{"NoUninstallKey", 0, TInstallation::Nothing},
                    TSetupOutcomeCase{"UninstallKeyWithoutAppPath", 0, TInstallation::KeyWithoutAppPath},
                    TSetupOutcomeCase{"AppPathWithoutTheExe", 0, TInstallation::AppPathWithoutExe}),
    [](const testing::TestParamInfo<TSetupOutcomeCase>& AInfo) { return std::string(AInfo.param.Name); });

// ---------------------------------------------------------------------------
// The ways out at every phase: the Cancel button where the phase has one and
// the close box, each answered Yes or No.

enum class TPhase {
  Welcome,              // the start page, before anything is fetched
  Download,             // data flowing, its length announced
  DownloadSizeUnknown,  // data flowing without a length
  RetryWindow,          // nothing listens; the countdown runs
  Install,              // the setup runs (held until the test lets it go)
};

enum class TWay { CancelButton, CloseBox };

enum class TOutcome {
  StaysOnStartPage,          // nothing starts; the wizard waits
  GoesOnAndInstalls,         // the package runs and the wizard ends by itself
  EndsAtOnce,                // exit code 0 without another question
  EndsAfterTheExitQuestion,  // the exit question follows; Yes ends with 0
  EndsWhileTheSetupRuns,     // exit code 0 at once; the setup goes on by itself
};

struct TExitCase {
  const char* Name;
  TPhase Phase;
  bool UpdateMode;
  TWay Way;
  bool Yes;
  TOutcome Outcome;
};

void PrintTo(const TExitCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

class FaultMatrixExit : public FaultMatrixE2E, public testing::WithParamInterface<TExitCase> {
protected:
  std::string PackagePath() const { return GetParam().UpdateMode ? std::string(CUpdatePath) : FAddress.Path; }

  // Brings the wizard to the case's phase.
  void Reach(const TExitCase& ACase) {
    const std::string LPackage = FaultPackage(L"signed-setup.exe");
    if (ACase.Phase != TPhase::RetryWindow) {
      ASSERT_NO_FATAL_FAILURE(StartServer());
    }
    switch (ACase.Phase) {
      case TPhase::Welcome:
      case TPhase::Install:
        FServer->Answer(PackagePath(), Package(LPackage));
        break;
      case TPhase::Download:
        FServer->Answer(PackagePath(), Trickled(LPackage));
        break;
      case TPhase::DownloadSizeUnknown:
        FServer->Answer(PackagePath(), Trickled(LPackage).SetFraming(TLoopbackFraming::CloseDelimited));
        break;
      case TPhase::RetryWindow:
        break;
    }
    ASSERT_NO_FATAL_FAILURE(StartWizard(ACase.UpdateMode ? UpdateArguments() : L"",
                                        {{L"TRADEWELL_FAKE_SETUP_HOLD", HoldEventName()}}));
    if (ACase.Phase == TPhase::Welcome) {
      ASSERT_NE(nullptr, FWizard->WaitForControl(L"Button", StartButton(), CStepMs)) << "no start page";
      return;
    }
    if (ACase.UpdateMode) {
      ASSERT_NO_FATAL_FAILURE(StartUpdate());
    } else {
      ASSERT_NO_FATAL_FAILURE(ConsentAndProceed());
    }
    switch (ACase.Phase) {
      case TPhase::Download:
      case TPhase::DownloadSizeUnknown:
        ASSERT_TRUE(FServer->WaitForRequests(1, CStepMs)) << "no download request";
        // The page with a known size shows first; without a length the first
        // report turns it into the other one.
        ASSERT_TRUE(TWizardDriver::WaitFor(
            [&] {
              return ShowsProgressBar(*FWizard, ACase.Phase == TPhase::DownloadSizeUnknown) &&
                     FWizard->FindControl(L"Button", L"Cancel") && !TempSetupFiles().empty();
            },
            CStepMs))
            << "no progress page with a Cancel button and no package file";
        break;
      case TPhase::RetryWindow:
        ASSERT_NO_FATAL_FAILURE(WaitForCountdown());
        break;
      case TPhase::Install:
        ASSERT_NE("", FRecord->WaitForLineStartingWith("setup-ran ", CInstallMs)) << "the setup did not start";
        ASSERT_TRUE(TWizardDriver::WaitFor([&] { return FWizard->FindControl(L"Static", CInstalling); }, CStepMs))
            << "no install page";
        // The install phase has no Cancel: only the close box leads out.
        EXPECT_EQ(nullptr, FWizard->FindControl(L"Button", L"Cancel"));
        break;
      case TPhase::Welcome:
        break;
    }
  }

  const wchar_t* StartButton() const { return GetParam().UpdateMode ? CUpdateButton : CProceed; }

  // The question the way out asks first: Cancel on a progress page asks to
  // cancel; the close box, and the update start page's Cancel, ask to exit.
  static const wchar_t* FirstQuestion(const TExitCase& ACase) {
    return ACase.Way == TWay::CancelButton && ACase.Phase != TPhase::Welcome ? CCancelQuestion : CExitQuestion;
  }

  void TakeTheWayOut(const TExitCase& ACase) {
    if (ACase.Way == TWay::CloseBox) {
      FWizard->Close();
    } else {
      HWND LCancel = FWizard->WaitForControl(L"Button", L"Cancel", CStepMs);
      ASSERT_NE(nullptr, LCancel) << "no Cancel button";
      TWizardDriver::Click(LCancel);
    }
    TMessageBoxInfo LBox = ExpectQuestion(FirstQuestion(ACase));
    ASSERT_TRUE(LBox);
    ASSERT_TRUE(FWizard->PressMessageBoxButton(LBox, ACase.Yes ? IDYES : IDNO));
  }
};

TEST_P(FaultMatrixExit, FollowsTheAnswerAndEndsWithZero) {
  const TExitCase& LCase = GetParam();
  ASSERT_NO_FATAL_FAILURE(Reach(LCase));
  ASSERT_NO_FATAL_FAILURE(TakeTheWayOut(LCase));

  switch (LCase.Outcome) {
    case TOutcome::StaysOnStartPage:
      EXPECT_TRUE(FWizard->IsRunning());
      EXPECT_NE(nullptr, FWizard->FindControl(L"Button", StartButton())) << "not on the start page";
      EXPECT_FALSE(FWizard->FindMessageBox());
      EXPECT_EQ(0u, FServer->RequestCount());
      ASSERT_NO_FATAL_FAILURE(ExitWizard());
      break;
    case TOutcome::GoesOnAndInstalls:
      ReleaseSetup();
      ExpectEndsWithoutAWord(CInstallMs);
      ExpectSetupRanSilently(0);
      EXPECT_EQ(1u, FServer->RequestCount()) << "the download must go on, not start again";
      break;
    case TOutcome::EndsAtOnce:
      ExpectEndsWithoutAWord(CStepMs);
      break;
    case TOutcome::EndsAfterTheExitQuestion: {
      TMessageBoxInfo LBox = ExpectQuestion(CExitQuestion);
      ASSERT_TRUE(LBox);
      ASSERT_TRUE(FWizard->PressMessageBoxButton(LBox, IDYES));
      EXPECT_EQ(std::optional<DWORD>(0), FWizard->WaitForExit(CStepMs));
      break;
    }
    case TOutcome::EndsWhileTheSetupRuns:
      EXPECT_EQ(std::optional<DWORD>(0), FWizard->WaitForExit(CStepMs));
      EXPECT_EQ("", FRecord->LineStartingWith("setup-ended ")) << "the setup ended before the wizard";
      // The running setup keeps its package.
      EXPECT_EQ(2u, TempSetupFiles().size()) << "the folder and the package: " << Joined(TempSetupFiles());
      ReleaseSetup();
      EXPECT_NE("", FRecord->WaitForLineStartingWith("setup-ended ", CStepMs)) << "the setup did not go on";
      return;
  }
  if (LCase.Outcome != TOutcome::GoesOnAndInstalls) ExpectSetupNeverRan();
  EXPECT_FALSE(FileExists(InstalledExe()));
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    E2E, FaultMatrixExit,
    testing::Values(
        TExitCase{"WelcomeCloseNo", TPhase::Welcome, false, TWay::CloseBox, false, TOutcome::StaysOnStartPage},
        TExitCase{"UpdateWelcomeCancelNo", TPhase::Welcome, true, TWay::CancelButton, false,
                  TOutcome::StaysOnStartPage},
        TExitCase{"DownloadCancelNo", TPhase::Download, false, TWay::CancelButton, false,
                  TOutcome::GoesOnAndInstalls},
        TExitCase{"DownloadSizeUnknownCancelYes", TPhase::DownloadSizeUnknown, false, TWay::CancelButton, true,
                  TOutcome::EndsAtOnce},
        TExitCase{"UpdateDownloadCancelYes", TPhase::Download, true, TWay::CancelButton, true,
                  TOutcome::EndsAfterTheExitQuestion},
        // No data flows, and still the cancel does not wait for the window to run out.
        TExitCase{"RetryWindowCancelYes", TPhase::RetryWindow, false, TWay::CancelButton, true,
                  TOutcome::EndsAtOnce},
        TExitCase{"RetryWindowCloseYes", TPhase::RetryWindow, false, TWay::CloseBox, true, TOutcome::EndsAtOnce},
        TExitCase{"InstallCloseNo", TPhase::Install, false, TWay::CloseBox, false, TOutcome::GoesOnAndInstalls},
        TExitCase{"InstallCloseYes", TPhase::Install, false, TWay::CloseBox, true, TOutcome::EndsWhileTheSetupRuns}),
    [](const testing::TestParamInfo<TExitCase>& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
