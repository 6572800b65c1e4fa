// The second yardstick of the start-up benchmark: the install mode's first
// window made of the same system parts as the wizard's (comctl32's version 6
// classes through the same manifest, the same fonts, the same nesting of
// areas and pages and the same fourteen controls), with no code of the
// product. It loads the system libraries that the wizard loads before its
// first paint (the common controls 6, uxtheme and, as it paints, msimg32)
// the way any program does. It shows what the platform itself costs for a window of this
// make-up, over the bare window, and it makes the bare window's marks.
#include <windows.h>
#include <commctrl.h>

#include "Yardstick.h"

namespace {
HINSTANCE GInstance;

HWND Add(HWND AParent, const wchar_t* AClass, const wchar_t* AText, DWORD AStyle, int ALeft, int ATop, int AWidth,
         int AHeight, HFONT AFont) {
  HWND LControl = CreateWindowExW(0, AClass, AText, WS_CHILD | WS_VISIBLE | AStyle, ALeft, ATop, AWidth, AHeight,
                                  AParent, nullptr, GInstance, nullptr);
  SendMessageW(LControl, WM_SETFONT, reinterpret_cast<WPARAM>(AFont), FALSE);
  return LControl;
}

HFONT Tahoma(int AHeight, int AWeight, bool AUnderline) {
  return CreateFontW(-AHeight, 0, 0, 0, AWeight, FALSE, AUnderline, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
}
}  // namespace

int WINAPI wWinMain(HINSTANCE AInstance, HINSTANCE, PWSTR, int) {
  StartupMark(smWinMain);
  GInstance = AInstance;
  INITCOMMONCONTROLSEX LControls{sizeof(LControls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&LControls);
  RegisterYardstickClass(AInstance, L"ControlsWindow", COLOR_BTNFACE);
  RegisterYardstickClass(AInstance, L"ControlsWindowArea", COLOR_WINDOW);
  StartupMark(smProgramReady);

  constexpr DWORD CStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  RECT LRect{0, 0, 634, 470};
  AdjustWindowRect(&LRect, CStyle, FALSE);
  HWND LWindow = CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_APPWINDOW, L"ControlsWindow", L"Controls window", CStyle,
                                 CW_USEDEFAULT, CW_USEDEFAULT, LRect.right - LRect.left, LRect.bottom - LRect.top,
                                 nullptr, nullptr, AInstance, nullptr);
  const HFONT LFont = Tahoma(11, FW_NORMAL, false), LLink = Tahoma(11, FW_NORMAL, true);
  const HFONT LHeader = Tahoma(23, FW_BOLD, false);
  // The wizard's nesting: each area holds a page control that holds the page.
  HWND LTop = Add(LWindow, L"ControlsWindowArea", L"", WS_CLIPCHILDREN, 0, 0, 634, 135, LFont);
  HWND LMain = Add(LTop, L"ControlsWindowArea", L"", WS_CLIPSIBLINGS, 0, 0, 634, 135, LFont);
  Add(LMain, L"STATIC", L"", 0, 40, 40, 172, 50, LFont);
  Add(LMain, L"STATIC", L"Tradewell Setup Wizard", SS_NOPREFIX | SS_NOTIFY, 285, 25, 300, 28, LHeader);
  HWND LBottom = Add(LWindow, L"ControlsWindowArea", L"", WS_CLIPCHILDREN, 0, 135, 634, 335, LFont);
  Add(LBottom, L"STATIC", L"", 0, 0, 0, 634, 1, LFont);
  HWND LPages = Add(LBottom, L"ControlsWindowArea", L"", WS_CLIPCHILDREN, 0, 1, 634, 334, LFont);
  HWND LInput = Add(LPages, L"ControlsWindowArea", L"", WS_CLIPSIBLINGS, 0, 0, 634, 334, LFont);
  Add(LInput, L"BUTTON", L"", BS_AUTOCHECKBOX | WS_TABSTOP, 115, 158, 16, 16, LFont);
  Add(LInput, L"STATIC", L"I agree with the terms and conditions of", SS_NOPREFIX | SS_NOTIFY, 137, 160, 195, 13,
      LFont);
  Add(LInput, L"STATIC", L"License Agreement", SS_NOPREFIX | SS_NOTIFY, 332, 160, 90, 13, LLink);
  Add(LInput, L"BUTTON", L"", BS_AUTOCHECKBOX | WS_TABSTOP, 115, 178, 16, 16, LFont);
  Add(LInput, L"STATIC", L"I give permission to store and process my personal data", SS_NOPREFIX | SS_NOTIFY, 137,
      181, 270, 13, LFont);
  Add(LInput, L"STATIC", L"(Privacy Policy)", SS_NOPREFIX | SS_NOTIFY, 408, 181, 80, 13, LLink);
  Add(LInput, L"BUTTON", L"Proceed to Installation", BS_PUSHBUTTON | WS_TABSTOP, 220, 250, 200, 37, LFont);
  return ShowAndRunYardstick(LWindow, true);
}
