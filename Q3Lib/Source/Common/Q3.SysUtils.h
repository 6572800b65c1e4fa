#pragma once
// The error hierarchy, the printf-style formatter, runtime class names, the
// reference-counted object base and the logging interface that the facade and
// the logging service share.

#include <windows.h>
#include <unknwn.h>
#include <atomic>
#include <exception>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <typeinfo>

// ---------------------------------------------------------------------------
// Runtime class names

// Demangled name of a type as the compiler knows it ("TDownloader").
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

// A failed system call: the message is the system's text for the error code.
class EOSError : public Exception {
public:
  EOSError(DWORD AErrorCode, std::wstring AMessage)
      : Exception(std::move(AMessage)), FErrorCode(AErrorCode) {}
  DWORD ErrorCode() const noexcept { return FErrorCode; }

private:
  DWORD FErrorCode;
};

// The system's message text for an error code, without the trailing line break.
std::wstring SysErrorMessage(DWORD AErrorCode);
// Raises EOSError for GetLastError() (or AErrorCode when non-zero).
[[noreturn]] void RaiseLastOSError(DWORD AErrorCode = 0);

// Raises EAssertionFailed with "%s (%s, line %d)".
[[noreturn]] void RaiseAssertion(const std::wstring& AText, const std::wstring& AUnit, int ALine);

// ---------------------------------------------------------------------------
// The formatter. One argument of a formatted text: a 32- or 64-bit integer, a
// floating-point number, a text or a pointer. Texts are borrowed: the value must
// outlive the Format call, which the temporaries of a call expression do.

class TVarRec {
public:
  enum class TKind { Integer, Int64, Extended, String, Pointer };

  TVarRec(int AValue) : FKind(TKind::Integer), FInt(AValue) {}
  TVarRec(long AValue) : FKind(TKind::Integer), FInt(AValue) {}
  TVarRec(unsigned AValue) : FKind(TKind::Int64), FInt(AValue) {}
  TVarRec(unsigned long AValue) : FKind(TKind::Int64), FInt(AValue) {}
  TVarRec(long long AValue) : FKind(TKind::Int64), FInt(AValue) {}
  TVarRec(unsigned long long AValue) : FKind(TKind::Int64), FInt(static_cast<int64_t>(AValue)) {}
  TVarRec(double AValue) : FKind(TKind::Extended), FFloat(AValue) {}
  TVarRec(const wchar_t* AValue) : FKind(TKind::String), FText(AValue ? AValue : L"") {}
  TVarRec(const std::wstring& AValue) : FKind(TKind::String), FText(AValue) {}
  TVarRec(std::wstring_view AValue) : FKind(TKind::String), FText(AValue) {}
  TVarRec(const void* AValue) : FKind(TKind::Pointer), FPtr(AValue) {}
  TVarRec(bool) = delete;        // no placeholder takes a Boolean
  TVarRec(const char*) = delete; // texts are UTF-16

  TKind Kind() const noexcept { return FKind; }
  int64_t AsInt() const noexcept { return FInt; }
  double AsFloat() const noexcept { return FFloat; }
  std::wstring_view AsText() const noexcept { return FText; }
  const void* AsPointer() const noexcept { return FPtr; }

private:
  TKind FKind;
  int64_t FInt = 0;
  double FFloat = 0;
  std::wstring_view FText;
  const void* FPtr = nullptr;
};

using TFormatArgs = std::initializer_list<TVarRec>;

// printf-style formatting, any thread: %[index:][-][width][.precision]type and
// %% for a percent sign. Index, width and precision may be "*", taken from the
// next argument (an integer); placeholders after "%1:s" go on from index 2.
// Types (either case): d u x on integers (x upper-case hexadecimal; u and x show
// an Integer as 32 bits, an Int64 as 64; precision = minimum digits), p on
// pointers and integers (8 hexadecimal digits), s on texts (precision = maximum
// length), e f g n m on floating-point numbers (defaults: e and g 15 significant
// digits, f and n 2 decimals, m the user's currency format; at most 18). Ties
// round away from zero on the 15 digits a double holds. Numbers use "." and
// "," whatever the user's locale, so texts for machines come out the same
// everywhere; only m follows the locale. Width pads with blanks on the left, or
// on the right after "-". Raises EConvertError "Format '%s' invalid or
// incompatible with argument" for a placeholder that does not match its
// argument or a malformed format, and "No argument for format '%s'" when the
// arguments run out.
std::wstring Format(std::wstring_view AFormat, TFormatArgs AArgs);

// ---------------------------------------------------------------------------
// GUIDs

using TGUID = GUID;
// "{764CF596-29D0-424C-967B-31060551DBB6}": upper-case, 8-4-4-4-12, in braces.
std::wstring GUIDToString(const TGUID& AGUID);

// ---------------------------------------------------------------------------
// Objects of the system's class hierarchy

class TObject {
public:
  virtual ~TObject() = default;
  std::wstring ClassName() const { return ClassNameOf(*this); }
};

// Answered by every TInterfacedObject, so a registry can tell our objects from
// foreign COM objects and name their class.
inline constexpr TGUID IID_TObject = {0x3B6A8E51, 0x9C2D, 0x4F07, {0xA1, 0x5E, 0x64, 0x0D, 0x2B, 0x97, 0xC8, 0x13}};

// Reference-counted object implementing the interfaces Intfs (each with a static Guid)
// Starts with a count of zero; the first owner adds the first reference.
template <class... Intfs>
class TInterfacedObject : public TObject, public Intfs... {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override {
    if (!AObj) return E_POINTER;
    *AObj = nullptr;
    if (IsEqualGUID(AIID, IID_TObject)) {
      *AObj = static_cast<TObject*>(this);
      return S_OK; // not a counted interface: no AddRef
    }
    if (IsEqualGUID(AIID, IID_IUnknown)) *AObj = FirstUnknown();
    else ((IsEqualGUID(AIID, Intfs::Guid) && (*AObj = static_cast<Intfs*>(this))) || ...);
    if (!*AObj) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefCount; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG LCount = --FRefCount;
    if (LCount == 0) delete this;
    return LCount;
  }

private:
  IUnknown* FirstUnknown() {
    IUnknown* LResult = nullptr;
    ((LResult = LResult ? LResult : static_cast<Intfs*>(this)), ...);
    return LResult;
  }
  std::atomic<ULONG> FRefCount{0};
};

// ---------------------------------------------------------------------------
// Logging interface

using TLogLevel = int32_t;

struct ILoggingService : IUnknown {
  static constexpr TGUID Guid = {0x764CF596, 0x29D0, 0x424C, {0x96, 0x7B, 0x31, 0x06, 0x05, 0x51, 0xDB, 0xB6}};
  virtual void Log(const std::wstring& AMessage, TLogLevel ALevel) = 0;
};
