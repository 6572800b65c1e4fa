#pragma once
// This product's module: its environment, the start-up sequence and the entry.

#include "MI.Environment.h"
#include "uBaseMainForm.h"

class TMIEnvironment : public TMIEnvironmentBase {
public:
  std::wstring GetProductName() const override { return L"PrestaShop mini-installer"; }
  // A build setting: plain HTTP, scheme and host only.
  std::wstring GetProductUrl() const override;
  std::wstring GetProductCode() const override { return L"prestashop_tradewell"; }
  int32_t GetProductID() const override { return 381; }
  std::wstring InnoSetupAppID() const override { return L"{A07B5EA3-DA77-42CB-A8F6-2813B36BDDB6}"; }
  // A build setting: where install mode downloads the setup package.
  std::wstring SetupPackageUrl() const override;
};

// This product's wizard: its full name, the installed executable and ten banners.
class TfmMain : public TfmBaseMainForm {
protected:
  void FillPromotions(TPromoInfo& APromotions) override;
  std::wstring ProductFullName() override { return L"Tradewell for PrestaShop"; }
  std::wstring ProductExeName() override { return L"PrestaShop_Tradewell.exe"; }
};

// The program's own module initialisations, in their fixed order: the product
// constants, the logging service with the start-up line, the environment. Runs
// once, on the interface thread, before any window or worker exists; a second
// run raises from the first step.
void InitializeProgramModules();

// The start-up of the program before its form, in this order: the common
// controls, the interface thread, the COM apartment that pictures are decoded
// in (kept for the rest of the process), the module initialisations, and the
// application's exception hook (TExceptionHandler::OnException). Runs once per
// process, on the thread that becomes the interface thread; later calls return
// at once. Raises what the steps raise. The product and the tests start up
// through it.
void InitializeProgram();

// Makes the program's wizard form; the caller owns it.
using TFormFactory = std::unique_ptr<TfmBaseMainForm> (*)();

// The exit code of a start-up that failed.
inline constexpr int CStartUpFailedExitCode = 1;

// The program on the calling thread: InitializeProgram, the form of AFactory
// created from the process's command line and shown, then the message loop;
// returns the loop's exit code. An error of ours raised on the way is reported
// as a crash (TExceptionHandler::OnException) and its message shown, and then
// the result is CStartUpFailedExitCode; anything else ends the program
// (EndProgramOnForeignError). The form lives until the process ends.
int RunWizard(TFormFactory AFactory);

// RunWizard with this product's form, TfmMain.
int RunTradewellSetup();
