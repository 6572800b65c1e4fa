// Program entry. The program runs elevated, often from a downloads folder, where
// anyone may have left a DLL named like a system library. So the process starts
// in TradewellSetupStartup (the linker's entry point), which restricts the DLL
// search to System32 and loads from there, by full path, every system library
// that is not a KnownDLL and is loaded by name later (uSystemLibraries.h): those
// of the window before the C runtime starts and before any static initialiser
// runs, the rest after the window's first paint, right before the first call
// that could load one of them. Only KnownDLLs are imported statically (the
// loader maps them from System32 whatever lies beside the program); every other
// system library is delay-loaded (cmake/DelayLoad.cmake), on its first call,
// through the hooks below. A library or function that cannot be loaded then
// raises EOSError from the call that needed it, as a failed system call does.
#include <windows.h>
#include <delayimp.h>

#include "TradewellKnownDlls.h"
#include "uMain.h"
#include "uStartupMarks.h"
#include "uSystemLibraries.h"

// mingw-w64's start-up: the C runtime, the static initialisers, then wWinMain.
extern "C" int WinMainCRTStartup();

namespace {

// Constant-initialised: the entry point uses it before the C runtime starts.
constinit TSystemLibraries GSystemLibraries(CPreloadedDlls, CWindowDllCount, CWindowCalls);

FARPROC WINAPI DelayLoadNotifyHook(unsigned ANotify, PDelayLoadInfo AInfo) {
  return GSystemLibraries.DelayLoadNotification(ANotify, AInfo);
}

}  // namespace

// Read by mingw-w64's delay-load helper (__delayLoadHelper2); constant-initialised.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = &DelayLoadNotifyHook;
PfnDliHook __pfnDliFailureHook2 = &DelayLoadFailureHook;
}

// The process's first code: set as the entry point with the linker's -e.
extern "C" int TradewellSetupStartup() {
  StartupMark(smEntry);
  GSystemLibraries.LoadAtEntry(RestrictDllSearchToSystem32());
  StartupMark(smWindowLibraries);
  return WinMainCRTStartup();
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  StartupMark(smWinMain);
  return RunTradewellSetup();
}
