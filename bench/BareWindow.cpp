// The yardstick of the start-up benchmark: a bare Win32 window of the wizard's
// size, started and measured exactly as the wizard is. It makes the wizard's
// start-up marks where it has the same steps, so the two break down alike.
#include <windows.h>

#include "uStartupMarks.h"

namespace {
LRESULT CALLBACK WindowProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  if (AMsg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE AInstance, HINSTANCE, PWSTR, int) {
  StartupMark(smWinMain);
  WNDCLASSEXW LClass{};
  LClass.cbSize = sizeof(LClass);
  LClass.lpfnWndProc = &WindowProc;
  LClass.hInstance = AInstance;
  LClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  LClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  LClass.lpszClassName = L"BareWindow";
  RegisterClassExW(&LClass);
  StartupMark(smProgramReady);
  RECT LRect{0, 0, 634, 470};
  AdjustWindowRect(&LRect, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, FALSE);
  HWND LWindow = CreateWindowExW(0, L"BareWindow", L"Bare window", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                 CW_USEDEFAULT, CW_USEDEFAULT, LRect.right - LRect.left, LRect.bottom - LRect.top,
                                 nullptr, nullptr, AInstance, nullptr);
  StartupMark(smFormCreated);
  ShowWindow(LWindow, SW_SHOWNORMAL);
  UpdateWindow(LWindow);
  StartupMark(smFirstPaint);
  MSG LMsg;
  while (GetMessageW(&LMsg, nullptr, 0, 0) > 0) {
    TranslateMessage(&LMsg);
    DispatchMessageW(&LMsg);
  }
  return 0;
}
