#include "uStartupMarks.h"

#ifdef TRADEWELL_STARTUP_MARKS

namespace {

// The first mark is made at the entry point, before the C runtime runs static
// initialisers, so the view is made on first use and only kernel32 is called.
TStartupMarks* Marks() noexcept {
  static TStartupMarks* GMarks = nullptr;
  if (GMarks) return GMarks;
  wchar_t LName[64];
  StartupMarksName(GetCurrentProcessId(), LName);
  // Kept open for the process's lifetime: the benchmark reads it at any time.
  HANDLE LSection = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(TStartupMarks), LName);
  if (!LSection) return nullptr;
  GMarks = static_cast<TStartupMarks*>(MapViewOfFile(LSection, FILE_MAP_WRITE, 0, 0, sizeof(TStartupMarks)));
  return GMarks;
}

}  // namespace

void StartupMark(TStartupMark AMark) noexcept {
  LARGE_INTEGER LNow;
  QueryPerformanceCounter(&LNow);
  if (TStartupMarks* LMarks = Marks()) LMarks->Ticks[AMark] = LNow.QuadPart;
}

#endif
