#pragma once
// Pictures: PNG decoded once (WIC) into premultiplied 32-bit pixels, scaled
// with a smoothing filter (WIC) and drawn with per-pixel alpha.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Q3.SysUtils.h"

// Selects a GDI object into a device context for the life of the scope; both
// are borrowed and must outlive it.
class TScopedSelection {
public:
  TScopedSelection(HDC ADC, HGDIOBJ AObject) noexcept : FDC(ADC), FPrevious(SelectObject(ADC, AObject)) {}
  TScopedSelection(const TScopedSelection&) = delete;
  TScopedSelection& operator=(const TScopedSelection&) = delete;
  ~TScopedSelection() {
    if (FPrevious && FPrevious != HGDI_ERROR) SelectObject(FDC, FPrevious);
  }

private:
  HDC FDC;
  HGDIOBJ FPrevious;
};

// ARect of ADC filled with AColor.
void FillSolid(HDC ADC, const RECT& ARect, COLORREF AColor);
// ARect of ADC filled from ATop at its top edge to ABottom at its bottom edge.
void FillVerticalGradient(HDC ADC, const RECT& ARect, COLORREF ATop, COLORREF ABottom);

// A picture that could not be decoded.
Q3_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

class TPngImage {
public:
  // An empty picture (0 x 0); drawing it draws nothing.
  TPngImage() = default;
  // Decodes PNG bytes (only PNG: other formats are refused). Raises
  // EInvalidGraphic for data that is no valid PNG, EOSError when the decoder
  // itself is unavailable. Any thread: COM is initialised on the calling thread
  // for the decode when it is not yet (an apartment already there, of either
  // kind, is used as it is).
  static TPngImage FromBytes(const void* AData, size_t ASize);
  // Decodes the raw-data (RCDATA) resource AName of AModule (null: the program
  // file). Raises EInvalidGraphic when it is missing or no valid PNG.
  static TPngImage FromResource(HMODULE AModule, const wchar_t* AName);

  // A copy of the picture at AWidth x AHeight (each at least 1), resampled
  // with WIC's Fant filter, which averages the pixels a target pixel covers
  // when shrinking and interpolates when enlarging, on the premultiplied
  // pixels, so edges against transparency keep their colour; the same size
  // gives an exact copy. An empty picture stays empty. Raises EInvalidGraphic
  // for a size below 1 or beyond what a picture may have, EOSError when WIC
  // fails. Any
  // thread, as FromBytes.
  TPngImage Scaled(int AWidth, int AHeight) const;

  int Width() const noexcept { return FWidth; }
  int Height() const noexcept { return FHeight; }
  bool Empty() const noexcept { return FPixels.empty(); }
  // Premultiplied BGRA, top-down rows of Width() pixels.
  const std::vector<uint32_t>& Pixels() const noexcept { return FPixels; }

  // Draws the picture with its top-left corner at (AX, AY), blending by alpha.
  // Raises nothing, so it may run inside WM_PAINT: when GDI cannot make the
  // bitmap it draws nothing.
  void Draw(HDC ADC, int AX, int AY) const;

private:
  int FWidth = 0;
  int FHeight = 0;
  std::vector<uint32_t> FPixels;
};
