// The yardstick of the start-up benchmark: a bare Win32 window of the wizard's
// size, started and measured exactly as the wizard is. It makes the wizard's
// start-up marks where it has the same steps, so the two break down alike.
#include "Yardstick.h"

int WINAPI wWinMain(HINSTANCE AInstance, HINSTANCE, PWSTR, int) {
  StartupMark(smWinMain);
  RegisterYardstickClass(AInstance, L"BareWindow", COLOR_BTNFACE);
  StartupMark(smProgramReady);
  RECT LRect{0, 0, 634, 470};
  AdjustWindowRect(&LRect, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, FALSE);
  HWND LWindow = CreateWindowExW(0, L"BareWindow", L"Bare window", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                 CW_USEDEFAULT, CW_USEDEFAULT, LRect.right - LRect.left, LRect.bottom - LRect.top,
                                 nullptr, nullptr, AInstance, nullptr);
  return ShowAndRunYardstick(LWindow, false);
}
