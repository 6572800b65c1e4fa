// The real TradewellSetup.exe end to end under Wine: the wizard driven across
// processes, the package server on the address the test build bakes in, real
// Inno Setup packages of the stand-in application, and what the user and the
// machine see afterwards (dialogs, pages, exit codes, installed files, the
// stand-in's record, files left in the temporary folder).

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <stdexcept>
#include <string>

#include "E2EMachine.h"
#include "E2EScenario.h"
#include "LoopbackHttpServer.h"
#include "Q3.HTTPClient.h"
#include "Q3.Utils.h"
#include "TradewellSettings.h"
#include "WizardDriver.h"

using namespace E2EMachine;

namespace {

// Bounds of the waits; generous, since Wine and Xvfb may be slow on a loaded machine.
constexpr int CStartMs = 30000;
constexpr int CStepMs = 20000;
// The download window retries for 30 s before the failure shows.
constexpr int CRetryWindowMs = 120000;
constexpr int CInstallMs = 180000;

constexpr wchar_t CHint[] = L"If you are using some antivirus program try to turn it off until download is complete.";
constexpr wchar_t CWarningCaption[] = L"   Warning";
constexpr wchar_t CConfirmCaption[] = L"   Confirm";
constexpr wchar_t CExitQuestion[] = L"Are you sure you want to exit setup?";
constexpr wchar_t CCancelQuestion[] = L"Are you sure you want to cancel progress and exit setup?";
constexpr wchar_t CProceed[] = L"Proceed to Installation";
constexpr wchar_t CLicenseLabel[] = L"I agree with the terms and conditions of";
constexpr wchar_t CPrivacyLabel[] = L"I give permission to store and process my personal data";
constexpr wchar_t CUpdateButton[] = L"Install (Tradewell will be closed)";
constexpr SIZE CInstallStartSize{634, 470};
constexpr SIZE CUpdateStartSize{634, 233};
constexpr SIZE CBannerAndProgressSize{634, 292};

// The address of the second package in update scenarios; the wizard adds
// "&mini_installer=1" to it.
constexpr char CUpdatePath[] = "/download/v2/PrestaShop_Tradewell_setup.exe";
constexpr char CUpdateQuery[] = "?channel=e2e";

std::string Narrow(const std::wstring& AText) { return std::string(AText.begin(), AText.end()); }

std::wstring Wide(const std::string& AText) { return std::wstring(AText.begin(), AText.end()); }

std::wstring EnvironmentValue(const wchar_t* AName) {
  wchar_t LBuffer[1024];
  DWORD LLength = GetEnvironmentVariableW(AName, LBuffer, static_cast<DWORD>(std::size(LBuffer)));
  return LLength < std::size(LBuffer) ? std::wstring(LBuffer, LLength) : std::wstring();
}

// Port and path of the install-mode setup address of this build
// ("http://127.0.0.1:<port><path>").
struct TSetupAddress {
  uint16_t Port = 0;
  std::string Path;
};

TSetupAddress SetupAddress() {
  const std::wstring LUrl = TRADEWELL_SETUP_PACKAGE_URL;
  const std::wstring LPrefix = L"http://127.0.0.1:";
  TSetupAddress LResult;
  if (LUrl.compare(0, LPrefix.size(), LPrefix) != 0) return LResult;
  size_t LSlash = LUrl.find(L'/', LPrefix.size());
  LResult.Port = static_cast<uint16_t>(std::stoi(LUrl.substr(LPrefix.size(), LSlash - LPrefix.size())));
  LResult.Path = Narrow(LUrl.substr(LSlash));
  return LResult;
}

std::wstring PackageFile(const std::wstring& AVersion) {
  return std::wstring(E2E_PACKAGE_DIR) + L"\\PrestaShop_Tradewell_setup_" + AVersion + L".exe";
}

// The package as the server sends it: announced length, in pieces of APieceSize
// bytes APieceDelayMs apart (0: as fast as the loopback goes).
TLoopbackAnswer PackageAnswer(const std::wstring& AVersion, size_t APieceSize = 64 * 1024, int APieceDelayMs = 0) {
  return TLoopbackAnswer::Text(200, ReadFileBytes(PackageFile(AVersion)), "application/octet-stream")
      .SetPieceSize(APieceSize)
      .SetPieceDelay(APieceDelayMs);
}

// About 13 s for the 2 MB package: time to press buttons while data flows.
TLoopbackAnswer SlowPackageAnswer(const std::wstring& AVersion) { return PackageAnswer(AVersion, 16 * 1024, 100); }

bool SameSize(SIZE A, SIZE B) { return A.cx == B.cx && A.cy == B.cy; }

std::string SizeText(SIZE ASize) { return std::to_string(ASize.cx) + " x " + std::to_string(ASize.cy); }

std::string Joined(const std::vector<std::wstring>& ATexts) {
  std::string LResult;
  for (const std::wstring& LText : ATexts) LResult += "[" + Narrow(LText) + "] ";
  return LResult;
}

class WizardE2E : public E2EScenario {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2EScenario::SetUp());
    ASSERT_FALSE(EnvironmentValue(L"DISPLAY").empty()) << "end-to-end tests need an X display (Xvfb)";
    ASSERT_TRUE(FileExists(E2E_PRODUCT_EXE)) << "build the TradewellSetup target first";
    ASSERT_TRUE(FileExists(PackageFile(L"3.0.0")) && FileExists(PackageFile(L"3.1.0")))
        << "the e2e_build_packages test compiles the packages first";
    FAddress = SetupAddress();
    ASSERT_NE(0, FAddress.Port) << "the test preset's setup address is not on 127.0.0.1";
  }

  void TearDown() override {
    E2EScenario::TearDown();
    FServer.reset();
  }

  // The package server on the setup address's port.
  void StartServer() {
    try {
      FServer = std::make_unique<TLoopbackHttpServer>(FAddress.Port);
    } catch (const std::runtime_error& E) {
      FAIL() << E.what() << ": port " << FAddress.Port << " is taken (is another end-to-end run going on?)";
    }
  }

  // Starts the wizard and waits for its form.
  void StartWizard(const std::wstring& AArguments = L"") {
    FWizard = &StartProcess(E2E_PRODUCT_EXE, AArguments, E2E_PRODUCT_EXE);
    ASSERT_NE(nullptr, FWizard->WaitForMainWindow(CStartMs)) << "the wizard showed no window";
  }

  // Ticks both consents and presses "Proceed to Installation".
  void ConsentAndProceed() {
    HWND LProceed = FWizard->WaitForControl(L"Button", CProceed, CStepMs);
    ASSERT_NE(nullptr, LProceed) << "no start page";
    ASSERT_TRUE(TWizardDriver::SetChecked(FWizard->CheckBoxNextTo(CLicenseLabel), true)) << "license check box";
    ASSERT_TRUE(TWizardDriver::SetChecked(FWizard->CheckBoxNextTo(CPrivacyLabel), true)) << "privacy check box";
    TWizardDriver::Click(LProceed);
  }

  // Waits until the package flows: a request came, the progress page with its
  // Cancel shows and the package file exists.
  void WaitForDownloadInProgress() {
    ASSERT_TRUE(FServer->WaitForRequests(1, CStepMs)) << "no download request";
    ASSERT_TRUE(TWizardDriver::WaitFor(
        [&] { return FWizard->FindControl(L"Button", L"Cancel") && !TempSetupFiles().empty(); }, CStepMs))
        << "no progress page with a Cancel button and no package file";
  }

  // Answers the exit question with Yes and expects the process to end with 0.
  void ExitWizard() {
    FWizard->Close();
    TMessageBoxInfo LBox = FWizard->WaitForMessageBox(CStepMs);
    ASSERT_TRUE(LBox) << "no exit question";
    EXPECT_EQ(std::wstring(CExitQuestion), LBox.Text);
    ASSERT_TRUE(FWizard->PressMessageBoxButton(LBox, IDYES));
    EXPECT_EQ(std::optional<DWORD>(0), FWizard->WaitForExit(CStepMs));
  }

  // The failure's warning, then the start page again and no package file.
  void ExpectFailureWarning(const std::wstring& AText, int ATimeoutMs) {
    TMessageBoxInfo LBox = FWizard->WaitForMessageBox(ATimeoutMs);
    ASSERT_TRUE(LBox) << "no warning; pop-ups: " << Joined(FWizard->PopupTexts());
    EXPECT_EQ(std::wstring(CWarningCaption), LBox.Caption);
    EXPECT_EQ(AText + L"\r\n" + CHint, LBox.Text);
    EXPECT_NE(nullptr, FWizard->FindControl(L"Button", CProceed)) << "not back on the start page";
    EXPECT_TRUE(SameSize(CInstallStartSize, FWizard->ClientSize())) << SizeText(FWizard->ClientSize());
    ASSERT_TRUE(FWizard->PressMessageBoxButton(LBox, IDOK));
    EXPECT_TRUE(TWizardDriver::WaitFor([] { return TempSetupFiles().empty(); }, CStepMs))
        << "left behind: " << Joined(TempSetupFiles());
    EXPECT_TRUE(FWizard->IsRunning()) << "the wizard must wait for a new attempt";
    EXPECT_NE(nullptr, FWizard->FindControl(L"Button", CProceed));
  }

  // The stand-in of AVersion was installed from the package and started.
  void ExpectInstalledAndStarted(const std::string& AVersion) {
    EXPECT_TRUE(FileExists(InstalledExe())) << Narrow(InstalledExe());
    std::optional<std::wstring> LAppPath = UninstallValue(L"Inno Setup: App Path");
    ASSERT_TRUE(LAppPath.has_value()) << "no uninstall key";
    EXPECT_EQ(0, _wcsicmp(InstallFolder().c_str(), LAppPath->c_str())) << Narrow(*LAppPath);
    EXPECT_EQ(std::optional<std::wstring>(Wide(AVersion)), UninstallValue(L"DisplayVersion"));
    std::string LStarted = FRecord->WaitForLineStartingWith("started " + AVersion + " ", CStepMs);
    ASSERT_NE("", LStarted) << "the installed application was not started";
    // Started by its path in quotes, with no arguments.
    std::string LPid = LStarted.substr(LStarted.rfind(' ') + 1);
    EXPECT_EQ("command-line " + LPid + " \"" + Narrow(InstalledExe()) + "\"",
              FRecord->WaitForLineStartingWith("command-line " + LPid + " ", CStepMs));
  }

  TSetupAddress FAddress;
  std::unique_ptr<TLoopbackHttpServer> FServer;
  // The scenario's wizard; owned by the scenario.
  TWizardDriver* FWizard = nullptr;
};

}  // namespace

TEST_F(WizardE2E, InstallDownloadsRunsThePackageStartsTheApplicationAndEnds) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  FServer->Answer(FAddress.Path, PackageAnswer(L"3.0.0"));
  ASSERT_NO_FATAL_FAILURE(StartWizard());
  EXPECT_EQ(L"Tradewell for PrestaShop Installation", TWizardDriver::Text(FWizard->MainWindow()));
  EXPECT_TRUE(SameSize(CInstallStartSize, FWizard->ClientSize())) << SizeText(FWizard->ClientSize());

  ASSERT_NO_FATAL_FAILURE(ConsentAndProceed());

  EXPECT_EQ(std::optional<DWORD>(0), FWizard->WaitForExit(CInstallMs));
  ExpectInstalledAndStarted("3.0.0");
  std::vector<TLoopbackRequest> LRequests = FServer->Requests();
  ASSERT_EQ(1u, LRequests.size());
  EXPECT_EQ("POST", LRequests[0].Method);
  EXPECT_EQ(FAddress.Path, LRequests[0].Target);
  EXPECT_TRUE(TempSetupFiles().empty()) << "left behind: " << Joined(TempSetupFiles());
}

TEST_F(WizardE2E, UpdateClosesTheRunningApplicationInstallsTheNewVersionAndStartsIt) {
  std::optional<DWORD> LInstalled =
      RunAndWait(L"\"" + PackageFile(L"3.0.0") + L"\" /VERYSILENT /SUPPRESSMSGBOXES", CInstallMs);
  ASSERT_EQ(std::optional<DWORD>(0), LInstalled) << "the first version did not install";
  ASSERT_TRUE(FileExists(InstalledExe()));
  ASSERT_NO_FATAL_FAILURE(StartServer());
  FServer->Answer(CUpdatePath, PackageAnswer(L"3.1.0"));
  const std::string LUpdateUrl = "http://127.0.0.1:" + std::to_string(FAddress.Port) + CUpdatePath + CUpdateQuery;

  TWizardDriver& LStandIn =
      StartProcess(InstalledExe(), L"/start-update " + Wide(LUpdateUrl) + L" 3.1.0", E2E_PRODUCT_EXE);
  ASSERT_NE("", FRecord->WaitForLineStartingWith("started 3.0.0 ", CStartMs));
  std::string LLaunched = FRecord->WaitForLineStartingWith("launched-update ", CStartMs);
  ASSERT_NE("", LLaunched) << "the stand-in did not start the wizard: "
                           << FRecord->LineStartingWith("launch-update-failed");
  FWizard = &AttachProcess(static_cast<DWORD>(std::stoul(LLaunched.substr(LLaunched.rfind(' ') + 1))));
  ASSERT_NE(nullptr, FWizard->WaitForMainWindow(CStartMs));
  EXPECT_EQ(L"Update - Tradewell for PrestaShop", TWizardDriver::Text(FWizard->MainWindow()));
  EXPECT_TRUE(SameSize(CUpdateStartSize, FWizard->ClientSize())) << SizeText(FWizard->ClientSize());
  EXPECT_NE(nullptr, FWizard->FindControl(L"Static", L"Tradewell for PrestaShop v3.1.0 is available for download"));

  HWND LInstall = FWizard->WaitForControl(L"Button", CUpdateButton, CStepMs);
  ASSERT_NE(nullptr, LInstall);
  TWizardDriver::Click(LInstall);

  EXPECT_NE("", FRecord->WaitForLineStartingWith("closed-by-1221 3.0.0", CStepMs))
      << "no close request reached the application";
  EXPECT_EQ(std::optional<DWORD>(0), LStandIn.WaitForExit(CStepMs));
  EXPECT_EQ(std::optional<DWORD>(0), FWizard->WaitForExit(CInstallMs));
  ExpectInstalledAndStarted("3.1.0");
  std::vector<TLoopbackRequest> LRequests = FServer->Requests();
  ASSERT_EQ(1u, LRequests.size());
  EXPECT_EQ(std::string(CUpdatePath) + CUpdateQuery + "&mini_installer=1", LRequests[0].Target);
  EXPECT_TRUE(TempSetupFiles().empty()) << "left behind: " << Joined(TempSetupFiles());
}

TEST_F(WizardE2E, UnreachableServerShowsTheConnectionErrorAfterTheRetryWindow) {
  // What the HTTP client says when nothing listens at the setup address.
  std::wstring LConnectionError;
  try {
    THTTPClient LClient;
    LClient.PostEmptyForm(TRADEWELL_SETUP_PACKAGE_URL, TReceiveSink());
  } catch (const ENetHTTPClientException& E) {
    LConnectionError = E.Message();
  }
  ASSERT_NE(L"", LConnectionError) << "something listens at the setup address";

  ASSERT_NO_FATAL_FAILURE(StartWizard());
  ASSERT_NO_FATAL_FAILURE(ConsentAndProceed());

  // The countdown shows while the window runs.
  EXPECT_TRUE(TWizardDriver::WaitFor(
      [&] {
        static const std::wregex LCountdown(L"Unable to connect\\. Retrying for \\d+ seconds\\.\\.\\.");
        for (HWND LLabel : FWizard->ControlsOfClass(L"Static"))
          if (std::regex_match(TWizardDriver::Text(LLabel), LCountdown)) return true;
        return false;
      },
      CStepMs))
      << "no retry countdown";
  ASSERT_NO_FATAL_FAILURE(ExpectFailureWarning(TrimText(LConnectionError), CRetryWindowMs));
  ASSERT_NO_FATAL_FAILURE(ExitWizard());
}

TEST_F(WizardE2E, CancelConfirmedDuringTheDownloadEndsWithoutFurtherQuestionAndLeavesNoFile) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  FServer->Answer(FAddress.Path, SlowPackageAnswer(L"3.0.0"));
  ASSERT_NO_FATAL_FAILURE(StartWizard());
  ASSERT_NO_FATAL_FAILURE(ConsentAndProceed());
  ASSERT_NO_FATAL_FAILURE(WaitForDownloadInProgress());
  static const std::wregex LPackageName(L"kv_[0-9A-Fa-f]+\\.exe");
  for (const std::wstring& LName : TempSetupFiles())
    EXPECT_TRUE(std::regex_match(LName, LPackageName)) << Narrow(LName);

  TWizardDriver::Click(FWizard->FindControl(L"Button", L"Cancel"));
  TMessageBoxInfo LBox = FWizard->WaitForMessageBox(CStepMs);
  ASSERT_TRUE(LBox) << "no cancel question";
  EXPECT_EQ(std::wstring(CConfirmCaption), LBox.Caption);
  EXPECT_EQ(std::wstring(CCancelQuestion), LBox.Text);
  ASSERT_TRUE(FWizard->PressMessageBoxButton(LBox, IDYES));

  bool LAskedAgain = false;
  TWizardDriver::WaitFor(
      [&] {
        LAskedAgain = static_cast<bool>(FWizard->FindMessageBox());
        return LAskedAgain || !FWizard->IsRunning();
      },
      CStepMs);
  EXPECT_FALSE(LAskedAgain) << "asked: " << Narrow(FWizard->FindMessageBox().Text);
  EXPECT_EQ(std::optional<DWORD>(0), FWizard->WaitForExit(CStepMs));
  EXPECT_TRUE(TempSetupFiles().empty()) << "left behind: " << Joined(TempSetupFiles());
  EXPECT_FALSE(FileExists(InstalledExe()));
}

// The close box during the download: No goes on to the installation, Yes ends
// at once and removes the partial package.
class WizardCloseDuringDownload : public WizardE2E, public testing::WithParamInterface<bool> {};

TEST_P(WizardCloseDuringDownload, AsksToExitAndFollowsTheAnswer) {
  const bool LExit = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartServer());
  FServer->Answer(FAddress.Path, SlowPackageAnswer(L"3.0.0"));
  ASSERT_NO_FATAL_FAILURE(StartWizard());
  ASSERT_NO_FATAL_FAILURE(ConsentAndProceed());
  ASSERT_NO_FATAL_FAILURE(WaitForDownloadInProgress());

  FWizard->Close();
  TMessageBoxInfo LBox = FWizard->WaitForMessageBox(CStepMs);
  ASSERT_TRUE(LBox) << "no exit question";
  EXPECT_EQ(std::wstring(CConfirmCaption), LBox.Caption);
  EXPECT_EQ(std::wstring(CExitQuestion), LBox.Text);
  ASSERT_TRUE(FWizard->PressMessageBoxButton(LBox, LExit ? IDYES : IDNO));

  if (LExit) {
    EXPECT_EQ(std::optional<DWORD>(0), FWizard->WaitForExit(CStepMs));
    EXPECT_TRUE(TempSetupFiles().empty()) << "left behind: " << Joined(TempSetupFiles());
    EXPECT_FALSE(FileExists(InstalledExe()));
    EXPECT_EQ("", FRecord->LineStartingWith("started "));
  } else {
    EXPECT_EQ(std::optional<DWORD>(0), FWizard->WaitForExit(CInstallMs));
    ExpectInstalledAndStarted("3.0.0");
    EXPECT_EQ(1u, FServer->RequestCount()) << "the download must go on, not start again";
    EXPECT_TRUE(TempSetupFiles().empty()) << "left behind: " << Joined(TempSetupFiles());
  }
}

INSTANTIATE_TEST_SUITE_P(E2E, WizardCloseDuringDownload, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& AInfo) { return AInfo.param ? "Yes" : "No"; });

TEST_F(WizardE2E, MissingConsentsArePointedOutByBalloonsAndStartNothing) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  FServer->Answer(FAddress.Path, PackageAnswer(L"3.0.0"));
  ASSERT_NO_FATAL_FAILURE(StartWizard());
  HWND LProceed = FWizard->WaitForControl(L"Button", CProceed, CStepMs);
  ASSERT_NE(nullptr, LProceed);

  TWizardDriver::Click(LProceed);
  EXPECT_NE(nullptr, FWizard->WaitForPopup(L"Please accept License agreement", CStepMs))
      << "pop-ups: " << Joined(FWizard->PopupTexts());

  ASSERT_TRUE(TWizardDriver::SetChecked(FWizard->CheckBoxNextTo(CLicenseLabel), true));
  TWizardDriver::Click(LProceed);
  EXPECT_NE(nullptr, FWizard->WaitForPopup(L"Please grant permission to proceed", CStepMs))
      << "pop-ups: " << Joined(FWizard->PopupTexts());
  EXPECT_EQ(nullptr, FWizard->FindPopup(L"Please accept License agreement"));
  // The balloon goes away by itself after 5 s.
  EXPECT_TRUE(
      TWizardDriver::WaitFor([&] { return !FWizard->FindPopup(L"Please grant permission to proceed"); }, CStepMs));

  EXPECT_EQ(0u, FServer->RequestCount());
  EXPECT_NE(nullptr, FWizard->FindControl(L"Button", CProceed));
  EXPECT_TRUE(SameSize(CInstallStartSize, FWizard->ClientSize())) << SizeText(FWizard->ClientSize());
  ASSERT_NO_FATAL_FAILURE(ExitWizard());
}

TEST_F(WizardE2E, ClientSizeFollowsThePagesOfAnInstallation) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  FServer->Answer(FAddress.Path, SlowPackageAnswer(L"3.0.0"));
  ASSERT_NO_FATAL_FAILURE(StartWizard());
  EXPECT_TRUE(SameSize(CInstallStartSize, FWizard->ClientSize())) << SizeText(FWizard->ClientSize());

  ASSERT_NO_FATAL_FAILURE(ConsentAndProceed());
  EXPECT_TRUE(TWizardDriver::WaitFor(
      [&] {
        return SameSize(CBannerAndProgressSize, FWizard->ClientSize()) &&
               !FWizard->ControlsOfClass(L"msctls_progress32").empty();
      },
      CStepMs))
      << "banner and progress page: " << SizeText(FWizard->ClientSize());
  ASSERT_NO_FATAL_FAILURE(ExitWizard());
}

TEST_F(WizardE2E, ClientSizeOfTheUpdateStart) {
  ASSERT_NO_FATAL_FAILURE(
      StartWizard(L"/update http://127.0.0.1:" + std::to_wstring(FAddress.Port) + Wide(CUpdatePath) + L" 3.1.0 0"));
  EXPECT_TRUE(SameSize(CUpdateStartSize, FWizard->ClientSize())) << SizeText(FWizard->ClientSize());

  // The update page's Cancel closes the form, which asks first.
  HWND LCancel = FWizard->WaitForControl(L"Button", L"Cancel", CStepMs);
  ASSERT_NE(nullptr, LCancel);
  TWizardDriver::Click(LCancel);
  TMessageBoxInfo LBox = FWizard->WaitForMessageBox(CStepMs);
  ASSERT_TRUE(LBox) << "no exit question";
  EXPECT_EQ(std::wstring(CExitQuestion), LBox.Text);
  ASSERT_TRUE(FWizard->PressMessageBoxButton(LBox, IDYES));
  EXPECT_EQ(std::optional<DWORD>(0), FWizard->WaitForExit(CStepMs));
}
