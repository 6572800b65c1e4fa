// The event payload builder, and the sender thread against the loopback
// server: what goes on the wire, retries with their pauses, the traces, and
// how shutdown treats the request in progress and those behind it.
#include "LoopbackHttpServer.h"
#include "TestNet.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

#include "ChildChecks.h"
#include "DebugOutputCapture.h"
#include "Q3.Analytics.Google4.h"
#include "Q3.HTTP.h"
#include "Q3.Handles.h"
#include "Q3.Logs.h"
#include "Q3.Services.h"
#include "RecordingLogService.h"

namespace {


// Polls APredicate every 10 ms; false when ATimeoutMs passed first.
bool WaitUntil(const std::function<bool()>& APredicate, DWORD ATimeoutMs) {
  const ULONGLONG LStart = GetTickCount64();
  while (!APredicate()) {
    if (GetTickCount64() - LStart >= ATimeoutMs) return false;
    Sleep(10);
  }
  return true;
}

bool HasText(const TDebugOutputCapture& ACapture, const std::wstring& AText) {
  std::vector<std::wstring> LTexts = ACapture.Texts();
  return std::find(LTexts.begin(), LTexts.end(), AText) != LTexts.end();
}

bool HasTextContaining(const TDebugOutputCapture& ACapture, const std::wstring& APart) {
  for (const std::wstring& LText : ACapture.Texts())
    if (LText.find(APart) != std::wstring::npos) return true;
  return false;
}

std::vector<std::string> Targets(const TLoopbackHttpServer& AServer) {
  std::vector<std::string> LResult;
  for (const TLoopbackRequest& LRequest : AServer.Requests()) LResult.push_back(LRequest.Target);
  return LResult;
}


const wchar_t CGiveUpTrace[] = L"TGA4_SendThread.Execute: Cant send application activity to Google Analytics: ";

// The sender's traces, without the give-up of ALastPayload: a shut-down while
// the last record is on its way aborts it and gives it up.
std::vector<std::wstring> SenderTracesBut(const TDebugOutputCapture& ACapture, const std::wstring& ALastPayload) {
  std::vector<std::wstring> LResult;
  for (const std::wstring& LText : ACapture.Texts())
    if (LText.find(L"TGA4_SendThread") != std::wstring::npos && LText != CGiveUpTrace + ALastPayload)
      LResult.push_back(LText);
  return LResult;
}

} // namespace

// ---------------------------------------------------------------------------
// TGA4EventBuilder

TEST(TGA4EventBuilder, ParamsAppearOnceAParameterExists_InOrderWithRepeats) {
  TGA4EventBuilder LBuilder(L"c1d");
  EXPECT_EQ(LBuilder.JSONCurrentEvent(), nullptr);
  LBuilder.AddEvent(L"kv_open");
  EXPECT_EQ(LBuilder.ToJSON(), L"{\"client_id\":\"c1d\",\"events\":[{\"name\":\"kv_open\"}]}");
  LBuilder.AddParam(L"version", L"3.0")
      .AddParam(L"count", int32_t{-7})
      .AddParam(L"big", int64_t{4294967296})
      .AddParam(L"ratio", 0.25)
      .AddParam(L"version", L"3.0");
  EXPECT_EQ(LBuilder.ToJSON(), L"{\"client_id\":\"c1d\",\"events\":[{\"name\":\"kv_open\",\"params\":{"
                               L"\"version\":\"3.0\",\"count\":-7,\"big\":4294967296,\"ratio\":0.25,"
                               L"\"version\":\"3.0\"}}]}");
  ASSERT_NE(LBuilder.JSONCurrentEvent(), nullptr);
  EXPECT_EQ(LBuilder.JSONEvents().Count(), 1u);
  EXPECT_EQ(LBuilder.JSON().Count(), 2u);
}

TEST(TGA4EventBuilder, EachEventHasItsOwnParams) {
  TGA4EventBuilder LBuilder(L"id");
  LBuilder.AddEvent(L"a").AddParam(L"p", L"1").AddEvent(L"b").AddEvent(L"c").AddParam(L"q", L"\u00E9/");
  EXPECT_EQ(LBuilder.ToJSON(), L"{\"client_id\":\"id\",\"events\":[{\"name\":\"a\",\"params\":{\"p\":\"1\"}},"
                               L"{\"name\":\"b\"},{\"name\":\"c\",\"params\":{\"q\":\"\\u00E9\\/\"}}]}");
}

TEST(TGA4EventBuilder, ParamBeforeAnyEventIsAnAssertionFailure) {
  TGA4EventBuilder LBuilder(L"id");
  EXPECT_THROW(LBuilder.AddParam(L"p", L"1"), EAssertionFailed);
  EXPECT_EQ(LBuilder.ToJSON(), L"{\"client_id\":\"id\",\"events\":[]}");
}

// ---------------------------------------------------------------------------
// TGA4_SendThread

class TGA4SendThreadTest : public testing::Test {
protected:
  TGA4SendThreadTest() {
    FServer.Answer("/ok", TLoopbackAnswer::Text(204, ""));
    FServer.Answer("/fail", TLoopbackAnswer::Text(400, "bad request"));
  }

  TDebugOutputCapture FCapture;
  TLoopbackHttpServer FServer;
};

TEST_F(TGA4SendThreadTest, PostsInQueueOrder_JSONAsUTF8_PageHitsWithoutBody) {
  auto LSender = std::make_unique<TGA4_SendThread>();
  LSender->AddEvent(FServer.URL("/ok?api_secret=S3cr&measurement_id=G-1"), L"{\"m\":\"\u00E9\"}");
  LSender->AddEvent(FServer.URL("/ok?v=2&dt=%C3%A9%20Main&cid=a+b/c=d"), L"");
  // Records go one at a time: once the last one is asked for, the two before are done.
  LSender->AddEvent(FServer.URL("/ok?last"), L"last");
  ASSERT_TRUE(FServer.WaitForRequests(3, 5000));
  LSender.reset();

  std::vector<TLoopbackRequest> LRequests = FServer.Requests();
  ASSERT_EQ(LRequests.size(), 3u);
  EXPECT_EQ(LRequests[0].Method, "POST");
  EXPECT_EQ(LRequests[0].Target, "/ok?api_secret=S3cr&measurement_id=G-1");
  EXPECT_EQ(LRequests[0].Body, "{\"m\":\"\xC3\xA9\"}");
  EXPECT_EQ(LRequests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(LRequests[0].Header("User-Agent"), Narrow(BuildBrowserUserAgent()));
  EXPECT_EQ(LRequests[1].Method, "POST");
  EXPECT_EQ(LRequests[1].Target, "/ok?v=2&dt=%C3%A9%20Main&cid=a+b/c=d");
  EXPECT_EQ(LRequests[1].Body, "");
  EXPECT_FALSE(LRequests[1].HasHeader("Content-Type"));
  EXPECT_EQ(LRequests[1].Header("User-Agent"), Narrow(BuildBrowserUserAgent()));
  // Delivered: no retry, no trace.
  EXPECT_EQ(SenderTracesBut(FCapture, L"last"), std::vector<std::wstring>{});
}

TEST_F(TGA4SendThreadTest, ByDefaultAttemptsArePausedFiveSeconds) {
  EXPECT_EQ(TGA4_SendThread::DefaultRetryPause, 5000);
  EXPECT_EQ(TGA4_SendThread::MaxAttempts, 5);
  EXPECT_EQ(TGA4_SendThread::QueueDepth, 1000);
}

TEST_F(TGA4SendThreadTest, Status400_FiveAttemptsEachFollowedByAPause_ThenTheTrace) {
  constexpr int CPause = 300;
  std::mutex LLock;
  std::vector<ULONGLONG> LTimes;
  FServer.Handle("/fail", [&](const TLoopbackRequest&) {
    std::lock_guard LGuard(LLock);
    LTimes.push_back(GetTickCount64());
    return TLoopbackAnswer::Text(400, "bad request");
  });
  auto LSender = std::make_unique<TGA4_SendThread>(CPause);
  LSender->AddEvent(FServer.URL("/fail"), L"{\"e\":1}");
  const std::wstring LTrace = std::wstring(CGiveUpTrace) + L"{\"e\":1}";
  ASSERT_TRUE(WaitUntil([&] { return HasText(FCapture, LTrace); }, 10000));
  const ULONGLONG LTraced = GetTickCount64();
  LSender.reset();

  std::lock_guard LGuard(LLock);
  ASSERT_EQ(LTimes.size(), 5u);
  for (size_t I = 1; I < LTimes.size(); ++I) EXPECT_GE(LTimes[I] - LTimes[I - 1], CPause - 20u) << "pause " << I;
  // The fifth failure is followed by its pause too before the record is given up.
  EXPECT_GE(LTraced - LTimes.back(), CPause - 20u);
}

TEST_F(TGA4SendThreadTest, ARecordBehindAFailingOneWaitsForItsAttempts) {
  auto LSender = std::make_unique<TGA4_SendThread>(100);
  LSender->AddEvent(FServer.URL("/fail"), L"first");
  LSender->AddEvent(FServer.URL("/ok"), L"second");
  ASSERT_TRUE(FServer.WaitForRequests(6, 10000));
  LSender.reset();
  EXPECT_EQ(Targets(FServer), (std::vector<std::string>{"/fail", "/fail", "/fail", "/fail", "/fail", "/ok"}));
  EXPECT_TRUE(HasText(FCapture, std::wstring(CGiveUpTrace) + L"first"));
}

TEST_F(TGA4SendThreadTest, DestroyDuringAPause_EndsItAtOnce_GivesTheRecordUp_AndCountsTheRest) {
  auto LSender = std::make_unique<TGA4_SendThread>(60000);
  LSender->AddEvent(FServer.URL("/fail"), L"in progress");
  ASSERT_TRUE(FServer.WaitForRequests(1, 5000));
  for (const char* LName : {"/ok?1", "/ok?2", "/ok?3"}) LSender->AddEvent(FServer.URL(LName), L"behind");
  const ULONGLONG LStart = GetTickCount64();
  LSender.reset();
  const ULONGLONG LElapsed = GetTickCount64() - LStart;

  // About 100 ms for the pause to notice; the remaining attempts fail at once,
  // without traffic, since the shut-down aborted the client. The bound leaves
  // room for a busy machine.
  EXPECT_LT(LElapsed, 5000u);
  EXPECT_EQ(Targets(FServer), (std::vector<std::string>{"/fail"}));
  EXPECT_TRUE(HasText(FCapture, std::wstring(CGiveUpTrace) + L"in progress"));
  EXPECT_TRUE(HasText(FCapture,
                      L"TGA4_SendThread.Execute on terminated: Application activity records remains in queue: 3"));
}

TEST_F(TGA4SendThreadTest, ShutDownDuringAStalledAnswer_ReturnsInTime_AndTheThreadEndsItselfLater) {
  {
    // Holds every answer back for a minute, as long as the client's response time-out.
    TLoopbackHttpServer LStalling;
    LStalling.Answer("/stall", TLoopbackAnswer::Text(204, "").SetHeaderDelay(60000));
    auto LSender = std::make_unique<TGA4_SendThread>(100);
    LSender->AddEvent(LStalling.URL("/stall"), L"stalled");
    for (int I = 0; I < 2; ++I) LSender->AddEvent(LStalling.URL("/stall"), L"behind");
    ASSERT_TRUE(LStalling.WaitForRequests(1, 10000));
    const ULONGLONG LStart = GetTickCount64();
    TGA4_SendThread::ShutDown(std::move(LSender), 500);
    // Half a second of waiting; the bound leaves room for a busy machine.
    EXPECT_LT(GetTickCount64() - LStart, 5000u);
    EXPECT_EQ(LStalling.RequestCount(), 1u);
  }
  // The server has gone and closed the connection, so the blocked call returns
  // (at once on Windows, where the abort already woke it): the thread gives the
  // record up without another request and frees the sender.
  EXPECT_TRUE(WaitUntil([&] { return HasText(FCapture, std::wstring(CGiveUpTrace) + L"stalled"); }, 30000));
  EXPECT_TRUE(WaitUntil(
      [&] {
        return HasText(FCapture,
                       L"TGA4_SendThread.Execute on terminated: Application activity records remains in queue: 2");
      },
      30000));
}

TEST_F(TGA4SendThreadTest, EmptyOrBlankAddressIsDroppedWithoutTrafficOrTrace) {
  auto LSender = std::make_unique<TGA4_SendThread>(100);
  LSender->AddEvent(L"", L"{\"nowhere\":1}");
  LSender->AddEvent(L" \t\r\n", L"{\"nowhere\":2}");
  LSender->AddEvent(FServer.URL("/ok"), L"marker");
  ASSERT_TRUE(FServer.WaitForRequests(1, 5000));
  LSender.reset();
  std::vector<TLoopbackRequest> LRequests = FServer.Requests();
  ASSERT_EQ(LRequests.size(), 1u);
  EXPECT_EQ(LRequests[0].Body, "marker");
  EXPECT_EQ(SenderTracesBut(FCapture, L"marker"), std::vector<std::wstring>{});
}

TEST_F(TGA4SendThreadTest, AfterATerminationRequestAddEventStoresNothing) {
  auto LSender = std::make_unique<TGA4_SendThread>(100);
  LSender->Terminate();
  LSender->AddEvent(FServer.URL("/ok"), L"late");
  ASSERT_TRUE(WaitUntil([&] { return !LSender->IsWorking(); }, 2000));
  LSender.reset();
  EXPECT_EQ(FServer.RequestCount(), 0u);
  EXPECT_FALSE(HasTextContaining(FCapture, L"remains in queue"));
}

TEST_F(TGA4SendThreadTest, WithAThousandWaiting_FurtherAddEventsReturnAtOnceAndAreDropped) {
  // The first answer is held back until the test lets it go: a sender stalled
  // on the network, however slow the machine.
  TScopedKernelHandle LLetGo(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  FServer.Handle("/held", [&](const TLoopbackRequest&) {
    WaitForSingleObject(LLetGo.Get(), 30000);
    return TLoopbackAnswer::Text(204, "");
  });
  auto LSender = std::make_unique<TGA4_SendThread>(100);
  LSender->AddEvent(FServer.URL("/held"), L"held");
  ASSERT_TRUE(FServer.WaitForRequests(1, 5000));
  for (int I = 0; I < TGA4_SendThread::QueueDepth; ++I) LSender->AddEvent(FServer.URL("/ok"), L"waiting");
  constexpr int CTooMany = 50;
  const ULONGLONG LStart = GetTickCount64();
  for (int I = 0; I < CTooMany; ++I) LSender->AddEvent(FServer.URL("/ok?late"), L"one too many");
  const ULONGLONG LElapsed = GetTickCount64() - LStart;
  SetEvent(LLetGo.Get());
  LSender.reset();

  // A push that waited for the stalled sender would take the whole 30 s hold.
  EXPECT_LT(LElapsed, 3000u);
  const std::vector<std::wstring> LTexts = FCapture.Texts();
  EXPECT_EQ(std::count(LTexts.begin(), LTexts.end(),
                       L"TGA4_SendThread.AddEvent: Application activity record dropped, the queue is full: one too many"),
            CTooMany);
  for (const std::string& LTarget : Targets(FServer)) EXPECT_NE(LTarget, "/ok?late");
  EXPECT_TRUE(HasTextContaining(FCapture, L"Application activity records remains in queue: "));
}

// In a process of its own: the log facade keeps the first service it finds.
TEST(TGA4SendThreadDeathTest, FailedExchangesAreLoggedFiveTimes_NeverWithTheSecret) {
  EXPECT_EXIT(
      {
        auto* LService = new TRecordingLogService;
        LService->AddRef();
        TQ3Services::Add(ILoggingService::Guid, LService);
        TDebugOutputCapture LCapture;
        auto LSender = std::make_unique<TGA4_SendThread>(100);
        LSender->AddEvent(L"http://127.0.0.1:" + std::to_wstring(UnusedLoopbackPort()) +
                              L"/mp/collect?api_secret=TopSecret42&measurement_id=G-1",
                          L"{\"p\":1}");
        const bool LTraced =
            WaitUntil([&] { return HasText(LCapture, std::wstring(CGiveUpTrace) + L"{\"p\":1}"); }, 10000);
        LSender.reset();
        auto LLines = LService->Lines();
        TChildChecks LChecks;
        LChecks.Expect(LTraced, "the give-up trace");
        LChecks.Expect(LLines.size() == 5, "five log lines");
        for (const auto& LLine : LLines) {
          fprintf(stderr, "line: %ls\n", LLine.first.c_str());
          LChecks.Expect(LLine.first.rfind(L"Exception ENetHTTPClientException message: ", 0) == 0,
                         "each line names the client's exception");
          LChecks.Expect(LLine.first.find(L"TopSecret42") == std::wstring::npos, "no line shows the secret");
        }
        for (const std::wstring& LText : LCapture.Texts())
          LChecks.Expect(LText.find(L"TopSecret42") == std::wstring::npos, "no trace shows the secret");
        ExitProcess(LChecks.ExitCode());
      },
      testing::ExitedWithCode(0), "line: Exception ENetHTTPClientException message: ");
}
