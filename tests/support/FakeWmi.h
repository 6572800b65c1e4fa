#pragma once
// A prepared WMI for tests: classes with objects whose properties hold given
// values, a record of the classes queried, and builders for the values.

#include <windows.h>
#include <oleauto.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Q3.ComObj.h"
#include "Q3.WMI.h"

// WBEM_E_NOT_FOUND: what a WMI object answers for a property its class lacks.
inline constexpr HRESULT CWbemNotFound = static_cast<HRESULT>(0x80041002);

using TFakeWmiProperties = std::map<std::wstring, TOleVariant>;

class TFakeWmiObject : public IWmiObject {
public:
  explicit TFakeWmiObject(TFakeWmiProperties AProperties) : FProperties(std::move(AProperties)) {}
  TOleVariant Value(const std::wstring& AName) const override {
    auto LFound = FProperties.find(AName);
    if (LFound == FProperties.end()) throw EOleSysError(FMissingCode, AName);
    return LFound->second;
  }
  HRESULT FMissingCode = CWbemNotFound;

private:
  TFakeWmiProperties FProperties;
};

// The prepared machine. Lives longer than every connection made from it.
class TFakeWmi {
public:
  // Objects of a class, in the order a query returns them.
  std::map<std::wstring, std::vector<TFakeWmiProperties>> Classes;
  // Class names in the order they were queried.
  std::vector<std::wstring> Queried;
  // Classes whose query fails, with this code.
  std::map<std::wstring, HRESULT> FailingQueries;
  // The code missing properties answer (WBEM_E_NOT_FOUND or DISP_E_MEMBERNOTFOUND).
  HRESULT MissingCode = CWbemNotFound;
  int Connections = 0;

  TWmiConnector Connector() {
    return [this]() -> std::unique_ptr<IWmiServices> {
      ++Connections;
      return std::make_unique<TServices>(*this);
    };
  }

private:
  class TServices : public IWmiServices {
  public:
    explicit TServices(TFakeWmi& AOwner) : FOwner(AOwner) {}
    TWmiObjects ExecQuery(const std::wstring& AClassName) override {
      FOwner.Queried.push_back(AClassName);
      auto LFailing = FOwner.FailingQueries.find(AClassName);
      if (LFailing != FOwner.FailingQueries.end()) throw EOleSysError(LFailing->second, AClassName);
      TWmiObjects LResult;
      auto LClass = FOwner.Classes.find(AClassName);
      if (LClass == FOwner.Classes.end()) return LResult;
      for (const TFakeWmiProperties& LProperties : LClass->second) {
        auto LObject = std::make_unique<TFakeWmiObject>(LProperties);
        LObject->FMissingCode = FOwner.MissingCode;
        LResult.push_back(std::move(LObject));
      }
      return LResult;
    }

  private:
    TFakeWmi& FOwner;
  };
};

// A connector whose connection fails, as when the locator cannot be created.
inline TWmiConnector FailingWmiConnector(HRESULT ACode = REGDB_E_CLASSNOTREG) {
  return [ACode]() -> std::unique_ptr<IWmiServices> { throw EOleSysError(ACode, L"WbemLocator"); };
}

// ---------------------------------------------------------------------------
// Value builders

inline TOleVariant WmiNull() {
  VARIANT LValue;
  VariantInit(&LValue);
  LValue.vt = VT_NULL;
  return TOleVariant::Attach(LValue);
}

inline TOleVariant WmiText(const std::wstring& AText) {
  VARIANT LValue;
  VariantInit(&LValue);
  LValue.vt = VT_BSTR;
  LValue.bstrVal = SysAllocStringLen(AText.data(), static_cast<UINT>(AText.size()));
  return TOleVariant::Attach(LValue);
}

inline TOleVariant WmiInt(LONG AValue) {
  VARIANT LValue;
  VariantInit(&LValue);
  LValue.vt = VT_I4;
  LValue.lVal = AValue;
  return TOleVariant::Attach(LValue);
}

inline TOleVariant WmiByte(BYTE AValue) {
  VARIANT LValue;
  VariantInit(&LValue);
  LValue.vt = VT_UI1;
  LValue.bVal = AValue;
  return TOleVariant::Attach(LValue);
}

inline TOleVariant WmiBool(bool AValue) {
  VARIANT LValue;
  VariantInit(&LValue);
  LValue.vt = VT_BOOL;
  LValue.boolVal = AValue ? VARIANT_TRUE : VARIANT_FALSE;
  return TOleVariant::Attach(LValue);
}

inline TOleVariant WmiDouble(double AValue) {
  VARIANT LValue;
  VariantInit(&LValue);
  LValue.vt = VT_R8;
  LValue.dblVal = AValue;
  return TOleVariant::Attach(LValue);
}

// A one-dimensional array of AType whose elements are copied from AElements
// (for VT_BSTR, strings; for VT_VARIANT, VARIANTs, deep-copied).
template <class T>
TOleVariant WmiArray(VARTYPE AType, const std::vector<T>& AElements) {
  SAFEARRAY* LArray = SafeArrayCreateVector(AType, 0, static_cast<ULONG>(AElements.size()));
  for (LONG LIndex = 0; LIndex < static_cast<LONG>(AElements.size()); ++LIndex) {
    if constexpr (std::is_same_v<T, std::wstring>) {
      BSTR LText = SysAllocString(AElements[LIndex].c_str());
      SafeArrayPutElement(LArray, &LIndex, LText);
      SysFreeString(LText);
    } else if constexpr (std::is_same_v<T, TOleVariant>) {
      SafeArrayPutElement(LArray, &LIndex, const_cast<VARIANT*>(&AElements[LIndex].Get()));
    } else {
      T LElement = AElements[LIndex];
      SafeArrayPutElement(LArray, &LIndex, &LElement);
    }
  }
  VARIANT LValue;
  VariantInit(&LValue);
  LValue.vt = static_cast<VARTYPE>(VT_ARRAY | AType);
  LValue.parray = LArray;
  return TOleVariant::Attach(LValue);
}
