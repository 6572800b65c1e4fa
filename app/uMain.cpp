#include "uMain.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "Q3.Classes.h"
#include "Q3.Environment.h"
#include "TradewellSettings.h"
#include "uConstants.h"
#include "uInstallManager.h"
#include "uLog.h"

std::wstring TMIEnvironment::GetProductUrl() const { return TRADEWELL_PRODUCT_URL; }

std::wstring TMIEnvironment::SetupPackageUrl() const { return TRADEWELL_SETUP_PACKAGE_URL; }

void TfmMain::FillPromotions(TPromoInfo& APromotions) { APromotions.AddItems(10); }

void InitializeProgramModules() {
  TConstantsBase::Register(ConstantsClassOf<TConstants>());
  InitializeLogModule();
  RegisterEnvironmentClass(EnvironmentClassOf<TMIEnvironment>());
}

int RunTradewellSetup() {
  INITCOMMONCONTROLSEX LControls{sizeof(LControls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&LControls);
  InitInterfaceThread();
  // Pictures are decoded with WIC on this thread.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  InitializeProgramModules();

  auto* LForm = new TfmMain;  // lives until the process ends
  LForm->Create(TMICommandLine::FromCommandLine(GetCommandLineW()));
  LForm->Show();

  MSG LMsg;
  while (GetMessageW(&LMsg, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(LForm->Handle(), &LMsg)) continue;
    TranslateMessage(&LMsg);
    DispatchMessageW(&LMsg);
  }
  return static_cast<int>(LMsg.wParam);
}
