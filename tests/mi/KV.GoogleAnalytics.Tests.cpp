// The product's tracker: event names and prefix, the identity that every event
// carries, the session start (page hit, then kv_app_info), the SendEvent forms,
// gating without a secret, the accessor, and what reaches the collection
// service (the loopback server) byte for byte, secret kept out of logs.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ChildChecks.h"
#include "ExpectedClientId.h"
#include "DebugOutputCapture.h"
#include "KV.GoogleAnalytics.h"
#include "LoopbackHttpServer.h"
#include "Q3.Crypt.h"
#include "Q3.SysUtils.h"
#include "TempFolder.h"
#include "TestNet.h"
#include "uConstantsBase.h"
#include "uLog.h"

namespace {

constexpr wchar_t CSecret[] = L"TestSecret0123456789ab";
constexpr wchar_t CMeasurementId[] = L"G-TESTTEST01";

// Product constants as a test sets them. The names carry blanks and control
// characters at both ends, which the tracker trims.
class TTestConstants : public TConstantsBase {
public:
  std::wstring Code = L"  kv_test \t";
  std::wstring Short = L"\tTest Manager ";
  std::wstring Display = L" Halvane Test Manager\r\n";
  std::wstring Module = SystemFile(L"kernel32.dll");
  std::wstring Secret = CSecret;
  std::wstring MeasurementId = CMeasurementId;

  std::wstring ProductCode() const override { return Code; }
  std::wstring ShortManagerName() const override { return Short; }
  std::wstring DisplayProjectName() const override { return Display; }
  std::wstring ProjectModuleName() const override { return Module; }
  std::wstring GoogleAnalyticsMeasurementID() const override { return MeasurementId; }
  std::wstring GoogleAnalyticsApiSecret() const override { return Secret; }

  static std::wstring SystemFile(const wchar_t* AName) {
    wchar_t LFolder[MAX_PATH] = {};
    GetSystemDirectoryW(LFolder, MAX_PATH);
    return std::wstring(LFolder) + L"\\" + AName;
  }
};


// The file version of AFileName in four parts, read here from the fixed version
// information, so the tracker's text is checked against the resource itself.
std::string FourPartVersion(const std::wstring& AFileName) {
  DWORD LHandle = 0;
  DWORD LSize = GetFileVersionInfoSizeW(AFileName.c_str(), &LHandle);
  std::vector<BYTE> LData(LSize);
  VS_FIXEDFILEINFO* LInfo = nullptr;
  UINT LLength = 0;
  if (!LSize || !GetFileVersionInfoW(AFileName.c_str(), 0, LSize, LData.data()) ||
      !VerQueryValueW(LData.data(), L"\\", reinterpret_cast<void**>(&LInfo), &LLength))
    return "";
  return std::to_string(HIWORD(LInfo->dwFileVersionMS)) + "." + std::to_string(LOWORD(LInfo->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(LInfo->dwFileVersionLS)) + "." + std::to_string(LOWORD(LInfo->dwFileVersionLS));
}

class TGoogleAnalyticTrackerTest : public testing::Test {
protected:
  TGoogleAnalyticTrackerTest() {
    FServer.Answer("/g/collect", TLoopbackAnswer::Text(204, ""));
    FServer.Answer("/mp/collect", TLoopbackAnswer::Text(204, ""));
  }

  void Open() { FTracker = std::make_unique<TGoogleAnalyticTracker>(FConstants, FServer.URL(""), 100); }

  // Queues an ungated marker event and waits until the server has it: the
  // sender delivers in queue order, so every request queued before it has then
  // been posted or dropped. Returns the requests that came before the marker.
  std::vector<TLoopbackRequest> Finish() {
    FTracker->SendValueEvent(L"marker", 1);
    const std::string LMarker = "\"name\":\"kv_marker\"";
    EXPECT_TRUE(WaitUntil([&] {
      for (const TLoopbackRequest& LRequest : FServer.Requests())
        if (LRequest.Body.find(LMarker) != std::string::npos) return true;
      return false;
    }));
    std::vector<TLoopbackRequest> LResult;
    for (const TLoopbackRequest& LRequest : FServer.Requests()) {
      if (LRequest.Body.find(LMarker) != std::string::npos) break;
      LResult.push_back(LRequest);
    }
    return LResult;
  }

  // Polls APredicate; false after a generous bound.
  template <class P>
  static bool WaitUntil(P APredicate) {
    for (DWORD LStart = GetTickCount(); GetTickCount() - LStart < 15000; Sleep(10))
      if (APredicate()) return true;
    return false;
  }

  // The payload of AEvent (the prefixed name) with the tracker's six globals and
  // then AOwnParams (JSON members).
  std::string Payload(const std::string& AEvent, const std::string& AOwnParams) const {
    return "{\"client_id\":\"" + Narrow(FTracker->ClientId()) + "\",\"events\":[{\"name\":\"" + AEvent +
           "\",\"params\":{\"ga_session_id\":\"" + Narrow(FTracker->SessionId()) +
           "\",\"ga_session_number\":\"1\",\"platform\":\"windows\",\"source\":\"kv_test\",\"medium\":\"kv\","
           "\"version\":\"" +
           FVersion + "\"" + (AOwnParams.empty() ? "" : ",") + AOwnParams + "}}]}";
  }

  std::string EventTarget() const {
    return "/mp/collect?api_secret=" + Narrow(FConstants.Secret) + "&measurement_id=" + Narrow(FConstants.MeasurementId);
  }

  TLoopbackHttpServer FServer;
  TTestConstants FConstants;
  const std::string FVersion = FourPartVersion(FConstants.Module);
  std::unique_ptr<TGoogleAnalyticTracker> FTracker;
};

struct TActionCase {
  TActionType Action;
  const char* Name;
};

constexpr TActionCase CActions[] = {
    {atOpen, "open"},
    {atClose, "close"},
    {atStartApp, "start_app"},
    {atCloseApp, "close_app"},
    {atDBVersion, "db_version"},
    {atDBConnection, "db_connection"},
    {atAppState, "app_state"},
    {atException, "exception"},
    {atModule, "module"},
    {atCount, "count"},
    {atMiniInstaller, "mini_installer"},
    {atAverage, "average"},
    {atDeviceInfo, "device_info"},
    {atExecute, "execute"},
    {atClick, "click"},
};

}  // namespace

// ---------------------------------------------------------------------------
// Identity and session start

TEST_F(TGoogleAnalyticTrackerTest, IdentityIsTrimmedAndTheVersionHasFourParts) {
  Open();
  EXPECT_EQ(L"kv_test", FTracker->AppID());
  EXPECT_EQ(L"Test Manager", FTracker->ShortManagerName());
  EXPECT_EQ(L"Halvane Test Manager", FTracker->FullManagerName());
  ASSERT_NE("", FVersion) << "the system's kernel32.dll carries a version resource";
  EXPECT_EQ(FVersion, Narrow(FTracker->AppVersion()));
  EXPECT_EQ(L"kv_", FTracker->EventPrefix());

  const TGA4EventParams& LGlobals = FTracker->GlobalParams();
  const wchar_t* CNames[] = {L"ga_session_id", L"ga_session_number", L"platform", L"source", L"medium", L"version"};
  ASSERT_EQ(std::size(CNames), LGlobals.Count());
  for (size_t I = 0; I < LGlobals.Count(); ++I) EXPECT_EQ(CNames[I], LGlobals[I].Name) << I;
  EXPECT_EQ(L"kv_test", std::get<std::wstring>(LGlobals[3].Value));
  EXPECT_EQ(L"kv", std::get<std::wstring>(LGlobals[4].Value));
  EXPECT_EQ(FVersion, Narrow(std::get<std::wstring>(LGlobals[5].Value)));
}

TEST_F(TGoogleAnalyticTrackerTest, VersionOfAMissingFileOrOfAFileWithoutVersionResource) {
  TTempFolder LFolder;
  LFolder.WriteFile(L"plain.exe", "MZ");
  const std::pair<std::wstring, std::wstring> CCases[] = {
      {LFolder.Path() + L"\\missing.exe", L"File not found: " + LFolder.Path() + L"\\missing.exe"},
      {LFolder.Path() + L"\\plain.exe", L""},
  };
  for (const auto& [LModule, LExpected] : CCases) {
    FConstants.Module = LModule;
    Open();
    EXPECT_EQ(LExpected, FTracker->AppVersion());
    FTracker.reset();
  }
}

// The first two requests of a session: the page hit "[KV] Main" (brackets as
// written, no screen size while there is no main form), then kv_app_info, both
// with the default client id.
TEST_F(TGoogleAnalyticTrackerTest, SessionStartsWithThePageHitThenAppInfo) {
  Open();
  ASSERT_EQ(DefaultClientId(), Narrow(FTracker->ClientId()));
  std::string LHit = "/g/collect?v=2&tid=G-TESTTEST01&cid=" + DefaultClientId() +
                     "&_s=1&dt=[KV]%20Main&sid=" + Narrow(FTracker->SessionId()) + "&sct=1&seg=1&en=page_view";
  if (!FTracker->LocaleCode().empty()) LHit += "&ul=" + Narrow(PercentEncodeQuery(FTracker->LocaleCode()));
  LHit += "&_ss=1";
  const std::string LAppInfo =
      Payload("kv_app_info", "\"app_id\":\"kv_test\",\"short_name\":\"Test Manager\","
                             "\"full_name\":\"Halvane Test Manager\",\"version\":\"" + FVersion + "\"");
  std::vector<TLoopbackRequest> LRequests = Finish();

  ASSERT_EQ(2u, LRequests.size());
  EXPECT_EQ("POST", LRequests[0].Method);
  EXPECT_EQ(LHit, LRequests[0].Target);
  EXPECT_EQ("", LRequests[0].Body);
  EXPECT_EQ("POST", LRequests[1].Method);
  EXPECT_EQ(EventTarget(), LRequests[1].Target);
  EXPECT_EQ("application/json", LRequests[1].Header("Content-Type"));
  EXPECT_EQ(LAppInfo, LRequests[1].Body);
}

// ---------------------------------------------------------------------------
// Events

TEST(ActionName, EveryActionHasItsEventName) {
  for (const TActionCase& LCase : CActions) EXPECT_EQ(LCase.Name, Narrow(ActionName(LCase.Action))) << LCase.Name;
}

TEST_F(TGoogleAnalyticTrackerTest, EveryActionGoesOutUnderItsPrefixedNameWithCategoryAndLabel) {
  Open();
  for (const TActionCase& LCase : CActions) FTracker->SendEvent(LCase.Action, L"Mini Installer");
  std::vector<TLoopbackRequest> LRequests = Finish();

  ASSERT_EQ(2u + std::size(CActions), LRequests.size());
  for (size_t I = 0; I < std::size(CActions); ++I) {
    const std::string LName = std::string("kv_") + CActions[I].Name;
    EXPECT_EQ(Payload(LName, "\"category\":\"Halvane Test Manager\",\"label\":\"Mini Installer\""),
              LRequests[2 + I].Body);
    EXPECT_EQ(EventTarget(), LRequests[2 + I].Target);
  }
}

TEST_F(TGoogleAnalyticTrackerTest, CategoryValueAndExceptionForms) {
  Open();
  FTracker->SetClientId(L"derived-id");
  FTracker->SendEvent(atMiniInstaller, L"Setup", L"User_downloaded_KV_fail");
  FTracker->SendEvent(atCount, L"Setup", L"Step", 42);
  FTracker->SendException(L"EOSError");
  FTracker->SendCrash(L"EAccessViolation");
  FTracker->SendEvent(FTracker->CreateEvent(L"custom"));
  std::vector<TLoopbackRequest> LRequests = Finish();

  ASSERT_EQ(7u, LRequests.size());
  EXPECT_EQ(Payload("kv_mini_installer", "\"category\":\"Setup\",\"label\":\"User_downloaded_KV_fail\""),
            LRequests[2].Body);
  EXPECT_EQ(Payload("kv_count", "\"category\":\"Setup\",\"label\":\"Step\",\"value\":42"), LRequests[3].Body);
  EXPECT_EQ(Payload("kv_exception", "\"message\":\"EOSError\",\"is_fatal\":\"false\""), LRequests[4].Body);
  EXPECT_EQ(Payload("kv_exception", "\"message\":\"EAccessViolation\",\"is_fatal\":\"true\""), LRequests[5].Body);
  EXPECT_EQ(Payload("kv_custom", ""), LRequests[6].Body);
}

// Without a secret or a measurement id no action or exception event goes out;
// the session start is posted all the same.
TEST_F(TGoogleAnalyticTrackerTest, NothingButTheSessionStartWhenNotConfigured) {
  const std::pair<std::wstring, std::wstring> CSettings[] = {{L"", CMeasurementId}, {CSecret, L""}, {L"", L""}};
  for (const auto& [LSecret, LMeasurementId] : CSettings) {
    SCOPED_TRACE(Narrow(LSecret + L"|" + LMeasurementId));
    FServer.ClearRequests();
    FConstants.Secret = LSecret;
    FConstants.MeasurementId = LMeasurementId;
    Open();
    for (const TActionCase& LCase : CActions) {
      EXPECT_FALSE(FTracker->IsActionEnabled(LCase.Action)) << LCase.Name;
      FTracker->SendEvent(LCase.Action, L"label");
      FTracker->SendEvent(LCase.Action, L"category", L"label");
      FTracker->SendEvent(LCase.Action, L"category", L"label", 1);
    }
    FTracker->SendException(L"EOSError");
    FTracker->SendCrash(L"EOSError");
    std::vector<TLoopbackRequest> LRequests = Finish();

    ASSERT_EQ(2u, LRequests.size());
    EXPECT_EQ("/g/collect", LRequests[0].Path());
    EXPECT_EQ(EventTarget(), LRequests[1].Target);
    EXPECT_NE(std::string::npos, LRequests[1].Body.find("\"name\":\"kv_app_info\""));
  }
}

TEST_F(TGoogleAnalyticTrackerTest, ConfiguredTrackerEnablesEveryAction) {
  Open();
  for (const TActionCase& LCase : CActions) EXPECT_TRUE(FTracker->IsActionEnabled(LCase.Action)) << LCase.Name;
}

// ---------------------------------------------------------------------------
// The accessor and the process-wide slot (each in a process of its own)

TEST(AnalyticsTrackerDeathTest, ReturnsTheTrackerInTheSlot) {
  EXPECT_EXIT(
      {
        TLoopbackHttpServer LServer;
        TTestConstants LConstants;
        auto LOwned = std::make_unique<TGoogleAnalyticTracker>(LConstants, LServer.URL(""), 100);
        TGoogleAnalyticTracker* LTracker = LOwned.get();
        TQ3GoogleAnalytics4::SetInstance(std::move(LOwned));
        TChildChecks LChecks;
        LChecks.Expect(&AnalyticsTracker() == LTracker, "the accessor returns the slot's tracker");
        LChecks.Expect(&AnalyticsTracker() == LTracker, "a second call returns the same tracker");
        LChecks.Expect(TQ3GoogleAnalytics4::GetInstance() == LTracker, "the slot still holds the tracker");
        TQ3GoogleAnalytics4::Finallize();
        LChecks.Expect(!TQ3GoogleAnalytics4::Instance(), "finalisation empties the slot");
        ExitProcess(LChecks.ExitCode());
      },
      testing::ExitedWithCode(0), "");
}

TEST(AnalyticsTrackerDeathTest, PlainClientInTheSlotIsAnInvalidCast) {
  EXPECT_EXIT(
      {
        TLoopbackHttpServer LServer;
        TQ3GoogleAnalytics4::SetInstance(std::make_unique<TQ3GoogleAnalytics4>(LServer.URL(""), 100));
        bool LOk = false;
        try {
          AnalyticsTracker();
        } catch (const EInvalidCast&) {
          LOk = true;
        }
        TQ3GoogleAnalytics4::Finallize();
        ExitProcess(LOk ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

namespace {

// Failed deliveries are logged and traced, and neither the log nor the debug
// output ever shows the API secret (the event address carries it). Runs in a
// process of its own; returns its exit code.
int SecretStaysOutOfLogsChild() {
  InitializeLogModule();
  TDebugOutputCapture LCapture;
  TLoopbackHttpServer LServer;
  // The page hit's first attempt loses its connection mid-answer; every event is refused.
  LServer.Enqueue("/g/collect", TLoopbackAnswer::Text(200, "body").SetDropAfter(0));
  LServer.Answer("/g/collect", TLoopbackAnswer::Text(204, ""));
  LServer.Answer("/mp/collect", TLoopbackAnswer::Text(400, "bad"));
  TTestConstants LConstants;
  auto LTracker = std::make_unique<TGoogleAnalyticTracker>(LConstants, LServer.URL(""), 100);
  // The page hit twice, kv_app_info five times.
  const bool LDelivered = LServer.WaitForRequests(7, 20000);
  LTracker.reset();
  bool LLogged = false;
  bool LTraced = false;
  bool LLeak = false;
  for (const std::wstring& LLine : CopyLogLines()) {
    LLogged = LLogged || LLine.find(L"Exception ENetHTTPClientException message: ") != std::wstring::npos;
    LLeak = LLeak || LLine.find(CSecret) != std::wstring::npos;
  }
  for (const std::wstring& LTrace : LCapture.Texts()) {
    LTraced = LTraced || LTrace.find(L"Cant send application activity to Google Analytics: {") != std::wstring::npos;
    LLeak = LLeak || LTrace.find(CSecret) != std::wstring::npos;
  }
  // Shown by the death test's report when the verdict is a failure.
  std::fprintf(stderr, "delivered %d logged %d traced %d leak %d\n", LDelivered, LLogged, LTraced, LLeak);
  std::fflush(stderr);
  return LDelivered && LLogged && LTraced && !LLeak ? 0 : 1;
}

}  // namespace

TEST(TGoogleAnalyticTrackerDeathTest, SecretStaysOutOfLogLinesAndDebugTraces) {
  EXPECT_EXIT(ExitProcess(SecretStaysOutOfLogsChild()), testing::ExitedWithCode(0), "");
}
