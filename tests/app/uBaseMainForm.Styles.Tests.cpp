// The wizard's skin as the program carries it: switching to it, the error box
// for a style that is not there, its palette, and the form's areas and
// progress bars under it.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessageBoxAnswerer.h"
#include "PixelCanvas.h"
#include "Q3.Styles.h"
#include "uBaseMainForm.StyleHooks.h"
#include "uMain.h"

namespace {

// The using-declarations make these form members public, so the tests can reach the areas and bars
// directly. The class adds no behaviour of its own, and the form under test acts as TfmMain does.
class TStyledForm : public TfmMain {
public:
  using TfmBaseMainForm::pcBottom;
  using TfmBaseMainForm::pcTop;
  using TfmBaseMainForm::pnlBottom;
  using TfmBaseMainForm::prMain;
  using TfmBaseMainForm::prMainMarquee;
  using TfmBaseMainForm::ShapeLine;
  using TfmBaseMainForm::tsInput;
  using TfmBaseMainForm::tsMain;
};

// The colour AWindow fills its background with.
COLORREF BackgroundOf(HWND AWindow) {
  // WM_ERASEBKGND carries the device context to fill in its WPARAM, so the window paints into this
  // small canvas and nothing has to be read from the screen.
  TPixelCanvas LCanvas(4, 4);
  SendMessageW(AWindow, WM_ERASEBKGND, reinterpret_cast<WPARAM>(LCanvas.DC()), 0);
  return LCanvas.Pixel(2, 2);
}

// The colour of the brush AParent answers for the background of its static
// control AControl.
COLORREF StaticBackgroundOf(HWND AParent, HWND AControl) {
  TPixelCanvas LCanvas(1, 1);
  LOGBRUSH LBrush{};
  // Windows asks a static control's parent for its background, so the message goes to AParent and
  // names the control in LPARAM. The brush still belongs to the window that answered and is not
  // deleted here.
  const auto LAnswer = reinterpret_cast<HGDIOBJ>(SendMessageW(
      AParent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(LCanvas.DC()), reinterpret_cast<LPARAM>(AControl)));
  // GetObjectW returns the number of bytes it filled in. A missing or unreadable brush gives
  // CLR_INVALID, whose top byte is set, so it can never equal a colour made with RGB.
  if (!LAnswer || GetObjectW(LAnswer, sizeof(LBrush), &LBrush) != sizeof(LBrush)) return CLR_INVALID;
  return LBrush.lbColor;
}

// The result is null both for a bar without a hook and for one whose hook is of another class.
TProgressBarStyleHookMarquee* MarqueeHookOf(HWND ABar) {
  return dynamic_cast<TProgressBarStyleHookMarquee*>(TStyleManager::HookOf(ABar));
}

class ProgramSkin : public testing::Test {
protected:
  static void SetUpTestSuite() { InitializeProgram(); }
  // TStyleManager is reached through static calls, so what one test sets is still there for the
  // next. Switching the services on here gives each test the same start.
  void SetUp() override { TStyleManager::SetStyleServicesEnabled(true); }
};

}  // namespace

TEST_F(ProgramSkin, AMissingStyleShowsTheErrorBoxAndTheLookStays) {
  struct TCase {
    const wchar_t* Active;
    bool Enabled;
  };
  // The failed switch is tried from both states, unskinned and skinned, because the name and the
  // Enabled flag must each stay as they were. "Windows" is the row where Enabled is false.
  for (const TCase& LCase : {TCase{L"Windows", false}, TCase{L"q3Basic", true}}) {
    ASSERT_TRUE(TStyleManager::TrySetStyle(LCase.Active, false));
    std::vector<std::wstring> LTexts;
    {
      // The error box is modal and would hold up TrySetStyle until somebody closed it, so the
      // answerer must exist before the call. Its texts are copied out before the block ends its
      // life.
      TMessageBoxAnswerer LAnswerer(GetCurrentThreadId());
      EXPECT_FALSE(TStyleManager::TrySetStyle(L"nope"));
      LTexts = LAnswerer.Texts();
    }
    EXPECT_EQ(std::vector<std::wstring>{L"Style 'nope' not found"}, LTexts);
    EXPECT_EQ(LCase.Active, StyleServices().Name());
    EXPECT_EQ(LCase.Enabled, StyleServices().Enabled());
  }
}

// The wizard's palette lives in the skin alone: the balloon's colours and
// those of the wizard's areas.
TEST_F(ProgramSkin, TheCarriedSkinIsQ3BasicWithTheWizardsPalette) {
  ASSERT_TRUE(TStyleManager::TrySetStyle(L"q3Basic"));
  EXPECT_EQ(L"q3Basic", StyleServices().Name());
  EXPECT_TRUE(StyleServices().Available());
  struct TCase {
    TStyleElement Element;
    TElementColor Color;
    COLORREF Value;
  };
  // COLORREF keeps red in the lowest byte, so RGB(0, 102, 204) is 0x00CC6600 and a failed row
  // prints it as 13395456. The two numbers after it are the element and the colour of the row.
  for (const TCase& LCase : {TCase{TStyleElement::seBalloonHint, TElementColor::ecBorderColor, RGB(118, 118, 118)},
                             TCase{TStyleElement::seBalloonHint, TElementColor::ecGradientColor1, RGB(255, 255, 255)},
                             TCase{TStyleElement::seBalloonHint, TElementColor::ecGradientColor2, RGB(227, 228, 239)},
                             TCase{TStyleElement::seBalloonHint, TElementColor::ecTextColor, RGB(87, 87, 87)},
                             TCase{TStyleElement::seWindow, TElementColor::ecFillColor, RGB(255, 255, 255)},
                             TCase{TStyleElement::seWindow, TElementColor::ecTextColor, RGB(51, 51, 51)},
                             TCase{TStyleElement::sePanel, TElementColor::ecTextColor, RGB(51, 51, 51)},
                             TCase{TStyleElement::seLink, TElementColor::ecTextColor, RGB(0, 102, 204)},
                             TCase{TStyleElement::sePanel, TElementColor::ecFillColor, RGB(243, 246, 249)},
                             TCase{TStyleElement::sePanel, TElementColor::ecBorderColor, RGB(194, 200, 205)}}) {
    COLORREF LValue = 0;
    ASSERT_TRUE(StyleServices().GetElementColor(LCase.Element, LCase.Color, LValue));
    EXPECT_EQ(LCase.Value, LValue) << static_cast<int>(LCase.Element) << "/" << static_cast<int>(LCase.Color);
  }
}

// The areas are made before the form switches to the skin, and still show
// its palette: white above, the panel face below, the panel border between.
TEST_F(ProgramSkin, TheFormsAreasShowTheSkinsPalette) {
  // An earlier test may have left q3Basic active. Starting from "Windows" makes the name checked
  // after Show prove that the form itself did the switch.
  ASSERT_TRUE(TStyleManager::TrySetStyle(L"Windows", false));
  auto LForm = std::make_unique<TStyledForm>();
  LForm->Create(TMICommandLine::FromCommandLine(L"TradewellSetup.exe"));
  LForm->Show();
  ASSERT_EQ(L"q3Basic", StyleServices().Name());
  constexpr COLORREF CUpper = RGB(255, 255, 255), CLower = RGB(243, 246, 249), CLine = RGB(194, 200, 205);
  EXPECT_EQ(CUpper, BackgroundOf(LForm->pcTop.Handle()));
  EXPECT_EQ(CUpper, BackgroundOf(LForm->tsMain.Handle()));
  // The logo and the dividing line are static controls, whose background comes from their parent's
  // answer. The other areas erase their own background and are asked directly.
  EXPECT_EQ(CUpper, StaticBackgroundOf(LForm->tsMain.Handle(), LForm->tsMain.iMainLogo.Handle())) << "behind the logo";
  EXPECT_EQ(CLower, BackgroundOf(LForm->pnlBottom.Handle()));
  EXPECT_EQ(CLower, BackgroundOf(LForm->pcBottom.Handle()));
  EXPECT_EQ(CLower, BackgroundOf(LForm->tsInput.Handle()));
  EXPECT_EQ(CLine, StaticBackgroundOf(LForm->pnlBottom.Handle(), LForm->ShapeLine));
}

TEST_F(ProgramSkin, TheFormPaintsItsBarsWithTheSkinAndTheMarqueeBarIsHookedWhenItFirstShows) {
  ASSERT_TRUE(TStyleManager::TrySetStyle(L"Windows", false));
  auto LForm = std::make_unique<TStyledForm>();
  LForm->Create(TMICommandLine::FromCommandLine(L"TradewellSetup.exe"));
  LForm->Show();
  EXPECT_EQ(L"q3Basic", StyleServices().Name()) << "creating the form switched to the skin";

  // 500 of 1000 leaves the bar half full, so a pixel near the left edge lies in the part done and
  // one near the right edge in the empty part.
  LForm->DownloadProgress(nullptr, 1000, 500);
  TProgressBarStyleHookMarquee* LMain = MarqueeHookOf(LForm->prMain);
  ASSERT_NE(nullptr, LMain) << "the normal bar is hooked when it is made";
  EXPECT_FALSE(LMain->TimerEnabled());
  EXPECT_EQ(nullptr, TStyleManager::HookOf(LForm->prMainMarquee)) << "not before the marquee bar shows";
  RECT LBar;
  GetClientRect(LForm->prMain, &LBar);
  TPixelCanvas LCanvas(LBar.right, LBar.bottom);
  // WM_PRINTCLIENT draws the bar into the given device context, whatever covers it on the screen.
  SendMessageW(LForm->prMain, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(LCanvas.DC()), PRF_CLIENT);
  EXPECT_EQ(RGB(194, 200, 205), LCanvas.Pixel(0, 0)) << "the skin's frame";
  EXPECT_EQ(RGB(230, 234, 238), LCanvas.Pixel(LBar.right - 3, LBar.bottom / 2)) << "the skin's empty part";
  // Only a difference from the empty part's colour is asked for here, so the look of the filled
  // part can change without breaking the test.
  EXPECT_NE(RGB(230, 234, 238), LCanvas.Pixel(3, LBar.bottom / 2)) << "the part done";

  // A total of -1 stands for an unknown size: the form then shows the marquee bar in place of the
  // normal one, and that first showing gives it its hook.
  LForm->DownloadProgress(nullptr, -1, 10);
  TProgressBarStyleHookMarquee* LMarquee = MarqueeHookOf(LForm->prMainMarquee);
  ASSERT_NE(nullptr, LMarquee);
  EXPECT_TRUE(LMarquee->TimerEnabled()) << "the marquee runs from its first showing";

  LForm->DownloadProgress(nullptr, 1000, 600);
  // The known total hides the marquee bar again, but its timer stops only at the next tick. No
  // message loop runs here, so the tick is called by hand. The hook has to outlive the hiding,
  // since LMarquee is still used.
  LMarquee->TimerTick();
  EXPECT_FALSE(LMarquee->TimerEnabled()) << "hidden again: the tick switched the timer off";
}
