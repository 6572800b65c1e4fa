// Resolving a reference (a redirect's Location) against the address it came
// from, and the percent-encoding of query components.
#include "TestNet.h"

#include <gtest/gtest.h>

#include "Q3.URI.h"

namespace {

struct TResolveCase {
  const wchar_t* Base;
  const wchar_t* Reference;
  const wchar_t* Expected;
};

TEST(ResolveURITest, FollowsRfc3986) {
  const TResolveCase CCases[] = {
      {L"http://h:81/a/b/c?q=1", L"https://other/x#frag", L"https://other/x"},
      {L"http://h:81/a/b/c?q=1", L"//other:82/y", L"http://other:82/y"},
      {L"http://h:81/a/b/c?q=1", L"/root/./z/../w", L"http://h:81/root/w"},
      {L"http://h:81/a/b/c?q=1", L"?r=2", L"http://h:81/a/b/c?r=2"},
      {L"http://h:81/a/b/c?q=1", L"d", L"http://h:81/a/b/d"},
      {L"http://h:81/a/b/c?q=1", L"../../../../e?s", L"http://h:81/e?s"},
      {L"http://h:81/a/b/", L"./", L"http://h:81/a/b/"},
      {L"http://h:81/a/b/c", L"..", L"http://h:81/a/"},
      {L"http://h:81", L"f", L"http://h:81/f"},
      {L"http://h:81/a#old", L"", L"http://h:81/a"},
      {L"https://h/a", L" /b ", L"https://h/b"},
  };
  for (const TResolveCase& LCase : CCases)
    EXPECT_EQ(ResolveURI(LCase.Base, LCase.Reference), LCase.Expected)
        << Narrow(LCase.Base) << " + " << Narrow(LCase.Reference);
}

TEST(URLEncodeComponentTest, KeepsOnlyUnreservedBytes) {
  const std::pair<std::wstring, std::wstring> CCases[] = {
      {L"", L""},
      {L"AZaz09-._~", L"AZaz09-._~"},
      {L"a b&c=d/e?f#g%h+", L"a%20b%26c%3Dd%2Fe%3Ff%23g%25h%2B"},
      {L"\u00E9\u20AC", L"%C3%A9%E2%82%AC"},
      {L"\U0001F600", L"%F0%9F%98%80"},
      {std::wstring(L"\0\x7F", 2), L"%00%7F"},
      // A surrogate without its partner goes as the replacement character.
      {L"x\xD800", L"x%EF%BF%BD"},
  };
  for (const auto& [LText, LExpected] : CCases) EXPECT_EQ(URLEncodeComponent(LText), LExpected) << Narrow(LExpected);
}

} // namespace
