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
