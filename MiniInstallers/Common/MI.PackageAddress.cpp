#include "MI.PackageAddress.h"

#include <windows.h>
#include <winhttp.h>

#include "Q3.SysUtils.h"

namespace {

// An address as WinHTTP itself takes it apart, so that what is compared is
// what the download would connect to.
struct TAddressParts {
  bool Valid = false;
  INTERNET_SCHEME Scheme = INTERNET_SCHEME_HTTP;
  std::wstring Host;
  INTERNET_PORT Port = 0;
  bool HasCredentials = false;
};

TAddressParts PartsOf(const std::wstring& AUrl) {
  URL_COMPONENTS LParts{};
  LParts.dwStructSize = sizeof(LParts);
  LParts.dwSchemeLength = static_cast<DWORD>(-1);
  LParts.dwHostNameLength = static_cast<DWORD>(-1);
  LParts.dwUserNameLength = static_cast<DWORD>(-1);
  LParts.dwPasswordLength = static_cast<DWORD>(-1);
  LParts.dwUrlPathLength = static_cast<DWORD>(-1);
  LParts.dwExtraInfoLength = static_cast<DWORD>(-1);
  TAddressParts LResult;
  if (AUrl.empty() || !WinHttpCrackUrl(AUrl.c_str(), static_cast<DWORD>(AUrl.size()), 0, &LParts)) return LResult;
  LResult.Valid = LParts.lpszHostName && LParts.dwHostNameLength > 0;
  LResult.Scheme = LParts.nScheme;
  if (LResult.Valid) LResult.Host.assign(LParts.lpszHostName, LParts.dwHostNameLength);
  LResult.Port = LParts.nPort;
  LResult.HasCredentials = LParts.dwUserNameLength > 0 || LParts.dwPasswordLength > 0;
  return LResult;
}

bool SameHost(const std::wstring& A, const std::wstring& B) {
  return CompareStringOrdinal(A.c_str(), static_cast<int>(A.size()), B.c_str(), static_cast<int>(B.size()), TRUE) ==
         CSTR_EQUAL;
}

bool IsLoopbackHost(const std::wstring& AHost) {
  return SameHost(AHost, L"localhost") || SameHost(AHost, L"[::1]") || AHost.rfind(L"127.", 0) == 0;
}

}  // namespace

std::wstring PackageAddressRefusal(const std::wstring& AUrl, const std::wstring& APackageUrl) {
  const TAddressParts LServer = PartsOf(APackageUrl);
  const TAddressParts LAddress = PartsOf(AUrl);
  if (!LAddress.Valid) return L"it is no web address";
  if (LAddress.HasCredentials) return L"it carries a user name or password";
  const bool LPlainAllowed = LServer.Valid && LServer.Scheme == INTERNET_SCHEME_HTTP && IsLoopbackHost(LServer.Host);
  if (LAddress.Scheme != INTERNET_SCHEME_HTTPS && !(LPlainAllowed && LAddress.Scheme == INTERNET_SCHEME_HTTP))
    return L"it is not an https address";
  if (!LServer.Valid || !SameHost(LAddress.Host, LServer.Host) || LAddress.Port != LServer.Port)
    return Format(L"%s is not the publisher's download server", {LAddress.Host});
  return std::wstring();
}
