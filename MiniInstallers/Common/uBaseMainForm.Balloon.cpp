// The consent balloon of the wizard form: the hint component, its placement
// and its painters.
#include "uBaseMainForm.Balloon.h"

#include <algorithm>

#include "MI.WizardLook.h"
#include "Q3.Accessible.h"
#include "Q3.Dpi.h"
#include "Q3.Graphics.h"
#include "Q3.Styles.h"

namespace {

// Pixel sizes at 96 dpi.
constexpr int CTailSize = 10;
constexpr int CTextPaddingX = 10;
constexpr int CTextPaddingY = 8;
constexpr int CFontHeight = 11;

// The colours of one painting.
struct THintColors {
  COLORREF Border, GradientTop, GradientBottom, Text;
};

// The colours of a hint that no style draws: the system's of tooltips, a flat body.
THintColors SystemHintColors() {
  const COLORREF LBody = GetSysColor(COLOR_INFOBK);
  return {GetSysColor(COLOR_WINDOWFRAME), LBody, LBody, GetSysColor(COLOR_INFOTEXT)};
}

int Width(const RECT& ARect) { return ARect.right - ARect.left; }
int Height(const RECT& ARect) { return ARect.bottom - ARect.top; }

// Makes ARegion the clipping region of ADC for the life of the scope, then puts
// back the one the caller had (or none).
class TClipSelection {
public:
  TClipSelection(HDC ADC, HRGN ARegion) : FDC(ADC), FPrevious(CreateRectRgn(0, 0, 0, 0)) {
    if (FPrevious && GetClipRgn(ADC, static_cast<HRGN>(FPrevious.Get())) != 1) FPrevious.Reset();
    SelectClipRgn(ADC, ARegion);
  }
  TClipSelection(const TClipSelection&) = delete;
  TClipSelection& operator=(const TClipSelection&) = delete;
  ~TClipSelection() { SelectClipRgn(FDC, static_cast<HRGN>(FPrevious.Get())); }

private:
  HDC FDC;
  TScopedGdiObject FPrevious;
};

// The text settings of a device context (font, colour, background mode), put
// back as they were when the scope ends.
class TTextState {
public:
  explicit TTextState(HDC ADC)
      : FDC(ADC), FFont(GetCurrentObject(ADC, OBJ_FONT)), FColor(GetTextColor(ADC)), FBkMode(GetBkMode(ADC)) {}
  TTextState(const TTextState&) = delete;
  TTextState& operator=(const TTextState&) = delete;
  ~TTextState() {
    SelectObject(FDC, FFont);
    SetTextColor(FDC, FColor);
    SetBkMode(FDC, FBkMode);
  }

private:
  HDC FDC;
  HGDIOBJ FFont;
  COLORREF FColor;
  int FBkMode;
};

// The body B: the client rectangle less the tail's strip on the tail's side.
RECT BodyRect(const THintWindow& AWindow) {
  RECT LBody = AWindow.ClientRect;
  if (AWindow.Style == THintStyle::bhsBalloon) {
    const int LTail = ScaleForDpi(CTailSize, AWindow.Dpi);
    if (AWindow.PopAbove)
      LBody.bottom -= LTail;
    else
      LBody.top += LTail;
  }
  return LBody;
}

// The region of ABody with square corners and, for a balloon, the tail: a right
// triangle on the left side of a square centred in the tail's strip. Above its
// control the strip is one pixel taller than the tail, so the tail's top edge
// lies on the body's last row and the frame runs round both as one outline.
TScopedGdiObject HintRegion(const THintWindow& AWindow, const RECT& ABody) {
  TScopedGdiObject LRegion(CreateRectRgnIndirect(&ABody));
  if (AWindow.Style != THintStyle::bhsBalloon || !LRegion) return LRegion;
  const int LSize = ScaleForDpi(CTailSize, AWindow.Dpi);
  RECT LStrip = AWindow.ClientRect;
  if (AWindow.PopAbove)
    LStrip.top = LStrip.bottom - (LSize + 1);
  else
    LStrip.bottom = LStrip.top + LSize;
  const RECT LSquare = CentredRect(LStrip, LSize, LSize);
  POINT LPointsDown[3] = {{LSquare.left, LSquare.top}, {LSquare.right, LSquare.top}, {LSquare.left, LSquare.bottom}};
  POINT LPointsUp[3] = {{LSquare.left, LSquare.top}, {LSquare.right, LSquare.bottom}, {LSquare.left, LSquare.bottom}};
  TScopedGdiObject LTail(CreatePolygonRgn(AWindow.PopAbove ? LPointsDown : LPointsUp, 3, WINDING));
  if (LTail)
    CombineRgn(static_cast<HRGN>(LRegion.Get()), static_cast<HRGN>(LRegion.Get()), static_cast<HRGN>(LTail.Get()),
               RGN_OR);
  return LRegion;
}

// The hint's shape on its canvas, for the life of the scope: the client
// rectangle filled with the transparent colour and the region of body and tail
// selected as the clipping region; the caller's clipping comes back and the
// region goes at the end.
class THintShape {
public:
  THintShape(const THintWindow& AWindow, const RECT& ABody)
      : FWindow(AWindow),
        FRegion(ClearAndShape(AWindow, ABody)),
        FClip(AWindow.Canvas, static_cast<HRGN>(FRegion.Get())) {}

  // The vertical gradient over the client rectangle, which the clipping
  // confines to body and tail, and the one-pixel frame round them.
  void Paint(const THintColors& AColors) const {
    FillVerticalGradient(FWindow.Canvas, FWindow.ClientRect, AColors.GradientTop, AColors.GradientBottom);
    TScopedGdiObject LBrush(CreateSolidBrush(AColors.Border));
    FrameRgn(FWindow.Canvas, static_cast<HRGN>(FRegion.Get()), static_cast<HBRUSH>(LBrush.Get()), 1, 1);
  }

private:
  // Fills the whole client rectangle with the transparent colour, before the
  // clipping narrows the canvas, and returns the shape's region.
  static TScopedGdiObject ClearAndShape(const THintWindow& AWindow, const RECT& ABody) {
    FillSolid(AWindow.Canvas, AWindow.ClientRect, CHintTransparentColor);
    return HintRegion(AWindow, ABody);
  }

  const THintWindow& FWindow;
  TScopedGdiObject FRegion;
  TClipSelection FClip;
};

// Measures AText as one line in AFont, centres that rectangle in AArea and
// draws the text there with AFormat. The caller keeps the DC's font to restore.
void DrawCentredLine(HDC ADC, HFONT AFont, const std::wstring& AText, const RECT& AArea, UINT AFormat) {
  if (AText.empty()) return;
  SelectObject(ADC, AFont);
  RECT LLine{};
  DrawTextW(ADC, AText.c_str(), static_cast<int>(AText.size()), &LLine, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  RECT LRect = CentredRect(AArea, Width(LLine), Height(LLine));
  DrawTextW(ADC, AText.c_str(), static_cast<int>(AText.size()), &LRect, AFormat | DT_NOPREFIX);
}

// The title in bold, in the top half of ABody when there is a description, and
// the description below it (or in all of ABody without a title), in
// ATextColor on a transparent background; the DC's text settings stay.
void DrawHintTexts(const THintWindow& AWindow, const RECT& ABody, COLORREF ATextColor) {
  RECT LTitleArea = ABody, LDescriptionArea = ABody;
  const int LMiddle = ABody.top + Height(ABody) / 2;
  if (!AWindow.Description.empty()) LTitleArea.bottom = LMiddle;
  if (!AWindow.Title.empty()) LDescriptionArea.top = LMiddle;
  TTextState LState(AWindow.Canvas);
  SetBkMode(AWindow.Canvas, TRANSPARENT);
  SetTextColor(AWindow.Canvas, ATextColor);
  DrawCentredLine(AWindow.Canvas, AWindow.TitleFont, AWindow.Title, LTitleArea, DT_LEFT | DT_TOP);
  DrawCentredLine(AWindow.Canvas, AWindow.Font, AWindow.Description, LDescriptionArea, DT_LEFT | DT_WORDBREAK);
}

// Body, tail, frame and texts of AWindow in AColors.
void PaintBalloon(const THintWindow& AWindow, const THintColors& AColors) {
  const RECT LBody = BodyRect(AWindow);
  const THintShape LShape(AWindow, LBody);
  LShape.Paint(AColors);
  DrawHintTexts(AWindow, LBody, AColors.Text);
}

// A colour of the active style's balloon-hint element, or ADefault when the
// services are off, the style does not answer or answers its default.
COLORREF HintColor(const TCustomStyleServices& AStyle, TElementColor AColor, COLORREF ADefault) {
  COLORREF LValue = ADefault;
  if (AStyle.Enabled() && AStyle.GetElementColor(TStyleElement::seBalloonHint, AColor, LValue) && LValue != clDefault)
    return LValue;
  return ADefault;
}

}  // namespace

// The tail sits in the middle of the balloon, so a balloon centred on the
// control points at it; only near a screen edge does keeping it visible win.
THintPlacement PlaceHint(const RECT& AControl, SIZE ASize, const RECT& AWorkArea) {
  int LLeft = CentredRect(AControl, ASize.cx, ASize.cy).left;
  LLeft = std::max<int>(AWorkArea.left, std::min<int>(LLeft, AWorkArea.right - ASize.cx));
  const bool LAbove = AControl.bottom + ASize.cy > AWorkArea.bottom;
  const int LTop = LAbove ? AControl.top - ASize.cy : AControl.bottom;
  return {{LLeft, LTop, LLeft + ASize.cx, LTop + ASize.cy}, LAbove};
}

// ---------------------------------------------------------------------------
// TCustomBalloonHint

TCustomBalloonHint::TCustomBalloonHint(const wchar_t* AClassName)
    : FClassName(AClassName), FDelayTimer([this] { DelayElapsed(); }, 0) {}

void TCustomBalloonHint::EnsureWindow() {
  if (Handle()) return;
  CreateHandle({.Class = FClassName,
                .ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_LAYERED,
                .Style = WS_POPUP,
                .Width = 10,
                .Height = 10});
  SetLayeredWindowAttributes(Handle(), CHintTransparentColor, 0, LWA_COLORKEY);
  SetWindowTextW(Handle(), FDescription.c_str());
  SetAccessibleInfo(Handle(), {.Name = FDescription, .Role = ROLE_SYSTEM_ALERT});
}

void TCustomBalloonHint::SetDescription(const std::wstring& AText) {
  FDescription = AText;
  if (!Handle()) return;
  SetWindowTextW(Handle(), AText.c_str());
  SetAccessibleInfo(Handle(), {.Name = AText, .Role = ROLE_SYSTEM_ALERT});
}

void TCustomBalloonHint::SetDelay(UINT AMilliseconds) { FDelayTimer.SetInterval(AMilliseconds); }

void TCustomBalloonHint::UpdateFonts(int ADpi) {
  if (ADpi == FDpi && FFont) return;
  FFont = MakeFont(CWizardFontFace, CFontHeight, FW_NORMAL, ADpi);
  FTitleFont = MakeFont(CWizardFontFace, CFontHeight, FW_BOLD, ADpi);
  FDpi = ADpi;
}

SIZE TCustomBalloonHint::HintSize() const {
  auto Extent = [this](const TScopedGdiObject& AFont, const std::wstring& AText) {
    return AText.empty() ? SIZE{0, 0} : TextExtent(static_cast<HFONT>(AFont.Get()), AText, Handle());
  };
  const SIZE LTitle = Extent(FTitleFont, FTitle);
  const SIZE LDescription = Extent(FFont, FDescription);
  // Title and description each get half of the body.
  const int LLine = std::max(LTitle.cy, LDescription.cy);
  SIZE LSize{std::max(LTitle.cx, LDescription.cx) + 2 * ScaleForDpi(CTextPaddingX, FDpi),
             (LTitle.cy && LDescription.cy ? 2 * LLine : LLine) + 2 * ScaleForDpi(CTextPaddingY, FDpi)};
  if (FStyle == THintStyle::bhsBalloon) LSize.cy += ScaleForDpi(CTailSize, FDpi);
  return LSize;
}

void TCustomBalloonHint::ShowHint(HWND AControl) {
  EnsureWindow();
  UpdateFonts(DpiOfWindow(AControl));
  RECT LControl;
  GetWindowRect(AControl, &LControl);
  MONITORINFO LMonitor{};
  LMonitor.cbSize = sizeof(LMonitor);
  if (!GetMonitorInfoW(MonitorFromWindow(AControl, MONITOR_DEFAULTTONEAREST), &LMonitor))
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &LMonitor.rcWork, 0);
  const THintPlacement LPlacement = PlaceHint(LControl, HintSize(), LMonitor.rcWork);
  FPopAbove = LPlacement.PopAbove;
  SetWindowPos(Handle(), HWND_TOPMOST, LPlacement.Bounds.left, LPlacement.Bounds.top, Width(LPlacement.Bounds),
               Height(LPlacement.Bounds), SWP_NOACTIVATE);
  InvalidateRect(Handle(), nullptr, FALSE);
  FDelayTimer.Restart();
}

void TCustomBalloonHint::DelayElapsed() {
  FDelayTimer.SetEnabled(false);
  ShowWindow(Handle(), SW_SHOWNOACTIVATE);
  // Screen readers read an alert's text whatever has the focus.
  NotifyWinEvent(EVENT_SYSTEM_ALERT, Handle(), OBJID_CLIENT, CHILDID_SELF);
}

void TCustomBalloonHint::HideHint() {
  FDelayTimer.SetEnabled(false);
  if (Handle() && IsWindowVisible(Handle())) ShowWindow(Handle(), SW_HIDE);
}

bool TCustomBalloonHint::Showing() const { return FDelayTimer.Enabled() || (Handle() && IsWindowVisible(Handle())); }

void TCustomBalloonHint::PaintHint(THintWindow& HintWindow) { PaintBalloon(HintWindow, SystemHintColors()); }

void TCustomBalloonHint::Paint(HDC ADC) {
  THintWindow LWindow;
  LWindow.Canvas = ADC;
  GetClientRect(Handle(), &LWindow.ClientRect);
  LWindow.PopAbove = FPopAbove;
  LWindow.Style = FStyle;
  LWindow.Title = FTitle;
  LWindow.Description = FDescription;
  LWindow.Font = static_cast<HFONT>(FFont.Get());
  LWindow.TitleFont = static_cast<HFONT>(FTitleFont.Get());
  LWindow.Dpi = FDpi;
  // The canvas's font is the hint's own while it paints.
  TScopedSelection LFont(ADC, FFont.Get());
  PaintHint(LWindow);
}

LRESULT TCustomBalloonHint::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  LRESULT LResult = 0;
  if (OwnPaintMessage(Handle(), AMsg, AWParam, [this](HDC ADC) { Paint(ADC); }, LResult)) return LResult;
  switch (AMsg) {
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    default:
      return DefaultHandler(AMsg, AWParam, ALParam);
  }
}

// ---------------------------------------------------------------------------
// TQ3BalloonHint

TQ3BalloonHint::TQ3BalloonHint() : TCustomBalloonHint(L"TQ3BalloonHint") {}

void TQ3BalloonHint::PaintHint(THintWindow& HintWindow) {
  const TCustomStyleServices& LStyle = StyleServices();
  if (!LStyle.Available()) {
    TCustomBalloonHint::PaintHint(HintWindow);
    return;
  }
  const THintColors LSystem = SystemHintColors();
  PaintBalloon(HintWindow, {HintColor(LStyle, TElementColor::ecBorderColor, LSystem.Border),
                            HintColor(LStyle, TElementColor::ecGradientColor1, LSystem.GradientTop),
                            HintColor(LStyle, TElementColor::ecGradientColor2, LSystem.GradientBottom),
                            HintColor(LStyle, TElementColor::ecTextColor, LSystem.Text)});
}
