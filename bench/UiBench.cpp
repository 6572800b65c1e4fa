// Interface-thread benchmark of the wizard, run under Wine by bench/run ui:
//   startup  - process start to the first painted, answering window, against a
//              bare Win32 window exe started the same way (alternating runs);
//   latency  - round trip of a message to the wizard's window (SendMessageTimeout)
//              while it downloads a 256 MiB package from a loopback server.
// Prints "name: value" lines; bench/run prints the ratio and p99 last.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "LoopbackAddress.h"
#include "LoopbackHttpServer.h"
#include "TradewellSettings.h"
#include "WizardDriver.h"

namespace {

double NowMs() {
  static LARGE_INTEGER LFrequency = [] {
    LARGE_INTEGER L;
    QueryPerformanceFrequency(&L);
    return L;
  }();
  LARGE_INTEGER LNow;
  QueryPerformanceCounter(&LNow);
  return 1000.0 * static_cast<double>(LNow.QuadPart) / static_cast<double>(LFrequency.QuadPart);
}

double Percentile(std::vector<double> AValues, double AFraction) {
  if (AValues.empty()) return 0;
  std::sort(AValues.begin(), AValues.end());
  size_t LIndex = static_cast<size_t>(AFraction * static_cast<double>(AValues.size() - 1) + 0.5);
  return AValues[std::min(LIndex, AValues.size() - 1)];
}

// Start to the first window that is visible, has been painted (no update region
// left) and answers a message.
double StartupMs(const std::wstring& AExe) {
  double LStart = NowMs();
  TWizardDriver LProcess = TWizardDriver::Start(AExe);
  HWND LWindow = nullptr;
  TWizardDriver::WaitFor(
      [&] {
        LWindow = LProcess.MainWindow();
        if (!LWindow) return false;
        DWORD_PTR LResult = 0;
        if (!SendMessageTimeoutW(LWindow, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &LResult)) return false;
        return GetUpdateRect(LWindow, nullptr, FALSE) == FALSE;
      },
      60000);
  double LElapsed = NowMs() - LStart;
  LProcess.Terminate();
  return LWindow ? LElapsed : -1;
}

int Startup(const std::wstring& AWizard, const std::wstring& ABare, int ARuns) {
  std::vector<double> LOurs, LBare;
  StartupMs(AWizard);  // the first start of a program loads its DLLs from disk
  StartupMs(ABare);
  for (int I = 0; I < ARuns; ++I) {
    LOurs.push_back(StartupMs(AWizard));
    LBare.push_back(StartupMs(ABare));
  }
  double LOursMedian = Percentile(LOurs, 0.5), LBareMedian = Percentile(LBare, 0.5);
  wprintf(L"startup_wizard_ms_median: %.1f\nstartup_bare_window_ms_median: %.1f\n", LOursMedian, LBareMedian);
  wprintf(L"startup_ratio_vs_bare_window: %.2f\n", LOursMedian / LBareMedian);
  return 0;
}

int Latency(const std::wstring& AWizard) {
  constexpr uint64_t CSize = 256ull * 1024 * 1024;
  // The bench tree's own setup address, so the benchmark runs beside the tests.
  std::optional<TLoopbackAddress> LAddress = LoopbackAddress(TRADEWELL_SETUP_PACKAGE_URL);
  if (!LAddress) {
    fwprintf(stderr, L"the setup address of this build is not on 127.0.0.1\n");
    return 1;
  }
  TLoopbackHttpServer LServer(LAddress->Port);
  LServer.Answer(LAddress->Path, TLoopbackAnswer::Generated(CSize));
  TWizardDriver LWizard = TWizardDriver::Start(AWizard);
  HWND LForm = LWizard.WaitForMainWindow(60000);
  if (!LForm) {
    fwprintf(stderr, L"the wizard did not open\n");
    return 1;
  }
  TWizardDriver::SetChecked(LWizard.CheckBoxNextTo(L"I agree with the terms and conditions of"), true);
  TWizardDriver::SetChecked(LWizard.CheckBoxNextTo(L"I give permission to store and process my personal data"), true);
  TWizardDriver::Click(LWizard.WaitForControl(L"Button", L"Proceed to Installation", 10000));
  LServer.WaitForRequests(1, 30000);

  // Until the download ends: the generated body is no program, so a warning follows.
  std::vector<double> LSamples;
  double LStart = NowMs();
  while (!LWizard.FindMessageBox() && NowMs() - LStart < 300000) {
    double LSent = NowMs();
    DWORD_PTR LResult = 0;
    if (SendMessageTimeoutW(LForm, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &LResult)) LSamples.push_back(NowMs() - LSent);
    Sleep(5);
  }
  double LDuration = NowMs() - LStart;
  LWizard.Terminate();
  wprintf(L"ui_latency_samples: %u\nui_download_seconds: %.1f\n", static_cast<unsigned>(LSamples.size()),
          LDuration / 1000);
  wprintf(L"ui_latency_p50_ms: %.2f\nui_latency_p99_ms: %.2f\n", Percentile(LSamples, 0.5), Percentile(LSamples, 0.99));
  return LSamples.empty() ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 5 && std::wstring(argv[1]) == L"startup") return Startup(argv[2], argv[3], _wtoi(argv[4]));
  if (argc >= 3 && std::wstring(argv[1]) == L"latency") return Latency(argv[2]);
  fwprintf(stderr, L"usage: UiBench startup WIZARD.exe BARE.exe RUNS | latency WIZARD.exe\n");
  return 2;
}
