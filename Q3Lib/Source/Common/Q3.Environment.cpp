#include "Q3.Environment.h"

#include <memory>

#include "Q3.SysUtils.h"

namespace {
TAppEnvironmentClass GEnvironmentClass{nullptr};
// Freed by its static destructor at an ordinary shutdown; the usual end of the
// program terminates the process and skips it.
std::unique_ptr<TAppEnvironment> GEnvironment;
}  // namespace

void RegisterEnvironmentClass(TAppEnvironmentClass AClass) { GEnvironmentClass = AClass; }

TAppEnvironment& AppEnvironment() {
  if (!GEnvironment) {
    if (!GEnvironmentClass.Create) RaiseAssertion(L"No environment class registered", L"Q3Lib\\Source\\Common\\Q3.Environment", __LINE__);
    GEnvironment.reset(GEnvironmentClass.Create());
  }
  return *GEnvironment;
}
