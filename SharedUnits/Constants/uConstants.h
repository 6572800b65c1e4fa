#pragma once
// This product's constants: every value comes from the product environment.

#include "uConstantsBase.h"

class TConstants : public TConstantsBase {
public:
  std::wstring ProductCode() const override;
  std::wstring ShortManagerName() const override;
  // Company name, a blank, then the product name.
  std::wstring DisplayProjectName() const override;
  // Full path of the running program file.
  std::wstring ProjectModuleName() const override;
  std::wstring GoogleAnalyticsMeasurementID() const override;
  std::wstring GoogleAnalyticsApiSecret() const override;
};
