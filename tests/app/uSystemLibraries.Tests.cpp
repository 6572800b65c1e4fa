// How the program comes by its system libraries: from System32 by full path,
// the window's at the entry point and the others before the first call that
// is not the window's, or all at the entry point where the DLL search could
// not be restricted; a library that the manifest redirects (the common
// controls 6) from the side-by-side store; and a library that cannot be loaded
// reported by the call that needed it, never looked for by name.
#include <windows.h>
#include <delayimp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Q3.Handles.h"
#include "Q3.SysUtils.h"
#include "TradewellKnownDlls.h"
#include "uSystemLibraries.h"

namespace {

std::wstring Lower(std::wstring AText) {
  CharLowerBuffW(AText.data(), static_cast<DWORD>(AText.size()));
  return AText;
}

std::wstring Wide(const char* AText) { return std::wstring(AText, AText + strlen(AText)); }

std::wstring SystemFolder() {
  wchar_t LPath[MAX_PATH];
  const UINT LLength = GetSystemDirectoryW(LPath, MAX_PATH);
  return std::wstring(LPath, LLength);
}

// The file AModule was loaded from, lower-case; empty for null.
std::wstring FileOf(HMODULE AModule) {
  if (!AModule) return std::wstring();
  wchar_t LPath[MAX_PATH];
  const DWORD LLength = GetModuleFileNameW(AModule, LPath, MAX_PATH);
  return Lower(std::wstring(LPath, LLength));
}

std::wstring InSystemFolder(const std::wstring& AName) { return Lower(SystemFolder() + L"\\" + AName); }

// What the delay-load helper passes for a call of AFunction of ADll, whose
// import slot is ASlot.
DelayLoadInfo InfoFor(const char* ADll, const char* AFunction, FARPROC* ASlot) {
  DelayLoadInfo LInfo{};
  LInfo.cb = sizeof(LInfo);
  LInfo.ppfn = ASlot;
  LInfo.szDll = ADll;
  LInfo.dlp.fImportByName = TRUE;
  LInfo.dlp.szProcName = AFunction;
  return LInfo;
}

// What an import slot holds before its first call, in these tests.
void UnresolvedEntry() {}

HMODULE AsModule(FARPROC AAnswer) { return reinterpret_cast<HMODULE>(reinterpret_cast<void*>(AAnswer)); }

// Calls the stand-in AStandIn from the import slot ASlot, which held AEntry
// before, as the delay-load thunk would, and checks what it raises and that
// the slot holds AEntry again.
void ExpectStandInRaises(FARPROC AStandIn, FARPROC& ASlot, FARPROC AEntry, DWORD AErrorCode,
                         const std::wstring& AMessage) {
  ASSERT_NE(nullptr, AStandIn);
  ASlot = AStandIn;
  try {
    reinterpret_cast<void (*)()>(AStandIn)();
    ADD_FAILURE() << "the stand-in raised nothing";
  } catch (const EOSError& LError) {
    EXPECT_EQ(AErrorCode, LError.ErrorCode());
    EXPECT_EQ(AMessage, LError.Message());
  }
  EXPECT_EQ(AEntry, ASlot) << "the slot goes back to the helper";
}

struct TActivationContextTraits {
  using Handle = HANDLE;
  static Handle NullHandle() noexcept { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle H) noexcept { return H != INVALID_HANDLE_VALUE; }
  static void Close(Handle H) noexcept { ::ReleaseActCtx(H); }
};

// The manifest AManifest (its text) as the activation context of the calling
// thread while the object lives.
class TActivationContext {
public:
  explicit TActivationContext(const std::string& AManifest) {
    wchar_t LFolder[MAX_PATH];
    GetTempPathW(MAX_PATH, LFolder);
    FManifest = std::wstring(LFolder) + L"tradewell-" + std::to_wstring(GetCurrentProcessId()) + L".manifest";
    TScopedFileHandle LFile(
        CreateFileW(FManifest.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD LWritten = 0;
    if (!LFile || !WriteFile(LFile.Get(), AManifest.data(), static_cast<DWORD>(AManifest.size()), &LWritten, nullptr))
      return;
    LFile.Reset();
    ACTCTXW LRequest{};
    LRequest.cbSize = sizeof(LRequest);
    LRequest.lpSource = FManifest.c_str();
    FContext.Reset(CreateActCtxW(&LRequest));
    if (FContext && !ActivateActCtx(FContext.Get(), &FCookie)) FCookie = 0;
  }
  TActivationContext(const TActivationContext&) = delete;
  TActivationContext& operator=(const TActivationContext&) = delete;
  ~TActivationContext() {
    if (FCookie) DeactivateActCtx(0, FCookie);
    DeleteFileW(FManifest.c_str());
  }

  bool IsActive() const { return FCookie != 0; }

private:
  std::wstring FManifest;
  TScopedHandle<TActivationContextTraits> FContext;
  ULONG_PTR FCookie = 0;
};

// A program's manifest that asks for GDI+ 1.1 from the side-by-side store, as
// the product's asks for the common controls 6 (which this test program has
// loaded from System32 already, and Wine answers a load by name with the
// module it has, whatever the manifest says).
constexpr char CGdiPlusManifest[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.GdiPlus" version="1.1.0.0"
                        processorArchitecture="x86" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
</assembly>
)";

// A program's libraries as the tests' stand-in loader sees them: two of the
// window, two others, and the window's one call of another library.
constexpr const wchar_t* CLibraries[] = {L"comctl32.dll", L"version.dll", L"winhttp.dll", L"msxml3.dll"};
constexpr size_t CWindowCount = 2;
constexpr const char* CCalls[] = {"CoInitializeEx"};

// One load that the stand-in was asked for.
struct TLoad {
  std::wstring Name;
  bool Restricted;
  DWORD Thread;
  bool operator==(const TLoad&) const = default;
};

std::ostream& operator<<(std::ostream& AStream, const TLoad& ALoad) {
  return AStream << std::string(ALoad.Name.begin(), ALoad.Name.end()) << (ALoad.Restricted ? " restricted" : "")
                 << " on thread " << ALoad.Thread;
}

// The stand-in loader's record, and the library whose load waits until
// released (a test that sets it releases it).
std::mutex GLoadsLock;
std::vector<TLoad> GLoads;
std::wstring GHeldLibrary;
TScopedKernelHandle GHeldLoadBegun;
TScopedKernelHandle GHeldLoadReleased;

HMODULE RecordingLoad(const wchar_t* AName, bool ARestricted) noexcept {
  {
    std::lock_guard LLock(GLoadsLock);
    GLoads.push_back({AName, ARestricted, GetCurrentThreadId()});
  }
  if (AName == GHeldLibrary) {
    SetEvent(GHeldLoadBegun.Get());
    WaitForSingleObject(GHeldLoadReleased.Get(), INFINITE);
  }
  return nullptr;
}

std::vector<TLoad> Loads(std::initializer_list<const wchar_t*> ANames, bool ARestricted,
                         DWORD AThread = GetCurrentThreadId()) {
  std::vector<TLoad> LResult;
  for (const wchar_t* LName : ANames) LResult.push_back({LName, ARestricted, AThread});
  return LResult;
}

std::vector<TLoad> TakeLoads() {
  std::lock_guard LLock(GLoadsLock);
  return std::exchange(GLoads, {});
}

class Preloading : public testing::Test {
protected:
  void SetUp() override {
    TakeLoads();
    GHeldLibrary.clear();
  }

  // The notification of the first call of AFunction (by name, or by ordinal
  // when null) of ADll.
  static void FirstCall(TSystemLibraries& ALibraries, const char* ADll, const char* AFunction) {
    FARPROC LSlot = nullptr;
    DelayLoadInfo LInfo = InfoFor(ADll, AFunction, &LSlot);
    if (!AFunction) {
      LInfo.dlp.fImportByName = FALSE;
      LInfo.dlp.dwOrdinal = 7;
    }
    EXPECT_EQ(nullptr, ALibraries.DelayLoadNotification(dliStartProcessing, &LInfo));
  }

  TSystemLibraries FLibraries{CLibraries, CWindowCount, CCalls, &RecordingLoad};
};

}  // namespace

TEST(SystemLibraries, EveryPreloadedLibraryComesFromSystem32) {
  TSystemLibraries LLibraries(CPreloadedDlls, CWindowDllCount, CWindowCalls);
  LLibraries.LoadAtEntry(false);
  for (const wchar_t* LName : CPreloadedDlls)
    EXPECT_EQ(InSystemFolder(LName), FileOf(GetModuleHandleW(LName))) << "library " << LName;
}

TEST_F(Preloading, OnlyTheWindowsLoadAtTheEntryWhereTheSearchIsRestricted) {
  FLibraries.LoadAtEntry(true);
  EXPECT_EQ(Loads({L"comctl32.dll", L"version.dll"}, true), TakeLoads());
}

TEST_F(Preloading, EveryOneLoadsAtTheEntryWhereTheSearchIsNotRestricted) {
  FLibraries.LoadAtEntry(false);
  EXPECT_EQ(Loads({L"comctl32.dll", L"version.dll", L"winhttp.dll", L"msxml3.dll"}, false), TakeLoads());
  FirstCall(FLibraries, "WINHTTP.dll", "WinHttpOpen");
  EXPECT_EQ(std::vector<TLoad>(), TakeLoads()) << "they load once";
}

TEST_F(Preloading, TheOthersLoadBeforeTheFirstCallThatIsNotTheWindows) {
  struct TCase {
    const char* Dll;
    // Null: by ordinal.
    const char* Function;
    bool LoadsTheOthers;
  };
  for (const TCase& LCase : {TCase{"COMCTL32.dll", "InitCommonControlsEx", false},
                             TCase{"version.dll", "GetFileVersionInfoSizeW", false},
                             TCase{"ole32.dll", "CoInitializeEx", false},
                             TCase{"ole32.dll", "CoCreateInstance", true}, TCase{"ole32.dll", nullptr, true},
                             TCase{"WINHTTP.dll", "WinHttpOpen", true}, TCase{"OLEAUT32.dll", "SysAllocString", true}}) {
    const std::string LCall = std::string(LCase.Dll) + "!" + (LCase.Function ? LCase.Function : "#7");
    TSystemLibraries LLibraries(CLibraries, CWindowCount, CCalls, &RecordingLoad);
    LLibraries.LoadAtEntry(true);
    TakeLoads();
    FirstCall(LLibraries, LCase.Dll, LCase.Function);
    EXPECT_EQ(LCase.LoadsTheOthers ? Loads({L"winhttp.dll", L"msxml3.dll"}, true) : std::vector<TLoad>(), TakeLoads())
        << LCall;
    FirstCall(LLibraries, "WINHTTP.dll", "WinHttpConnect");
    EXPECT_EQ(LCase.LoadsTheOthers ? std::vector<TLoad>() : Loads({L"winhttp.dll", L"msxml3.dll"}, true),
              TakeLoads())
        << "after " << LCall << ", the others load once";
  }
}

TEST_F(Preloading, ACallOnAnotherThreadWaitsUntilTheOthersHaveLoaded) {
  FLibraries.LoadAtEntry(true);
  TakeLoads();
  GHeldLoadBegun.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  GHeldLoadReleased.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  GHeldLibrary = L"msxml3.dll";
  DWORD LLoadingThread = 0;
  std::thread LLoading([&] {
    LLoadingThread = GetCurrentThreadId();
    FirstCall(FLibraries, "WINHTTP.dll", "WinHttpOpen");
  });
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(GHeldLoadBegun.Get(), 10000));
  std::atomic<bool> LReturned = false;
  std::thread LWaiting([&] {
    FirstCall(FLibraries, "ole32.dll", "CoCreateInstance");
    LReturned = true;
  });
  Sleep(200);
  EXPECT_FALSE(LReturned) << "the call went on while the others were loading";
  SetEvent(GHeldLoadReleased.Get());
  LLoading.join();
  LWaiting.join();
  EXPECT_TRUE(LReturned);
  EXPECT_EQ(Loads({L"winhttp.dll", L"msxml3.dll"}, true, LLoadingThread), TakeLoads());
}

TEST(SystemLibraries, LoadsFromSystem32WithAndWithoutTheRestriction) {
  for (bool LRestricted : {true, false}) {
    TScopedLibrary LLibrary(LoadSystemLibrary(L"dwmapi.dll", LRestricted));
    EXPECT_EQ(InSystemFolder(L"dwmapi.dll"), FileOf(LLibrary.Get())) << "restricted: " << LRestricted;
  }
}

TEST(SystemLibraries, ALibraryTheManifestRedirectsComesFromTheSideBySideStore) {
  {
    TActivationContext LContext(CGdiPlusManifest);
    ASSERT_TRUE(LContext.IsActive()) << "error " << GetLastError();
    for (bool LRestricted : {true, false}) {
      TScopedLibrary LLibrary(LoadSystemLibrary(L"gdiplus.dll", LRestricted));
      const std::wstring LFile = FileOf(LLibrary.Get());
      EXPECT_NE(std::wstring::npos, LFile.find(L"\\winsxs\\x86_microsoft.windows.gdiplus_6595b64144ccf1df_1.1."))
          << "restricted: " << LRestricted << ", " << LFile;
    }
  }
  // Without the manifest: System32's, by full path.
  TScopedLibrary LLibrary(LoadSystemLibrary(L"gdiplus.dll", false));
  EXPECT_EQ(InSystemFolder(L"gdiplus.dll"), FileOf(LLibrary.Get()));
}

TEST(SystemLibraries, DelayedLibrariesLoadByFullPathOnlyWhereTheSearchIsNotRestricted) {
  FARPROC LSlot = nullptr;
  for (bool LRestricted : {true, false}) {
    TSystemLibraries LLibraries({}, 0, {});
    LLibraries.LoadAtEntry(LRestricted);
    for (const char* LDll : {"MSIMG32.DLL", "WINHTTP.dll", "bcrypt.dll", "ole32.dll"}) {
      DelayLoadInfo LInfo = InfoFor(LDll, "AnyFunction", &LSlot);
      const HMODULE LModule = AsModule(LLibraries.DelayLoadNotification(dliNotePreLoadLibrary, &LInfo));
      // Restricted, the helper's own load by name finds System32.
      EXPECT_EQ(LRestricted ? std::wstring() : InSystemFolder(Lower(Wide(LDll))), FileOf(LModule)) << LDll;
      for (unsigned LNotify : {dliStartProcessing, dliNotePreGetProcAddress, dliNoteEndProcessing})
        EXPECT_EQ(nullptr, LLibraries.DelayLoadNotification(LNotify, &LInfo)) << LDll << " notification " << LNotify;
    }
  }
}

TEST(SystemLibraries, ADelayedLibraryMissingFromSystem32IsReportedAndNeverLookedForByName) {
  FARPROC LEntry = reinterpret_cast<FARPROC>(&UnresolvedEntry);
  FARPROC LSlot = LEntry;
  DelayLoadInfo LInfo = InfoFor("tradewell-absent.dll", "AnyFunction", &LSlot);
  TSystemLibraries LLibraries({}, 0, {});
  LLibraries.LoadAtEntry(false);
  // A null answer would let the helper search the program's folder.
  const FARPROC LModule = LLibraries.DelayLoadNotification(dliNotePreLoadLibrary, &LInfo);
  ASSERT_EQ(GetModuleHandleW(nullptr), AsModule(LModule));

  // The helper finds no such function in that module and asks the failure hook.
  LInfo.hmodCur = AsModule(LModule);
  LInfo.dwLastError = ERROR_PROC_NOT_FOUND;
  ExpectStandInRaises(DelayLoadFailureHook(dliFailGetProc, &LInfo), LSlot, LEntry, ERROR_MOD_NOT_FOUND,
                      L"The system library tradewell-absent.dll could not be loaded. " +
                          SysErrorMessage(ERROR_MOD_NOT_FOUND));
}

TEST(SystemLibraries, AMissingFunctionIsReportedWithItsNameOrOrdinal) {
  const HMODULE LKernel = GetModuleHandleW(L"kernel32.dll");
  struct TCase {
    bool ByName;
    const char* Name;
    DWORD Ordinal;
    const wchar_t* Expected;
  };
  for (const TCase& LCase :
       {TCase{true, "NoSuchFunction", 0, L"The system library KERNEL32.dll has no function NoSuchFunction. "},
        TCase{false, nullptr, 4321, L"The system library KERNEL32.dll has no function #4321. "}}) {
    FARPROC LEntry = reinterpret_cast<FARPROC>(&UnresolvedEntry);
    FARPROC LSlot = LEntry;
    DelayLoadInfo LInfo = InfoFor("KERNEL32.dll", LCase.Name, &LSlot);
    LInfo.dlp.fImportByName = LCase.ByName;
    if (!LCase.ByName) LInfo.dlp.dwOrdinal = LCase.Ordinal;
    LInfo.hmodCur = LKernel;
    LInfo.dwLastError = ERROR_PROC_NOT_FOUND;
    ExpectStandInRaises(DelayLoadFailureHook(dliFailGetProc, &LInfo), LSlot, LEntry, ERROR_PROC_NOT_FOUND,
                        LCase.Expected + SysErrorMessage(ERROR_PROC_NOT_FOUND));
  }
}
