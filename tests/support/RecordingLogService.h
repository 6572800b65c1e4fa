/*
 * Keeps each logged message with its level, in arrival order, behind one mutex, so threads may log
 * while a test reads or clears the list.
 */
#pragma once
// A logging service that records what the facade hands it, for facade tests.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
