// The library's timer: switched on and off, restarted, given a new interval,
// released or switched off from its own tick, and a tick whose handler fails.
// Ticks come through this thread's message loop, so each test dispatches until
// what it waits for has come, within a bound far beyond the intervals, or for
// a span in which what must not come would have come many times.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Q3.Classes.h"
#include "Q3.Handles.h"
#include "Q3.Timer.h"
#include "Q3.Windows.h"

namespace {

// How long a test waits for a tick that must come, in milliseconds.
constexpr DWORD CBound = 10000;
// The tick count may run up to one of its steps behind a timer.
constexpr DWORD CTickCountStep = 20;

// Dispatches this thread's messages for AMilliseconds.
void DispatchFor(DWORD AMilliseconds) {
  const TScopedKernelHandle LNever(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  WaitDispatching(LNever.Get(), AMilliseconds);
}

// Dispatches this thread's messages until APredicate holds or CBound has
// passed; whether it holds.
template <class P>
bool DispatchUntil(P APredicate) {
  for (const DWORD LStart = GetTickCount(); !APredicate(); DispatchFor(5))
    if (GetTickCount() - LStart >= CBound) return APredicate();
  return true;
}

std::vector<std::wstring> GTickErrors;

// Records the errors that reach the application's exception event while it lives.
class TRecordedTickErrors {
public:
  TRecordedTickErrors() {
    GTickErrors.clear();
    SetApplicationExceptionHandler([](void*, const Exception& E) { GTickErrors.push_back(E.Message()); });
  }
  ~TRecordedTickErrors() { SetApplicationExceptionHandler(nullptr); }
  TRecordedTickErrors(const TRecordedTickErrors&) = delete;
  TRecordedTickErrors& operator=(const TRecordedTickErrors&) = delete;
};

}  // namespace

TEST(TTimer, TicksOnlyWhileItIsOn) {
  int LTicks = 0;
  TTimer LTimer([&LTicks] { ++LTicks; }, 10);
  EXPECT_FALSE(LTimer.Enabled());
  DispatchFor(150);
  EXPECT_EQ(0, LTicks) << "off until switched on";

  LTimer.SetEnabled(true);
  // Switching on a timer that is on leaves it one timer: after one switch off
  // nothing ticks any more.
  LTimer.SetEnabled(true);
  EXPECT_TRUE(LTimer.Enabled());
  ASSERT_TRUE(DispatchUntil([&LTicks] { return LTicks >= 3; })) << "it ticks again and again";

  LTimer.SetEnabled(false);
  EXPECT_FALSE(LTimer.Enabled());
  const int LSeen = LTicks;
  DispatchFor(150);
  EXPECT_EQ(LSeen, LTicks) << "no tick once it is off, not even one already due";

  LTimer.Restart();
  EXPECT_TRUE(LTimer.Enabled()) << "a restart switches a timer that is off on";
  EXPECT_TRUE(DispatchUntil([&] { return LTicks > LSeen; }));
}

TEST(TTimer, RestartWaitsAFullIntervalFromNow) {
  constexpr UINT CInterval = 400;
  // Half an interval after the start the timer is restarted; a machine so busy
  // that the first tick came before that shows nothing, and the run is made again.
  for (int LRun = 0; LRun < 5; ++LRun) {
    int LTicks = 0;
    DWORD LFirstTickAt = 0;
    TTimer LTimer(
        [&] {
          if (LTicks++ == 0) LFirstTickAt = GetTickCount();
        },
        CInterval);
    const DWORD LStart = GetTickCount();
    LTimer.SetEnabled(true);
    ASSERT_TRUE(DispatchUntil([&] { return GetTickCount() - LStart >= CInterval / 2; }));
    if (LTicks) continue;
    const DWORD LRestartedAt = GetTickCount();
    LTimer.Restart();
    EXPECT_TRUE(LTimer.Enabled());
    ASSERT_TRUE(DispatchUntil([&LTicks] { return LTicks > 0; }));
    EXPECT_GE(LFirstTickAt - LRestartedAt, CInterval - CTickCountStep)
        << "the interval counts from the restart, not from the start";
    return;
  }
  FAIL() << "the first tick came before half its interval had passed in every run";
}

TEST(TTimer, ANewIntervalRestartsATimerThatIsOnAndWaitsForOneThatIsOff) {
  int LTicks = 0;
  TTimer LOn([&LTicks] { ++LTicks; }, 600000);
  LOn.SetEnabled(true);
  LOn.SetInterval(10);
  EXPECT_EQ(10u, LOn.Interval());
  EXPECT_TRUE(LOn.Enabled());
  EXPECT_TRUE(DispatchUntil([&LTicks] { return LTicks >= 2; })) << "at once on the new interval";

  int LOffTicks = 0;
  TTimer LOff([&LOffTicks] { ++LOffTicks; }, 600000);
  LOff.SetInterval(10);
  EXPECT_FALSE(LOff.Enabled()) << "a new interval switches nothing on";
  DispatchFor(150);
  EXPECT_EQ(0, LOffTicks);
  LOff.SetEnabled(true);
  EXPECT_TRUE(DispatchUntil([&LOffTicks] { return LOffTicks >= 2; })) << "the new interval, once on";
}

TEST(TTimer, ItsTickMaySwitchItOffOrReleaseIt) {
  int LReleasedTicks = 0;
  std::unique_ptr<TTimer> LReleased;
  LReleased = std::make_unique<TTimer>(
      [&] {
        ++LReleasedTicks;
        LReleased.reset();
      },
      10);
  LReleased->SetEnabled(true);
  int LOffTicks = 0;
  TTimer LOff(
      [&] {
        ++LOffTicks;
        LOff.SetEnabled(false);
      },
      10);
  LOff.SetEnabled(true);

  ASSERT_TRUE(DispatchUntil([&] { return LReleasedTicks > 0 && LOffTicks > 0; }));
  DispatchFor(150);
  EXPECT_EQ(nullptr, LReleased);
  EXPECT_EQ(1, LReleasedTicks) << "released, it ticks no more";
  EXPECT_FALSE(LOff.Enabled());
  EXPECT_EQ(1, LOffTicks) << "switched off, it ticks no more";
}

TEST(TTimer, AFailingTickGoesToTheApplicationsExceptionEventAndTheNextTickComes) {
  const TRecordedTickErrors LErrors;
  int LTicks = 0;
  TTimer LTimer(
      [&LTicks] {
        if (++LTicks == 1) throw Exception(L"the first tick failed");
      },
      10);
  LTimer.SetEnabled(true);
  ASSERT_TRUE(DispatchUntil([&LTicks] { return LTicks >= 2; }));
  EXPECT_TRUE(LTimer.Enabled());
  EXPECT_EQ(std::vector<std::wstring>{L"the first tick failed"}, GTickErrors);
}
