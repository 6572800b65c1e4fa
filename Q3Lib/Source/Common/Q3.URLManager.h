#pragma once
// Addresses of the vendor's redirector script: the product's web site,
// "/kv_redirector.php", then product_code and action as query parameters.

#include <string>

#include "Q3.URI.h"

using TRedirectorAction = std::wstring;

inline constexpr const wchar_t* raGetLicenseAgreementPage = L"get_license_agreement_page";
inline constexpr const wchar_t* raGetPrivacyPolicyPage = L"get_privacy_policy_page";
inline constexpr const wchar_t* raGetLastNews = L"get_last_news";

class TURLManager {
public:
  TURLManager() = delete;
  // The redirector address for AAction, parsed. Reads the product environment.
  static TURI CreateURI(const TRedirectorAction& AAction);
  // CreateURI as text.
  static std::wstring BuildURL(const TRedirectorAction& AAction);
};
