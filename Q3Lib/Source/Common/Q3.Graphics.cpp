/*
 * Fills rectangles through GDI, turns PNG data into premultiplied 32-bit pixels with WIC, rescales
 * those pixels and blends them onto a device context. FromResource hands the resource's bytes to
 * FromBytes, which decodes through a stream, decoder, frame and format converter; Scaled and Draw
 * then work from the stored pixels alone. Both WIC paths open an apartment scope before making a
 * factory, and check the size before allocating pixels. Bad data or sizes raise EInvalidGraphic
 * and failures of WIC itself EOSError, while Draw just returns when GDI gives it no bitmap or
 * memory DC.
 */
#include "Q3.Graphics.h"

#include <objbase.h>
#include <wincodec.h>

#include <cstring>
#include <limits>

#include "Q3.ComObj.h"
#include "Q3.Handles.h"
#include "Q3.Windows.h"

void FillSolid(HDC ADC, const RECT& ARect, COLORREF AColor) {
  TScopedGdiObject LBrush(CreateSolidBrush(AColor));
  FillRect(ADC, &ARect, static_cast<HBRUSH>(LBrush.Get()));
}

void FillVerticalGradient(HDC ADC, const RECT& ARect, COLORREF ATop, COLORREF ABottom) {
  // TRIVERTEX channels are 16 bits wide, so each 8-bit colour value moves to the high byte: 255
  // becomes 65280 and 128 becomes 32768.
  auto Vertex = [](LONG AX, LONG AY, COLORREF AColor) {
    return TRIVERTEX{AX, AY, static_cast<COLOR16>(GetRValue(AColor) << 8), static_cast<COLOR16>(GetGValue(AColor) << 8),
                     static_cast<COLOR16>(GetBValue(AColor) << 8), 0};
  };
  TRIVERTEX LVertices[2] = {Vertex(ARect.left, ARect.top, ATop), Vertex(ARect.right, ARect.bottom, ABottom)};
  GRADIENT_RECT LMesh{0, 1};
  GradientFill(ADC, LVertices, 2, &LMesh, 1, GRADIENT_FILL_RECT_V);
}

namespace {

[[noreturn]] void RaiseInvalidGraphic(HRESULT AResult) {
  throw EInvalidGraphic(Format(L"Invalid PNG image (%.8x)", {static_cast<unsigned>(AResult)}));
}

// A failure of the data, not of the decoder itself.
void CheckDecode(HRESULT AResult) {
  if (FAILED(AResult)) RaiseInvalidGraphic(AResult);
}

// A failure of WIC itself.
void CheckWic(HRESULT AResult) {
  if (FAILED(AResult)) throw EOSError(static_cast<DWORD>(AResult));
}

// WIC's factory, in the calling thread's apartment (which the caller keeps).
TComPtr<IWICImagingFactory> CreateFactory() {
  TComPtr<IWICImagingFactory> LFactory;
  CheckWic(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                            reinterpret_cast<void**>(LFactory.ReleaseAndGetAddressOf())));
  return LFactory;
}

// The bytes of a picture of AWidth x AHeight 32-bit pixels; CopyPixels takes
// the buffer size as 32 bits, so a bigger picture is not ours.
UINT PixelBytes(UINT AWidth, UINT AHeight) {
  // The product is taken in 64 bits, since 65536 x 65536 x 4 would wrap to 0 in 32. A 23170 x
  // 23170 picture just fits under the limit; 23171 x 23171 is refused.
  const uint64_t LBytes = uint64_t{AWidth} * AHeight * 4;
  if (AWidth == 0 || AHeight == 0 || LBytes > std::numeric_limits<INT>::max()) RaiseInvalidGraphic(E_INVALIDARG);
  return static_cast<UINT>(LBytes);
}

}  // namespace

TPngImage TPngImage::FromBytes(const void* AData, size_t ASize) {
  if (!AData || ASize == 0 || ASize > std::numeric_limits<DWORD>::max()) RaiseInvalidGraphic(E_INVALIDARG);
  // WIC works in an apartment of either kind: one the thread already runs will do.
  TComApartmentScope LApartment;

  // Declared after the apartment scope, so this and the COM pointers below are released before the
  // scope ends.
  TComPtr<IWICImagingFactory> LFactory = CreateFactory();

  // The stream reads the caller's bytes in place; they outlive every use below.
  TComPtr<IWICStream> LStream;
  CheckWic(LFactory->CreateStream(LStream.ReleaseAndGetAddressOf()));
  CheckDecode(LStream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(AData)), static_cast<DWORD>(ASize)));

  // The PNG decoder by name, so other formats WIC knows are refused as well.
  TComPtr<IWICBitmapDecoder> LDecoder;
  CheckDecode(LFactory->CreateDecoder(GUID_ContainerFormatPng, nullptr, LDecoder.ReleaseAndGetAddressOf()));
  CheckDecode(LDecoder->Initialize(LStream.Get(), WICDecodeMetadataCacheOnDemand));
  TComPtr<IWICBitmapFrameDecode> LFrame;
  CheckDecode(LDecoder->GetFrame(0, LFrame.ReleaseAndGetAddressOf()));

  TComPtr<IWICFormatConverter> LConverter;
  CheckDecode(LFactory->CreateFormatConverter(LConverter.ReleaseAndGetAddressOf()));
  // Palette, grey and other PNG layouts come out as premultiplied BGRA, the form Draw's AlphaBlend
  // call expects.
  CheckDecode(LConverter->Initialize(LFrame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                     0.0, WICBitmapPaletteTypeCustom));
  UINT LWidth = 0;
  UINT LHeight = 0;
  CheckDecode(LConverter->GetSize(&LWidth, &LHeight));
  // Checked before the resize, so a header claiming a huge picture raises instead of asking for
  // the memory.
  const UINT LBytes = PixelBytes(LWidth, LHeight);

  TPngImage LImage;
  LImage.FPixels.resize(size_t{LWidth} * LHeight);
  // A null rectangle means the whole picture; rows are LWidth * 4 bytes apart with no padding,
  // which Draw relies on.
  CheckDecode(LConverter->CopyPixels(nullptr, LWidth * 4, LBytes, reinterpret_cast<BYTE*>(LImage.FPixels.data())));
  LImage.FWidth = static_cast<int>(LWidth);
  LImage.FHeight = static_cast<int>(LHeight);
  return LImage;
}

TPngImage TPngImage::FromResource(HMODULE AModule, const wchar_t* AName) {
  const std::string_view LBytes = ResourceBytes(AModule, AName);
  if (LBytes.empty()) throw EInvalidGraphic(Format(L"Resource %s not found", {AName}));
  return FromBytes(LBytes.data(), LBytes.size());
}

TPngImage TPngImage::Scaled(int AWidth, int AHeight) const {
  // This test comes first, so an empty picture is returned as it is even for a size below 1.
  if (Empty() || (AWidth == FWidth && AHeight == FHeight)) return *this;
  // Must precede the casts to UINT, which would turn -1 into 4294967295.
  if (AWidth < 1 || AHeight < 1) RaiseInvalidGraphic(E_INVALIDARG);
  const UINT LBytes = PixelBytes(static_cast<UINT>(AWidth), static_cast<UINT>(AHeight));
  TComApartmentScope LApartment;
  TComPtr<IWICImagingFactory> LFactory = CreateFactory();
  // The bitmap copies the pixels, so this picture is only read.
  TComPtr<IWICBitmap> LSource;
  CheckWic(LFactory->CreateBitmapFromMemory(
      static_cast<UINT>(FWidth), static_cast<UINT>(FHeight), GUID_WICPixelFormat32bppPBGRA,
      static_cast<UINT>(FWidth) * 4, PixelBytes(static_cast<UINT>(FWidth), static_cast<UINT>(FHeight)),
      reinterpret_cast<BYTE*>(const_cast<uint32_t*>(FPixels.data())), LSource.ReleaseAndGetAddressOf()));
  TComPtr<IWICBitmapScaler> LScaler;
  CheckWic(LFactory->CreateBitmapScaler(LScaler.ReleaseAndGetAddressOf()));
  CheckWic(LScaler->Initialize(LSource.Get(), static_cast<UINT>(AWidth), static_cast<UINT>(AHeight),
                               WICBitmapInterpolationModeFant));
  TPngImage LImage;
  LImage.FPixels.resize(size_t{static_cast<UINT>(AWidth)} * static_cast<UINT>(AHeight));
  CheckWic(LScaler->CopyPixels(nullptr, static_cast<UINT>(AWidth) * 4, LBytes,
                               reinterpret_cast<BYTE*>(LImage.FPixels.data())));
  LImage.FWidth = AWidth;
  LImage.FHeight = AHeight;
  return LImage;
}

void TPngImage::Draw(HDC ADC, int AX, int AY) const {
  if (Empty()) return;
  BITMAPINFO LInfo{};
  LInfo.bmiHeader.biSize = sizeof(LInfo.bmiHeader);
  LInfo.bmiHeader.biWidth = FWidth;
  LInfo.bmiHeader.biHeight = -FHeight;  // top-down, as the pixels are stored
  LInfo.bmiHeader.biPlanes = 1;
  LInfo.bmiHeader.biBitCount = 32;
  LInfo.bmiHeader.biCompression = BI_RGB;
  void* LBits = nullptr;
  TScopedGdiObject LBitmap(CreateDIBSection(ADC, &LInfo, DIB_RGB_COLORS, &LBits, nullptr, 0));
  if (!LBitmap || !LBits) return;
  // 32-bit rows need no padding in a DIB, so the stored pixels fit with one copy.
  std::memcpy(LBits, FPixels.data(), FPixels.size() * sizeof(uint32_t));

  TScopedMemoryDC LSource(CreateCompatibleDC(ADC));
  if (!LSource) return;
  // Scopes end in reverse order: the old bitmap is selected back, then the DC goes, then the
  // picture's bitmap, which GDI will not delete while it is selected.
  TScopedSelection LSelected(LSource.Get(), LBitmap.Get());
  // A constant alpha of 255 leaves the blending to each pixel's own alpha.
  BLENDFUNCTION LBlend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(ADC, AX, AY, FWidth, FHeight, LSource.Get(), 0, 0, FWidth, FHeight, LBlend);
}
