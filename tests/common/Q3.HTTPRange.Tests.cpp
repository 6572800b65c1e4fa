// What a resuming client may send in If-Range, the Range it asks for, and the
// Content-Range of a partial answer as it reads it.
#include <gmock/gmock.h>

#include "Q3.HTTPRange.h"

namespace {

THTTPResponse Answer(std::initializer_list<THTTPHeader> AHeaders) {
  THTTPResponse LResponse;
  LResponse.StatusCode = 200;
  LResponse.Headers = AHeaders;
  return LResponse;
}

constexpr wchar_t CModified[] = L"Sun, 06 Nov 1994 08:49:37 GMT";

TEST(IfRangeValidator, StrongTagFirst_ThenADateOnlyWhenItIsStrong_NeverAWeakTag) {
  struct TCase {
    const char* Name;
    THTTPResponse Response;
    std::wstring Expected;
  };
  const TCase CCases[] = {
      {"strong tag", Answer({{L"ETag", L"\"v1\""}}), L"\"v1\""},
      {"strong tag beside a date", Answer({{L"ETag", L"\"abc-12\""}, {L"Last-Modified", CModified}}), L"\"abc-12\""},
      {"empty strong tag", Answer({{L"ETag", L"\"\""}}), L"\"\""},
      {"weak tag", Answer({{L"ETag", L"W/\"v1\""}}), L""},
      {"weak tag beside a strong date",
       Answer({{L"ETag", L"W/\"v1\""}, {L"Last-Modified", CModified}, {L"Date", L"Mon, 07 Nov 1994 08:49:37 GMT"}}),
       L""},
      {"tag without quotes", Answer({{L"ETag", L"v1"}}), L""},
      {"tag with a blank inside", Answer({{L"ETag", L"\"v 1\""}}), L""},
      {"date a day before the answer",
       Answer({{L"Last-Modified", CModified}, {L"Date", L"Mon, 07 Nov 1994 08:49:37 GMT"}}), CModified},
      {"date a second before the answer",
       Answer({{L"Last-Modified", CModified}, {L"Date", L"Sun, 06 Nov 1994 08:49:38 GMT"}}), CModified},
      {"date in the answer's second", Answer({{L"Last-Modified", CModified}, {L"Date", CModified}}), L""},
      {"date after the answer",
       Answer({{L"Last-Modified", CModified}, {L"Date", L"Sun, 06 Nov 1994 08:49:30 GMT"}}), L""},
      {"date without the answer's date", Answer({{L"Last-Modified", CModified}}), L""},
      {"no validator", Answer({{L"Content-Type", L"application/octet-stream"}}), L""},
  };
  for (const TCase& LCase : CCases) {
    SCOPED_TRACE(LCase.Name);
    EXPECT_EQ(IfRangeValidator(LCase.Response), LCase.Expected);
  }
}

TEST(RangeFrom, AsksForTheRestFromTheByte) {
  EXPECT_EQ(RangeFrom(0), L"bytes=0-");
  EXPECT_EQ(RangeFrom(943718400), L"bytes=943718400-");
}

TEST(ParseContentRange, ReadsTheSatisfiedFormOnly) {
  struct TCase {
    const wchar_t* Value;
    bool Parsed;
    int64_t First, Last, Length;
  };
  const TCase CCases[] = {
      {L"bytes 100-199/200", true, 100, 199, 200},
      {L"  Bytes 0-0/1 ", true, 0, 0, 1},
      {L"bytes 5-9/*", true, 5, 9, -1},
      {L"bytes 943718400-1048575999/1048576000", true, 943718400, 1048575999, 1048576000},
      {L"bytes */200", false, 0, 0, 0},
      {L"bytes 10-5/200", false, 0, 0, 0},
      {L"bytes 100-200/200", false, 0, 0, 0},
      {L"bytes 100-/200", false, 0, 0, 0},
      {L"bytes -5-9/200", false, 0, 0, 0},
      {L"items 0-9/10", false, 0, 0, 0},
      {L"bytes 0-9/10 extra", false, 0, 0, 0},
      {L"bytes 0-99999999999999999999/1", false, 0, 0, 0},
      {L"", false, 0, 0, 0},
  };
  for (const TCase& LCase : CCases) {
    SCOPED_TRACE(testing::Message() << std::string(LCase.Value, LCase.Value + wcslen(LCase.Value)));
    const std::optional<TContentRange> LRange = ParseContentRange(LCase.Value);
    ASSERT_EQ(LRange.has_value(), LCase.Parsed);
    if (!LRange) continue;
    EXPECT_EQ(LRange->First, LCase.First);
    EXPECT_EQ(LRange->Last, LCase.Last);
    EXPECT_EQ(LRange->CompleteLength, LCase.Length);
  }
}

} // namespace
