// The HTTP client against the loopback server: bodies in every framing, the
// requests the server sees, redirects, aborts, failures and progress.
#include "LoopbackHttpServer.h"
#include "TestNet.h"

#include <gmock/gmock.h>
#include <atomic>
#include <thread>

#include "Q3.Charsets.h"
#include "Q3.HTTPClient.h"

using testing::HasSubstr;

namespace {

// One progress report: the announced length, or -1 where none is given, and the body bytes read so
// far.
struct TProgress {
  int64_t ContentLength;
  int64_t ReadCount;
  bool operator==(const TProgress&) const = default;
};

// GoogleTest finds this overload through the argument's namespace and uses it to show a report in
// a failure message, instead of its raw bytes.
void PrintTo(const TProgress& AValue, std::ostream* AStream) {
  *AStream << "(" << AValue.ContentLength << ", " << AValue.ReadCount << ")";
}

// Sends one request with AClient and collects the whole body into AContent.
THTTPResponse FetchWith(THTTPClient& AClient, const std::wstring& AMethod, const std::wstring& AURL,
                        std::string& AContent, const THTTPHeaders& AHeaders = {}, const std::string& ABody = {}) {
  // The sink only appends, so without this the body of an earlier request would stay in front of
  // the new one.
  AContent.clear();
  return AClient.Execute(AMethod, AURL, AHeaders, ABody,
                         [&AContent](const char* AData, size_t ACount) { AContent.append(AData, ACount); });
}

// GoogleTest builds a new fixture for each test, so the server's request list, the client's
// settings and the recorded progress never carry over from one test to another.
class THTTPClientTest : public testing::Test {
protected:
  THTTPClientTest() {
    // Records every report and leaves the abort flag untouched. Tests that abort install a
    // callback of their own in its place.
    FClient.SetReceiveDataCallback([this](int64_t AContentLength, int64_t AReadCount, bool&) {
      FProgress.push_back({AContentLength, AReadCount});
    });
  }

  THTTPResponse Fetch(const std::wstring& AMethod, const std::string& APath, const THTTPHeaders& AHeaders = {},
                      const std::string& ABody = {}) {
    // FContent is emptied for each request, but FProgress is not: a test with several requests has
    // to clear it to look at one of them.
    return FetchWith(FClient, AMethod, FServer.URL(APath), FContent, AHeaders, ABody);
  }

  // Declared before the client and therefore destroyed after it, so the server outlives the
  // client's connections.
  TLoopbackHttpServer FServer;
  THTTPClient FClient;
  std::string FContent;
  std::vector<TProgress> FProgress;
};

// ---------------------------------------------------------------------------
// Answers

struct TBodyCase {
  const char* Name;
  TLoopbackFraming Framing;
  std::string Body;
  // The length the response should report: -1 when the framing announces none, as with chunked
  // bodies and those ended by closing the connection.
  int64_t ContentLength;
  // The head and the whole body in one send: the client has read the body's end
  // with the headers before it asks for the body.
  bool InOneSend = false;
};

TEST_F(THTTPClientTest, BodyArrivesWhole_InEveryFraming) {
  // 70000 bytes sent in pieces of 1000 make 70 pieces, so the long bodies have to be put together
  // from many parts.
  const std::string LLong = TLoopbackHttpServer::PatternBytes(0, 70000);
  const TBodyCase CCases[] = {
      {"with length", TLoopbackFraming::ContentLength, "hello", 5},
      {"chunked", TLoopbackFraming::Chunked, LLong, -1},
      {"until close", TLoopbackFraming::CloseDelimited, LLong, -1},
      {"empty with length", TLoopbackFraming::ContentLength, "", 0},
      {"empty chunked", TLoopbackFraming::Chunked, "", -1},
      {"with length, with the head", TLoopbackFraming::ContentLength, "hello", 5, true},
      {"chunked, with the head", TLoopbackFraming::Chunked, LLong, -1, true},
      {"short chunked, with the head", TLoopbackFraming::Chunked, "hello", -1, true},
      {"until close, with the head", TLoopbackFraming::CloseDelimited, "hello", -1, true},
      {"empty with length, with the head", TLoopbackFraming::ContentLength, "", 0, true},
      {"empty chunked, with the head", TLoopbackFraming::Chunked, "", -1, true},
  };
  for (const TBodyCase& LCase : CCases) {
    SCOPED_TRACE(LCase.Name);
    TLoopbackAnswer LAnswer = TLoopbackAnswer::Text(200, LCase.Body).SetFraming(LCase.Framing).SetPieceSize(1000);
    if (LCase.InOneSend) LAnswer.SetInOneSend();
    FServer.Answer("/body", LAnswer);
    THTTPResponse LResponse;
    ASSERT_NO_THROW(LResponse = Fetch(L"GET", "/body"));
    EXPECT_EQ(LResponse.StatusCode, 200);
    EXPECT_EQ(LResponse.ContentLength, LCase.ContentLength);
    EXPECT_EQ(LResponse.ReceivedBytes, static_cast<int64_t>(LCase.Body.size()));
    // Compared inside EXPECT_TRUE, so that a mismatch does not print 70000 bytes.
    EXPECT_TRUE(FContent == LCase.Body);
  }
}

TEST_F(THTTPClientTest, ErrorStatusIsAnAnswer_WithBodyAndNoProgress) {
  // Nothing is registered for this path, so the server answers 404 by itself. The client returns
  // such a status as a response and does not throw.
  THTTPResponse LResponse = Fetch(L"GET", "/missing");
  EXPECT_EQ(LResponse.StatusCode, 404);
  EXPECT_FALSE(LResponse.IsSuccess());
  EXPECT_EQ(FContent, "<html><body>Not Found</body></html>");
  EXPECT_EQ(Narrow(LResponse.ContentType), "text/html");
  // Progress is not reported for an error answer, not even the first report at 0 bytes, though its
  // body still reaches the sink.
  EXPECT_TRUE(FProgress.empty());

  FServer.Answer("/error", TLoopbackAnswer::Text(500, "broken"));
  EXPECT_EQ(Fetch(L"POST", "/error").StatusCode, 500);
  EXPECT_EQ(FContent, "broken");
  EXPECT_TRUE(FProgress.empty());
}

TEST_F(THTTPClientTest, ResponseCarriesHeadersAndCharset) {
  // The charset stands in quotes here: the header has to come through with them, and DecodeContent
  // has to see past them.
  FServer.Answer("/page", TLoopbackAnswer::Text(200, "\xCF\xF0\xE8\xE2\xE5\xF2", "text/html; charset=\"windows-1251\"")
                              .AddHeader("X-Extra", "one two"));
  THTTPResponse LResponse = Fetch(L"GET", "/page");
  EXPECT_EQ(Narrow(LResponse.ContentType), "text/html; charset=\"windows-1251\"");
  // Header names are matched without regard to case: "X-Extra" was sent and "x-extra" is asked
  // for. An absent header gives an empty text, not an error.
  EXPECT_EQ(Narrow(LResponse.HeaderValue(L"x-extra")), "one two");
  EXPECT_EQ(Narrow(LResponse.HeaderValue(L"Content-Length")), "6");
  EXPECT_EQ(LResponse.HeaderValue(L"X-Absent"), L"");
  EXPECT_EQ(LResponse.StatusText, L"OK");
  EXPECT_EQ(LResponse.URL, FServer.URL("/page"));
  EXPECT_EQ(DecodeContent(FContent, LResponse.ContentType), L"\u041F\u0440\u0438\u0432\u0435\u0442");
}

TEST_F(THTTPClientTest, LargeGeneratedBodyArrivesIntact) {
  // The odd size is no multiple of any even buffer size, so the last read is a partial one.
  constexpr uint64_t CSize = 8 * 1024 * 1024 + 17;
  FServer.Answer("/big", TLoopbackAnswer::Generated(CSize));
  THTTPResponse LResponse = Fetch(L"GET", "/big");
  EXPECT_EQ(LResponse.ContentLength, static_cast<int64_t>(CSize));
  // The size is asserted first, so a short body shows up as two numbers before the bytes are
  // compared.
  ASSERT_EQ(FContent.size(), CSize);
  EXPECT_TRUE(FContent == TLoopbackHttpServer::PatternBytes(0, CSize));
}

TEST_F(THTTPClientTest, OneClientServesRequestsInTurn) {
  FServer.Answer("/a", TLoopbackAnswer::Text(200, "first"));
  FServer.Answer("/b", TLoopbackAnswer::Text(204, ""));
  EXPECT_EQ(Fetch(L"GET", "/a").StatusCode, 200);
  EXPECT_EQ(FContent, "first");
  // An answer without a body between two with one: the client must be ready for another request
  // afterwards and leave nothing of "first" in the content.
  EXPECT_EQ(Fetch(L"POST", "/b", {{L"Content-Type", L"application/json"}}, "{}").StatusCode, 204);
  EXPECT_EQ(FContent, "");
  EXPECT_EQ(Fetch(L"GET", "/a").StatusCode, 200);
  EXPECT_EQ(FServer.RequestCount(), 3u);
}

// ---------------------------------------------------------------------------
// What the server sees

TEST_F(THTTPClientTest, EmptyFormPost_IsSeenAsUrlEncodedPostOfLengthZero) {
  FServer.Answer("/dl", TLoopbackAnswer::Text(200, "ok"));
  // The body "ok" has no receiver here, since null is passed in place of one; the exchange must
  // still complete.
  THTTPResponse LResponse = FClient.PostEmptyForm(FServer.URL("/dl?x=1"), nullptr);
  EXPECT_EQ(LResponse.StatusCode, 200);
  ASSERT_EQ(FServer.RequestCount(), 1u);
  TLoopbackRequest LSeen = FServer.Requests()[0];
  EXPECT_EQ(LSeen.Method, "POST");
  EXPECT_EQ(LSeen.Target, "/dl?x=1");
  EXPECT_EQ(LSeen.Header("Content-Type"), "application/x-www-form-urlencoded");
  // A POST without a body still states its length as 0, rather than leaving the header out.
  EXPECT_EQ(LSeen.Header("Content-Length"), "0");
  EXPECT_EQ(LSeen.Body, "");
  EXPECT_EQ(LSeen.Header("User-Agent"), Narrow(THTTPClient::DefaultUserAgent()));
  EXPECT_FALSE(LSeen.HasHeader("Referer"));
  EXPECT_FALSE(LSeen.HasHeader("Cookie"));
}

TEST_F(THTTPClientTest, UserAgent_DefaultIsTheProgramsOwn_AndCanBeReplaced) {
  // The test program has no version resource: its file name stands in.
  EXPECT_EQ(THTTPClient::DefaultUserAgent(), L"common_tests");
  FServer.Answer("/ua", TLoopbackAnswer::Text(200, ""));
  Fetch(L"GET", "/ua");
  // The new agent applies from the next request on; the one already sent keeps the default, as the
  // two recorded requests show.
  FClient.SetUserAgent(L"Mozilla/5.0 (Windows NT 10.0; Win64; x64)  AppleWebKit/537.36");
  Fetch(L"GET", "/ua");
  std::vector<TLoopbackRequest> LSeen = FServer.Requests();
  ASSERT_EQ(LSeen.size(), 2u);
  EXPECT_EQ(LSeen[0].Header("User-Agent"), "common_tests");
  EXPECT_EQ(LSeen[1].Header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64)  AppleWebKit/537.36");
}

TEST_F(THTTPClientTest, JsonPost_CarriesBodyAndHeaders_AndEmptyHeadersStayOut) {
  FServer.Answer("/mp/collect", TLoopbackAnswer::Text(204, ""));
  // The name is one letter in two UTF-8 bytes, so a Content-Length counted in characters would be
  // one too small.
  const std::string CJson = "{\"client_id\":\"1.2\",\"name\":\"\xD0\x9F\"}";
  Fetch(L"POST", "/mp/collect?api_secret=s", {{L"Content-Type", L"application/json"}, {L"X-Empty", L""}}, CJson);
  // An empty value means that the header is not sent at all, and this holds for Content-Type on a
  // POST too.
  Fetch(L"POST", "/mp/collect", {{L"Content-Type", L""}}, "");
  std::vector<TLoopbackRequest> LSeen = FServer.Requests();
  ASSERT_EQ(LSeen.size(), 2u);
  EXPECT_EQ(LSeen[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(LSeen[0].Header("Content-Length"), std::to_string(CJson.size()));
  EXPECT_EQ(LSeen[0].Body, CJson);
  EXPECT_FALSE(LSeen[0].HasHeader("X-Empty"));
  EXPECT_EQ(LSeen[1].Method, "POST");
  EXPECT_EQ(LSeen[1].Body, "");
  EXPECT_FALSE(LSeen[1].HasHeader("Content-Type"));
}

// ---------------------------------------------------------------------------
// Redirects

struct TRedirectCase {
  // One status and method to start with, and what the last request of the chain must look like.
  // BodyKept also decides whether Content-Type is still sent, since it describes the body.
  int Status;
  const wchar_t* Method;
  const char* FinalMethod;
  bool BodyKept;
};

TEST_F(THTTPClientTest, RedirectChain_FollowsStatusRules) {
  // 301, 302 and 303 turn a POST into a GET without a body, while 307 and 308 repeat method and
  // body. BodyKept is false for 308 after GET because there is no body to keep.
  const TRedirectCase CCases[] = {
      {301, L"POST", "GET", false}, {302, L"POST", "GET", false}, {303, L"POST", "GET", false},
      {307, L"POST", "POST", true}, {308, L"POST", "POST", true}, {302, L"GET", "GET", false},
      {308, L"GET", "GET", false}, {303, L"PUT", "GET", false},
  };
  FServer.Answer("/final", TLoopbackAnswer::Text(200, "arrived"));
  for (const TRedirectCase& LCase : CCases) {
    SCOPED_TRACE(testing::Message() << LCase.Status << " after " << Narrow(LCase.Method));
    // The request list is emptied for each case, so the indexes 0 to 2 below belong to this chain
    // alone.
    FServer.ClearRequests();
    // A chain of 2 for status 302 runs from "/r302" over "/r302/1" to "/final", which makes three
    // requests.
    FServer.RedirectChain("/r" + std::to_string(LCase.Status), 2, LCase.Status, "/final");
    std::string LBody = std::wstring(LCase.Method) != L"GET" ? "a=1&b=2" : "";
    THTTPHeaders LHeaders;
    if (!LBody.empty()) LHeaders.push_back({L"Content-Type", L"application/x-www-form-urlencoded"});
    THTTPResponse LResponse = Fetch(LCase.Method, "/r" + std::to_string(LCase.Status), LHeaders, LBody);
    EXPECT_EQ(LResponse.StatusCode, 200);
    EXPECT_EQ(FContent, "arrived");
    EXPECT_EQ(LResponse.URL, FServer.URL("/final"));
    std::vector<TLoopbackRequest> LSeen = FServer.Requests();
    ASSERT_EQ(LSeen.size(), 3u);
    EXPECT_EQ(LSeen[1].Target, "/r" + std::to_string(LCase.Status) + "/1");
    EXPECT_EQ(LSeen[2].Target, "/final");
    EXPECT_EQ(LSeen[2].Method, LCase.FinalMethod);
    EXPECT_EQ(LSeen[2].Body, LCase.BodyKept ? LBody : "");
    EXPECT_EQ(LSeen[2].HasHeader("Content-Type"), LCase.BodyKept);
  }
  // Redirect answers report no progress; the final answer does.
  EXPECT_FALSE(FProgress.empty());
}

TEST_F(THTTPClientTest, FiveRedirectsAreFollowed_SixFail) {
  FServer.Answer("/final", TLoopbackAnswer::Text(200, "arrived"));
  FServer.RedirectChain("/five", 5, 302, "/final");
  FServer.RedirectChain("/six", 6, 302, "/final");
  EXPECT_EQ(Fetch(L"GET", "/five").StatusCode, 200);
  // The first request and five redirected ones.
  EXPECT_EQ(FServer.RequestCount(), 6u);
  FServer.ClearRequests();
  try {
    // The sixth request is still sent, as it follows the fifth redirect. Its answer is the
    // redirect that goes over the limit.
    Fetch(L"GET", "/six");
    FAIL() << "six redirects were followed";
  } catch (const ENetHTTPClientException& E) {
    EXPECT_EQ(E.ErrorCode(), static_cast<DWORD>(ERROR_WINHTTP_REDIRECT_FAILED));
    EXPECT_EQ(Narrow(E.Message()), "The redirection failed: more than 5 redirects (error 12156)");
  }
  EXPECT_EQ(FServer.RequestCount(), 6u); // the sixth Location is never requested
}

TEST_F(THTTPClientTest, RedirectCheck_SeesEachAbsoluteTargetAndARefusalFailsBeforeItIsAsked) {
  FServer.Answer("/final", TLoopbackAnswer::Text(200, "arrived"));
  FServer.RedirectChain("/r", 2, 302, "/final");
  std::vector<std::wstring> LAsked;
  // The check returns an empty text to let a redirect pass; any other text refuses it and becomes
  // the reason in the exception's message.
  FClient.SetRedirectCheck([&](const std::wstring& AToURL) {
    LAsked.push_back(AToURL);
    return AToURL.ends_with(L"/final") ? std::wstring(L"not the download server") : std::wstring();
  });
  try {
    Fetch(L"GET", "/r");
    FAIL() << "the refused redirect was followed";
  } catch (const ENetHTTPClientException& E) {
    EXPECT_EQ(E.ErrorCode(), static_cast<DWORD>(ERROR_WINHTTP_REDIRECT_FAILED));
    EXPECT_EQ(Narrow(E.Message()), "The redirection failed: not the download server (error 12156)");
  }
  // The check receives complete addresses, even where the Location header holds only a path such
  // as "/final". The refused target is listed too, since it was shown to the check before being
  // turned down.
  EXPECT_EQ((std::vector<std::wstring>{FServer.URL("/r/1"), FServer.URL("/final")}), LAsked);
  EXPECT_EQ(FServer.RequestCount(), 2u);  // "/final" is never requested
}

TEST(THTTPClientRedirects, RefusedOnlyFromHttpsToAnotherSchemeAndWhenTooLong) {
  // Exactly as long as the limit, so that the cases can stand on it or go just past it: "/" with
  // all but one of these letters has 8192 characters and passes, one letter more than the limit
  // gives 8193 and fails.
  const std::wstring CLong(THTTPClient::MaxLocationLength, L'a');
  const struct {
    const wchar_t* From;
    std::wstring Location;
    // The expected reason, empty when the redirect is allowed. The last case breaks both rules,
    // with 7 + 8192 = 8199 characters, and shows that the length is reported ahead of the scheme.
    const wchar_t* Refusal;
  } CCases[] = {
      {L"https://h/a", L"http://other/b", L"an https address may not redirect to http"},
      {L"HTTPS://h/a", L"HTTP://other/b", L"an https address may not redirect to http"},
      {L"https://h/a", L" http://other/b", L"an https address may not redirect to http"},
      {L"https://h/a", L"ftp://other/b", L"an https address may not redirect to ftp"},
      {L"https://h/a", L"https://other/b", L""},
      {L"https://h/a", L"HTTPS://other/b", L""},
      {L"https://h/a", L"//other/b", L""},
      {L"https://h/a", L"/b?c=http://x", L""},
      {L"https://h/a", L"b", L""},
      {L"http://h/a", L"https://other/b", L""},
      {L"http://h/a", L"http://other/b", L""},
      {L"http://h/a", L"/" + CLong.substr(1), L""},
      {L"http://h/a", CLong + L"a", L"the new address has 8193 characters, more than 8192"},
      {L"https://h/a", L"http://" + CLong, L"the new address has 8199 characters, more than 8192"},
  };
  for (const auto& LCase : CCases)
    EXPECT_EQ(THTTPClient::RedirectRefusal(LCase.From, LCase.Location), LCase.Refusal)
        << Narrow(LCase.From) << " -> " << Narrow(LCase.Location.substr(0, 40));
}

TEST_F(THTTPClientTest, LocationUpToItsLimit_IsFollowed_OneCharacterMoreFails) {
  // Both Locations lead to the same path: the query makes up the length.
  const std::string LPrefix = "/final?";
  const size_t LLimit = THTTPClient::MaxLocationLength;
  FServer.Answer("/final", TLoopbackAnswer::Text(200, "arrived"));
  // The prefix has 7 characters, so 8185 letters fill it up to 8192; the next answer has one
  // letter more.
  FServer.Answer("/longest", TLoopbackAnswer::Redirect(302, LPrefix + std::string(LLimit - LPrefix.size(), 'q')));
  FServer.Answer("/too-long", TLoopbackAnswer::Redirect(302, LPrefix + std::string(LLimit + 1 - LPrefix.size(), 'q')));
  {
    // A client that does not follow redirects shows how much of the long Location gets through on
    // this system. If it is cut to the limit or below, the refusal cannot be provoked.
    THTTPClient LPlain;
    LPlain.SetHandleRedirects(false);
    std::string LIgnored;
    const size_t LSeen = FetchWith(LPlain, L"GET", FServer.URL("/too-long"), LIgnored).HeaderValue(L"Location").size();
    // Wine's WinHTTP cuts every header line at 1460 bytes; Windows' keeps 64 KiB.
    if (LSeen <= LLimit) GTEST_SKIP() << "this WinHTTP hands over " << LSeen << " characters of the Location";
  }
  // Removes the trial request, so that the counts below cover only the client under test.
  FServer.ClearRequests();
  EXPECT_EQ(Fetch(L"GET", "/longest").StatusCode, 200);
  EXPECT_EQ(FContent, "arrived");
  ASSERT_EQ(FServer.RequestCount(), 2u);
  // The whole target arrives uncut, since the Location was nothing but path and query.
  EXPECT_EQ(FServer.Requests()[1].Target.size(), LLimit);
  FServer.ClearRequests();
  try {
    Fetch(L"GET", "/too-long");
    FAIL() << "the redirect was followed";
  } catch (const ENetHTTPClientException& E) {
    EXPECT_EQ(E.ErrorCode(), static_cast<DWORD>(ERROR_WINHTTP_REDIRECT_FAILED));
    EXPECT_EQ(Narrow(E.Message()),
              "The redirection failed: the new address has 8193 characters, more than 8192 (error 12156)");
  }
  // Only the request that got the redirect: an address that is too long is refused before it is
  // asked for.
  EXPECT_EQ(FServer.RequestCount(), 1u);
}

TEST_F(THTTPClientTest, RelativeLocations_AreResolvedAgainstTheCurrentAddress) {
  // Resolved against "/a/b/start", "../c/next?x=1" gives "/a/c/next?x=1". The answer registered
  // for the path without the query serves it.
  FServer.Answer("/a/b/start", TLoopbackAnswer::Redirect(302, "../c/next?x=1"));
  // A Location that starts with "//" names the host and port but takes over the scheme, here http.
  FServer.Answer("/a/c/next", TLoopbackAnswer::Redirect(307, "//127.0.0.1:" + std::to_string(FServer.Port()) + "/d"));
  // A Location of only a query keeps the path: "/d" becomes "/d?y=2".
  FServer.Answer("/d", TLoopbackAnswer::Redirect(303, "?y=2"));
  // Registered with its query, this answer has to win over the one for "/d", or the address would
  // redirect to itself again and again.
  FServer.Answer("/d?y=2", TLoopbackAnswer::Text(200, "end"));
  EXPECT_EQ(Fetch(L"GET", "/a/b/start").StatusCode, 200);
  std::vector<TLoopbackRequest> LSeen = FServer.Requests();
  ASSERT_EQ(LSeen.size(), 4u);
  EXPECT_EQ(LSeen[1].Target, "/a/c/next?x=1");
  EXPECT_EQ(LSeen[2].Target, "/d");
  EXPECT_EQ(LSeen[3].Target, "/d?y=2");
}

TEST_F(THTTPClientTest, RedirectsOff_TheRedirectIsTheAnswer) {
  FClient.SetHandleRedirects(false);
  FServer.RedirectChain("/r", 1, 302, "/final");
  THTTPResponse LResponse = Fetch(L"GET", "/r");
  EXPECT_EQ(LResponse.StatusCode, 302);
  // With following turned off the caller gets the Location as it was sent, not resolved to a full
  // address.
  EXPECT_EQ(Narrow(LResponse.HeaderValue(L"Location")), "/final");
  EXPECT_EQ(FServer.RequestCount(), 1u);
}

// ---------------------------------------------------------------------------
// Progress

TEST_F(THTTPClientTest, Progress_StartsAtZeroAndGrowsToTheAnnouncedLength) {
  FServer.Answer("/known", TLoopbackAnswer::Text(200, std::string(50000, 'k')).SetPieceSize(10000));
  Fetch(L"GET", "/known");
  ASSERT_GE(FProgress.size(), 2u);
  // The first report comes before any body byte, so a receiver learns the total at once.
  EXPECT_EQ(FProgress.front(), (TProgress{50000, 0}));
  EXPECT_EQ(FProgress.back(), (TProgress{50000, 50000}));
  // Starts at 1 because each report is compared with the one before it. The count must strictly
  // grow, so a repeated report fails as well.
  for (size_t LIndex = 1; LIndex < FProgress.size(); ++LIndex) {
    EXPECT_EQ(FProgress[LIndex].ContentLength, 50000);
    EXPECT_GT(FProgress[LIndex].ReadCount, FProgress[LIndex - 1].ReadCount);
  }
}

TEST_F(THTTPClientTest, Progress_AnnouncesMinusOneWithoutALength) {
  // An announced length of 0 is reported as -1 here, the same as no length, although the
  // response's own ContentLength is 0 in that case.
  const std::pair<const char*, TLoopbackAnswer> CCases[] = {
      {"chunked", TLoopbackAnswer::Text(200, std::string(30000, 'c')).SetFraming(TLoopbackFraming::Chunked)},
      {"until close", TLoopbackAnswer::Text(200, std::string(30000, 'c')).SetFraming(TLoopbackFraming::CloseDelimited)},
      {"length 0", TLoopbackAnswer::Text(200, "")},
  };
  for (const auto& [LName, LAnswer] : CCases) {
    SCOPED_TRACE(LName);
    FProgress.clear();
    FServer.Answer("/unknown", LAnswer);
    THTTPResponse LResponse = Fetch(L"GET", "/unknown");
    ASSERT_FALSE(FProgress.empty());
    EXPECT_EQ(FProgress.front(), (TProgress{-1, 0}));
    // For the empty body this is the same value as the first report, (-1, 0).
    EXPECT_EQ(FProgress.back(), (TProgress{-1, LResponse.ReceivedBytes}));
    for (const TProgress& LStep : FProgress) EXPECT_EQ(LStep.ContentLength, -1);
  }
}

// ---------------------------------------------------------------------------
// Aborts

TEST_F(THTTPClientTest, AbortFromProgress_FailsTheExchange_AndEveryLaterOne) {
  FServer.Answer("/big", TLoopbackAnswer::Generated(16 * 1024 * 1024));
  // Replaces the fixture's callback and therefore records the reports itself. The report at 0
  // bytes passes, and the first one with data asks for the abort.
  FClient.SetReceiveDataCallback([this](int64_t AContentLength, int64_t AReadCount, bool& AAbort) {
    FProgress.push_back({AContentLength, AReadCount});
    AAbort = AReadCount > 0;
  });
  int64_t LSunk = 0;
  try {
    FClient.Get(FServer.URL("/big"), [&](const char*, size_t ACount) { LSunk += static_cast<int64_t>(ACount); });
    FAIL() << "no abort";
  } catch (const ENetHTTPClientException& E) {
    EXPECT_EQ(E.ErrorCode(), static_cast<DWORD>(ERROR_WINHTTP_OPERATION_CANCELLED));
    EXPECT_EQ(Narrow(E.Message()), "The transfer was aborted (error 12017)");
  }
  // One report at 0 and one that aborts; a third would mean that reading went on.
  ASSERT_EQ(FProgress.size(), 2u);
  // Sink and progress agree on the count: the piece that led to the abort had already been handed
  // to the sink.
  EXPECT_EQ(FProgress[1].ReadCount, LSunk);
  EXPECT_LT(LSunk, 16 * 1024 * 1024);
  EXPECT_TRUE(FClient.IsAborted());

  FServer.ClearRequests();
  // An aborted client stays aborted. The next request fails before it is sent, so the server sees
  // none.
  EXPECT_THROW(Fetch(L"GET", "/big"), ENetHTTPClientException);
  EXPECT_EQ(FServer.RequestCount(), 0u);
}

TEST_F(THTTPClientTest, AbortFromAnotherThread_StopsTheSinkOnceItReturns) {
  // Far more than can be sent before the other thread, which waits only for the first bytes, calls
  // Abort.
  constexpr int64_t CSize = 256 * 1024 * 1024;
  FServer.Answer("/big", TLoopbackAnswer::Generated(CSize));
  std::atomic<int64_t> LSunk{0};
  std::atomic<int64_t> LSunkAtAbort{-1};
  std::thread LAborter([&] {
    while (LSunk.load() == 0) std::this_thread::yield();
    FClient.Abort();
    // Read after Abort has returned. The final count must equal it, so the sink may not take
    // another byte from that moment on.
    LSunkAtAbort = LSunk.load();
  });
  try {
    FClient.Get(FServer.URL("/big"), [&](const char*, size_t ACount) { LSunk += static_cast<int64_t>(ACount); });
    // Not FAIL(), which would return at once: destroying a thread that has not been joined ends
    // the whole program.
    ADD_FAILURE() << "no abort";
  } catch (const ENetHTTPClientException& E) {
    EXPECT_EQ(E.ErrorCode(), static_cast<DWORD>(ERROR_WINHTTP_OPERATION_CANCELLED));
  }
  // Joining comes before the comparison, because only then is LSunkAtAbort sure to be written.
  LAborter.join();
  EXPECT_EQ(LSunk.load(), LSunkAtAbort.load());
  EXPECT_LT(LSunk.load(), CSize);
}

TEST_F(THTTPClientTest, AbortWhileTheOwnerIsBlocked_ReturnsAtOnce_AndTheExchangeEndsAborted) {
  // Windows returns the blocked call at once; Wine only at the time-out.
  FClient.SetResponseTimeout(1500);
  // The server holds back its header for 20 s, so the fetching thread is waiting for the answer
  // when Abort is called.
  FServer.Answer("/stall", TLoopbackAnswer::Text(200, "late").SetHeaderDelay(20000));
  std::atomic<ULONGLONG> LAbortTook{0};
  std::thread LAborter([&] {
    // Waits until the request has arrived, so that the abort does not come before the exchange. A
    // failed assertion leaves only this lambda, and LAbortTook then stays 0.
    ASSERT_TRUE(FServer.WaitForRequests(1, 10000));
    ULONGLONG LStart = GetTickCount64();
    FClient.Abort();
    // The added 1 sets an abort that took no measurable time apart from one that never ran, which
    // the check for more than 0 relies on.
    LAbortTook = GetTickCount64() - LStart + 1;
  });
  try {
    Fetch(L"GET", "/stall");
    ADD_FAILURE() << "no abort";
  } catch (const ENetHTTPClientException& E) {
    EXPECT_EQ(E.ErrorCode(), static_cast<DWORD>(ERROR_WINHTTP_OPERATION_CANCELLED));
  }
  LAborter.join();
  EXPECT_GT(LAbortTook.load(), 0u);
  EXPECT_LT(LAbortTook.load(), 500u);
  EXPECT_TRUE(FProgress.empty());
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(THTTPClientTest, BodyCutShort_IsAFailure) {
  // The connection drops after 40000 of the 100000 announced bytes, or right after the headers.
  // Either way fewer bytes arrive than were promised, which must not count as a complete body.
  const std::pair<const char*, TLoopbackAnswer> CCases[] = {
      {"with length", TLoopbackAnswer::Generated(100000).SetDropAfter(40000)},
      {"headers only", TLoopbackAnswer::Generated(100000).SetDropAfter(0)},
  };
  for (const auto& [LName, LAnswer] : CCases) {
    SCOPED_TRACE(LName);
    FServer.Answer("/cut", LAnswer);
    try {
      Fetch(L"GET", "/cut");
      ADD_FAILURE() << "a truncated body was accepted";
    } catch (const ENetHTTPClientException& E) {
      // The lost connection must be noticed as such, not by waiting until the time-out.
      EXPECT_NE(E.ErrorCode(), static_cast<DWORD>(ERROR_WINHTTP_TIMEOUT));
      EXPECT_FALSE(E.Message().empty());
    }
  }
}

TEST_F(THTTPClientTest, ConnectionRefused_FailsFastWithTheSystemsText) {
  std::wstring LURL = L"http://127.0.0.1:" + std::to_wstring(UnusedLoopbackPort()) + L"/setup.exe";
  ULONGLONG LStart = GetTickCount64();
  try {
    FClient.PostEmptyForm(LURL, nullptr);
    FAIL() << "no failure";
  } catch (const ENetHTTPClientException& E) {
    EXPECT_EQ(E.ErrorCode(), static_cast<DWORD>(ERROR_WINHTTP_CANNOT_CONNECT));
    EXPECT_EQ(Narrow(E.Message()), "A connection with the server could not be established (error 12029)");
  }
  EXPECT_LT(GetTickCount64() - LStart, 10000u);
}

TEST_F(THTTPClientTest, StalledHeaderOrBody_TimesOut) {
  // The same limit has to cover both waits: for the header, and for more of the body after its
  // first 1000 bytes.
  const std::pair<const char*, TLoopbackAnswer> CCases[] = {
      {"header", TLoopbackAnswer::Text(200, "late").SetHeaderDelay(20000)},
      {"body", TLoopbackAnswer::Generated(100000).SetStall(1000, 20000)},
  };
  // 0.5 s against stalls of 20 s. The bound of 10 s below lies between them, so it holds only if
  // the client gave up by itself.
  FClient.SetResponseTimeout(500);
  for (const auto& [LName, LAnswer] : CCases) {
    SCOPED_TRACE(LName);
    FServer.Answer("/stall", LAnswer);
    ULONGLONG LStart = GetTickCount64();
    try {
      Fetch(L"GET", "/stall");
      ADD_FAILURE() << "no time-out";
    } catch (const ENetHTTPClientException& E) {
      EXPECT_EQ(E.ErrorCode(), static_cast<DWORD>(ERROR_WINHTTP_TIMEOUT));
      EXPECT_EQ(Narrow(E.Message()), "The operation timed out (error 12002)");
    }
    EXPECT_LT(GetTickCount64() - LStart, 10000u);
  }
}

TEST_F(THTTPClientTest, SinkFailure_PropagatesUnchanged) {
  FServer.Answer("/file", TLoopbackAnswer::Text(200, "data"));
  // The exception passes out of Get with its own type, so the caller can tell a full disk from a
  // failed transfer.
  EXPECT_THROW(FClient.Get(FServer.URL("/file"), [](const char*, size_t) { throw EOSError(112, L"disk full"); }),
               EOSError);
}

TEST_F(THTTPClientTest, ResponseReceiver_SeesTheLastHopBeforeTheBody_AndItsFailureEndsTheExchange) {
  FServer.RedirectChain("/go", 2, 302, "/file");
  FServer.Answer("/file", TLoopbackAnswer::Text(200, "data").AddHeader("ETag", "\"v1\""));
  std::vector<std::string> LSeen;
  // Notes the content collected at the time of the call. The single entry expected below, ending
  // in nothing, shows that the receiver runs once, for the final answer, and ahead of the body.
  FClient.SetResponseCallback([&](const THTTPResponse& AResponse) {
    LSeen.push_back(std::to_string(AResponse.StatusCode) + " " + Narrow(AResponse.URL) + " " +
                    Narrow(AResponse.HeaderValue(L"ETag")) + " body so far: " + FContent);
  });
  Fetch(L"GET", "/go");
  EXPECT_THAT(LSeen, testing::ElementsAre("200 " + Narrow(FServer.URL("/file")) + " \"v1\" body so far: "));
  EXPECT_EQ(FContent, "data");

  // An exception from the receiver turns the answer down: it reaches the caller, and neither the
  // sink nor the progress callback is called.
  FClient.SetResponseCallback([](const THTTPResponse&) { throw EOSError(5, L"refused"); });
  FProgress.clear();
  EXPECT_THROW(Fetch(L"GET", "/file"), EOSError);
  EXPECT_EQ(FContent, "") << "no body read after the receiver refused the answer";
  EXPECT_TRUE(FProgress.empty());
}

TEST_F(THTTPClientTest, HttpsSpeaksTls_SoAPlainServerFails) {
  FServer.Answer("/", TLoopbackAnswer::Text(200, "plain"));
  std::wstring LURL = L"https://127.0.0.1:" + std::to_wstring(FServer.Port()) + L"/";
  ULONGLONG LStart = GetTickCount64();
  try {
    FClient.Get(LURL, nullptr);
    FAIL() << "a plain server answered a TLS client";
  } catch (const ENetHTTPClientException& E) {
    // Where exactly the handshake breaks off decides which of these codes is given, so each of
    // them is accepted.
    EXPECT_THAT(E.ErrorCode(), testing::AnyOf(ERROR_WINHTTP_SECURE_CHANNEL_ERROR, ERROR_WINHTTP_SECURE_FAILURE,
                                              ERROR_WINHTTP_CONNECTION_ERROR));
  }
  EXPECT_LT(GetTickCount64() - LStart, 10000u);
  // What the client sent first was a TLS greeting, so the server never got a request it could
  // record.
  EXPECT_EQ(FServer.RequestCount(), 0u);
}

TEST_F(THTTPClientTest, MalformedAddress_Fails) {
  // A text without the form of an address, and a well-formed one whose scheme is not HTTP: both
  // give the client's own exception.
  EXPECT_THROW(FClient.Get(L"not an address", nullptr), ENetHTTPClientException);
  EXPECT_THROW(FClient.Get(L"ftp://127.0.0.1/file", nullptr), ENetHTTPClientException);
}

} // namespace
