// The analytics client: the percent-encoding of page hits, range labels and
// the event prefix, the session's identity, and what reaches the collection
// service (the loopback server) for page hits, events and gated reports.
#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <utility>

#include "Q3.GoogleAnalytics4.h"
#include "Q3.SysUtils.h"

namespace {

using TQueryParams = std::vector<std::pair<std::string, std::string>>;

// Drives TQ3GoogleAnalytics4 against a local HTTP server and compares what arrives with text built
// by hand. The fixture makes the server answer 204 on both service paths and points a new client
// at it. A test then configures the client, triggers reports, builds its expectations from the
// live client's ids and calls Finish, which waits for the requests, destroys the client and
// returns what was captured. Page hits travel as the query of an empty POST, events as JSON
// bodies, and requests are checked in the order the calls were made.
std::string Narrow(const std::wstring& AText) { return std::string(AText.begin(), AText.end()); }

// ATarget with the brackets that WinHTTP escapes in the request line put back
// as the client wrote them.
std::string UnescapeBrackets(std::string ATarget) {
  // Only the two bracket escapes are undone, so "%5BKV%5D%20Main" becomes "[KV]%20Main" and the
  // encoding made by the client stays visible. The replacement holds no percent sign, so the inner
  // loop ends.
  for (const auto& [LEscaped, LBracket] : {std::pair{"%5B", "["}, std::pair{"%5D", "]"}})
    for (size_t LPos; (LPos = ATarget.find(LEscaped)) != std::string::npos;) ATarget.replace(LPos, 3, LBracket);
  return ATarget;
}

// The name=value pairs of ATarget's query, in order, as sent.
TQueryParams QueryParams(const std::string& ATarget) {
  TQueryParams LResult;
  size_t LStart = ATarget.find('?');
  if (LStart == std::string::npos) return LResult;
  std::string LQuery = ATarget.substr(LStart + 1);
  size_t LPos = 0;
  // With "a=1&b" of length 5 the passes start at 0 and 4, and the next start, 6, ends the loop.
  // The comparison includes the length itself, so a trailing "&" yields a last empty pair instead
  // of vanishing.
  while (LPos <= LQuery.size()) {
    size_t LEnd = std::min(LQuery.find('&', LPos), LQuery.size());
    std::string LPair = LQuery.substr(LPos, LEnd - LPos);
    size_t LEquals = LPair.find('=');
    // The split is at the first equals sign, so a value such as "a+b/c=d" stays whole. A pair
    // without one gets an empty value.
    LResult.emplace_back(LPair.substr(0, LEquals), LEquals == std::string::npos ? "" : LPair.substr(LEquals + 1));
    LPos = LEnd + 1;
  }
  return LResult;
}

class TQ3GoogleAnalytics4Test : public testing::Test {
protected:
  TQ3GoogleAnalytics4Test() {
    // Both answers are in place before the client exists, so no request can arrive ahead of them.
    FServer.Answer("/g/collect", TLoopbackAnswer::Text(204, ""));
    FServer.Answer("/mp/collect", TLoopbackAnswer::Text(204, ""));
    FClient = std::make_unique<TQ3GoogleAnalytics4>(FServer.URL(""), 100);
  }

  // Waits for ACount requests, ends the client (the request in flight is
  // finished first) and returns every request the server saw.
  std::vector<TLoopbackRequest> Finish(size_t ACount) {
    // EXPECT is needed here because ASSERT can't be used in a function that returns a value. After
    // a time-out the caller's own size check stops the test.
    EXPECT_TRUE(FServer.WaitForRequests(ACount, 10000));
    // FClient is null from here on, so PageHit and Payload have to be called before Finish.
    FClient.reset();
    return FServer.Requests();
  }

  // The page-hit parameters that every hit of the session carries, "_s" and "dt" filled in.
  TQueryParams PageHit(int AIndex, const std::string& AEncodedTitle) const {
    // The pairs are compared as a sequence, so their order is part of the expectation. No "sr" is
    // listed, which makes an exact match also prove that the screen size is absent.
    TQueryParams LResult{{"v", "2"},
                         {"tid", Narrow(FClient->MeasurementId())},
                         {"cid", Narrow(FClient->ClientId())},
                         {"_s", std::to_string(AIndex)},
                         {"dt", "[KV]%20" + AEncodedTitle},
                         {"sid", Narrow(FClient->SessionId())},
                         {"sct", "1"},
                         {"seg", "1"},
                         {"en", "page_view"}};
    // An empty locale leaves the parameter out altogether. Encoding comes first because Narrow
    // cuts each character to one byte and so suits ASCII only.
    if (!FClient->LocaleCode().empty()) LResult.emplace_back("ul", Narrow(PercentEncodeQuery(FClient->LocaleCode())));
    // Only the first hit of a session carries this mark, and it comes last.
    if (AIndex == 1) LResult.emplace_back("_ss", "1");
    return LResult;
  }

  // The payload of an event with the client's globals followed by AOwnParams
  // (JSON members, may be empty).
  std::string Payload(const std::string& AName, const std::string& AOwnParams) const {
    // The comma before AOwnParams is written only when there is something to follow, so
    // Payload("marker", "") closes right after the platform member.
    return "{\"client_id\":\"" + Narrow(FClient->ClientId()) + "\",\"events\":[{\"name\":\"" + AName +
           "\",\"params\":{\"ga_session_id\":\"" + Narrow(FClient->SessionId()) +
           "\",\"ga_session_number\":\"1\",\"platform\":\"windows\"" + (AOwnParams.empty() ? "" : ",") +
           AOwnParams + "}}]}";
  }

  // Declared before FClient and therefore destroyed after it, so the server is still there while
  // the client shuts down.
  TLoopbackHttpServer FServer;
  std::unique_ptr<TQ3GoogleAnalytics4> FClient;
};

} // namespace

// ---------------------------------------------------------------------------
// Texts

TEST(PercentEncodeQuery, SpecialQuerySetOfUTF8Bytes) {
  // A percent sign passes through unescaped, so "%41" and a lone "%" both stay as written.
  // Characters beyond ASCII become one escape for each UTF-8 byte: U+20AC gives three, and
  // U+1F600, a surrogate pair in Windows wide text, gives four.
  const std::pair<std::wstring, std::wstring> CCases[] = {
      {L"", L""},
      {L"[KV] Main", L"[KV]%20Main"},
      {L"a+b/c=d&e:f?g", L"a+b/c=d&e:f?g"},
      {L"\"#'<>", L"%22%23%27%3C%3E"},
      {L"~!$()*,;@\\^_`{|}-.", L"~!$()*,;@\\^_`{|}-."},
      {L"%41 and 100% and %zz", L"%41%20and%20100%%20and%20%zz"},
      {L"\t\n\x7F", L"%09%0A%7F"},
      {L"\u00E9\u041F\u20AC", L"%C3%A9%D0%9F%E2%82%AC"},
      {L"\U0001F600", L"%F0%9F%98%80"},
  };
  for (const auto& [LText, LExpected] : CCases) {
    SCOPED_TRACE(Narrow(LExpected));
    EXPECT_EQ(PercentEncodeQuery(LText), LExpected);
  }
}

TEST(TQ3GoogleAnalytics4Texts, CountRangeTextBounds) {
  // The lower bound belongs to the range and the upper one to the next: 99 is "0-100" and 100 is
  // "100-500". Negative counts fall into the first range. The smallest int32_t is written as a
  // subtraction because 2147483648 doesn't fit an int literal.
  const std::pair<int32_t, const wchar_t*> CCases[] = {
      {-2147483647 - 1, L"0-100"}, {-5, L"0-100"},           {0, L"0-100"},
      {99, L"0-100"},              {100, L"100-500"},        {499, L"100-500"},
      {500, L"500-1000"},          {999, L"500-1000"},       {1000, L"1000-2000"},
      {1999, L"1000-2000"},        {2000, L"2000-5000"},     {4999, L"2000-5000"},
      {5000, L"5000-10000"},       {9999, L"5000-10000"},    {10000, L"10000-25000"},
      {24999, L"10000-25000"},     {25000, L"25000-50000"},  {49999, L"25000-50000"},
      {50000, L"50000-100000"},    {99999, L"50000-100000"}, {100000, L"100000-And_More"},
      {2147483647, L"100000-And_More"},
  };
  for (const auto& [LCount, LLabel] : CCases) EXPECT_EQ(TQ3GoogleAnalytics4::CountRangeText(LCount), LLabel) << LCount;
}

TEST_F(TQ3GoogleAnalytics4Test, EventPrefixIsLowerCaseWithUnderscores) {
  // An underscore is added only where the text doesn't already end in one: "KV" becomes "kv_" and
  // "kv_" stays.
  const std::pair<const wchar_t*, const wchar_t*> CCases[] = {
      {L"Kv App", L"kv_app_"}, {L"kv_", L"kv_"}, {L"", L"_"}, {L"KV", L"kv_"}, {L"a b_", L"a_b_"}};
  // A prefix that was never set is empty, unlike one set to the empty text, which becomes "_".
  EXPECT_EQ(FClient->EventPrefix(), L"");
  for (const auto& [LValue, LPrefix] : CCases) {
    FClient->SetEventPrefix(LValue);
    EXPECT_EQ(FClient->EventPrefix(), LPrefix);
  }
}

// ---------------------------------------------------------------------------
// Identity

TEST(TQ3GoogleAnalytics4Session, NewSessionIdIsDrawnFromItsRange) {
  std::set<int32_t> LSeen;
  for (int I = 0; I < 500; ++I) {
    int32_t LId = TQ3GoogleAnalytics4::NewSessionId();
    EXPECT_GE(LId, 1000000000);
    // The top is one below the largest int32_t. Every value in the range has ten digits, which the
    // fixture test for a new client relies on.
    EXPECT_LE(LId, 2147483646);
    LSeen.insert(LId);
  }
  // Among more than 1.1 billion values, 500 draws hardly ever repeat, so the margin of ten is
  // generous while a constant or narrow generator still fails.
  EXPECT_GT(LSeen.size(), 490u);
}

TEST_F(TQ3GoogleAnalytics4Test, CreationDrawsTheSessionAndSetsTheGlobalsButNoAddress) {
  const std::wstring& LSessionId = FClient->SessionId();
  ASSERT_EQ(LSessionId.size(), 10u);
  EXPECT_EQ(LSessionId.find_first_not_of(L"0123456789"), std::wstring::npos);
  EXPECT_GE(std::stoll(LSessionId), 1000000000);
  EXPECT_EQ(FClient->ClientId().size(), 32u);
  EXPECT_EQ(FClient->ClientId().find_first_not_of(L"0123456789abcdef"), std::wstring::npos);
  // The event address is built by StartSession, so it is empty on a new client.
  EXPECT_EQ(FClient->EventUrl(), L"");
  EXPECT_EQ(FClient->SessionHitIdx(), 0);
  EXPECT_FALSE(FClient->IsConfigured());

  const TGA4EventParams& LGlobals = FClient->GlobalParams();
  ASSERT_EQ(LGlobals.Count(), 3u);
  EXPECT_EQ(LGlobals[0].Name, L"ga_session_id");
  // std::get throws if the value holds another type, so this also checks that the id is stored as
  // text and not as a number.
  EXPECT_EQ(std::get<std::wstring>(LGlobals[0].Value), LSessionId);
  EXPECT_EQ(LGlobals[1].Name, L"ga_session_number");
  EXPECT_EQ(std::get<std::wstring>(LGlobals[1].Value), L"1");
  EXPECT_EQ(LGlobals[2].Name, L"platform");
  EXPECT_EQ(std::get<std::wstring>(LGlobals[2].Value), L"windows");
}

TEST_F(TQ3GoogleAnalytics4Test, ConfiguredAndEnabledNeedBothSettingsAndANamedEvent) {
  FClient->SetMeasurementId(L"G-1");
  EXPECT_FALSE(FClient->IsConfigured());
  FClient->SetApiSecret(L"s");
  EXPECT_TRUE(FClient->IsConfigured());
  EXPECT_TRUE(FClient->IsEventEnabled(L"open"));
  // A name made only of blanks counts as no name.
  EXPECT_FALSE(FClient->IsEventEnabled(L" \t "));
  // Clearing one setting switches events off again, so having been configured earlier isn't
  // enough.
  FClient->SetMeasurementId(L"");
  EXPECT_FALSE(FClient->IsEventEnabled(L"open"));
}

// ---------------------------------------------------------------------------
// Page hits

TEST_F(TQ3GoogleAnalytics4Test, FirstHitOpensTheSession_ASecondOneDoesNot_NoScreenWithoutAMainForm) {
  // The id has to be set first, because StartSession sends the opening hit itself, as the hit
  // index of 1 below shows.
  FClient->SetClientId(L"a+b/c=d");
  FClient->StartSession(L"Se+cr/et", L"G-XYZ");
  EXPECT_EQ(FClient->EventUrl(), FServer.URL("/mp/collect?api_secret=Se+cr/et&measurement_id=G-XYZ"));
  EXPECT_EQ(FClient->SessionHitIdx(), 1);
  FClient->SendScreen(L"Second \"Page\"");
  const TQueryParams LFirst = PageHit(1, "Main");
  const TQueryParams LSecond = PageHit(2, "Second%20%22Page%22");
  std::vector<TLoopbackRequest> LRequests = Finish(2);

  ASSERT_EQ(LRequests.size(), 2u);
  for (const TLoopbackRequest& LRequest : LRequests) {
    EXPECT_EQ(LRequest.Method, "POST");
    EXPECT_EQ(LRequest.Path(), "/g/collect");
    EXPECT_EQ(LRequest.Body, "");
  }
  EXPECT_EQ(QueryParams(UnescapeBrackets(LRequests[0].Target)), LFirst);
  EXPECT_EQ(QueryParams(UnescapeBrackets(LRequests[1].Target)), LSecond);
  // The client id goes out as it is, plus sign, slash and equals sign included.
  EXPECT_NE(LRequests[0].Target.find("&cid=a+b/c=d&"), std::string::npos);
}

TEST_F(TQ3GoogleAnalytics4Test, BuildPageHitUrlCountsHitsAndEncodesTheTitle) {
  FClient->SetMeasurementId(L"G-1");
  FClient->SetClientId(L"cid");
  // Building the address is what advances the hit index, even though nothing is sent in this test.
  const std::wstring LFirst = FClient->BuildPageHitUrl(L"\u00E9#1");
  EXPECT_EQ(FClient->SessionHitIdx(), 1);
  // rfind limited to position 0 is a starts-with test: it returns 0 on a match and npos otherwise.
  EXPECT_EQ(LFirst.rfind(FServer.URL("/g/collect?v=2&tid=G-1&cid=cid&_s=1&dt=[KV]%20%C3%A9%231&sid="), 0), 0u);
  EXPECT_EQ(QueryParams(Narrow(LFirst)), PageHit(1, "%C3%A9%231"));
  EXPECT_EQ(QueryParams(Narrow(FClient->BuildPageHitUrl(L"x"))), PageHit(2, "x"));
}

TEST_F(TQ3GoogleAnalytics4Test, WithAMainFormHitsCarryItsScreenSize) {
  HWND LWindow = CreateWindowExW(0, L"STATIC", L"main", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  if (!LWindow) GTEST_SKIP() << "no window without a display";
  TQ3GoogleAnalytics4::SetMainFormWindow(LWindow);
  const TQueryParams LHit = QueryParams(Narrow(FClient->BuildPageHitUrl(L"x")));
  // The window is shared by all clients in the process, so it is cleared before any check and
  // later tests see no main form.
  TQ3GoogleAnalytics4::SetMainFormWindow(nullptr);
  DestroyWindow(LWindow);
  TQueryParams LExpected = PageHit(1, "x");
  // PageHit always starts with nine pairs, so position 9 is just behind "en" and ahead of the
  // optional "ul" and "_ss".
  LExpected.insert(LExpected.begin() + 9, {"sr", std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
                                                     std::to_string(GetSystemMetrics(SM_CYSCREEN))});
  EXPECT_EQ(LHit, LExpected);
}

// ---------------------------------------------------------------------------
// Events

TEST_F(TQ3GoogleAnalytics4Test, EveryOperationSendsItsEventWithPrefixGlobalsAndOwnParams) {
  FClient->SetEventPrefix(L"kv_");
  FClient->StartSession(L"secret", L"G-1");
  FClient->SendCountEvent(L"files", 12);
  FClient->SendCountRangeEvent(L"files", 100);
  FClient->SendAverageEvent(L"speed", -7);
  FClient->SendModuleInfo(L"dl", L"ok");
  // A crash and a handled exception share one event name; only is_fatal tells them apart, and it
  // is the text "true" or "false", not a JSON boolean.
  FClient->SendCrash(L"EOSError");
  FClient->SendException(L"EOSError");
  FClient->SendExecute(L"run", L"now");
  FClient->SendClick(L"fmMain", L"btnGo");
  FClient->SendCustomEvent(L"custom", L"p", L"v/\u00E9");
  FClient->SendCustomEvent(L"custom", L"p", 3);
  FClient->SendValueEvent(L"val", L"x");
  FClient->SendValueEvent(L"val", 2147483647);
  const std::vector<std::string> LPayloads{
      Payload("kv_count", "\"count_name\":\"files\",\"value\":12"),
      Payload("kv_count", "\"count_name\":\"files\",\"value\":\"100-500\""),
      Payload("kv_average", "\"label\":\"speed\",\"value\":-7"),
      Payload("kv_module", "\"module\":\"dl\",\"value\":\"ok\""),
      Payload("kv_exception", "\"message\":\"EOSError\",\"is_fatal\":\"true\""),
      Payload("kv_exception", "\"message\":\"EOSError\",\"is_fatal\":\"false\""),
      Payload("kv_execute", "\"event_name\":\"run\",\"event_label\":\"now\""),
      Payload("kv_click", "\"form_name\":\"fmMain\",\"button_name\":\"btnGo\""),
      Payload("kv_custom", "\"p\":\"v\\/\\u00E9\""),
      Payload("kv_custom", "\"p\":3"),
      Payload("kv_val", "\"value\":\"x\""),
      Payload("kv_val", "\"value\":2147483647"),
  };
  std::vector<TLoopbackRequest> LRequests = Finish(1 + LPayloads.size());

  ASSERT_EQ(LRequests.size(), 1 + LPayloads.size());
  EXPECT_EQ(LRequests[0].Path(), "/g/collect");
  for (size_t I = 0; I < LPayloads.size(); ++I) {
    const TLoopbackRequest& LRequest = LRequests[I + 1];
    EXPECT_EQ(LRequest.Method, "POST");
    EXPECT_EQ(LRequest.Target, "/mp/collect?api_secret=secret&measurement_id=G-1");
    EXPECT_EQ(LRequest.Header("Content-Type"), "application/json");
    EXPECT_EQ(LRequest.Body, LPayloads[I]) << I;
  }
}

TEST_F(TQ3GoogleAnalytics4Test, WithoutASecretGatedReportsSendNothingButSendEventStillQueues) {
  FClient->StartSession(L"", L"G-1");
  FClient->SendException(L"EOSError");
  FClient->SendCrash(L"EOSError");
  FClient->SendModuleInfo(L"m", L"v");
  FClient->SendExecute(L"e", L"l");
  FClient->SendClick(L"f", L"b");
  // CreateEvent and SendEvent bypass the check for a secret. The marker also shows that the five
  // reports above sent nothing: a request from one of them would arrive before it and take its
  // place at index 1.
  auto LEvent = FClient->CreateEvent(L"marker");
  // Ownership of the event passes to the client here, so LEvent can't be used afterwards.
  FClient->SendEvent(std::move(LEvent));
  const std::string LMarker = Payload("marker", "");
  std::vector<TLoopbackRequest> LRequests = Finish(2);
  ASSERT_EQ(LRequests.size(), 2u);
  EXPECT_EQ(LRequests[0].Path(), "/g/collect");
  EXPECT_EQ(LRequests[1].Target, "/mp/collect?api_secret=&measurement_id=G-1");
  EXPECT_EQ(LRequests[1].Body, LMarker);
}

TEST_F(TQ3GoogleAnalytics4Test, ClickNeedsBothNames) {
  FClient->StartSession(L"secret", L"G-1");
  FClient->SendClick(L"fmMain", L"");
  FClient->SendClick(L"", L"btnGo");
  // This valid event acts as the marker: had either incomplete click been sent, it would sit at
  // index 1 instead.
  FClient->SendValueEvent(L"marker", 1);
  const std::string LMarker = Payload("marker", "\"value\":1");
  std::vector<TLoopbackRequest> LRequests = Finish(2);
  ASSERT_EQ(LRequests.size(), 2u);
  EXPECT_EQ(LRequests[1].Body, LMarker);
}

TEST_F(TQ3GoogleAnalytics4Test, EventsBeforeStartSessionHaveNoAddressAndAreNeverSent) {
  // Setting the address later doesn't rescue an event that was queued without one. The page hit
  // and "late" are then the only two requests.
  FClient->SendValueEvent(L"early", 1);
  FClient->StartSession(L"secret", L"G-1");
  FClient->SendValueEvent(L"late", 2);
  const std::string LLate = Payload("late", "\"value\":2");
  std::vector<TLoopbackRequest> LRequests = Finish(2);
  ASSERT_EQ(LRequests.size(), 2u);
  EXPECT_EQ(LRequests[0].Path(), "/g/collect");
  EXPECT_EQ(LRequests[1].Body, LLate);
}

TEST_F(TQ3GoogleAnalytics4Test, GlobalsComeFirstKeepTheirTypesAndRepeatedNamesStay) {
  FClient->SetClientId(L"cid");
  // The double and the integer must come out unquoted, as 0.5 and 3. Writing int32_t explicitly
  // fixes the type of the second value.
  FClient->GlobalParams().Add({{L"ratio", 0.5}, {L"n", int32_t{3}}});
  auto LEvent = FClient->CreateEvent(L"ev");
  // The name already exists among the globals. The event's own value is appended, not merged, so
  // the JSON holds "platform" twice, "windows" first.
  LEvent->AddParam(L"platform", L"mac");
  EXPECT_EQ(LEvent->ToJSON(), L"{\"client_id\":\"cid\",\"events\":[{\"name\":\"ev\",\"params\":{\"ga_session_id\":\"" +
                                  FClient->SessionId() +
                                  L"\",\"ga_session_number\":\"1\",\"platform\":\"windows\",\"ratio\":0.5,\"n\":3,"
                                  L"\"platform\":\"mac\"}}]}");
}

// ---------------------------------------------------------------------------
// Shutdown

TEST_F(TQ3GoogleAnalytics4Test, DestructionDuringAStalledAnswerReturnsWithinSeconds) {
  // The server holds the page hit's answer back for a minute, as long as the
  // client's response time-out.
  FServer.Answer("/g/collect", TLoopbackAnswer::Text(204, "").SetHeaderDelay(60000));
  FClient->StartSession(L"secret", L"G-1");
  // The request has to be in flight before the client is destroyed; otherwise the stalled answer
  // would play no part in the timing.
  ASSERT_TRUE(FServer.WaitForRequests(1, 10000));
  const ULONGLONG LStart = GetTickCount64();
  FClient.reset();
  // The sender waits two seconds at most; the bound leaves room for a busy machine.
  EXPECT_LT(GetTickCount64() - LStart, 10000u);
}

// ---------------------------------------------------------------------------
// The process-wide slot

TEST(TQ3GoogleAnalytics4Instance, GetInstanceCreatesOnceAndFinallizeFreesIt) {
  // The slot must start empty. The fixture's clients are held by the tests themselves and never
  // enter it.
  ASSERT_EQ(TQ3GoogleAnalytics4::Instance(), nullptr);
  TQ3GoogleAnalytics4* LFirst = TQ3GoogleAnalytics4::GetInstance();
  ASSERT_NE(LFirst, nullptr);
  EXPECT_EQ(TQ3GoogleAnalytics4::GetInstance(), LFirst);
  EXPECT_EQ(TQ3GoogleAnalytics4::Instance(), LFirst);
  // A filled slot refuses another client, and the check below shows that the first one keeps its
  // place.
  EXPECT_THROW(TQ3GoogleAnalytics4::SetInstance(std::make_unique<TQ3GoogleAnalytics4>(L"http://127.0.0.1:1")),
               EListError);
  EXPECT_EQ(TQ3GoogleAnalytics4::Instance(), LFirst);
  TQ3GoogleAnalytics4::Finallize();
  EXPECT_EQ(TQ3GoogleAnalytics4::Instance(), nullptr);
  // Calling it again with the slot already empty has to be accepted.
  TQ3GoogleAnalytics4::Finallize();

  auto LOwn = std::make_unique<TQ3GoogleAnalytics4>(L"http://127.0.0.1:1");
  // The raw pointer is kept only for the comparison, since the slot owns the client after the
  // move.
  TQ3GoogleAnalytics4* LOwnPtr = LOwn.get();
  TQ3GoogleAnalytics4::SetInstance(std::move(LOwn));
  // GetInstance hands out the client that was set and creates one only for an empty slot.
  EXPECT_EQ(TQ3GoogleAnalytics4::GetInstance(), LOwnPtr);
  TQ3GoogleAnalytics4::Finallize();
  EXPECT_EQ(TQ3GoogleAnalytics4::Instance(), nullptr);
}
