// The wizard form's side of the install and update sequence: it starts the
// sequence, shows what the sequence reports and acts on how it ended.
#include "uBaseMainForm.h"

#include <commctrl.h>

void TfmBaseMainForm::DownloadAndInstall(const std::wstring& AUrl, bool AWireCancelButtons) {
  // The sequence's reports come after the open report.
  WaitForMachineIdentity();
  MakePage(tsProgress);
  MakePage(tsProgressMarq);
  TInstallRequest LRequest{AUrl, FUpdateMode, nullptr, nullptr, ProductExeName()};
  if (AWireCancelButtons) {
    LRequest.CancelButton = &tsProgress.FCancelButton;
    LRequest.CancelMarqButton = &tsProgressMarq.FCancelMargButton;
  }
  const TInstallOutcome LOutcome = FSequence.Run(LRequest);
  switch (LOutcome.Result) {
    case TInstallResult::irInstalled:
      // The program ends without a question once this handler returns.
      FNeedExitConfirmation = false;
      PostQuitMessage(0);
      break;
    case TInstallResult::irCancelled:
      ReturnToStartPage(L"");
      break;
    case TInstallResult::irFailed:
      ReturnToStartPage(LOutcome.Message);
      break;
  }
}

std::wstring TfmBaseMainForm::MakeTempSetupFileName() { return FSequence.MakeTempSetupFileName(); }

void TfmBaseMainForm::StartInstalledProduct(const TUnelevatedRoutes& ARoutes) {
  TInstallSequence::StartInstalledProduct(ProductExeName(), ARoutes);
}

void TfmBaseMainForm::ReturnToStartPage(const std::wstring& AMessage) {
  ShowBottomPage(FUpdateMode ? static_cast<TTabSheet&>(tsUpdateBottom) : tsInput);
  StopBannerRotation();
  FTaskbar.SetState(TTaskbarProgressState::tpsNone);
  if (AMessage.empty()) {
    FNeedExitConfirmation = false;
    FormClose();
    return;
  }
  WarningDialog(AMessage);
}

void TfmBaseMainForm::ShowPage(TSequencePage APage) {
  switch (APage) {
    case TSequencePage::spDownload:
      StartBannerRotation();
      SendMessageW(prMain, PBM_SETRANGE32, 0, SendMessageW(prMain, PBM_GETRANGE, FALSE, 0));
      // The download's pages have their Cancel buttons, also after an install
      // step of an earlier attempt hid one.
      ShowWindow(tsProgressMarq.FCancelMargButton.Handle(), SW_SHOW);
      ShowBottomPage(tsProgress);
      break;
    case TSequencePage::spInstall:
      FCancelPressed = false;
      ShowWindow(tsProgressMarq.FCancelMargButton.Handle(), SW_HIDE);
      ShowBottomPage(tsProgressMarq);
      FTaskbar.SetState(TTaskbarProgressState::tpsIndeterminate);
      break;
  }
}
