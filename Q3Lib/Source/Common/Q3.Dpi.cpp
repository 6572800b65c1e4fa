#include "Q3.Dpi.h"

#include <cstdint>

#include "Q3.Windows.h"

namespace {

using TGetDpiForWindow = UINT(WINAPI*)(HWND);
using TAdjustWindowRectExForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

// user32 is mapped into every GUI process, so the look-up loads nothing.
template <class F>
F User32Function(const char* AName) noexcept {
  const HMODULE LUser = GetModuleHandleW(L"user32.dll");
  return reinterpret_cast<F>(reinterpret_cast<void*>(LUser ? GetProcAddress(LUser, AName) : nullptr));
}

// Half of ARemainder rounded down, towards the left and the top, also when it
// is negative (where the language's division would round towards the right).
int HalfRemainder(int ARemainder) noexcept { return ARemainder >= 0 ? ARemainder / 2 : -((1 - ARemainder) / 2); }

}  // namespace

int ScaleForDpi(int AValue, int ADpi) noexcept {
  const int64_t LProduct = int64_t{AValue} * ADpi;
  const uint64_t LMagnitude = static_cast<uint64_t>(LProduct < 0 ? -LProduct : LProduct);
  uint64_t LQuotient = LMagnitude / CDesignDpi;
  const uint64_t LTwiceRemainder = 2 * (LMagnitude % CDesignDpi);
  if (LTwiceRemainder > CDesignDpi || (LTwiceRemainder == CDesignDpi && (LQuotient & 1))) ++LQuotient;
  const int LScaled = static_cast<int>(LQuotient);
  return LProduct < 0 ? -LScaled : LScaled;
}

int DpiOfWindow(HWND AWnd) noexcept {
  static const auto LGetDpiForWindow = User32Function<TGetDpiForWindow>("GetDpiForWindow");
  if (LGetDpiForWindow && AWnd)
    if (const UINT LDpi = LGetDpiForWindow(AWnd)) return static_cast<int>(LDpi);
  try {
    const int LDpi = GetDeviceCaps(TScopedWindowDC(nullptr).Get(), LOGPIXELSY);
    return LDpi > 0 ? LDpi : CDesignDpi;
  } catch (const Exception&) {
    return CDesignDpi;
  }
}

void AdjustWindowRectForDpi(RECT& ARect, DWORD AStyle, DWORD AExStyle, int ADpi) noexcept {
  static const auto LAdjust = User32Function<TAdjustWindowRectExForDpi>("AdjustWindowRectExForDpi");
  if (LAdjust && LAdjust(&ARect, AStyle, FALSE, AExStyle, static_cast<UINT>(ADpi))) return;
  AdjustWindowRectEx(&ARect, AStyle, FALSE, AExStyle);
}

TScopedGdiObject MakeFont(const wchar_t* AFace, int AHeight, int AWeight, int ADpi, bool AUnderline) {
  TScopedGdiObject LFont(CreateFontW(-ScaleForDpi(AHeight, ADpi), 0, 0, 0, AWeight, FALSE, AUnderline, FALSE,
                                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                     DEFAULT_PITCH | FF_DONTCARE, AFace));
  if (!LFont) RaiseLastOSError();
  return LFont;
}

RECT CentredRect(const RECT& AArea, int AWidth, int AHeight) noexcept {
  const int LLeft = AArea.left + HalfRemainder(AArea.right - AArea.left - AWidth);
  const int LTop = AArea.top + HalfRemainder(AArea.bottom - AArea.top - AHeight);
  return RECT{LLeft, LTop, LLeft + AWidth, LTop + AHeight};
}
