#pragma once
// The system's errors, the reference-counted object base and the logging
// interface that the facade and the logging service share. The root of the
// error hierarchy with the class names (Q3.Exceptions) and the formatter
// (Q3.Format) have modules of their own, included here because nearly every
// user of the error classes formats their messages.

#include <windows.h>
#include <unknwn.h>
#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

#include "Q3.Exceptions.h"
#include "Q3.Format.h"

// ---------------------------------------------------------------------------
// Errors of the system

// A failed system call: the message is the system's text for the error code.
class EOSError : public Exception {
public:
  // The message is SysErrorMessage(AErrorCode).
  explicit EOSError(DWORD AErrorCode);
  EOSError(DWORD AErrorCode, std::wstring AMessage)
      : Exception(std::move(AMessage)), FErrorCode(AErrorCode) {}
  DWORD ErrorCode() const noexcept { return FErrorCode; }

private:
  DWORD FErrorCode;
};

// The message text for an error code, on one line, without trailing blanks:
// from the message table of AModule when one is given (winhttp.dll for its
// 12xxx codes), else from the system's. Empty when the table has no text for
// the code. Any thread.
std::wstring SysErrorMessage(DWORD AErrorCode, HMODULE AModule = nullptr);
// Raises EOSError for GetLastError() (or AErrorCode when non-zero).
[[noreturn]] void RaiseLastOSError(DWORD AErrorCode = 0);

// Raises EAssertionFailed with "%s (%s, line %d)".
[[noreturn]] void RaiseAssertion(const std::wstring& AText, const std::wstring& AUnit, int ALine);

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

// A class reference (a virtual constructor): what a registration records so that
// an accessor can create the object of a class derived from TBase on first use.
// Create returns a new object that the caller owns.
template <class TBase>
struct TClassReference {
  TBase* (*Create)();
};

// The class reference of T, which must derive from TBase.
template <class TBase, class T>
constexpr TClassReference<TBase> ClassReferenceOf() {
  static_assert(std::is_base_of_v<TBase, T>, "a class reference creates objects of its base's kind");
  return TClassReference<TBase>{[]() -> TBase* { return new T(); }};
}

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
