#pragma once
// The log facade and the per-object debug trace. The facade hands texts to
// whatever logging service is registered under ILoggingService; with none it
// does nothing. HLog goes to the debugger output and bypasses the facade.

#include <string>

#include "Q3.SysUtils.h"

class Log {
public:
  Log() = delete;

  static constexpr TLogLevel LevelDebug = 1;
  static constexpr TLogLevel LevelInfo = 2;
  static constexpr TLogLevel LevelWarning = 3;
  static constexpr TLogLevel LevelError = 4;
  static constexpr TLogLevel LevelException = 5;

  // Fmt formatted with Args (passed unformatted when Args is empty). A format
  // that does not match its arguments raises EConvertError to the caller.
  static void d(const std::wstring& Fmt, TFormatArgs Args) { Write(LevelDebug, Fmt, Args); }
  static void i(const std::wstring& Fmt, TFormatArgs Args) { Write(LevelInfo, Fmt, Args); }
  static void w(const std::wstring& Fmt, TFormatArgs Args) { Write(LevelWarning, Fmt, Args); }
  static void e(const std::wstring& Fmt, TFormatArgs Args) { Write(LevelError, Fmt, Args); }

  static void d(const std::wstring& Msg) { Write(LevelDebug, Msg); }
  static void i(const std::wstring& Msg) { Write(LevelInfo, Msg); }
  static void w(const std::wstring& Msg) { Write(LevelWarning, Msg); }
  static void e(const std::wstring& Msg) { Write(LevelError, Msg); }

  // "%s (%s.%s): %s" with Tag, ObjToString(Instance), Method, Msg; without a
  // method "%s (%s): %s".
  template <class T>
  static void d(const std::wstring& Tag, const T* Instance, const std::wstring& Method, const std::wstring& Msg) {
    if (!Service()) return;
    if (Method.empty()) Send(LevelDebug, Format(L"%s (%s): %s", {Tag, ObjToString(Instance), Msg}));
    else Send(LevelDebug, Format(L"%s (%s.%s): %s", {Tag, ObjToString(Instance), Method, Msg}));
  }
  template <class T>
  static void d(const std::wstring& Tag, const T* Instance, const std::wstring& Msg) {
    if (!Service()) return;
    Send(LevelDebug, Format(L"%s (%s): %s", {Tag, ObjToString(Instance), Msg}));
  }

  // "%d:%d:%d %s": minute, second and millisecond of the local time, then Msg.
  static void TimeStamp(const std::wstring& Msg);

  // "Exception <class> message: <message>", then the stack-trace text as a
  // second line when the error carries one. AMethodName is not logged.
  static void Exception(const ::Exception& E, const std::wstring& AMethodName);

  // "Nil" for null, otherwise "<class>@<address as %8x>)".
  template <class T>
  static std::wstring ObjToString(const T* Instance) {
    if (!Instance) return L"Nil";
    return Format(L"%s@%8x)", {ClassNameOf(*Instance), static_cast<unsigned>(reinterpret_cast<uintptr_t>(Instance))});
  }

private:
  // The registered service, looked up until a lookup succeeds, then cached for
  // the rest of the run. Safe to fill from two threads at once.
  static ILoggingService* Service();
  static void Send(TLogLevel ALevel, const std::wstring& AText);
  static void Write(TLogLevel ALevel, const std::wstring& AFmt, TFormatArgs AArgs);
  static void Write(TLogLevel ALevel, const std::wstring& AMsg);
};

// Sends "<class>[.<method>]: <message>" of AObject's class to the debugger output.
void HLogText(const std::wstring& AClassName, const std::wstring& AMsg, const std::wstring& AMethodName);

template <class T>
void HLog(const T& AObject, const std::wstring& AMsg, const std::wstring& AMethodName = std::wstring()) {
  HLogText(ClassNameOf(AObject), AMsg, AMethodName);
}
