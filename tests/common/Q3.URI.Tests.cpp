// Resolving a reference (a redirect's Location) against the address it came from.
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

} // namespace
