// The demo of scripts/demo.sh, run under Wine. It serves the stand-in
// application's setup packages at the install-mode setup address of its build
// tree (a 127.0.0.1 port of the demo preset), where that tree's
// TradewellSetup.exe looks for them, and then either
//   serve PACKAGE UPDATE_PACKAGE WIZARD             opens the wizard for a person to use, or
//   tour  PACKAGE UPDATE_PACKAGE WIZARD SHOTS_DIR   walks through it on its own: an installation,
//         a failed download, the retry countdown and an update, asking for a
//         screenshot at each step (SHOTS_DIR\NAME.request, answered by NAME.png).
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

#include "E2EMachine.h"
#include "LoopbackAddress.h"
#include "LoopbackHttpServer.h"
#include "Q3.Handles.h"
#include "Q3.SysUtils.h"
#include "TradewellSettings.h"
#include "WizardDriver.h"

namespace {

constexpr char CUpdatePath[] = "/download/PrestaShop_Tradewell_update.exe";

// The install-mode setup address of this build tree, which must be on
// 127.0.0.1 (the demo preset's); raises Exception for any other.
TLoopbackAddress SetupAddress() {
  std::optional<TLoopbackAddress> LAddress = LoopbackAddress(TRADEWELL_SETUP_PACKAGE_URL);
  if (!LAddress)
    throw Exception(std::wstring(L"the setup address of this build is not on 127.0.0.1: ") + TRADEWELL_SETUP_PACKAGE_URL);
  return *LAddress;
}

std::wstring GShotsFolder;

void Say(const wchar_t* AText) {
  wprintf(L"demo: %ls\n", AText);
  fflush(stdout);
}

// Asks the script for a screenshot of the screen as it is now and waits for it.
void Screenshot(const wchar_t* AName) {
  if (GShotsFolder.empty()) return;
  Sleep(700);  // let the last change paint
  const std::wstring LRequest = GShotsFolder + L"\\" + AName + L".request";
  const std::wstring LShot = GShotsFolder + L"\\" + AName + L".png";
  TScopedFileHandle(CreateFileW(LRequest.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  TWizardDriver::WaitFor([&] { return E2EMachine::FileExists(LShot); }, 30000);
  wprintf(L"demo: screenshot %ls\n", AName);
}

TLoopbackAnswer Package(const std::string& ABytes) {
  TLoopbackAnswer LAnswer = TLoopbackAnswer::Text(200, ABytes, "application/octet-stream");
  // About four seconds for a 2 MB package, so the progress page can be seen.
  LAnswer.SetPieceSize(64 * 1024).SetPieceDelay(120);
  return LAnswer;
}

void TickConsents(TWizardDriver& AWizard) {
  TWizardDriver::SetChecked(AWizard.CheckBoxNextTo(L"I agree with the terms and conditions of"), true);
  TWizardDriver::SetChecked(AWizard.CheckBoxNextTo(L"I give permission to store and process my personal data"), true);
}

bool ShowsTextStartingWith(const TWizardDriver& AWizard, const std::wstring& APrefix) {
  for (HWND LLabel : AWizard.ControlsOfClass(L"Static"))
    if (TWizardDriver::Text(LLabel).rfind(APrefix, 0) == 0) return true;
  return false;
}

int Tour(const std::string& APackage, const std::string& AUpdate, const std::wstring& AWizardExe) {
  const TLoopbackAddress LAddress = SetupAddress();
  E2EMachine::RemoveInstallation();
  E2EMachine::TStandInRecord LRecord;
  const TEnvironmentOverrides LEnvironment = {{L"TRADEWELL_STANDIN_LOG", LRecord.Path()}};
  std::string LStarted;
  TLoopbackHttpServer LServer(LAddress.Port);
  LServer.Answer(LAddress.Path, Package(APackage));
  LServer.Answer(CUpdatePath, Package(AUpdate));
  {

    Say(L"installation: the wizard downloads the package, runs it silently and starts the application");
    TWizardDriver LWizard = TWizardDriver::Start(AWizardExe, L"", LEnvironment);
    if (!LWizard.WaitForMainWindow(60000)) return 1;
    Screenshot(L"install-start");
    TickConsents(LWizard);
    TWizardDriver::Click(LWizard.WaitForControl(L"Button", L"Proceed to Installation", 10000));
    TWizardDriver::WaitFor([&] { return ShowsTextStartingWith(LWizard, L"Downloading"); }, 30000);
    Sleep(1500);
    Screenshot(L"progress-banner");
    std::optional<DWORD> LExit = LWizard.WaitForExit(180000);
    wprintf(L"demo: the wizard ended with exit code %ld\n", LExit ? static_cast<long>(*LExit) : -1L);
    LStarted = LRecord.WaitForLineStartingWith("started 3.0.0", 30000);
    Say(LStarted.empty() ? L"the application did not start" : L"the installed application 3.0.0 runs");

    Say(L"a failed download: the server answers with an HTML page");
    LServer.Answer(LAddress.Path, TLoopbackAnswer::Text(404, "<html><body>Not here</body></html>", "text/html"));
    TWizardDriver LFailing = TWizardDriver::Start(AWizardExe, L"", LEnvironment);
    if (!LFailing.WaitForMainWindow(60000)) return 1;
    TickConsents(LFailing);
    TWizardDriver::Click(LFailing.WaitForControl(L"Button", L"Proceed to Installation", 10000));
    TMessageBoxInfo LBox = LFailing.WaitForMessageBox(60000);
    Screenshot(L"failure-warning");
    LFailing.PressMessageBoxButton(LBox, IDOK);
    LFailing.Terminate();
  }

  Say(L"a server that hangs up: the wizard counts down its retry window; then Cancel ends it");
  LServer.Answer(LAddress.Path, TLoopbackAnswer::Text(200, "").SetHangUp());
  TWizardDriver LRetrying = TWizardDriver::Start(AWizardExe, L"", LEnvironment);
  if (!LRetrying.WaitForMainWindow(60000)) return 1;
  TickConsents(LRetrying);
  TWizardDriver::Click(LRetrying.WaitForControl(L"Button", L"Proceed to Installation", 10000));
  TWizardDriver::WaitFor([&] { return ShowsTextStartingWith(LRetrying, L"Unable to connect. Retrying for"); }, 60000);
  Sleep(2000);
  Screenshot(L"retry-countdown");
  TWizardDriver::Click(LRetrying.WaitForControl(L"Button", L"Cancel", 10000));
  if (TMessageBoxInfo LCancel = LRetrying.WaitForMessageBox(10000)) LRetrying.PressMessageBoxButton(LCancel, IDYES);
  LRetrying.WaitForExit(60000);

  Say(L"update: the running application 3.0.0 is closed and 3.1.0 installed and started");
  HWND LApplication = FindWindowW(E2EMachine::CStandInWindowClass, nullptr);
  const std::wstring LArguments = L"/update " + LServer.URL(std::string(CUpdatePath) + "?channel=demo") +
                                  L" 3.1.0 " + std::to_wstring(reinterpret_cast<uintptr_t>(LApplication));
  TWizardDriver LUpdate = TWizardDriver::Start(AWizardExe, LArguments, LEnvironment);
  if (!LUpdate.WaitForMainWindow(60000)) return 1;
  Screenshot(L"update-start");
  TWizardDriver::Click(LUpdate.WaitForControl(L"Button", L"Install (Tradewell will be closed)", 10000));
  LUpdate.WaitForExit(180000);
  std::string LUpdated = LRecord.WaitForLineStartingWith("started 3.1.0", 30000);
  Say(LUpdated.empty() ? L"the new version did not start" : L"the updated application 3.1.0 runs");
  E2EMachine::RemoveInstallation();
  return LStarted.empty() || LUpdated.empty() ? 1 : 0;
}

int Serve(const std::string& APackage, const std::string& AUpdate, const std::wstring& AWizardExe) {
  const TLoopbackAddress LAddress = SetupAddress();
  TLoopbackHttpServer LServer(LAddress.Port);
  LServer.Answer(LAddress.Path, Package(APackage));
  LServer.Answer(CUpdatePath, Package(AUpdate));
  wprintf(L"demo: serving the setup packages on %ls; close the wizard to end the demo\n", LServer.URL().c_str());
  fflush(stdout);
  TWizardDriver LWizard = TWizardDriver::Start(AWizardExe);
  std::optional<DWORD> LExit = LWizard.WaitForExit(INT_MAX);
  wprintf(L"demo: the wizard ended with exit code %ld\n", LExit ? static_cast<long>(*LExit) : -1L);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    fwprintf(stderr, L"usage: TradewellDemo serve|tour PACKAGE UPDATE_PACKAGE WIZARD [SHOTS_DIR]\n");
    return 2;
  }
  // The demo's own failures (a port in use, a package it cannot read) end it
  // with their text instead of an abort without one.
  try {
    const std::wstring LMode = argv[1];
    const std::string LPackage = E2EMachine::ReadFileBytes(argv[2]);
    const std::string LUpdate = E2EMachine::ReadFileBytes(argv[3]);
    if (LMode == L"tour") {
      if (argc > 5) GShotsFolder = argv[5];
      return Tour(LPackage, LUpdate, argv[4]);
    }
    return Serve(LPackage, LUpdate, argv[4]);
  } catch (const std::exception& E) {
    fprintf(stderr, "demo: %s\n", E.what());
    return 1;
  }
}
