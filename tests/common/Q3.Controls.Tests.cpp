#include <windows.h>

#include <gtest/gtest.h>

#include "PixelCanvas.h"
#include "Q3.Controls.h"
#include "Q3.Handles.h"
#include "Q3.Windows.h"
#include "TestPictures.h"

namespace {

// A window that answers the colour request of its static controls with a
// brush of the colour it was last given.
class TColourParent : public TQ3Window {
public:
  TColourParent() { CreateHandle({.Class = L"Q3TestImageParent", .Style = WS_POPUP, .Width = 40, .Height = 40}); }
  void SetColor(COLORREF AColor) { FBrush.Reset(CreateSolidBrush(AColor)); }

protected:
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override {
    if (AMsg == WM_CTLCOLORSTATIC) return reinterpret_cast<LRESULT>(FBrush.Get());
    return DefaultHandler(AMsg, AWParam, ALParam);
  }

private:
  TScopedGdiObject FBrush;
};

}  // namespace

// The picture as given stays; the one shown follows the DPI, set before or
// after the picture, and is the given one itself at 96 dpi.
TEST(TImage, ShowsItsPictureScaledToItsDpi) {
  const TPngImage LPicture = TPngImage::FromBytes(CThreePixels, sizeof(CThreePixels));
  struct TCase {
    int Dpi;
    int Width, Height;
  } const LCases[] = {{144, 4, 2}, {192, 6, 2}, {96, 3, 1}};
  for (bool LDpiFirst : {false, true}) {
    for (const TCase& LCase : LCases) {
      TImage LImage;
      if (LDpiFirst) LImage.SetDpi(LCase.Dpi);
      LImage.SetPicture(LPicture);
      if (!LDpiFirst) LImage.SetDpi(LCase.Dpi);
      EXPECT_EQ(LPicture.Pixels(), LImage.Picture().Pixels());
      EXPECT_EQ(LCase.Width, LImage.ShownPicture().Width()) << LCase.Dpi;
      EXPECT_EQ(LCase.Height, LImage.ShownPicture().Height()) << LCase.Dpi;
    }
  }
  TImage LImage;
  LImage.SetPicture(LPicture);
  EXPECT_EQ(LPicture.Pixels(), LImage.ShownPicture().Pixels());
}

// Around its centred picture the image shows what its parent answers for the
// background of static controls at the time it paints, so it takes the colour
// of the page it lies on even when that changes after it was made.
TEST(TImage, ShowsItsParentsBackgroundAroundTheCentredPicture) {
  TColourParent LParent;
  TImage LImage;
  LImage.Create(LParent.Handle(), 0, 0, 9, 5);
  LImage.SetPicture(TPngImage::FromBytes(CThreePixels, sizeof(CThreePixels)));
  for (const COLORREF LColor : {RGB(0, 128, 255), RGB(250, 240, 5)}) {
    LParent.SetColor(LColor);
    TPixelCanvas LCanvas(9, 5);
    SendMessageW(LImage.Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(LCanvas.DC()), PRF_CLIENT);
    EXPECT_EQ(LColor, LCanvas.Pixel(0, 0));
    EXPECT_EQ(LColor, LCanvas.Pixel(8, 4));
    EXPECT_EQ(LColor, LCanvas.Pixel(4, 1)) << "above the picture";
    EXPECT_EQ(LColor, LCanvas.Pixel(5, 2)) << "the picture's transparent pixel";
    EXPECT_EQ(RGB(10, 20, 30), LCanvas.Pixel(4, 2)) << "the picture's opaque pixel, centred";
  }
}
