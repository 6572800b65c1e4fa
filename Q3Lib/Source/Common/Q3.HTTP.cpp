#include "Q3.HTTP.h"

#include <windows.h>

#include "Q3.Charsets.h"
#include "Q3.HTTPClient.h"
#include "Q3.Logs.h"

namespace {

// RtlGetVersion, unlike GetVersionEx, is not shimmed by the manifest's
// compatibility section: it reports the version the system really has.
using TRtlGetVersion = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
using TIsWow64Process2 = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);

void OSVersion(DWORD& AMajor, DWORD& AMinor) {
  AMajor = 0;
  AMinor = 0;
  if (HMODULE LNtDll = GetModuleHandleW(L"ntdll.dll")) {
    auto LRtlGetVersion = reinterpret_cast<TRtlGetVersion>(
        reinterpret_cast<void*>(GetProcAddress(LNtDll, "RtlGetVersion")));
    RTL_OSVERSIONINFOW LInfo{};
    LInfo.dwOSVersionInfoSize = sizeof(LInfo);
    if (LRtlGetVersion && LRtlGetVersion(&LInfo) == 0) {
      AMajor = LInfo.dwMajorVersion;
      AMinor = LInfo.dwMinorVersion;
    }
  }
}

// The machine the system runs on natively, whatever this program was built for.
bool IsX64OperatingSystem() {
  HMODULE LKernel = GetModuleHandleW(L"kernel32.dll");
  auto LIsWow64Process2 = reinterpret_cast<TIsWow64Process2>(
      reinterpret_cast<void*>(LKernel ? GetProcAddress(LKernel, "IsWow64Process2") : nullptr));
  USHORT LProcessMachine = 0;
  USHORT LNativeMachine = 0;
  if (LIsWow64Process2 && LIsWow64Process2(GetCurrentProcess(), &LProcessMachine, &LNativeMachine))
    return LNativeMachine == IMAGE_FILE_MACHINE_AMD64;
  // Before Windows 10 1511 a 32-bit process under WoW64 meant an x64 system.
  BOOL LWow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &LWow64) && LWow64;
}

} // namespace

std::wstring THTTP::Get(const std::wstring& AURL, size_t AMaxSize) {
  std::wstring LResult;
  try {
    THTTPClient LClient;
    LClient.SetHandleRedirects(true);
    std::string LBody;
    THTTPResponse LResponse = LClient.Get(AURL, [&LBody, &AURL, AMaxSize](const char* AData, size_t ACount) {
      if (ACount > AMaxSize - LBody.size())
        throw EHTTPContentTooLarge(
            Format(L"The answer of %s is longer than %d bytes", {AURL, static_cast<int64_t>(AMaxSize)}));
      LBody.append(AData, ACount);
    });
    LResult = DecodeContent(LBody, LResponse.ContentType);
  } catch (const Exception& E) {
    Log::Exception(E, L"HttpGet");
    LResult.clear();
  }
  return LResult;
}

std::wstring BuildBrowserUserAgent() {
  DWORD LMajor, LMinor;
  OSVersion(LMajor, LMinor);
  return BuildBrowserUserAgent(static_cast<int>(LMajor), static_cast<int>(LMinor), IsX64OperatingSystem());
}

std::wstring BuildBrowserUserAgent(int AMajorVersion, int AMinorVersion, bool AIsX64System) {
  // The two blanks before AppleWebKit are intended: collectors get exactly this text.
  return Format(L"Mozilla/5.0 (Windows NT %d.%d%s)  AppleWebKit/537.36 (KHTML, like Gecko)"
                L" Chrome/107.0.0.0 Safari/537.36",
                {AMajorVersion, AMinorVersion, AIsX64System ? L"; Win64; x64" : L""});
}
