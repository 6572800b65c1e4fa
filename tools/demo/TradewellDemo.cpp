// The demo of scripts/demo.sh, run under Wine. It serves the stand-in
// application's setup packages at the install-mode setup address of its build
// tree (a 127.0.0.1 port of the demo preset), where that tree's
// TradewellSetup.exe looks for them, and then either
//   serve PACKAGE UPDATE_PACKAGE WIZARD             opens the wizard for a person to use, or
//   tour  PACKAGE UPDATE_PACKAGE WIZARD SHOTS_DIR   walks through it on its own: the start page, the
//         balloons of a missing consent, the License Agreement, an installation,
//         a download of unknown length, a failed download, the retry countdown
//         and an update, taking a screenshot at each step (DemoShots.h), or
//   still WIZARD SHOTS_DIR NAME                     takes the start page of WIZARD alone as NAME.png
//         (a branded copy, a prefix with another dpi).
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <exception>
#include <string>

#include "DemoShots.h"
#include "E2EMachine.h"
#include "LoopbackAddress.h"
#include "LoopbackHttpServer.h"
#include "Q3.SysUtils.h"
#include "TradewellSettings.h"
#include "WizardDriver.h"

namespace {

constexpr char CUpdatePath[] = "/download/PrestaShop_Tradewell_update.exe";
constexpr char CRedirectorPath[] = "/kv_redirector.php";
constexpr wchar_t CLicenseConsent[] = L"I agree with the terms and conditions of";
constexpr wchar_t CPrivacyConsent[] = L"I give permission to store and process my personal data";
constexpr int CWindowWaitMs = 60000;
constexpr int CControlWaitMs = 10000;

// The install-mode setup address of this build tree, which must be on
// 127.0.0.1 (the demo preset's); raises Exception for any other.
TLoopbackAddress SetupAddress() {
  std::optional<TLoopbackAddress> LAddress = LoopbackAddress(TRADEWELL_SETUP_PACKAGE_URL);
  if (!LAddress)
    throw Exception(std::wstring(L"the setup address of this build is not on 127.0.0.1: ") + TRADEWELL_SETUP_PACKAGE_URL);
  return *LAddress;
}

void Say(const wchar_t* AText) {
  wprintf(L"demo: %ls\n", AText);
  fflush(stdout);
}

// AShowed, after saying that AWhat did not show when it is false.
bool Showed(bool AShowed, const wchar_t* AWhat) {
  if (!AShowed) wprintf(L"demo: %ls did not show\n", AWhat);
  fflush(stdout);
  return AShowed;
}

HWND Shown(HWND AWindow, const wchar_t* AWhat) { return Showed(AWindow != nullptr, AWhat) ? AWindow : nullptr; }

TLoopbackAnswer Package(const std::string& ABytes) {
  TLoopbackAnswer LAnswer = TLoopbackAnswer::Text(200, ABytes, "application/octet-stream");
  // About four seconds for a 2 MB package, so the progress page can be seen.
  LAnswer.SetPieceSize(64 * 1024).SetPieceDelay(120);
  return LAnswer;
}

// A download that announces no length and trickles for minutes, longer than
// anyone looks at the marquee.
TLoopbackAnswer EndlessDownload() {
  TLoopbackAnswer LAnswer = TLoopbackAnswer::Generated(64 << 20);
  LAnswer.SetFraming(TLoopbackFraming::CloseDelimited).SetPieceDelay(100);
  return LAnswer;
}

void TickConsents(TWizardDriver& AWizard) {
  TWizardDriver::SetChecked(AWizard.CheckBoxNextTo(CLicenseConsent), true);
  TWizardDriver::SetChecked(AWizard.CheckBoxNextTo(CPrivacyConsent), true);
}

void Proceed(const TWizardDriver& AWizard) {
  TWizardDriver::Click(AWizard.WaitForControl(L"Button", L"Proceed to Installation", CControlWaitMs));
}

// Posts Enter to a sentence with a link, which opens the link.
void OpenLink(HWND ASentence) {
  if (ASentence) PostMessageW(ASentence, WM_KEYDOWN, VK_RETURN, 0);
}

bool ShowsTextStartingWith(const TWizardDriver& AWizard, const std::wstring& APrefix) {
  for (HWND LLabel : AWizard.ControlsOfClass(L"Static"))
    if (TWizardDriver::Text(LLabel).rfind(APrefix, 0) == 0) return true;
  return false;
}

bool ShowsMarquee(const TWizardDriver& AWizard) {
  for (HWND LBar : AWizard.ControlsOfClass(L"msctls_progress32"))
    if (GetWindowLongW(LBar, GWL_STYLE) & PBS_MARQUEE) return true;
  return false;
}

// Moves the form up or down by ADelta pixels.
void MoveBy(HWND AForm, int ADelta) {
  RECT LRect;
  GetWindowRect(AForm, &LRect);
  SetWindowPos(AForm, nullptr, LRect.left, LRect.top + ADelta, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The distance that brings the bottom of AControl to 28 pixels above the
// bottom of its monitor's work area: no balloon fits below it there, and the
// consent line under it still shows.
int DistanceToBottom(HWND AControl) {
  RECT LControl;
  if (!GetWindowRect(AControl, &LControl)) return 0;
  MONITORINFO LMonitor{};
  LMonitor.cbSize = sizeof(LMonitor);
  GetMonitorInfoW(MonitorFromWindow(AControl, MONITOR_DEFAULTTONEAREST), &LMonitor);
  return LMonitor.rcWork.bottom - 28 - LControl.bottom;
}

// Cancels the download and confirms, which ends the wizard.
void CancelDownload(TWizardDriver& AWizard) {
  TWizardDriver::Click(AWizard.WaitForControl(L"Button", L"Cancel", CControlWaitMs));
  if (TMessageBoxInfo LConfirm = AWizard.WaitForMessageBox(CControlWaitMs)) AWizard.PressMessageBoxButton(LConfirm, IDYES);
  AWizard.WaitForExit(CWindowWaitMs);
}

// The start page, the balloon that points up at the missing consent and the
// License Agreement; then an installation of the package served. False when a
// window did not show or the application did not start.
bool Installation(TDemoShots& AShots, const std::wstring& AWizardExe, const TEnvironmentOverrides& AEnvironment,
                  const E2EMachine::TStandInRecord& ARecord) {
  Say(L"installation: the start page, a missing consent, the License Agreement; then the wizard downloads the "
      L"package, runs it silently and starts the application");
  TWizardDriver LWizard = TWizardDriver::Start(AWizardExe, L"", AEnvironment);
  HWND LForm = Shown(LWizard.WaitForMainWindow(CWindowWaitMs), L"the wizard");
  if (!LForm) return false;
  bool LShown = AShots.Take(L"install-start", {LForm});
  // Tab from the first consent, where the focus starts, to its link.
  PostMessageW(LWizard.CheckBoxNextTo(CLicenseConsent), WM_KEYDOWN, VK_TAB, 0);
  Sleep(500);
  LShown = AShots.Take(L"focus-on-link", {LForm}) && LShown;
  Proceed(LWizard);
  HWND LBalloon = Shown(LWizard.WaitForPopup(L"Please accept License agreement", CControlWaitMs), L"the balloon");
  LShown = LBalloon && AShots.Take(L"balloon-up", {LForm, LBalloon}) && LShown;
  OpenLink(LWizard.FindSentence(L"License Agreement"));
  HWND LAgreement = Shown(LWizard.WaitForPopup(L"License Agreement", CWindowWaitMs), L"the License Agreement");
  LShown = LAgreement && LShown;
  if (LAgreement) {
    LShown = AShots.Take(L"agreement", {LForm, LAgreement}) && LShown;
    PostMessageW(LAgreement, WM_SYSCOMMAND, SC_CLOSE, 0);
    TWizardDriver::WaitFor([&] { return !IsWindowVisible(LAgreement); }, CControlWaitMs);
  }
  TickConsents(LWizard);
  Proceed(LWizard);
  const bool LDownloading = Showed(
      TWizardDriver::WaitFor([&] { return ShowsTextStartingWith(LWizard, L"Downloading"); }, 30000), L"the progress page");
  Sleep(1500);
  LShown = AShots.Take(L"progress-banner", {LForm}) && LDownloading && LShown;
  std::optional<DWORD> LExit = LWizard.WaitForExit(180000);
  wprintf(L"demo: the wizard ended with exit code %ld\n", LExit ? static_cast<long>(*LExit) : -1L);
  const bool LStarted = !ARecord.WaitForLineStartingWith("started 3.0.0", 30000).empty();
  Say(LStarted ? L"the installed application 3.0.0 runs" : L"the application did not start");
  return LStarted && LShown;
}

// The balloon that points down (the wizard at the bottom of the screen), then
// the marquee bar of a download of unknown length, cancelled. False when a
// window did not show.
bool BalloonAboveAndMarquee(TDemoShots& AShots, const std::wstring& AWizardExe, const TEnvironmentOverrides& AEnvironment) {
  Say(L"the wizard at the bottom of the screen: the balloon pops up above the check box; then a download of "
      L"unknown length shows the marquee bar, and Cancel ends it");
  TWizardDriver LWizard = TWizardDriver::Start(AWizardExe, L"", AEnvironment);
  HWND LForm = Shown(LWizard.WaitForMainWindow(CWindowWaitMs), L"the wizard");
  if (!LForm) return false;
  const int LDelta = DistanceToBottom(LWizard.CheckBoxNextTo(CLicenseConsent));
  MoveBy(LForm, LDelta);
  Proceed(LWizard);
  HWND LBalloon = Shown(LWizard.WaitForPopup(L"Please accept License agreement", CControlWaitMs), L"the balloon");
  bool LShown = LBalloon && AShots.Take(L"balloon-down", {LForm, LBalloon});
  MoveBy(LForm, -LDelta);
  TickConsents(LWizard);
  Proceed(LWizard);
  LShown = Showed(TWizardDriver::WaitFor([&] { return ShowsMarquee(LWizard); }, 30000), L"the marquee bar") && LShown;
  Sleep(1500);
  LShown = AShots.Take(L"marquee", {LForm}) && LShown;
  CancelDownload(LWizard);
  return LShown;
}

// A download answered by an HTML page: the warning over the wizard.
bool FailedDownload(TDemoShots& AShots, const std::wstring& AWizardExe, const TEnvironmentOverrides& AEnvironment) {
  Say(L"a failed download: the server answers with an HTML page");
  TWizardDriver LWizard = TWizardDriver::Start(AWizardExe, L"", AEnvironment);
  HWND LForm = Shown(LWizard.WaitForMainWindow(CWindowWaitMs), L"the wizard");
  if (!LForm) return false;
  TickConsents(LWizard);
  Proceed(LWizard);
  TMessageBoxInfo LBox = LWizard.WaitForMessageBox(CWindowWaitMs);
  const bool LShown = Shown(LBox.Handle, L"the warning") && AShots.Take(L"failure-warning", {LForm, LBox.Handle});
  if (LBox) LWizard.PressMessageBoxButton(LBox, IDOK);
  LWizard.Terminate();
  return LShown;
}

// A server that hangs up: the retry countdown, cancelled.
bool RetryCountdown(TDemoShots& AShots, const std::wstring& AWizardExe, const TEnvironmentOverrides& AEnvironment) {
  Say(L"a server that hangs up: the wizard counts down its retry window; then Cancel ends it");
  TWizardDriver LWizard = TWizardDriver::Start(AWizardExe, L"", AEnvironment);
  HWND LForm = Shown(LWizard.WaitForMainWindow(CWindowWaitMs), L"the wizard");
  if (!LForm) return false;
  TickConsents(LWizard);
  Proceed(LWizard);
  bool LShown = Showed(
      TWizardDriver::WaitFor([&] { return ShowsTextStartingWith(LWizard, L"Unable to connect. Retrying for"); }, CWindowWaitMs),
      L"the retry countdown");
  Sleep(2000);
  LShown = AShots.Take(L"retry-countdown", {LForm}) && LShown;
  CancelDownload(LWizard);
  return LShown;
}

// The running application 3.0.0 is closed and AUpdateURL installed. False
// when the new version did not start.
bool Update(TDemoShots& AShots, const std::wstring& AWizardExe, const TEnvironmentOverrides& AEnvironment,
            const E2EMachine::TStandInRecord& ARecord, const std::wstring& AUpdateURL) {
  Say(L"update: the running application 3.0.0 is closed and 3.1.0 installed and started");
  HWND LApplication = FindWindowW(E2EMachine::CStandInWindowClass, nullptr);
  const std::wstring LArguments =
      L"/update " + AUpdateURL + L" 3.1.0 " + std::to_wstring(reinterpret_cast<uintptr_t>(LApplication));
  TWizardDriver LWizard = TWizardDriver::Start(AWizardExe, LArguments, AEnvironment);
  HWND LForm = Shown(LWizard.WaitForMainWindow(CWindowWaitMs), L"the wizard");
  if (!LForm) return false;
  const bool LShown = AShots.Take(L"update-start", {LForm});
  TWizardDriver::Click(LWizard.WaitForControl(L"Button", L"Install (Tradewell will be closed)", CControlWaitMs));
  LWizard.WaitForExit(180000);
  const bool LUpdated = !ARecord.WaitForLineStartingWith("started 3.1.0", 30000).empty();
  Say(LUpdated ? L"the updated application 3.1.0 runs" : L"the new version did not start");
  return LUpdated && LShown;
}

int Tour(const std::string& APackage, const std::string& AUpdate, const std::wstring& AWizardExe, TDemoShots& AShots) {
  const TLoopbackAddress LAddress = SetupAddress();
  E2EMachine::RemoveInstallation();
  E2EMachine::TStandInRecord LRecord;
  const TEnvironmentOverrides LEnvironment = {{L"TRADEWELL_STANDIN_LOG", LRecord.Path()}};
  TLoopbackHttpServer LServer(LAddress.Port);
  LServer.Answer(LAddress.Path, Package(APackage));
  LServer.Answer(CUpdatePath, Package(AUpdate));
  // A blank page: the wizard shows the agreement texts built into it.
  LServer.Answer(CRedirectorPath, TLoopbackAnswer::Text(200, ""));

  bool LOk = Installation(AShots, AWizardExe, LEnvironment, LRecord);
  LServer.Answer(LAddress.Path, EndlessDownload());
  LOk = BalloonAboveAndMarquee(AShots, AWizardExe, LEnvironment) && LOk;
  LServer.Answer(LAddress.Path, TLoopbackAnswer::Text(404, "<html><body>Not here</body></html>", "text/html"));
  LOk = FailedDownload(AShots, AWizardExe, LEnvironment) && LOk;
  LServer.Answer(LAddress.Path, TLoopbackAnswer::Text(200, "").SetHangUp());
  LOk = RetryCountdown(AShots, AWizardExe, LEnvironment) && LOk;
  LOk = Update(AShots, AWizardExe, LEnvironment, LRecord, LServer.URL(std::string(CUpdatePath) + "?channel=demo")) && LOk;
  E2EMachine::RemoveInstallation();
  return LOk && AShots.Clean() ? 0 : 1;
}

int Still(const std::wstring& AWizardExe, TDemoShots& AShots, const wchar_t* AName) {
  TWizardDriver LWizard = TWizardDriver::Start(AWizardExe);
  HWND LForm = Shown(LWizard.WaitForMainWindow(CWindowWaitMs), L"the wizard");
  const bool LShown = LForm && AShots.Take(AName, {LForm});
  LWizard.Terminate();
  return LShown && AShots.Clean() ? 0 : 1;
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
  const std::wstring LMode = argc > 1 ? argv[1] : L"";
  if (!((LMode == L"serve" && argc == 5) || (LMode == L"tour" && argc == 6) || (LMode == L"still" && argc == 5))) {
    fwprintf(stderr, L"usage: TradewellDemo serve PACKAGE UPDATE_PACKAGE WIZARD\n"
                     L"       TradewellDemo tour PACKAGE UPDATE_PACKAGE WIZARD SHOTS_DIR\n"
                     L"       TradewellDemo still WIZARD SHOTS_DIR NAME\n");
    return 2;
  }
  // The demo's own failures (a port in use, a package it cannot read) end it
  // with their text instead of an abort without one.
  try {
    if (LMode == L"still") {
      TDemoShots LShots(argv[3]);
      return Still(argv[2], LShots, argv[4]);
    }
    const std::string LPackage = E2EMachine::ReadFileBytes(argv[2]);
    const std::string LUpdate = E2EMachine::ReadFileBytes(argv[3]);
    if (LMode == L"tour") {
      TDemoShots LShots(argv[5]);
      return Tour(LPackage, LUpdate, argv[4], LShots);
    }
    return Serve(LPackage, LUpdate, argv[4]);
  } catch (const std::exception& E) {
    fprintf(stderr, "demo: %s\n", E.what());
    return 1;
  }
}
