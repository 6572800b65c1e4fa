// This product's module: its environment and constants, the start-up the
// product and the tests share, and the entry's answer to a failed start.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "ChildChecks.h"
#include "KV.GoogleAnalytics.h"
#include "LoopbackHttpServer.h"
#include "MI.Environment.h"
#include "MessageBoxAnswerer.h"
#include "Q3.Services.h"
#include "Q3.Shell.h"
#include "Q3.SysUtils.h"
#include "Q3.URLManager.h"
#include "TradewellSettings.h"
#include "uConstants.h"
#include "uLog.h"
#include "uMain.h"

namespace {

// The product's start-up, once per test process.
void EnsureModules() { InitializeProgram(); }

}  // namespace

TEST(TMIEnvironment, AnswersTheProductsValues) {
  EnsureModules();
  TMIEnvironmentBase& LEnv = MIEnvironment();
  // Addresses are compared, not values: both functions must hand out the same object, and a second
  // call must not make another.
  EXPECT_EQ(&LEnv, &AppEnvironment());
  EXPECT_EQ(&AppEnvironment(), &AppEnvironment());
  EXPECT_EQ(L"PrestaShop mini-installer", LEnv.ProductName());
  EXPECT_EQ(L"prestashop_tradewell", LEnv.ProductCode());
  EXPECT_EQ(381, LEnv.ProductID());
  EXPECT_EQ(L"Halvane", LEnv.CompanyName());
  EXPECT_EQ(L"Tradewell", LEnv.ProductType());
  EXPECT_EQ(L"{A07B5EA3-DA77-42CB-A8F6-2813B36BDDB6}", LEnv.InnoSetupAppID());
  // These four are compared with the build's own settings instead of literals, so a build
  // configured with other values still passes.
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
  // The display name is the company name and the product name joined by one space.
  EXPECT_EQ(L"Halvane PrestaShop mini-installer", LConstants.DisplayProjectName());
  EXPECT_EQ(TRADEWELL_GA4_MEASUREMENT_ID, LConstants.GoogleAnalyticsMeasurementID());
  EXPECT_EQ(TRADEWELL_GA4_API_SECRET, LConstants.GoogleAnalyticsApiSecret());
  std::wstring LModule = LConstants.ProjectModuleName();
  EXPECT_NE(std::wstring::npos, LModule.find(L":\\"));
  // "app_tests.exe" is 13 characters long, so the last 13 of the full path are the file name. The
  // module named is the running program, here the test program and not the setup.
  EXPECT_EQ(L"app_tests.exe", LModule.substr(LModule.size() - 13));
}

TEST(TConstants, SecondRegistrationFailsAndKeepsTheFirst) {
  EnsureModules();
  try {
    // EnsureModules has registered the constants already, so this is a second registration even
    // when the test runs alone.
    TConstantsBase::Register(ConstantsClassOf<TConstants>());
    FAIL() << "no assertion";
  } catch (const EAssertionFailed& E) {
    // Position 0 means that the message begins with this text. The line number that follows is
    // left out of the comparison, so edits to that unit do not break the test.
    EXPECT_EQ(0u, E.Message().find(L"Assertion failure (SharedUnits\\Constants\\uConstantsBase, line "));
  }
  // The refused call must not have cleared or replaced what was registered before it.
  EXPECT_EQ(L"prestashop_tradewell", TConstants::GetInstance().ProductCode());
}

TEST(TURLManager, RedirectorAddressesNameProductThenAction) {
  EnsureModules();
  const std::wstring LBase = std::wstring(TRADEWELL_PRODUCT_URL) + L"/kv_redirector.php?product_code=prestashop_tradewell&action=";
  EXPECT_EQ(LBase + L"get_last_news", TURLManager::BuildURL(raGetLastNews));
  EXPECT_EQ(LBase + L"get_license_agreement_page", TURLManager::BuildURL(raGetLicenseAgreementPage));
  EXPECT_EQ(LBase + L"get_privacy_policy_page", TURLManager::BuildURL(raGetPrivacyPolicyPage));
  // A free action text is percent-encoded, so it cannot add a parameter of its own: the space
  // becomes %20, "&" %26, "=" %3D and "/" %2F. The accented letter is encoded as its two UTF-8
  // bytes, C3 and A9, while "~" stays as it is.
  EXPECT_EQ(LBase + L"a%20b%26c%3Dd%2F%C3%A9~x", TURLManager::BuildURL(L"a b&c=d/\u00e9~x"));
  // The same address in parts: product_code has to come before action here too, not just in the
  // joined text.
  TURI LURI = TURLManager::CreateURI(raGetLastNews);
  ASSERT_EQ(2u, LURI.Params().size());
  EXPECT_EQ(L"product_code", LURI.Params()[0].first);
  EXPECT_EQ(L"action", LURI.Params()[1].first);
  EXPECT_EQ(L"/kv_redirector.php", LURI.Path());
}

namespace {

// A start-up whose step is taken already: it fails there, and what the steps
// before it did is still done while the steps after it never ran.
struct TStartUpCase {
  // Also the suffix of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* Name;
  // Registers what a step would, before the start-up runs.
  void (*Before)();
  // The class of the error the start-up raises; empty for none.
  const wchar_t* Raises;
  // This flag and the two below describe the state after the start-up has ended, whoever brought
  // it about. ConstantsTaken expects true here because Before registered them, although the
  // start-up itself failed at that step.
  bool ConstantsRegistered;
  bool StartUpLineWritten;
  bool EnvironmentRegistered;
};

// GoogleTest finds this function by the argument's type and prints the case's name in place of the
// struct's bytes.
void PrintTo(const TStartUpCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

// Each case runs in a child process of its own, because a registration made for one case would
// still be there for the next.
class StartUpDeathTest : public testing::TestWithParam<TStartUpCase> {};

// The constants' values come from the environment: being registered is all
// that can be asked of them before it is.
bool ConstantsRegistered() {
  try {
    // An exception from GetInstance counts as not registered. The cast also demands this product's
    // class, so constants of some other class would not pass.
    return dynamic_cast<TConstants*>(&TConstantsBase::GetInstance()) != nullptr;
  } catch (const Exception&) {
    return false;
  }
}

bool EnvironmentAnswers() {
  try {
    // The value is compared as well, so an environment that answers with another product's type
    // counts as absent.
    return MIEnvironment().ProductType() == L"Tradewell";
  } catch (const Exception&) {
    return false;
  }
}

// The form whose creation fails: it has no name to show.
class TNamelessForm : public TfmMain {
protected:
  // The test looks for both halves of this error: its text in the message box and its class name
  // in the crash event.
  std::wstring ProductFullName() override { throw EInvalidCast(L"The product has no name"); }
};

}  // namespace

TEST_P(StartUpDeathTest, RegistersConstantsThenLoggingWithItsLineThenTheEnvironment) {
  const TStartUpCase LCase = GetParam();
  // The parent sees just the child's exit code, so the child gathers its results in LChecks and
  // passes them to ExitProcess.
  EXPECT_EXIT(
      {
        TChildChecks LChecks;
        if (LCase.Before) LCase.Before();
        std::wstring LRaised;
        try {
          // An error is kept by its class name and does not end the child, since the state it
          // leaves behind is still to be checked. LRaised stays empty when nothing is raised,
          // which is what NothingTaken expects.
          InitializeProgramModules();
        } catch (const Exception& E) {
          LRaised = ClassNameOf(E);
        }
        LChecks.Expect(LRaised == LCase.Raises, L"the error raised");
        LChecks.Expect(ConstantsRegistered() == LCase.ConstantsRegistered, L"the constants registered");
        const std::vector<std::wstring> LLines = CopyLogLines();
        // The test program carries no version resource.
        static const std::wregex LStartUpLine(
            L"\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d.\\d\\d.\\d\\d.\\d{3} - app_tests\\.exe 0\\.0 Initialization");
        if (LCase.StartUpLineWritten) {
          LChecks.Expect(LLines.size() == 1, L"one log line");
          // A failed Expect does not stop the child, so the emptiness check is repeated here
          // before LLines[0] is read.
          LChecks.Expect(!LLines.empty() && std::regex_match(LLines[0], LStartUpLine), L"the start-up line");
        } else {
          LChecks.Expect(LLines.empty(), L"no log line");
        }
        LChecks.Expect(EnvironmentAnswers() == LCase.EnvironmentRegistered, L"the environment answers");
        ExitProcess(LChecks.ExitCode());
      },
      testing::ExitedWithCode(0), "");
}

// The cases follow the order of the steps. With the constants taken, the start-up fails before
// logging exists. With logging taken, it has registered the constants but fails before its line is
// written. The environment comes last, so it is missing in both.
INSTANTIATE_TEST_SUITE_P(
    Steps, StartUpDeathTest,
    testing::Values(TStartUpCase{"NothingTaken", nullptr, L"", true, true, true},
                    TStartUpCase{"ConstantsTaken", [] { TConstantsBase::Register(ConstantsClassOf<TConstants>()); },
                                 L"EAssertionFailed", true, false, false},
                    TStartUpCase{"LoggingTaken",
                                 [] {
                                   TComPtr<ILoggingService> LService =
                                       TComPtr<ILoggingService>::Share(new TKVLoggingService);
                                   TQ3Services::Add(ILoggingService::Guid, LService.Get());
                                 },
                                 L"EListError", true, false, false}),
    [](const testing::TestParamInfo<TStartUpCase>& AInfo) { return std::string(AInfo.param.Name); });

// A failure while the form is created: the user sees its message, analytics
// gets a crash with the error's class name, and the program ends with 1.
TEST(StartUpFailureDeathTest, ShowsTheErrorAndReportsACrash) {
  if (std::wstring(TRADEWELL_GA4_API_SECRET).empty() || std::wstring(TRADEWELL_GA4_MEASUREMENT_ID).empty())
    GTEST_SKIP() << "this build leaves analytics unconfigured";
  // The server's answers and the tracker that points to it are in place before RunWizard, so the
  // crash event goes to the loopback server. The answerer closes the error's message box, which
  // would otherwise hold RunWizard up, and its texts are copied before its scope ends. The event
  // may arrive after RunWizard has returned, so the requests are polled for up to 30 seconds.
  EXPECT_EXIT(
      {
        TChildChecks LChecks;
        InitializeProgram();
        TLoopbackHttpServer LServer;
        LServer.Answer("/g/collect", TLoopbackAnswer::Text(204, ""));
        LServer.Answer("/mp/collect", TLoopbackAnswer::Text(204, ""));
        TQ3GoogleAnalytics4::SetInstance(
            std::make_unique<TGoogleAnalyticTracker>(TConstantsBase::GetInstance(), LServer.URL(""), 100));
        int LExitCode;
        std::vector<std::wstring> LShown;
        {
          TMessageBoxAnswerer LAnswerer(GetCurrentThreadId());
          LExitCode = RunWizard([] { return std::unique_ptr<TfmBaseMainForm>(std::make_unique<TNamelessForm>()); });
          LShown = LAnswerer.Texts();
        }
        LChecks.Expect(LExitCode == CStartUpFailedExitCode, L"the exit code of a failed start");
        LChecks.Expect(LShown == std::vector<std::wstring>{L"The product has no name"}, L"the error's text shown");
        bool LCrashSent = false;
        for (DWORD LStart = GetTickCount(); !LCrashSent && GetTickCount() - LStart < 30000; Sleep(20))
          for (const TLoopbackRequest& LRequest : LServer.Requests())
            LCrashSent = LCrashSent || LRequest.Body.find("\"message\":\"EInvalidCast\",\"is_fatal\":\"true\"") !=
                                           std::string::npos;
        LChecks.Expect(LCrashSent, L"the crash event with the error's class name");
        ExitProcess(LChecks.ExitCode());
      },
      testing::ExitedWithCode(0), "");
}

// The refusal is a plain false; an exception would fail the test.
TEST(ShellOpen, EmptyTargetIsRefusedWithoutTheShell) { EXPECT_FALSE(ShellOpen(L"")); }
