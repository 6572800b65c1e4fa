// The real TradewellSetup.exe end to end under Wine: the wizard driven across
// processes, the package server on the address the test build bakes in, real
// Inno Setup packages of the stand-in application, and what the user and the
// machine see afterwards (dialogs, pages, exit codes, installed files, the
// stand-in's record, files left in the temporary folder).

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "E2EMachine.h"
#include "E2EWizardScenario.h"
#include "LoopbackHttpServer.h"
#include "Q3.HTTPClient.h"
#include "Q3.Utils.h"
#include "TradewellSettings.h"
#include "WizardDriver.h"

using namespace E2EMachine;

namespace {

using namespace E2EWizard;

constexpr int CInstallMs = 180000;
constexpr SIZE CUpdateStartSize{634, 233};
constexpr SIZE CBannerAndProgressSize{634, 292};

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

class WizardE2E : public E2EWizardScenario {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2EWizardScenario::SetUp());
    ASSERT_TRUE(FileExists(PackageFile(L"3.0.0")) && FileExists(PackageFile(L"3.1.0")))
        << "the e2e_build_packages test compiles the packages first";
  }

  // Waits until the package flows: a request came, the progress page with its
  // Cancel shows and the package file exists.
  void WaitForDownloadInProgress() {
    ASSERT_TRUE(FServer->WaitForRequests(1, CStepMs)) << "no download request";
    ASSERT_TRUE(TWizardDriver::WaitFor(
        [&] { return FWizard->FindControl(L"Button", L"Cancel") && !TempSetupFiles().empty(); }, CStepMs))
        << "no progress page with a Cancel button and no package file";
  }

  // The stand-in of AVersion was installed from the package and started.
  void ExpectInstalledAndStarted(const std::string& AVersion) {
    EXPECT_TRUE(FileExists(InstalledExe())) << Utf8(InstalledExe());
    std::optional<std::wstring> LAppPath = UninstallValue(L"Inno Setup: App Path");
    ASSERT_TRUE(LAppPath.has_value()) << "no uninstall key";
    EXPECT_EQ(0, _wcsicmp(InstallFolder().c_str(), LAppPath->c_str())) << Utf8(*LAppPath);
    EXPECT_EQ(std::optional<std::wstring>(Wide(AVersion)), UninstallValue(L"DisplayVersion"));
    ASSERT_NO_FATAL_FAILURE(ExpectApplicationStarted(AVersion));
  }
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
  const std::string LUpdateUrl = UpdateUrl();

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

  ASSERT_NO_FATAL_FAILURE(StartUpdate());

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

// An update whose package cannot be had leaves the running application as it
// was: it is never asked to close, and goes on until its user closes it.
TEST_F(WizardE2E, UpdateThatFailsToDownloadLeavesTheApplicationRunning) {
  std::optional<DWORD> LInstalled =
      RunAndWait(L"\"" + PackageFile(L"3.0.0") + L"\" /VERYSILENT /SUPPRESSMSGBOXES", CInstallMs);
  ASSERT_EQ(std::optional<DWORD>(0), LInstalled) << "the first version did not install";
  ASSERT_NO_FATAL_FAILURE(StartServer());
  FServer->Answer(CUpdatePath, TLoopbackAnswer::Text(404, "<html>Not Found</html>", "text/html"));

  TWizardDriver& LStandIn =
      StartProcess(InstalledExe(), L"/start-update " + Wide(UpdateUrl()) + L" 3.1.0", E2E_PRODUCT_EXE);
  std::string LLaunched = FRecord->WaitForLineStartingWith("launched-update ", CStartMs);
  ASSERT_NE("", LLaunched) << "the stand-in did not start the wizard: "
                           << FRecord->LineStartingWith("launch-update-failed");
  FWizard = &AttachProcess(static_cast<DWORD>(std::stoul(LLaunched.substr(LLaunched.rfind(' ') + 1))));
  ASSERT_NE(nullptr, FWizard->WaitForMainWindow(CStartMs));
  ASSERT_NO_FATAL_FAILURE(StartUpdate());

  TMessageBoxInfo LBox = FWizard->WaitForMessageBox(CStepMs);
  ASSERT_TRUE(LBox) << "no warning; pop-ups: " << Joined(FWizard->PopupTexts());
  EXPECT_EQ(std::wstring(L"Unable to download installer.\r\n") + CHint, LBox.Text);
  ASSERT_TRUE(FWizard->PressMessageBoxButton(LBox, IDOK));
  ASSERT_NO_FATAL_FAILURE(ExitWizard());
  // The application's user closes it: had a close request been posted to it
  // before, it would have come first and been recorded.
  const HWND LApplication = LStandIn.MainWindow();
  ASSERT_NE(nullptr, LApplication) << "the application is gone";
  ASSERT_TRUE(PostMessageW(LApplication, WM_CLOSE, 0, 0));
  EXPECT_EQ(std::optional<DWORD>(0), LStandIn.WaitForExit(CStepMs));
  EXPECT_EQ("", FRecord->LineStartingWith("closed-by-1221")) << "the application was asked to close";
  ExpectNothingLeft();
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
  EXPECT_TRUE(TWizardDriver::WaitFor([&] { return ShowsCountdown(*FWizard); }, CStepMs)) << "no retry countdown";
  ASSERT_NO_FATAL_FAILURE(ExpectFailureWarning(TrimText(LConnectionError), CRetryWindowMs));
  ASSERT_NO_FATAL_FAILURE(ExitWizard());
}

TEST_F(WizardE2E, CancelConfirmedDuringTheDownloadEndsWithoutFurtherQuestionAndLeavesNoFile) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  FServer->Answer(FAddress.Path, SlowPackageAnswer(L"3.0.0"));
  ASSERT_NO_FATAL_FAILURE(StartWizard());
  ASSERT_NO_FATAL_FAILURE(ConsentAndProceed());
  ASSERT_NO_FATAL_FAILURE(WaitForDownloadInProgress());
  // The package's folder in the system's temporary folder, and the package.
  static const std::wregex LPackageName(L"kv_([0-9A-F]{8})\\\\(kv_\\1\\.exe)?");
  for (const std::wstring& LName : TempSetupFiles())
    EXPECT_TRUE(std::regex_match(LName, LPackageName)) << Utf8(LName);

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
  EXPECT_FALSE(LAskedAgain) << "asked: " << Utf8(FWizard->FindMessageBox().Text);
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
  // Ticking its box closes the balloon.
  ASSERT_TRUE(TWizardDriver::SetChecked(FWizard->CheckBoxNextTo(CPrivacyLabel), true));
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

// A keyboard user, with real key presses: ticks the first consent, opens and
// closes its agreement from the link, ticks the second, reaches Proceed by
// Tab and installs.
TEST_F(WizardE2E, KeyboardAloneInstallsAndOpensAnAgreementOnTheWay) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  FServer->Answer(FAddress.Path, PackageAnswer(L"3.0.0"));
  ASSERT_NO_FATAL_FAILURE(StartWizard());
  ASSERT_TRUE(TWizardDriver::WaitFor([&] { return GetForegroundWindow() == FWizard->MainWindow(); }, CStepMs));
  HWND LLicense = FWizard->CheckBoxNextTo(CLicenseLabel), LPrivacy = FWizard->CheckBoxNextTo(CPrivacyLabel);

  ASSERT_TRUE(FWizard->PressKeys(L"space")) << "xdotool did not run";
  EXPECT_TRUE(TWizardDriver::WaitFor([&] { return TWizardDriver::IsChecked(LLicense); }, CStepMs))
      << "the focus did not start on the first consent";
  ASSERT_TRUE(FWizard->PressKeys(L"Tab Return"));
  HWND LAgreement = FWizard->WaitForPopup(L"License Agreement", CStepMs);
  ASSERT_NE(nullptr, LAgreement) << "Enter on the link opened nothing; pop-ups: " << Joined(FWizard->PopupTexts());
  ASSERT_TRUE(FWizard->PressKeys(L"Return", LAgreement));
  EXPECT_TRUE(TWizardDriver::WaitFor([&] { return !IsWindow(LAgreement); }, CStepMs)) << "Enter left it open";
  EXPECT_TRUE(TWizardDriver::WaitFor([&] { return IsWindowEnabled(FWizard->MainWindow()) != FALSE; }, CStepMs));

  ASSERT_TRUE(FWizard->PressKeys(L"Tab space"));
  EXPECT_TRUE(TWizardDriver::WaitFor([&] { return TWizardDriver::IsChecked(LPrivacy); }, CStepMs))
      << "Tab from the link did not reach the second consent";
  ASSERT_TRUE(FWizard->PressKeys(L"Tab Tab Return"));
  EXPECT_EQ(std::optional<DWORD>(0), FWizard->WaitForExit(CInstallMs));
  ExpectInstalledAndStarted("3.0.0");
}

// The update started from the application, confirmed with Enter alone: the
// focus starts on Install.
TEST_F(WizardE2E, KeyboardAloneConfirmsAnUpdate) {
  std::optional<DWORD> LInstalled =
      RunAndWait(L"\"" + PackageFile(L"3.0.0") + L"\" /VERYSILENT /SUPPRESSMSGBOXES", CInstallMs);
  ASSERT_EQ(std::optional<DWORD>(0), LInstalled) << "the first version did not install";
  ASSERT_NO_FATAL_FAILURE(StartServer());
  FServer->Answer(CUpdatePath, PackageAnswer(L"3.1.0"));
  TWizardDriver& LStandIn =
      StartProcess(InstalledExe(), L"/start-update " + Wide(UpdateUrl()) + L" 3.1.0", E2E_PRODUCT_EXE);
  std::string LLaunched = FRecord->WaitForLineStartingWith("launched-update ", CStartMs);
  ASSERT_NE("", LLaunched) << "the stand-in did not start the wizard";
  FWizard = &AttachProcess(static_cast<DWORD>(std::stoul(LLaunched.substr(LLaunched.rfind(' ') + 1))));
  ASSERT_NE(nullptr, FWizard->WaitForMainWindow(CStartMs));
  ASSERT_TRUE(TWizardDriver::WaitFor([&] { return GetForegroundWindow() == FWizard->MainWindow(); }, CStepMs));

  ASSERT_TRUE(FWizard->PressKeys(L"Return"));
  EXPECT_EQ(std::optional<DWORD>(0), LStandIn.WaitForExit(CInstallMs));
  EXPECT_EQ(std::optional<DWORD>(0), FWizard->WaitForExit(CInstallMs));
  ExpectInstalledAndStarted("3.1.0");
}
