#include "uBaseMainForm.Pages.h"

#include <algorithm>
#include <array>

#include "Q3.Dpi.h"

namespace {

constexpr int CInputMargin = 48;
constexpr int CPageMargin = 40;

constexpr std::array<TPageInfo, 7> CPages{{
    {wpMain, TPageArea::paTop, 135, 0, 0, 0, TPageBar::pbNone, TWizardColor::wcUpperArea},
    {wpUpdate, TPageArea::paTop, 135, 0, 0, 0, TPageBar::pbNone, TWizardColor::wcUpperArea},
    {wpPromo, TPageArea::paTop, 185, 0, 0, 0, TPageBar::pbNone, TWizardColor::wcUpperArea},
    {wpInput, TPageArea::paBottom, 0, idBtDownload, 0, CInputMargin, TPageBar::pbNone, TWizardColor::wcLowerArea},
    {wpProgress, TPageArea::paBottom, 0, idCancelButton, idLbProgress, CPageMargin, TPageBar::pbMain,
     TWizardColor::wcLowerArea},
    {wpProgressMarq, TPageArea::paBottom, 0, idCancelMargButton, idLbProgressMarguee, CPageMargin,
     TPageBar::pbMarquee, TWizardColor::wcLowerArea},
    {wpUpdateBottom, TPageArea::paBottom, 0, idBtCancelUpdateBottom, 0, CPageMargin, TPageBar::pbNone,
     TWizardColor::wcLowerArea},
}};

}  // namespace

const TPageInfo& PageInfo(TWizardPage APage) { return CPages[static_cast<size_t>(APage)]; }

int PageHeight(const TPageInfo& APage, bool ABelowVisible, const TControlBottom& ABottomOf, int ADpi) {
  if (APage.Area == TPageArea::paTop) return ScaleForDpi(APage.FixedHeight, ADpi);
  const int LControl = !ABelowVisible && APage.BelowWhenHidden ? APage.BelowWhenHidden : APage.Below;
  return ABottomOf(LControl) + ScaleForDpi(APage.Margin, ADpi);
}

TWizardLayout WizardLayout(int AClientWidth, int AClientHeight, int ATopHeight, const TPageInfo* ABottomPage, int ADpi) {
  TWizardLayout LLayout;
  LLayout.Bar = ABottomPage ? ABottomPage->Bar : TPageBar::pbNone;
  LLayout.Line = LLayout.Bar == TPageBar::pbNone;
  const int LBarHeight = LLayout.Line ? 0 : ScaleForDpi(CBarHeight, ADpi);
  LLayout.BarRect = RECT{0, ATopHeight, LLayout.Line ? 0 : AClientWidth, ATopHeight + LBarHeight};
  const int LPanelTop = ATopHeight + LBarHeight;
  const int LPanelHeight = std::max(0, AClientHeight - LPanelTop);
  LLayout.Panel = RECT{0, LPanelTop, AClientWidth, LPanelTop + LPanelHeight};
  const int LLine = LLayout.Line ? 1 : 0;
  LLayout.LineRect = RECT{0, 0, AClientWidth, 1};
  LLayout.Pages = RECT{0, LLine, AClientWidth, LLine + std::max(0, LPanelHeight - LLine)};
  LLayout.CancelLeft = (AClientWidth - ScaleForDpi(CCancelWidth, ADpi)) / 2;
  LLayout.ProgressTextWidth =
      LLayout.CancelLeft - ScaleForDpi(CProgressTextLeft, ADpi) - ScaleForDpi(CProgressTextGap, ADpi);
  return LLayout;
}
