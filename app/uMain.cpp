#include "uMain.h"

#include <windows.h>
#include <commctrl.h>

#include "Q3.Classes.h"
#include "Q3.ComObj.h"
#include "Q3.Environment.h"
#include "Q3.Styles.h"
#include "Q3.Windows.h"
#include "TradewellSettings.h"
#include "uBaseMainForm.StyleHooks.h"
#include "uConstants.h"
#include "uInstallManager.h"
#include "uLog.h"
#include "uStartupMarks.h"

std::wstring TMIEnvironment::GetProductUrl() const { return TRADEWELL_PRODUCT_URL; }

std::wstring TMIEnvironment::SetupPackageUrl() const { return TRADEWELL_SETUP_PACKAGE_URL; }

void TfmMain::FillPromotions(TPromoInfo& APromotions) { APromotions.AddItems(10); }

void InitializeProgramModules() {
  TConstantsBase::Register(ConstantsClassOf<TConstants>());
  InitializeLogModule();
  TStyleManager::RegisterStyleHook(PROGRESS_CLASSW, &TProgressBarStyleHookMarquee::Create);
  TStyleManager::RegisterStyleHook(WC_BUTTONW, &TButtonStyleHook::Create);
  RegisterEnvironmentClass(EnvironmentClassOf<TMIEnvironment>());
}

void InitializeProgram() {
  static const bool LDone = [] {
    INITCOMMONCONTROLSEX LControls{sizeof(LControls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&LControls);
    InitInterfaceThread();
    InitializeProgramModules();
    SetApplicationExceptionHandler(&TExceptionHandler::OnException);
    return true;
  }();
  (void)LDone;
}

int RunWizard(TFormFactory AFactory) {
  try {
    InitializeProgram();
    StartupMark(smProgramReady);
    TfmBaseMainForm& LForm = *AFactory().release();  // lives until the process ends
    LForm.Create(TMICommandLine::FromCommandLine(GetCommandLineW()));
    LForm.Show();
    // Pictures are decoded with WIC on this thread, for the whole run. Nothing
    // before the first paint needs COM, and joining the apartment would hold
    // the window back while COM's libraries load.
    static TComApartmentScope LApartment;
    return RunMessageLoop();
  } catch (const Exception& E) {
    TExceptionHandler::OnException(nullptr, E);
    ShowErrorMessage(E.Message().c_str());
    return CStartUpFailedExitCode;
  } catch (...) {
    EndProgramOnForeignError();
  }
}

int RunTradewellSetup() {
  return RunWizard([] { return std::unique_ptr<TfmBaseMainForm>(std::make_unique<TfmMain>()); });
}
