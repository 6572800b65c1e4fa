// Program entry. The program runs elevated, often from a downloads folder, where
// anyone may have left a DLL named like a system library. So the process starts
// in TradewellSetupStartup (the linker's entry point), which restricts the DLL
// search to System32 before the C runtime starts and before any static
// initialiser runs. Only KnownDLLs are imported statically (the loader maps them
// from System32 whatever lies beside the program); every other system library is
// delay-loaded (cmake/DelayLoad.cmake), on its first call, after the restriction.
// A library or function that cannot be loaded then raises EOSError from the call
// that needed it, as a failed system call does.
#include <windows.h>
#include <delayimp.h>

#include <cstring>
#include <string>
#include <utility>

#include "Q3.SysUtils.h"
#include "uMain.h"
#include "uStartupMarks.h"

// mingw-w64's start-up: the C runtime, the static initialisers, then wWinMain.
extern "C" int WinMainCRTStartup();

namespace {

using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD ADirectoryFlags);

// A system that lacks SetDefaultDllDirectories (Windows 7 without KB2533623)
// or refuses it keeps the loader's usual order: the program still runs there.
void RestrictDllSearchToSystem32() noexcept {
  HMODULE LKernel = GetModuleHandleW(L"kernel32.dll");
  auto LSetDefaultDllDirectories = reinterpret_cast<TSetDefaultDllDirectories>(
      reinterpret_cast<void*>(GetProcAddress(LKernel, "SetDefaultDllDirectories")));
  if (LSetDefaultDllDirectories) LSetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// A delayed import that failed on this thread, as the failure hook saw it, for
// the stand-in function that the call runs instead.
struct TDelayLoadFailure {
  const char* Dll = nullptr;
  // Null for a function imported by ordinal.
  const char* Function = nullptr;
  DWORD Ordinal = 0;
  DWORD ErrorCode = 0;
  bool LibraryFailed = false;
  // The import's slot and what it held before the helper stored the stand-in.
  FARPROC* Slot = nullptr;
  FARPROC Entry = nullptr;
};

thread_local TDelayLoadFailure GDelayLoadFailure;

// Import names are ASCII.
std::wstring ImportName(const char* AName) { return std::wstring(AName, AName + std::strlen(AName)); }

// Runs in place of the function that could not be loaded, with the caller's
// frame right above it (the delay-load thunk jumps here), so the error unwinds
// into the caller like one raised by the function itself.
[[noreturn]] void RaiseDelayLoadFailure() {
  const TDelayLoadFailure LFailure = std::exchange(GDelayLoadFailure, TDelayLoadFailure());
  if (!LFailure.Slot)
    // Another thread failed on the same import and its stand-in was reached
    // before that thread put the slot back.
    throw EOSError(ERROR_PROC_NOT_FOUND, L"A function of a system library could not be loaded.");
  // The slot goes back to the delay-load helper, so every later call fails
  // through the hook too and reports itself.
  InterlockedExchangePointer(reinterpret_cast<void* volatile*>(LFailure.Slot),
                             reinterpret_cast<void*>(LFailure.Entry));
  const std::wstring LDll = ImportName(LFailure.Dll);
  const std::wstring LReason = SysErrorMessage(LFailure.ErrorCode);
  if (LFailure.LibraryFailed)
    throw EOSError(LFailure.ErrorCode, Format(L"The system library %s could not be loaded. %s", {LDll, LReason}));
  const std::wstring LFunction =
      LFailure.Function ? ImportName(LFailure.Function) : Format(L"#%u", {LFailure.Ordinal});
  throw EOSError(LFailure.ErrorCode,
                 Format(L"The system library %s has no function %s. %s", {LDll, LFunction, LReason}));
}

// mingw-w64's delay-load helper calls this when LoadLibrary or GetProcAddress
// fails, before it would raise a structured exception that nothing of ours
// catches. A failed library is answered with the program's own image: the
// helper then looks the function up there, fails, and comes back for it;
// every function is answered with RaiseDelayLoadFailure.
FARPROC WINAPI DelayLoadFailureHook(unsigned ANotify, PDelayLoadInfo AInfo) {
  const HMODULE LProgram = GetModuleHandleW(nullptr);
  if (ANotify == dliFailLoadLib) {
    GDelayLoadFailure = {AInfo->szDll, nullptr, 0, AInfo->dwLastError, true, AInfo->ppfn, *AInfo->ppfn};
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(LProgram));
  }
  if (ANotify != dliFailGetProc) return nullptr;
  TDelayLoadFailure LFailure{AInfo->szDll,
                             AInfo->dlp.fImportByName ? AInfo->dlp.szProcName : nullptr,
                             AInfo->dlp.fImportByName ? 0 : AInfo->dlp.dwOrdinal,
                             AInfo->dwLastError,
                             false,
                             AInfo->ppfn,
                             *AInfo->ppfn};
  if (AInfo->hmodCur == LProgram) {
    // The library failed: on this call (its error was kept above) or on an earlier one.
    const bool LJustFailed = GDelayLoadFailure.LibraryFailed && GDelayLoadFailure.Slot == AInfo->ppfn;
    LFailure.LibraryFailed = true;
    LFailure.ErrorCode = LJustFailed ? GDelayLoadFailure.ErrorCode : ERROR_MOD_NOT_FOUND;
  }
  GDelayLoadFailure = LFailure;
  return reinterpret_cast<FARPROC>(&RaiseDelayLoadFailure);
}

}  // namespace

// Read by mingw-w64's delay-load helper (__delayLoadHelper2); constant-initialised.
extern "C" {
PfnDliHook __pfnDliFailureHook2 = &DelayLoadFailureHook;
}

// The process's first code: set as the entry point with the linker's -e.
extern "C" int TradewellSetupStartup() {
  StartupMark(smEntry);
  RestrictDllSearchToSystem32();
  return WinMainCRTStartup();
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  StartupMark(smWinMain);
  return RunTradewellSetup();
}
