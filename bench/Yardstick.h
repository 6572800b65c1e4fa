#pragma once
// What the start-up benchmark's two yardsticks (BareWindow, ControlsWindow)
// share: their window class, and the first show and message loop with the
// wizard's start-up marks around them.
#include <windows.h>

#include "uStartupMarks.h"

inline LRESULT CALLBACK YardstickWindowProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  if (AMsg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
}

// A window class of AName with the arrow cursor and the system colour AColor.
inline void RegisterYardstickClass(HINSTANCE AInstance, const wchar_t* AName, int AColor) {
  WNDCLASSEXW LClass{};
  LClass.cbSize = sizeof(LClass);
  LClass.lpfnWndProc = &YardstickWindowProc;
  LClass.hInstance = AInstance;
  LClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  LClass.hbrBackground = GetSysColorBrush(AColor);
  LClass.lpszClassName = AName;
  RegisterClassExW(&LClass);
}

// Marks the window made, shows and paints it, marks the first paint and runs
// the message loop until the window is closed; with ADialogKeys the loop
// gives the window the dialog keys, as the wizard's does.
inline int ShowAndRunYardstick(HWND AWindow, bool ADialogKeys) {
  StartupMark(smFormCreated);
  ShowWindow(AWindow, SW_SHOWNORMAL);
  UpdateWindow(AWindow);
  StartupMark(smFirstPaint);
  MSG LMsg;
  while (GetMessageW(&LMsg, nullptr, 0, 0) > 0) {
    if (ADialogKeys && IsDialogMessageW(AWindow, &LMsg)) continue;
    TranslateMessage(&LMsg);
    DispatchMessageW(&LMsg);
  }
  return 0;
}
