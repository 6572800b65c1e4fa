#include "Q3.StyleHooks.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "Q3.Dpi.h"
#include "Q3.Graphics.h"
#include "Q3.Handles.h"
#include "Q3.Windows.h"

namespace {

// Runs APaint on an off-screen copy of ASize and copies it onto ATarget with
// its top left at AOrigin; paints directly (with the origin moved) when no
// copy can be made.
template <class F>
void PaintOffScreen(HDC ATarget, POINT AOrigin, SIZE ASize, F&& APaint) {
  TScopedMemoryDC LBuffer(CreateCompatibleDC(ATarget));
  TScopedGdiObject LBitmap(LBuffer ? CreateCompatibleBitmap(ATarget, ASize.cx, ASize.cy) : nullptr);
  if (!LBitmap) {
    POINT LOldOrigin;
    SetViewportOrgEx(ATarget, AOrigin.x, AOrigin.y, &LOldOrigin);
    APaint(ATarget);
    SetViewportOrgEx(ATarget, LOldOrigin.x, LOldOrigin.y, nullptr);
    return;
  }
  const HGDIOBJ LOld = SelectObject(LBuffer.Get(), LBitmap.Get());
  APaint(LBuffer.Get());
  BitBlt(ATarget, AOrigin.x, AOrigin.y, ASize.cx, ASize.cy, LBuffer.Get(), 0, 0, SRCCOPY);
  SelectObject(LBuffer.Get(), LOld);
}

SIZE ClientSize(HWND AWnd) {
  RECT LRect{};
  GetClientRect(AWnd, &LRect);
  return SIZE{LRect.right, LRect.bottom};
}

// The colour AColor of AElement, else of seButton, else the system's ADefault.
COLORREF ButtonColor(TStyleElement AElement, TElementColor AColor, COLORREF ADefault) {
  for (TStyleElement LElement : {AElement, TStyleElement::seButton}) {
    COLORREF LValue;
    if (StyleServices().GetElementColor(LElement, AColor, LValue) && LValue != clDefault) return LValue;
  }
  return ADefault;
}

}  // namespace

// ---------------------------------------------------------------------------
// TButtonStyleHook

std::unique_ptr<TStyleHook> TButtonStyleHook::Create(HWND AControl) {
  return std::make_unique<TButtonStyleHook>(AControl);
}

bool TButtonStyleHook::PushButton() const {
  const LONG_PTR LType = GetWindowLongPtrW(Control(), GWL_STYLE) & BS_TYPEMASK;
  return LType == BS_PUSHBUTTON || LType == BS_DEFPUSHBUTTON;
}

TStyleElement TButtonStyleHook::StateElement() const {
  if (!IsWindowEnabled(Control())) return TStyleElement::seButtonDisabled;
  if (SendMessageW(Control(), BM_GETSTATE, 0, 0) & BST_PUSHED) return TStyleElement::seButtonPressed;
  return FHot ? TStyleElement::seButtonHot : TStyleElement::seButton;
}

LRESULT TButtonStyleHook::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  if (!StyleServices().Available() || !PushButton()) return CallDefault(AMsg, AWParam, ALParam);
  const auto Repaint = [this] { RedrawWindow(Control(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); };
  switch (AMsg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      if (AWParam) {
        PaintOffScreen(reinterpret_cast<HDC>(AWParam), POINT{0, 0}, ClientSize(Control()), [this](HDC ADC) { Paint(ADC); });
      } else {
        TScopedPaint LPaint(Control());
        if (LPaint.Get())
          PaintOffScreen(LPaint.Get(), POINT{0, 0}, ClientSize(Control()), [this](HDC ADC) { Paint(ADC); });
      }
      return 0;
    case WM_PRINTCLIENT:
      PaintOffScreen(reinterpret_cast<HDC>(AWParam), POINT{0, 0}, ClientSize(Control()), [this](HDC ADC) { Paint(ADC); });
      return 0;
    case WM_MOUSEMOVE:
      if (!FHot) {
        FHot = true;
        TRACKMOUSEEVENT LTrack{sizeof(LTrack), TME_LEAVE, Control(), 0};
        TrackMouseEvent(&LTrack);
        Repaint();
      }
      break;
    case WM_MOUSELEAVE:
      FHot = false;
      Repaint();
      break;
  }
  const LRESULT LResult = CallDefault(AMsg, AWParam, ALParam);
  switch (AMsg) {
    // The control draws its own look at once on these, outside WM_PAINT.
    case BM_SETSTATE:
    case BM_SETSTYLE:
    case WM_ENABLE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_SETTEXT:
    case WM_UPDATEUISTATE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CAPTURECHANGED:
      Repaint();
      break;
  }
  return LResult;
}

HFONT TButtonStyleHook::TextFont() {
  TStyleFont LFont;
  if (!StyleServices().GetElementFont(TStyleElement::seButton, LFont))
    return reinterpret_cast<HFONT>(SendMessageW(Control(), WM_GETFONT, 0, 0));
  const int LDpi = DpiOfWindow(Control());
  if (!FFont || FFontDpi != LDpi) {
    FFont = MakeFont(LFont.Name.c_str(), LFont.Height, LFont.Bold ? FW_BOLD : FW_NORMAL, LDpi);
    FFontDpi = LDpi;
  }
  return static_cast<HFONT>(FFont.Get());
}

void TButtonStyleHook::Paint(HDC ACanvas) {
  const SIZE LSize = ClientSize(Control());
  RECT LRect{0, 0, LSize.cx, LSize.cy};
  const TStyleElement LElement = StateElement();
  const bool LDisabled = LElement == TStyleElement::seButtonDisabled;
  TScopedGdiObject LFace(CreateSolidBrush(ButtonColor(LElement, TElementColor::ecFillColor, GetSysColor(COLOR_BTNFACE))));
  TScopedGdiObject LBorder(
      CreateSolidBrush(ButtonColor(LElement, TElementColor::ecBorderColor, GetSysColor(COLOR_BTNSHADOW))));
  FillRect(ACanvas, &LRect, static_cast<HBRUSH>(LFace.Get()));
  FrameRect(ACanvas, &LRect, static_cast<HBRUSH>(LBorder.Get()));

  const LRESULT LCues = SendMessageW(Control(), WM_QUERYUISTATE, 0, 0);
  const std::wstring LText = WindowText(Control());
  const int LOldMode = SetBkMode(ACanvas, TRANSPARENT);
  const COLORREF LOldColor = SetTextColor(
      ACanvas, ButtonColor(LElement, TElementColor::ecTextColor, GetSysColor(LDisabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT)));
  const HGDIOBJ LOldFont = SelectObject(ACanvas, TextFont());
  DrawTextW(ACanvas, LText.c_str(), static_cast<int>(LText.size()), &LRect,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | ((LCues & UISF_HIDEACCEL) ? DT_HIDEPREFIX : 0));
  SelectObject(ACanvas, LOldFont);
  SetTextColor(ACanvas, LOldColor);
  SetBkMode(ACanvas, LOldMode);

  if (GetFocus() == Control() && !(LCues & UISF_HIDEFOCUS)) {
    InflateRect(&LRect, -3, -3);
    DrawFocusRect(ACanvas, &LRect);
  }
}

// ---------------------------------------------------------------------------
// TProgressBarStyleHook

std::unique_ptr<TStyleHook> TProgressBarStyleHook::Create(HWND AControl) {
  return std::make_unique<TProgressBarStyleHook>(AControl);
}

bool TProgressBarStyleHook::Painting() { return StyleServices().Enabled(); }

void TProgressBarStyleHook::DrawBarElement(HDC ACanvas, TStyleElement AElement, const RECT& ARect) {
  if (StyleServices().Available()) {
    StyleServices().DrawElement(ACanvas, AElement, ARect);
    return;
  }
  if (AElement != TStyleElement::seProgressBar) {
    FillSolid(ACanvas, ARect, GetSysColor(COLOR_HIGHLIGHT));
    return;
  }
  FillSolid(ACanvas, ARect, GetSysColor(COLOR_WINDOW));
  TScopedGdiObject LBorder(CreateSolidBrush(GetSysColor(COLOR_WINDOWTEXT)));
  ::FrameRect(ACanvas, &ARect, static_cast<HBRUSH>(LBorder.Get()));
}

LRESULT TProgressBarStyleHook::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  if (!Painting()) return CallDefault(AMsg, AWParam, ALParam);
  switch (AMsg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      if (AWParam) {
        PaintBuffered(reinterpret_cast<HDC>(AWParam), POINT{0, 0});
      } else {
        TScopedPaint LPaint(Control());
        if (LPaint.Get()) PaintBuffered(LPaint.Get(), POINT{0, 0});
      }
      return 0;
    case WM_PRINTCLIENT:
      PaintBuffered(reinterpret_cast<HDC>(AWParam), POINT{0, 0});
      return 0;
  }
  return CallDefault(AMsg, AWParam, ALParam);
}

void TProgressBarStyleHook::Paint(HDC ACanvas) {
  PaintFrame(ACanvas);
  PaintBar(ACanvas);
}

void TProgressBarStyleHook::PaintFrame(HDC ACanvas) {
  DrawBarElement(ACanvas, TStyleElement::seProgressBar, FrameRect());
}

void TProgressBarStyleHook::PaintBar(HDC ACanvas) {
  if (MarqueeStyle()) return;
  PBRANGE LRange{};
  SendMessageW(Control(), PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&LRange));
  const int64_t LPosition = static_cast<int>(SendMessageW(Control(), PBM_GETPOS, 0, 0));
  const int64_t LSpan = static_cast<int64_t>(LRange.iHigh) - LRange.iLow;
  if (LSpan <= 0 || LPosition <= LRange.iLow) return;
  const int64_t LDone = std::min<int64_t>(LPosition - LRange.iLow, LSpan);
  RECT LBar = BarRect();
  if (Vertical()) {
    LBar.top = LBar.bottom - static_cast<LONG>((LBar.bottom - LBar.top) * LDone / LSpan);
  } else {
    LBar.right = LBar.left + static_cast<LONG>((LBar.right - LBar.left) * LDone / LSpan);
  }
  DrawBarElement(ACanvas, Vertical() ? TStyleElement::seProgressChunkVert : TStyleElement::seProgressChunk, LBar);
}

RECT TProgressBarStyleHook::FrameRect() const {
  RECT LRect{};
  GetClientRect(Control(), &LRect);
  return LRect;
}

RECT TProgressBarStyleHook::BarRect() const {
  RECT LRect = FrameRect();
  InflateRect(&LRect, -1, -1);
  return LRect;
}

bool TProgressBarStyleHook::Vertical() const { return (GetWindowLongPtrW(Control(), GWL_STYLE) & PBS_VERTICAL) != 0; }

bool TProgressBarStyleHook::MarqueeStyle() const {
  return (GetWindowLongPtrW(Control(), GWL_STYLE) & PBS_MARQUEE) != 0;
}

void TProgressBarStyleHook::PaintBuffered(HDC ATarget, POINT AClientOrigin) {
  PaintOffScreen(ATarget, AClientOrigin, ClientSize(Control()), [this](HDC ADC) { Paint(ADC); });
}

POINT TProgressBarStyleHook::ClientOriginInWindow() const {
  RECT LWindow{};
  GetWindowRect(Control(), &LWindow);
  POINT LOrigin{0, 0};
  ClientToScreen(Control(), &LOrigin);
  return POINT{LOrigin.x - LWindow.left, LOrigin.y - LWindow.top};
}
