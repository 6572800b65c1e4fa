/*
 * Holds the factory that hands out the Windows class behind the interface, and the base answers
 * for processor count and start time.
 */
#include "Q3.SystemInfo.h"

#include <windows.h>

#include <thread>

#include "Q3.SystemInfo.Win.h"

TComPtr<IQ3SystemInfo> TQ3SystemInfo::CreatePlatformSystemInfo() {
  return TComPtr<IQ3SystemInfo>::Share(new TQ3SystemInfoWin());
}

int32_t TQ3SystemInfo::NumberOfCPU() {
  unsigned LCount = std::thread::hardware_concurrency();
  // The runtime may answer 0 when it cannot tell the count.
  return LCount == 0 ? 1 : static_cast<int32_t>(LCount);
}

TDateTime TQ3SystemInfo::OSTimeStarted() {
  // Days between 1 January 1601 (file times) and 30 December 1899.
  constexpr double LFileTimeEpochDays = 109205.0;
  constexpr double L100nsPerDay = 864000000000.0;
  SYSTEMTIME LNow;
  GetLocalTime(&LNow);
  FILETIME LFileTime;
  // This conversion applies no time zone, so local time stays local.
  SystemTimeToFileTime(&LNow, &LFileTime);
  ULARGE_INTEGER LTicks;
  LTicks.LowPart = LFileTime.dwLowDateTime;
  LTicks.HighPart = LFileTime.dwHighDateTime;
  TDateTime LNowDays = static_cast<double>(LTicks.QuadPart) / L100nsPerDay - LFileTimeEpochDays;
  // The tick count is in milliseconds and a day has 86400000 of them: an uptime of 43200000 ms
  // takes 0.5 from the current date.
  return LNowDays - static_cast<double>(GetTickCount()) / 86400000.0;
}
