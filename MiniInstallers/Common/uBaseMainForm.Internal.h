#pragma once
// Window helpers shared by the translation units of the wizard form.

#include <windows.h>

#include <string>

namespace FormInternal {

// The module that holds the form's window classes.
HINSTANCE Instance();
// Registers a window class of the module once; later calls are no-ops.
void RegisterWindowClass(const wchar_t* AName, WNDPROC AProc, HBRUSH ABackground);
std::wstring WindowText(HWND AWnd);

// The form's timer that hides the balloon.
inline constexpr UINT_PTR CTimerHideHint = 2;

}  // namespace FormInternal
