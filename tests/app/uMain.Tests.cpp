#include <windows.h>

#include <gtest/gtest.h>

#include "Q3.SysUtils.h"

#include "MI.Environment.h"
#include "Q3.Shell.h"
#include "Q3.URLManager.h"
#include "TradewellSettings.h"
#include "uConstants.h"
#include "uMain.h"

namespace {

// Start-up's registrations, once per test process.
void EnsureModules() {
  static bool LDone = [] {
    TConstantsBase::Register(ConstantsClassOf<TConstants>());
    RegisterEnvironmentClass(EnvironmentClassOf<TMIEnvironment>());
    return true;
  }();
  (void)LDone;
}

}  // namespace

TEST(TMIEnvironment, AnswersTheProductsValues) {
  EnsureModules();
  TMIEnvironmentBase& LEnv = MIEnvironment();
  EXPECT_EQ(&LEnv, &AppEnvironment());
  EXPECT_EQ(&AppEnvironment(), &AppEnvironment());
  EXPECT_EQ(L"PrestaShop mini-installer", LEnv.ProductName());
  EXPECT_EQ(L"prestashop_tradewell", LEnv.ProductCode());
  EXPECT_EQ(381, LEnv.ProductID());
  EXPECT_EQ(L"Halvane", LEnv.CompanyName());
  EXPECT_EQ(L"Tradewell", LEnv.ProductType());
  EXPECT_EQ(L"{A07B5EA3-DA77-42CB-A8F6-2813B36BDDB6}", LEnv.InnoSetupAppID());
  EXPECT_EQ(TRADEWELL_PRODUCT_URL, LEnv.ProductUrl());
  EXPECT_EQ(TRADEWELL_SETUP_PACKAGE_URL, LEnv.SetupPackageUrl());
  EXPECT_EQ(TRADEWELL_GA4_MEASUREMENT_ID, LEnv.GoogleAnalyticsMeasurementID());
  EXPECT_EQ(TRADEWELL_GA4_API_SECRET, LEnv.GoogleAnalyticsApiSecret());
}

TEST(TConstants, AnswerFromTheEnvironment) {
  EnsureModules();
  TConstantsBase& LConstants = TConstants::GetInstance();
  EXPECT_EQ(&LConstants, &TConstants::GetInstance());
  EXPECT_EQ(L"prestashop_tradewell", LConstants.ProductCode());
  EXPECT_EQ(L"PrestaShop mini-installer", LConstants.ShortManagerName());
  EXPECT_EQ(L"Halvane PrestaShop mini-installer", LConstants.DisplayProjectName());
  EXPECT_EQ(TRADEWELL_GA4_MEASUREMENT_ID, LConstants.GoogleAnalyticsMeasurementID());
  EXPECT_EQ(TRADEWELL_GA4_API_SECRET, LConstants.GoogleAnalyticsApiSecret());
  std::wstring LModule = LConstants.ProjectModuleName();
  EXPECT_NE(std::wstring::npos, LModule.find(L":\\"));
  EXPECT_EQ(L"app_tests.exe", LModule.substr(LModule.size() - 13));
}

TEST(TConstants, SecondRegistrationFailsAndKeepsTheFirst) {
  EnsureModules();
  try {
    TConstantsBase::Register(ConstantsClassOf<TConstants>());
    FAIL() << "no assertion";
  } catch (const EAssertionFailed& E) {
    EXPECT_EQ(0u, E.Message().find(L"Assertion failure (SharedUnits\\Constants\\uConstantsBase, line "));
  }
  EXPECT_EQ(L"prestashop_tradewell", TConstants::GetInstance().ProductCode());
}

TEST(TURLManager, RedirectorAddressesNameProductThenAction) {
  EnsureModules();
  const std::wstring LBase = std::wstring(TRADEWELL_PRODUCT_URL) + L"/kv_redirector.php?product_code=prestashop_tradewell&action=";
  EXPECT_EQ(LBase + L"get_last_news", TURLManager::BuildURL(raGetLastNews));
  EXPECT_EQ(TURLManager::BuildURL(raGetLicenseAgreementPage), TURLManager::BuildURL(raGetLicenseAgreementPage));
  EXPECT_EQ(LBase + L"get_privacy_policy_page", TURLManager::BuildURL(raGetPrivacyPolicyPage));
  EXPECT_EQ(LBase + L"a%20b%26c%3Dd%2F%C3%A9~x", TURLManager::BuildURL(L"a b&c=d/\u00e9~x"));
  TURI LURI = TURLManager::CreateURI(raGetLastNews);
  ASSERT_EQ(2u, LURI.Params().size());
  EXPECT_EQ(L"product_code", LURI.Params()[0].first);
  EXPECT_EQ(L"action", LURI.Params()[1].first);
  EXPECT_EQ(L"/kv_redirector.php", LURI.Path());
}

TEST(StartUpDeathTest, RegistersConstantsLoggingAndEnvironmentInOrder) {
  EXPECT_EXIT(
      {
        InitializeProgramModules();
        bool LOk = TConstants::GetInstance().ProductCode() == L"prestashop_tradewell" &&
                   MIEnvironment().ProductType() == L"Tradewell";
        ExitProcess(LOk ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ShellOpen, EmptyTargetIsRefusedWithoutTheShell) { EXPECT_FALSE(ShellOpen(L"")); }
