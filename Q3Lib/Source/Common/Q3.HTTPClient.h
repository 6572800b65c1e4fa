#pragma once
// The HTTP(S) client: one synchronous WinHTTP exchange per call, redirects
// followed by our own code, the body streamed into the caller's sink with
// receive-progress notifications, and an abort that another thread may request.

#include <windows.h>
#include <winhttp.h>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Q3.Handles.h"
#include "Q3.SysUtils.h"

// A failed exchange: no connection, name resolution, TLS, time-out, a read error,
// a body cut short, too many redirects, a refused redirect or an abort. The message is the system's
// text for the error (our own wording where the system has none) followed by
// " (error <code>)". An HTTP status is never one of these.
class ENetHTTPClientException : public Exception {
public:
  ENetHTTPClientException(DWORD AErrorCode, std::wstring AMessage)
      : Exception(std::move(AMessage)), FErrorCode(AErrorCode) {}
  // The WinHTTP (12xxx) or system error code. A socket time-out (10060) is
  // reported as ERROR_WINHTTP_TIMEOUT (12002). The abort's code: the exchange
  // ended because Abort was called or a progress notification asked for the
  // abort (ERROR_WINHTTP_OPERATION_CANCELLED).
  DWORD ErrorCode() const noexcept { return FErrorCode; }

  // The system's text for a WinHTTP or system error code, without the trailing
  // line break; our own English text for the WinHTTP codes the system has no
  // text for (Wine has none).
  static std::wstring ErrorText(DWORD AErrorCode);

private:
  DWORD FErrorCode;
};

// One header line of a request or an answer.
struct THTTPHeader {
  std::wstring Name;
  std::wstring Value;
};
using THTTPHeaders = std::vector<THTTPHeader>;

// What came back from the last hop of an exchange.
struct THTTPResponse {
  int StatusCode = 0;
  std::wstring StatusText;
  // Content-Length as announced (0 included); -1 when the answer announces none.
  int64_t ContentLength = -1;
  // The Content-Type header as sent (quotes included); empty when absent.
  std::wstring ContentType;
  // The address that gave this answer, after every redirect followed.
  std::wstring URL;
  // Every header of the answer, in the order received.
  THTTPHeaders Headers;
  // Body bytes handed to the sink.
  int64_t ReceivedBytes = 0;

  // Value of the first header named AName (case-insensitive); empty when absent.
  std::wstring HeaderValue(std::wstring_view AName) const;
  // True for a status from 200 to 299.
  bool IsSuccess() const noexcept { return StatusCode >= 200 && StatusCode <= 299; }
};

// Receives the body as it arrives, one piece per call, on the thread that runs
// Execute; an empty sink reads the body and drops it. ACount is never 0. An
// exception it raises ends the exchange and propagates out of Execute unchanged.
// It runs under the client's abort lock, so once Abort has returned no further
// piece arrives: it must not call the client nor wait for another thread.
using TReceiveSink = std::function<void(const char* AData, size_t ACount)>;

// Receive progress, on the thread that runs Execute, for answers whose status is
// below 300 only: once when the body begins (AReadCount 0), then after each
// piece handed to the sink. AContentLength is the announced length, or -1 when
// the answer announces none or announces 0. Setting AAbort to true aborts the
// exchange: Execute then raises ENetHTTPClientException with the abort's code. It
// runs without any lock of the client and may wait for other threads.
using TReceiveDataEvent = std::function<void(int64_t AContentLength, int64_t AReadCount, bool& AAbort)>;

// The answer's status and headers, on the thread that runs Execute, once per
// exchange: when the last hop's headers have arrived, before its body is read
// (redirect answers do not come here). An exception it raises ends the
// exchange before the body and propagates out of Execute unchanged. It runs
// without any lock of the client.
using TResponseEvent = std::function<void(const THTTPResponse& AResponse)>;

// WinHTTP session, connection and request handles.
using TScopedInternetHandle = TScopedHandle<TNullHandleTraits<HINTERNET, &::WinHttpCloseHandle>>;

// One client serves one exchange at a time, on whichever thread calls Execute
// (the owner thread); only Abort may be called from another thread. The client
// must outlive every Abort call made on it.
class THTTPClient {
public:
  // Time-out applied to connection and response by default, in milliseconds.
  static constexpr int DefaultTimeout = 60000;
  // Redirects followed at most per exchange; one more is a failure.
  static constexpr int MaxRedirects = 5;
  // The longest Location header (in characters) that a redirect may carry.
  static constexpr size_t MaxLocationLength = 8 * 1024;

  // Why the redirect from AFromURL to ALocation (the Location header as sent)
  // is not followed, in words for the user ("an https address may not redirect
  // to http"); empty when it is followed. Refused: a Location longer than
  // MaxLocationLength, and a step from an https address to any other scheme.
  static std::wstring RedirectRefusal(const std::wstring& AFromURL, const std::wstring& ALocation);

  // A client with the default user agent, both time-outs DefaultTimeout,
  // redirects followed and no progress receiver. Opens no connection yet.
  THTTPClient();
  ~THTTPClient();
  THTTPClient(const THTTPClient&) = delete;
  THTTPClient& operator=(const THTTPClient&) = delete;

  // The user agent that goes out unless SetUserAgent replaced it: the running
  // program's internal name and file version from its version resource
  // ("TradewellSetup/<major>.<minor>.<release>.<build>"); the program file's base name when it has no
  // version resource.
  static std::wstring DefaultUserAgent();

  // Fluent setters; owner thread, between exchanges.
  THTTPClient& SetUserAgent(std::wstring AUserAgent);
  // Time-out for name resolution and for the connection to be established.
  THTTPClient& SetConnectionTimeout(int AMilliseconds);
  // Time-out for sending, for the answer's headers and for each read of the body.
  THTTPClient& SetResponseTimeout(int AMilliseconds);
  // Off: a redirect status comes back as the answer, with its Location header.
  THTTPClient& SetHandleRedirects(bool AValue);
  THTTPClient& SetReceiveDataCallback(TReceiveDataEvent ACallback);
  THTTPClient& SetResponseCallback(TResponseEvent ACallback);
  // On: addresses go into the request line exactly as given, for callers whose
  // addresses are already percent-encoded. Off (the default): WinHTTP escapes
  // the characters it deems unsafe, "[" and "]" among them.
  THTTPClient& SetEscapeDisabled(bool AValue);
  // A further rule for redirects, asked on the exchange's thread with the
  // absolute address a redirect leads to: why it is not followed, in words
  // for the user, or empty to follow it. A refusal is a failure like one of
  // RedirectRefusal. None by default.
  THTTPClient& SetRedirectCheck(std::function<std::wstring(const std::wstring& AToURL)> ACheck);

  // Sends one request and streams the answer's body into ASink; blocks the
  // calling thread until the body has ended. AMethod is "GET" or "POST"; AHeaders
  // are added to the request (a header with an empty value is not sent); ABody
  // is sent as is (UTF-8 by convention). 301, 302 and 303 continue as a GET
  // without body (303 after any method), 307 and 308 repeat method and body;
  // relative Location headers are resolved against the current address; a
  // redirect that RedirectRefusal refuses is a failure.
  // Redirect answers themselves reach neither the sink nor the response and
  // progress receivers. Returns the last hop's answer, whatever its status. Raises
  // ENetHTTPClientException for a failed exchange, including a body shorter
  // than its announced length and more than MaxRedirects redirects.
  THTTPResponse Execute(const std::wstring& AMethod, const std::wstring& AURL, const THTTPHeaders& AHeaders,
                        const std::string& ABody, const TReceiveSink& ASink);
  // A GET with no headers of the caller's own.
  THTTPResponse Get(const std::wstring& AURL, const TReceiveSink& ASink);
  // A POST of an empty URL-encoded form ("application/x-www-form-urlencoded").
  THTTPResponse PostEmptyForm(const std::wstring& AURL, const TReceiveSink& ASink);

  // Aborts the exchange in progress and every later one on this client; any
  // thread. Closes the request's handles at once (a call blocked in them returns
  // on Windows; under Wine only at its time-out). Execute then raises
  // ENetHTTPClientException with the abort's code. Waits for a sink call in progress;
  // after it returns the sink gets nothing more.
  void Abort() noexcept;
  // True once Abort was called (or a progress notification asked for an abort).
  bool IsAborted() const;

private:
  HINTERNET Session();
  // The request handle of the exchange; raises the abort failure once aborted.
  HINTERNET Request();
  // Opens the connection and request for one hop and stores them for Abort.
  void OpenHop(const std::wstring& AMethod, const std::wstring& AURL);
  void CloseHop() noexcept;
  THTTPResponse SendHop(const std::wstring& AMethod, const std::wstring& AURL, const THTTPHeaders& AHeaders,
                        const std::string& ABody);
  // A header of the hop's answer as text; empty when the answer has none.
  std::wstring QueryHeader(DWORD AInfoLevel);
  void ReceiveBody(THTTPResponse& AResponse, const TReceiveSink& ASink);
  void Notify(int64_t AContentLength, int64_t AReadCount);
  // Raises the failure for the last error of a WinHTTP call (the abort failure
  // once aborted).
  [[noreturn]] void RaiseLastError(DWORD AErrorCode);
  [[noreturn]] static void RaiseAbort();

  std::wstring FUserAgent;
  int FConnectionTimeout = DefaultTimeout;
  int FResponseTimeout = DefaultTimeout;
  bool FHandleRedirects = true;
  bool FEscapeDisabled = false;
  TReceiveDataEvent FReceiveDataCallback;
  TResponseEvent FResponseCallback;
  std::function<std::wstring(const std::wstring&)> FRedirectCheck;
  // Reopened when the user agent changes; owner thread only.
  TScopedInternetHandle FSession;
  std::wstring FSessionAgent;

  // Guards the hop's handles and the abort flag: each handle is closed once, by
  // the owner or by Abort, whichever comes first.
  mutable std::mutex FLock;
  TScopedInternetHandle FConnect;
  TScopedInternetHandle FRequest;
  bool FAborted = false;
};
