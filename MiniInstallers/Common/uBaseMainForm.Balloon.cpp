// The consent balloon of the wizard form.
#include "uBaseMainForm.h"

TQ3BalloonHint::TQ3BalloonHint(HWND ATimerWindow) : FTimerWindow(ATimerWindow) {
  CreateHandle({.Class = L"TQ3BalloonHint",
                .ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_LAYERED,
                .Style = WS_POPUP,
                .Width = 10,
                .Height = 10});
  // Pure green is the transparent colour around the body and the tail.
  SetLayeredWindowAttributes(Handle(), RGB(0, 255, 0), 0, LWA_COLORKEY);
  NONCLIENTMETRICSW LMetrics{};
  LMetrics.cbSize = sizeof(LMetrics);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(LMetrics), &LMetrics, 0);
  FFont.Reset(CreateFontIndirectW(&LMetrics.lfStatusFont));
}

TQ3BalloonHint::~TQ3BalloonHint() { KillTimer(FTimerWindow, tmBalloonDelay); }

void TQ3BalloonHint::SetDescription(const std::wstring& AText) { SetWindowTextW(Handle(), AText.c_str()); }

void TQ3BalloonHint::ShowHint(HWND AControl) {
  constexpr int CTail = 10, CPadX = 10, CPadY = 8;
  const SIZE LSize = TextExtent(static_cast<HFONT>(FFont.Get()), WindowText(Handle()), Handle());
  RECT LControl;
  GetWindowRect(AControl, &LControl);
  int LWidth = LSize.cx + 2 * CPadX, LHeight = LSize.cy + 2 * CPadY + CTail;
  int LLeft = (LControl.left + LControl.right) / 2 - CPadX - CTail / 2;
  SetWindowPos(Handle(), HWND_TOPMOST, LLeft, LControl.bottom, LWidth, LHeight, SWP_NOACTIVATE);
  InvalidateRect(Handle(), nullptr, TRUE);
  FPending = true;
  SetTimer(FTimerWindow, tmBalloonDelay, FDelay ? FDelay : USER_TIMER_MINIMUM, nullptr);
}

void TQ3BalloonHint::DelayElapsed() {
  KillTimer(FTimerWindow, tmBalloonDelay);
  if (!FPending) return;
  FPending = false;
  ShowWindow(Handle(), SW_SHOWNOACTIVATE);
}

void TQ3BalloonHint::HideHint() {
  FPending = false;
  KillTimer(FTimerWindow, tmBalloonDelay);
  if (IsWindowVisible(Handle())) ShowWindow(Handle(), SW_HIDE);
}

bool TQ3BalloonHint::Showing() const { return FPending || IsWindowVisible(Handle()); }

void TQ3BalloonHint::Paint(HDC ADC) {
  constexpr int CTail = 10;
  RECT LClient;
  GetClientRect(Handle(), &LClient);
  TScopedGdiObject LGreen(CreateSolidBrush(RGB(0, 255, 0)));
  FillRect(ADC, &LClient, static_cast<HBRUSH>(LGreen.Get()));
  RECT LBody = LClient;
  LBody.top += CTail;
  TScopedGdiObject LFill(CreateSolidBrush(RGB(255, 255, 255)));
  TScopedGdiObject LBorder(CreateSolidBrush(RGB(118, 118, 118)));
  FillRect(ADC, &LBody, static_cast<HBRUSH>(LFill.Get()));
  FrameRect(ADC, &LBody, static_cast<HBRUSH>(LBorder.Get()));
  POINT LTail[3] = {{CTail, CTail}, {2 * CTail, CTail}, {CTail, 0}};
  TScopedGdiObject LTailRegion(CreatePolygonRgn(LTail, 3, WINDING));
  FillRgn(ADC, static_cast<HRGN>(LTailRegion.Get()), static_cast<HBRUSH>(LFill.Get()));
  std::wstring LText = WindowText(Handle());
  HGDIOBJ LOld = SelectObject(ADC, FFont.Get());
  SetBkMode(ADC, TRANSPARENT);
  SetTextColor(ADC, RGB(87, 87, 87));
  DrawTextW(ADC, LText.c_str(), static_cast<int>(LText.size()), &LBody, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(ADC, LOld);
}

LRESULT TQ3BalloonHint::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  switch (AMsg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      TScopedPaint LPaint(Handle());
      Paint(LPaint.Get());
      return 0;
    }
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    default:
      return DefaultHandler(AMsg, AWParam, ALParam);
  }
}
