#pragma once
// The style hooks of the library's controls: the push button and the progress
// bar drawn by the active style. Interface thread only.

#include <windows.h>

#include <memory>

#include "Q3.Handles.h"
#include "Q3.Styles.h"

// The hook of a push button (class "Button" with BS_PUSHBUTTON or
// BS_DEFPUSHBUTTON) while a custom style is available: a flat face with a
// one-pixel border and the centred text in the style's button element of the
// present state (seButton, seButtonHot under the mouse, seButtonPressed,
// seButtonDisabled), and the focus rectangle while the button has the focus
// and the keyboard cues show. The text is in the style's button font, scaled
// from 96 dpi to the canvas, or the control's own font when the style gives
// none. Everything but the painting is the control's: clicks, keys, BM_CLICK
// and the window text work as without the hook. Other kinds of button (check
// boxes among them) paint themselves.
class TButtonStyleHook : public TStyleHook {
public:
  explicit TButtonStyleHook(HWND AControl) : TStyleHook(AControl) {}
  // The engine's hook class (TStyleHookClass) for buttons.
  static std::unique_ptr<TStyleHook> Create(HWND AControl);

  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;

  // Paints the button in its present state on ACanvas, in client coordinates.
  void Paint(HDC ACanvas);
  // The style's element for the button's present state.
  TStyleElement StateElement() const;

private:
  bool PushButton() const;
  HFONT TextFont();

  bool FHot = false;
  TScopedGdiObject FFont;
  int FFontDpi = 0;
};

// The hook of a progress bar (PROGRESS_CLASSW) while a custom style is
// enabled: the frame is the style's progress-bar element over the client
// area, the bar inside its one-pixel border shows the part done with the
// style's chunk (horizontal or vertical), painted off-screen and copied, so
// nothing flickers. Under high contrast, when the style is enabled but not
// available, the same shapes take the system's colours (DrawBarElement), so
// the bar never depends on a visual theme that may not follow high contrast.
// Without an enabled style the control paints itself.
class TProgressBarStyleHook : public TStyleHook {
public:
  explicit TProgressBarStyleHook(HWND AControl) : TStyleHook(AControl) {}
  // The engine's hook class (TStyleHookClass) for progress bars.
  static std::unique_ptr<TStyleHook> Create(HWND AControl);

  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;

  // Paints the whole bar on ACanvas in the control's client coordinates:
  // PaintFrame, then PaintBar. What WM_PAINT shows.
  void Paint(HDC ACanvas);
  // The frame over the client area.
  virtual void PaintFrame(HDC ACanvas);
  // The part done, from the bar's start (left, or bottom for PBS_VERTICAL)
  // in proportion to the position in the range; nothing for a bar in the
  // marquee style, which has no position.
  virtual void PaintBar(HDC ACanvas);

protected:
  // True while the hook paints the bar (the style enabled).
  static bool Painting();
  // Draws AElement (the bar's frame or one of its chunks) into ARect: as the
  // style draws it while the style is available, else in the system's
  // colours, a window-coloured frame with a border of window text for the
  // frame and the highlight colour for a chunk.
  static void DrawBarElement(HDC ACanvas, TStyleElement AElement, const RECT& ARect);
  // The client area, and the bar inside the frame's border.
  RECT FrameRect() const;
  RECT BarRect() const;
  bool Vertical() const;
  bool MarqueeStyle() const;
  // Paint through an off-screen copy onto ATarget, whose point AClientOrigin
  // is the top left of the control's client area (painting directly when no
  // copy can be made).
  void PaintBuffered(HDC ATarget, POINT AClientOrigin);
  // Where the client area's top left lies in the control's whole window.
  POINT ClientOriginInWindow() const;
};
