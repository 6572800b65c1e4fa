#include <gtest/gtest.h>

#include "Q3.Controls.h"
#include "TestPictures.h"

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
