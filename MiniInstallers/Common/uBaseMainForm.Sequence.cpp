// The install and update sequence of the wizard form.
#include "uBaseMainForm.h"

#include <commctrl.h>

#include "KV.GoogleAnalytics.h"
#include "MI.Downloader.h"
#include "MI.Environment.h"
#include "MI.PackageFolder.h"
#include "MI.PackageTrust.h"
#include "MI.ProductWindow.h"
#include "Q3.Charsets.h"
#include "Q3.Logs.h"
#include "Q3.Shell.h"
#include "Q3.Utils.h"
#include "uInstallManager.h"
#include "uServerError.h"

namespace {

constexpr wchar_t CAntivirusHint[] =
    L"If you are using some antivirus program try to turn it off until download is complete.";

constexpr wchar_t CUntrustedPackage[] =
    L"The downloaded installer does not carry a valid signature of the publisher, so it was not run.";

// Step 7 of the sequence on a package that downloaded without an error: the
// package is held first, so that the file the checks read is the one that
// runs; then the 32-bit check with the server's own error line, then the
// signature. A failure goes into AErrorStr.
void CheckPackage(const std::wstring& AFileName, TScopedFileHandle& APackage, std::wstring& AErrorStr) {
  APackage = HoldPackage(AFileName);
  if (!APackage) Log::w(L"The setup package cannot be held for its checks: %s", {SysErrorMessage(GetLastError())});
  if (!APackage || !TfmBaseMainForm::IsSetupProgram(AFileName)) {
    AErrorStr = L"Unable to download installer.";
    TfmBaseMainForm::ReadServerError(AFileName, AErrorStr);
    return;
  }
  const TPackageTrust LTrust = CheckPackageTrust(APackage.Get(), AFileName, ProductPackageSigners());
  Log::i(L"Setup package %s: %s", {LTrust.Trusted ? L"trusted" : L"refused", LTrust.Reason});
  if (!LTrust.Trusted) AErrorStr = CUntrustedPackage;
}

}  // namespace
// ---------------------------------------------------------------------------
// The sequence

std::wstring TfmBaseMainForm::MakeTempSetupFileName() {
  // The user's own temporary folder would do for a program that runs with
  // the user's rights; this one runs what it downloads as administrator, so
  // the folder is one that only administrators can touch.
  FPackageFolder = TPackageFolder::Create(*FPackageFolderSystem);
  return FPackageFolder->PackageFileName();
}

bool TfmBaseMainForm::IsSetupProgram(const std::wstring& AFileName) {
  DWORD LBinaryType = 0;
  return GetBinaryTypeW(LongPath(AFileName).c_str(), &LBinaryType) && LBinaryType == SCS_32BIT_BINARY;
}

void TfmBaseMainForm::ReadServerError(const std::wstring& AFileName, std::wstring& AErrorStr) {
  try {
    TScopedFileHandle LFile(CreateFileW(LongPath(AFileName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!LFile) return;
    std::string LBytes(ServerErrorMaxBytes, '\0');
    DWORD LRead = 0;
    if (!ReadFile(LFile.Get(), LBytes.data(), static_cast<DWORD>(LBytes.size()), &LRead, nullptr)) return;
    LBytes.resize(LRead);
    std::optional<std::wstring> LMessage = ParseServerError(
        LBytes, [](std::string_view ABytes) { return DecodeText(std::string(ABytes), CP_ACP); });
    if (LMessage) AErrorStr = *LMessage;
  } catch (const Exception&) {
    // An unreadable answer leaves the generic message in place.
  }
}

void TfmBaseMainForm::StartInstalledProduct() {
  const std::wstring LExe = InstalledProductExe(MIEnvironment().InnoSetupAppID(), ProductExeName());
  if (LExe.empty() || !LongFileExists(LExe)) return;
  // The setup runs elevated; the product the user works in must not.
  ShellExecuteUnelevated(LExe, std::wstring(), [&LExe] { RunDetached(L"\"" + LExe + L"\""); });
}

void TfmBaseMainForm::ReturnToStartPage(const std::wstring& AMessage) {
  ShowBottomPage(FUpdateMode ? tsUpdateBottom : tsInput);
  StopBannerRotation();
  FTaskbar.SetState(TTaskbarProgressState::tpsNone);
  if (AMessage.empty()) {
    FNeedExitConfirmation = false;
    FormClose();
    return;
  }
  WarningDialog(AMessage);
}

void TfmBaseMainForm::DownloadAndInstall(const std::wstring& AUrl, bool AWireCancelButtons) {
  // The sequence's reports come after the open report, as they always did.
  WaitForMachineIdentity();
  EnsureAllControls();
  StartBannerRotation();
  SendMessageW(prMain, PBM_SETRANGE32, 0, SendMessageW(prMain, PBM_GETRANGE, FALSE, 0));
  // The download's pages have their Cancel buttons, also after an install
  // step of an earlier attempt hid one.
  ShowWindow(FCancelMargButton.Handle(), SW_SHOW);
  ShowBottomPage(tsProgress);
  // A folder that cannot be made safe gets nothing: no download, no setup,
  // and no advice about the antivirus, which has nothing to do with it.
  std::wstring LFileName;
  try {
    LFileName = MakeTempSetupFileName();
  } catch (const EPackageFolder& E) {
    ReportToAnalytics([&](TGoogleAnalyticTracker& ATracker) { ATracker.SendException(ClassNameOf(E)); });
    ReturnToStartPage(E.Message());
    return;
  }
  // Whatever way the sequence returns, even by an error, neither the package
  // nor its folder stays behind. The folder is held, so that it cannot be
  // renamed or replaced, until then, and the package from its checks until
  // its setup has ended; releasing the folder deletes both.
  struct TPackageGuard {
    TfmBaseMainForm& Form;
    ~TPackageGuard() { Form.FPackageFolder.reset(); }
  } LGuard{*this};
  TScopedFileHandle LPackage;
  // Every way out but the one during the download removes both before it
  // shows or ends anything, so no warning waits with the package still there.
  auto ReleasePackage = [&] {
    LPackage.Reset();
    FPackageFolder.reset();
  };

  std::wstring LErrorStr;
  FDownloader.reset();
  SetProgressText(L"Downloading");
  try {
    FDownloader = std::make_unique<TDownloader>(AUrl, LFileName);
    FDownloader->SetRetryTimeout(30)
        .SetRetryTickInterval(FRetryTickInterval)
        .SetProgressCallback([this](TObject* ASender, int64_t ATotal, int64_t AReaded) {
          DownloadProgress(ASender, ATotal, AReaded);
        })
        .SetErrorStr(&LErrorStr);
    if (AWireCancelButtons) FDownloader->SetCancelBtn(&FCancelButton).SetCancelMarqBtn(&FCancelMargButton);
    FDownloader->StartDownload();
    if (LErrorStr.empty()) CheckPackage(LFileName, LPackage, LErrorStr);
  } catch (...) {
    FDownloader.reset();
    throw;
  }
  FDownloader.reset();

  if (FCancelPressed) {
    ReleasePackage();
    ReturnToStartPage(L"");
    return;
  }
  if (TrimText(LErrorStr).empty()) {
    const wchar_t* LLabel = FUpdateMode ? L"User_updated_KV_success" : L"User_downloaded_KV_success";
    ReportToAnalytics([&](TGoogleAnalyticTracker& ATracker) { ATracker.SendEvent(atMiniInstaller, LLabel); });
    SetProgressText(L"Installing");
    FCancelPressed = false;
    ShowWindow(FCancelMargButton.Handle(), SW_HIDE);
    ShowBottomPage(tsProgressMarq);
    FTaskbar.SetState(TTaskbarProgressState::tpsIndeterminate);
    if (FBeforeSetupStart) FBeforeSetupStart(LFileName);
    if (RunSetupSilently(LFileName, &LErrorStr, PackageFolderOf(LFileName))) {
      StartInstalledProduct();
      ReleasePackage();
      ExitProcess(0);
    }
    ReleasePackage();
    ReturnToStartPage(LErrorStr);
    return;
  }
  ReleasePackage();
  ReportToAnalytics([](TGoogleAnalyticTracker& ATracker) { ATracker.SendEvent(atMiniInstaller, L"User_downloaded_KV_fail"); });
  ReturnToStartPage(TrimText(LErrorStr) + L"\r\n" + CAntivirusHint);
}

