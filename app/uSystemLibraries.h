#pragma once
// How the program comes by its system libraries. It runs elevated, often from
// a downloads folder, where anyone may have left a DLL named like a system
// library; the loader's default search tries the program's folder first. So at
// its first instruction the program restricts the search to System32 and loads
// from there, by full path, the libraries that it or the system libraries it
// uses load by name (CPreloadedDlls): a later load by name is answered with
// the module already loaded, whoever asks and however it searches. Those of
// the window load at once; the rest right before the program's first call of
// a function of any other library (bar the few the window calls, which load
// nothing), which comes after the window's first paint. The program's
// own delayed imports go through the delay-load helper's hooks below: loaded
// by full path where the restriction did not take effect, and reported as an
// EOSError from the call that needed them where they fail.
//
// RestrictDllSearchToSystem32, LoadSystemLibrary and TSystemLibraries's
// LoadAtEntry run before the C runtime has started: no allocation, no
// exception, nothing of the C++ library but what is constant.

#include <windows.h>

#include <cstddef>
#include <span>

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

// The libraries that the program loads from System32 from its entry point on,
// and the delay-load helper's notify hook that loads the rest. The program's
// object is constant-initialised, so that it is whole at the entry point.
class TSystemLibraries {
public:
  // Loads the system library AName as LoadSystemLibrary does (which it is,
  // but in tests); returns the module or null.
  using TLoad = HMODULE (*)(const wchar_t* AName, bool ASearchRestricted) noexcept;

  // ALibraries (lower-case) load in their order; the first AWindowCount of
  // them are the window's. AWindowCalls: functions of other libraries that
  // the window calls before it answers, which load no library.
  constexpr TSystemLibraries(std::span<const wchar_t* const> ALibraries, size_t AWindowCount,
                             std::span<const char* const> AWindowCalls, TLoad ALoad = &LoadSystemLibrary) noexcept
      : FWindow(ALibraries.first(AWindowCount)),
        FRest(ALibraries.subspan(AWindowCount)),
        FWindowCalls(AWindowCalls),
        FLoad(ALoad) {}
  TSystemLibraries(const TSystemLibraries&) = delete;
  TSystemLibraries& operator=(const TSystemLibraries&) = delete;

  // Once, at the entry point, with what RestrictDllSearchToSystem32 returned:
  // loads the window's libraries. Where the search is not restricted, a load
  // by name from anywhere would try the program's folder first, so the rest
  // load here as well. A library that cannot be loaded is left out: the call
  // that needs it reports it.
  void LoadAtEntry(bool ASearchRestricted) noexcept;

  // Loads the rest, once; a caller on another thread meanwhile returns when
  // they have been loaded. Any thread.
  void LoadTheRest() noexcept;

  // The answer of the delay-load helper's notify hook (__pfnDliNotifyHook2) to
  // ANotify. Before the first call of a function, loads the rest, unless the
  // function is the window's (of one of its libraries, or one of its calls).
  // Before the helper loads a library: where the search is restricted, null,
  // as to everything else: the helper's own load by name searches System32
  // only. Otherwise the module loaded by LoadSystemLibrary; and when that
  // fails, what DelayLoadFailureHook answers to the failed load, so that the
  // helper never loads it by name.
  FARPROC DelayLoadNotification(unsigned ANotify, DelayLoadInfo* AInfo) noexcept;

private:
  static BOOL CALLBACK LoadTheRestOnce(INIT_ONCE* AOnce, void* AThis, void** AContext) noexcept;
  bool IsOfTheWindow(const DelayLoadInfo& AInfo) const noexcept;

  std::span<const wchar_t* const> FWindow;
  std::span<const wchar_t* const> FRest;
  std::span<const char* const> FWindowCalls;
  TLoad FLoad;
  // Set at the entry point, before any other thread exists, and only read after.
  bool FSearchRestricted = false;
  INIT_ONCE FRestLoaded = INIT_ONCE_STATIC_INIT;
};

// The delay-load helper's failure hook (__pfnDliFailureHook2), called on the
// thread whose call failed, before the helper would raise a structured
// exception that nothing of ours catches. A failed library is answered with
// the program's own image: the helper then looks the function up there, fails,
// and comes back for it; every function is answered with a stand-in that the
// call runs instead, which raises EOSError naming the library (and the
// function, when the library has none of that name) in the caller's frame.
FARPROC WINAPI DelayLoadFailureHook(unsigned ANotify, DelayLoadInfo* AInfo);
