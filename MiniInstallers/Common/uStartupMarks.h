#pragma once
// Marks of the wizard's way from the process's first instruction to its first
// painted window, for the start-up benchmark (bench/run ui), which breaks its
// figure down by them. Only a tree configured with TRADEWELL_STARTUP_MARKS
// (the bench preset) records them; everywhere else StartupMark is an empty
// inline function and the program carries no trace of them.
//
// Each mark is the performance counter's value when the program got there,
// kept in a named section of this process (StartupMarksName) that the
// benchmark opens once the window answers. The counter is the same in every
// process of the machine, so the benchmark sets the marks against its own
// start of the process.

#include <windows.h>

#include <cstdint>

enum TStartupMark : uint32_t {
  // The entry point, before the C runtime and the static initialisers.
  smEntry,
  // The system libraries that the window needs loaded (uSystemLibraries.h).
  smWindowLibraries,
  // wWinMain.
  smWinMain,
  // Common controls, COM and the program's modules initialised.
  smProgramReady,
  // The form's window, fonts and child controls created.
  smWindowAndControls,
  // The balloon, the skin and the pages' set-up.
  smStyle,
  // The rest of the creation: captions, pages, layout, position.
  smFormCreated,
  // The window shown and painted.
  smFirstPaint,
  // The analytics tracker created, right before the machine identity worker
  // starts (after the first paint).
  smTracker,
  // Both logo images have their picture (after the first paint).
  smLogos,
  // The client id in the tracker and the open report queued.
  smIdentity,
  // The other system libraries loaded, before the first call that needs them
  // (after the first paint).
  smOtherLibraries,
  smCount
};

// The section's layout: Ticks[mark] is the counter's value, 0 until reached.
struct TStartupMarks {
  LONGLONG Ticks[smCount];
};

// "Local\TradewellStartupMarks.<process id in decimal>", into ABuffer.
inline void StartupMarksName(DWORD AProcessId, wchar_t (&ABuffer)[64]) noexcept {
  static constexpr wchar_t CPrefix[] = L"Local\\TradewellStartupMarks.";
  size_t LLength = 0;
  for (; CPrefix[LLength]; ++LLength) ABuffer[LLength] = CPrefix[LLength];
  wchar_t LDigits[16];
  size_t LCount = 0;
  do {
    LDigits[LCount++] = static_cast<wchar_t>(L'0' + AProcessId % 10);
    AProcessId /= 10;
  } while (AProcessId);
  while (LCount) ABuffer[LLength++] = LDigits[--LCount];
  ABuffer[LLength] = 0;
}

#ifdef TRADEWELL_STARTUP_MARKS
// Records AMark now. Any thread; the first call creates the section, which
// lives until the process ends. Does nothing when the section cannot be made.
void StartupMark(TStartupMark AMark) noexcept;
#else
inline void StartupMark(TStartupMark) noexcept {}
#endif
