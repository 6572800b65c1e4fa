#pragma once
// How the program comes by its system libraries. It runs elevated, often from
// a downloads folder, where anyone may have left a DLL named like a system
// library; the loader's default search tries the program's folder first. So at
// its first instruction the program restricts the search to System32 and loads
// from there, by full path, every library that it or the system libraries it
// uses load by name (CDllsLoadedAtEntry): a later load by name is answered with
// the module already loaded, whoever asks and however it searches. The
// program's own delayed imports go through the delay-load helper's hooks
// below: loaded by full path where the restriction did not take effect, and
// reported as an EOSError from the call that needed them where they fail.
//
// The first three functions run before the C runtime has started: no
// allocation, no exception, nothing of the C++ library.

#include <windows.h>

// mingw-w64's <delayimp.h>, which has no include guard, defines it.
struct DelayLoadInfo;

// Restricts the process's DLL search to System32 (SetDefaultDllDirectories).
// Returns whether it took effect: a system that lacks the function (Windows 7
// without KB2533623) or refuses it keeps the loader's usual order.
bool RestrictDllSearchToSystem32() noexcept;

// Loads the system library AName ("winhttp.dll") from System32 by its full
// path, its own imports searched in System32 too (ASearchRestricted: what
// RestrictDllSearchToSystem32 returned). A library that the activation context
// redirects (the common controls 6, through the manifest) is loaded by name:
// the loader takes it from the side-by-side store and searches no folder for
// it. Returns the module, or null with the last error set.
HMODULE LoadSystemLibrary(const wchar_t* AName, bool ASearchRestricted) noexcept;

// Loads every library of CDllsLoadedAtEntry with LoadSystemLibrary, in order,
// and keeps it for the life of the process. One that cannot be loaded is left
// out: the call that needs it reports it.
void LoadSystemLibrariesAtEntry(bool ASearchRestricted) noexcept;

// The answer of the delay-load helper's notify hook (__pfnDliNotifyHook2) to
// ANotify. Where the search is restricted, null to everything: the helper's
// own load by name searches System32 only. Otherwise, before the helper loads
// a library, the module loaded by LoadSystemLibrary; and when that fails,
// what DelayLoadFailureHook answers to the failed load, so that the helper
// never loads it by name.
FARPROC DelayLoadNotification(unsigned ANotify, DelayLoadInfo* AInfo, bool ASearchRestricted) noexcept;

// The delay-load helper's failure hook (__pfnDliFailureHook2), called on the
// thread whose call failed, before the helper would raise a structured
// exception that nothing of ours catches. A failed library is answered with
// the program's own image: the helper then looks the function up there, fails,
// and comes back for it; every function is answered with a stand-in that the
// call runs instead, which raises EOSError naming the library (and the
// function, when the library has none of that name) in the caller's frame.
FARPROC WINAPI DelayLoadFailureHook(unsigned ANotify, DelayLoadInfo* AInfo);
