#pragma once
// The product environment: one process-wide object answering the product's
// names, codes, web address and analytics settings. Products derive from it
// and override what differs; nothing else hard-codes these values.

#include <cstdint>
#include <string>

#include "Q3.SysUtils.h"

class TAppEnvironment;

// What RegisterEnvironmentClass records and AppEnvironment instantiates.
using TAppEnvironmentClass = TClassReference<TAppEnvironment>;

// The class reference of T, which must derive from TAppEnvironment.
template <class T>
constexpr TAppEnvironmentClass EnvironmentClassOf() {
  return ClassReferenceOf<TAppEnvironment, T>();
}

class TAppEnvironment {
public:
  TAppEnvironment() = default;
  TAppEnvironment(const TAppEnvironment&) = delete;
  TAppEnvironment& operator=(const TAppEnvironment&) = delete;
  virtual ~TAppEnvironment() = default;

  virtual std::wstring GetProductName() const = 0;
  // Scheme and host only, no path and no trailing slash.
  virtual std::wstring GetProductUrl() const = 0;
  virtual std::wstring GetProductCode() const = 0;
  virtual int32_t GetProductID() const = 0;
  virtual std::wstring GoogleAnalyticsApiSecret() const = 0;
  virtual std::wstring GoogleAnalyticsMeasurementID() const = 0;
  virtual std::wstring CompanyName() const { return L"Halvane"; }

  std::wstring ProductName() const { return GetProductName(); }
  std::wstring ProductUrl() const { return GetProductUrl(); }
  std::wstring ProductCode() const { return GetProductCode(); }
  int32_t ProductID() const { return GetProductID(); }
};

// Records the class that AppEnvironment instantiates. Called once at start-up.
void RegisterEnvironmentClass(TAppEnvironmentClass AClass);

// The process-wide environment, created from the registered class on the first
// call (interface thread, during start-up); every call returns the same object.
// Its values are constant, so any thread may read them afterwards. Raises
// EAssertionFailed when no class was registered.
TAppEnvironment& AppEnvironment();
