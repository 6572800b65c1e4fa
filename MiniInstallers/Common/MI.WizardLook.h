#pragma once
// The look every window of the wizard shares (the form, its balloon and the
// agreement window): the face of their texts and the colours of their areas
// and of the texts on them, which come from the active style while it is
// available and from the system otherwise (high contrast among the reasons).
// Interface thread.

#include <windows.h>

#include "Q3.Handles.h"

// The face of every text the wizard draws; MakeFont (Q3.Dpi) sizes it.
inline constexpr wchar_t CWizardFontFace[] = L"Tahoma";

// The colours of the wizard's areas.
enum class TWizardColor {
  // The upper area behind the logo, the heading and the banners: the style's
  // window face ([Window] Fill), else the system's window colour.
  wcUpperArea,
  // The lower panels, the wizard's and the agreement window's: the style's
  // panel face ([Panel] Fill), else the system's face of buttons and panels.
  wcLowerArea,
  // The line at the top of the wizard's lower panel: the style's panel border
  // ([Panel] Border), else the system's shadow of three-dimensional parts.
  wcLine,
};

// AColor as the active style gives it, or the system colour named above when
// no style is available (none active, its services off, or high contrast on)
// or the style leaves it at its default.
COLORREF WizardColor(TWizardColor AColor);

// What a text on one of the wizard's areas is.
enum class TWizardText {
  // A label's or a consent's words.
  wtText,
  // A link that stands alone (the update's what's-new link).
  wtLink,
};

// The colour of a text of kind AText drawn on ABackground (the line counts as
// the lower area), chosen in the same place as the background so that the
// two always pair. On a background of the style: the style's text colour of
// that area ([Window] Text above, [Panel] Text below) or, for a link, the
// style's link colour ([Link] Text, else the area's text colour), and where
// the style gives none, black or white, whichever stands out more. On a
// background of the system: the system's text colour of that face (window
// text above, button text below) or its hot-light colour for a link. So a
// dark system scheme never meets a skin's light face, nor a skin's dark text
// a dark system face.
COLORREF WizardTextColor(TWizardColor ABackground, TWizardText AText);

// A solid brush of a wizard colour for the painting and the colour requests
// of a window: made at the first Get and again whenever the colour has changed
// since (a style switched on after the window was made), so a window made
// before the style shows the style's colour all the same. Owns its brush.
class TWizardBrush {
public:
  explicit TWizardBrush(TWizardColor AColor) noexcept : FColor(AColor) {}
  TWizardColor Color() const noexcept { return FColor; }

  // The brush of the colour as it is now; valid until the next Get or the
  // brush's end. Raises EOSError when the system makes no brush.
  HBRUSH Get();

private:
  TWizardColor FColor;
  COLORREF FMadeFor = CLR_INVALID;
  TScopedGdiObject FBrush;
};
