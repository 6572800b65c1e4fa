#pragma once
// The wizard's balloon: a hint component that shows a layered pop-up pointing
// at a control after a delay, where it places that pop-up, and the painter the
// wizard gives it. Interface thread only.

#include <windows.h>

#include <string>

#include "Q3.Handles.h"
#include "Q3.Timer.h"
#include "Q3.Windows.h"

// How a hint looks: a balloon whose tail points at its control, or a plain box.
enum class THintStyle { bhsBalloon, bhsStandard };

// The pure green a hint window shows as transparent (its colour key).
inline constexpr COLORREF CHintTransparentColor = RGB(0, 255, 0);

// One painting of a hint window, as its painter sees it. Every handle is
// borrowed from the caller for the painting's duration.
struct THintWindow {
  // Where to paint. The painter leaves its selected font, text colour,
  // background mode and clipping region as it found them.
  HDC Canvas = nullptr;
  // The window's client rectangle C, in the canvas's coordinates.
  RECT ClientRect{};
  // True when the hint pops up above its control: its tail is at the bottom.
  bool PopAbove = false;
  THintStyle Style = THintStyle::bhsBalloon;
  // Each may be empty.
  std::wstring Title;
  std::wstring Description;
  // The description's font, and the bold one of the title.
  HFONT Font = nullptr;
  HFONT TitleFont = nullptr;
  // The dots per inch the painter's pixel sizes scale by (96: as they are).
  int Dpi = 96;
};

// Where a hint window goes.
struct THintPlacement {
  // The window's rectangle in screen coordinates.
  RECT Bounds;
  // True when it pops up above the control.
  bool PopAbove;
};

// The place of a hint window of ASize for a control at AControl on a monitor
// whose work area is AWorkArea (all in screen coordinates): centred
// horizontally on the control and kept inside the work area's width; directly
// below the control, or directly above it when the work area has no room
// below.
THintPlacement PlaceHint(const RECT& AControl, SIZE ASize, const RECT& AWorkArea);

// A hint component: a hidden layered pop-up whose pure green pixels
// (CHintTransparentColor) are transparent and whose window text is the
// description. ShowHint places it at a control and shows it once the delay
// has passed, timed by a timer of its own. Its texts use the wizard's face
// (CWizardFontFace), 11 pixels at 96 dpi and scaled to the control's DPI,
// bold for the title. WM_PAINT, and WM_PRINTCLIENT into the DC it carries,
// paint through PaintHint.
class TCustomBalloonHint : public TQ3Window {
public:
  // A hint whose pop-up, of window class AClassName (static storage), is made
  // hidden by the first ShowHint: a wizard whose consents are given never
  // needs it.
  explicit TCustomBalloonHint(const wchar_t* AClassName);

  void SetTitle(const std::wstring& AText) { FTitle = AText; }
  // Also the window's text.
  void SetDescription(const std::wstring& AText);
  void SetStyle(THintStyle AStyle) { FStyle = AStyle; }
  // The show delay; 0 shows at the next timer tick. A hint waiting to show
  // waits the new delay from now.
  void SetDelay(UINT AMilliseconds);

  // Sizes the window to its texts, places it at AControl by PlaceHint (the
  // work area of the control's monitor) and shows it once the delay has
  // passed from now. Raises EOSError when the window cannot be made, the
  // texts cannot be measured or the system has no timer left.
  void ShowHint(HWND AControl);
  void HideHint();
  // True from ShowHint until HideHint, the delay included.
  bool Showing() const;
  // Where the last ShowHint placed the window.
  bool PopAbove() const noexcept { return FPopAbove; }

  // Paints HintWindow: called for every painting of the window. The base
  // paints the look of a hint that no style draws, in the system's colours
  // of tooltips: body and tail in the tooltip background (COLOR_INFOBK), a
  // one-pixel frame in the window frame colour (COLOR_WINDOWFRAME), the texts
  // in the tooltip text colour (COLOR_INFOTEXT), each centred in its half.
  virtual void PaintHint(THintWindow& HintWindow);

protected:
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;

private:
  // Makes the hidden pop-up unless it is made already.
  void EnsureWindow();
  // Makes the fonts for ADpi unless they are made for it already.
  void UpdateFonts(int ADpi);
  // The window size the texts and the style need at FDpi.
  SIZE HintSize() const;
  // The delay timer's tick: shows the hint waiting for it.
  void DelayElapsed();
  void Paint(HDC ADC);

  const wchar_t* FClassName;
  std::wstring FTitle;
  // Also the window's text, for whoever reads the pop-up.
  std::wstring FDescription;
  THintStyle FStyle = THintStyle::bhsBalloon;
  // On while a shown hint waits for its delay.
  TTimer FDelayTimer;
  bool FPopAbove = false;
  int FDpi = 0;
  TScopedGdiObject FFont, FTitleFont;
};

// The balloon that points at a missing consent: balloon style, painted with
// the active style's balloon colours (border, vertical gradient, text; the
// base's system colour for each the style leaves at its default) where themed
// drawing is available; else as the base paints it.
class TQ3BalloonHint : public TCustomBalloonHint {
public:
  TQ3BalloonHint();

  void PaintHint(THintWindow& HintWindow) override;
};
