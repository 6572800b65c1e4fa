// Interface-thread benchmark of the wizard, run under Wine by bench/run ui:
//   startup  - process start to the first painted, answering window, against
//              the window of the wizard's controls without the wizard's code
//              (ControlsWindow.cpp) and a bare Win32 window exe, started the
//              same way in the same rounds, and each one's time broken down by
//              its start-up marks (uStartupMarks.h: a bench-tree build of the
//              wizard records them, the yardsticks those of the steps they
//              share);
//   latency  - round trip of a message to the wizard's window (SendMessageTimeout)
//              while it downloads a 256 MiB package from a loopback server.
// Prints "name: value" lines, each command's yardstick ratio last; bench/run
// puts the ratio to the controls window and the p99 at the very end.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LoopbackAddress.h"
#include "LoopbackHttpServer.h"
#include "TradewellSettings.h"
#include "WizardDriver.h"
#include "uStartupMarks.h"

namespace {

double TicksToMs(LONGLONG ATicks) {
  static LARGE_INTEGER LFrequency = [] {
    LARGE_INTEGER L;
    QueryPerformanceFrequency(&L);
    return L;
  }();
  return 1000.0 * static_cast<double>(ATicks) / static_cast<double>(LFrequency.QuadPart);
}

double NowMs() {
  LARGE_INTEGER LNow;
  QueryPerformanceCounter(&LNow);
  return TicksToMs(LNow.QuadPart);
}

double Percentile(std::vector<double> AValues, double AFraction) {
  if (AValues.empty()) return 0;
  std::sort(AValues.begin(), AValues.end());
  size_t LIndex = static_cast<size_t>(AFraction * static_cast<double>(AValues.size() - 1) + 0.5);
  return AValues[std::min(LIndex, AValues.size() - 1)];
}

// One phase of the breakdown: from mark From to mark To (smCount: the moment
// the benchmark saw the window answer).
struct TPhase {
  const wchar_t* Name;
  TStartupMark From, To;
};

// Every phase from the process's start to its answering window, and the
// system libraries, logos and machine identity that come after the first paint.
constexpr TPhase CPhases[] = {
    {L"process_start_to_wwinmain", smCount, smWinMain},
    {L"process_start_to_entry", smCount, smEntry},
    {L"entry_to_wwinmain", smEntry, smWinMain},
    {L"window_libraries", smEntry, smWindowLibraries},
    {L"c_runtime_start", smWindowLibraries, smWinMain},
    {L"program_init", smWinMain, smProgramReady},
    {L"window_and_controls", smProgramReady, smWindowAndControls},
    {L"balloon_skin_pages", smWindowAndControls, smStyle},
    {L"captions_and_layout", smStyle, smFormCreated},
    {L"first_show_and_paint", smFormCreated, smFirstPaint},
    {L"paint_to_answer_seen", smFirstPaint, smCount},
    {L"form_creation", smProgramReady, smFormCreated},
    {L"after_wwinmain_to_first_paint", smWinMain, smFirstPaint},
    {L"other_libraries_done_after_first_paint", smFirstPaint, smOtherLibraries},
    {L"tracker_done_after_first_paint", smFirstPaint, smTracker},
    {L"logos_done_after_first_paint", smFirstPaint, smLogos},
    {L"identity_done_after_first_paint", smFirstPaint, smIdentity},
};
constexpr size_t CPhaseCount = std::size(CPhases);

// The marks of process AProcessId in ms on this process's clock; empty when
// it recorded none. Waits up to AWaitMs for the wizard's marks made after the
// first paint (the bare window makes none).
std::optional<std::vector<double>> ReadMarks(DWORD AProcessId, int AWaitMs) {
  wchar_t LName[64];
  StartupMarksName(AProcessId, LName);
  TScopedKernelHandle LSection(OpenFileMappingW(FILE_MAP_READ, FALSE, LName));
  if (!LSection) return std::nullopt;
  const auto* LMarks =
      static_cast<const TStartupMarks*>(MapViewOfFile(LSection.Get(), FILE_MAP_READ, 0, 0, sizeof(TStartupMarks)));
  if (!LMarks) return std::nullopt;
  if (LMarks->Ticks[smEntry])
    TWizardDriver::WaitFor([&] { return LMarks->Ticks[smIdentity] != 0 && LMarks->Ticks[smLogos] != 0; }, AWaitMs);
  std::vector<double> LResult;
  for (LONGLONG LTicks : LMarks->Ticks) LResult.push_back(LTicks ? TicksToMs(LTicks) : -1);
  UnmapViewOfFile(LMarks);
  return LResult;
}

struct TStartupRun {
  double Ms = -1;
  // The phases' durations in the order of CPhases; empty without marks.
  std::vector<double> Phases;
};

// Start to the first window that is visible, has been painted (no update region
// left) and answers a message.
TStartupRun StartupRun(const std::wstring& AExe) {
  // The last run's process has ended, but the desktop and the X server may
  // still be taking its windows down: each start gets a quiet machine.
  Sleep(500);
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
  double LSeen = NowMs();
  TStartupRun LRun;
  LRun.Ms = LWindow ? LSeen - LStart : -1;
  if (std::optional<std::vector<double>> LMarks = ReadMarks(LProcess.ProcessId(), 5000)) {
    for (const TPhase& LPhase : CPhases) {
      const double LFrom = LPhase.From == smCount ? LStart : (*LMarks)[LPhase.From];
      const double LTo = LPhase.To == smCount ? LSeen : (*LMarks)[LPhase.To];
      LRun.Phases.push_back(LFrom < 0 || LTo < 0 ? -1 : LTo - LFrom);
    }
  }
  LProcess.Terminate();
  return LRun;
}

double StartupMs(const std::wstring& AExe) { return StartupRun(AExe).Ms; }

// One program of the start-up comparison and what its runs measured.
struct TStartupSubject {
  TStartupSubject(std::wstring AExe, const wchar_t* APhasePrefix, const wchar_t* AMedianName)
      : Exe(std::move(AExe)), PhasePrefix(APhasePrefix), MedianName(AMedianName) {}

  std::wstring Exe;
  // The prefix of its phase lines and the name of its median line.
  const wchar_t* PhasePrefix;
  const wchar_t* MedianName;
  std::vector<double> Ms;
  std::vector<std::vector<double>> Phases = std::vector<std::vector<double>>(CPhaseCount);

  void Run() {
    const TStartupRun LRun = StartupRun(Exe);
    Ms.push_back(LRun.Ms);
    for (size_t LPhase = 0; LPhase < LRun.Phases.size(); ++LPhase)
      if (LRun.Phases[LPhase] >= 0) Phases[LPhase].push_back(LRun.Phases[LPhase]);
  }
  double Median() const { return Percentile(Ms, 0.5); }
  // Phases it has no marks for are left out.
  void PrintPhases() const {
    for (size_t LPhase = 0; LPhase < CPhaseCount; ++LPhase)
      if (!Phases[LPhase].empty())
        wprintf(L"%ls%ls_ms_median: %.1f\n", PhasePrefix, CPhases[LPhase].Name, Percentile(Phases[LPhase], 0.5));
  }
};

int Startup(const std::wstring& AWizard, const std::wstring& AControls, const std::wstring& ABare, int ARuns) {
  TStartupSubject LWizard{AWizard, L"startup_phase_", L"startup_wizard_ms_median"};
  TStartupSubject LControls{AControls, L"startup_controls_phase_", L"startup_controls_window_ms_median"};
  TStartupSubject LBare{ABare, L"startup_bare_phase_", L"startup_bare_window_ms_median"};
  const std::vector<TStartupSubject*> LSubjects{&LWizard, &LBare, &LControls};
  // The first start of a program loads its DLLs from disk.
  for (TStartupSubject* LSubject : LSubjects) StartupMs(LSubject->Exe);
  // Each round starts with the next subject, so that none always follows the
  // same one (whose process the system may still be taking down).
  for (int I = 0; I < ARuns; ++I)
    for (size_t LIndex = 0; LIndex < LSubjects.size(); ++LIndex)
      LSubjects[(static_cast<size_t>(I) + LIndex) % LSubjects.size()]->Run();
  if (LWizard.Phases.front().empty())
    wprintf(L"startup_breakdown: none (the wizard records its marks only in a tree with TRADEWELL_STARTUP_MARKS)\n");
  for (const TStartupSubject* LSubject : LSubjects) LSubject->PrintPhases();
  for (const TStartupSubject* LSubject : LSubjects) wprintf(L"%ls: %.1f\n", LSubject->MedianName, LSubject->Median());
  wprintf(L"startup_controls_window_ratio_vs_bare_window: %.2f\n", LControls.Median() / LBare.Median());
  wprintf(L"startup_ratio_vs_bare_window: %.2f\n", LWizard.Median() / LBare.Median());
  wprintf(L"startup_ratio_vs_controls_window: %.2f\n", LWizard.Median() / LControls.Median());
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
  if (argc == 6 && std::wstring(argv[1]) == L"startup") return Startup(argv[2], argv[3], argv[4], _wtoi(argv[5]));
  if (argc == 3 && std::wstring(argv[1]) == L"latency") return Latency(argv[2]);
  fwprintf(stderr, L"usage: UiBench startup WIZARD.exe CONTROLS.exe BARE.exe RUNS | latency WIZARD.exe\n");
  return 2;
}
