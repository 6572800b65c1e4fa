// The agreement viewer: its window over the wizard (layout, closing, the shown
// text), the built-in texts of the product, and where a showing takes its text
// from. Showings that ask a server run in a process of their own, where the
// run's texts start empty and the redirector lives on a loopback server.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "ChildChecks.h"
#include "LoopbackHttpServer.h"
#include "Q3.Classes.h"
#include "Q3.Dpi.h"
#include "Q3.Windows.h"
#include "TestNet.h"
#include "WindowRects.h"
#include "uLicenses.h"
#include "uMain.h"

namespace {

// The agreement window's parts as a user finds them.
struct TAgreementWindow {
  HWND Form = nullptr;
  HWND Panel = nullptr;
  HWND Button = nullptr;
  HWND Heading = nullptr;
  HWND Memo = nullptr;

  // The members are initialised in the order they are declared, so Panel must stay before Button,
  // which is looked up inside it. FindWindowExW searches direct children only, and with a null
  // parent it would search the desktop's windows instead.
  explicit TAgreementWindow(HWND AForm)
      : Form(AForm),
        Panel(FindWindowExW(AForm, nullptr, L"TAgreementPanel", nullptr)),
        Button(FindWindowExW(Panel, nullptr, L"Button", nullptr)),
        Heading(FindWindowExW(AForm, nullptr, L"Static", nullptr)),
        Memo(FindWindowExW(AForm, nullptr, L"Edit", nullptr)) {}
};

// The visible agreement window of this thread, or null.
HWND VisibleAgreementWindow() {
  // FindWindowW sees the top-level windows of other processes too, so the thread check keeps a
  // window of another test run from being taken for this one.
  HWND LWindow = FindWindowW(L"TAgreementForm", nullptr);
  return LWindow && IsWindowVisible(LWindow) && GetWindowThreadProcessId(LWindow, nullptr) == GetCurrentThreadId()
             ? LWindow
             : nullptr;
}

// Runs AStep once, on this thread inside the modal loop, as soon as the
// agreement window shows; AStep closes it. A timer of the thread looks for the
// window, so the step runs in whatever loop dispatches the thread's messages.
class TWhenShown {
public:
  using TStep = std::function<void(const TAgreementWindow& AWindow)>;

  // A thread timer's callback gets no pointer of ours, so Tick finds the object through the static
  // FCurrent. Only one TWhenShown may therefore live at a time. With a null window SetTimer picks
  // the id itself, and the destructor needs that returned id.
  explicit TWhenShown(TStep AStep) : FStep(std::move(AStep)) {
    FCurrent = this;
    FTimer = SetTimer(nullptr, 0, 10, &Tick);
  }
  // KillTimer does not remove WM_TIMER messages already in the queue. Clearing FCurrent makes a
  // late Tick return at once instead of using a destroyed object.
  ~TWhenShown() {
    KillTimer(nullptr, FTimer);
    FCurrent = nullptr;
  }
  // A copy would share the timer id, and the first destructor would stop the timer for both.
  TWhenShown(const TWhenShown&) = delete;
  TWhenShown& operator=(const TWhenShown&) = delete;

  // How often the window showed (and the step ran).
  int Count() const noexcept { return FCount; }

private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    HWND LWindow = VisibleAgreementWindow();
    // The steps close the window with a posted message, so it can still be visible at a later
    // tick. Remembering its handle keeps the step from running twice for one showing.
    if (!FCurrent || !LWindow || LWindow == FCurrent->FLast) return;
    // The handle and the count are stored before the step runs, so they already hold if the step
    // causes messages to be dispatched and Tick is entered again.
    FCurrent->FLast = LWindow;
    ++FCurrent->FCount;
    FCurrent->FStep(TAgreementWindow(LWindow));
  }

  static inline TWhenShown* FCurrent = nullptr;
  TStep FStep;
  UINT_PTR FTimer = 0;
  HWND FLast = nullptr;
  int FCount = 0;
};

// What a showing showed, read from its window, which is then closed with "OK".
struct TShown {
  std::wstring Caption;
  std::wstring Heading;
  std::wstring Text;
};

// AShow must block until the window closes, as a modal showing does: the probe fills LShown from
// inside that call. If no window appears, the three strings come back empty.
TShown ShowAndRead(const std::function<void()>& AShow) {
  TShown LShown;
  TWhenShown LProbe([&](const TAgreementWindow& AWindow) {
    LShown = {WindowText(AWindow.Form), WindowText(AWindow.Heading), WindowText(AWindow.Memo)};
    // The click is posted, not sent, so this step and the timer callback return first and the
    // modal loop then closes the window in its own time.
    PostMessageW(AWindow.Button, BM_CLICK, 0, 0);
  });
  AShow();
  return LShown;
}

class AgreementForm : public testing::Test {
protected:
  static void SetUpTestSuite() { InitializeProgram(); }
};

}  // namespace

TEST(AgreementPlainText, TurnsTheMarkupIntoLinesAndLeavesTheRest) {
  // The rows fix how literal the matching is. "<p>" becomes two line breaks, "</p>" vanishes, and
  // "<br/>" counts only with a blank after it, which it takes along: of two blanks one remains.
  // Capital tags stay as they are. A lone CR or LF becomes CR LF, so "\n\r" gives two breaks while
  // "\r\n" gives one.
  struct TCase {
    const wchar_t* Text;
    const wchar_t* Expected;
  } const LCases[] = {
      {L"A<p>B</p>C<br/> D", L"A\r\n\r\nBC\r\nD"},
      {L"A<br/>B", L"A<br/>B"},
      {L"A<BR/> B<P>C", L"A<BR/> B<P>C"},
      {L"<br/>  two blanks", L"\r\n two blanks"},
      {L"A\nB\rC\r\nD\n\r", L"A\r\nB\r\nC\r\nD\r\n\r\n"},
      {L"", L""},
  };
  for (const TCase& LCase : LCases)
    EXPECT_EQ(LCase.Expected, TAgreementForm::PlainText(LCase.Text)) << testing::PrintToString(LCase.Text);
}

TEST(AgreementTextFromLines, EndsEveryLineWithCRLFAndDecodesByTheMark) {
  ASSERT_EQ(1252u, GetACP()) << "the case without a mark is Windows-1252, which must be this system's ANSI code page";
  // The leading mark picks the decoding and does not appear in the result; without one the bytes
  // are ANSI, where 0x92 is U+2019. In the UTF-16 rows the same character is 19 20 in
  // little-endian and 20 19 in big-endian order. Those rows give their length, 6 and 8 bytes,
  // because a plain literal would end at its first zero byte. A last line without a break gains
  // one, but empty input stays empty.
  struct TCase {
    const char* Name;
    std::string Bytes;
    const wchar_t* Expected;
  } const LCases[] = {
      {"ANSI", "It\x92s \xA9", L"It\u2019s \u00A9\r\n"},
      {"line ends", "A\r\nB\nC\rD\r\n", L"A\r\nB\r\nC\r\nD\r\n"},
      {"empty lines", "\r\n\r\nA", L"\r\n\r\nA\r\n"},
      {"UTF-8", "\xEF\xBB\xBF\xE2\x80\x99\r\nx", L"\u2019\r\nx\r\n"},
      {"UTF-16 LE", std::string("\xFF\xFE\x19\x20\n\0", 6), L"\u2019\r\n"},
      {"UTF-16 BE", std::string("\xFE\xFF\x20\x19\0\n\0x", 8), L"\u2019\r\nx\r\n"},
      {"nothing", "", L""},
  };
  for (const TCase& LCase : LCases) EXPECT_EQ(LCase.Expected, TextFromLines(LCase.Bytes)) << LCase.Name;
}

// The same text whatever the system's ANSI code page: the suite runs again
// under other code pages (TRADEWELL_EXPECTED_ACP names the one it must be).
TEST(AgreementBuiltInText, IsTheProductsTextWithItsCharactersAboveASCII) {
  if (const char* LExpected = std::getenv("TRADEWELL_EXPECTED_ACP")) {
    ASSERT_EQ(static_cast<UINT>(std::atoi(LExpected)), GetACP()) << "the run is not on the code page it is for";
  }
  // Each row looks for a fragment somewhere in the text, chosen mostly for its characters above
  // ASCII. The second row spells the name in small letters, so the lookup must ignore case.
  struct TCase {
    const wchar_t* Name;
    const wchar_t* Expected;
  } const LCases[] = {
      {L"LicenseAgreement", L"Copyright \u00A9 Halvane. All rights reserved.\r\n"},
      {L"licenseagreement", L"back up your shop\u2019s data regularly."},
      {L"LicenseAgreement", L"provided \u201Cas is\u201D, without warranty"},
      {L"PrivacyPolicy", L"derived from your computer\u2019s hardware"},
      {L"PrivacyPolicy", L"PrestaShop (\u201Cthe Software\u201D) and"},
  };
  for (const TCase& LCase : LCases) {
    const std::wstring LText = BuiltInText(LCase.Name);
    EXPECT_NE(std::wstring::npos, LText.find(LCase.Expected)) << testing::PrintToString(LCase.Name);
    EXPECT_TRUE(LText.ends_with(L".\r\n")) << testing::PrintToString(LCase.Name);
    // PlainText rewrites lone CR or LF and the tags it knows, so a text that passes through it
    // unchanged holds none of them.
    EXPECT_EQ(TAgreementForm::PlainText(LText), LText) << "only CR LF breaks, no markup";
  }
  // An unknown name must throw; an empty text would reach the user as a blank agreement.
  EXPECT_THROW(BuiltInText(L"NoSuchAgreement"), EResNotFound);
}

// At 96 dpi, over the wizard: the table's sizes, laid out again when sized.
TEST_F(AgreementForm, LaysOutItsPartsOverTheWizardAndAgainWhenSized) {
  ASSERT_EQ(96, GetDeviceCaps(TScopedWindowDC(nullptr).Get(), LOGPIXELSY)) << "the sizes are those of 96 dpi";
  TfmMain LWizard;
  LWizard.Create(TMICommandLine::FromCommandLine(L"TradewellSetup.exe"));
  LWizard.Show();
  // ShowAgreement takes no owner, so the checks on owner, centring and disabling below rest on the
  // wizard being the application's main form.
  ASSERT_EQ(LWizard.Handle(), ApplicationMainForm());

  struct TLayout {
    RECT Window, Panel, Button, Heading, Memo;
  };
  // The window is measured in screen coordinates and each part in those of its own parent, so the
  // button's rectangle is relative to the panel, not to the form.
  auto Measure = [](const TAgreementWindow& AWindow) {
    TLayout LLayout;
    GetWindowRect(AWindow.Form, &LLayout.Window);
    LLayout.Panel = RectInParent(AWindow.Panel);
    LLayout.Button = RectInParent(AWindow.Button);
    LLayout.Heading = RectInParent(AWindow.Heading);
    LLayout.Memo = RectInParent(AWindow.Memo);
    return LLayout;
  };
  // For a client area of 800 x 600 this gives the panel {0, 523, 800, 600}, the button {685, 20,
  // 760, 57} inside it, the heading {40, 20, 760, 47} and the memo {40, 70, 760, 503}. The memo
  // thus ends 20 above the panel, and only the memo grows with the height.
  auto Expected = [](const RECT& AWindow, const RECT& AClient) {
    const int W = AClient.right, H = AClient.bottom;
    return TLayout{AWindow, {0, H - 77, W, H}, {W - 115, 20, W - 40, 57}, {40, 20, W - 40, 47},
                   {40, 70, W - 40, H - 97}};
  };
  // The step only records what it sees, and the checks run after the window has closed. An
  // assertion that failed inside the step would return before the click and leave the modal loop
  // running.
  struct TSeen {
    TLayout Layout, Expected, Sized, SizedExpected;
    DWORD Style, MemoStyle, ExStyle;
    HWND Owner;
    bool WizardEnabled;
    COLORREF PanelPixel;
    std::wstring Caption, Heading, Button, Text;
  } LSeen{};
  TWhenShown LProbe([&](const TAgreementWindow& AWindow) {
    RECT LWindow, LClient;
    GetWindowRect(AWindow.Form, &LWindow);
    GetClientRect(AWindow.Form, &LClient);
    LSeen.Layout = Measure(AWindow);
    // Left and top are taken from the window itself, so this comparison checks its size alone. Its
    // position is checked further down, against the wizard.
    LSeen.Expected = Expected({LWindow.left, LWindow.top, LWindow.left + 800, LWindow.top + 700}, LClient);
    LSeen.Style = static_cast<DWORD>(GetWindowLongPtrW(AWindow.Form, GWL_STYLE));
    LSeen.ExStyle = static_cast<DWORD>(GetWindowLongPtrW(AWindow.Form, GWL_EXSTYLE));
    LSeen.MemoStyle = static_cast<DWORD>(GetWindowLongPtrW(AWindow.Memo, GWL_STYLE));
    LSeen.Owner = GetWindow(AWindow.Form, GW_OWNER);
    // This has to be read while the agreement is open, because the wizard is enabled again once
    // the showing ends.
    LSeen.WizardEnabled = IsWindowEnabled(LSeen.Owner) != FALSE;
    LSeen.Caption = WindowText(AWindow.Form);
    LSeen.Heading = WindowText(AWindow.Heading);
    LSeen.Button = WindowText(AWindow.Button);
    LSeen.Text = WindowText(AWindow.Memo);
    {
      TScopedWindowDC LScreen(nullptr);
      TScopedMemoryDC LDC(CreateCompatibleDC(LScreen.Get()));
      // The bitmap is made from the screen's device context because a new memory context holds a
      // monochrome bitmap, and one compatible with that would lose the colour.
      TScopedGdiObject LBitmap(CreateCompatibleBitmap(LScreen.Get(), 16, 16));
      const HGDIOBJ LOld = SelectObject(LDC.Get(), LBitmap.Get());
      SendMessageW(AWindow.Panel, WM_ERASEBKGND, reinterpret_cast<WPARAM>(LDC.Get()), 0);
      LSeen.PanelPixel = GetPixel(LDC.Get(), 8, 8);
      // A bitmap cannot be deleted while it is selected, and LBitmap is destroyed before LDC, so
      // the old one goes back in first.
      SelectObject(LDC.Get(), LOld);
    }
    // SWP_NOMOVE makes the two zeros meaningless and keeps the position. The window handles its
    // new size before SetWindowPos returns, so the parts can be measured straight away.
    SetWindowPos(AWindow.Form, nullptr, 0, 0, 1000, 600, SWP_NOMOVE | SWP_NOZORDER);
    GetWindowRect(AWindow.Form, &LWindow);
    GetClientRect(AWindow.Form, &LClient);
    LSeen.Sized = Measure(AWindow);
    LSeen.SizedExpected = Expected({LWindow.left, LWindow.top, LWindow.left + 1000, LWindow.top + 600}, LClient);
    PostMessageW(AWindow.Button, BM_CLICK, 0, 0);
  });
  TAgreementForm::ShowAgreement(L"License Agreement", L"Terms<p>First</p>Second<br/> Third");

  // This has to stop the test: had the window not shown, the actual and the expected rectangles
  // would both still be zero and compare equal.
  ASSERT_EQ(1, LProbe.Count());
  const std::pair<const char*, std::pair<RECT, RECT>> LParts[] = {
      {"window", {LSeen.Layout.Window, LSeen.Expected.Window}},
      {"panel", {LSeen.Layout.Panel, LSeen.Expected.Panel}},
      {"button in the panel", {LSeen.Layout.Button, LSeen.Expected.Button}},
      {"heading", {LSeen.Layout.Heading, LSeen.Expected.Heading}},
      {"memo", {LSeen.Layout.Memo, LSeen.Expected.Memo}},
      {"sized window", {LSeen.Sized.Window, LSeen.SizedExpected.Window}},
      {"sized panel", {LSeen.Sized.Panel, LSeen.SizedExpected.Panel}},
      {"sized button", {LSeen.Sized.Button, LSeen.SizedExpected.Button}},
      {"sized heading", {LSeen.Sized.Heading, LSeen.SizedExpected.Heading}},
      {"sized memo", {LSeen.Sized.Memo, LSeen.SizedExpected.Memo}},
  };
  for (const auto& [LName, LRects] : LParts)
    EXPECT_TRUE(EqualRect(&LRects.first, &LRects.second))
        << LName << ": " << RectText(LRects.first) << ", expected " << RectText(LRects.second);

  RECT LWizardRect;
  GetWindowRect(LWizard.Handle(), &LWizardRect);
  const RECT& LShownRect = LSeen.Layout.Window;
  // Left plus right is twice the centre, which avoids halves. The 1 allows for rounding: a wizard
  // from 0 to 501 has the sum 501, and a window 800 wide placed at -150 has 500.
  EXPECT_LE(std::abs((LShownRect.left + LShownRect.right) - (LWizardRect.left + LWizardRect.right)), 1)
      << "centred on the wizard";
  EXPECT_LE(std::abs((LShownRect.top + LShownRect.bottom) - (LWizardRect.top + LWizardRect.bottom)), 1)
      << "centred on the wizard";
  EXPECT_EQ(LWizard.Handle(), LSeen.Owner);
  EXPECT_FALSE(LSeen.WizardEnabled) << "the wizard takes no input while the agreement shows";
  EXPECT_TRUE(IsWindowEnabled(LWizard.Handle())) << "and takes it again afterwards";
  // The mask also holds WS_MINIMIZEBOX, which the expected value lacks, so the check fails if the
  // window has a minimise box.
  EXPECT_EQ(static_cast<DWORD>(WS_THICKFRAME | WS_SYSMENU | WS_MAXIMIZEBOX),
            LSeen.Style & (WS_THICKFRAME | WS_SYSMENU | WS_MAXIMIZEBOX | WS_MINIMIZEBOX));
  EXPECT_TRUE(LSeen.ExStyle & WS_EX_COMPOSITED) << "double-buffered";
  // WS_HSCROLL and ES_AUTOHSCROLL are in the mask but not in the expected value. A multiline edit
  // control wraps its words only when it has neither.
  EXPECT_EQ(static_cast<DWORD>(ES_MULTILINE | ES_READONLY | WS_VSCROLL),
            LSeen.MemoStyle & (ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL | ES_AUTOHSCROLL))
      << "read-only, scrolls vertically, wraps its words";
  EXPECT_EQ(RGB(243, 246, 249), LSeen.PanelPixel);
  EXPECT_EQ(L"License Agreement", LSeen.Caption);
  EXPECT_EQ(L"License Agreement", LSeen.Heading);
  EXPECT_EQ(L"OK", LSeen.Button);
  EXPECT_EQ(L"Terms\r\n\r\nFirstSecond\r\nThird", LSeen.Text);
  EXPECT_EQ(nullptr, VisibleAgreementWindow());
}

// The design size at the wizard's DPI, shrunk to the work area of the wizard's
// monitor where it is larger: the window, its text and "OK" lie inside that
// work area. CTest runs this once more at 150 % and at 125 % on a 1366 x 768
// screen, where the design size is too tall.
TEST_F(AgreementForm, FitsTheWorkAreaOfTheWizardsMonitor) {
  TfmMain LWizard;
  LWizard.Create(TMICommandLine::FromCommandLine(L"TradewellSetup.exe"));
  LWizard.Show();
  const int LDpi = DpiOfWindow(LWizard.Handle());
  if (const char* LExpected = std::getenv("TRADEWELL_EXPECTED_DPI")) {
    ASSERT_EQ(std::atoi(LExpected), LDpi) << "the run is not at the DPI it is for";
  }
  MONITORINFO LMonitor{};
  // GetMonitorInfoW fails unless cbSize is set beforehand.
  LMonitor.cbSize = sizeof(LMonitor);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(LWizard.Handle(), MONITOR_DEFAULTTONEAREST), &LMonitor));
  const RECT LWork = LMonitor.rcWork;

  RECT LWindow{}, LButton{}, LMemo{};
  TWhenShown LProbe([&](const TAgreementWindow& AWindow) {
    GetWindowRect(AWindow.Form, &LWindow);
    GetWindowRect(AWindow.Button, &LButton);
    GetWindowRect(AWindow.Memo, &LMemo);
    PostMessageW(AWindow.Button, BM_CLICK, 0, 0);
  });
  TAgreementForm::ShowAgreement(L"License Agreement", BuiltInText(L"LicenseAgreement"));

  ASSERT_EQ(1, LProbe.Count());
  // At 144 dpi the design size is 1200 x 1050. On a 1366 x 768 screen the width fits and stays,
  // while the height is cut to that of the work area.
  const SIZE LExpected{std::min<LONG>(ScaleForDpi(800, LDpi), LWork.right - LWork.left),
                       std::min<LONG>(ScaleForDpi(700, LDpi), LWork.bottom - LWork.top)};
  const std::string LWhere = "work area " + RectText(LWork) + ", window " + RectText(LWindow) + ", OK " +
                             RectText(LButton) + ", text " + RectText(LMemo) + " at " + std::to_string(LDpi) + " dpi";
  EXPECT_EQ(LExpected.cx, LWindow.right - LWindow.left) << LWhere;
  EXPECT_EQ(LExpected.cy, LWindow.bottom - LWindow.top) << LWhere;
  RECT LUnion;
  for (const RECT& LPart : {LWindow, LButton, LMemo}) {
    // The union equals the work area only if the part lies wholly inside it: a part reaching down
    // to 800 would stretch a work area that ends at 768.
    UnionRect(&LUnion, &LWork, &LPart);
    EXPECT_TRUE(EqualRect(&LUnion, &LWork)) << "outside the work area: " << LWhere;
  }
  // UnionRect ignores an empty rectangle, so a button squeezed to no height would pass the loop
  // above. This check and the next catch that for the button and the text.
  EXPECT_GT(LButton.bottom - LButton.top, 0) << LWhere;
  EXPECT_GT(LMemo.bottom - LMemo.top, ScaleForDpi(100, LDpi)) << "too little of the text shows: " << LWhere;
  // Both rectangles come from GetWindowRect and so are in screen coordinates, which makes them
  // comparable although the button sits in the panel.
  EXPECT_LE(LMemo.bottom, LButton.top) << "the text runs under OK: " << LWhere;
}

// Every way of closing the window ends the showing; each works as "OK".
TEST_F(AgreementForm, ClosesByOKTheCloseBoxEnterAndEsc) {
  // The keys are posted straight to a control, so the test does not depend on which one has the
  // focus. Enter goes to the button and Esc to the text, and the showing must end from either
  // place.
  struct TCase {
    const char* Name;
    void (*Close)(const TAgreementWindow& AWindow);
  } const LCases[] = {
      {"OK", [](const TAgreementWindow& AWindow) { PostMessageW(AWindow.Button, BM_CLICK, 0, 0); }},
      {"close box",
       [](const TAgreementWindow& AWindow) { PostMessageW(AWindow.Form, WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"Enter", [](const TAgreementWindow& AWindow) { PostMessageW(AWindow.Button, WM_KEYDOWN, VK_RETURN, 0); }},
      {"Esc in the text", [](const TAgreementWindow& AWindow) { PostMessageW(AWindow.Memo, WM_KEYDOWN, VK_ESCAPE, 0); }},
  };
  for (const TCase& LCase : LCases) {
    // A new probe for each row starts with a count of zero and no remembered window, so a handle
    // that Windows uses again is not mistaken for the window already seen.
    TWhenShown LProbe([&](const TAgreementWindow& AWindow) { LCase.Close(AWindow); });
    TAgreementForm::ShowAgreement(L"Privacy Policy", L"Text");
    EXPECT_EQ(1, LProbe.Count()) << LCase.Name;
    EXPECT_EQ(nullptr, VisibleAgreementWindow()) << LCase.Name;
  }
}

// ---------------------------------------------------------------------------
// Showings that ask the server, each in a process of its own

namespace {

// The redirector's host in a child process: the loopback server's address.
std::wstring GProductUrl;

// GetProductUrl reads the global each time it is called, so StartChild can register the class
// first and fill in the address afterwards.
class TLoopbackProductEnvironment : public TMIEnvironment {
public:
  std::wstring GetProductUrl() const override { return GProductUrl; }
};

// The whole target, path and query, is compared with what the server received. The servers below
// answer by path alone, so a wrong action would still get its answer and show up only in this
// comparison.
constexpr char CLicenseTarget[] =
    "/kv_redirector.php?product_code=prestashop_tradewell&action=get_license_agreement_page";
constexpr char CPrivacyTarget[] = "/kv_redirector.php?product_code=prestashop_tradewell&action=get_privacy_policy_page";

// The start of a child: the product's modules, the redirector on AServer (or,
// without one, on a port where nothing listens).
void StartChild(const TLoopbackHttpServer* AServer) {
  InitializeProgram();
  RegisterEnvironmentClass(EnvironmentClassOf<TLoopbackProductEnvironment>());
  GProductUrl = AServer ? AServer->URL("") : L"http://127.0.0.1:" + std::to_wstring(UnusedLoopbackPort());
}

struct TAnswerCase {
  const char* Name;
  // Null: no server listens.
  std::function<TLoopbackAnswer()> Answer;
  // Empty: the built-in License Agreement.
  std::wstring Expected;
};

// googletest finds this by the argument's type and prints the name of a failing case instead of
// its raw bytes.
void PrintTo(const TAnswerCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

using TLicensesAnswerDeathTest = testing::TestWithParam<TAnswerCase>;

// The first showing shows what the answer gives, the second the same without
// asking again.
int ShowTwiceChild(const TAnswerCase& ACase) {
  // Results in the child reach the parent only through the exit code, so the checks are collected
  // here and not made with the EXPECT macros.
  TChildChecks LChecks;
  // The pointer stays null in the case without a server, and StartChild then picks a port where
  // nobody listens. Otherwise the server lives to the end of the function, past both showings.
  std::unique_ptr<TLoopbackHttpServer> LServer;
  if (ACase.Answer) {
    LServer = std::make_unique<TLoopbackHttpServer>();
    LServer->Answer("/kv_redirector.php", ACase.Answer());
  }
  StartChild(LServer.get());
  const std::wstring LExpected = ACase.Expected.empty() ? BuiltInText(L"LicenseAgreement") : ACase.Expected;
  for (int LShowing = 1; LShowing <= 2; ++LShowing) {
    const TShown LShown = ShowAndRead(&TLicenses::ShowLicenseAgreement);
    LChecks.Expect(LShown.Caption == L"License Agreement" && LShown.Heading == L"License Agreement",
                   "caption and heading");
    LChecks.Expect(LShown.Text == LExpected, LShowing == 1 ? "the first showing's text" : "the second showing's text");
  }
  if (LServer) {
    const auto LRequests = LServer->Requests();
    // This holds for the fallback rows as well: after a blank or refused text the second showing
    // must use what the first one settled on and not try the server again.
    LChecks.Expect(LRequests.size() == 1, "one request in two showings");
    // The emptiness test comes first, so a missing request is a failed check and not a read past
    // the end of the list.
    LChecks.Expect(!LRequests.empty() && LRequests[0].Method == "GET" && LRequests[0].Target == CLicenseTarget,
                   "a GET of the redirector's License Agreement");
  }
  return LChecks.ExitCode();
}

}  // namespace

TEST_P(TLicensesAnswerDeathTest, ShowsTheAnswerOrTheBuiltInTextAndAsksOnce) {
  // On Windows googletest starts the test program again for this statement, so the code under test
  // begins with fresh globals. ExitProcess hands over the result of the checks, and the parent
  // accepts only 0.
  EXPECT_EXIT(ExitProcess(static_cast<UINT>(ShowTwiceChild(GetParam()))), testing::ExitedWithCode(0), "");
}

// Only the first row has usable text, and its bytes C3 A9 show that an answer without a mark is
// read as UTF-8. MaxServerTextSize + 1 is the smallest answer over the bound: it is dropped as a
// whole, not cut. The last row has no answer function, so no server is started.
INSTANTIATE_TEST_SUITE_P(
    Answers, TLicensesAnswerDeathTest,
    testing::Values(
        TAnswerCase{"ServerText", [] { return TLoopbackAnswer::Text(200, "Terms<p>One</p>Two<br/> \xC3\xA9"); },
                    L"Terms\r\n\r\nOneTwo\r\n\u00E9"},
        TAnswerCase{"Blank", [] { return TLoopbackAnswer::Text(200, " \r\n\t \r\n"); }, L""},
        TAnswerCase{"Empty", [] { return TLoopbackAnswer::Text(200, ""); }, L""},
        TAnswerCase{"EmptyNotFound", [] { return TLoopbackAnswer::Text(404, ""); }, L""},
        TAnswerCase{"LongerThanTheBound", [] { return TLoopbackAnswer::Generated(TLicenses::MaxServerTextSize + 1); },
                    L""},
        TAnswerCase{"Refused", nullptr, L""}),
    [](const testing::TestParamInfo<TAnswerCase>& AInfo) { return std::string(AInfo.param.Name); });

namespace {

// A row ties together what belongs to one document, so a mix-up between the two shows as a wrong
// caption, a wrong request or the other document's text.
struct TDocumentCase {
  const char* Name;
  void (*Show)();
  const wchar_t* Caption;
  const char* Target;
  const wchar_t* ResourceName;
};

void PrintTo(const TDocumentCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

using TLicensesDocumentDeathTest = testing::TestWithParam<TDocumentCase>;

// Each document asks its own action; a blank answer gives its own built-in text.
int DocumentChild(const TDocumentCase& ACase) {
  TChildChecks LChecks;
  TLoopbackHttpServer LServer;
  // The answer is only a line break, which counts as blank, so the showing has to fall back to the
  // built-in text. It is given for either action, and the target is checked separately below.
  LServer.Answer("/kv_redirector.php", TLoopbackAnswer::Text(200, "\r\n"));
  StartChild(&LServer);
  const TShown LShown = ShowAndRead(ACase.Show);
  LChecks.Expect(LShown.Caption == ACase.Caption && LShown.Heading == ACase.Caption, "caption and heading");
  LChecks.Expect(LShown.Text == BuiltInText(ACase.ResourceName), "the document's built-in text");
  const auto LRequests = LServer.Requests();
  LChecks.Expect(LRequests.size() == 1 && LRequests[0].Target == ACase.Target, "the document's action");
  return LChecks.ExitCode();
}

}  // namespace

TEST_P(TLicensesDocumentDeathTest, AsksItsActionAndFallsBackToItsOwnText) {
  EXPECT_EXIT(ExitProcess(static_cast<UINT>(DocumentChild(GetParam()))), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Documents, TLicensesDocumentDeathTest,
    testing::Values(TDocumentCase{"LicenseAgreement", &TLicenses::ShowLicenseAgreement, L"License Agreement",
                                  CLicenseTarget, L"LicenseAgreement"},
                    TDocumentCase{"PrivacyPolicy", &TLicenses::ShowPrivacyPolicy, L"Privacy Policy", CPrivacyTarget,
                                  L"PrivacyPolicy"}),
    [](const testing::TestParamInfo<TDocumentCase>& AInfo) { return std::string(AInfo.param.Name); });

namespace {

// What a timer saw while the server took its time.
struct TDuringFetch {
  const TLoopbackHttpServer* Server = nullptr;
  bool Ticked = false;
  bool WaitCursor = false;
  size_t RequestsAfterShowings = 0;
};
// The timer callback has no parameter for a context, so the child and the callback share this
// global. Both run on the same thread, so it needs no lock.
TDuringFetch GDuringFetch;

// Once the request is out and before the window shows: the cursor, and both
// showings asked for again.
void CALLBACK DuringFetchTick(HWND, UINT, UINT_PTR AId, DWORD) {
  // Ticks before the request reaches the server, or after the window shows, do nothing. If no tick
  // falls in between, Ticked stays false and the child reports it.
  if (GDuringFetch.Server->RequestCount() == 0 || VisibleAgreementWindow()) return;
  // The timer stops before the showings are asked for, so that messages dispatched inside them
  // could not bring this function in a second time.
  KillTimer(nullptr, AId);
  GDuringFetch.Ticked = true;
  // LoadCursorW returns the same shared handle for a system cursor each time, so comparing handles
  // is enough.
  GDuringFetch.WaitCursor = GetCursor() == LoadCursorW(nullptr, IDC_WAIT);
  // These calls run inside the first showing, whose fetch is dispatching this timer. They must
  // return at once, with no window and no request; the count read after them would otherwise rise
  // above 1.
  TLicenses::ShowLicenseAgreement();
  TLicenses::ShowPrivacyPolicy();
  GDuringFetch.RequestsAfterShowings = GDuringFetch.Server->RequestCount();
}

// While the server takes its time: the thread dispatches its messages, the
// wait cursor shows, and showings asked for meanwhile do nothing.
int SlowAnswerChild() {
  TChildChecks LChecks;
  TLoopbackHttpServer LServer;
  // The delay of 1500 ms leaves room for many 10 ms ticks between the arrival of the request and
  // the answer.
  LServer.Answer("/kv_redirector.php", TLoopbackAnswer::Text(200, "Late text").SetHeaderDelay(1500));
  StartChild(&LServer);
  // The pointer must be set before the timer starts, because the tick uses it without a null
  // check.
  GDuringFetch.Server = &LServer;
  SetTimer(nullptr, 0, 10, &DuringFetchTick);
  const TShown LShown = ShowAndRead(&TLicenses::ShowLicenseAgreement);
  LChecks.Expect(GDuringFetch.Ticked, "messages were dispatched during the fetch");
  LChecks.Expect(GDuringFetch.WaitCursor, "the wait cursor showed during the fetch");
  LChecks.Expect(GDuringFetch.RequestsAfterShowings == 1, "the showings asked for during the fetch asked nothing");
  LChecks.Expect(LShown.Text == L"Late text", "the late answer is shown");
  // Counted again after the window has closed, so a showing that was merely put off until the
  // fetch ended would be noticed too.
  LChecks.Expect(LServer.RequestCount() == 1, "one request in all");
  return LChecks.ExitCode();
}

}  // namespace

TEST(TLicensesDeathTest, FetchKeepsTheWizardDispatchingAndIgnoresShowingsMeanwhile) {
  EXPECT_EXIT(ExitProcess(static_cast<UINT>(SlowAnswerChild())), testing::ExitedWithCode(0), "");
}
