// Entry of every test exe: GoogleMock's flags, then all tests.
#include <windows.h>

#include <gmock/gmock.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleMock(&argc, argv);
  const int LResult = RUN_ALL_TESTS();
  // Workers a test left behind on purpose (a sender still blocked in a
  // stalled request) are stopped before the runtime tears down, instead of
  // raising into it. TerminateProcess rather than ExitProcess: under Wine the
  // latter's shutdown races with those threads and now and then crashes Wine
  // itself after every test passed.
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(LResult));
  return LResult;
}
