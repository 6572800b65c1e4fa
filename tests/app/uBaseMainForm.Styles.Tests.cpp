// The wizard's skin as the program carries it: switching to it, the error box
// for a style that is not there, and the form's progress bars under it.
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

class TStyledForm : public TfmMain {
public:
  using TfmBaseMainForm::prMain;
  using TfmBaseMainForm::prMainMarquee;
};

TProgressBarStyleHookMarquee* MarqueeHookOf(HWND ABar) {
  return dynamic_cast<TProgressBarStyleHookMarquee*>(TStyleManager::HookOf(ABar));
}

class ProgramSkin : public testing::Test {
protected:
  static void SetUpTestSuite() { InitializeProgram(); }
  void SetUp() override { TStyleManager::SetStyleServicesEnabled(true); }
};

}  // namespace

TEST_F(ProgramSkin, AMissingStyleShowsTheErrorBoxAndTheLookStays) {
  struct TCase {
    const wchar_t* Active;
    bool Enabled;
  };
  for (const TCase& LCase : {TCase{L"Windows", false}, TCase{L"q3Basic", true}}) {
    ASSERT_TRUE(TStyleManager::TrySetStyle(LCase.Active, false));
    std::vector<std::wstring> LTexts;
    {
      TMessageBoxAnswerer LAnswerer(GetCurrentThreadId());
      EXPECT_FALSE(TStyleManager::TrySetStyle(L"nope"));
      LTexts = LAnswerer.Texts();
    }
    EXPECT_EQ(std::vector<std::wstring>{L"Style 'nope' not found"}, LTexts);
    EXPECT_EQ(LCase.Active, StyleServices().Name());
    EXPECT_EQ(LCase.Enabled, StyleServices().Enabled());
  }
}

TEST_F(ProgramSkin, TheCarriedSkinIsQ3BasicWithTheBalloonsDefaultColours) {
  ASSERT_TRUE(TStyleManager::TrySetStyle(L"q3Basic"));
  EXPECT_EQ(L"q3Basic", StyleServices().Name());
  EXPECT_TRUE(StyleServices().Available());
  struct TCase {
    TElementColor Color;
    COLORREF Value;
  };
  for (const TCase& LCase : {TCase{TElementColor::ecBorderColor, RGB(118, 118, 118)},
                             TCase{TElementColor::ecGradientColor1, RGB(255, 255, 255)},
                             TCase{TElementColor::ecGradientColor2, RGB(227, 228, 239)},
                             TCase{TElementColor::ecTextColor, RGB(87, 87, 87)}}) {
    COLORREF LValue = 0;
    ASSERT_TRUE(StyleServices().GetElementColor(TStyleElement::seBalloonHint, LCase.Color, LValue));
    EXPECT_EQ(LCase.Value, LValue) << static_cast<int>(LCase.Color);
  }
}

TEST_F(ProgramSkin, TheFormPaintsItsBarsWithTheSkinAndTheMarqueeBarIsHookedWhenItFirstShows) {
  ASSERT_TRUE(TStyleManager::TrySetStyle(L"Windows", false));
  auto LForm = std::make_unique<TStyledForm>();
  LForm->Create(TMICommandLine::FromCommandLine(L"TradewellSetup.exe"));
  LForm->Show();
  EXPECT_EQ(L"q3Basic", StyleServices().Name()) << "creating the form switched to the skin";

  TProgressBarStyleHookMarquee* LMain = MarqueeHookOf(LForm->prMain);
  ASSERT_NE(nullptr, LMain) << "the normal bar is hooked with the form";
  EXPECT_FALSE(LMain->TimerEnabled());
  EXPECT_EQ(nullptr, TStyleManager::HookOf(LForm->prMainMarquee)) << "not before the marquee bar shows";

  LForm->DownloadProgress(nullptr, 1000, 500);
  RECT LBar;
  GetClientRect(LForm->prMain, &LBar);
  TPixelCanvas LCanvas(LBar.right, LBar.bottom);
  SendMessageW(LForm->prMain, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(LCanvas.DC()), PRF_CLIENT);
  EXPECT_EQ(RGB(194, 200, 205), LCanvas.Pixel(0, 0)) << "the skin's frame";
  EXPECT_EQ(RGB(230, 234, 238), LCanvas.Pixel(LBar.right - 3, LBar.bottom / 2)) << "the skin's empty part";
  EXPECT_NE(RGB(230, 234, 238), LCanvas.Pixel(3, LBar.bottom / 2)) << "the part done";

  LForm->DownloadProgress(nullptr, -1, 10);
  TProgressBarStyleHookMarquee* LMarquee = MarqueeHookOf(LForm->prMainMarquee);
  ASSERT_NE(nullptr, LMarquee);
  EXPECT_TRUE(LMarquee->TimerEnabled()) << "the marquee runs from its first showing";

  LForm->DownloadProgress(nullptr, 1000, 600);
  LMarquee->TimerTick();
  EXPECT_FALSE(LMarquee->TimerEnabled()) << "hidden again: the tick switched the timer off";
}
