#include "E2EWizardScenario.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <stdexcept>

#include "E2EMachine.h"
#include "TradewellSettings.h"

using namespace E2EMachine;

namespace E2EWizard {

std::string Utf8(const std::wstring& AText) {
  int LBytes = WideCharToMultiByte(CP_UTF8, 0, AText.c_str(), static_cast<int>(AText.size()), nullptr, 0, nullptr,
                                   nullptr);
  std::string LResult(static_cast<size_t>(LBytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, AText.c_str(), static_cast<int>(AText.size()), LResult.data(), LBytes, nullptr,
                      nullptr);
  return LResult;
}

std::wstring Wide(const std::string& AText) { return std::wstring(AText.begin(), AText.end()); }

std::string Joined(const std::vector<std::wstring>& ATexts) {
  std::string LResult;
  for (const std::wstring& LText : ATexts) LResult += "[" + Utf8(LText) + "] ";
  return LResult;
}

std::wstring EnvironmentValue(const wchar_t* AName) {
  wchar_t LBuffer[1024];
  DWORD LLength = GetEnvironmentVariableW(AName, LBuffer, static_cast<DWORD>(std::size(LBuffer)));
  return LLength < std::size(LBuffer) ? std::wstring(LBuffer, LLength) : std::wstring();
}

bool SameSize(SIZE A, SIZE B) { return A.cx == B.cx && A.cy == B.cy; }

std::string SizeText(SIZE ASize) { return std::to_string(ASize.cx) + " x " + std::to_string(ASize.cy); }

bool ShowsCountdown(const TWizardDriver& AWizard) {
  static const std::wregex LCountdown(L"Unable to connect\\. Retrying for \\d+ seconds\\.\\.\\.");
  for (HWND LLabel : AWizard.ControlsOfClass(L"Static"))
    if (std::regex_match(TWizardDriver::Text(LLabel), LCountdown)) return true;
  return false;
}

}  // namespace E2EWizard

using namespace E2EWizard;

void E2EWizardScenario::SetUp() {
  ASSERT_NO_FATAL_FAILURE(E2EScenario::SetUp());
  ASSERT_FALSE(EnvironmentValue(L"DISPLAY").empty()) << "end-to-end tests need an X display (Xvfb)";
  ASSERT_TRUE(FileExists(E2E_PRODUCT_EXE)) << "build the TradewellSetup target first";
  std::optional<TLoopbackAddress> LAddress = LoopbackAddress(TRADEWELL_SETUP_PACKAGE_URL);
  ASSERT_TRUE(LAddress.has_value()) << "the test preset's setup address is not on 127.0.0.1";
  FAddress = *LAddress;
}

void E2EWizardScenario::TearDown() {
  E2EScenario::TearDown();
  FServer.reset();
}

void E2EWizardScenario::StartServer() {
  try {
    FServer = std::make_unique<TLoopbackHttpServer>(FAddress.Port);
  } catch (const std::runtime_error& E) {
    FAIL() << E.what() << ": port " << FAddress.Port << " is taken (is another end-to-end run going on?)";
  }
}

void E2EWizardScenario::StartWizard(const std::wstring& AArguments, const TEnvironmentOverrides& AEnvironment) {
  StartWizardFrom(E2E_PRODUCT_EXE, AArguments, AEnvironment);
}

void E2EWizardScenario::StartWizardFrom(const std::wstring& AExe, const std::wstring& AArguments,
                                        const TEnvironmentOverrides& AEnvironment) {
  FWizard = &StartProcess(AExe, AArguments, AExe, AEnvironment);
  ASSERT_NE(nullptr, FWizard->WaitForMainWindow(CStartMs)) << "the wizard showed no window";
}

void E2EWizardScenario::ConsentAndProceed() {
  HWND LProceed = FWizard->WaitForControl(L"Button", CProceed, CStepMs);
  ASSERT_NE(nullptr, LProceed) << "no start page";
  ASSERT_TRUE(TWizardDriver::SetChecked(FWizard->CheckBoxNextTo(CLicenseLabel), true)) << "license check box";
  ASSERT_TRUE(TWizardDriver::SetChecked(FWizard->CheckBoxNextTo(CPrivacyLabel), true)) << "privacy check box";
  TWizardDriver::Click(LProceed);
}

void E2EWizardScenario::StartUpdate() {
  HWND LInstall = FWizard->WaitForControl(L"Button", CUpdateButton, CStepMs);
  ASSERT_NE(nullptr, LInstall) << "no update start page";
  TWizardDriver::Click(LInstall);
}

void E2EWizardScenario::WaitForCountdown() {
  ASSERT_TRUE(TWizardDriver::WaitFor([&] { return ShowsCountdown(*FWizard); }, CStepMs)) << "no retry countdown";
}

TMessageBoxInfo E2EWizardScenario::ExpectQuestion(const std::wstring& AText) {
  TMessageBoxInfo LBox = FWizard->WaitForMessageBox(CStepMs);
  EXPECT_TRUE(LBox) << "no question: " << Utf8(AText);
  EXPECT_EQ(std::wstring(CConfirmCaption), LBox.Caption);
  EXPECT_EQ(AText, LBox.Text);
  return LBox;
}

void E2EWizardScenario::ExitWizard() {
  FWizard->Close();
  TMessageBoxInfo LBox = ExpectQuestion(CExitQuestion);
  ASSERT_TRUE(LBox);
  ASSERT_TRUE(FWizard->PressMessageBoxButton(LBox, IDYES));
  EXPECT_EQ(std::optional<DWORD>(0), FWizard->WaitForExit(CStepMs));
}

void E2EWizardScenario::ExpectFailureWarning(const std::wstring& AText, int ATimeoutMs, bool AWithHint) {
  TMessageBoxInfo LBox = FWizard->WaitForMessageBox(ATimeoutMs);
  ASSERT_TRUE(LBox) << "no warning; pop-ups: " << Joined(FWizard->PopupTexts());
  EXPECT_EQ(std::wstring(CWarningCaption), LBox.Caption);
  EXPECT_EQ(AWithHint ? AText + L"\r\n" + CHint : AText, LBox.Text);
  EXPECT_NE(nullptr, FWizard->FindControl(L"Button", CProceed)) << "not back on the start page";
  EXPECT_TRUE(SameSize(CInstallStartSize, FWizard->ClientSize())) << SizeText(FWizard->ClientSize());
  ASSERT_TRUE(FWizard->PressMessageBoxButton(LBox, IDOK));
  ExpectNothingLeft();
  EXPECT_TRUE(FWizard->IsRunning()) << "the wizard must wait for a new attempt";
  EXPECT_NE(nullptr, FWizard->FindControl(L"Button", CProceed));
}

void E2EWizardScenario::ExpectNothingLeft(const std::wstring& AFolder) {
  EXPECT_TRUE(TWizardDriver::WaitFor([&] { return TempFolderLeftovers(AFolder).empty(); }, CStepMs))
      << "left behind in " << Utf8(AFolder) << ": " << Joined(TempFolderLeftovers(AFolder));
  EXPECT_TRUE(TempSetupFiles().empty()) << "left behind of the package: " << Joined(TempSetupFiles());
}

void E2EWizardScenario::ExpectApplicationStarted(const std::string& AVersion) {
  std::string LStarted = FRecord->WaitForLineStartingWith("started " + AVersion + " ", CStepMs);
  ASSERT_NE("", LStarted) << "the installed application was not started";
  std::string LPid = LStarted.substr(LStarted.rfind(' ') + 1);
  EXPECT_EQ("command-line " + LPid + " \"" + Utf8(InstalledExe()) + "\"",
            FRecord->WaitForLineStartingWith("command-line " + LPid + " ", CStepMs));
}

std::string E2EWizardScenario::UpdateUrl() const {
  return "http://127.0.0.1:" + std::to_string(FAddress.Port) + CUpdatePath + CUpdateQuery;
}
