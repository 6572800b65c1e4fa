#include "Q3.Controls.h"

#include <algorithm>
#include <string>

#include "Q3.Dpi.h"
#include "Q3.Handles.h"

SIZE StaticTextExtent(HWND AStatic, int AWidth) {
  const LONG_PTR LStyle = GetWindowLongPtrW(AStatic, GWL_STYLE);
  const LONG_PTR LType = LStyle & SS_TYPEMASK;
  const bool LWraps = LType == SS_LEFT || LType == SS_CENTER || LType == SS_RIGHT;
  std::wstring LText = WindowText(AStatic);
  if (LText.empty()) LText = L" ";
  TScopedWindowDC LDC(AStatic);
  auto LFont = reinterpret_cast<HGDIOBJ>(SendMessageW(AStatic, WM_GETFONT, 0, 0));
  TScopedSelection LSelected(LDC.Get(), LFont ? LFont : GetStockObject(SYSTEM_FONT));
  RECT LRect{0, 0, AWidth, 0};
  const UINT LFormat = DT_CALCRECT | DT_EXPANDTABS | (LWraps ? DT_WORDBREAK : DT_SINGLELINE) |
                       ((LStyle & SS_NOPREFIX) ? DT_NOPREFIX : 0);
  if (!DrawTextW(LDC.Get(), LText.c_str(), static_cast<int>(LText.size()), &LRect, LFormat)) RaiseLastOSError();
  return {LRect.right - LRect.left, LRect.bottom - LRect.top};
}

void TImage::Create(HWND AParent, int ALeft, int ATop, int AWidth, int AHeight) {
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
  ScalePicture();
}

void TImage::SetDpi(int ADpi) {
  if (ADpi == FDpi) return;
  FDpi = ADpi;
  ScalePicture();
}

void TImage::ScalePicture() {
  FShown = FPicture.Scaled(std::max(1, ScaleForDpi(FPicture.Width(), FDpi)),
                           std::max(1, ScaleForDpi(FPicture.Height(), FDpi)));
  if (Handle()) InvalidateRect(Handle(), nullptr, TRUE);
}

void TImage::Paint(HDC ADC) const {
  RECT LClient;
  GetClientRect(Handle(), &LClient);
  // The parent owns the brush it answers.
  const auto LBrush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(Handle()), WM_CTLCOLORSTATIC,
                                                            reinterpret_cast<WPARAM>(ADC),
                                                            reinterpret_cast<LPARAM>(Handle())));
  if (LBrush) FillRect(ADC, &LClient, LBrush);
  const RECT LPicture = CentredRect(LClient, FShown.Width(), FShown.Height());
  FShown.Draw(ADC, LPicture.left, LPicture.top);
}

LRESULT TImage::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  LRESULT LResult = 0;
  if (OwnPaintMessage(Handle(), AMsg, AWParam, [this](HDC ADC) { Paint(ADC); }, LResult)) return LResult;
  // Clicks reach the page below.
  if (AMsg == WM_NCHITTEST) return HTTRANSPARENT;
  return DefaultHandler(AMsg, AWParam, ALParam);
}
