// The wizard form's input handlers: consents, links, the balloon, exit and cancel.
#include "uBaseMainForm.h"

#include "MI.Environment.h"
#include "MI.PackageAddress.h"
#include "MI.ProductWindow.h"
#include "Q3.Dpi.h"
#include "Q3.Logs.h"
#include "Q3.Shell.h"
#include "Q3.URLManager.h"
#include "uLicenses.h"

namespace {

// Message boxes are placed at the screen centre; this centres the next one on its owner.
thread_local TScopedHook GCentringHook;
thread_local HWND GCentringOwner = nullptr;

LRESULT CALLBACK CentreDialogProc(int ACode, WPARAM AWParam, LPARAM ALParam) {
  HHOOK LHook = GCentringHook.Get();
  if (ACode == HCBT_ACTIVATE) {
    auto LDialog = reinterpret_cast<HWND>(AWParam);
    RECT LOwner, LBox;
    GetWindowRect(GCentringOwner, &LOwner);
    GetWindowRect(LDialog, &LBox);
    const RECT LPlace = CentredRect(LOwner, LBox.right - LBox.left, LBox.bottom - LBox.top);
    SetWindowPos(LDialog, nullptr, LPlace.left, LPlace.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    GCentringHook.Reset();
  }
  return CallNextHookEx(LHook, ACode, AWParam, ALParam);
}

int CenteredMessageBox(HWND AOwner, const std::wstring& AText, const std::wstring& ACaption, UINT AType) {
  GCentringOwner = AOwner;
  GCentringHook.Reset(SetWindowsHookExW(WH_CBT, &CentreDialogProc, nullptr, GetCurrentThreadId()));
  int LResult = MessageBoxW(AOwner, AText.c_str(), ACaption.c_str(), AType);
  GCentringHook.Reset();
  return LResult;
}

}  // namespace
// ---------------------------------------------------------------------------
// Consents, links, balloon

bool TfmBaseMainForm::ValidateConsents() {
  HideBalloon();
  const auto LMissing = [this](HWND ABox, const wchar_t* AHint) {
    // The focus first: its arrival must not close the balloon.
    SetFocus(ABox);
    ShowBalloon(ABox, AHint);
    return false;
  };
  if (!tsInput.Checked(tsInput.chkAgreeWithLicense))
    return LMissing(tsInput.chkAgreeWithLicense, L"Please accept License agreement");
  if (!tsInput.Checked(tsInput.chkPrivacyPolicy))
    return LMissing(tsInput.chkPrivacyPolicy, L"Please grant permission to proceed");
  return true;
}

void TfmBaseMainForm::btDownloadClick() {
  if (!ValidateConsents()) return;
  FCancelPressed = false;
  DownloadAndInstall(MIEnvironment().SetupPackageUrl(), true);
}

void TfmBaseMainForm::CommonKeyPress(HWND ABox, wchar_t& AKey) {
  if (AKey != L'\r') {
    HideBalloon();
    return;
  }
  AKey = 0;
  if (tsInput.Checked(tsInput.chkAgreeWithLicense) && tsInput.Checked(tsInput.chkPrivacyPolicy))
    btDownloadClick();
  else
    PostMessageW(ABox, WM_KEYDOWN, VK_TAB, 0);
}

void TfmBaseMainForm::chkAgreeWithLicenseClick() { HideBalloon(); }

void TfmBaseMainForm::lblLicenseAgreementClick() { ConsentTextClick(tsInput.chkAgreeWithLicense); }

void TfmBaseMainForm::lblPrivacyPolicyClick() { ConsentTextClick(tsInput.chkPrivacyPolicy); }

void TfmBaseMainForm::ConsentTextClick(HWND ABox) {
  // A click that closes the balloon only closes it.
  if (FBalloonHint->Showing()) {
    HideBalloon();
    return;
  }
  SendMessageW(ABox, BM_SETCHECK, tsInput.Checked(ABox) ? BST_UNCHECKED : BST_CHECKED, 0);
}

void TfmBaseMainForm::lblLicenseAgreementUnderlineClick() {
  HideBalloon();
  TLicenses::ShowLicenseAgreement();
}

void TfmBaseMainForm::lblPrivacyPolicyUnderlineClick() {
  HideBalloon();
  TLicenses::ShowPrivacyPolicy();
}

void TfmBaseMainForm::tsInputMouseDown() { HideBalloon(); }

void TfmBaseMainForm::llOpenReleaseNotesClick() { ShellOpenUnelevated(TURLManager::BuildURL(raGetLastNews)); }

void TfmBaseMainForm::ShowBalloon(HWND AControl, const std::wstring& AText) {
  HideBalloon();
  FBalloonHint->SetDescription(AText);
  FBalloonHint->ShowHint(AControl);
}

void TfmBaseMainForm::HideBalloon() {
  if (FBalloonHint) FBalloonHint->HideHint();
}

// ---------------------------------------------------------------------------
// Exit and cancel

int TfmBaseMainForm::ConfirmDialog(const std::wstring& AText) {
  return CenteredMessageBox(Handle(), AText, L"   Confirm", MB_YESNO | MB_ICONQUESTION);
}

void TfmBaseMainForm::WarningDialog(const std::wstring& AText) {
  CenteredMessageBox(Handle(), AText, L"   Warning", MB_OK | MB_ICONWARNING);
}

void TfmBaseMainForm::FormClose() {
  if (FNeedExitConfirmation && ConfirmDialog(L"Are you sure you want to exit setup?") != IDYES) return;
  FNeedExitConfirmation = false;
  if (!FSequence.Running()) {
    // The program's message loop ends, and with it the program.
    PostQuitMessage(0);
    return;
  }
  // Inside the sequence's waits: a download blocked in the system may never
  // come back, and a setup runs for as long as it runs, so the program ends
  // here and now, with the download's partial file and the package folder gone.
  FSequence.Abandon();
  EndProgram(0);
}

bool TfmBaseMainForm::ConfirmCancel() {
  return ConfirmDialog(L"Are you sure you want to cancel progress and exit setup?") == IDYES;
}

void TfmBaseMainForm::CancelClick() {
  tsProgress.FCancelButton.SetModalResult(ConfirmCancel() ? mrCancel : mrNone);
  TModalResult LResult = tsProgress.FCancelButton.ModalResult();
  if (LResult != mrCancel && LResult != mrAbort) return;
  if (FUpdateMode) FormClose();
  else FCancelPressed = true;
}

void TfmBaseMainForm::CancelMargueeClick(TButton* ASender) {
  if (!ASender) return;
  ASender->SetModalResult(ConfirmCancel() ? mrCancel : mrNone);
  FCancelPressed = ASender->ModalResult() == mrCancel || ASender->ModalResult() == mrAbort;
}

void TfmBaseMainForm::btCancelUpdateBottomClick() { FormClose(); }

void TfmBaseMainForm::btUpdateUpdateBottomClick() {
  // The address comes from the command line, which any program of the user
  // may write, and the package runs with administrator rights: only the
  // publisher's own server is asked.
  const std::wstring LUrl = FArgs.UpdatePackageUrl();
  if (std::wstring LRefusal = PackageAddressRefusal(LUrl, MIEnvironment().SetupPackageUrl()); !LRefusal.empty()) {
    Log::w(L"The update address %s is refused: %s", {LUrl, LRefusal});
    WarningDialog(L"The update address is not the publisher's download server, so nothing was downloaded.");
    return;
  }
  // The handle comes from the command line, so it may name any window (all of
  // them, for HWND_BROADCAST): only the installed product's own main window is
  // asked to close, and only once the new version is ready to run.
  const HWND LProduct = WindowOfArgument(FArgs.ProductWindow());
  FSequence.SetProductToClose(
      IsProductMainWindow(LProduct, InstalledProductExe(MIEnvironment().InnoSetupAppID(), ProductExeName()))
          ? LProduct
          : nullptr);
  DownloadAndInstall(LUrl, false);
}
