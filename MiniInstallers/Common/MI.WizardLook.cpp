#include "MI.WizardLook.h"

#include <utility>

#include "Q3.Styles.h"
#include "Q3.SysUtils.h"

namespace {

// Where the style keeps a wizard colour, and the system colour that stands in
// for it.
struct TWizardColorSource {
  TStyleElement Element;
  TElementColor Color;
  int SystemColor;
};

TWizardColorSource SourceOf(TWizardColor AColor) {
  switch (AColor) {
    case TWizardColor::wcUpperArea: return {TStyleElement::seWindow, TElementColor::ecFillColor, COLOR_WINDOW};
    case TWizardColor::wcLowerArea: return {TStyleElement::sePanel, TElementColor::ecFillColor, COLOR_BTNFACE};
    case TWizardColor::wcLine: return {TStyleElement::sePanel, TElementColor::ecBorderColor, COLOR_BTNSHADOW};
  }
  return {TStyleElement::sePanel, TElementColor::ecFillColor, COLOR_BTNFACE};
}

}  // namespace

COLORREF WizardColor(TWizardColor AColor) {
  const TWizardColorSource LSource = SourceOf(AColor);
  const TCustomStyleServices& LStyle = StyleServices();
  COLORREF LValue = clDefault;
  if (LStyle.Available() && LStyle.GetElementColor(LSource.Element, LSource.Color, LValue) && LValue != clDefault)
    return LValue;
  return GetSysColor(LSource.SystemColor);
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
