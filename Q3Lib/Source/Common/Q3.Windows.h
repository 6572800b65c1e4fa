#pragma once
// The one window idiom of the library: the module instance, window classes, a
// window base that binds its object at creation and guards every message, the
// application's exception event behind that guard, the dialog navigation that
// message loops offer to the windows registering for it, and a scoped window
// device context with the text measuring built on it. Interface thread unless
// a declaration says otherwise.

#include <windows.h>

#include <string>
#include <string_view>

#include "Q3.SysUtils.h"

// The image this code is linked into (the executable, or a DLL if it is one);
// it holds the window classes of the library. Any thread.
HINSTANCE ModuleInstance() noexcept;

// The bytes of the raw-data resource AName of AModule (null: the program);
// borrowed from the module, valid while it is loaded. Empty when there is
// none (or it is empty). Any thread.
std::string_view ResourceBytes(HMODULE AModule, const wchar_t* AName) noexcept;

// Registers the window class AName of ModuleInstance() with AProc, the arrow
// cursor and ABackground (null: the window paints its own background; the
// brush is borrowed and must outlive the class). Registering is done once: a
// class of that name already registered in the module is kept as it is.
// Raises EOSError when the system refuses the class.
void RegisterWindowClass(const wchar_t* AName, WNDPROC AProc, HBRUSH ABackground);

// The window's text (empty for a window without one).
std::wstring WindowText(HWND AWnd);

// The window of the application's main form: the owner of the windows that
// show modally over it, which centre on it and take its DPI. Null until the
// form records it, and again once that window is gone.
HWND ApplicationMainForm() noexcept;
// Records AWindow (null: none) as the main form's window; the wizard form does
// once its window exists.
void SetApplicationMainForm(HWND AWindow) noexcept;

// ---------------------------------------------------------------------------
// Errors at the window boundary

// The application-wide exception event: receives every error of ours that
// escapes an event handler or a window procedure, so the message loop goes on.
using TExceptionEvent = void (*)(void* ASender, const Exception& E);
// Installs AHandler (null removes it). Start-up installs the program's.
void SetApplicationExceptionHandler(TExceptionEvent AHandler);
// Hands E to the installed handler; without one, shows its message in an error
// box. Whatever the handler raises propagates.
void HandleApplicationException(void* ASender, const Exception& E);

// Shows AText in a modal error box of the thread, captioned "   Error", with
// no owner window. Returns when the user has closed it. Allocates nothing, so
// it serves when memory has run out too.
void ShowErrorMessage(const wchar_t* AText) noexcept;

// "Class: message" of the exception being handled (call it inside a catch
// block): the message of ours, the what() text of a standard one, "Unknown
// exception" for anything else, or an empty text outside a catch block. Any
// thread.
std::wstring CurrentExceptionText();

// The exit code of a program ended by an error that is not ours: an internal
// software error (EX_SOFTWARE of sysexits), told apart from abort's 3.
inline constexpr UINT CForeignErrorExitCode = 70;
// Ends the program for an error that is not ours and cannot be handled (out of
// memory, a foreign exception): shows CurrentExceptionText() in an error box,
// then ends the process at once with CForeignErrorExitCode. Call it inside a
// catch block; it never returns.
[[noreturn]] void EndProgramOnForeignError() noexcept;

// The program's one ordinary end: the process ends at once with AExitCode,
// without module shutdown or static destructors, so no worker still running
// (a download blocked in the system, a setup being waited for) can hold it.
[[noreturn]] void EndProgram(UINT AExitCode) noexcept;

// Runs an event handler of ASender. Our errors go to the application's
// exception event; anything else cannot be handled and must not cross the
// window procedure or the message loop, so it ends the program
// (EndProgramOnForeignError), as does an error raised by the event itself.
template <class F>
void RunApplicationHandler(void* ASender, F&& AHandler) noexcept {
  try {
    try {
      AHandler();
    } catch (const Exception& E) {
      HandleApplicationException(ASender, E);
    }
  } catch (...) {
    EndProgramOnForeignError();
  }
}

// ---------------------------------------------------------------------------
// TQ3Window

// What a window is created with; see CreateWindowExW. Class is the window
// class's name, registered on first use with Background (see
// RegisterWindowClass); ID is the control id of a child window.
struct TWindowParams {
  const wchar_t* Class = nullptr;
  HBRUSH Background = nullptr;
  DWORD ExStyle = 0;
  DWORD Style = 0;
  const wchar_t* Text = L"";
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  HWND Parent = nullptr;
  int ID = 0;
};

// Base of every window of the system: one object per window. The object is
// bound to its window from WM_NCCREATE to WM_NCDESTROY and receives every
// message in between through WndProc, inside a guard: an error of ours that
// escapes goes to the application's exception event (the message then answers
// 0), anything else ends the program. A new kind of window is a subclass that
// calls CreateHandle and overrides WndProc. The object owns its window: the
// destructor destroys a window still there; a window destroyed first (with its
// parent) lets go of the object. Object and window live on one thread.
class TQ3Window {
public:
  TQ3Window() = default;
  TQ3Window(const TQ3Window&) = delete;
  TQ3Window& operator=(const TQ3Window&) = delete;
  virtual ~TQ3Window();

  // The window; null before CreateHandle and after the window is gone.
  HWND Handle() const noexcept { return FHandle; }

protected:
  // Creates the window of AParams bound to this object (registering its class
  // on first use); WndProc sees its messages from WM_NCCREATE on. The
  // window's GWLP_USERDATA holds the binding. Raises EOSError when the window
  // cannot be created, Exception when this object already has one.
  void CreateHandle(const TWindowParams& AParams);
  // Destroys the window now, children included; the object lets go of it
  // first, so its last messages get the default processing. Nothing when
  // there is no window.
  void DestroyHandle() noexcept;

  // Handles one message of the window (inside the guard); the base passes it
  // to DefaultHandler.
  virtual LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam);
  // The system's default processing of a message (DefWindowProcW).
  LRESULT DefaultHandler(UINT AMsg, WPARAM AWParam, LPARAM ALParam);

  // From now until the window is gone, every message loop of the library
  // (RunMessageLoop and the dispatching waits of Q3.Classes) offers the
  // messages for this window and its descendants to PreTranslateMessage
  // before dispatching them. A top-level window only.
  void EnableDialogNavigation();
  // Called with a message for this window or a descendant before it is
  // translated and dispatched; true when it was handled and must not be
  // dispatched. The base hands it to the dialog manager (IsDialogMessageW), so
  // Tab, Enter, Space and the arrow keys behave as in a dialog.
  virtual bool PreTranslateMessage(MSG& AMsg);

private:
  friend bool PreTranslateDialogMessage(MSG& AMsg);

  static LRESULT CALLBACK WindowProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam);
  void Unbind() noexcept;

  HWND FHandle = nullptr;
};

// Offers AMsg to the dialog-navigation window (EnableDialogNavigation) of the
// calling thread that is the root of the message's window, inside the guard;
// true when that window handled it. The library's message loops call it for
// every message they take.
bool PreTranslateDialogMessage(MSG& AMsg);

// ---------------------------------------------------------------------------
// Device contexts and text

// The device context of a window (null: the screen), released with the
// object. Raises EOSError when the system gives none.
class TScopedWindowDC {
public:
  // AWholeWindow: the DC of the whole window, non-client area included
  // (GetWindowDC); else of its client area (GetDC).
  explicit TScopedWindowDC(HWND AWnd, bool AWholeWindow = false);
  ~TScopedWindowDC();
  TScopedWindowDC(const TScopedWindowDC&) = delete;
  TScopedWindowDC& operator=(const TScopedWindowDC&) = delete;

  // Borrowed: valid while this object lives.
  HDC Get() const noexcept { return FDC; }

private:
  HWND FWindow;
  HDC FDC;
};

// The painting of a window's invalid area (BeginPaint/EndPaint), ended with the
// object however the painting ends. For WM_PAINT of the window only.
class TScopedPaint {
public:
  explicit TScopedPaint(HWND AWnd) : FWindow(AWnd), FDC(BeginPaint(AWnd, &FPaint)) {}
  ~TScopedPaint() { EndPaint(FWindow, &FPaint); }
  TScopedPaint(const TScopedPaint&) = delete;
  TScopedPaint& operator=(const TScopedPaint&) = delete;

  // Borrowed: valid while this object lives; null when the system gave none.
  HDC Get() const noexcept { return FDC; }

private:
  HWND FWindow;
  PAINTSTRUCT FPaint{};
  HDC FDC;
};

// The painting messages of a window that paints every pixel of its client
// area itself: WM_ERASEBKGND has nothing to erase, WM_PAINT paints the
// invalid area and WM_PRINTCLIENT the DC it carries, both through APaint(HDC).
// True, with the message's answer in AResult, when AMsg was one of them.
template <class TPaint>
bool OwnPaintMessage(HWND AWnd, UINT AMsg, WPARAM AWParam, TPaint&& APaint, LRESULT& AResult) {
  switch (AMsg) {
    case WM_ERASEBKGND:
      AResult = 1;
      return true;
    case WM_PAINT: {
      TScopedPaint LPaint(AWnd);
      if (LPaint.Get()) APaint(LPaint.Get());
      AResult = 0;
      return true;
    }
    case WM_PRINTCLIENT:
      APaint(reinterpret_cast<HDC>(AWParam));
      AResult = 0;
      return true;
    default:
      return false;
  }
}

// The size of AText in one line, drawn with AFont on AWnd's device context
// (null: the screen's). Raises EOSError when it cannot be measured.
SIZE TextExtent(HFONT AFont, const std::wstring& AText, HWND AWnd = nullptr);
