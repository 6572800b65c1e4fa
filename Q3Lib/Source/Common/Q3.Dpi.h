#pragma once
// Sizes at the window's DPI: every size of a design is given at 96 dots per
// inch and scaled by the DPI of the window it shows in, which the program
// (per-monitor aware through its manifest) takes from the system for each
// window. Any thread, unless a declaration says otherwise.

#include <windows.h>

#include "Q3.Handles.h"

// The DPI at which sizes are designed, and at which they show as they are.
inline constexpr int CDesignDpi = USER_DEFAULT_SCREEN_DPI;

// AValue, a length in pixels at CDesignDpi, at ADpi. Half pixels round to the
// even neighbour rather than always up, so that lengths scaled one by one add
// up to the scaled whole as often as they can: at 150 % a column of 135, 250,
// 37 and 48 pixels becomes 202 + 375 + 56 + 72 = 705, which is 470 at 150 %,
// where rounding every half up would give 706.
int ScaleForDpi(int AValue, int ADpi) noexcept;

// The DPI of AWnd as the system scales it for the window: GetDpiForWindow
// (Windows 10 1607 on, looked up at run time) or, without it or without a
// window, the screen's. Interface thread of AWnd.
int DpiOfWindow(HWND AWnd) noexcept;

// ARect, a client rectangle, grown to the window rectangle that holds it for
// a window of AStyle and AExStyle (no menu) at ADpi: AdjustWindowRectExForDpi
// where the system has it, else AdjustWindowRectEx at the system's DPI.
void AdjustWindowRectForDpi(RECT& ARect, DWORD AStyle, DWORD AExStyle, int ADpi) noexcept;

// A font of face AFace whose characters are AHeight pixels high at CDesignDpi,
// scaled to ADpi, of weight AWeight (FW_NORMAL, FW_BOLD), underlined when
// AUnderline. The caller owns it. Every font the program makes comes from here.
// Raises EOSError when the system makes none.
TScopedGdiObject MakeFont(const wchar_t* AFace, int AHeight, int AWeight, int ADpi, bool AUnderline = false);

// The rectangle of AWidth x AHeight centred in AArea, which it may overhang.
// An odd remainder cannot be split evenly: the rectangle then sits half a
// pixel left of and above the centre, whether it is smaller than the area or
// larger, so whatever is centred moves the same way on every monitor, those
// left of and above the primary one included.
RECT CentredRect(const RECT& AArea, int AWidth, int AHeight) noexcept;
