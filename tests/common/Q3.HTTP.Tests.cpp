// The plain page fetch against the loopback server, and the browser-like user
// agent for the Windows versions and bitnesses users have.
#include "ChildChecks.h"
#include "LoopbackHttpServer.h"
#include "TestNet.h"

#include <gmock/gmock.h>
#include <cstdio>

#include "Q3.HTTP.h"
#include "Q3.HTTPClient.h"
#include "Q3.Logs.h"
#include "Q3.Services.h"
#include "RecordingLogService.h"

namespace {



} // namespace

// No answer is registered for this path, so the server sends its own "Not Found" page. Get hands
// over the body without regard to the status.
TEST(THTTPGet, ErrorPageBodyIsReturnedLikeAnyOther) {
  TLoopbackHttpServer LServer;
  EXPECT_EQ(THTTP::Get(LServer.URL("/missing")), L"<html><body>Not Found</body></html>");
}

TEST(THTTPGet, EmptyBodyGivesEmptyText) {
  TLoopbackHttpServer LServer;
  LServer.Answer("/empty", TLoopbackAnswer::Text(200, ""));
  EXPECT_EQ(THTTP::Get(LServer.URL("/empty")), L"");
  // Empty text is also what a failed fetch gives, so the count proves that the request did reach
  // the server.
  EXPECT_EQ(LServer.RequestCount(), 1u);
}

TEST(THTTPGet, BodyIsDecodedWithTheDeclaredCharsetOrUTF8) {
  TLoopbackHttpServer LServer;
  // One byte per letter in windows-1251: CF stands for U+041F.
  LServer.Answer("/1251", TLoopbackAnswer::Text(200, "\xCF\xF0\xE8\xE2\xE5\xF2", "text/html; charset=windows-1251"));
  // No charset is declared here, so the bytes are read as UTF-8: D0 9F gives U+041F and C3 A9
  // gives U+00E9.
  LServer.Answer("/plain", TLoopbackAnswer::Text(200, "\xD0\x9F\xD1\x80\xD0\xB8 \xC3\xA9", "text/html"));
  EXPECT_EQ(THTTP::Get(LServer.URL("/1251")), L"\u041F\u0440\u0438\u0432\u0435\u0442");
  EXPECT_EQ(THTTP::Get(LServer.URL("/plain")), L"\u041F\u0440\u0438 \u00E9");
}

TEST(THTTPGet, RedirectsAreFollowedAsAGetWithTheDefaultAgent) {
  TLoopbackHttpServer LServer;
  LServer.RedirectChain("/r", 3, 302, "/page");
  LServer.Answer("/page", TLoopbackAnswer::Text(200, "landed"));
  EXPECT_EQ(THTTP::Get(LServer.URL("/r")), L"landed");
  std::vector<TLoopbackRequest> LRequests = LServer.Requests();
  // Three redirects and the page itself make four requests.
  ASSERT_EQ(LRequests.size(), 4u);
  for (const TLoopbackRequest& LRequest : LRequests) {
    EXPECT_EQ(LRequest.Method, "GET");
    EXPECT_EQ(LRequest.Header("User-Agent"), Narrow(THTTPClient::DefaultUserAgent()));
  }
}

// A body longer than the bound is a failed exchange whatever its framing; one
// of the bound's length is taken whole.
TEST(THTTPGet, BodyLongerThanTheBoundGivesEmptyText) {
  TLoopbackHttpServer LServer;
  struct TCase {
    const char* Path;
    TLoopbackAnswer Answer;
    // The largest size still accepted: 10 bytes pass a bound of 10 and fail one of 9.
    size_t MaxSize;
    const wchar_t* Expected;
  } const LCases[] = {
      {"/fits", TLoopbackAnswer::Text(200, "0123456789"), 10, L"0123456789"},
      {"/long", TLoopbackAnswer::Text(200, "0123456789"), 9, L""},
      {"/chunked-fits", TLoopbackAnswer::Text(200, "0123456789").SetFraming(TLoopbackFraming::Chunked).SetPieceSize(3),
       10, L"0123456789"},
      {"/chunked-long", TLoopbackAnswer::Text(200, "0123456789").SetFraming(TLoopbackFraming::Chunked).SetPieceSize(3),
       9, L""},
      {"/unannounced-long",
       TLoopbackAnswer::Text(200, "0123456789").SetFraming(TLoopbackFraming::CloseDelimited), 9, L""},
  };
  // In pieces of 3, the chunked body reaches exactly 9 bytes after the third piece, so only the
  // last byte breaks the bound of 9.
  for (const TCase& LCase : LCases) {
    LServer.Answer(LCase.Path, LCase.Answer);
    EXPECT_EQ(LCase.Expected, THTTP::Get(LServer.URL(LCase.Path), LCase.MaxSize)) << LCase.Path;
  }
}

// The reading stops at the bound: a body that would stall after it is never
// waited for.
TEST(THTTPGet, BodyLongerThanTheBoundIsNotReadToItsEnd) {
  constexpr size_t CBound = 1024 * 1024;
  TLoopbackHttpServer LServer;
  // 4 MiB are promised, but the server pauses for 60 s after 1.25 MiB. A reader that went on past
  // its bound of 1 MiB would run into that pause.
  LServer.Answer("/large", TLoopbackAnswer::Generated(4 * CBound).SetStall(CBound + 256 * 1024, 60000));
  const DWORD LStart = GetTickCount();
  EXPECT_EQ(L"", THTTP::Get(LServer.URL("/large"), CBound));
  // The unsigned difference stays right even if the tick count wraps to 0 in between. The limit of
  // 30 s is half the stall, so waiting it out cannot pass.
  EXPECT_LT(GetTickCount() - LStart, 30000u) << "the stall after the bound was waited for";
}

// In a process of its own: the log facade keeps the first service it finds.
TEST(THTTPGetDeathTest, UnreachableServerGivesEmptyTextAndOneLogLine) {
  // The block runs in a child process, which has to end with exit code 0 and print the expected
  // line on stderr; failed checks reach the parent only through that exit code.
  EXPECT_EXIT(
      {
        auto* LService = new TRecordingLogService;
        LService->AddRef();
        TQ3Services::Add(ILoggingService::Guid, LService);
        std::wstring LText = THTTP::Get(L"http://127.0.0.1:" + std::to_wstring(UnusedLoopbackPort()) + L"/page");
        auto LLines = LService->Lines();
        for (const auto& LLine : LLines) fprintf(stderr, "line: %ls\n", LLine.first.c_str());
        TChildChecks LChecks;
        LChecks.Expect(LText.empty(), "the text is empty");
        if (LChecks.Expect(LLines.size() == 1, "one log line")) {
          // rfind from position 0 can match only at the start, so this tests the prefix and leaves
          // the rest of the message open. The surrounding check has made sure that a first line
          // exists.
          LChecks.Expect(LLines[0].first.rfind(L"Exception ENetHTTPClientException message: ", 0) == 0,
                         "the line names the client's exception");
          LChecks.Expect(LLines[0].second == Log::LevelException, "the line has the exception level");
        }
        ExitProcess(LChecks.ExitCode());
      },
      testing::ExitedWithCode(0), "line: Exception ENetHTTPClientException message: ");
}

TEST(BuildBrowserUserAgent, IsTheBrowserTextOfTheWindowsVersionAndBitness) {
  struct TCase {
    int Major;
    int Minor;
    bool X64;
    const wchar_t* Expected;
  } const CCases[] = {
      {10, 0, true,
       L"Mozilla/5.0 (Windows NT 10.0; Win64; x64)  AppleWebKit/537.36 (KHTML, like Gecko) Chrome/107.0.0.0 "
       L"Safari/537.36"},
      {10, 0, false,
       L"Mozilla/5.0 (Windows NT 10.0)  AppleWebKit/537.36 (KHTML, like Gecko) Chrome/107.0.0.0 Safari/537.36"},
  };
  // Only the 64-bit text carries "; Win64; x64"; the version part is the same in both.
  for (const TCase& LCase : CCases)
    EXPECT_EQ(BuildBrowserUserAgent(LCase.Major, LCase.Minor, LCase.X64), LCase.Expected) << LCase.X64;
}

TEST(BuildBrowserUserAgent, OfTheRunningSystemIsTheTextOfTheVersionItNames) {
  const std::wstring LText = BuildBrowserUserAgent();
  // The version of the machine running the test is not known beforehand, so it is read back from
  // the text and used to build the expected one.
  int LMajor = -1;
  int LMinor = -1;
  ASSERT_EQ(swscanf(LText.c_str(), L"Mozilla/5.0 (Windows NT %d.%d", &LMajor, &LMinor), 2) << Narrow(LText);
  // The text must equal one of the two variants in full; either bitness is accepted, as it depends
  // on the system.
  EXPECT_THAT(LText, testing::AnyOf(testing::Eq(BuildBrowserUserAgent(LMajor, LMinor, true)),
                                    testing::Eq(BuildBrowserUserAgent(LMajor, LMinor, false))));
}
