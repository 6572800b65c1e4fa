// Which setup packages the wizard may fetch and run besides a valid signature:
// an update's address must name the publisher's download server, and the
// package must be this product's, no older than the installed one.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "MI.PackageAddress.h"
#include "MI.PackageProduct.h"
#include "TestTree.h"

namespace {

struct TAddressCase {
  const wchar_t* Url;
  const wchar_t* PackageUrl;
  // Empty: allowed; otherwise a part of the refusal.
  const wchar_t* Refusal;
};

constexpr wchar_t CRelease[] = L"https://download.tradewell.example/PrestaShop_Tradewell_setup.exe";
constexpr wchar_t CLoopback[] = L"http://127.0.0.1:18080/download/PrestaShop_Tradewell_setup.exe";

}  // namespace

TEST(PackageAddress, OnlyThePublishersServerOverHttpsOrALoopbackBuildsOwn) {
  const TAddressCase LCases[] = {
      {L"https://download.tradewell.example/update/3.1.0.exe?id=7&mini_installer=1", CRelease, L""},
      {L"https://DOWNLOAD.Tradewell.example:443/u.exe", CRelease, L""},
      {L"http://download.tradewell.example/u.exe", CRelease, L"not an https address"},
      {L"ftp://download.tradewell.example/u.exe", CRelease, L"no web address"},
      {L"https://evil.example/u.exe", CRelease, L"evil.example is not the publisher's download server"},
      {L"https://download.tradewell.example.evil.example/u.exe", CRelease, L"not the publisher's"},
      {L"https://download.tradewell.example:8443/u.exe", CRelease, L"not the publisher's"},
      {L"https://download.tradewell.example@evil.example/u.exe", CRelease, L"user name or password"},
      {L"https://user:secret@download.tradewell.example/u.exe", CRelease, L"user name or password"},
      {L"download.tradewell.example/u.exe", CRelease, L"no web address"},
      {L"", CRelease, L"no web address"},
      // A test or demo build serves its packages on this machine in plain text.
      {L"http://127.0.0.1:18080/pkg.exe?x=1&mini_installer=1", CLoopback, L""},
      {L"http://127.0.0.1:18081/pkg.exe", CLoopback, L"not the publisher's"},
      {L"http://10.0.0.1:18080/pkg.exe", CLoopback, L"not the publisher's"},
      {L"http://127.0.0.1:18080/pkg.exe", L"http://download.tradewell.example/p.exe", L"not an https address"},
  };
  for (const TAddressCase& LCase : LCases) {
    const std::wstring LRefusal = PackageAddressRefusal(LCase.Url, LCase.PackageUrl);
    if (*LCase.Refusal == L'\0')
      EXPECT_EQ(L"", LRefusal) << testing::PrintToString(std::wstring(LCase.Url));
    else
      EXPECT_NE(std::wstring::npos, LRefusal.find(LCase.Refusal))
          << testing::PrintToString(std::wstring(LCase.Url)) << ": " << testing::PrintToString(LRefusal);
  }
}

TEST(PackageProduct, VersionTextsCompareAsNumbersPartByPart) {
  struct TCase {
    const wchar_t* Version;
    const wchar_t* Other;
    std::optional<int> Order;
  };
  const TCase LCases[] = {
      {L"3.1.0", L"3.0.0", 1},       {L"3.0.0", L"3.1.0", -1},      {L"3.10", L"3.9", 1},
      {L"3.1", L"3.1.0.0", 0},       {L"3.1.0-beta", L"3.1.0", 0},  {L"3.0.7.117", L"3.0.7.118", -1},
      {L"4", L"3.99.99", 1},         {L"v3.1", L"3.0", std::nullopt}, {L"", L"3.0", std::nullopt},
      {L"3.0", L"unknown", std::nullopt},
  };
  for (const TCase& LCase : LCases)
    EXPECT_EQ(LCase.Order, CompareVersionTexts(LCase.Version, LCase.Other))
        << testing::PrintToString(std::wstring(LCase.Version)) << " vs "
        << testing::PrintToString(std::wstring(LCase.Other));
}

TEST(PackageProduct, OnlyThisProductsPackagesNoOlderThanTheInstalledOne) {
  constexpr wchar_t CProduct[] = L"Tradewell for PrestaShop";
  const std::wstring LStandIn = BuildTreeFolder() + L"\\standin\\3.0.0\\PrestaShop_Tradewell.exe";
  wchar_t LSystem[MAX_PATH] = {};
  GetSystemDirectoryW(LSystem, MAX_PATH);
  struct TCase {
    const char* Name;
    std::wstring File;
    const wchar_t* Product;
    const wchar_t* Installed;
    bool Accepted;
    const wchar_t* Reason;
  };
  const TCase LCases[] = {
      {"new install", LStandIn, CProduct, L"", true, L"3.0.0"},
      {"an update", LStandIn, CProduct, L"2.9.14", true, L"installed 2.9.14"},
      {"the same version again", LStandIn, CProduct, L"3.0", true, L"3.0.0"},
      {"older than the installed one", LStandIn, CProduct, L"3.1.0", false, L"older than the installed 3.1.0"},
      {"a version that cannot be compared", LStandIn, CProduct, L"unknown", false, L"cannot be compared"},
      {"another product's name", LStandIn, L"Tradewell for Magento", L"", false, L"not of \"Tradewell for Magento\""},
      {"a library of the system", std::wstring(LSystem) + L"\\kernel32.dll", CProduct, L"", false, L"not of"},
      {"no version resource", BuildTreeFolder() + L"\\tests\\mi_tests.exe", CProduct, L"", false,
       L"no version resource"},
  };
  for (const TCase& LCase : LCases) {
    const TPackageProduct LResult = CheckPackageProduct(LCase.File, LCase.Product, LCase.Installed);
    EXPECT_EQ(LCase.Accepted, LResult.Accepted) << LCase.Name << ": " << testing::PrintToString(LResult.Reason);
    EXPECT_NE(std::wstring::npos, LResult.Reason.find(LCase.Reason))
        << LCase.Name << ": " << testing::PrintToString(LResult.Reason);
  }
}
