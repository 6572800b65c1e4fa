#pragma once
// A logging service that records what the facade hands it, for tests of what
// is logged.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Q3.Services.h"
#include "Q3.SysUtils.h"

class TRecordingLogService : public TInterfacedObject<ILoggingService> {
public:
  void Log(const std::wstring& AMessage, TLogLevel ALevel) override {
    std::lock_guard<std::mutex> LLock(FLock);
    FLines.emplace_back(AMessage, ALevel);
  }
  // Returns a copy, which the caller can walk unlocked while logging goes on.
  std::vector<std::pair<std::wstring, TLogLevel>> Lines() {
    std::lock_guard<std::mutex> LLock(FLock);
    return FLines;
  }
  void Clear() {
    std::lock_guard<std::mutex> LLock(FLock);
    FLines.clear();
  }

private:
  std::mutex FLock;
  std::vector<std::pair<std::wstring, TLogLevel>> FLines;
};

// The recording service of this test program, registered on the first call.
// The facade caches the first service it finds for the rest of the process, so
// every in-process test that reads log lines shares this one (clear it first).
inline TRecordingLogService& Recorder() {
  static TRecordingLogService* LService = [] {
    auto* LNew = new TRecordingLogService;
    LNew->AddRef();
    TQ3Services::Add(ILoggingService::Guid, LNew);
    return LNew;
  }();
  return *LService;
}
