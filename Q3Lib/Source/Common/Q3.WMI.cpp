/*
 * Queries WMI classes over COM and turns the values they hold into text. ConnectLocalWmi gives a
 * services object, its ExecQuery gives the objects found, and their Value gives variants that
 * WmiValueText renders. The rendering is recursive: arrays go through ArrayText to ElementText,
 * and an element that is itself a variant comes back to WmiValueText. OleCheck receives the call
 * results with the class, property or function concerned as context.
 */
#include "Q3.WMI.h"

#include <objbase.h>
#include <wbemidl.h>

#include <cstring>

#include "Q3.Handles.h"

namespace {

// WMI answers from a service process on Windows; its proxies need the caller's
// identity to be usable by the providers (impersonation). An in-process object
// (Wine) has no proxy to set up, which is fine.
void AllowImpersonation(IUnknown* AProxy) {
  // The result is ignored so that an object without a proxy stays usable. The setting belongs to
  // one proxy, so the services and each enumerator need their own call.
  CoSetProxyBlanket(AProxy, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
}

// Owns one returned object; the class name is kept only to give errors their context.
class TWbemObject : public IWmiObject {
public:
  TWbemObject(TComPtr<IWbemClassObject> AObject, const std::wstring& AClassName)
      : FObject(std::move(AObject)), FClassName(AClassName) {}

  TOleVariant Value(const std::wstring& AName) const override {
    TOleVariant LResult;
    // Property "Version" of class "Win32_BIOS" is reported as "Win32_BIOS.Version" when the read
    // fails.
    OleCheck(FObject->Get(AName.c_str(), 0, LResult.ReleaseAndGetAddressOf(), nullptr, nullptr),
             FClassName + L"." + AName);
    return LResult;
  }

private:
  TComPtr<IWbemClassObject> FObject;
  std::wstring FClassName;
};

class TWbemServices : public IWmiServices {
public:
  explicit TWbemServices(TComPtr<IWbemServices> AServices) : FServices(std::move(AServices)) {}

  TWmiObjects ExecQuery(const std::wstring& AClassName) override {
    TComPtr<IEnumWbemClassObject> LEnum;
    // The temporary strings live until the whole statement ends, so they outlast the call that
    // reads them.
    OleCheck(FServices->ExecQuery(TBStr(L"WQL").Get(), TBStr(L"SELECT * FROM " + AClassName).Get(), 0, nullptr,
                                  LEnum.ReleaseAndGetAddressOf()),
             AClassName);
    // The enumerator does not take over the settings of the services proxy, so it gets its own
    // before the first Next.
    AllowImpersonation(LEnum.Get());
    TWmiObjects LResult;
    for (;;) {
      TComPtr<IWbemClassObject> LObject;
      ULONG LReturned = 0;
      // Fetches one object at a time and waits without limit. The end comes as WBEM_S_FALSE, a
      // success code, with LReturned 0, so the count ends the loop, not the status.
      HRESULT LStatus = LEnum->Next(static_cast<LONG>(WBEM_INFINITE), 1, LObject.ReleaseAndGetAddressOf(), &LReturned);
      OleCheck(LStatus, AClassName);
      if (LReturned == 0 || !LObject) break;
      LResult.push_back(std::make_unique<TWbemObject>(std::move(LObject), AClassName));
    }
    return LResult;
  }

private:
  TComPtr<IWbemServices> FServices;
};

// Locks a safe array's data for the life of the scope.
class TSafeArrayAccess {
public:
  // When locking fails the constructor raises and the destructor does not run, so an array that
  // was never locked is not unlocked.
  explicit TSafeArrayAccess(SAFEARRAY* AArray) : FArray(AArray) {
    OleCheck(SafeArrayAccessData(FArray, &FData), L"SafeArrayAccessData");
  }
  TSafeArrayAccess(const TSafeArrayAccess&) = delete;
  TSafeArrayAccess& operator=(const TSafeArrayAccess&) = delete;
  ~TSafeArrayAccess() { SafeArrayUnaccessData(FArray); }
  const unsigned char* Data() const noexcept { return static_cast<const unsigned char*>(FData); }

private:
  // Borrowed: the array must outlive this object.
  SAFEARRAY* FArray;
  void* FData = nullptr;
};

// Takes a value that is neither an array nor a reference; WmiValueText and ElementText sort those
// out first.
std::wstring ScalarText(const VARIANT& AValue) {
  switch (AValue.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return std::wstring();
    case VT_BSTR:
      // The stored length is used, not the terminator, so embedded null characters survive. A null
      // BSTR is a valid empty string.
      return AValue.bstrVal ? std::wstring(AValue.bstrVal, SysStringLen(AValue.bstrVal)) : std::wstring();
    case VT_BOOL:
      // VARIANT_TRUE is -1, so the test is for nonzero, not for 1.
      return AValue.boolVal ? L"True" : L"False";
    case VT_I1:
      return Format(L"%d", {static_cast<int>(AValue.cVal)});
    case VT_I2:
      return Format(L"%d", {static_cast<int>(AValue.iVal)});
    case VT_I4:
      return Format(L"%d", {static_cast<int>(AValue.lVal)});
    case VT_INT:
      return Format(L"%d", {AValue.intVal});
    case VT_I8:
      return Format(L"%d", {static_cast<long long>(AValue.llVal)});
    case VT_UI1:
      return Format(L"%d", {static_cast<int>(AValue.bVal)});
    case VT_UI2:
      return Format(L"%d", {static_cast<int>(AValue.uiVal)});
    case VT_UI4:
      // Unsigned, because 4294967295 does not fit an int.
      return Format(L"%u", {static_cast<unsigned long>(AValue.ulVal)});
    case VT_UINT:
      return Format(L"%u", {AValue.uintVal});
    case VT_UI8:
      return Format(L"%u", {static_cast<unsigned long long>(AValue.ullVal)});
    case VT_R4:
      return Format(L"%g", {static_cast<double>(AValue.fltVal)});
    case VT_R8:
      return Format(L"%g", {AValue.dblVal});
    default: {
      // Dates, currency, decimals: the system's text form in the user's locale.
      TOleVariant LText;
      // The result is a VT_BSTR, so the call of ScalarText below ends in its string case and
      // recurses only once. A type that has no text form fails here.
      OleCheck(VariantChangeTypeEx(LText.ReleaseAndGetAddressOf(), const_cast<VARIANT*>(&AValue), LOCALE_USER_DEFAULT,
                                   0, VT_BSTR),
               L"VariantChangeType");
      return ScalarText(LText.Get());
    }
  }
}

// One element of a safe array of AType at AData, as text.
std::wstring ElementText(VARTYPE AType, const unsigned char* AData) {
  // In a byte array 65 gives "A"; the elements are characters here, not numbers.
  if (AType == VT_UI1) return std::wstring(1, static_cast<wchar_t>(*AData));
  if (AType == VT_VARIANT) {
    const VARIANT& LElement = *reinterpret_cast<const VARIANT*>(AData);
    // Bytes are caught before WmiValueText, which would give "65" instead of "A". Other elements
    // go through it, so a nested array gets its own brackets.
    if (LElement.vt == VT_UI1) return std::wstring(1, static_cast<wchar_t>(LElement.bVal));
    return WmiValueText(LElement);
  }
  // A borrowed view of the element: never cleared, so a string stays the array's.
  VARIANT LView;
  VariantInit(&LView);
  if (AType == VT_DECIMAL) {
    // A DECIMAL overlays the whole VARIANT, including vt, so the type can be set only after this
    // copy.
    std::memcpy(&LView.decVal, AData, sizeof(DECIMAL));
  } else {
    UINT LSize = 0;
    switch (AType) {
      case VT_I1: case VT_UI1: LSize = 1; break;
      case VT_I2: case VT_UI2: case VT_BOOL: LSize = 2; break;
      case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: LSize = 4; break;
      case VT_BSTR: LSize = sizeof(BSTR); break;
      case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY: LSize = 8; break;
      default: throw EOleSysError(DISP_E_TYPEMISMATCH, L"WMI array element");
    }
    // The value members of the union share one address, so copying the element's exact size to
    // llVal fills whichever member ScalarText reads, without reading past the element.
    std::memcpy(&LView.llVal, AData, LSize);
  }
  LView.vt = AType;
  return ScalarText(LView);
}

std::wstring ArrayText(const VARIANT& AValue) {
  // By reference, the variant points to the array pointer; if either pointer is null the result is
  // "[]".
  SAFEARRAY* LArray = (AValue.vt & VT_BYREF) ? (AValue.pparray ? *AValue.pparray : nullptr) : AValue.parray;
  std::wstring LResult = L"[";
  if (LArray) {
    // Removes the array and reference flags: 0x2008 becomes 8, VT_BSTR.
    VARTYPE LType = AValue.vt & VT_TYPEMASK;
    ULONG LCount = 1;
    // The dimensions are flattened in memory order: 2 by 3 gives 6 elements, and a dimension of 0
    // gives none.
    for (UINT LDim = 0; LDim < LArray->cDims; ++LDim) LCount *= LArray->rgsabound[LDim].cElements;
    UINT LElemSize = SafeArrayGetElemsize(LArray);
    // Unlocks on scope exit, also when an element raises.
    TSafeArrayAccess LAccess(LArray);
    for (ULONG LIndex = 0; LIndex < LCount; ++LIndex) {
      // "a" and "b" give "[a|b]". A single empty element gives "[]", the same as no elements.
      if (LIndex > 0) LResult += L'|';
      LResult += ElementText(LType, LAccess.Data() + static_cast<size_t>(LIndex) * LElemSize);
    }
  }
  return LResult + L"]";
}

}  // namespace

std::unique_ptr<IWmiServices> ConnectLocalWmi() {
  TComPtr<IWbemLocator> LLocator;
  OleCheck(CoCreateInstance(__uuidof(WbemLocator), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWbemLocator),
                            reinterpret_cast<void**>(LLocator.ReleaseAndGetAddressOf())),
           L"WbemLocator");
  // No user and no password: the caller's own credentials, the only ones a
  // local connection accepts.
  TComPtr<IWbemServices> LServices;
  OleCheck(LLocator->ConnectServer(TBStr(L"\\\\localhost\\root\\cimv2").Get(), nullptr, nullptr, nullptr, 0, nullptr,
                                   nullptr, LServices.ReleaseAndGetAddressOf()),
           L"root\\cimv2");
  // Must precede the first query made through these services.
  AllowImpersonation(LServices.Get());
  return std::make_unique<TWbemServices>(std::move(LServices));
}

bool IsMissingPropertyError(HRESULT AErrorCode) noexcept {
  return AErrorCode == static_cast<HRESULT>(WBEM_E_NOT_FOUND) || AErrorCode == DISP_E_MEMBERNOTFOUND;
}

std::wstring WmiValueText(const VARIANT& AValue) {
  // Tested before VT_BYREF, because an array by reference carries both flags and ArrayText follows
  // the reference itself.
  if (AValue.vt & VT_ARRAY) return ArrayText(AValue);
  if (AValue.vt & VT_BYREF) {
    TOleVariant LValue;
    // Follows the reference into a copy that LValue owns and frees.
    OleCheck(VariantCopyInd(LValue.ReleaseAndGetAddressOf(), const_cast<VARIANT*>(&AValue)), L"VariantCopyInd");
    return ScalarText(LValue.Get());
  }
  return ScalarText(AValue);
}
