// The wizard's colours: the active style's where it gives them, the system's
// otherwise, and a brush that follows them when the style changes.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "MI.WizardLook.h"
#include "Q3.Styles.h"

namespace {

constexpr char CFullSkin[] =
    "[Style]\nName = WizardLook.Full\n"
    "[Window]\nFill = 250, 251, 252\n"
    "[Panel]\nFill = 10, 20, 30\nBorder = 40, 50, 60\n";
// Leaves the line at its default and says nothing of the upper area.
constexpr char CPartialSkin[] =
    "[Style]\nName = WizardLook.Partial\n"
    "[Panel]\nFill = 70, 80, 90\nBorder = default\n";

// Each test starts and ends with the default look and the services on.
class WizardLook : public testing::Test {
protected:
  static void SetUpTestSuite() {
    TStyleManager::LoadFromBytes(CFullSkin, sizeof(CFullSkin) - 1);
    TStyleManager::LoadFromBytes(CPartialSkin, sizeof(CPartialSkin) - 1);
  }
  void TearDown() override { UseStyle(L"Windows", true); }

  static void UseStyle(const wchar_t* AName, bool AServicesEnabled) {
    ASSERT_TRUE(TStyleManager::TrySetStyle(AName, false));
    TStyleManager::SetStyleServicesEnabled(AServicesEnabled);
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
};

void PrintTo(const TColourCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

class WizardColors : public WizardLook, public testing::WithParamInterface<TColourCase> {};

}  // namespace

TEST_P(WizardColors, AreTheStylesWhereItGivesThemAndTheSystemsOtherwise) {
  const TColourCase& LCase = GetParam();
  UseStyle(LCase.Style, LCase.ServicesEnabled);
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
        TColourCase{"NoCustomStyle", L"Windows", true, CSystem, CSystem, CSystem}));

// A window made before the style is switched on (as the wizard's areas are)
// paints with the style's colour once it is, and with the system's again
// when the style goes.
TEST_F(WizardLook, ABrushFollowsTheStyleItIsAskedUnder) {
  TWizardBrush LBrush(TWizardColor::wcLowerArea);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), BrushColor(LBrush.Get()));
  UseStyle(L"WizardLook.Full", true);
  EXPECT_EQ(RGB(10, 20, 30), BrushColor(LBrush.Get()));
  EXPECT_EQ(LBrush.Get(), LBrush.Get()) << "one brush while the colour stays";
  UseStyle(L"WizardLook.Partial", true);
  EXPECT_EQ(RGB(70, 80, 90), BrushColor(LBrush.Get()));
  UseStyle(L"Windows", true);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), BrushColor(LBrush.Get()));
}
