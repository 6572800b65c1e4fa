#pragma once
// Environment base of the maker's web setup programs: analytics settings come
// from the build, the product answers its setup package and Inno Setup id.

#include "Q3.Environment.h"

class TMIEnvironmentBase : public TAppEnvironment {
public:
  // "G-" and ten upper-case letters and digits; a build setting.
  std::wstring GoogleAnalyticsMeasurementID() const override;
  // The Measurement Protocol API secret; a build setting.
  std::wstring GoogleAnalyticsApiSecret() const override;

  virtual std::wstring InnoSetupAppID() const = 0;
  virtual std::wstring ProductType() const { return L"Tradewell"; }
  virtual std::wstring SetupPackageUrl() const = 0;
};

// The process-wide environment as a TMIEnvironmentBase (same object as
// AppEnvironment). Raises EInvalidCast if the registered class is not one.
TMIEnvironmentBase& MIEnvironment();
