#pragma once
// COM plumbing that several modules share: a per-scope apartment, the error
// class of failed COM calls, and owners for BSTR and VARIANT values.

#include <windows.h>
#include <oleauto.h>

#include <string>

#include "Q3.SysUtils.h"

// Keeps COM initialised on the calling thread (single-threaded apartment) for
// the life of the scope. A thread that already runs an apartment of either kind
// is fine as it is: S_FALSE adds a reference that is given back, and
// RPC_E_CHANGED_MODE leaves a multi-threaded apartment alone. Never raises.
// Lives and dies on one thread.
class TComApartmentScope {
public:
  TComApartmentScope() noexcept;
  TComApartmentScope(const TComApartmentScope&) = delete;
  TComApartmentScope& operator=(const TComApartmentScope&) = delete;
  ~TComApartmentScope();

private:
  bool FInitialized;
};

// A COM call that failed: ErrorCode is its HRESULT. The message is the system's
// text for the code followed by the code in hexadecimal, after AContext when
// one is given ("Win32_BIOS.BIOSVersion: ... (80041002)").
class EOleSysError : public Exception {
public:
  explicit EOleSysError(HRESULT AErrorCode, const std::wstring& AContext = std::wstring());
  HRESULT ErrorCode() const noexcept { return FErrorCode; }

private:
  HRESULT FErrorCode;
};

// Raises EOleSysError (with AContext) when AResult is a failure code.
void OleCheck(HRESULT AResult, const std::wstring& AContext = std::wstring());

// Owner of one BSTR, allocated from a text; freed with the object.
class TBStr {
public:
  explicit TBStr(const std::wstring& AText);
  TBStr(const TBStr&) = delete;
  TBStr& operator=(const TBStr&) = delete;
  ~TBStr();
  // Borrowed: valid while this object lives.
  BSTR Get() const noexcept { return FValue; }

private:
  BSTR FValue;
};

// Owner of one VARIANT (empty at first); copies deep-copy, the destructor
// clears. Not thread-bound beyond what the value it holds requires.
class TOleVariant {
public:
  TOleVariant() noexcept { VariantInit(&FValue); }
  // Takes over AValue's contents; AValue is left empty.
  static TOleVariant Attach(VARIANT& AValue) noexcept;
  TOleVariant(const TOleVariant& AOther);
  TOleVariant(TOleVariant&& AOther) noexcept;
  TOleVariant& operator=(TOleVariant AOther) noexcept;
  ~TOleVariant() { VariantClear(&FValue); }

  const VARIANT& Get() const noexcept { return FValue; }
  // For out-parameters of COM calls: clears what is held and exposes the slot.
  VARIANT* ReleaseAndGetAddressOf() noexcept;

private:
  VARIANT FValue;
};
