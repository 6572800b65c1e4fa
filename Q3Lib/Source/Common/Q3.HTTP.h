#pragma once
// Plain page fetches as text and the browser-like user agent of the analytics
// requests.

#include <cstdint>
#include <string>

#include "Q3.Exceptions.h"

// An answer whose body is longer than its caller takes.
Q3_DECLARE_EXCEPTION(EHTTPContentTooLarge, Exception);

// Class-level operations only; every call uses an HTTP client of its own.
class THTTP {
public:
  THTTP() = delete;

  // GET of AURL with redirects followed; blocks the calling thread until the
  // answer has arrived. Returns the body whatever the status, decoded with the
  // charset the answer declares (UTF-8 when none). Never raises: a failed
  // exchange is logged (method "HttpGet") and gives the empty string, as an
  // empty body does. A body longer than AMaxSize bytes is such a failure
  // (EHTTPContentTooLarge): its reading stops there, so no more than AMaxSize
  // bytes are ever held. Any thread.
  static std::wstring Get(const std::wstring& AURL, size_t AMaxSize = SIZE_MAX);
};

// "Mozilla/5.0 (Windows NT <major>.<minor>[; Win64; x64])  AppleWebKit/537.36
// (KHTML, like Gecko) Chrome/107.0.0.0 Safari/537.36" with the version and the
// bitness of the operating system (not of this program): the text below for
// what the running system reports. Built anew on each call; never raises; any
// thread.
std::wstring BuildBrowserUserAgent();
// The same text for Windows AMajorVersion.AMinorVersion, 64-bit (x64) when
// AIsX64System. Never raises; any thread.
std::wstring BuildBrowserUserAgent(int AMajorVersion, int AMinorVersion, bool AIsX64System);
