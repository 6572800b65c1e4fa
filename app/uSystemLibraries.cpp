#include "uSystemLibraries.h"

#include <delayimp.h>

#include <cstring>
#include <string>
#include <utility>

#include "Q3.SysUtils.h"
#include "uStartupMarks.h"

namespace {

using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD ADirectoryFlags);

// Whether the activation context of the calling thread (the manifest's, for
// the process) names AName as one of its assemblies' files.
bool IsRedirectedByActivationContext(const wchar_t* AName) noexcept {
  ACTCTX_SECTION_KEYED_DATA LData{};
  LData.cbSize = sizeof(LData);
  return FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, AName, &LData) != FALSE;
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

// AName into ABuffer; false when it does not fit.
bool WideImportName(const char* AName, wchar_t (&ABuffer)[MAX_PATH]) noexcept {
  for (size_t LIndex = 0; LIndex < MAX_PATH; ++LIndex)
    if (!(ABuffer[LIndex] = static_cast<unsigned char>(AName[LIndex]))) return true;
  return false;
}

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

}  // namespace

bool RestrictDllSearchToSystem32() noexcept {
  HMODULE LKernel = GetModuleHandleW(L"kernel32.dll");
  auto LSetDefaultDllDirectories = reinterpret_cast<TSetDefaultDllDirectories>(
      reinterpret_cast<void*>(GetProcAddress(LKernel, "SetDefaultDllDirectories")));
  return LSetDefaultDllDirectories && LSetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE LoadSystemLibrary(const wchar_t* AName, bool ASearchRestricted) noexcept {
  if (IsRedirectedByActivationContext(AName)) return LoadLibraryW(AName);
  wchar_t LPath[MAX_PATH];
  const int LFolderLength = static_cast<int>(GetSystemDirectoryW(LPath, MAX_PATH));
  if (LFolderLength == 0 || LFolderLength + 1 + lstrlenW(AName) >= MAX_PATH) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  LPath[LFolderLength] = L'\\';
  lstrcpyW(LPath + LFolderLength + 1, AName);
  // Without the restriction, the altered search starts at the library's own
  // folder, System32, in place of the program's; the search flags do not
  // exist on such a system.
  return LoadLibraryExW(LPath, nullptr,
                        ASearchRestricted ? LOAD_LIBRARY_SEARCH_SYSTEM32 : LOAD_WITH_ALTERED_SEARCH_PATH);
}

void TSystemLibraries::LoadAtEntry(bool ASearchRestricted) noexcept {
  FSearchRestricted = ASearchRestricted;
  for (const wchar_t* LName : FWindow) FLoad(LName, FSearchRestricted);
  if (!FSearchRestricted) LoadTheRest();
}

void TSystemLibraries::LoadTheRest() noexcept { InitOnceExecuteOnce(&FRestLoaded, &LoadTheRestOnce, this, nullptr); }

BOOL CALLBACK TSystemLibraries::LoadTheRestOnce(INIT_ONCE*, void* AThis, void**) noexcept {
  const auto& LThis = *static_cast<const TSystemLibraries*>(AThis);
  for (const wchar_t* LName : LThis.FRest) LThis.FLoad(LName, LThis.FSearchRestricted);
  StartupMark(smOtherLibraries);
  return TRUE;
}

bool TSystemLibraries::IsOfTheWindow(const DelayLoadInfo& AInfo) const noexcept {
  wchar_t LName[MAX_PATH];
  if (!WideImportName(AInfo.szDll, LName)) return false;
  for (const wchar_t* LLibrary : FWindow)
    if (CompareStringOrdinal(LName, -1, LLibrary, -1, TRUE) == CSTR_EQUAL) return true;
  if (!AInfo.dlp.fImportByName) return false;
  for (const char* LCall : FWindowCalls)
    if (std::strcmp(AInfo.dlp.szProcName, LCall) == 0) return true;
  return false;
}

FARPROC TSystemLibraries::DelayLoadNotification(unsigned ANotify, DelayLoadInfo* AInfo) noexcept {
  if (ANotify == dliStartProcessing && !IsOfTheWindow(*AInfo)) LoadTheRest();
  if (ANotify != dliNotePreLoadLibrary || FSearchRestricted) return nullptr;
  wchar_t LName[MAX_PATH];
  if (WideImportName(AInfo->szDll, LName)) {
    if (HMODULE LModule = LoadSystemLibrary(LName, false))
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(LModule));
    AInfo->dwLastError = GetLastError();
  } else {
    AInfo->dwLastError = ERROR_MOD_NOT_FOUND;
  }
  // A null answer would have the helper load the library by name, the
  // program's folder first.
  return DelayLoadFailureHook(dliFailLoadLib, AInfo);
}

FARPROC WINAPI DelayLoadFailureHook(unsigned ANotify, DelayLoadInfo* AInfo) {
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
