#include "Q3.Logs.h"

#include <atomic>

#include "Q3.Handles.h"
#include "Q3.Services.h"
#include "Q3.Utils.h"

namespace {
// One strong reference, taken by the first successful lookup and kept for the run.
std::atomic<ILoggingService*> GCachedService{nullptr};
}  // namespace

ILoggingService* Log::Service() {
  if (ILoggingService* LCached = GCachedService.load(std::memory_order_acquire)) return LCached;
  TComPtr<ILoggingService> LFound;
  if (!TQ3Services::Supports(LFound) || !LFound) return nullptr;
  ILoggingService* LExpected = nullptr;
  ILoggingService* LCandidate = LFound.Get();
  if (GCachedService.compare_exchange_strong(LExpected, LCandidate, std::memory_order_acq_rel)) {
    LCandidate->AddRef();  // the cache's own reference
    return LCandidate;
  }
  return LExpected;  // another thread filled the cache first; ours is released
}

void Log::Send(TLogLevel ALevel, const std::wstring& AText) {
  if (ILoggingService* LService = Service()) LService->Log(AText, ALevel);
}

void Log::Write(TLogLevel ALevel, const std::wstring& AFmt, TFormatArgs AArgs) {
  if (!Service()) return;
  Send(ALevel, AArgs.size() == 0 ? AFmt : Format(AFmt, AArgs));
}

void Log::Write(TLogLevel ALevel, const std::wstring& AMsg) {
  if (!Service()) return;
  Send(ALevel, AMsg);
}

void Log::TimeStamp(const std::wstring& Msg) {
  if (!Service()) return;
  SYSTEMTIME LNow;
  GetLocalTime(&LNow);
  Send(LevelDebug, Format(L"%d:%d:%d %s", {static_cast<int>(LNow.wMinute), static_cast<int>(LNow.wSecond),
                                           static_cast<int>(LNow.wMilliseconds), Msg}));
}

void Log::Exception(const ::Exception& E, const std::wstring&) {
  if (!Service()) return;
  Send(LevelException, L"Exception " + ClassNameOf(E) + L" message: " + E.Message());
  if (!E.StackTrace().empty()) Send(LevelException, E.StackTrace());
}

void HLogText(const std::wstring& AClassName, const std::wstring& AMsg, const std::wstring& AMethodName) {
  std::wstring LLine = JoinNonEmpty(AClassName, L".", AMethodName) + L": " + AMsg;
  OutputDebugStringW(LLine.c_str());
}
