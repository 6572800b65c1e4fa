#pragma once
// Thin wrappers over standard window controls, carrying what the toolkit's
// controls carry beyond the window itself (a button's modal result).

#include <windows.h>

#include <atomic>

// Modal results, as dialog buttons report them.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = IDOK;          // 1
inline constexpr TModalResult mrCancel = IDCANCEL;  // 2
inline constexpr TModalResult mrAbort = IDABORT;    // 3

// A push button. The window belongs to its parent form; this object does not
// destroy it. ModalResult is written on the interface thread and may be read
// from any thread (a download worker polls its cancel button).
class TButton {
public:
  TButton() = default;
  explicit TButton(HWND AHandle) : FHandle(AHandle) {}
  TButton(const TButton&) = delete;
  TButton& operator=(const TButton&) = delete;

  HWND Handle() const noexcept { return FHandle; }
  void SetHandle(HWND AHandle) noexcept { FHandle = AHandle; }

  TModalResult ModalResult() const noexcept { return FModalResult.load(std::memory_order_relaxed); }
  void SetModalResult(TModalResult AValue) noexcept { FModalResult.store(AValue, std::memory_order_relaxed); }

private:
  HWND FHandle = nullptr;
  std::atomic<TModalResult> FModalResult{mrNone};
};

#include <exception>

#include "Q3.Graphics.h"
#include "Q3.SysUtils.h"

// The application-wide exception event: receives every error of ours that
// escapes an event handler, so the message loop goes on.
using TExceptionEvent = void (*)(void* ASender, const Exception& E);
void SetApplicationExceptionHandler(TExceptionEvent AHandler);
// Hands E to the installed handler; without one, shows its message.
void HandleApplicationException(void* ASender, const Exception& E);

// Runs an event handler of ASender. Our errors go to the application's
// exception event; anything else (out of memory) cannot be handled and must
// not cross the window procedure, so it ends the program.
template <class F>
void RunApplicationHandler(void* ASender, F&& AHandler) noexcept {
  try {
    AHandler();
  } catch (const Exception& E) {
    HandleApplicationException(ASender, E);
  } catch (...) {
    std::terminate();
  }
}

// An image control: a child window that shows a copy of a picture, centred,
// over its background colour. Interface thread only.
class TImage {
public:
  TImage() = default;
  TImage(const TImage&) = delete;
  TImage& operator=(const TImage&) = delete;

  // Creates the child window at the given place; the parent destroys it.
  void Create(HWND AParent, int ALeft, int ATop, int AWidth, int AHeight, COLORREF ABackground);
  HWND Handle() const noexcept { return FHandle; }

  // The control keeps its own copy, so the source may go away afterwards.
  void SetPicture(const TPngImage& APicture);
  const TPngImage& Picture() const noexcept { return FPicture; }

private:
  static LRESULT CALLBACK WindowProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam);
  void Paint(HDC ADC) const;

  HWND FHandle = nullptr;
  COLORREF FBackground = RGB(255, 255, 255);
  TPngImage FPicture;
};
