// The wizard form created in this process: pages, sizes, texts and balloons.
#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "SystemErrorText.h"
#include "MessageBoxAnswerer.h"
#include "Q3.Classes.h"
#include "ScreenReaderWalk.h"
#include "TempFolder.h"
#include "TestNet.h"
#include "TestTree.h"
#include "TradewellSettings.h"
#include "uInstallManager.h"
#include "uMain.h"
#include "WinEventListener.h"

namespace {

class TTestForm : public TfmMain {
public:
  using TfmBaseMainForm::tsInput;
  using TfmBaseMainForm::tsMain;
  using TfmBaseMainForm::tsProgress;
  using TfmBaseMainForm::tsUpdate;
  using TfmBaseMainForm::prMain;
  using TfmBaseMainForm::prMainMarquee;
  using TfmBaseMainForm::tsPromo;
  using TfmBaseMainForm::tsUpdateBottom;
  using TfmBaseMainForm::tsProgressMarq;
};

// Has to match the product's text to the letter, as the retry test expects the warning to end with
// it.
constexpr wchar_t CHint[] = L"If you are using some antivirus program try to turn it off until download is complete.";

// Every text a label shows, as it is set, with whether a button showed then.
class TTextRecorder {
public:
  struct TShown {
    std::wstring Text;
    // Taken when the text is set, because the button may be shown or hidden again before a test
    // gets to look.
    bool ButtonVisible;
  };

  TTextRecorder(HWND ALabel, HWND AButton) : FLabel(ALabel), FButton(AButton) {
    // The hook keeps a pointer to this object, which is why copying is deleted. It works just for
    // a label of the calling thread, as comctl32 does not subclass windows of other threads.
    SetWindowSubclass(FLabel, &Proc, 1, reinterpret_cast<DWORD_PTR>(this));
  }
  // The procedure and the number 1 together identify the hook, so both must be the same as in the
  // constructor. The tests declare the recorder after the form, so it is destroyed while the label
  // still exists.
  ~TTextRecorder() { RemoveWindowSubclass(FLabel, &Proc, 1); }
  TTextRecorder(const TTextRecorder&) = delete;
  TTextRecorder& operator=(const TTextRecorder&) = delete;

  // Public so that a test can empty it between two attempts on the same form.
  std::vector<TShown> Shown;

  // The countdown texts shown while the button did not show.
  std::vector<std::wstring> CountdownWithoutButton() const {
    std::vector<std::wstring> LResult;
    // The prefix alone decides here, so a countdown text with an unexpected ending is caught too.
    // The tests expect an empty result.
    for (const TShown& LShown : Shown)
      if (LShown.Text.starts_with(L"Unable to connect.") && !LShown.ButtonVisible) LResult.push_back(LShown.Text);
    return LResult;
  }

  // The retry countdown's seconds, in the order shown.
  std::vector<int> Countdown() const {
    // The pattern must cover the whole text: "Unable to connect. Retrying for 30 seconds..." gives
    // 30. The optional minus sign lets a countdown that ran below zero be recorded and then fail
    // the test, where it would otherwise be dropped unseen.
    static const std::wregex LPattern(L"Unable to connect\\. Retrying for (-?\\d+) seconds\\.\\.\\.");
    std::vector<int> LResult;
    std::wsmatch LMatch;
    for (const TShown& LShown : Shown)
      if (std::regex_match(LShown.Text, LMatch, LPattern)) LResult.push_back(std::stoi(LMatch[1].str()));
    return LResult;
  }

private:
  static LRESULT CALLBACK Proc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam, UINT_PTR, DWORD_PTR AData) {
    auto* LSelf = reinterpret_cast<TTextRecorder*>(AData);
    // The text is copied at once, since the pointer need not be valid after the message. The
    // record is made before the label itself has taken the text.
    if (AMsg == WM_SETTEXT)
      LSelf->Shown.push_back({reinterpret_cast<const wchar_t*>(ALParam), IsWindowVisible(LSelf->FButton) != FALSE});
    return DefSubclassProc(AWnd, AMsg, AWParam, ALParam);
  }

  HWND FLabel;
  HWND FButton;
};

// An address on 127.0.0.1 where nothing listens: every attempt is refused.
std::wstring RefusedUrl() { return L"http://127.0.0.1:" + std::to_wstring(UnusedLoopbackPort()) + L"/setup.exe"; }

// A package of the product without the sections after its resources, signed
// by this tree's publisher at build time (tests/CMakeLists.txt): the file
// passes the package's checks, but the system cannot start it.
std::string UnstartableProgram() { return ReadTestFile(BuildTreeFolder() + L"\\trust-fixtures\\unstartable.exe"); }

std::wstring Text(HWND AWnd) {
  // Holds up to 511 characters and the terminator; a longer text would be cut.
  wchar_t LBuffer[512] = {};
  GetWindowTextW(AWnd, LBuffer, 512);
  return LBuffer;
}

SIZE ClientSize(HWND AWnd) {
  RECT LRect;
  GetClientRect(AWnd, &LRect);
  // A client rectangle starts at 0,0, so its right and bottom are the width and the height.
  return {LRect.right, LRect.bottom};
}

// Dispatches messages, through the same filter as the program's own loops (the
// dialog manager for Tab and Enter), until APredicate holds or ATimeoutMs passed.
template <class P>
bool PumpUntil(P APredicate, DWORD ATimeoutMs) {
  // Nothing signals this event, so the wait below ends by its 20 ms limit, and APredicate is asked
  // again after each round of dispatching.
  static TScopedKernelHandle LNever(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  DWORD LStart = GetTickCount();
  // The condition is asked before the first wait: if it holds already, no message is dispatched.
  while (!APredicate()) {
    // The unsigned difference stays right even when the tick count wraps around to 0.
    if (GetTickCount() - LStart > ATimeoutMs) return false;
    WaitDispatching(LNever.Get(), 20);
  }
  return true;
}

// Notes in the bool at AData whether the form was deactivated or lost the focus.
LRESULT CALLBACK WatchTurningAway(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam, UINT_PTR, DWORD_PTR AData) {
  if (AMsg == WM_ACTIVATEAPP || AMsg == WM_KILLFOCUS) *reinterpret_cast<bool*>(AData) = true;
  return DefSubclassProc(AWnd, AMsg, AWParam, ALParam);
}

HWND VisibleBalloon() {
  // The search covers the whole desktop by class name. A balloon that exists but is hidden counts
  // as none.
  HWND LBalloon = FindWindowW(L"TQ3BalloonHint", nullptr);
  return LBalloon && IsWindowVisible(LBalloon) ? LBalloon : nullptr;
}

// The progress pages, made as their first showing makes them, and the start
// page again: a recorder can watch their labels from the start of a run.
void MakeProgressPages(TTestForm& AForm) {
  AForm.ShowBottomPage(AForm.tsProgress);
  AForm.ShowBottomPage(AForm.tsProgressMarq);
  AForm.ShowBottomPage(AForm.tsInput);
}

class WizardForm : public testing::Test {
protected:
  static void SetUpTestSuite() { InitializeProgram(); }
  std::unique_ptr<TTestForm> Open(const wchar_t* ACommandLine) {
    auto LForm = std::make_unique<TTestForm>();
    // The text starts with the program's name, as a real command line does, and the options follow
    // it.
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
  EXPECT_EQ(L"Tradewell Setup Wizard", Text(LForm->tsMain.lbHeader));
  EXPECT_EQ(L"Proceed to Installation", Text(LForm->tsInput.btDownload));
  EXPECT_TRUE(IsWindowVisible(LForm->tsInput.btDownload));
  EXPECT_FALSE(IsWindowVisible(LForm->prMain));
  EXPECT_FALSE(IsWindowVisible(LForm->prMainMarquee));
}

TEST_F(WizardForm, UpdateStartAnnouncesTheVersion) {
  auto LForm = Open(L"TradewellSetup.exe /update http://127.0.0.1:1/p.exe 3.1.0 0");
  SIZE LSize = ClientSize(LForm->Handle());
  EXPECT_EQ(634, LSize.cx);
  EXPECT_EQ(233, LSize.cy);
  EXPECT_EQ(L"Update - Tradewell for PrestaShop", Text(LForm->Handle()));
  EXPECT_EQ(L"Tradewell for PrestaShop v3.1.0 is available for download", Text(LForm->tsUpdate.lUpdateMainLabel));
  EXPECT_EQ(L"Install (Tradewell will be closed)", Text(LForm->tsUpdateBottom.btUpdateUpdateBottom.Handle()));
  EXPECT_FALSE(IsWindowVisible(LForm->tsInput.btDownload));
}

TEST_F(WizardForm, UnknownVersionIsNotShown) {
  auto LForm = Open(L"TradewellSetup.exe /update http://127.0.0.1:1/p.exe unknown 0");
  EXPECT_EQ(L"Tradewell for PrestaShop  is available for download", Text(LForm->tsUpdate.lUpdateMainLabel));
}

TEST_F(WizardForm, ProgressPagesFollowTheReports) {
  auto LForm = Open(L"TradewellSetup.exe");
  LForm->DownloadProgress(nullptr, 1000, 250);
  LForm->ShowTopPage(LForm->tsPromo);
  SIZE LSize = ClientSize(LForm->Handle());
  EXPECT_EQ(634, LSize.cx);
  EXPECT_EQ(292, LSize.cy);
  EXPECT_EQ(L"Downloading", Text(LForm->tsProgress.lbProgress));
  EXPECT_TRUE(IsWindowVisible(LForm->prMain));
  EXPECT_EQ(1000, SendMessageW(LForm->prMain, PBM_GETRANGE, FALSE, 0));
  EXPECT_EQ(250, SendMessageW(LForm->prMain, PBM_GETPOS, 0, 0));

  LForm->DownloadProgress(nullptr, -1, 10);  // no length announced
  EXPECT_TRUE(IsWindowVisible(LForm->prMainMarquee));
  EXPECT_FALSE(IsWindowVisible(LForm->prMain));
  EXPECT_EQ(335, ClientSize(LForm->Handle()).cy);  // banner 185 + indeterminate page with Cancel 150

  LForm->DownloadProgress(nullptr, -1, -1);  // a retry tick from no downloader: 0 seconds left
  EXPECT_EQ(L"Unable to connect. Retrying for 0 seconds...", Text(LForm->tsProgress.lbProgress));
}

TEST_F(WizardForm, MissingConsentsArePointedOutByTheBalloon) {
  auto LForm = Open(L"TradewellSetup.exe");
  SendMessageW(LForm->tsInput.btDownload, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([] { return VisibleBalloon() != nullptr; }, 3000));
  EXPECT_EQ(L"Please accept License agreement", Text(VisibleBalloon()));
  EXPECT_EQ(LForm->tsInput.chkAgreeWithLicense, GetFocus()) << "the focus goes to the box the balloon names";

  SendMessageW(LForm->tsInput.chkAgreeWithLicense, BM_CLICK, 0, 0);  // a box click hides it
  EXPECT_EQ(nullptr, VisibleBalloon());
  SendMessageW(LForm->tsInput.btDownload, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([] { return VisibleBalloon() != nullptr; }, 3000));
  EXPECT_EQ(L"Please grant permission to proceed", Text(VisibleBalloon()));
  EXPECT_EQ(LForm->tsInput.chkPrivacyPolicy, GetFocus());
  // The balloon points below the Privacy Policy box.
  RECT LBox, LBalloon;
  GetWindowRect(LForm->tsInput.chkPrivacyPolicy, &LBox);
  GetWindowRect(VisibleBalloon(), &LBalloon);
  EXPECT_EQ(LBox.bottom, LBalloon.top);
}

// The balloon waits for the user: it is still there long after any reading
// time, unless the form was deactivated or lost the focus meanwhile (another
// program's window, which may be a test's beside this one), which closes it.
TEST_F(WizardForm, BalloonStaysUntilTheUserActs) {
  auto LForm = Open(L"TradewellSetup.exe");
  SendMessageW(LForm->tsInput.btDownload, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([] { return VisibleBalloon() != nullptr; }, 3000));
  bool LTurnedAway = false;
  SetWindowSubclass(LForm->Handle(), &WatchTurningAway, 7, reinterpret_cast<DWORD_PTR>(&LTurnedAway));
  PumpUntil([] { return VisibleBalloon() == nullptr; }, 7000);
  RemoveWindowSubclass(LForm->Handle(), &WatchTurningAway, 7);
  EXPECT_TRUE(VisibleBalloon() != nullptr || LTurnedAway) << "the balloon went by itself";
  SendMessageW(LForm->tsInput.chkAgreeWithLicense, BM_CLICK, 0, 0);
  EXPECT_EQ(nullptr, VisibleBalloon()) << "ticking the box closes it";
}

TEST_F(WizardForm, EnterInAConsentBoxWithABoxUncheckedMovesTheFocusOn) {
  auto LForm = Open(L"TradewellSetup.exe");
  SetForegroundWindow(LForm->Handle());
  SetFocus(LForm->tsInput.chkAgreeWithLicense);
  ASSERT_EQ(LForm->tsInput.chkAgreeWithLicense, GetFocus());
  SendMessageW(LForm->tsInput.chkAgreeWithLicense, WM_CHAR, L'\r', 0);
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() != LForm->tsInput.chkAgreeWithLicense; }, 3000));
  EXPECT_EQ(LForm->tsInput.lblLicenseAgreement.Handle(), GetFocus()) << "on to the box's link";
  EXPECT_TRUE(IsWindowVisible(LForm->tsInput.btDownload));  // nothing started
  EXPECT_EQ(nullptr, VisibleBalloon());
}

// Each page starts with the focus on its first control, and Tab goes round
// its controls in reading order, the update page's link first.
TEST_F(WizardForm, FocusStartsOnEachPageAndTabGoesRoundItsControls) {
  struct TCase {
    const char* Page;
    const wchar_t* CommandLine;
    // Shows the page; null for the mode's start.
    void (*Show)(TTestForm&);
    std::vector<HWND> (*Order)(TTestForm&);
  } const LCases[] = {
      {"install start", L"TradewellSetup.exe", nullptr,
       [](TTestForm& F) {
         return std::vector<HWND>{F.tsInput.chkAgreeWithLicense, F.tsInput.lblLicenseAgreement.Handle(),
                                  F.tsInput.chkPrivacyPolicy, F.tsInput.lblPrivacyPolicy.Handle(),
                                  F.tsInput.btDownload};
       }},
      {"update start", L"TradewellSetup.exe /update http://127.0.0.1:1/p.exe 3.1.0 0", nullptr,
       [](TTestForm& F) {
         return std::vector<HWND>{F.tsUpdateBottom.btUpdateUpdateBottom.Handle(),
                                  F.tsUpdateBottom.btCancelUpdateBottom.Handle(), F.tsUpdate.llOpenReleaseNotes.Handle()};
       }},
      {"download", L"TradewellSetup.exe", [](TTestForm& F) { F.DownloadProgress(nullptr, 1000, 10); },
       [](TTestForm& F) { return std::vector<HWND>{F.tsProgress.FCancelButton.Handle()}; }},
      {"size unknown", L"TradewellSetup.exe", [](TTestForm& F) { F.DownloadProgress(nullptr, -1, 10); },
       [](TTestForm& F) { return std::vector<HWND>{F.tsProgressMarq.FCancelMargButton.Handle()}; }},
  };
  for (const TCase& LCase : LCases) {
    auto LForm = Open(LCase.CommandLine);
    SetForegroundWindow(LForm->Handle());
    if (LCase.Show) LCase.Show(*LForm);
    const std::vector<HWND> LExpected = LCase.Order(*LForm);
    EXPECT_EQ(LExpected.front(), GetFocus()) << LCase.Page;
    std::vector<HWND> LVisited;
    for (HWND LAt = GetFocus(); LVisited.size() < LExpected.size();) {
      LVisited.push_back(LAt);
      LAt = GetNextDlgTabItem(LForm->Handle(), LAt, FALSE);
    }
    EXPECT_EQ(LExpected, LVisited) << LCase.Page;
    EXPECT_EQ(LExpected.front(), GetNextDlgTabItem(LForm->Handle(), LVisited.back(), FALSE)) << LCase.Page << ": wraps";
  }
}

// Enter presses the focused button, else the page's default one; here the
// update's Cancel asks the exit question rather than starting the update.
TEST_F(WizardForm, EnterPressesTheFocusedButtonElseThePagesDefault) {
  auto LForm = Open(L"TradewellSetup.exe /update http://127.0.0.1:1/p.exe 3.1.0 0");
  SetForegroundWindow(LForm->Handle());
  EXPECT_EQ(MAKELRESULT(idBtUpdateUpdateBottom, DC_HASDEFID), SendMessageW(LForm->Handle(), DM_GETDEFID, 0, 0));
  SetFocus(LForm->tsUpdateBottom.btCancelUpdateBottom.Handle());
  std::vector<std::wstring> LQuestions;
  {
    TMessageBoxAnswerer LAnswerer(GetCurrentThreadId(), IDNO);
    PostMessageW(LForm->tsUpdateBottom.btCancelUpdateBottom.Handle(), WM_KEYDOWN, VK_RETURN, 0);
    PumpUntil([&] { return !LAnswerer.Texts().empty(); }, 10000);
    LQuestions = LAnswerer.Texts();
  }
  EXPECT_EQ(std::vector<std::wstring>{L"Are you sure you want to exit setup?"}, LQuestions);
  EXPECT_EQ(LForm->tsUpdateBottom.btCancelUpdateBottom.Handle(), GetFocus()) << "the focus comes back after the question";
}

// Esc in the wizard asks what the close box asks; Yes ends the program's loop.
TEST_F(WizardForm, EscAsksTheExitQuestion) {
  auto LForm = Open(L"TradewellSetup.exe");
  SetFocus(LForm->tsInput.chkAgreeWithLicense);
  std::vector<std::wstring> LQuestions;
  {
    TMessageBoxAnswerer LAnswerer(GetCurrentThreadId());
    PostMessageW(LForm->tsInput.chkAgreeWithLicense, WM_KEYDOWN, VK_ESCAPE, 0);
    PumpUntil([&] { return !LAnswerer.Texts().empty(); }, 10000);
    LQuestions = LAnswerer.Texts();
  }
  EXPECT_EQ(std::vector<std::wstring>{L"Are you sure you want to exit setup?"}, LQuestions);
  MSG LQuit;
  EXPECT_TRUE(PeekMessageW(&LQuit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the answer Yes ends the loop";
  EXPECT_EQ(0u, LQuit.wParam);
}

TEST_F(WizardForm, TextNextToABoxFirstHidesTheBalloonThenToggles) {
  auto LForm = Open(L"TradewellSetup.exe");
  SendMessageW(LForm->tsInput.btDownload, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([] { return VisibleBalloon() != nullptr; }, 3000));
  auto ClickLabel = [&] {
    SendMessageW(GetParent(LForm->tsInput.lblLicenseAgreement.Handle()), WM_COMMAND,
                 MAKEWPARAM(GetDlgCtrlID(LForm->tsInput.lblLicenseAgreement.Handle()), STN_CLICKED),
                 reinterpret_cast<LPARAM>(LForm->tsInput.lblLicenseAgreement.Handle()));
  };
  ClickLabel();
  EXPECT_EQ(nullptr, VisibleBalloon());
  EXPECT_EQ(BST_UNCHECKED, SendMessageW(LForm->tsInput.chkAgreeWithLicense, BM_GETCHECK, 0, 0));
  ClickLabel();
  EXPECT_EQ(BST_CHECKED, SendMessageW(LForm->tsInput.chkAgreeWithLicense, BM_GETCHECK, 0, 0));
}

TEST_F(WizardForm, KeysDoNotReachTheConsentsOnceTheProgressPageShows) {
  auto LForm = Open(L"TradewellSetup.exe");
  SetForegroundWindow(LForm->Handle());
  SetFocus(LForm->tsInput.chkAgreeWithLicense);
  ASSERT_EQ(LForm->tsInput.chkAgreeWithLicense, GetFocus());
  LForm->DownloadProgress(nullptr, 1000, 10);
  EXPECT_NE(LForm->tsInput.chkAgreeWithLicense, GetFocus());
  EXPECT_FALSE(IsChild(GetParent(LForm->tsInput.chkAgreeWithLicense), GetFocus()));
}

// Both Cancel buttons sit in the middle of the client area, measured after the
// form got its size.
TEST_F(WizardForm, CancelButtonsAreCentredOnTheClient) {
  auto LForm = Open(L"TradewellSetup.exe");
  struct TCase {
    const char* Page;
    int64_t TotalSize;
    const TButton& Button;
  };
  const TCase LCases[] = {{"known size", 1000, LForm->tsProgress.FCancelButton},
                          {"unknown size", -1, LForm->tsProgressMarq.FCancelMargButton}};
  for (const TCase& LCase : LCases) {
    LForm->DownloadProgress(nullptr, LCase.TotalSize, 10);
    ASSERT_TRUE(IsWindowVisible(LCase.Button.Handle())) << LCase.Page;
    RECT LButton;
    GetWindowRect(LCase.Button.Handle(), &LButton);
    MapWindowPoints(HWND_DESKTOP, LForm->Handle(), reinterpret_cast<POINT*>(&LButton), 2);
    const int LClientWidth = ClientSize(LForm->Handle()).cx;
    EXPECT_LE(std::abs(LButton.left + LButton.right - LClientWidth), 2)
        << LCase.Page << ": the button spans " << LButton.left << " to " << LButton.right << " of " << LClientWidth;
  }
}

// The wizard's downloader retries for 30 ticks: the countdown starts at 30 and
// runs down, with the Cancel button, then the failure shows. Ticks of 1 ms keep
// it short; at that pace a report's own dispatching may run the next tick
// inside it, so a number may show twice and the next one not at all.
TEST_F(WizardForm, RetryWindowCountsThirtyDownThenTheFailureShows) {
  auto LForm = Open(L"TradewellSetup.exe");
  LForm->Sequence().SetRetryTickInterval(1);
  MakeProgressPages(*LForm);
  TTextRecorder LShown(LForm->tsProgressMarq.lbProgressMarguee, LForm->tsProgressMarq.FCancelMargButton.Handle());
  std::vector<std::wstring> LWarnings;
  {
    TMessageBoxAnswerer LAnswerer(GetCurrentThreadId());
    LForm->DownloadAndInstall(RefusedUrl(), true);
    LWarnings = LAnswerer.Texts();
  }
  const std::vector<int> LCountdown = LShown.Countdown();
  ASSERT_GE(LCountdown.size(), 31u) << "a report for every tick of the window and the one that ends it";
  EXPECT_EQ(30, LCountdown.front()) << "the window's length";
  EXPECT_TRUE(std::is_sorted(LCountdown.rbegin(), LCountdown.rend())) << testing::PrintToString(LCountdown);
  EXPECT_GE(LCountdown.back(), 0);
  EXPECT_EQ(std::vector<std::wstring>(), LShown.CountdownWithoutButton()) << "shown without the Cancel button";
  ASSERT_EQ(1u, LWarnings.size());
  const std::wstring LTail = std::wstring(L"\r\n") + CHint;
  EXPECT_TRUE(LWarnings[0].size() > LTail.size() && LWarnings[0].ends_with(LTail)) << testing::PrintToString(LWarnings[0]);
  EXPECT_TRUE(IsWindowVisible(LForm->tsInput.btDownload)) << "back on the start page";
}

// A package the wizard refuses for what it is ends the sequence with its own
// warning and without the advice about antivirus programs; nothing runs.
TEST_F(WizardForm, RefusedPackagesWarnWithoutTheAntivirusHint) {
  const std::wstring LFixtures = BuildTreeFolder() + L"\\trust-fixtures\\";
  const struct {
    const char* Name;
    std::wstring Package;
  } LCases[] = {
      {"signed by a stranger", LFixtures + L"stranger.exe"},
      {"not signed", LFixtures + L"unsigned.exe"},
  };
  for (const auto& LCase : LCases) {
    TLoopbackHttpServer LServer;
    LServer.Answer("/setup.exe", TLoopbackAnswer::Text(200, ReadTestFile(LCase.Package), "application/octet-stream"));
    auto LForm = Open(L"TradewellSetup.exe");
    std::vector<std::wstring> LWarnings;
    {
      TMessageBoxAnswerer LAnswerer(GetCurrentThreadId());
      LForm->DownloadAndInstall(LServer.URL("/setup.exe"), true);
      LWarnings = LAnswerer.Texts();
    }
    EXPECT_EQ(std::vector<std::wstring>{L"The downloaded installer does not carry a valid signature of the publisher, "
                                        L"so it was not run."},
              LWarnings)
        << LCase.Name;
    EXPECT_EQ(1u, LServer.RequestCount()) << LCase.Name;
    EXPECT_TRUE(IsWindowVisible(LForm->tsInput.btDownload)) << LCase.Name << ": back on the start page";
  }
}

// An update's address comes from the command line: one that is not the
// publisher's download server is refused before anything is fetched.
TEST_F(WizardForm, UpdateFromAnotherServerIsRefusedBeforeAnythingIsFetched) {
  TLoopbackHttpServer LServer;
  LServer.Answer("/p.exe", TLoopbackAnswer::Text(200, "x", "application/octet-stream"));
  const std::wstring LUrl = LServer.URL("/p.exe");
  ASSERT_NE(std::wstring::npos, std::wstring(TRADEWELL_SETUP_PACKAGE_URL).find(L"127.0.0.1:"));
  ASSERT_EQ(std::wstring::npos, std::wstring(TRADEWELL_SETUP_PACKAGE_URL).find(LUrl.substr(0, LUrl.find(L"/p.exe"))))
      << "the test server must not be the build's package server";
  auto LForm = Open((L"TradewellSetup.exe /update " + LUrl + L" 3.1.0 0").c_str());
  std::vector<std::wstring> LWarnings;
  {
    TMessageBoxAnswerer LAnswerer(GetCurrentThreadId());
    SendMessageW(LForm->tsUpdateBottom.btUpdateUpdateBottom.Handle(), BM_CLICK, 0, 0);
    LWarnings = LAnswerer.Texts();
  }
  EXPECT_EQ(std::vector<std::wstring>{L"The update address is not the publisher's download server, so nothing was "
                                      L"downloaded."},
            LWarnings);
  EXPECT_EQ(0u, LServer.RequestCount());
  EXPECT_TRUE(IsWindowVisible(LForm->tsUpdateBottom.btUpdateUpdateBottom.Handle())) << "still on the update page";
}

// The install step hides the Cancel button of the indeterminate page; a later
// attempt's download has it again.
TEST_F(WizardForm, AfterAFailedInstallTheNextDownloadHasItsCancelButton) {
  TTempFolder LFolder;
  const std::wstring LProbe = LFolder.WriteFile(L"probe.exe", UnstartableProgram());
  ASSERT_TRUE(TfmBaseMainForm::IsSetupProgram(LProbe)) << "the system must take the cut file for a program";
  ASSERT_THROW(RunAndWait(L"\"" + LProbe + L"\" /VERYSILENT"), EOSError) << "and must not start it";

  TLoopbackHttpServer LServer;
  LServer.Answer("/setup.exe", TLoopbackAnswer::Text(200, UnstartableProgram(), "application/octet-stream"));
  auto LForm = Open(L"TradewellSetup.exe");
  LForm->Sequence().SetRetryTickInterval(1);
  MakeProgressPages(*LForm);
  TTextRecorder LShown(LForm->tsProgressMarq.lbProgressMarguee, LForm->tsProgressMarq.FCancelMargButton.Handle());
  std::vector<std::wstring> LWarnings;
  {
    TMessageBoxAnswerer LAnswerer(GetCurrentThreadId());
    LForm->DownloadAndInstall(LServer.URL("/setup.exe"), true);
    LWarnings = LAnswerer.Texts();
  }
  EXPECT_EQ(std::vector<std::wstring>{SystemErrorText(ERROR_BAD_EXE_FORMAT)}, LWarnings) << "the install failed, and why";
  ASSERT_FALSE(LShown.Shown.empty());
  EXPECT_EQ(L"Installing", LShown.Shown.back().Text);
  EXPECT_FALSE(LShown.Shown.back().ButtonVisible) << "the install step has no Cancel button";

  LShown.Shown.clear();
  {
    TMessageBoxAnswerer LAnswerer(GetCurrentThreadId());
    LForm->DownloadAndInstall(RefusedUrl(), true);
    LWarnings = LAnswerer.Texts();
  }
  EXPECT_EQ(1u, LWarnings.size()) << "the second attempt failed too";
  EXPECT_FALSE(LShown.Countdown().empty()) << "the second attempt's retry window";
  EXPECT_EQ(std::vector<std::wstring>(), LShown.CountdownWithoutButton()) << "shown without the Cancel button";
}

namespace {

// What a screen reader reads for AControl, which Tab need not reach.
std::wstring AccessibleName(HWND AControl) {
  IAccessible* LObject = nullptr;
  if (FAILED(AccessibleObjectFromWindow(AControl, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&LObject))))
    return L"<no object>";
  VARIANT LSelf;
  LSelf.vt = VT_I4;
  LSelf.lVal = CHILDID_SELF;
  BSTR LName = nullptr;
  std::wstring LResult;
  if (SUCCEEDED(LObject->get_accName(LSelf, &LName)) && LName) LResult = LName;
  SysFreeString(LName);
  LObject->Release();
  return LResult;
}

struct TRead {
  std::wstring Name;
  bool Link;
  bool operator==(const TRead&) const = default;
};

std::vector<TRead> Walk(HWND AForm) {
  std::vector<TRead> LResult;
  for (const TWalkedControl& LControl : WalkInTabOrder(AForm))
    LResult.push_back({LControl.Name, LControl.Role == ROLE_SYSTEM_LINK});
  return LResult;
}

void PrintTo(const TRead& ARead, std::ostream* AOut) {
  *AOut << testing::PrintToString(ARead.Name) << (ARead.Link ? " (link)" : "");
}

}  // namespace

// A screen reader tabbing through each page hears every control by its whole
// meaning: each box its sentence, each link its words as a link, the buttons
// their captions; the pictures and bars it meets on the way have names too.
TEST_F(WizardForm, ScreenReaderHearsEveryControlByName) {
  const std::wstring LLicense = L"I agree with the terms and conditions of License Agreement";
  const std::wstring LPrivacy = L"I give permission to store and process my personal data (Privacy Policy)";
  {
    auto LForm = Open(L"TradewellSetup.exe");
    const std::vector<TRead> LExpected{{LLicense, false},
                                       {L"License Agreement", true},
                                       {LPrivacy, false},
                                       {L"(Privacy Policy)", true},
                                       {L"Proceed to Installation", false}};
    EXPECT_EQ(LExpected, Walk(LForm->Handle())) << "install start";
    EXPECT_EQ(L"Tradewell for PrestaShop", AccessibleName(LForm->tsMain.iMainLogo.Handle()));
    LForm->DownloadProgress(nullptr, 1000, 10);
    EXPECT_EQ((std::vector<TRead>{{L"Cancel", false}}), Walk(LForm->Handle())) << "download";
    EXPECT_EQ(L"Download progress", AccessibleName(LForm->prMain));
    LForm->DownloadProgress(nullptr, -1, 10);
    EXPECT_EQ((std::vector<TRead>{{L"Cancel", false}}), Walk(LForm->Handle())) << "size unknown";
    EXPECT_EQ(L"Progress", AccessibleName(LForm->prMainMarquee));
    LForm->StartBannerRotation();
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(LForm->tsPromo.Handle()) != FALSE; }, 5000));
    EXPECT_EQ(L"Catalogue: edit your whole catalogue in one place", AccessibleName(LForm->tsPromo.PromoImage.Handle()));
    LForm->StopBannerRotation();
  }
  auto LForm = Open(L"TradewellSetup.exe /update http://127.0.0.1:1/p.exe 3.1.0 0");
  const std::vector<TRead> LExpected{
      {L"Click here to see what's new", true}, {L"Install (Tradewell will be closed)", false}, {L"Cancel", false}};
  EXPECT_EQ(LExpected, Walk(LForm->Handle())) << "update start";
  EXPECT_EQ(L"Tradewell for PrestaShop", AccessibleName(LForm->tsUpdate.Image2.Handle()));
}

// A missing consent is not only drawn: a screen reader in another process
// hears the balloon's text as an alert, and the focus is on the box.
TEST_F(WizardForm, MissingConsentIsHeardAsAnAlert) {
  auto LForm = Open(L"TradewellSetup.exe");
  TWinEventListener LListener;
  SendMessageW(LForm->tsInput.btDownload, BM_CLICK, 0, 0);
  const std::optional<TCaughtEvent> LAlert = LListener.WaitFor([](const TCaughtEvent& AEvent) {
    return AEvent.Event == EVENT_SYSTEM_ALERT && AEvent.Name == L"Please accept License agreement";
  });
  ASSERT_TRUE(LAlert.has_value()) << "no alert heard";
  EXPECT_EQ(ROLE_SYSTEM_ALERT, LAlert->Role);
  EXPECT_EQ(LForm->tsInput.chkAgreeWithLicense, GetFocus());
}

// The retry countdown changes every second; a screen reader is told at its
// start and every 10 seconds after (30, 20, 10 and 0), not every second.
TEST_F(WizardForm, RetryCountdownIsAnnouncedEveryTenSeconds) {
  auto LForm = Open(L"TradewellSetup.exe");
  LForm->Sequence().SetRetryTickInterval(1);
  MakeProgressPages(*LForm);
  TWinEventListener LListener;
  {
    TMessageBoxAnswerer LAnswerer(GetCurrentThreadId());
    LForm->DownloadAndInstall(RefusedUrl(), true);
  }
  const HWND LLabel = LForm->tsProgressMarq.lbProgressMarguee;
  size_t LAnnounced = 0;
  for (const TCaughtEvent& LEvent : LListener.Stop())
    if (LEvent.Event == EVENT_SYSTEM_ALERT && LEvent.Window == LLabel) ++LAnnounced;
  // At this pace a number may be skipped (see the countdown test above), the
  // last one among them.
  EXPECT_GE(LAnnounced, 3u);
  EXPECT_LE(LAnnounced, 4u);
}
