// The wizard form created in this process: pages, sizes, texts and balloons.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "Q3.Classes.h"
#include "uConstants.h"
#include "uMain.h"

namespace {

class TTestForm : public TfmMain {
public:
  using TfmBaseMainForm::btDownload;
  using TfmBaseMainForm::chkAgreeWithLicense;
  using TfmBaseMainForm::chkPrivacyPolicy;
  using TfmBaseMainForm::lbHeader;
  using TfmBaseMainForm::lbProgress;
  using TfmBaseMainForm::lUpdateMainLabel;
  using TfmBaseMainForm::prMain;
  using TfmBaseMainForm::prMainMarquee;
  using TfmBaseMainForm::tsPromo;
  using TfmBaseMainForm::btUpdateUpdateBottom;
  using TfmBaseMainForm::lblLicenseAgreement;
};

std::wstring Text(HWND AWnd) {
  wchar_t LBuffer[512] = {};
  GetWindowTextW(AWnd, LBuffer, 512);
  return LBuffer;
}

SIZE ClientSize(HWND AWnd) {
  RECT LRect;
  GetClientRect(AWnd, &LRect);
  return {LRect.right, LRect.bottom};
}

// Dispatches messages, through the same filter as the program's own loops (the
// dialog manager for Tab and Enter), until APredicate holds or ATimeoutMs passed.
template <class P>
bool PumpUntil(P APredicate, DWORD ATimeoutMs) {
  static TScopedKernelHandle LNever(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  DWORD LStart = GetTickCount();
  while (!APredicate()) {
    if (GetTickCount() - LStart > ATimeoutMs) return false;
    WaitDispatching(LNever.Get(), 20);
  }
  return true;
}

HWND VisibleBalloon() {
  HWND LBalloon = FindWindowW(L"TQ3BalloonHint", nullptr);
  return LBalloon && IsWindowVisible(LBalloon) ? LBalloon : nullptr;
}

class WizardForm : public testing::Test {
protected:
  static void SetUpTestSuite() {
    InitInterfaceThread();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    InitializeProgramModules();
  }
  std::unique_ptr<TTestForm> Open(const wchar_t* ACommandLine) {
    auto LForm = std::make_unique<TTestForm>();
    LForm->Create(TMICommandLine::FromCommandLine(ACommandLine));
    LForm->Show();
    return LForm;
  }
};

}  // namespace

TEST_F(WizardForm, InstallStartShowsWelcomeAndConsents) {
  auto LForm = Open(L"TradewellSetup.exe");
  SIZE LSize = ClientSize(LForm->Handle());
  EXPECT_EQ(634, LSize.cx);
  EXPECT_EQ(470, LSize.cy);
  EXPECT_EQ(L"Tradewell for PrestaShop Installation", Text(LForm->Handle()));
  EXPECT_EQ(L"Tradewell Setup Wizard", Text(LForm->lbHeader));
  EXPECT_EQ(L"Proceed to Installation", Text(LForm->btDownload));
  EXPECT_TRUE(IsWindowVisible(LForm->btDownload));
  EXPECT_FALSE(IsWindowVisible(LForm->prMain));
  EXPECT_FALSE(IsWindowVisible(LForm->prMainMarquee));
}

TEST_F(WizardForm, UpdateStartAnnouncesTheVersion) {
  auto LForm = Open(L"TradewellSetup.exe /update http://127.0.0.1:1/p.exe 3.1.0 0");
  SIZE LSize = ClientSize(LForm->Handle());
  EXPECT_EQ(634, LSize.cx);
  EXPECT_EQ(233, LSize.cy);
  EXPECT_EQ(L"Update - Tradewell for PrestaShop", Text(LForm->Handle()));
  EXPECT_EQ(L"Tradewell for PrestaShop v3.1.0 is available for download", Text(LForm->lUpdateMainLabel));
  EXPECT_EQ(L"Install (Tradewell will be closed)", Text(LForm->btUpdateUpdateBottom.Handle()));
  EXPECT_FALSE(IsWindowVisible(LForm->btDownload));
}

TEST_F(WizardForm, UnknownVersionIsNotShown) {
  auto LForm = Open(L"TradewellSetup.exe /update http://127.0.0.1:1/p.exe unknown 0");
  EXPECT_EQ(L"Tradewell for PrestaShop  is available for download", Text(LForm->lUpdateMainLabel));
}

TEST_F(WizardForm, ProgressPagesFollowTheReports) {
  auto LForm = Open(L"TradewellSetup.exe");
  LForm->DownloadProgress(nullptr, 1000, 250);
  LForm->ShowTopPage(LForm->tsPromo);
  SIZE LSize = ClientSize(LForm->Handle());
  EXPECT_EQ(634, LSize.cx);
  EXPECT_EQ(292, LSize.cy);
  EXPECT_EQ(L"Downloading", Text(LForm->lbProgress));
  EXPECT_TRUE(IsWindowVisible(LForm->prMain));
  EXPECT_EQ(1000, SendMessageW(LForm->prMain, PBM_GETRANGE, FALSE, 0));
  EXPECT_EQ(250, SendMessageW(LForm->prMain, PBM_GETPOS, 0, 0));

  LForm->DownloadProgress(nullptr, -1, 10);  // no length announced
  EXPECT_TRUE(IsWindowVisible(LForm->prMainMarquee));
  EXPECT_FALSE(IsWindowVisible(LForm->prMain));
  EXPECT_EQ(335, ClientSize(LForm->Handle()).cy);  // banner 185 + indeterminate page with Cancel 150

  LForm->DownloadProgress(nullptr, -1, -1);  // a retry tick from no downloader: 0 seconds left
  EXPECT_EQ(L"Unable to connect. Retrying for 0 seconds...", Text(LForm->lbProgress));
}

TEST_F(WizardForm, MissingConsentsArePointedOutByTheBalloon) {
  auto LForm = Open(L"TradewellSetup.exe");
  SendMessageW(LForm->btDownload, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([] { return VisibleBalloon() != nullptr; }, 3000));
  EXPECT_EQ(L"Please accept License agreement", Text(VisibleBalloon()));

  SendMessageW(LForm->chkAgreeWithLicense, BM_CLICK, 0, 0);  // a box click hides it
  EXPECT_EQ(nullptr, VisibleBalloon());
  SendMessageW(LForm->btDownload, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([] { return VisibleBalloon() != nullptr; }, 3000));
  EXPECT_EQ(L"Please grant permission to proceed", Text(VisibleBalloon()));
  // The balloon points below the Privacy Policy box.
  RECT LBox, LBalloon;
  GetWindowRect(LForm->chkPrivacyPolicy, &LBox);
  GetWindowRect(VisibleBalloon(), &LBalloon);
  EXPECT_EQ(LBox.bottom, LBalloon.top);
}

TEST_F(WizardForm, EnterInAConsentBoxWithABoxUncheckedMovesTheFocusOn) {
  auto LForm = Open(L"TradewellSetup.exe");
  SetForegroundWindow(LForm->Handle());
  SetFocus(LForm->chkAgreeWithLicense);
  ASSERT_EQ(LForm->chkAgreeWithLicense, GetFocus());
  SendMessageW(LForm->chkAgreeWithLicense, WM_CHAR, L'\r', 0);
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() != LForm->chkAgreeWithLicense; }, 3000));
  EXPECT_TRUE(IsWindowVisible(LForm->btDownload));  // nothing started
  EXPECT_EQ(nullptr, VisibleBalloon());
}

TEST_F(WizardForm, TextNextToABoxFirstHidesTheBalloonThenToggles) {
  auto LForm = Open(L"TradewellSetup.exe");
  SendMessageW(LForm->btDownload, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([] { return VisibleBalloon() != nullptr; }, 3000));
  auto ClickLabel = [&] {
    SendMessageW(GetParent(LForm->lblLicenseAgreement), WM_COMMAND,
                 MAKEWPARAM(GetDlgCtrlID(LForm->lblLicenseAgreement), STN_CLICKED),
                 reinterpret_cast<LPARAM>(LForm->lblLicenseAgreement));
  };
  ClickLabel();
  EXPECT_EQ(nullptr, VisibleBalloon());
  EXPECT_EQ(BST_UNCHECKED, SendMessageW(LForm->chkAgreeWithLicense, BM_GETCHECK, 0, 0));
  ClickLabel();
  EXPECT_EQ(BST_CHECKED, SendMessageW(LForm->chkAgreeWithLicense, BM_GETCHECK, 0, 0));
}

TEST_F(WizardForm, KeysDoNotReachTheConsentsOnceTheProgressPageShows) {
  auto LForm = Open(L"TradewellSetup.exe");
  SetForegroundWindow(LForm->Handle());
  SetFocus(LForm->chkAgreeWithLicense);
  ASSERT_EQ(LForm->chkAgreeWithLicense, GetFocus());
  LForm->DownloadProgress(nullptr, 1000, 10);
  EXPECT_NE(LForm->chkAgreeWithLicense, GetFocus());
  EXPECT_FALSE(IsChild(GetParent(LForm->chkAgreeWithLicense), GetFocus()));
}
