#pragma once
// The wizard's marquee painter: the style hook of progress bars that draws the
// moving chunk of a bar in the marquee style while the skin is available,
// driven by a timer of its own. Interface thread only.

#include <windows.h>

#include <cstdint>
#include <memory>

#include "Q3.StyleHooks.h"
#include "Q3.Timer.h"

// The geometry of a marquee over a bar L pixels long: the chunk moves Step
// pixels a tick and starts Back pixels before the bar's start; a cycle has
// Count + 50 ticks. Step is L / 50; a bar shorter than 50 pixels moves one
// pixel a tick, since a step of 0 would leave the chunk standing (and Count
// undefined). Count is 80 / Step, Back is Step x (Count - 1), or 0 when Count
// is below 2.
struct TMarqueeGeometry {
  int Step;
  int Count;
  int Back;
};
TMarqueeGeometry MarqueeGeometry(int ALength);

// The marquee's tick, and the length of its chunk in the direction of motion.
inline constexpr UINT CMarqueeInterval = 100;
inline constexpr int CMarqueeChunkLength = 80;

// The hook that the engine attaches to each progress bar (registered at
// start-up for PROGRESS_CLASSW). A horizontal bar in the marquee style when
// the hook is made gets FTimer, which repaints frame and chunk on the bar's
// window every 100 ms while the hook is active (the style enabled, the bar
// visible, horizontal and in the marquee style); the first tick that finds it inactive switches the
// timer off for the rest of the hook's life, and from then on the chunk
// advances only when the bar is repainted. comctl32's own marquee animation is
// stopped (the bar keeps PBS_MARQUEE) and kept off while the hook paints;
// under high contrast the chunk moves on in the system's highlight colour.
// Any other bar paints as TProgressBarStyleHook does.
class TProgressBarStyleHookMarquee : public TProgressBarStyleHook {
public:
  // Create: the timer is switched on only if AControl is a horizontal marquee bar now.
  explicit TProgressBarStyleHookMarquee(HWND AControl);
  // Destroy: releases the timer (FTimer's destructor).
  ~TProgressBarStyleHookMarquee() override = default;
  // The engine's hook class (TStyleHookClass).
  static std::unique_ptr<TStyleHook> Create(HWND AControl);

  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;
  // While active: the chunk at FStep x step - back along the bar, then the
  // next step (see TMarqueeGeometry); otherwise the base hook's bar.
  void PaintBar(HDC ACanvas) override;

  // FTimer's tick: frame and bar on the bar's window while active, otherwise
  // the timer off for good.
  void TimerTick();

  // The animation step that the next PaintBar draws, and whether FTimer runs.
  int32_t Step() const noexcept { return FStep; }
  bool TimerEnabled() const noexcept { return FTimer.Enabled(); }

private:
  bool Active() const;

  int32_t FStep = 0;
  TTimer FTimer;
};
