/*
 * Answers the product constants by asking AppEnvironment() on each call, except the program's
 * path, which comes from ApplicationExeName.
 */
#include "uConstants.h"

#include "Q3.Environment.h"
#include "Q3.Utils.h"

std::wstring TConstants::ProductCode() const { return AppEnvironment().ProductCode(); }

std::wstring TConstants::ShortManagerName() const { return AppEnvironment().ProductName(); }

std::wstring TConstants::DisplayProjectName() const {
  // The blank is added even when one of the names is empty.
  return AppEnvironment().CompanyName() + L" " + AppEnvironment().ProductName();
}

std::wstring TConstants::ProjectModuleName() const { return ApplicationExeName(); }

std::wstring TConstants::GoogleAnalyticsMeasurementID() const { return AppEnvironment().GoogleAnalyticsMeasurementID(); }

std::wstring TConstants::GoogleAnalyticsApiSecret() const { return AppEnvironment().GoogleAnalyticsApiSecret(); }
