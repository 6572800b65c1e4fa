#include "uConstants.h"

#include <windows.h>

#include "Q3.Environment.h"

std::wstring TConstants::ProductCode() const { return AppEnvironment().ProductCode(); }

std::wstring TConstants::ShortManagerName() const { return AppEnvironment().ProductName(); }

std::wstring TConstants::DisplayProjectName() const {
  return AppEnvironment().CompanyName() + L" " + AppEnvironment().ProductName();
}

std::wstring TConstants::ProjectModuleName() const {
  std::wstring LPath(32768, L'\0');
  DWORD LLength = GetModuleFileNameW(nullptr, LPath.data(), static_cast<DWORD>(LPath.size()));
  LPath.resize(LLength);
  return LPath;
}

std::wstring TConstants::GoogleAnalyticsMeasurementID() const { return AppEnvironment().GoogleAnalyticsMeasurementID(); }

std::wstring TConstants::GoogleAnalyticsApiSecret() const { return AppEnvironment().GoogleAnalyticsApiSecret(); }
