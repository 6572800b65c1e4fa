#pragma once
// A memory device context over a 32-bit top-down bitmap whose pixels a test
// reads back exactly, for painting code that is given a canvas.

#include <windows.h>

#include <cstdint>
#include <vector>

#include "Q3.Handles.h"

class TPixelCanvas {
public:
  // AWidth x AHeight pixels, all of AColor.
  TPixelCanvas(int AWidth, int AHeight, COLORREF AColor = RGB(255, 0, 255)) : FWidth(AWidth), FHeight(AHeight) {
    BITMAPINFO LInfo{};
    LInfo.bmiHeader.biSize = sizeof(LInfo.bmiHeader);
    LInfo.bmiHeader.biWidth = AWidth;
    LInfo.bmiHeader.biHeight = -AHeight;
    LInfo.bmiHeader.biPlanes = 1;
    LInfo.bmiHeader.biBitCount = 32;
    LInfo.bmiHeader.biCompression = BI_RGB;
    FDC.Reset(CreateCompatibleDC(nullptr));
    FBitmap.Reset(CreateDIBSection(FDC.Get(), &LInfo, DIB_RGB_COLORS, reinterpret_cast<void**>(&FBits), nullptr, 0));
    FOld = SelectObject(FDC.Get(), FBitmap.Get());
    TScopedGdiObject LBrush(CreateSolidBrush(AColor));
    RECT LAll{0, 0, AWidth, AHeight};
    FillRect(FDC.Get(), &LAll, static_cast<HBRUSH>(LBrush.Get()));
  }
  ~TPixelCanvas() { SelectObject(FDC.Get(), FOld); }
  TPixelCanvas(const TPixelCanvas&) = delete;
  TPixelCanvas& operator=(const TPixelCanvas&) = delete;

  // Borrowed: valid while the canvas lives.
  HDC DC() const { return FDC.Get(); }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }

  // The pixel at (AX, AY), after the painting so far.
  COLORREF Pixel(int AX, int AY) const {
    GdiFlush();
    const uint32_t LValue = FBits[static_cast<size_t>(AY) * FWidth + AX];
    return RGB((LValue >> 16) & 0xFF, (LValue >> 8) & 0xFF, LValue & 0xFF);
  }
  // Every pixel, row by row.
  std::vector<COLORREF> Pixels() const {
    std::vector<COLORREF> LResult;
    for (int LY = 0; LY < FHeight; ++LY)
      for (int LX = 0; LX < FWidth; ++LX) LResult.push_back(Pixel(LX, LY));
    return LResult;
  }

private:
  int FWidth, FHeight;
  TScopedMemoryDC FDC;
  TScopedGdiObject FBitmap;
  HGDIOBJ FOld = nullptr;
  uint32_t* FBits = nullptr;
};
