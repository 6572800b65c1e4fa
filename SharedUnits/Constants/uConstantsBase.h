#pragma once
// The product constants: one registered class whose single instance answers the
// product's names and analytics settings.

#include <string>

#include "Q3.SysUtils.h"

class TConstantsBase;

// What Register records and GetInstance instantiates.
using TConstantsClass = TClassReference<TConstantsBase>;

// The class reference of T, which must derive from TConstantsBase.
template <class T>
constexpr TConstantsClass ConstantsClassOf() {
  return ClassReferenceOf<TConstantsBase, T>();
}

class TConstantsBase {
public:
  TConstantsBase() = default;
  TConstantsBase(const TConstantsBase&) = delete;
  TConstantsBase& operator=(const TConstantsBase&) = delete;
  virtual ~TConstantsBase() = default;

  // Records the class whose instance answers. Once only: a second call raises
  // EAssertionFailed ("Assertion failure ...") and keeps the first class.
  static void Register(TConstantsClass AClass);
  // The single instance, created from the registered class on first use (on the
  // interface thread during start-up) and kept until the program ends.
  static TConstantsBase& GetInstance();

  virtual std::wstring ProductCode() const = 0;
  virtual std::wstring ShortManagerName() const = 0;
  virtual std::wstring DisplayProjectName() const = 0;
  virtual std::wstring ProjectModuleName() const = 0;
  virtual std::wstring GoogleAnalyticsMeasurementID() const = 0;
  virtual std::wstring GoogleAnalyticsApiSecret() const = 0;
};
