// The wizard's marquee painter.
#include "uBaseMainForm.StyleHooks.h"

#include <commctrl.h>

#include <algorithm>

#include "Q3.Windows.h"

TMarqueeGeometry MarqueeGeometry(int ALength) {
  const int LStep = std::max(ALength / 50, 1);
  const int LCount = CMarqueeChunkLength / LStep;
  return TMarqueeGeometry{LStep, LCount, LCount < 2 ? 0 : LStep * (LCount - 1)};
}

TProgressBarStyleHookMarquee::TProgressBarStyleHookMarquee(HWND AControl)
    : TProgressBarStyleHook(AControl), FTimer([this] { TimerTick(); }, CMarqueeInterval) {
  if (!MarqueeStyle() || Vertical()) return;
  // The control's own animation would repaint the bar 30 times a second and
  // so advance this one's chunk between the ticks.
  SendMessageW(AControl, PBM_SETMARQUEE, FALSE, 0);
  FTimer.SetEnabled(true);
}

std::unique_ptr<TStyleHook> TProgressBarStyleHookMarquee::Create(HWND AControl) {
  return std::make_unique<TProgressBarStyleHookMarquee>(AControl);
}

LRESULT TProgressBarStyleHookMarquee::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  if (AMsg == PBM_SETMARQUEE && Painting()) return TRUE;
  return TProgressBarStyleHook::WndProc(AMsg, AWParam, ALParam);
}

bool TProgressBarStyleHookMarquee::Active() const {
  // The wizard's marquee bar is horizontal; any other bar is the base hook's.
  return Painting() && (GetWindowLongPtrW(Control(), GWL_STYLE) & WS_VISIBLE) != 0 &&
         MarqueeStyle() && !Vertical();
}

void TProgressBarStyleHookMarquee::TimerTick() {
  if (!Active()) {
    FTimer.SetEnabled(false);
    return;
  }
  TScopedWindowDC LDC(Control(), true);
  PaintBuffered(LDC.Get(), ClientOriginInWindow());
}

void TProgressBarStyleHookMarquee::PaintBar(HDC ACanvas) {
  if (!Active()) {
    TProgressBarStyleHook::PaintBar(ACanvas);
    return;
  }
  RECT LChunk = BarRect();
  const TMarqueeGeometry LGeometry = MarqueeGeometry(LChunk.right - LChunk.left);
  LChunk.right = LChunk.left + CMarqueeChunkLength;
  OffsetRect(&LChunk, FStep * LGeometry.Step - LGeometry.Back - LChunk.left, 0);
  DrawBarElement(ACanvas, TStyleElement::seProgressChunk, LChunk);
  ++FStep;
  if (FStep % (LGeometry.Count + 50) == 0) FStep = 0;
}
