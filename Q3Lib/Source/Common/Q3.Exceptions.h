#pragma once
// The root of the error hierarchy, the errors that carry nothing of the system,
// and the runtime class names that logs and reports show. It needs no system,
// so the formatter and the parsers build with it anywhere; Q3.SysUtils includes
// it and adds the system's errors (EOSError).

#include <exception>
#include <string>
#include <typeinfo>
#include <utility>

// ---------------------------------------------------------------------------
// Runtime class names

// Demangled name of a class as the compiler knows it ("TDownloader",
// "std::bad_alloc"); the mangled name of any other type ("i", "PN1A1BE").
std::wstring ClassNameOfType(const std::type_info& AType);

// Class name of the dynamic type of any object (polymorphic or not).
template <class T>
std::wstring ClassNameOf(const T& AObject) { return ClassNameOfType(typeid(AObject)); }

// ---------------------------------------------------------------------------
// Errors. Every error the system raises is an Exception; anything else
// (std::bad_alloc) is not ours and is not caught where only ours are.

// UTF-8 copy of a message, for what().
std::string ExceptionWhatText(const std::wstring& AMessage);

// Derives from std::exception only so that generic handlers (a test runner, a
// crash log) can show the message; the system catches Exception itself.
class Exception : public std::exception {
public:
  explicit Exception(std::wstring AMessage) : FMessage(std::move(AMessage)), FWhat(ExceptionWhatText(FMessage)) {}
  ~Exception() override = default;
  const char* what() const noexcept override { return FWhat.c_str(); }
  const std::wstring& Message() const noexcept { return FMessage; }
  // Empty unless a stack trace was captured for this error.
  const std::wstring& StackTrace() const noexcept { return FStackTrace; }
  void SetStackTrace(std::wstring AText) { FStackTrace = std::move(AText); }

private:
  std::wstring FMessage;
  std::wstring FStackTrace;
  std::string FWhat;
};

#define Q3_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {             \
  public:                                \
    using Base::Base;                    \
  }

Q3_DECLARE_EXCEPTION(EListError, Exception);
Q3_DECLARE_EXCEPTION(EArgumentException, Exception);
Q3_DECLARE_EXCEPTION(EArgumentNilException, EArgumentException);
Q3_DECLARE_EXCEPTION(EAssertionFailed, Exception);
Q3_DECLARE_EXCEPTION(EConvertError, Exception);
Q3_DECLARE_EXCEPTION(EInvalidCast, Exception);
