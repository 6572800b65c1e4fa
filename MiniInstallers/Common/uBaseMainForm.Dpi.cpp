// The wizard form at its window's DPI: its fonts, the places and sizes of its
// controls, labels as large as their texts, and the change to another DPI.
#include "uBaseMainForm.h"

#include <algorithm>
#include <iterator>

#include "Q3.Dpi.h"

namespace {

// Wide enough for any single line of the form.
constexpr int CUnboundedWidth = 0x7FFF;

// Where AControl's text ends, a blank after it, in its parent's coordinates.
int AfterText(HWND AControl) {
  RECT LRect;
  GetWindowRect(AControl, &LRect);
  MapWindowPoints(HWND_DESKTOP, GetParent(AControl), reinterpret_cast<POINT*>(&LRect), 2);
  const auto LFont = reinterpret_cast<HFONT>(SendMessageW(AControl, WM_GETFONT, 0, 0));
  return LRect.left + StaticTextExtent(AControl, CUnboundedWidth).cx + TextExtent(LFont, L" ", AControl).cx;
}

}  // namespace

void TfmBaseMainForm::MakeFonts() {
  auto MakeFont = [this](int AHeight, int AWeight, bool AUnderline) {
    return TScopedGdiObject(CreateFontW(-Scale(AHeight), 0, 0, 0, AWeight, FALSE, AUnderline, FALSE, DEFAULT_CHARSET,
                                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                        DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
  };
  FFont = MakeFont(11, FW_NORMAL, false);
  FLinkFont = MakeFont(11, FW_NORMAL, true);
  FHeaderFont = MakeFont(23, FW_BOLD, false);
  FUpdateFont = MakeFont(18, FW_BOLD, false);
}

void TfmBaseMainForm::PlaceControls() {
  int LMarqueeTextBottom = 0;
  for (TControlDesign& LDesign : FDesign) {
    int LWidth = Scale(LDesign.Width);
    int LHeight = Scale(LDesign.Height);
    if (LDesign.Fit != TControlFit::cfFixed) {
      const bool LToText = LDesign.Fit == TControlFit::cfTextSize;
      const SIZE LText = StaticTextExtent(LDesign.Control, LToText ? CUnboundedWidth : LWidth);
      // A label as large as its text keeps a pixel to spare on the right.
      if (LToText) LWidth = LText.cx + 1;
      LHeight = std::max<int>(LHeight, LText.cy);
    }
    const int LLeft = LDesign.Follows ? std::max(Scale(LDesign.Left), AfterText(LDesign.Follows)) : Scale(LDesign.Left);
    // Each move costs the control a round of messages; most controls are
    // where they were made. (ArrangeControls, which always follows, moves
    // the Cancel buttons and the progress text again.)
    const RECT LPlace{LLeft, Scale(LDesign.Top), LWidth, LHeight};
    if (!EqualRect(&LPlace, &LDesign.Placed)) {
      SetWindowPos(LDesign.Control, nullptr, LPlace.left, LPlace.top, LWidth, LHeight, SWP_NOZORDER | SWP_NOACTIVATE);
      LDesign.Placed = LPlace;
    }
    if (LDesign.Image) LDesign.Image->SetDpi(FDpi);
    if (LDesign.Control == lbProgressMarguee) LMarqueeTextBottom = Scale(LDesign.Top) + LHeight;
  }
  // Its left edge is the layout's (ArrangeControls centres it).
  SetWindowPos(FCancelMargButton.Handle(), nullptr, 0, LMarqueeTextBottom + Scale(30), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfmBaseMainForm::ChangeDpi(int ADpi, const RECT& ASuggested) {
  if (ADpi <= 0) return;
  // A balloon would point where its control was.
  HideBalloon();
  FDpi = ADpi;
  // Every control gets the new font of the kind it had; the old fonts go once
  // no control uses them any more.
  TScopedGdiObject LOld[] = {std::move(FFont), std::move(FLinkFont), std::move(FHeaderFont), std::move(FUpdateFont)};
  MakeFonts();
  const HGDIOBJ LNew[] = {FFont.Get(), FLinkFont.Get(), FHeaderFont.Get(), FUpdateFont.Get()};
  for (const TControlDesign& LDesign : FDesign) {
    const auto LFont = reinterpret_cast<HGDIOBJ>(SendMessageW(LDesign.Control, WM_GETFONT, 0, 0));
    for (size_t I = 0; I < std::size(LOld); ++I)
      if (LFont && LFont == LOld[I].Get())
        SendMessageW(LDesign.Control, WM_SETFONT, reinterpret_cast<WPARAM>(LNew[I]), FALSE);
  }
  // The suggested rectangle first, so the frame takes the new DPI's metrics
  // before the client is measured against it.
  SetWindowPos(Handle(), nullptr, ASuggested.left, ASuggested.top, ASuggested.right - ASuggested.left,
               ASuggested.bottom - ASuggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  PlaceControls();
  UpdateFormHeight();
}
