#include "uMain.h"

#include <windows.h>
#include <commctrl.h>

#include "Q3.Classes.h"
#include "Q3.Environment.h"
#include "TradewellSettings.h"
#include "uConstants.h"
#include "uLog.h"

std::wstring TMIEnvironment::GetProductUrl() const { return TRADEWELL_PRODUCT_URL; }

std::wstring TMIEnvironment::SetupPackageUrl() const { return TRADEWELL_SETUP_PACKAGE_URL; }

void InitializeProgramModules() {
  TConstantsBase::Register(ConstantsClassOf<TConstants>());
  InitializeLogModule();
  RegisterEnvironmentClass(EnvironmentClassOf<TMIEnvironment>());
}

int RunTradewellSetup() {
  INITCOMMONCONTROLSEX LControls{sizeof(LControls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&LControls);
  InitInterfaceThread();
  InitializeProgramModules();
  return 0;
}
