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

// The program's own module initialisations, in their fixed order. Runs once, on
// the interface thread, before any window or worker exists.
void InitializeProgramModules();

// The whole start-up sequence and the message loop; returns the exit code.
int RunTradewellSetup();
