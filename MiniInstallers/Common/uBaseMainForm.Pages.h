#pragma once
// The wizard's pages as data: for each page the area it shows in, how tall it
// makes that area, which progress bar shows with it and its background; and
// the layout of the form that follows from the active pages. Pure functions of
// the table and the geometry they are given: no window is needed, and any
// thread may call them.

#include <windows.h>

#include <functional>

#include "MI.WizardLook.h"

// Control identifiers, so that assistive technology and test drivers can find
// the controls whose window text does not name them (the check boxes), and so
// that the height rules can name the controls they measure.
enum TWizardControlID : int {
  idChkAgreeWithLicense = 1001,
  idChkPrivacyPolicy,
  idLblLicenseAgreement,
  idLblPrivacyPolicy,
  idBtDownload,
  idLbProgress,
  idCancelButton,
  idLbProgressMarguee,
  idCancelMargButton,
  idBtUpdateUpdateBottom,
  idBtCancelUpdateBottom,
  idLbHeader,
  idLUpdateMainLabel,
  idLlOpenReleaseNotes,
  idPrMain,
  idPrMainMarquee,
};

// The pages, in the order of the table.
enum TWizardPage : int { wpMain, wpUpdate, wpPromo, wpInput, wpProgress, wpProgressMarq, wpUpdateBottom };

// The two stacked areas: pcTop, and pcBottom on its panel below the bars.
enum class TPageArea { paTop, paBottom };

// The thin bar between the areas: none (the line at the top of the lower
// panel shows instead), the normal bar prMain or the indeterminate prMainMarquee.
enum class TPageBar { pbNone, pbMain, pbMarquee };

// The client width of the form and the sizes the layout places, at 96 dpi.
inline constexpr int CClientWidth = 634;
inline constexpr int CBarHeight = 10;
inline constexpr int CCancelWidth = 108;
// The progress text's left margin and its gap to the Cancel button beside it.
inline constexpr int CProgressTextLeft = 10;
inline constexpr int CProgressTextGap = 8;

// One row of the table. Sizes are at 96 dpi.
struct TPageInfo {
  TWizardPage Page;
  TPageArea Area;
  // Upper pages: the height of the area.
  int FixedHeight;
  // Lower pages: the client height the area needs is the bottom edge of the
  // control Below plus Margin; when that control is hidden and BelowWhenHidden
  // names another (the label above a Cancel button), the bottom edge of that
  // one plus Margin.
  int Below;
  int BelowWhenHidden;
  int Margin;
  TPageBar Bar;
  TWizardColor Background;
};

// The row of APage.
const TPageInfo& PageInfo(TWizardPage APage);

// The bottom edge (top plus height, in pixels of its page) of the control with
// the given id, as the form has placed it.
using TControlBottom = std::function<int(int AControlID)>;

// The height APage gives its area at ADpi by the page's rule: the fixed height
// of an upper page scaled, or for a lower page the bottom edge of its control
// (ABelowVisible tells whether that control shows; see TPageInfo) plus the
// margin scaled. Calls ABottomOf for lower pages only.
int PageHeight(const TPageInfo& APage, bool ABelowVisible, const TControlBottom& ABottomOf, int ADpi);

// Where the form's parts go, in pixels.
struct TWizardLayout {
  // The bar that shows (the other is hidden) and whether the line shows.
  TPageBar Bar = TPageBar::pbNone;
  bool Line = true;
  // In client coordinates: the bar shown (empty when none) and the lower panel.
  RECT BarRect{};
  RECT Panel{};
  // In the panel's coordinates: the line and pcBottom below it.
  RECT LineRect{};
  RECT Pages{};
  // In the coordinates of a lower page (as wide as the client): the left edge
  // of the Cancel buttons, centred, and the width of the progress text beside
  // the Cancel button of the page with a known size.
  int CancelLeft = 0;
  int ProgressTextWidth = 0;
};

// The layout for a client area of AClientWidth x AClientHeight whose upper
// area is ATopHeight tall, with ABottomPage in the lower area (null while it
// has none: no bar, the line shows), at ADpi.
TWizardLayout WizardLayout(int AClientWidth, int AClientHeight, int ATopHeight, const TPageInfo* ABottomPage, int ADpi);
