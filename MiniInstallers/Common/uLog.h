#pragma once
// The product's logging service: time-stamped lines in a process-wide
// in-memory list. Nothing is written to disk.

#include <string>
#include <vector>

#include "Q3.SysUtils.h"

class TKVLoggingService : public TInterfacedObject<ILoggingService> {
public:
  // Passes AMessage to WriteLogLine; the level is not recorded.
  void Log(const std::wstring& AMessage, TLogLevel ALevel) override;
};

// Appends "dd.mm.yyyy hh:nn:ss:zzz - <AText>" to the log list. Any thread.
void WriteLogLine(const std::wstring& AText);

// A copy of the log list as it is now, oldest line first. Any thread.
std::vector<std::wstring> CopyLogLines();

// The application's exception event. Reports the class name of an error that
// escaped an event handler as a crash; shows and logs nothing. Interface thread.
class TExceptionHandler {
public:
  TExceptionHandler() = delete;
  static void OnException(void* Sender, const Exception& E);
};

// Start-up: registers a TKVLoggingService and writes the start-up line
// "<exe name> <version> Initialization". Runs on the interface thread before
// any worker exists.
void InitializeLogModule();
// Shutdown: removes the service from the registry.
void FinalizeLogModule();
