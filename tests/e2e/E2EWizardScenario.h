#pragma once
// The base of the scenarios that drive the wizard: what its pages and boxes
// say, the package server on the setup address, and the steps every scenario
// takes through the wizard (start, consent, proceed, exit), with the checks of
// what the user sees after a failure and what the machine keeps afterwards.
// Test thread only.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "E2EScenario.h"
#include "LoopbackAddress.h"
#include "LoopbackHttpServer.h"
#include "WizardDriver.h"

namespace E2EWizard {

// Bounds of the waits; generous, since Wine and Xvfb may be slow on a loaded machine.
inline constexpr int CStartMs = 30000;
inline constexpr int CStepMs = 20000;
// The retry window of 30 s and the attempt it ends.
inline constexpr int CRetryWindowMs = 120000;

inline constexpr wchar_t CHint[] =
    L"If you are using some antivirus program try to turn it off until download is complete.";
inline constexpr wchar_t CWarningCaption[] = L"   Warning";
inline constexpr wchar_t CConfirmCaption[] = L"   Confirm";
inline constexpr wchar_t CExitQuestion[] = L"Are you sure you want to exit setup?";
inline constexpr wchar_t CCancelQuestion[] = L"Are you sure you want to cancel progress and exit setup?";
inline constexpr wchar_t CProceed[] = L"Proceed to Installation";
inline constexpr wchar_t CLicenseLabel[] = L"I agree with the terms and conditions of";
inline constexpr wchar_t CPrivacyLabel[] = L"I give permission to store and process my personal data";
inline constexpr wchar_t CUpdateButton[] = L"Install (Tradewell will be closed)";
inline constexpr SIZE CInstallStartSize{634, 470};

// Where update scenarios find the package; the wizard adds "&mini_installer=1"
// to the query.
inline constexpr char CUpdatePath[] = "/download/v2/PrestaShop_Tradewell_setup.exe";
inline constexpr char CUpdateQuery[] = "?channel=e2e";

std::string Utf8(const std::wstring& AText);
// ASCII text (addresses, versions) as wide text.
std::wstring Wide(const std::string& AText);
// "[text] [text] ..." for failure messages.
std::string Joined(const std::vector<std::wstring>& ATexts);
// The test process's variable AName; empty when unset.
std::wstring EnvironmentValue(const wchar_t* AName);

bool SameSize(SIZE A, SIZE B);
std::string SizeText(SIZE ASize);
// Whether the retry window's countdown shows.
bool ShowsCountdown(const TWizardDriver& AWizard);

}  // namespace E2EWizard

class E2EWizardScenario : public E2EScenario {
protected:
  void SetUp() override;
  void TearDown() override;

  // The package server on the setup address's port.
  void StartServer();

  // Starts the wizard and waits for its form.
  void StartWizard(const std::wstring& AArguments = L"", const TEnvironmentOverrides& AEnvironment = {});
  // The same for a copy of the product at AExe.
  void StartWizardFrom(const std::wstring& AExe, const std::wstring& AArguments = L"",
                       const TEnvironmentOverrides& AEnvironment = {});

  // Ticks both consents and presses "Proceed to Installation".
  void ConsentAndProceed();
  // Presses the update start page's install button.
  void StartUpdate();
  void WaitForCountdown();

  // The box that a click or a close request brings up, with its caption and text.
  TMessageBoxInfo ExpectQuestion(const std::wstring& AText);
  // Answers the exit question with Yes and expects the process to end with 0.
  void ExitWizard();

  // The failure's warning with AText (and the antivirus hint after it, unless
  // AWithHint is false), then the start page again with nothing left behind,
  // the wizard waiting for a new attempt.
  void ExpectFailureWarning(const std::wstring& AText, int ATimeoutMs, bool AWithHint = true);
  // Nothing left in AFolder (by default the scenario's temporary folder, the
  // user's %TEMP% of the wizard) and nothing of the package anywhere.
  void ExpectNothingLeft(const std::wstring& AFolder = E2EMachine::ScenarioTempFolder());

  // The stand-in of AVersion was started by the path of the installed
  // application in quotes, with no arguments.
  void ExpectApplicationStarted(const std::string& AVersion);

  // "http://127.0.0.1:<port>" + CUpdatePath + CUpdateQuery.
  std::string UpdateUrl() const;

  TLoopbackAddress FAddress;
  std::unique_ptr<TLoopbackHttpServer> FServer;
  // The scenario's wizard; owned by the scenario.
  TWizardDriver* FWizard = nullptr;
};
