// The consent balloon of the wizard form.
#include "uBaseMainForm.h"

#include "uBaseMainForm.Internal.h"

using namespace FormInternal;
// ---------------------------------------------------------------------------
// Balloon hint

TQ3BalloonHint::TQ3BalloonHint(HWND ATimerWindow) : FTimerWindow(ATimerWindow) {
  RegisterWindowClass(L"TQ3BalloonHint", &WindowProc, nullptr);
  FWindow.Reset(CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_LAYERED,
                                L"TQ3BalloonHint", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, Instance(),
                                nullptr));
  if (!FWindow) RaiseLastOSError();
  // Pure green is the transparent colour around the body and the tail.
  SetLayeredWindowAttributes(FWindow.Get(), RGB(0, 255, 0), 0, LWA_COLORKEY);
  SetWindowLongPtrW(FWindow.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  NONCLIENTMETRICSW LMetrics{};
  LMetrics.cbSize = sizeof(LMetrics);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(LMetrics), &LMetrics, 0);
  FFont.Reset(CreateFontIndirectW(&LMetrics.lfStatusFont));
}

TQ3BalloonHint::~TQ3BalloonHint() { KillTimer(FTimerWindow, DelayTimerID); }

void TQ3BalloonHint::SetDescription(const std::wstring& AText) { SetWindowTextW(FWindow.Get(), AText.c_str()); }

void TQ3BalloonHint::ShowHint(HWND AControl) {
  constexpr int CTail = 10, CPadX = 10, CPadY = 8;
  std::wstring LText = WindowText(FWindow.Get());
  HDC LDC = GetDC(FWindow.Get());
  HGDIOBJ LOld = SelectObject(LDC, FFont.Get());
  SIZE LSize{};
  GetTextExtentPoint32W(LDC, LText.c_str(), static_cast<int>(LText.size()), &LSize);
  SelectObject(LDC, LOld);
  ReleaseDC(FWindow.Get(), LDC);
  RECT LControl;
  GetWindowRect(AControl, &LControl);
  int LWidth = LSize.cx + 2 * CPadX, LHeight = LSize.cy + 2 * CPadY + CTail;
  int LLeft = (LControl.left + LControl.right) / 2 - CPadX - CTail / 2;
  SetWindowPos(FWindow.Get(), HWND_TOPMOST, LLeft, LControl.bottom, LWidth, LHeight, SWP_NOACTIVATE);
  InvalidateRect(FWindow.Get(), nullptr, TRUE);
  FPending = true;
  SetTimer(FTimerWindow, DelayTimerID, FDelay ? FDelay : USER_TIMER_MINIMUM, nullptr);
}

void TQ3BalloonHint::DelayElapsed() {
  KillTimer(FTimerWindow, DelayTimerID);
  if (!FPending) return;
  FPending = false;
  ShowWindow(FWindow.Get(), SW_SHOWNOACTIVATE);
}

void TQ3BalloonHint::HideHint() {
  FPending = false;
  KillTimer(FTimerWindow, DelayTimerID);
  if (IsWindowVisible(FWindow.Get())) ShowWindow(FWindow.Get(), SW_HIDE);
}

bool TQ3BalloonHint::Showing() const { return FPending || IsWindowVisible(FWindow.Get()); }

void TQ3BalloonHint::Paint(HDC ADC) {
  constexpr int CTail = 10;
  RECT LClient;
  GetClientRect(FWindow.Get(), &LClient);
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
  std::wstring LText = WindowText(FWindow.Get());
  HGDIOBJ LOld = SelectObject(ADC, FFont.Get());
  SetBkMode(ADC, TRANSPARENT);
  SetTextColor(ADC, RGB(87, 87, 87));
  DrawTextW(ADC, LText.c_str(), static_cast<int>(LText.size()), &LBody, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(ADC, LOld);
}

LRESULT CALLBACK TQ3BalloonHint::WindowProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  auto* LSelf = reinterpret_cast<TQ3BalloonHint*>(GetWindowLongPtrW(AWnd, GWLP_USERDATA));
  switch (AMsg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT LPaint;
      HDC LDC = BeginPaint(AWnd, &LPaint);
      if (LSelf) LSelf->Paint(LDC);
      EndPaint(AWnd, &LPaint);
      return 0;
    }
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    default:
      return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
  }
}

