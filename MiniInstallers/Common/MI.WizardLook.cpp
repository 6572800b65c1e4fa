#include "MI.WizardLook.h"

#include <optional>
#include <utility>

#include "Q3.Styles.h"
#include "Q3.SysUtils.h"

namespace {

// Where the style keeps a wizard colour and the text on it, and the system
// colours that stand in for them.
struct TWizardColorSource {
  TStyleElement Element;
  TElementColor Color;
  int SystemColor;
  int SystemText;
};

TWizardColorSource SourceOf(TWizardColor AColor) {
  switch (AColor) {
    case TWizardColor::wcUpperArea:
      return {TStyleElement::seWindow, TElementColor::ecFillColor, COLOR_WINDOW, COLOR_WINDOWTEXT};
    case TWizardColor::wcLowerArea:
      return {TStyleElement::sePanel, TElementColor::ecFillColor, COLOR_BTNFACE, COLOR_BTNTEXT};
    case TWizardColor::wcLine:
      return {TStyleElement::sePanel, TElementColor::ecBorderColor, COLOR_BTNSHADOW, COLOR_BTNTEXT};
  }
  return {TStyleElement::sePanel, TElementColor::ecFillColor, COLOR_BTNFACE, COLOR_BTNTEXT};
}

// The colour the available style gives for itself (not its default).
std::optional<COLORREF> StyleColor(TStyleElement AElement, TElementColor AColor) {
  const TCustomStyleServices& LStyle = StyleServices();
  COLORREF LValue = clDefault;
  if (LStyle.Available() && LStyle.GetElementColor(AElement, AColor, LValue) && LValue != clDefault) return LValue;
  return std::nullopt;
}

// Black or white, whichever stands out more on ABackground (by its luma).
COLORREF ContrastingText(COLORREF ABackground) {
  const int LLuma = (299 * GetRValue(ABackground) + 587 * GetGValue(ABackground) + 114 * GetBValue(ABackground)) / 1000;
  return LLuma >= 128 ? RGB(0, 0, 0) : RGB(255, 255, 255);
}

}  // namespace

COLORREF WizardColor(TWizardColor AColor) {
  const TWizardColorSource LSource = SourceOf(AColor);
  return StyleColor(LSource.Element, LSource.Color).value_or(GetSysColor(LSource.SystemColor));
}

COLORREF WizardTextColor(TWizardColor ABackground, TWizardText AText) {
  const TWizardColorSource LSource = SourceOf(ABackground);
  const std::optional<COLORREF> LBackground = StyleColor(LSource.Element, LSource.Color);
  if (!LBackground) return GetSysColor(AText == TWizardText::wtLink ? COLOR_HOTLIGHT : LSource.SystemText);
  std::optional<COLORREF> LText;
  if (AText == TWizardText::wtLink) LText = StyleColor(TStyleElement::seLink, TElementColor::ecTextColor);
  if (!LText) LText = StyleColor(LSource.Element, TElementColor::ecTextColor);
  return LText.value_or(ContrastingText(*LBackground));
}

HBRUSH TWizardBrush::Get() {
  const COLORREF LColor = WizardColor(FColor);
  if (!FBrush || LColor != FMadeFor) {
    TScopedGdiObject LBrush(CreateSolidBrush(LColor));
    if (!LBrush) RaiseLastOSError();
    FBrush = std::move(LBrush);
    FMadeFor = LColor;
  }
  return static_cast<HBRUSH>(FBrush.Get());
}
