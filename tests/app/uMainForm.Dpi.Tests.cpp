// The wizard form at its window's DPI: client sizes, fonts, pictures, and
// labels whose texts fit. The shared prefix runs at 96 dpi; a CTest entry runs
// WizardDpi.PagesAtTheSystemDpi once more in a prefix at 144 dpi
// (tests/support/on-screen.sh), with TRADEWELL_EXPECTED_DPI=144.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Q3.Classes.h"
#include "Q3.Dpi.h"
#include "Q3.Graphics.h"
#include "PixelCanvas.h"
#include "Q3.Windows.h"
#include "TestNet.h"
#include "WindowRects.h"
#include "uMain.h"

namespace {

class TDpiTestForm : public TfmMain {
public:
  using TfmBaseMainForm::tsMain;
  using TfmBaseMainForm::tsPromo;
};

std::wstring ClassOf(HWND AWnd) {
  wchar_t LClass[32] = {};
  GetClassNameW(AWnd, LClass, 32);
  return LClass;
}

// What a sentence control shows: its text without the link's markup.
std::wstring ShownText(HWND ALabel) {
  std::wstring LText = WindowText(ALabel);
  if (ClassOf(ALabel) != L"Q3LinkLabel") return LText;
  for (const wchar_t* LMark : {L"<a>", L"</a>"})
    for (size_t LAt; (LAt = LText.find(LMark)) != std::wstring::npos;) LText.erase(LAt, wcslen(LMark));
  return LText;
}

SIZE ClientSize(HWND AWnd) {
  RECT LRect;
  GetClientRect(AWnd, &LRect);
  return {LRect.right, LRect.bottom};
}

// The labels (static controls with a text) that show in AForm now.
std::vector<HWND> VisibleLabels(HWND AForm) {
  std::vector<HWND> LLabels;
  for (HWND LChild : ChildWindows(AForm)) {
    const std::wstring LClass = ClassOf(LChild);
    if (IsWindowVisible(LChild) && (_wcsicmp(LClass.c_str(), L"Static") == 0 || LClass == L"Q3LinkLabel") &&
        !WindowText(LChild).empty())
      LLabels.push_back(LChild);
  }
  return LLabels;
}

// What is wrong with the labels that show in AForm: each one whose text, drawn
// as a static control draws it (its font, wrapped unless its style keeps it on
// one line), needs more room than its window has, and each two on one page
// that overlap. Empty when every text shows whole.
std::vector<std::string> LabelFaults(HWND AForm) {
  std::vector<std::string> LFaults;
  const std::vector<HWND> LLabels = VisibleLabels(AForm);
  for (HWND LLabel : LLabels) {
    const std::wstring LText = ShownText(LLabel);
    // A sentence control wraps, and keeps a pixel on either side for the
    // focus rectangle around its link.
    const bool LSentence = ClassOf(LLabel) == L"Q3LinkLabel";
    const LONG_PTR LStyle = LSentence ? SS_LEFT | SS_NOPREFIX : GetWindowLongPtrW(LLabel, GWL_STYLE);
    const LONG_PTR LType = LStyle & SS_TYPEMASK;
    const bool LWraps = LType == SS_LEFT || LType == SS_CENTER || LType == SS_RIGHT;
    RECT LClient;
    GetClientRect(LLabel, &LClient);
    if (LSentence) LClient.right -= 2;
    TScopedWindowDC LDC(LLabel);
    TScopedSelection LFont(LDC.Get(), reinterpret_cast<HGDIOBJ>(SendMessageW(LLabel, WM_GETFONT, 0, 0)));
    RECT LNeeded{0, 0, LClient.right, 0};
    DrawTextW(LDC.Get(), LText.c_str(), static_cast<int>(LText.size()), &LNeeded,
              DT_CALCRECT | DT_EXPANDTABS | (LWraps ? DT_WORDBREAK : DT_SINGLELINE) |
                  ((LStyle & SS_NOPREFIX) ? DT_NOPREFIX : 0));
    if (LNeeded.right > LClient.right || LNeeded.bottom > LClient.bottom)
      LFaults.push_back("\"" + Narrow(LText) + "\" needs " + std::to_string(LNeeded.right) + " x " +
                        std::to_string(LNeeded.bottom) + ", has " + std::to_string(LClient.right) + " x " +
                        std::to_string(LClient.bottom));
    for (HWND LOther : LLabels) {
      RECT LCommon, LA = RectInParent(LLabel), LB = RectInParent(LOther);
      if (LOther < LLabel && GetParent(LOther) == GetParent(LLabel) && IntersectRect(&LCommon, &LA, &LB))
        LFaults.push_back("\"" + Narrow(LText) + "\" at " + RectText(LA) + " overlaps \"" + Narrow(ShownText(LOther)) +
                          "\" at " + RectText(LB));
    }
  }
  return LFaults;
}

class WizardDpi : public testing::Test {
protected:
  static void SetUpTestSuite() { InitializeProgram(); }
  static std::unique_ptr<TDpiTestForm> Open(const wchar_t* ACommandLine) {
    auto LForm = std::make_unique<TDpiTestForm>();
    LForm->Create(TMICommandLine::FromCommandLine(ACommandLine));
    LForm->Show();
    // The logos come from the message loop, after the first paint.
    ProcessMessages();
    return LForm;
  }
};

// The client sizes the design gives at each DPI the suites run at.
struct TDpiSizes {
  int Dpi;
  int Width;
  int InstallStart;
  int UpdateStart;
  int BannerAndProgress;
};
constexpr TDpiSizes CSizes[] = {{96, 634, 470, 233, 292}, {144, 951, 705, 349, 439}};

constexpr wchar_t CInstall[] = L"TradewellSetup.exe";
constexpr wchar_t CUpdate[] = L"TradewellSetup.exe /update http://127.0.0.1:1/p.exe 3.1.0 0";

}  // namespace

// In each state of the wizard the client has the design's size at the
// window's DPI and every label shows its whole text.
TEST_F(WizardDpi, PagesAtTheSystemDpi) {
  struct TState {
    const char* Name;
    const wchar_t* CommandLine;
    void (*Enter)(TDpiTestForm& AForm);
    // The client height of the state, or null where the design fixes none.
    int TDpiSizes::*Height;
  };
  const TState LStates[] = {
      {"install start", CInstall, [](TDpiTestForm&) {}, &TDpiSizes::InstallStart},
      {"update start", CUpdate, [](TDpiTestForm&) {}, &TDpiSizes::UpdateStart},
      {"banner and progress", CInstall,
       [](TDpiTestForm& AForm) {
         AForm.DownloadProgress(nullptr, 1000, 250);
         AForm.ShowTopPage(AForm.tsPromo);
       },
       &TDpiSizes::BannerAndProgress},
      {"retry countdown", CInstall, [](TDpiTestForm& AForm) { AForm.DownloadProgress(nullptr, -1, -1); }, nullptr},
      {"installing", CInstall,
       [](TDpiTestForm& AForm) {
         AForm.DownloadProgress(nullptr, -1, 10);
         AForm.SetProgressText(L"Installing");
       },
       nullptr},
  };
  for (const TState& LState : LStates) {
    SCOPED_TRACE(LState.Name);
    auto LForm = Open(LState.CommandLine);
    const int LDpi = DpiOfWindow(LForm->Handle());
    if (const char* LExpected = std::getenv("TRADEWELL_EXPECTED_DPI")) {
      ASSERT_EQ(std::atoi(LExpected), LDpi);
    }
    const TDpiSizes* LSizes = nullptr;
    for (const TDpiSizes& LRow : CSizes)
      if (LRow.Dpi == LDpi) LSizes = &LRow;
    ASSERT_NE(nullptr, LSizes) << "no sizes for " << LDpi << " dpi";
    LState.Enter(*LForm);
    const SIZE LClient = ClientSize(LForm->Handle());
    EXPECT_EQ(LSizes->Width, LClient.cx);
    if (LState.Height) {
      EXPECT_EQ(LSizes->*LState.Height, LClient.cy);
    }
    EXPECT_EQ(std::vector<std::string>(), LabelFaults(LForm->Handle()));
  }
}

// WM_DPICHANGED, as Windows sends it when the window moves to a monitor of
// another DPI: the window takes the suggested place and the client the size
// of the new DPI, with fonts and pictures to match and every text whole.
TEST_F(WizardDpi, DpiChangeScalesTheForm) {
  auto LForm = Open(CInstall);
  struct TCase {
    int Dpi;
    SIZE Client;
    LONG HeaderFontHeight;
    SIZE Logo;
  } const LCases[] = {{144, {951, 705}, -34, {258, 75}}, {96, {634, 470}, -23, {172, 50}}};
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(testing::Message() << LCase.Dpi << " dpi");
    RECT LSuggested{120, 90, 120 + 700, 90 + 500};
    SendMessageW(LForm->Handle(), WM_DPICHANGED, MAKEWPARAM(LCase.Dpi, LCase.Dpi),
                 reinterpret_cast<LPARAM>(&LSuggested));
    const SIZE LClient = ClientSize(LForm->Handle());
    EXPECT_EQ(LCase.Client.cx, LClient.cx);
    EXPECT_EQ(LCase.Client.cy, LClient.cy);
    RECT LWindow;
    GetWindowRect(LForm->Handle(), &LWindow);
    EXPECT_EQ(LSuggested.left, LWindow.left);
    EXPECT_EQ(LSuggested.top, LWindow.top);
    LOGFONTW LFont{};
    GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(LForm->tsMain.lbHeader, WM_GETFONT, 0, 0)), sizeof(LFont), &LFont);
    EXPECT_EQ(LCase.HeaderFontHeight, LFont.lfHeight);
    EXPECT_EQ(LCase.Logo.cx, LForm->tsMain.iMainLogo.ShownPicture().Width());
    EXPECT_EQ(LCase.Logo.cy, LForm->tsMain.iMainLogo.ShownPicture().Height());
    EXPECT_EQ(std::vector<std::string>(), LabelFaults(LForm->Handle()));
  }
  EXPECT_EQ(LForm->tsMain.iMainLogo.Picture().Pixels(), LForm->tsMain.iMainLogo.ShownPicture().Pixels()) << "exact at 96 dpi";
}

namespace {

// What the screen shows around AControl (a few pixels beyond its edges, where
// a focus ring lies), repainted first.
std::vector<COLORREF> ShownAround(HWND AForm, HWND AControl) {
  RedrawWindow(AForm, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // Read from the window's own pixels, whether or not the screen shows them yet.
  RECT LRect, LWindow;
  GetWindowRect(AControl, &LRect);
  GetWindowRect(AForm, &LWindow);
  const int LMargin = ScaleForDpi(4, DpiOfWindow(AForm));
  InflateRect(&LRect, LMargin, LMargin);
  TPixelCanvas LCanvas(LRect.right - LRect.left, LRect.bottom - LRect.top);
  TScopedWindowDC LWhole(AForm, true);
  BitBlt(LCanvas.DC(), 0, 0, LCanvas.Width(), LCanvas.Height(), LWhole.Get(), LRect.left - LWindow.left,
         LRect.top - LWindow.top, SRCCOPY);
  return LCanvas.Pixels();
}

}  // namespace

// A keyboard user sees where the focus is: every control Tab reaches looks
// different with the focus than without it, on every page, the caption-less
// consent boxes included.
TEST_F(WizardDpi, FocusShowsOnEveryControl) {
  struct TState {
    const char* Name;
    const wchar_t* CommandLine;
    void (*Enter)(TDpiTestForm& AForm);
  } const LStates[] = {
      {"install start", CInstall, [](TDpiTestForm&) {}},
      {"update start", CUpdate, [](TDpiTestForm&) {}},
      {"download", CInstall, [](TDpiTestForm& AForm) { AForm.DownloadProgress(nullptr, 1000, 250); }},
      {"size unknown", CInstall, [](TDpiTestForm& AForm) { AForm.DownloadProgress(nullptr, -1, 10); }},
  };
  for (const TState& LState : LStates) {
    SCOPED_TRACE(LState.Name);
    auto LForm = Open(LState.CommandLine);
    SetForegroundWindow(LForm->Handle());
    LState.Enter(*LForm);
    // As after the user's first key: the keyboard cues show.
    SendMessageW(LForm->Handle(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    std::vector<HWND> LReached;
    for (HWND LAt = GetFocus(); LAt && LAt != LForm->Handle() &&
                                std::find(LReached.begin(), LReached.end(), LAt) == LReached.end();
         LAt = GetNextDlgTabItem(LForm->Handle(), LAt, FALSE))
      LReached.push_back(LAt);
    ASSERT_FALSE(LReached.empty()) << "nothing has the focus";
    for (HWND LControl : LReached) {
      SetFocus(LForm->Handle());
      const std::vector<COLORREF> LWithout = ShownAround(LForm->Handle(), LControl);
      SetFocus(LControl);
      EXPECT_NE(LWithout, ShownAround(LForm->Handle(), LControl))
          << Narrow(ClassOf(LControl)) << " \"" << Narrow(ShownText(LControl)) << "\" shows no focus";
    }
  }
}
