// The wizard's progress on its taskbar button, recorded as the calls that the
// shell's ITaskbarList3 would get.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LoopbackHttpServer.h"
#include "MessageBoxAnswerer.h"
#include "Q3.Taskbar.h"
#include "TestNet.h"
#include "TestTree.h"
#include "uMain.h"

namespace {

// Writes each call as "state <name>", "value <completed>/<total>" or
// "button created", and "wrong window" for a call about another window.
class TTaskbarRecorder : public ITaskbarProgress {
public:
  TTaskbarRecorder(HWND AWindow, std::vector<std::string>& ACalls) : FWindow(AWindow), FCalls(ACalls) {}

  void SetProgressState(HWND AWnd, TTaskbarProgressState AState) noexcept override {
    static const char* const CNames[] = {"none", "indeterminate", "normal", "error", "paused"};
    Record(AWnd, std::string("state ") + CNames[static_cast<int>(AState)]);
  }
  void SetProgressValue(HWND AWnd, uint64_t ACompleted, uint64_t ATotal) noexcept override {
    Record(AWnd, "value " + std::to_string(ACompleted) + "/" + std::to_string(ATotal));
  }
  void ButtonCreated(HWND AWnd) noexcept override { Record(AWnd, "button created"); }

private:
  void Record(HWND AWnd, const std::string& ACall) { FCalls.push_back(AWnd == FWindow ? ACall : "wrong window"); }

  HWND FWindow;
  std::vector<std::string>& FCalls;
};

// The calls that set a state, in order.
std::vector<std::string> States(const std::vector<std::string>& ACalls) {
  std::vector<std::string> LResult;
  for (const std::string& LCall : ACalls)
    if (LCall.starts_with("state ")) LResult.push_back(LCall);
  return LResult;
}

class WizardTaskbar : public testing::Test {
protected:
  static void SetUpTestSuite() { InitializeProgram(); }
  void SetUp() override {
    FForm = std::make_unique<TfmMain>();
    FForm->Create(TMICommandLine::FromCommandLine(L"TradewellSetup.exe"));
    FForm->Show();
    FForm->SetTaskbar(std::make_unique<TTaskbarRecorder>(FForm->Handle(), FCalls));
    FForm->Sequence().SetRetryTickInterval(1);
  }
  // The calls made since the last look.
  std::vector<std::string> TakeCalls() { return std::exchange(FCalls, {}); }
  // Runs the sequence for AUrl; its warning is answered. Returns the warnings.
  std::vector<std::wstring> Run(const std::wstring& AUrl) {
    TMessageBoxAnswerer LAnswerer(GetCurrentThreadId());
    FForm->DownloadAndInstall(AUrl, true);
    return LAnswerer.Texts();
  }

  std::vector<std::string> FCalls;
  std::unique_ptr<TfmMain> FForm;
};

}  // namespace

// The button follows the wizard from its start page through a download with a
// known size, a retry window, a download without a length and back: nothing
// until there is progress, each state once, values as they change, and all of
// it again on a button the shell made anew.
TEST_F(WizardTaskbar, FollowsTheProgressPages) {
  const UINT LButtonCreated = RegisterWindowMessageW(L"TaskbarButtonCreated");
  struct TStep {
    const char* Name;
    void (*Act)(TfmMain& AForm, UINT AButtonCreated);
    std::vector<std::string> Calls;
  } const LSteps[] = {
      {"install start", [](TfmMain&, UINT) {}, {}},
      {"known size", [](TfmMain& AForm, UINT) { AForm.DownloadProgress(nullptr, 1000, 250); },
       {"state normal", "value 250/1000"}},
      {"more data", [](TfmMain& AForm, UINT) { AForm.DownloadProgress(nullptr, 1000, 600); }, {"value 600/1000"}},
      {"same report again", [](TfmMain& AForm, UINT) { AForm.DownloadProgress(nullptr, 1000, 600); }, {}},
      {"retry window", [](TfmMain& AForm, UINT) { AForm.DownloadProgress(nullptr, -1, -1); }, {"state paused"}},
      {"next retry tick", [](TfmMain& AForm, UINT) { AForm.DownloadProgress(nullptr, -1, -1); }, {}},
      {"shell restarted",
       [](TfmMain& AForm, UINT AButtonCreated) { SendMessageW(AForm.Handle(), AButtonCreated, 0, 0); },
       {"button created", "value 600/1000", "state paused"}},
      {"size unknown", [](TfmMain& AForm, UINT) { AForm.DownloadProgress(nullptr, -1, 10); },
       {"state indeterminate"}},
      {"known size again", [](TfmMain& AForm, UINT) { AForm.DownloadProgress(nullptr, 1000, 600); },
       {"state normal", "value 600/1000"}},
      {"back to start",
       [](TfmMain& AForm, UINT) {
         TMessageBoxAnswerer LAnswerer(GetCurrentThreadId());
         AForm.ReturnToStartPage(L"The download failed.");
       },
       {"state none"}},
      {"shell restarted on the start page",
       [](TfmMain& AForm, UINT AButtonCreated) { SendMessageW(AForm.Handle(), AButtonCreated, 0, 0); },
       {"button created"}},
  };
  for (const TStep& LStep : LSteps) {
    LStep.Act(*FForm, LButtonCreated);
    EXPECT_EQ(LStep.Calls, TakeCalls()) << LStep.Name;
  }
}

// A real sequence whose package passes its checks but cannot start: normal
// progress up to the whole file, indeterminate while its setup runs, none once
// the failure shows.
TEST_F(WizardTaskbar, DownloadInstallAndFailure) {
  const std::string LPackage = ReadTestFile(BuildTreeFolder() + L"\\trust-fixtures\\unstartable.exe");
  TLoopbackHttpServer LServer;
  LServer.Answer("/setup.exe", TLoopbackAnswer::Text(200, LPackage, "application/octet-stream"));
  ASSERT_EQ(1u, Run(LServer.URL("/setup.exe")).size()) << "the install fails with a warning";
  const std::vector<std::string> LCalls = TakeCalls();
  EXPECT_EQ((std::vector<std::string>{"state normal", "state indeterminate", "state none"}), States(LCalls));
  const std::string LWhole = "value " + std::to_string(LPackage.size()) + "/" + std::to_string(LPackage.size());
  EXPECT_NE(LCalls.end(), std::find(LCalls.begin(), LCalls.end(), LWhole)) << testing::PrintToString(LCalls);
}

// A server that refuses every connection: paused through the retry window,
// none once the failure shows.
TEST_F(WizardTaskbar, RetryWindowAndFailure) {
  ASSERT_EQ(1u, Run(L"http://127.0.0.1:" + std::to_wstring(UnusedLoopbackPort()) + L"/setup.exe").size());
  EXPECT_EQ((std::vector<std::string>{"state paused", "state none"}), TakeCalls());
}
