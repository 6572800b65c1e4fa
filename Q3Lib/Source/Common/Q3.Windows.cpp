#include "Q3.Windows.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "Q3.Charsets.h"

// The linker places this symbol at the start of the image, so its address is the module handle,
// also inside a DLL.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// The dialog-navigation windows of this thread; windows belong to one thread,
// and so does the loop that asks them.
thread_local std::vector<TQ3Window*> GDialogWindows;

}  // namespace

HINSTANCE ModuleInstance() noexcept { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

std::string_view ResourceBytes(HMODULE AModule, const wchar_t* AName) noexcept {
  HRSRC LInfo = FindResourceW(AModule, AName, RT_RCDATA);
  if (!LInfo) return {};
  HGLOBAL LData = LoadResource(AModule, LInfo);
  const void* LBytes = LData ? LockResource(LData) : nullptr;
  if (!LBytes) return {};
  return std::string_view(static_cast<const char*>(LBytes), SizeofResource(AModule, LInfo));
}

void RegisterWindowClass(const wchar_t* AName, WNDPROC AProc, HBRUSH ABackground) {
  WNDCLASSEXW LClass{};
  LClass.cbSize = sizeof(LClass);
  LClass.lpfnWndProc = AProc;
  LClass.hInstance = ModuleInstance();
  LClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  LClass.hbrBackground = ABackground;
  LClass.lpszClassName = AName;
  // An existing class counts as success, which lets CreateHandle call this for every window.
  if (!RegisterClassExW(&LClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) RaiseLastOSError();
}

std::wstring WindowText(HWND AWnd) {
  // One character more for the terminator. The reported length may exceed the real one, so the
  // text is then cut to the count actually copied.
  std::wstring LText(static_cast<size_t>(GetWindowTextLengthW(AWnd)) + 1, L'\0');
  LText.resize(static_cast<size_t>(GetWindowTextW(AWnd, LText.data(), static_cast<int>(LText.size()))));
  return LText;
}

namespace {
HWND GApplicationMainForm = nullptr;
}  // namespace

HWND ApplicationMainForm() noexcept {
  return GApplicationMainForm && IsWindow(GApplicationMainForm) ? GApplicationMainForm : nullptr;
}

void SetApplicationMainForm(HWND AWindow) noexcept { GApplicationMainForm = AWindow; }

// ---------------------------------------------------------------------------
// Errors at the window boundary

namespace {
TExceptionEvent GExceptionHandler = nullptr;
}  // namespace

void SetApplicationExceptionHandler(TExceptionEvent AHandler) { GExceptionHandler = AHandler; }

void HandleApplicationException(void* ASender, const Exception& E) {
  if (GExceptionHandler) GExceptionHandler(ASender, E);
  else ShowErrorMessage(E.Message().c_str());
}

void ShowErrorMessage(const wchar_t* AText) noexcept {
  MessageBoxW(nullptr, AText, L"   Error", MB_OK | MB_ICONERROR);
}

std::wstring CurrentExceptionText() {
  const std::exception_ptr LError = std::current_exception();
  if (!LError) return std::wstring();
  try {
    // Rethrowing lets the catch clauses sort the error by type.
    std::rethrow_exception(LError);
  } catch (const Exception& E) {
    return Format(L"%s: %s", {ClassNameOf(E), E.Message()});
  } catch (const std::exception& E) {
    return Format(L"%s: %s", {ClassNameOf(E), DecodeText(E.what(), CP_ACP)});
  } catch (...) {
    return L"Unknown exception";
  }
}

void EndProgramOnForeignError() noexcept {
  std::wstring LText;
  try {
    LText = CurrentExceptionText();
  } catch (...) {
    // Not even the text could be built (no memory left): the box says what it can.
  }
  // The text is empty when building it failed or when no exception is being handled.
  ShowErrorMessage(LText.empty() ? L"Unknown exception" : LText.c_str());
  // Ends the process without unwinding the stack, so destructors of local objects do not run.
  ExitProcess(CForeignErrorExitCode);
}

void EndProgram(UINT AExitCode) noexcept { ExitProcess(AExitCode); }

// ---------------------------------------------------------------------------
// TQ3Window

TQ3Window::~TQ3Window() { DestroyHandle(); }

void TQ3Window::CreateHandle(const TWindowParams& AParams) {
  if (FHandle) throw Exception(L"The window already exists");
  RegisterWindowClass(AParams.Class, &WindowProc, AParams.Background);
  // The last argument comes back as lpCreateParams in WM_NCCREATE, where WindowProc sets FHandle;
  // the returned handle serves only to detect failure.
  HWND LWindow = CreateWindowExW(AParams.ExStyle, AParams.Class, AParams.Text, AParams.Style, AParams.Left,
                                 AParams.Top, AParams.Width, AParams.Height, AParams.Parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(AParams.ID)), ModuleInstance(), this);
  if (!LWindow) RaiseLastOSError();
}

void TQ3Window::DestroyHandle() noexcept {
  if (!FHandle) return;
  HWND LWindow = FHandle;
  // Unbinding comes first because DestroyWindow sends messages: from the destructor, they would
  // otherwise reach an object whose derived part is already gone. It clears FHandle, hence the
  // local copy.
  Unbind();
  DestroyWindow(LWindow);
}

LRESULT TQ3Window::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  return DefaultHandler(AMsg, AWParam, ALParam);
}

LRESULT TQ3Window::DefaultHandler(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  return DefWindowProcW(FHandle, AMsg, AWParam, ALParam);
}

void TQ3Window::EnableDialogNavigation() {
  // Enters a window once, however often this is called.
  if (std::find(GDialogWindows.begin(), GDialogWindows.end(), this) == GDialogWindows.end())
    GDialogWindows.push_back(this);
}

bool TQ3Window::PreTranslateMessage(MSG& AMsg) { return IsDialogMessageW(FHandle, &AMsg); }

void TQ3Window::Unbind() noexcept {
  // Needs FHandle, which is therefore cleared last.
  SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
  GDialogWindows.erase(std::remove(GDialogWindows.begin(), GDialogWindows.end(), this), GDialogWindows.end());
  FHandle = nullptr;
}

LRESULT CALLBACK TQ3Window::WindowProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  if (AMsg == WM_NCCREATE) {
    // Every window of these classes must come from CreateHandle, since this parameter is taken to
    // be a TQ3Window.
    auto* LCreating = static_cast<TQ3Window*>(reinterpret_cast<CREATESTRUCTW*>(ALParam)->lpCreateParams);
    LCreating->FHandle = AWnd;
    SetWindowLongPtrW(AWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(LCreating));
  }
  auto* LSelf = reinterpret_cast<TQ3Window*>(GetWindowLongPtrW(AWnd, GWLP_USERDATA));
  // Reached by messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, and by those after
  // Unbind.
  if (!LSelf) return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
  LRESULT LResult = 0;
  RunApplicationHandler(LSelf, [&] { LResult = LSelf->WndProc(AMsg, AWParam, ALParam); });
  // WM_NCDESTROY is a window's last message, so WndProc sees it before the binding ends. The
  // comparison passes over an object that has already let go.
  if (AMsg == WM_NCDESTROY && LSelf->FHandle == AWnd) LSelf->Unbind();
  return LResult;
}

bool PreTranslateDialogMessage(MSG& AMsg) {
  // A message without a window was posted to the thread and belongs to no dialog.
  if (!AMsg.hwnd || GDialogWindows.empty()) return false;
  const HWND LRoot = GetAncestor(AMsg.hwnd, GA_ROOT);
  for (TQ3Window* LWindow : GDialogWindows) {
    if (LWindow->FHandle != LRoot) continue;
    bool LHandled = false;
    RunApplicationHandler(LWindow, [&] { LHandled = LWindow->PreTranslateMessage(AMsg); });
    // Returns without going on through the list, which the handler may have changed by closing its
    // window.
    return LHandled;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Device contexts and text

TScopedWindowDC::TScopedWindowDC(HWND AWnd, bool AWholeWindow)
    : FWindow(AWnd), FDC(AWholeWindow ? GetWindowDC(AWnd) : GetDC(AWnd)) {
  if (!FDC) RaiseLastOSError(ERROR_DC_NOT_FOUND);
}

TScopedWindowDC::~TScopedWindowDC() { ReleaseDC(FWindow, FDC); }

SIZE TextExtent(HFONT AFont, const std::wstring& AText, HWND AWnd) {
  TScopedWindowDC LDC(AWnd);
  const HGDIOBJ LOld = SelectObject(LDC.Get(), AFont);
  SIZE LSize{};
  const BOOL LMeasured = GetTextExtentPoint32W(LDC.Get(), AText.c_str(), static_cast<int>(AText.size()), &LSize);
  // Saved before SelectObject, which could overwrite it; the old font goes back on both paths,
  // before the context is released.
  const DWORD LError = GetLastError();
  SelectObject(LDC.Get(), LOld);
  if (!LMeasured) RaiseLastOSError(LError);
  return LSize;
}
