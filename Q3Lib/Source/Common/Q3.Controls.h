#pragma once
// Controls: a wrapper over the standard push button carrying what the
// toolkit's buttons carry beyond the window (a modal result), and the image
// control, a window of the library's window idiom.

#include <windows.h>

#include <atomic>

#include "Q3.Graphics.h"
#include "Q3.Windows.h"

// The size the text of AStatic, a static control, needs as the control draws
// it: with its font, wrapped at AWidth unless its style keeps it on one line
// (then as wide as the text), "&" shown as such under SS_NOPREFIX; one line's
// height while it has no text. Raises EOSError when it cannot be measured.
SIZE StaticTextExtent(HWND AStatic, int AWidth);

// Modal results, as dialog buttons report them.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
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

// An image control: a child window that shows a copy of a picture, centred,
// over the background its parent gives static controls (the brush that
// WM_CTLCOLORSTATIC answers, as for a picture static), so it shows the colour
// of whatever it lies on as that is when it paints; clicks go through it to
// the window below. The picture is designed at 96 dpi and shown scaled to the
// control's DPI, exact at 96. WM_PAINT, and WM_PRINTCLIENT into the DC it
// carries, paint it. Interface thread only.
class TImage : public TQ3Window {
public:
  TImage() = default;

  // Creates the child window at the given place. Raises EOSError on failure.
  void Create(HWND AParent, int ALeft, int ATop, int AWidth, int AHeight);

  // The control keeps its own copy, so the source may go away afterwards, and
  // scales it once for its DPI. Raises what TPngImage::Scaled raises.
  void SetPicture(const TPngImage& APicture);
  // The picture as given, and as shown at the control's DPI.
  const TPngImage& Picture() const noexcept { return FPicture; }
  const TPngImage& ShownPicture() const noexcept { return FShown; }
  // The DPI the picture shows at (96 at first): it is scaled again from the
  // picture as given. Raises what TPngImage::Scaled raises.
  void SetDpi(int ADpi);

protected:
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;

private:
  void Paint(HDC ADC) const;

  void ScalePicture();

  int FDpi = 96;
  TPngImage FPicture;
  TPngImage FShown;
};
