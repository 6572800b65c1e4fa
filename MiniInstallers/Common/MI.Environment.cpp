#include "MI.Environment.h"

#include "Q3.SysUtils.h"
#include "TradewellSettings.h"

std::wstring TMIEnvironmentBase::GoogleAnalyticsMeasurementID() const { return TRADEWELL_GA4_MEASUREMENT_ID; }

std::wstring TMIEnvironmentBase::GoogleAnalyticsApiSecret() const { return TRADEWELL_GA4_API_SECRET; }

TMIEnvironmentBase& MIEnvironment() {
  auto* LEnvironment = dynamic_cast<TMIEnvironmentBase*>(&AppEnvironment());
  if (!LEnvironment) throw EInvalidCast(L"Invalid class typecast");
  return *LEnvironment;
}
