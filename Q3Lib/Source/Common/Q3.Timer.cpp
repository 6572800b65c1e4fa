#include "Q3.Timer.h"

#include <map>
#include <utility>

#include "Q3.SysUtils.h"
#include "Q3.Windows.h"

namespace {

// The timers that are on, by the id the system gave them: a thread timer's
// tick carries nothing but that id.
std::map<UINT_PTR, TTimer*>& Timers() {
  static std::map<UINT_PTR, TTimer*> LTimers;
  return LTimers;
}

}  // namespace

TTimer::TTimer(std::function<void()> AOnTimer, UINT AInterval)
    : FOnTimer(std::move(AOnTimer)), FInterval(AInterval) {}

TTimer::~TTimer() { SetEnabled(false); }

void TTimer::SetEnabled(bool AValue) {
  if (AValue == Enabled()) return;
  if (!AValue) {
    KillTimer(nullptr, FTimerID);
    Timers().erase(FTimerID);
    FTimerID = 0;
    return;
  }
  const UINT_PTR LID = SetTimer(nullptr, 0, FInterval, &TimerProc);
  if (!LID) RaiseLastOSError();
  try {
    Timers()[LID] = this;
  } catch (...) {
    KillTimer(nullptr, LID);
    throw;
  }
  FTimerID = LID;
}

void TTimer::Restart() {
  SetEnabled(false);
  SetEnabled(true);
}

void TTimer::SetInterval(UINT AMilliseconds) {
  FInterval = AMilliseconds;
  if (Enabled()) Restart();
}

void CALLBACK TTimer::TimerProc(HWND, UINT, UINT_PTR AIDEvent, DWORD) {
  auto LFound = Timers().find(AIDEvent);
  if (LFound == Timers().end()) return;
  // A copy: the handler may release the timer it runs from.
  std::function<void()> LOnTimer = LFound->second->FOnTimer;
  RunApplicationHandler(nullptr, LOnTimer);
}
