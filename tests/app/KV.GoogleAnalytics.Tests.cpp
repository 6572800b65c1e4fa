// The product's analytics as a run of the wizard produces it, in this process:
// the session start with the default client id, kv_open with the derived one,
// the outcome of a failed install download, kv_close, and the API secret in no
// log line and no debug trace. The collection service and the package server
// are one loopback server.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DebugOutputCapture.h"
#include "KV.GoogleAnalytics.h"
#include "LoopbackHttpServer.h"
#include "MessageBoxAnswerer.h"
#include "Q3.Handles.h"
#include "TestNet.h"
#include "TradewellSettings.h"
#include "uConstantsBase.h"
#include "uHardwareID.h"
#include "uLog.h"
#include "uMain.h"

namespace {

constexpr wchar_t CHint[] = L"If you are using some antivirus program try to turn it off until download is complete.";

// Where install mode downloads from in this process: the loopback server.
std::wstring GSetupUrl;

class TLoopbackEnvironment : public TMIEnvironment {
public:
  std::wstring SetupPackageUrl() const override { return GSetupUrl; }
};

class TTestForm : public TfmMain {
public:
  using TfmBaseMainForm::tsInput;
};

// Where a child process leaves its findings for the parent to show (an
// environment variable that the child inherits).
constexpr wchar_t CFindingsVariable[] = L"TRADEWELL_TEST_FINDINGS";

// Failures of a run in a child process. The child's standard error does not
// reach the death test's report under Wine, so they go to a file.
class TFindings {
public:
  void Check(bool ACondition, const std::string& AWhat) {
    if (!ACondition) FText += AWhat + "\n";
  }
  // Writes the findings to the file named by CFindingsVariable; 0 when there are none.
  int ExitCode() const {
    wchar_t LPath[MAX_PATH] = {};
    const DWORD LLength = GetEnvironmentVariableW(CFindingsVariable, LPath, MAX_PATH);
    if (LLength > 0 && LLength < MAX_PATH) {
      TScopedFileHandle LFile(
          CreateFileW(LPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      DWORD LWritten = 0;
      if (LFile) WriteFile(LFile.Get(), FText.data(), static_cast<DWORD>(FText.size()), &LWritten, nullptr);
    }
    return FText.empty() ? 0 : 1;
  }

private:
  std::string FText;
};

// The findings file of this test: the inherited one in the child (whose run of
// the test body reaches this point again), else a new name for this process.
std::wstring FindingsPath() {
  wchar_t LPath[MAX_PATH] = {};
  const DWORD LLength = GetEnvironmentVariableW(CFindingsVariable, LPath, MAX_PATH);
  if (LLength > 0 && LLength < MAX_PATH) return LPath;
  wchar_t LFolder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, LFolder);
  std::wstring LResult = std::wstring(LFolder) + L"tradewell_findings_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  SetEnvironmentVariableW(CFindingsVariable, LResult.c_str());
  return LResult;
}

// What the child left in the findings file at APath, which is deleted.
std::string TakeFindings(const std::wstring& APath) {
  std::string LText;
  {
    TScopedFileHandle LFile(CreateFileW(APath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!LFile) return "(no findings file)";
    LText.resize(64 * 1024);
    DWORD LRead = 0;
    ReadFile(LFile.Get(), LText.data(), static_cast<DWORD>(LText.size()), &LRead, nullptr);
    LText.resize(LRead);
  }
  DeleteFileW(APath.c_str());
  return LText;
}

// AText as the payload's JSON writes it (the client ids are Base64 or hex).
std::string JsonText(const std::wstring& AText) {
  std::string LResult;
  for (wchar_t LChar : AText) LResult += LChar == L'/' ? "\\/" : std::string(1, static_cast<char>(LChar));
  return LResult;
}

// The event requests (to /mp/collect) among ARequests, from AFrom on.
std::vector<TLoopbackRequest> Events(const std::vector<TLoopbackRequest>& ARequests, size_t AFrom = 0) {
  std::vector<TLoopbackRequest> LResult;
  for (size_t I = AFrom; I < ARequests.size(); ++I)
    if (ARequests[I].Path() == "/mp/collect") LResult.push_back(ARequests[I]);
  return LResult;
}

bool WaitForEvent(const TLoopbackHttpServer& AServer, const std::string& AName) {
  const std::string LNeedle = "\"name\":\"" + AName + "\"";
  for (DWORD LStart = GetTickCount(); GetTickCount() - LStart < 30000; Sleep(10))
    for (const TLoopbackRequest& LRequest : AServer.Requests())
      if (LRequest.Body.find(LNeedle) != std::string::npos) return true;
  return false;
}

// The wizard in install mode, from its creation to a download that fails and
// the form's release. Runs in a process of its own; returns its exit code.
int WizardRunChild() {
  TFindings LFindings;
  InitializeProgram();
  RegisterEnvironmentClass(EnvironmentClassOf<TLoopbackEnvironment>());
  TDebugOutputCapture LCapture;

  TLoopbackHttpServer LServer;
  LServer.Answer("/g/collect", TLoopbackAnswer::Text(204, ""));
  LServer.Answer("/mp/collect", TLoopbackAnswer::Text(204, ""));
  LServer.Answer("/setup.exe", TLoopbackAnswer::Text(200, "error|Package withdrawn|"));
  GSetupUrl = LServer.URL("/setup.exe");
  // The tracker of the product constants, posting to the loopback server; the
  // form's accessor call finds it in the slot.
  TQ3GoogleAnalytics4::SetInstance(
      std::make_unique<TGoogleAnalyticTracker>(TConstantsBase::GetInstance(), LServer.URL(""), 100));
  TGoogleAnalyticTracker& LTracker = AnalyticsTracker();
  const std::wstring LDefaultId = LTracker.ClientId();
  std::wstring LHardwareId;
  const std::wstring LDerivedId = BuildAnalyticsClientId(LHardwareId);
  LFindings.Check(LDefaultId.size() == 32 && LDerivedId.size() == 104, "client ids of unexpected length");

  auto LForm = std::make_unique<TTestForm>();
  LForm->Create(TMICommandLine::FromCommandLine(L"TradewellSetup.exe"));
  LForm->Show();
  // The client id comes from the machine identity worker, after the window shows.
  LForm->WaitForMachineIdentity();
  LFindings.Check(LTracker.ClientId() == LDerivedId, "the form did not put the derived client id into the tracker");
  LFindings.Check(LServer.WaitForRequests(3, 20000), "fewer than three requests after the form's creation");
  std::vector<TLoopbackRequest> LRequests = LServer.Requests();
  if (LRequests.size() >= 3) {
    LFindings.Check(LRequests[0].Path() == "/g/collect", "first request: " + LRequests[0].Target);
    LFindings.Check(LRequests[0].Target.find("&cid=" + Narrow(LDefaultId) + "&") != std::string::npos,
                    "page hit without the default client id: " + LRequests[0].Target);
    LFindings.Check(LRequests[0].Target.find("&dt=[KV]%20Main&") != std::string::npos,
                    "page hit title: " + LRequests[0].Target);
    LFindings.Check(LRequests[0].Target.find("&sr=") == std::string::npos,
                    "the session-start hit has a screen size: " + LRequests[0].Target);
    LFindings.Check(LRequests[1].Body.rfind("{\"client_id\":\"" + Narrow(LDefaultId) +
                                                "\",\"events\":[{\"name\":\"kv_app_info\",",
                                            0) == 0,
                    "second request: " + LRequests[1].Body);
    const std::string LOpen = "{\"client_id\":\"" + JsonText(LDerivedId) +
                              "\",\"events\":[{\"name\":\"kv_open\",\"params\":{\"ga_session_id\":\"" +
                              Narrow(LTracker.SessionId()) +
                              "\",\"ga_session_number\":\"1\",\"platform\":\"windows\",\"source\":"
                              "\"prestashop_tradewell\",\"medium\":\"kv\",\"version\":\"" +
                              JsonText(LTracker.AppVersion()) +
                              "\",\"category\":\"Halvane PrestaShop mini-installer\",\"label\":\"Mini Installer\"}}]}";
    LFindings.Check(LRequests[2].Body == LOpen, "third request: " + LRequests[2].Body + "\n  expected: " + LOpen);
  }

  SendMessageW(LForm->tsInput.chkAgreeWithLicense, BM_CLICK, 0, 0);
  SendMessageW(LForm->tsInput.chkPrivacyPolicy, BM_CLICK, 0, 0);
  const size_t LBeforeInstall = LServer.RequestCount();
  {
    TMessageBoxAnswerer LAnswerer(GetCurrentThreadId());
    // Runs the whole sequence; returns once the failure's warning was answered.
    SendMessageW(LForm->tsInput.btDownload, BM_CLICK, 0, 0);
    LFindings.Check(LAnswerer.Texts() == std::vector<std::wstring>{std::wstring(L"Package withdrawn\r\n") + CHint},
                    "no warning of the failure");
  }
  LFindings.Check(WaitForEvent(LServer, "kv_mini_installer"), "no kv_mini_installer");
  LForm.reset();
  LFindings.Check(WaitForEvent(LServer, "kv_close"), "no kv_close");

  const std::string LOwnId = "{\"client_id\":\"" + JsonText(LDerivedId) + "\",";
  std::vector<TLoopbackRequest> LLater = Events(LServer.Requests(), LBeforeInstall);
  LFindings.Check(LLater.size() == 2, "events after the install: " + std::to_string(LLater.size()));
  if (LLater.size() == 2) {
    LFindings.Check(LLater[0].Body.rfind(LOwnId + "\"events\":[{\"name\":\"kv_mini_installer\",", 0) == 0 &&
                        LLater[0].Body.find(",\"category\":\"Halvane PrestaShop mini-installer\","
                                            "\"label\":\"User_downloaded_KV_fail\"}}]}") != std::string::npos,
                    "download outcome: " + LLater[0].Body);
    LFindings.Check(LLater[1].Body.rfind(LOwnId + "\"events\":[{\"name\":\"kv_close\",", 0) == 0 &&
                        LLater[1].Body.find(",\"label\":\"Mini Installer\"}}]}") != std::string::npos,
                    "form release: " + LLater[1].Body);
  }

  const std::wstring LSecret = TRADEWELL_GA4_API_SECRET;
  for (const std::wstring& LLine : CopyLogLines())
    LFindings.Check(LLine.find(LSecret) == std::wstring::npos, "the secret in a log line");
  for (const std::wstring& LTrace : LCapture.Texts())
    LFindings.Check(LTrace.find(LSecret) == std::wstring::npos, "the secret in a debug trace");
  return LFindings.ExitCode();
}

}  // namespace

TEST(AnalyticsOfAWizardRunDeathTest, SessionStartOpenFailedDownloadAndClose) {
  if (std::wstring(TRADEWELL_GA4_API_SECRET).empty() || std::wstring(TRADEWELL_GA4_MEASUREMENT_ID).empty())
    GTEST_SKIP() << "this build leaves analytics unconfigured";
  const std::wstring LFindings = FindingsPath();
  EXPECT_EXIT(ExitProcess(WizardRunChild()), testing::ExitedWithCode(0), "");
  // Taken in every case, so the file never stays behind in the temporary folder.
  const std::string LText = TakeFindings(LFindings);
  EXPECT_EQ("", LText);
  SetEnvironmentVariableW(CFindingsVariable, nullptr);
}
