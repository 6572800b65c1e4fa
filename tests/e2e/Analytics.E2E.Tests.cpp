// The real TradewellSetup.exe's analytics end to end: a GA4 collector on the
// collection address that the test build bakes in, the package server on the
// setup address, and the wizard driven through an install whose download fails.
// What the collector receives is checked request by request.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ExpectedClientId.h"
#include "E2EScenario.h"
#include "LoopbackAddress.h"
#include "LoopbackHttpServer.h"
#include "Q3.Crypt.h"
#include "TestNet.h"
#include "TradewellSettings.h"
#include "WizardDriver.h"
#include "uHardwareID.h"

namespace {

constexpr int CStartMs = 30000;
constexpr int CStepMs = 20000;

constexpr wchar_t CLicenseLabel[] = L"I agree with the terms and conditions of";
constexpr wchar_t CPrivacyLabel[] = L"I give permission to store and process my personal data";
constexpr wchar_t CProceed[] = L"Proceed to Installation";
constexpr wchar_t CHint[] = L"If you are using some antivirus program try to turn it off until download is complete.";

// The value of the query parameter AName of ATarget; empty when absent.
std::string QueryValue(const std::string& ATarget, const std::string& AName) {
  for (const char* LSeparator : {"?", "&"}) {
    size_t LPos = ATarget.find(LSeparator + AName + "=");
    if (LPos == std::string::npos) continue;
    LPos += AName.size() + 2;
    return ATarget.substr(LPos, ATarget.find('&', LPos) - LPos);
  }
  return "";
}

// The text of the JSON string member AName in APayload; empty when absent.
std::string JsonMember(const std::string& APayload, const std::string& AName) {
  const std::string LKey = "\"" + AName + "\":\"";
  size_t LPos = APayload.find(LKey);
  if (LPos == std::string::npos) return "";
  LPos += LKey.size();
  return APayload.substr(LPos, APayload.find('"', LPos) - LPos);
}

// AText as the payload's JSON writes it (client ids are Base64 or hex).
std::string JsonText(const std::wstring& AText) {
  std::string LResult;
  for (wchar_t LChar : AText) LResult += LChar == L'/' ? "\\/" : std::string(1, static_cast<char>(LChar));
  return LResult;
}

// The session a request belongs to: "sid" of a page hit, "ga_session_id" of an event.
std::string SessionOf(const TLoopbackRequest& ARequest) {
  return ARequest.Path() == "/g/collect" ? QueryValue(ARequest.Target, "sid")
                                         : JsonMember(ARequest.Body, "ga_session_id");
}


// The client id that this machine's hardware and the product's id (381) give.
std::wstring DerivedClientId() {
  TClientIdSources LSources;
  LSources.ProductIdText = [] { return std::wstring(L"381"); };
  LSources.ReportException = [](const std::wstring&) {};
  std::wstring LHardwareId;
  return BuildAnalyticsClientId(LHardwareId, LSources);
}

class AnalyticsE2E : public E2EScenario {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2EScenario::SetUp());
    ASSERT_TRUE(E2EMachine::FileExists(E2E_PRODUCT_EXE)) << "build the TradewellSetup target first";
    std::optional<TLoopbackAddress> LCollector = LoopbackAddress(TRADEWELL_GA4_BASE_URL);
    std::optional<TLoopbackAddress> LSetup = LoopbackAddress(TRADEWELL_SETUP_PACKAGE_URL);
    ASSERT_TRUE(LCollector) << "the test preset's collection address is not on 127.0.0.1";
    ASSERT_TRUE(LSetup) << "the test preset's setup address is not on 127.0.0.1";
    FCollectorAddress = *LCollector;
    FSetupAddress = *LSetup;
    if (std::wstring(TRADEWELL_GA4_API_SECRET).empty() || std::wstring(TRADEWELL_GA4_MEASUREMENT_ID).empty())
      GTEST_SKIP() << "this build leaves analytics unconfigured";
  }

  // The collector's requests of the one session that reported a download
  // outcome (other test programs may post to the same address meanwhile).
  std::vector<TLoopbackRequest> WizardSession() const {
    std::vector<TLoopbackRequest> LAll = FCollector->Requests();
    std::string LSession;
    for (const TLoopbackRequest& LRequest : LAll)
      if (LRequest.Body.find("\"name\":\"kv_mini_installer\"") != std::string::npos) LSession = SessionOf(LRequest);
    std::vector<TLoopbackRequest> LResult;
    for (const TLoopbackRequest& LRequest : LAll)
      if (!LSession.empty() && SessionOf(LRequest) == LSession) LResult.push_back(LRequest);
    return LResult;
  }

  bool CollectorHas(const std::string& AEventName) const {
    const std::string LNeedle = "\"name\":\"" + AEventName + "\"";
    for (const TLoopbackRequest& LRequest : FCollector->Requests())
      if (LRequest.Body.find(LNeedle) != std::string::npos) return true;
    return false;
  }

  TLoopbackAddress FCollectorAddress;
  TLoopbackAddress FSetupAddress;
  std::unique_ptr<TLoopbackHttpServer> FCollector;
  std::unique_ptr<TLoopbackHttpServer> FPackages;
};

}  // namespace

// The first two requests of the run are the page hit "[KV] Main" and
// kv_app_info with the default client id; kv_open follows with the derived id;
// the failed download is reported as "User_downloaded_KV_fail".
TEST_F(AnalyticsE2E, SessionStartOpenAndAFailedDownloadReachTheCollector) {
  FCollector = std::make_unique<TLoopbackHttpServer>(FCollectorAddress.Port);
  FCollector->Answer("/g/collect", TLoopbackAnswer::Text(204, ""));
  FCollector->Answer("/mp/collect", TLoopbackAnswer::Text(204, ""));
  FPackages = std::make_unique<TLoopbackHttpServer>(FSetupAddress.Port);
  FPackages->Answer(FSetupAddress.Path, TLoopbackAnswer::Text(200, "error|Package withdrawn|"));
  const std::string LDefaultId = DefaultClientId();
  const std::string LDerivedId = JsonText(DerivedClientId());

  TWizardDriver& LWizard = StartProcess(E2E_PRODUCT_EXE, L"", E2E_PRODUCT_EXE);
  ASSERT_NE(nullptr, LWizard.WaitForMainWindow(CStartMs)) << "the wizard showed no window";
  ASSERT_TRUE(TWizardDriver::WaitFor([&] { return CollectorHas("kv_open"); }, CStepMs)) << "no kv_open";

  ASSERT_TRUE(TWizardDriver::SetChecked(LWizard.CheckBoxNextTo(CLicenseLabel), true));
  ASSERT_TRUE(TWizardDriver::SetChecked(LWizard.CheckBoxNextTo(CPrivacyLabel), true));
  HWND LProceed = LWizard.WaitForControl(L"Button", CProceed, CStepMs);
  ASSERT_NE(nullptr, LProceed);
  TWizardDriver::Click(LProceed);
  TMessageBoxInfo LWarning = LWizard.WaitForMessageBox(CStepMs * 3);
  ASSERT_TRUE(LWarning) << "no warning of the failed download";
  EXPECT_EQ(std::wstring(L"Package withdrawn\r\n") + CHint, LWarning.Text);
  ASSERT_TRUE(LWizard.PressMessageBoxButton(LWarning, IDOK));
  ASSERT_TRUE(TWizardDriver::WaitFor([&] { return CollectorHas("kv_mini_installer"); }, CStepMs))
      << "no kv_mini_installer";

  LWizard.Close();
  TMessageBoxInfo LQuestion = LWizard.WaitForMessageBox(CStepMs);
  ASSERT_TRUE(LQuestion) << "no exit question";
  ASSERT_TRUE(LWizard.PressMessageBoxButton(LQuestion, IDYES));
  EXPECT_EQ(std::optional<DWORD>(0), LWizard.WaitForExit(CStepMs));

  std::vector<TLoopbackRequest> LSession = WizardSession();
  ASSERT_EQ(4u, LSession.size()) << "page hit, kv_app_info, kv_open, kv_mini_installer";
  const std::string LEventTarget =
      "/mp/collect?api_secret=" + Narrow(TRADEWELL_GA4_API_SECRET) + "&measurement_id=" + Narrow(TRADEWELL_GA4_MEASUREMENT_ID);
  // The program reports the version its own file carries.
  const std::string LVersion = Narrow(TRADEWELL_VERSION);

  EXPECT_EQ("/g/collect", LSession[0].Path());
  EXPECT_EQ("[KV]%20Main", QueryValue(LSession[0].Target, "dt")) << LSession[0].Target;
  EXPECT_EQ(LDefaultId, QueryValue(LSession[0].Target, "cid"));
  EXPECT_EQ("1", QueryValue(LSession[0].Target, "_ss"));
  EXPECT_EQ("", QueryValue(LSession[0].Target, "sr")) << "no main form yet when the session starts";

  for (size_t I = 1; I < LSession.size(); ++I) EXPECT_EQ(LEventTarget, LSession[I].Target) << I;
  EXPECT_EQ(0u, LSession[1].Body.find("{\"client_id\":\"" + LDefaultId + "\",\"events\":[{\"name\":\"kv_app_info\","))
      << LSession[1].Body;
  EXPECT_NE(std::string::npos,
            LSession[1].Body.find("\"app_id\":\"prestashop_tradewell\",\"short_name\":\"PrestaShop mini-installer\","
                                  "\"full_name\":\"Halvane PrestaShop mini-installer\",\"version\":\"" +
                                  LVersion + "\"}"))
      << LSession[1].Body;
  EXPECT_EQ(0u, LSession[2].Body.find("{\"client_id\":\"" + LDerivedId + "\",\"events\":[{\"name\":\"kv_open\","))
      << LSession[2].Body;
  EXPECT_NE(std::string::npos,
            LSession[2].Body.find("\"source\":\"prestashop_tradewell\",\"medium\":\"kv\",\"version\":\"" + LVersion +
                                  "\",\"category\":\"Halvane PrestaShop mini-installer\",\"label\":\"Mini Installer\"}"))
      << LSession[2].Body;
  EXPECT_EQ(0u,
            LSession[3].Body.find("{\"client_id\":\"" + LDerivedId + "\",\"events\":[{\"name\":\"kv_mini_installer\","))
      << LSession[3].Body;
  EXPECT_EQ("User_downloaded_KV_fail", JsonMember(LSession[3].Body, "label")) << LSession[3].Body;
}
