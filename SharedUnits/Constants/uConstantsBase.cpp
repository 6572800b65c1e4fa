/*
 * Holds one registered class and the single instance made from it on demand; Register must come
 * before the first GetInstance, and neither takes a lock.
 */
#include "uConstantsBase.h"

#include <memory>

#include "Q3.SysUtils.h"

namespace {
TConstantsClass GConstantsClass{nullptr};
std::unique_ptr<TConstantsBase> GConstants;
}  // namespace

void TConstantsBase::Register(TConstantsClass AClass) {
  // A null Create means that nothing is registered yet.
  if (GConstantsClass.Create) RaiseAssertion(L"Assertion failure", L"SharedUnits\\Constants\\uConstantsBase", __LINE__);
  GConstantsClass = AClass;
}

TConstantsBase& TConstantsBase::GetInstance() {
  if (!GConstants) {
    if (!GConstantsClass.Create) RaiseAssertion(L"Assertion failure", L"SharedUnits\\Constants\\uConstantsBase", __LINE__);
    GConstants.reset(GConstantsClass.Create());
  }
  return *GConstants;
}
