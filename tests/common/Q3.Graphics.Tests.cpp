/*
 * Checks that a PNG held in memory decodes to premultiplied 32-bit pixels, that unusable input
 * raises EInvalidGraphic, and that drawing blends onto a device context. The tests share one
 * embedded picture and the pixel words expected from it. The drawing tests paint into a TPixelRow,
 * then read the bitmap's own memory back and compare colours. The last test repeats the decode on
 * fresh threads and probes the COM apartment each one is left with.
 */
#include <gmock/gmock.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "Q3.Graphics.h"
#include "Q3.Handles.h"

namespace {

// A 3 x 1 RGBA PNG: (255, 0, 0, 128), (10, 20, 30, 255), (200, 100, 50, 0).
constexpr unsigned char CThreePixels[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x03, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1B, 0xE0, 0x14, 0xB4, 0x00, 0x00, 0x00, 0x15, 0x49,
    0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0xF8, 0xCF, 0xC0, 0xD0, 0xC0, 0x25, 0x22, 0xF7, 0xFF, 0x44, 0x8A, 0x11, 0x03,
    0x00, 0x1B, 0xBC, 0x04, 0x19, 0x6E, 0x6C, 0xA5, 0x41, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42,
    0x60, 0x82};

// The same three pixels as premultiplied BGRA words.
const std::vector<uint32_t> CThreePixelsPremultiplied = {0x80800000, 0xFF0A141E, 0x00000000};

// A memory DC drawing into a top-down 32-bit row of AWidth pixels, all AFill.
class TPixelRow {
public:
  TPixelRow(int AWidth, uint32_t AFill) : FWidth(AWidth), FDC(CreateCompatibleDC(nullptr)) {
    BITMAPINFO LInfo{};
    LInfo.bmiHeader.biSize = sizeof(LInfo.bmiHeader);
    LInfo.bmiHeader.biWidth = AWidth;
    // A negative height makes the DIB top-down, so the first row in memory is the top one.
    LInfo.bmiHeader.biHeight = -1;
    LInfo.bmiHeader.biPlanes = 1;
    LInfo.bmiHeader.biBitCount = 32;
    LInfo.bmiHeader.biCompression = BI_RGB;
    void* LBits = nullptr;
    // The pixel memory belongs to the bitmap, so FBits may be used only while FBitmap holds it.
    FBitmap.Reset(CreateDIBSection(FDC.Get(), &LInfo, DIB_RGB_COLORS, &LBits, nullptr, 0));
    FBits = static_cast<uint32_t*>(LBits);
    FOld = SelectObject(FDC.Get(), FBitmap.Get());
    for (int I = 0; I < AWidth; ++I) FBits[I] = AFill;
  }
  // The old bitmap goes back before the members are destroyed: FBitmap is declared after FDC and
  // so goes first, and GDI does not delete a bitmap that is still selected into a DC.
  ~TPixelRow() { SelectObject(FDC.Get(), FOld); }
  HDC DC() const { return FDC.Get(); }
  // The colour of each pixel without its alpha byte.
  std::vector<uint32_t> Colours() const {
    // GDI may batch drawing calls, so they must be finished before the memory is read directly.
    GdiFlush();
    std::vector<uint32_t> LResult(FBits, FBits + FWidth);
    // Blending may change the top byte of the target, so the tests compare 0xRRGGBB only.
    for (auto& LPixel : LResult) LPixel &= 0x00FFFFFF;
    return LResult;
  }

private:
  int FWidth;
  TScopedMemoryDC FDC;
  TScopedGdiObject FBitmap;
  uint32_t* FBits = nullptr;
  HGDIOBJ FOld = nullptr;
};

// A complete 1 x 1 BMP file (one red 24-bit pixel).
std::vector<unsigned char> OnePixelBmp() {
  BITMAPFILEHEADER LFile{};
  BITMAPINFOHEADER LInfo{};
  // Blue, green, red, and one padding byte, because a BMP row takes a multiple of four bytes.
  const unsigned char LPixel[4] = {0, 0, 255, 0};
  // The bytes "BM" read as a little-endian word.
  LFile.bfType = 0x4D42;
  // The pixels follow both headers: 14 + 40 = 54, which makes the whole file 58 bytes long.
  LFile.bfOffBits = sizeof(LFile) + sizeof(LInfo);
  LFile.bfSize = LFile.bfOffBits + sizeof(LPixel);
  LInfo.biSize = sizeof(LInfo);
  LInfo.biWidth = 1;
  LInfo.biHeight = 1;
  LInfo.biPlanes = 1;
  LInfo.biBitCount = 24;
  LInfo.biSizeImage = sizeof(LPixel);
  std::vector<unsigned char> LResult(reinterpret_cast<const unsigned char*>(&LFile),
                                     reinterpret_cast<const unsigned char*>(&LFile) + sizeof(LFile));
  LResult.insert(LResult.end(), reinterpret_cast<const unsigned char*>(&LInfo),
                 reinterpret_cast<const unsigned char*>(&LInfo) + sizeof(LInfo));
  LResult.insert(LResult.end(), LPixel, LPixel + sizeof(LPixel));
  return LResult;
}

}  // namespace

TEST(TPngImage, DecodesToPremultipliedTopDownPixels) {
  TPngImage LImage = TPngImage::FromBytes(CThreePixels, sizeof(CThreePixels));
  EXPECT_EQ(3, LImage.Width());
  EXPECT_EQ(1, LImage.Height());
  EXPECT_FALSE(LImage.Empty());
  // Red 255 at alpha 128 becomes 255 * 128 / 255 = 128, hence 0x80800000. Alpha 255 leaves its
  // colours alone, and alpha 0 turns the third pixel into plain 0.
  EXPECT_EQ(CThreePixelsPremultiplied, LImage.Pixels());
}

TEST(TPngImage, DataThatIsNoPngRaisesInvalidGraphic) {
  // Forty bytes keep the signature and the whole header chunk (8 + 25 = 33) but none of the pixel
  // data, so the size can be read and the picture cannot.
  const std::vector<unsigned char> LTruncated(CThreePixels, CThreePixels + 40);
  // A valid 1 x 1 BMP: a picture, but not a PNG.
  const std::vector<unsigned char> LBmp = OnePixelBmp();
  const std::string LGarbage = "<html><body>404</body></html>";
  struct TCase {
    const char* Name;
    const void* Data;
    size_t Size;
  } const LCases[] = {
      {"garbage", LGarbage.data(), LGarbage.size()},
      {"truncated", LTruncated.data(), LTruncated.size()},
      {"bmp", LBmp.data(), LBmp.size()},
      {"empty", CThreePixels, 0},
      {"null", nullptr, 10},
  };
  // The last two cases each spoil one argument: a good pointer with size 0, and a null pointer
  // with size 10.
  for (const auto& LCase : LCases)
    EXPECT_THROW(TPngImage::FromBytes(LCase.Data, LCase.Size), EInvalidGraphic) << LCase.Name;
}

TEST(TPngImage, MissingResourceRaisesInvalidGraphic) {
  EXPECT_THROW(TPngImage::FromResource(nullptr, L"NO_SUCH_PICTURE"), EInvalidGraphic);
}

TEST(TPngImage, CopiesAreIndependentOfTheOriginal) {
  // Declared outside the block so that the original is gone before the copy's pixels are read; a
  // buffer merely borrowed from it would show up here.
  TPngImage LCopy;
  {
    TPngImage LOriginal = TPngImage::FromBytes(CThreePixels, sizeof(CThreePixels));
    LCopy = LOriginal;
  }
  EXPECT_EQ(CThreePixelsPremultiplied, LCopy.Pixels());
}

TEST(TPngImage, DrawBlendsEachPixelByItsAlpha) {
  // Five pixels for a picture of three drawn at x = 1: the first and the last must keep their
  // fill.
  TPixelRow LRow(5, 0x00FFFFFF);
  TPngImage::FromBytes(CThreePixels, sizeof(CThreePixels)).Draw(LRow.DC(), 1, 0);
  // Half-transparent red over white, opaque (10, 20, 30), transparent: white stays.
  EXPECT_EQ((std::vector<uint32_t>{0xFFFFFF, 0xFF7F7F, 0x0A141E, 0xFFFFFF, 0xFFFFFF}), LRow.Colours());
}

TEST(TPngImage, EmptyPictureDrawsNothing) {
  TPixelRow LRow(2, 0x00123456);
  TPngImage().Draw(LRow.DC(), 0, 0);
  EXPECT_EQ((std::vector<uint32_t>{0x123456, 0x123456}), LRow.Colours());
}

TEST(TPngImage, DecodesOnAnyThreadAndLeavesItsApartmentAsItWas) {
  // A value of its own is needed for "no apartment", because COINIT_MULTITHREADED is 0.
  constexpr DWORD CNone = 0xFFFFFFFF;
  struct TCase {
    DWORD Model;          // the apartment the thread runs before the decode
    HRESULT Afterwards;   // CoInitializeEx(multi-threaded) after the decode
  } const LCases[] = {
      {CNone, S_OK},  // nothing left behind
      {COINIT_MULTITHREADED, S_FALSE},
      {COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE},
  };
  for (const auto& LCase : LCases) {
    std::vector<uint32_t> LPixels;
    HRESULT LAfterwards = E_FAIL;
    // A fresh thread starts without an apartment.
    std::thread([&] {
      if (LCase.Model != CNone) CoInitializeEx(nullptr, LCase.Model);
      LPixels = TPngImage::FromBytes(CThreePixels, sizeof(CThreePixels)).Pixels();
      // The result tells what the decode left: S_OK for a thread without an apartment, S_FALSE for
      // one already multi-threaded, RPC_E_CHANGED_MODE for a single-threaded one.
      LAfterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      // S_FALSE counts as success too and needs its own CoUninitialize; RPC_E_CHANGED_MODE must
      // not be balanced.
      if (SUCCEEDED(LAfterwards)) CoUninitialize();
      if (LCase.Model != CNone) CoUninitialize();
    }).join();
    EXPECT_EQ(CThreePixelsPremultiplied, LPixels) << LCase.Model;
    EXPECT_EQ(LCase.Afterwards, LAfterwards) << LCase.Model;
  }
}
