// Entry of every test exe: GoogleMock's flags, then all tests; a fault fails
// the exe.
#include <windows.h>

#include <gmock/gmock.h>

#include <cstdio>

namespace {

// The exit code of a test exe that a fault (an access violation, say) ended,
// as abort's.
constexpr UINT CFaultExitCode = 3;

// Ends the test exe at a fault that nothing handled, naming it. Wine would hand
// the fault to its debugger, which ends the process with exit code 0: CTest
// would count the crashed test as passed.
LONG WINAPI EndAtFault(EXCEPTION_POINTERS* AInfo) {
  std::fprintf(stderr, "Unhandled exception %08lX at %p\n", AInfo->ExceptionRecord->ExceptionCode,
               AInfo->ExceptionRecord->ExceptionAddress);
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), CFaultExitCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetUnhandledExceptionFilter(&EndAtFault);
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
