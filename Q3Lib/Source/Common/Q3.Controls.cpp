/*
 * Shows a picture centred over a solid colour in a child window. SetPicture stores a copy and
 * invalidates the window; the following WM_PAINT fills the client area and draws the picture.
 */
#include "Q3.Controls.h"

#include "Q3.Handles.h"

void TImage::Create(HWND AParent, int ALeft, int ATop, int AWidth, int AHeight, COLORREF ABackground) {
  FBackground = ABackground;
  CreateHandle({.Class = L"Q3Image",
                .Style = WS_CHILD | WS_VISIBLE,
                .Left = ALeft,
                .Top = ATop,
                .Width = AWidth,
                .Height = AHeight,
                .Parent = AParent});
}

void TImage::SetPicture(const TPngImage& APicture) {
  FPicture = APicture;
  // Before Create there is no window to refresh; the first paint then picks up the stored picture.
  if (Handle()) InvalidateRect(Handle(), nullptr, TRUE);
}

void TImage::Paint(HDC ADC) const {
  RECT LClient;
  GetClientRect(Handle(), &LClient);
  TScopedGdiObject LBrush(CreateSolidBrush(FBackground));
  FillRect(ADC, &LClient, static_cast<HBRUSH>(LBrush.Get()));
  // A picture 40 wide in a client 100 wide starts at 30; one 160 wide starts at -30, cutting both
  // sides equally.
  FPicture.Draw(ADC, (LClient.right - FPicture.Width()) / 2, (LClient.bottom - FPicture.Height()) / 2);
}

LRESULT TImage::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  switch (AMsg) {
    case WM_ERASEBKGND:
      // Claims the background is erased, since Paint fills it; this avoids flicker.
      return 1;
    case WM_PAINT: {
      TScopedPaint LPaint(Handle());
      Paint(LPaint.Get());
      return 0;
    }
    case WM_NCHITTEST:
      return HTTRANSPARENT;  // clicks reach the page below
    default:
      return DefaultHandler(AMsg, AWParam, ALParam);
  }
}
