// The agreement links of the real TradewellSetup.exe: the text the redirector
// on the product's web address answers, or the built-in one when it gives none,
// in a window over the wizard that "OK" closes; asked once per run.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "E2EWizardScenario.h"
#include "LoopbackHttpServer.h"
#include "WizardDriver.h"

using namespace E2EWizard;

namespace {

constexpr char CRedirector[] = "/kv_redirector.php";
constexpr char CLicenseTarget[] =
    "/kv_redirector.php?product_code=prestashop_tradewell&action=get_license_agreement_page";

// The start of each built-in text, as the window shows it.
constexpr wchar_t CBuiltInLicense[] =
    L"TRADEWELL FOR PRESTASHOP\r\nEND USER LICENSE AGREEMENT\r\n\r\nCopyright \u00A9 Halvane. All rights reserved.\r\n";
constexpr wchar_t CBuiltInPrivacy[] =
    L"TRADEWELL FOR PRESTASHOP\r\nPRIVACY POLICY\r\n\r\nCopyright \u00A9 Halvane. All rights reserved.\r\n";

class AgreementsE2E : public E2EWizardScenario {
protected:
  // What the window opened by the link ALink showed under ACaption; the window
  // is closed with "OK" and the wizard takes input again.
  std::wstring ShowAndClose(const std::wstring& ALink, const std::wstring& ACaption) {
    HWND LLink = FWizard->WaitForSentence(ALink, CStepMs);
    EXPECT_NE(nullptr, LLink) << "no link " << Utf8(ALink);
    if (!LLink) return L"";
    // Enter on the sentence opens its link.
    PostMessageW(LLink, WM_KEYDOWN, VK_RETURN, 0);
    HWND LWindow = FWizard->WaitForPopup(ACaption, CStepMs);
    EXPECT_NE(nullptr, LWindow) << "no window " << Utf8(ACaption) << "; pop-ups: " << Joined(FWizard->PopupTexts());
    if (!LWindow) return L"";
    EXPECT_FALSE(IsWindowEnabled(FWizard->MainWindow())) << "the wizard takes input while the agreement shows";
    const std::wstring LText = TWizardDriver::Text(FindWindowExW(LWindow, nullptr, L"Edit", nullptr));
    HWND LPanel = FindWindowExW(LWindow, nullptr, L"TAgreementPanel", nullptr);
    TWizardDriver::Click(FindWindowExW(LPanel, nullptr, L"Button", L"OK"));
    EXPECT_TRUE(TWizardDriver::WaitFor([&] { return !IsWindow(LWindow); }, CStepMs)) << "OK left the window open";
    EXPECT_TRUE(TWizardDriver::WaitFor([&] { return IsWindowEnabled(FWizard->MainWindow()) != FALSE; }, CStepMs))
        << "the wizard stays disabled";
    return LText;
  }
};

}  // namespace

TEST_F(AgreementsE2E, LicenseLinkShowsTheServersTextAndAsksOnlyOnce) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  FServer->Answer(CRedirector, TLoopbackAnswer::Text(200, "Our terms<p>First</p>Second<br/> Third \xC2\xA9",
                                                     "text/html; charset=utf-8"));
  ASSERT_NO_FATAL_FAILURE(StartWizard());
  const std::wstring LExpected = L"Our terms\r\n\r\nFirstSecond\r\nThird \u00A9";
  EXPECT_EQ(LExpected, ShowAndClose(L"License Agreement", L"License Agreement"));
  EXPECT_EQ(LExpected, ShowAndClose(L"License Agreement", L"License Agreement")) << "the second showing";

  std::vector<TLoopbackRequest> LAsked;
  for (const TLoopbackRequest& LRequest : FServer->Requests())
    if (LRequest.Path() == CRedirector) LAsked.push_back(LRequest);
  ASSERT_EQ(1u, LAsked.size()) << "the second showing asked again";
  EXPECT_EQ("GET", LAsked[0].Method);
  EXPECT_EQ(CLicenseTarget, LAsked[0].Target);
  ASSERT_NO_FATAL_FAILURE(ExitWizard());
}

// A server that gives no text, and one that is not there: the built-in texts.
TEST_F(AgreementsE2E, LinksShowTheBuiltInTextsWhenTheServerGivesNone) {
  struct TCase {
    const char* Name;
    bool Serve;
  } const LCases[] = {{"a 404 without a body", true}, {"connection refused", false}};
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    if (LCase.Serve) {
      ASSERT_NO_FATAL_FAILURE(StartServer());
      FServer->Answer(CRedirector, TLoopbackAnswer::Text(404, ""));
    } else {
      FServer.reset();
    }
    ASSERT_NO_FATAL_FAILURE(StartWizard());
    EXPECT_TRUE(ShowAndClose(L"License Agreement", L"License Agreement").starts_with(CBuiltInLicense));
    EXPECT_TRUE(ShowAndClose(L"(Privacy Policy)", L"Privacy Policy").starts_with(CBuiltInPrivacy));
    ASSERT_NO_FATAL_FAILURE(ExitWizard());
  }
}
