/*
 * Builds the redirector address from the environment's product address and product code plus the
 * caller's action, as a TURI or as printed text.
 */
#include "Q3.URLManager.h"

#include "Q3.Environment.h"

TURI TURLManager::CreateURI(const TRedirectorAction& AAction) {
  TAppEnvironment& LEnvironment = AppEnvironment();
  TURI LResult(LEnvironment.ProductUrl() + L"/kv_redirector.php");
  LResult.AddParameter(L"product_code", LEnvironment.ProductCode()).AddParameter(L"action", AAction);
  return LResult;
}

std::wstring TURLManager::BuildURL(const TRedirectorAction& AAction) { return CreateURI(AAction).ToString(); }
