/*
 * Messages logged through the registered service and direct WriteLogLine calls end in one list,
 * whose mutex guards both appending and copying. Exceptions given to OnException go to analytics
 * instead. FinalizeLogModule only takes the service out of the registry: the list stays, so
 * writing and copying still work afterwards.
 */
#include "uLog.h"

#include <windows.h>

#include <mutex>

#include "KV.GoogleAnalytics.h"
#include "Q3.Services.h"
#include "Q3.Utils.h"

namespace {

struct TLogList {
  std::mutex LogLock;
  std::vector<std::wstring> LogLines;
};

// Created by the first write and never freed: workers may still log while the
// process ends.
TLogList& LogList() {
  static TLogList* LList = new TLogList;
  return *LList;
}

std::wstring TimeSeparator() {
  std::wstring LSeparator = LocaleText(LOCALE_NAME_USER_DEFAULT, LOCALE_STIME);
  return LSeparator.empty() ? L":" : LSeparator;
}

}  // namespace

void TKVLoggingService::Log(const std::wstring& AMessage, TLogLevel) { WriteLogLine(AMessage); }

void WriteLogLine(const std::wstring& AText) {
  TLogList& LList = LogList();
  std::lock_guard<std::mutex> LLock(LList.LogLock);
  SYSTEMTIME LNow;
  // Read under the lock, so lines are appended in the order in which their times were taken.
  GetLocalTime(&LNow);
  const std::wstring LSep = TimeSeparator();
  LList.LogLines.push_back(
      Format(L"%.2d.%.2d.%.4d %.2d%s%.2d%s%.2d%s%.3d - %s",
             {static_cast<int>(LNow.wDay), static_cast<int>(LNow.wMonth), static_cast<int>(LNow.wYear),
              static_cast<int>(LNow.wHour), LSep, static_cast<int>(LNow.wMinute), LSep,
              static_cast<int>(LNow.wSecond), LSep, static_cast<int>(LNow.wMilliseconds), AText}));
}

std::vector<std::wstring> CopyLogLines() {
  TLogList& LList = LogList();
  std::lock_guard<std::mutex> LLock(LList.LogLock);
  // The copy is complete before LLock is released, so no writer can change the list meanwhile.
  return LList.LogLines;
}

void TExceptionHandler::OnException(void*, const Exception& E) { ReportToAnalytics([&](TGoogleAnalyticTracker& ATracker) { ATracker.SendCrash(ClassNameOf(E)); }); }

void InitializeLogModule() {
  TComPtr<ILoggingService> LService = TComPtr<ILoggingService>::Share(new TKVLoggingService);
  TQ3Services::Add(ILoggingService::Guid, LService.Get());
  std::wstring LLine;
  try {
    std::wstring LFullName = ApplicationExeName();
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0: the whole name is
    // kept.
    std::wstring LName = LFullName.substr(LFullName.find_last_of(L"\\/") + 1);
    LLine = LName + L" " + VersionToStr(GetAppVersionNumber()) + L" Initialization";
  } catch (const Exception& E) {
    // A failed name or version lookup does not stop the start-up; its message becomes the line.
    LLine = E.Message();
  }
  WriteLogLine(LLine);
}

void FinalizeLogModule() { TQ3Services::Remove(ILoggingService::Guid); }
