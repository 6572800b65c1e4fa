#pragma once
// The one timer of the library: a SetTimer timer of the calling thread that
// runs a handler on every tick while it is on. It needs no window, so a
// windowless module, a control's hook and a form all time the same way; it
// ticks in every loop that dispatches the thread's messages. Interface thread.

#include <windows.h>

#include <functional>

class TTimer {
public:
  // Off until switched on; AOnTimer runs on each tick as an event of the
  // interface (an error in it goes to the application's exception event, and
  // the next tick comes as usual). It may switch off or release the timer it
  // runs from.
  TTimer(std::function<void()> AOnTimer, UINT AInterval);
  // Off for good: no tick reaches a timer that is gone.
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  bool Enabled() const noexcept { return FTimerID != 0; }
  // Switches the timer on (raising EOSError when the system refuses) or off.
  // Switching on a timer that is on changes nothing.
  void SetEnabled(bool AValue);
  // Off, then on: the next tick comes a full interval from now.
  void Restart();
  UINT Interval() const noexcept { return FInterval; }
  // A timer that is on restarts with the new interval.
  void SetInterval(UINT AMilliseconds);

private:
  static void CALLBACK TimerProc(HWND AWnd, UINT AMsg, UINT_PTR AIDEvent, DWORD ATime);

  std::function<void()> FOnTimer;
  UINT FInterval;
  UINT_PTR FTimerID = 0;
};
