/*
 * Runs blocking GET and POST exchanges over WinHTTP and follows redirects itself, one hop at a
 * time. Execute drives the loop: SendHop opens the handles through OpenHop, sends the request and
 * reads the headers, then either the next address is checked and tried or ReceiveBody streams the
 * body to the sink. The request and connection handles and the abort flag are shared under FLock,
 * so Abort can cut off a transfer that blocks in another thread. WinHTTP failures leave as
 * ENetHTTPClientException, and RaiseLastError reports them as an abort once the flag is set.
 */
#include "Q3.HTTPClient.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "Q3.URI.h"
#include "Q3.Utils.h"

namespace {

constexpr size_t CReadBufferSize = 64 * 1024;

struct TErrorText {
  DWORD Code;
  const wchar_t* Text;
};

// Windows keeps these in winhttp.dll's message table; Wine has no table at all.
constexpr TErrorText CWinHttpErrorTexts[] = {
    {ERROR_WINHTTP_OUT_OF_HANDLES, L"No more handles could be generated at this time"},
    {ERROR_WINHTTP_TIMEOUT, L"The operation timed out"},
    {ERROR_WINHTTP_INTERNAL_ERROR, L"An internal error occurred in the HTTP service"},
    {ERROR_WINHTTP_INVALID_URL, L"The URL is invalid"},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, L"The URL does not use a recognized protocol"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, L"The server name or address could not be resolved"},
    {ERROR_WINHTTP_OPERATION_CANCELLED, L"The operation was canceled"},
    {ERROR_WINHTTP_INCORRECT_HANDLE_STATE,
     L"The operation cannot be carried out because the handle supplied is not in the correct state"},
    {ERROR_WINHTTP_CANNOT_CONNECT, L"A connection with the server could not be established"},
    {ERROR_WINHTTP_CONNECTION_ERROR, L"The connection with the server was terminated abnormally"},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, L"The date in the certificate is invalid or has expired"},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, L"The host name in the certificate is invalid or does not match"},
    {ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, L"A certificate is required to complete client authentication"},
    {ERROR_WINHTTP_SECURE_INVALID_CA, L"The certificate authority is invalid or incorrect"},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED, L"Revocation of the certificate could not be checked"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, L"The server returned an invalid or unrecognized response"},
    {ERROR_WINHTTP_REDIRECT_FAILED, L"The redirection failed"},
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, L"An error occurred in the secure channel support"},
    {ERROR_WINHTTP_SECURE_FAILURE, L"A security error occurred"},
};

// Folds only A to Z, whatever the locale, so content-type equals Content-Type. The sizes are
// compared first because std::equal reads as many characters of B as A has.
bool SameTextAscii(std::wstring_view A, std::wstring_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](wchar_t L, wchar_t R) {
           return (L >= L'A' && L <= L'Z' ? L - L'A' + L'a' : L) == (R >= L'A' && R <= L'Z' ? R - L'A' + L'a' : R);
         });
}

// Splits a CRLF-separated header block into name and value pairs, in order and with repeated names
// kept apart. The first line is the status line and is dropped, as are empty lines and lines
// without a colon. Only the first colon splits, so a value such as 10:30 stays whole.
THTTPHeaders ParseRawHeaders(std::wstring_view ARaw) {
  THTTPHeaders LResult;
  bool LStatusLine = true;
  while (!ARaw.empty()) {
    size_t LEnd = ARaw.find(L"\r\n");
    std::wstring_view LLine = ARaw.substr(0, LEnd);
    ARaw = LEnd == std::wstring_view::npos ? std::wstring_view() : ARaw.substr(LEnd + 2);
    if (std::exchange(LStatusLine, false) || LLine.empty()) continue;
    size_t LColon = LLine.find(L':');
    if (LColon == std::wstring_view::npos) continue;
    LResult.push_back({std::wstring(TrimBlanks(LLine.substr(0, LColon))),
                       std::wstring(TrimBlanks(LLine.substr(LColon + 1)))});
  }
  return LResult;
}

// The scheme of an absolute address in lower case ("https"); empty without one.
std::wstring SchemeOf(std::wstring_view AURL) {
  const size_t LColon = AURL.find(L':');
  // A colon after a slash, question mark or hash belongs to the path, query or fragment: /a:b has
  // no scheme, while HTTPS:x gives https.
  if (LColon == std::wstring_view::npos || AURL.find_first_of(L"/?#") < LColon) return std::wstring();
  std::wstring LScheme(AURL.substr(0, LColon));
  for (wchar_t& LChar : LScheme)
    if (LChar >= L'A' && LChar <= L'Z') LChar = static_cast<wchar_t>(LChar - L'A' + L'a');
  return LScheme;
}

bool IsRedirectStatus(int AStatus) {
  return AStatus == 301 || AStatus == 302 || AStatus == 303 || AStatus == 307 || AStatus == 308;
}

} // namespace

// ---------------------------------------------------------------------------
// ENetHTTPClientException

std::wstring ENetHTTPClientException::ErrorText(DWORD AErrorCode) {
  std::wstring LText;
  // WinHTTP codes try the DLL's message table, then the table above; whatever is still without
  // text goes to the system's messages, then to the fixed one.
  if (AErrorCode >= WINHTTP_ERROR_BASE && AErrorCode <= WINHTTP_ERROR_LAST) {
    if (HMODULE LModule = GetModuleHandleW(L"winhttp.dll")) LText = SysErrorMessage(AErrorCode, LModule);
    for (const TErrorText& LEntry : CWinHttpErrorTexts)
      if (LText.empty() && LEntry.Code == AErrorCode) LText = LEntry.Text;
  }
  if (LText.empty()) LText = SysErrorMessage(AErrorCode);
  if (LText.empty()) LText = L"Unknown error";
  return LText;
}

// ---------------------------------------------------------------------------
// THTTPResponse

std::wstring THTTPResponse::HeaderValue(std::wstring_view AName) const {
  for (const THTTPHeader& LHeader : Headers)
    if (SameTextAscii(LHeader.Name, AName)) return LHeader.Value;
  return std::wstring();
}

// ---------------------------------------------------------------------------
// THTTPClient

THTTPClient::THTTPClient() : FUserAgent(DefaultUserAgent()) {}

THTTPClient::~THTTPClient() { CloseHop(); }

std::wstring THTTPClient::RedirectRefusal(const std::wstring& AFromURL, const std::wstring& ALocation) {
  if (ALocation.size() > MaxLocationLength)
    return Format(L"the new address has %d characters, more than %d",
                  {static_cast<int64_t>(ALocation.size()), static_cast<int64_t>(MaxLocationLength)});
  // A secure download must not go on in plain text, where anyone on the way
  // could replace the package.
  if (SchemeOf(AFromURL) == L"https") {
    const std::wstring LTarget = SchemeOf(ResolveURI(AFromURL, ALocation));
    if (LTarget != L"https")
      return Format(L"an https address may not redirect to %s",
                    {LTarget.empty() ? std::wstring(L"an address without a scheme") : LTarget});
  }
  return std::wstring();
}

std::wstring THTTPClient::DefaultUserAgent() {
  std::wstring LName;
  std::wstring LVersion;
  if (std::optional<TVersionInfo> LInfo = TVersionInfo::FromModule(nullptr)) {
    if (std::optional<TVersionNumber> LNumber = LInfo->FileVersion())
      LVersion = Format(L"%d.%d.%d.%d", {LNumber->Major, LNumber->Minor, LNumber->Release, LNumber->Build});
    LName = LInfo->StringValue(L"InternalName");
  }
  if (LName.empty()) {
    std::wstring LPath = ApplicationExeName();
    std::wstring_view LFile(LPath);
    LFile = LFile.substr(LFile.find_last_of(L"\\/") + 1);
    LName = std::wstring(LFile.substr(0, LFile.rfind(L'.')));
  }
  return LVersion.empty() ? LName : LName + L"/" + LVersion;
}

// Takes effect at the next hop, where Session compares it with the agent its handle was opened
// with.
THTTPClient& THTTPClient::SetUserAgent(std::wstring AUserAgent) {
  FUserAgent = std::move(AUserAgent);
  return *this;
}

// Bounds resolving the name and connecting, each by itself; OpenHop reads it for every hop.
THTTPClient& THTTPClient::SetConnectionTimeout(int AMilliseconds) {
  FConnectionTimeout = AMilliseconds;
  return *this;
}

// Bounds each send and receive and the wait for the headers, not the transfer as a whole.
THTTPClient& THTTPClient::SetResponseTimeout(int AMilliseconds) {
  FResponseTimeout = AMilliseconds;
  return *this;
}

THTTPClient& THTTPClient::SetHandleRedirects(bool AValue) {
  FHandleRedirects = AValue;
  return *this;
}

THTTPClient& THTTPClient::SetEscapeDisabled(bool AValue) {
  FEscapeDisabled = AValue;
  return *this;
}

// ACheck gets a redirect's resolved address, after RedirectRefusal has let it pass, and refuses it
// by returning a reason. The first address is not put to it.
THTTPClient& THTTPClient::SetRedirectCheck(std::function<std::wstring(const std::wstring& AToURL)> ACheck) {
  FRedirectCheck = std::move(ACheck);
  return *this;
}

THTTPClient& THTTPClient::SetReceiveDataCallback(TReceiveDataEvent ACallback) {
  FReceiveDataCallback = std::move(ACallback);
  return *this;
}

// Called once the final answer's headers are in and before its body is read; followed redirects do
// not reach it.
THTTPClient& THTTPClient::SetResponseCallback(TResponseEvent ACallback) {
  FResponseCallback = std::move(ACallback);
  return *this;
}

// Closing the request makes a WinHTTP call blocked on it in another thread fail; the flag, set
// under the same lock, lets RaiseLastError tell that failure from a real one. Execute does not
// clear the flag, so later exchanges on an aborted object end as aborted too.
void THTTPClient::Abort() noexcept {
  std::lock_guard<std::mutex> LLock(FLock);
  FAborted = true;
  FRequest.Reset();
  FConnect.Reset();
}

bool THTTPClient::IsAborted() const {
  std::lock_guard<std::mutex> LLock(FLock);
  return FAborted;
}

void THTTPClient::RaiseAbort() {
  throw ENetHTTPClientException(ERROR_WINHTTP_OPERATION_CANCELLED,
                                Format(L"The transfer was aborted (error %d)", {ERROR_WINHTTP_OPERATION_CANCELLED}));
}

// Must not be called with FLock held: IsAborted locks it again, and std::mutex is not recursive.
// RaiseAbort takes no lock and may be. A socket time-out is turned into WinHTTP's own, so callers
// see one time-out code.
void THTTPClient::RaiseLastError(DWORD AErrorCode) {
  if (IsAborted()) RaiseAbort();
  DWORD LCode = AErrorCode == WSAETIMEDOUT ? ERROR_WINHTTP_TIMEOUT : AErrorCode;
  throw ENetHTTPClientException(
      LCode, Format(L"%s (error %d)", {ENetHTTPClientException::ErrorText(LCode), static_cast<int>(LCode)}));
}

HINTERNET THTTPClient::Session() {
  // One session serves all hops until the user agent changes, since WinHTTP takes the agent when
  // the session opens.
  if (!FSession || FSessionAgent != FUserAgent) {
    FSession.Reset(WinHttpOpen(FUserAgent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    // Systems before Windows 8.1 know no automatic proxy.
    if (!FSession)
      FSession.Reset(WinHttpOpen(FUserAgent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    if (!FSession) RaiseLastError(GetLastError());
    FSessionAgent = FUserAgent;
  }
  return FSession.Get();
}

// Asked anew for each WinHTTP call, so an abort between two calls raises here instead of passing
// on a closed handle.
HINTERNET THTTPClient::Request() {
  std::lock_guard<std::mutex> LLock(FLock);
  if (FAborted) RaiseAbort();
  return FRequest.Get();
}

// Closes the same handles as Abort but leaves the flag alone, so the next hop can open.
void THTTPClient::CloseHop() noexcept {
  std::lock_guard<std::mutex> LLock(FLock);
  FRequest.Reset();
  FConnect.Reset();
}

void THTTPClient::OpenHop(const std::wstring& AMethod, const std::wstring& AURL) {
  URL_COMPONENTS LParts{};
  LParts.dwStructSize = sizeof(LParts);
  // A length of -1 with a null pointer makes WinHttpCrackUrl point into AURL instead of copying.
  // Those parts are not null-terminated there, so each is read with its length.
  LParts.dwHostNameLength = static_cast<DWORD>(-1);
  LParts.dwUrlPathLength = static_cast<DWORD>(-1);
  LParts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(AURL.c_str(), 0, 0, &LParts)) RaiseLastError(GetLastError());
  std::wstring LHost(LParts.lpszHostName, LParts.dwHostNameLength);
  std::wstring LPath(LParts.lpszUrlPath ? LParts.lpszUrlPath : L"", LParts.dwUrlPathLength);
  // The extra info holds the query and the fragment, and a fragment is not sent: /a with ?x=1#top
  // becomes /a?x=1.
  if (LParts.lpszExtraInfo) LPath += WithoutFragment(std::wstring_view(LParts.lpszExtraInfo, LParts.dwExtraInfoLength));
  // A query straight after the host, such as ?x=1, becomes /?x=1.
  if (LPath.empty() || LPath.front() != L'/') LPath.insert(0, L"/");

  TScopedInternetHandle LConnect(WinHttpConnect(Session(), LHost.c_str(), LParts.nPort, 0));
  if (!LConnect) RaiseLastError(GetLastError());
  DWORD LFlags = LParts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  if (FEscapeDisabled) LFlags |= WINHTTP_FLAG_ESCAPE_DISABLE;
  TScopedInternetHandle LRequest(WinHttpOpenRequest(LConnect.Get(), AMethod.c_str(), LPath.c_str(), nullptr,
                                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, LFlags));
  if (!LRequest) RaiseLastError(GetLastError());
  // WinHTTP's own redirects are unreliable (303 and 308 not followed under Wine,
  // 301/302 after a POST with a body failing), so every hop is ours.
  DWORD LDisable = WINHTTP_DISABLE_REDIRECTS;
  // The receive time-out alone does not bound the wait for the answer's headers.
  DWORD LResponseTimeout = static_cast<DWORD>(FResponseTimeout);
  if (!WinHttpSetOption(LRequest.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &LDisable, sizeof(LDisable)) ||
      !WinHttpSetTimeouts(LRequest.Get(), FConnectionTimeout, FConnectionTimeout, FResponseTimeout, FResponseTimeout) ||
      !WinHttpSetOption(LRequest.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &LResponseTimeout,
                        sizeof(LResponseTimeout)))
    RaiseLastError(GetLastError());

  // An Abort during the set-up found none of these handles to close, so the flag is tested under
  // the lock that publishes them; on a throw the locals close them.
  std::lock_guard<std::mutex> LLock(FLock);
  if (FAborted) RaiseAbort();
  FConnect = std::move(LConnect);
  FRequest = std::move(LRequest);
}

THTTPResponse THTTPClient::SendHop(const std::wstring& AMethod, const std::wstring& AURL,
                                   const THTTPHeaders& AHeaders, const std::string& ABody) {
  OpenHop(AMethod, AURL);
  for (const THTTPHeader& LHeader : AHeaders) {
    // An empty value with the replace flag would remove the header rather than send it blank.
    if (LHeader.Value.empty()) continue;
    std::wstring LLine = LHeader.Name + L": " + LHeader.Value;
    if (!WinHttpAddRequestHeaders(Request(), LLine.c_str(), static_cast<DWORD>(LLine.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
      RaiseLastError(GetLastError());
  }
  auto LLength = static_cast<DWORD>(ABody.size());
  void* LData = ABody.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(ABody.data());
  if (!WinHttpSendRequest(Request(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, LData, LLength, LLength, 0))
    RaiseLastError(GetLastError());
  if (!WinHttpReceiveResponse(Request(), nullptr)) RaiseLastError(GetLastError());

  THTTPResponse LResponse;
  LResponse.URL = AURL;
  DWORD LStatus = 0;
  DWORD LSize = sizeof(LStatus);
  if (!WinHttpQueryHeaders(Request(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &LStatus, &LSize, WINHTTP_NO_HEADER_INDEX))
    RaiseLastError(GetLastError());
  LResponse.StatusCode = static_cast<int>(LStatus);
  LResponse.StatusText = QueryHeader(WINHTTP_QUERY_STATUS_TEXT);
  LResponse.Headers = ParseRawHeaders(QueryHeader(WINHTTP_QUERY_RAW_HEADERS_CRLF));
  LResponse.ContentType = QueryHeader(WINHTTP_QUERY_CONTENT_TYPE);
  // Read as text because the number flag used for the status gives 32 bits, too few for
  // 5000000000. Text like 12abc or -5 fails the test and leaves ContentLength as it was.
  std::wstring LContentLength = QueryHeader(WINHTTP_QUERY_CONTENT_LENGTH);
  if (!LContentLength.empty()) {
    wchar_t* LEnd = nullptr;
    long long LValue = wcstoll(LContentLength.c_str(), &LEnd, 10);
    if (LEnd && *LEnd == L'\0' && LValue >= 0) LResponse.ContentLength = LValue;
  }
  return LResponse;
}

// Asks twice: the first call is meant to fail and yields the size in bytes, the second fills the
// buffer. An absent header gives the empty string; other errors raise. On success WinHTTP returns
// the length without the terminator, so 18 bytes for text/html trim the string to 9 characters.
std::wstring THTTPClient::QueryHeader(DWORD AInfoLevel) {
  DWORD LSize = 0;
  if (WinHttpQueryHeaders(Request(), AInfoLevel, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &LSize,
                          WINHTTP_NO_HEADER_INDEX))
    return std::wstring();
  DWORD LError = GetLastError();
  if (LError == ERROR_WINHTTP_HEADER_NOT_FOUND) return std::wstring();
  if (LError != ERROR_INSUFFICIENT_BUFFER) RaiseLastError(LError);
  std::wstring LResult(LSize / sizeof(wchar_t) + 1, L'\0');
  LSize = static_cast<DWORD>(LResult.size() * sizeof(wchar_t));
  if (!WinHttpQueryHeaders(Request(), AInfoLevel, WINHTTP_HEADER_NAME_BY_INDEX, LResult.data(), &LSize,
                           WINHTTP_NO_HEADER_INDEX))
    RaiseLastError(GetLastError());
  LResult.resize(LSize / sizeof(wchar_t));
  return LResult;
}

void THTTPClient::Notify(int64_t AContentLength, int64_t AReadCount) {
  if (!FReceiveDataCallback) return;
  bool LAbort = false;
  // Called without FLock, so the callback may also call Abort itself; the last test catches both
  // ways.
  FReceiveDataCallback(AContentLength, AReadCount, LAbort);
  if (LAbort) Abort();
  if (IsAborted()) RaiseAbort();
}

void THTTPClient::ReceiveBody(THTTPResponse& AResponse, const TReceiveSink& ASink) {
  const int64_t LAnnounced = AResponse.ContentLength > 0 ? AResponse.ContentLength : -1;
  // Progress is reported only below status 300, but the sink also receives the body of error
  // answers.
  const bool LNotify = AResponse.StatusCode < 300;
  if (LNotify) Notify(LAnnounced, 0);
  std::vector<char> LBuffer(CReadBufferSize);
  // Read straight into a fixed buffer until the body ends, without asking how
  // much is waiting first: when an empty chunked body arrives in the same
  // packet as the headers, Wine's WinHttpQueryDataAvailable fails with
  // ERROR_INSUFFICIENT_BUFFER, while WinHttpReadData reports the end.
  for (;;) {
    DWORD LRead = 0;
    if (!WinHttpReadData(Request(), LBuffer.data(), static_cast<DWORD>(LBuffer.size()), &LRead))
      RaiseLastError(GetLastError());
    if (LRead == 0) break;
    {
      // The sink runs under FLock: once Abort has returned, no further data reaches it. The sink
      // must not call Abort or anything else here that takes the lock, as this thread already
      // holds it.
      std::lock_guard<std::mutex> LLock(FLock);
      if (FAborted) RaiseAbort();
      if (ASink) ASink(LBuffer.data(), LRead);
    }
    AResponse.ReceivedBytes += LRead;
    if (LNotify) Notify(LAnnounced, AResponse.ReceivedBytes);
  }
  // A connection closed early can look like a normal end: 600 of 1000 announced bytes raises here,
  // after the sink has already taken the 600.
  if (AResponse.ContentLength >= 0 && AResponse.ReceivedBytes < AResponse.ContentLength)
    throw ENetHTTPClientException(
        ERROR_WINHTTP_CONNECTION_ERROR,
        Format(L"The transfer ended after %d of %d bytes (error %d)",
               {AResponse.ReceivedBytes, AResponse.ContentLength, ERROR_WINHTTP_CONNECTION_ERROR}));
}

THTTPResponse THTTPClient::Execute(const std::wstring& AMethod, const std::wstring& AURL,
                                   const THTTPHeaders& AHeaders, const std::string& ABody,
                                   const TReceiveSink& ASink) {
  // Closes the last hop's handles however the exchange ends.
  struct THopCloser {
    THTTPClient& Client;
    ~THopCloser() { Client.CloseHop(); }
  } LCloser{*this};

  // The pointers start at the caller's arguments and may move to the two locals below, which live
  // outside the loop so that later hops can still use them.
  std::wstring LMethod = AMethod;
  std::wstring LURL = AURL;
  const THTTPHeaders* LHeaders = &AHeaders;
  const std::string* LBody = &ABody;
  THTTPHeaders LGetHeaders;
  const std::string LNoBody;
  for (int LRedirects = 0;; ++LRedirects) {
    THTTPResponse LResponse = SendHop(LMethod, LURL, *LHeaders, *LBody);
    // Read while the hop is still open. A redirect status without a Location counts as the final
    // answer.
    std::wstring LLocation = FHandleRedirects && IsRedirectStatus(LResponse.StatusCode)
                                 ? QueryHeader(WINHTTP_QUERY_LOCATION)
                                 : std::wstring();
    if (LLocation.empty()) {
      if (FResponseCallback) FResponseCallback(LResponse);
      ReceiveBody(LResponse, ASink);
      return LResponse;
    }
    // With a limit of 5, five redirects are followed and the sixth raises.
    if (LRedirects == MaxRedirects)
      throw ENetHTTPClientException(
          ERROR_WINHTTP_REDIRECT_FAILED,
          Format(L"%s: more than %d redirects (error %d)",
                 {ENetHTTPClientException::ErrorText(ERROR_WINHTTP_REDIRECT_FAILED), MaxRedirects,
                  ERROR_WINHTTP_REDIRECT_FAILED}));
    std::wstring LRefusal = RedirectRefusal(LURL, LLocation);
    const std::wstring LTarget = ResolveURI(LURL, LLocation);
    if (LRefusal.empty() && FRedirectCheck) LRefusal = FRedirectCheck(LTarget);
    if (!LRefusal.empty())
      throw ENetHTTPClientException(
          ERROR_WINHTTP_REDIRECT_FAILED,
          Format(L"%s: %s (error %d)", {ENetHTTPClientException::ErrorText(ERROR_WINHTTP_REDIRECT_FAILED), LRefusal,
                                        ERROR_WINHTTP_REDIRECT_FAILED}));
    CloseHop();
    LURL = LTarget;
    // A 303 turns every method but GET and HEAD into GET; 301 and 302 do so only for POST, while
    // 307 and 308 repeat the method and body.
    bool LToGet = LResponse.StatusCode == 303 ? LMethod != L"GET" && LMethod != L"HEAD"
                                              : LResponse.StatusCode <= 302 && LMethod == L"POST";
    if (LToGet) {
      LMethod = L"GET";
      LBody = &LNoBody;
      // Reached at most once per exchange, as the method is GET from here on; a second pass would
      // clear the very list LHeaders points to. Content-Type goes because there is no body left to
      // describe.
      LGetHeaders.clear();
      for (const THTTPHeader& LHeader : *LHeaders)
        if (!SameTextAscii(LHeader.Name, L"Content-Type")) LGetHeaders.push_back(LHeader);
      LHeaders = &LGetHeaders;
    }
  }
}

THTTPResponse THTTPClient::Get(const std::wstring& AURL, const TReceiveSink& ASink) {
  return Execute(L"GET", AURL, {}, {}, ASink);
}

// With an empty body SendHop passes no data and a length of 0; the type is dropped if a redirect
// turns the request into a GET.
THTTPResponse THTTPClient::PostEmptyForm(const std::wstring& AURL, const TReceiveSink& ASink) {
  return Execute(L"POST", AURL, {{L"Content-Type", L"application/x-www-form-urlencoded"}}, {}, ASink);
}
