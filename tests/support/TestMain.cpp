// Entry of every test exe: GoogleMock's flags, then all tests.
#include <windows.h>

#include <gmock/gmock.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleMock(&argc, argv);
  const int LResult = RUN_ALL_TESTS();
  // The test exe ends as the product does, with ExitProcess: workers a test
  // left behind on purpose (a sender still blocked in a stalled request) are
  // stopped before the runtime tears down, instead of raising into it.
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(LResult));
}
