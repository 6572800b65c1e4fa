// The wizard's colours: the active style's where it gives them, the system's
// otherwise, and a brush that follows them when the style changes.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "MI.WizardLook.h"
#include "Q3.Styles.h"

namespace {

constexpr char CFullSkin[] =
    "[Style]\nName = WizardLook.Full\n"
    "[Window]\nFill = 250, 251, 252\nText = 1, 2, 3\n"
    "[Panel]\nFill = 10, 20, 30\nBorder = 40, 50, 60\nText = 200, 201, 202\n"
    "[Link]\nText = 0, 102, 204\n";
// Leaves the line at its default, says nothing of the upper area, and gives
// the lower area's face without its text or a link colour.
constexpr char CPartialSkin[] =
    "[Style]\nName = WizardLook.Partial\n"
    "[Panel]\nFill = 70, 80, 90\nBorder = default\n";
// A light face whose text and link the skin leaves at their default.
constexpr char CLightSkin[] =
    "[Style]\nName = WizardLook.Light\n"
    "[Window]\nFill = 240, 240, 240\nText = default\n"
    "[Link]\nText = default\n";

// Each test starts and ends with the default look and the services on.
class WizardLook : public testing::Test {
protected:
  static void SetUpTestSuite() {
    TStyleManager::LoadFromBytes(CFullSkin, sizeof(CFullSkin) - 1);
    TStyleManager::LoadFromBytes(CPartialSkin, sizeof(CPartialSkin) - 1);
    TStyleManager::LoadFromBytes(CLightSkin, sizeof(CLightSkin) - 1);
  }
  void TearDown() override {
    UseStyle(L"Windows", true);
    SetHighContrastOverride(std::nullopt);
  }

  static void UseStyle(const wchar_t* AName, bool AServicesEnabled, bool AHighContrast = false) {
    ASSERT_TRUE(TStyleManager::TrySetStyle(AName, false));
    TStyleManager::SetStyleServicesEnabled(AServicesEnabled);
    SetHighContrastOverride(AHighContrast);
  }
};

COLORREF BrushColor(HBRUSH ABrush) {
  LOGBRUSH LBrush{};
  if (GetObjectW(ABrush, sizeof(LBrush), &LBrush) != sizeof(LBrush)) return CLR_INVALID;
  return LBrush.lbColor;
}

// Stands for the system colour that the declaration names.
constexpr COLORREF CSystem = CLR_INVALID;

struct TColourCase {
  const char* Name;
  const wchar_t* Style;
  bool ServicesEnabled;
  // The colours of the upper area, the lower area and the line.
  COLORREF UpperArea, LowerArea, Line;
  bool HighContrast = false;
};

void PrintTo(const TColourCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

class WizardColors : public WizardLook, public testing::WithParamInterface<TColourCase> {};

}  // namespace

TEST_P(WizardColors, AreTheStylesWhereItGivesThemAndTheSystemsOtherwise) {
  const TColourCase& LCase = GetParam();
  UseStyle(LCase.Style, LCase.ServicesEnabled, LCase.HighContrast);
  const struct {
    TWizardColor Color;
    COLORREF Style;
    int System;
  } LColors[] = {{TWizardColor::wcUpperArea, LCase.UpperArea, COLOR_WINDOW},
                 {TWizardColor::wcLowerArea, LCase.LowerArea, COLOR_BTNFACE},
                 {TWizardColor::wcLine, LCase.Line, COLOR_BTNSHADOW}};
  for (const auto& LColor : LColors)
    EXPECT_EQ(LColor.Style == CSystem ? GetSysColor(LColor.System) : LColor.Style, WizardColor(LColor.Color))
        << static_cast<int>(LColor.Color);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, WizardColors,
    testing::Values(
        TColourCase{"TheStyleGivesAll", L"WizardLook.Full", true, RGB(250, 251, 252), RGB(10, 20, 30), RGB(40, 50, 60)},
        TColourCase{"DefaultAndMissingAnswers", L"WizardLook.Partial", true, CSystem, RGB(70, 80, 90), CSystem},
        TColourCase{"ServicesOff", L"WizardLook.Full", false, CSystem, CSystem, CSystem},
        TColourCase{"NoCustomStyle", L"Windows", true, CSystem, CSystem, CSystem},
        TColourCase{"HighContrast", L"WizardLook.Full", true, CSystem, CSystem, CSystem, true}));

namespace {

// Stands for the colour the skin's face needs when the skin gives no text
// colour: black or white, whichever stands out on it.
constexpr COLORREF CBlack = RGB(0, 0, 0), CWhite = RGB(255, 255, 255);

struct TTextCase {
  const char* Name;
  const wchar_t* Style;
  bool HighContrast;
  TWizardColor Background;
  TWizardText Text;
  // The colour, or CSystem for the system colour SystemColor.
  COLORREF Expected;
  int SystemColor;
};

void PrintTo(const TTextCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

class WizardTextColors : public WizardLook, public testing::WithParamInterface<TTextCase> {};

}  // namespace

// A text takes its colour where its background takes its own: the skin's
// with the skin's face, the system's with the system's.
TEST_P(WizardTextColors, PairWithTheirBackground) {
  const TTextCase& LCase = GetParam();
  UseStyle(LCase.Style, true, LCase.HighContrast);
  EXPECT_EQ(LCase.Expected == CSystem ? GetSysColor(LCase.SystemColor) : LCase.Expected,
            WizardTextColor(LCase.Background, LCase.Text));
}

constexpr TWizardColor CUpper = TWizardColor::wcUpperArea, CLower = TWizardColor::wcLowerArea,
                       CLine = TWizardColor::wcLine;
constexpr TWizardText CText = TWizardText::wtText, CLink = TWizardText::wtLink;

INSTANTIATE_TEST_SUITE_P(
    Styles, WizardTextColors,
    testing::Values(
        TTextCase{"SkinUpperText", L"WizardLook.Full", false, CUpper, CText, RGB(1, 2, 3), 0},
        TTextCase{"SkinLowerText", L"WizardLook.Full", false, CLower, CText, RGB(200, 201, 202), 0},
        TTextCase{"SkinTextOnTheLine", L"WizardLook.Full", false, CLine, CText, RGB(200, 201, 202), 0},
        TTextCase{"SkinLinkAbove", L"WizardLook.Full", false, CUpper, CLink, RGB(0, 102, 204), 0},
        TTextCase{"SkinLinkBelow", L"WizardLook.Full", false, CLower, CLink, RGB(0, 102, 204), 0},
        TTextCase{"DarkSkinFaceWithoutText", L"WizardLook.Partial", false, CLower, CText, CWhite, 0},
        TTextCase{"DarkSkinFaceWithoutLink", L"WizardLook.Partial", false, CLower, CLink, CWhite, 0},
        TTextCase{"LightSkinFaceWithDefaultText", L"WizardLook.Light", false, CUpper, CText, CBlack, 0},
        TTextCase{"LightSkinFaceWithDefaultLink", L"WizardLook.Light", false, CUpper, CLink, CBlack, 0},
        TTextCase{"SystemFaceAboveTheSkinsOwn", L"WizardLook.Partial", false, CUpper, CText, CSystem, COLOR_WINDOWTEXT},
        TTextCase{"SystemFaceBelowWithoutASkin", L"Windows", false, CLower, CText, CSystem, COLOR_BTNTEXT},
        TTextCase{"SystemLinkWithoutASkin", L"Windows", false, CUpper, CLink, CSystem, COLOR_HOTLIGHT},
        TTextCase{"HighContrastAbove", L"WizardLook.Full", true, CUpper, CText, CSystem, COLOR_WINDOWTEXT},
        TTextCase{"HighContrastBelow", L"WizardLook.Full", true, CLower, CText, CSystem, COLOR_BTNTEXT},
        TTextCase{"HighContrastLink", L"WizardLook.Full", true, CLower, CLink, CSystem, COLOR_HOTLIGHT}));

// A window made before the style is switched on (as the wizard's areas are)
// paints with the style's colour once it is, with the system's while high
// contrast is on, and with the system's again when the style goes.
TEST_F(WizardLook, ABrushFollowsTheStyleItIsAskedUnder) {
  TWizardBrush LBrush(TWizardColor::wcLowerArea);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), BrushColor(LBrush.Get()));
  UseStyle(L"WizardLook.Full", true);
  EXPECT_EQ(RGB(10, 20, 30), BrushColor(LBrush.Get()));
  EXPECT_EQ(LBrush.Get(), LBrush.Get()) << "one brush while the colour stays";
  SetHighContrastOverride(true);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), BrushColor(LBrush.Get())) << "high contrast switched on";
  SetHighContrastOverride(false);
  EXPECT_EQ(RGB(10, 20, 30), BrushColor(LBrush.Get())) << "and off again";
  UseStyle(L"WizardLook.Partial", true);
  EXPECT_EQ(RGB(70, 80, 90), BrushColor(LBrush.Get()));
  UseStyle(L"Windows", true);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), BrushColor(LBrush.Get()));
}
