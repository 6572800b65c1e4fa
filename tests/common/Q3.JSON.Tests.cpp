// The JSON writer: string escapes, number texts, and the compact form of
// nested objects and arrays.
#include <gtest/gtest.h>

#include <limits>

#include "Q3.JSON.h"

namespace {

std::string Narrow(const std::wstring& AText) { return std::string(AText.begin(), AText.end()); }

struct TQuoteCase {
  std::wstring Text;
  std::wstring JSON;
};

} // namespace

TEST(TJSONString, EscapesFollowTheCollectorsRules) {
  const TQuoteCase CCases[] = {
      {L"", L"\"\""},
      {L"plain text 123 ~!@#$%^&*()_+{}[]:;'<>,.?|`=-", L"\"plain text 123 ~!@#$%^&*()_+{}[]:;'<>,.?|`=-\""},
      {L"\b\t\n\f\r", L"\"\\b\\t\\n\\f\\r\""},
      {L"say \"hi\" \\ now", L"\"say \\\"hi\\\" \\\\ now\""},
      {L"a/b", L"\"a\\/b\""},
      {std::wstring(L"\0\x01\x0B\x1F", 4), L"\"\\u0000\\u0001\\u000B\\u001F\""},
      {L"\x20\x7F", L"\" \x7F\""},
      {L"\x80\u00E9\u00FF", L"\"\\u0080\\u00E9\\u00FF\""},
      {L"\u041F\uFFFD", L"\"\\u041F\\uFFFD\""},
      // Each code unit of a pair on its own.
      {L"\U0001F600", L"\"\\uD83D\\uDE00\""},
  };
  for (const TQuoteCase& LCase : CCases) {
    SCOPED_TRACE(testing::Message() << "expected " << Narrow(LCase.JSON));
    EXPECT_EQ(TJSONString(LCase.Text).ToJSON(), LCase.JSON);
  }
}

TEST(TJSONNumber, IntegersAndShortestDoubles) {
  struct TCase {
    std::wstring Text;
    std::wstring Expected;
  } const CCases[] = {
      {TJSONNumber(int32_t{0}).ToJSON(), L"0"},
      {TJSONNumber(int32_t{-2147483647 - 1}).ToJSON(), L"-2147483648"},
      {TJSONNumber(int64_t{9007199254740993}).ToJSON(), L"9007199254740993"},
      {TJSONNumber(0.5).ToJSON(), L"0.5"},
      {TJSONNumber(-2.0).ToJSON(), L"-2"},
      {TJSONNumber(0.1).ToJSON(), L"0.1"},
      {TJSONNumber(1e100).ToJSON(), L"1e+100"},
      {TJSONNumber(std::numeric_limits<double>::quiet_NaN()).ToJSON(), L"null"},
      {TJSONNumber(std::numeric_limits<double>::infinity()).ToJSON(), L"null"},
  };
  for (const TCase& LCase : CCases) EXPECT_EQ(LCase.Text, LCase.Expected);
}

TEST(TJSONObject, WritesCompactlyInInsertionOrderWithRepeatedNames) {
  TJSONObject LRoot;
  LRoot.AddPair(L"b", std::make_unique<TJSONString>(L"x"));
  auto* LArray = LRoot.AddPair(L"list", std::make_unique<TJSONArray>());
  LArray->Add(std::make_unique<TJSONNumber>(int32_t{1}));
  LArray->Add(std::make_unique<TJSONObject>());
  LArray->Add(std::make_unique<TJSONArray>());
  LRoot.AddPair(L"a", std::make_unique<TJSONNumber>(2.5));
  LRoot.AddPair(L"b", std::make_unique<TJSONString>(L"y"));
  LRoot.AddPair(L"n\u00E9/", std::make_unique<TJSONString>(L""));
  EXPECT_EQ(LRoot.ToJSON(), L"{\"b\":\"x\",\"list\":[1,{},[]],\"a\":2.5,\"b\":\"y\",\"n\\u00E9\\/\":\"\"}");
}
