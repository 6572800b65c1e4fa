#include "Q3.Controls.h"

#include "Q3.Handles.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {
constexpr wchar_t CImageClass[] = L"Q3Image";
TExceptionEvent GExceptionHandler = nullptr;
}  // namespace

void SetApplicationExceptionHandler(TExceptionEvent AHandler) { GExceptionHandler = AHandler; }

void HandleApplicationException(void* ASender, const Exception& E) {
  if (GExceptionHandler) GExceptionHandler(ASender, E);
  else MessageBoxW(nullptr, E.Message().c_str(), L"   Error", MB_OK | MB_ICONERROR);
}

void TImage::Create(HWND AParent, int ALeft, int ATop, int AWidth, int AHeight, COLORREF ABackground) {
  auto LInstance = reinterpret_cast<HINSTANCE>(&__ImageBase);
  WNDCLASSEXW LClass{};
  LClass.cbSize = sizeof(LClass);
  LClass.lpfnWndProc = &WindowProc;
  LClass.hInstance = LInstance;
  LClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  LClass.lpszClassName = CImageClass;
  if (!RegisterClassExW(&LClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) RaiseLastOSError();
  FBackground = ABackground;
  FHandle = CreateWindowExW(0, CImageClass, L"", WS_CHILD | WS_VISIBLE, ALeft, ATop, AWidth, AHeight, AParent,
                            nullptr, LInstance, this);
  if (!FHandle) RaiseLastOSError();
}

void TImage::SetPicture(const TPngImage& APicture) {
  FPicture = APicture;
  if (FHandle) InvalidateRect(FHandle, nullptr, TRUE);
}

void TImage::Paint(HDC ADC) const {
  RECT LClient;
  GetClientRect(FHandle, &LClient);
  TScopedGdiObject LBrush(CreateSolidBrush(FBackground));
  FillRect(ADC, &LClient, static_cast<HBRUSH>(LBrush.Get()));
  FPicture.Draw(ADC, (LClient.right - FPicture.Width()) / 2, (LClient.bottom - FPicture.Height()) / 2);
}

LRESULT CALLBACK TImage::WindowProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  if (AMsg == WM_NCCREATE) {
    auto* LCreate = reinterpret_cast<CREATESTRUCTW*>(ALParam);
    SetWindowLongPtrW(AWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(LCreate->lpCreateParams));
  }
  auto* LSelf = reinterpret_cast<TImage*>(GetWindowLongPtrW(AWnd, GWLP_USERDATA));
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
    case WM_NCHITTEST:
      return HTTRANSPARENT;  // clicks reach the page below
    default:
      return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
  }
}
