// The install and update sequence of the wizard form.
#include "uBaseMainForm.h"

#include <commctrl.h>

#include "KV.GoogleAnalytics.h"
#include "MI.Downloader.h"
#include "MI.Environment.h"
#include "MI.PackageAddress.h"
#include "MI.PackageFolder.h"
#include "MI.PackageProduct.h"
#include "MI.PackageTrust.h"
#include "MI.ProductWindow.h"
#include "Q3.Charsets.h"
#include "Q3.Classes.h"
#include "Q3.Logs.h"
#include "Q3.Shell.h"
#include "Q3.Utils.h"
#include "uInstallManager.h"
#include "TradewellSettings.h"
#include "uServerError.h"

namespace {

constexpr wchar_t CAntivirusHint[] =
    L"If you are using some antivirus program try to turn it off until download is complete.";

constexpr wchar_t CUntrustedPackage[] =
    L"The downloaded installer does not carry a valid signature of the publisher, so it was not run.";

constexpr wchar_t CForeignPackage[] =
    L"The downloaded installer is not a current version of this application, so it was not run.";

// The signature check on a worker of its own, the calling thread dispatching
// its messages meanwhile: asking whether the signer's certificate was revoked
// may wait for the network for a few seconds, and the window goes on.
TPackageTrust CheckTrustDispatching(HANDLE AFile, const std::wstring& AFileName, const TPackageSigners& ASigners) {
  class TTrustCheckThread : public TThread {
  public:
    TTrustCheckThread(HANDLE AFile, const std::wstring& AFileName, const TPackageSigners& ASigners)
        : FFile(AFile), FFileName(AFileName), FSigners(ASigners) {}
    TPackageTrust Result;

  protected:
    void Execute() override { Result = CheckPackageTrust(FFile, FFileName, FSigners); }

  private:
    HANDLE FFile;
    const std::wstring& FFileName;
    const TPackageSigners& FSigners;
  } LThread(AFile, AFileName, ASigners);
  LThread.Start();
  WaitDispatching(LThread.Handle());
  return LThread.Result;
}

// The checks of a package that downloaded without an error. The package is
// held first, so that the file the checks read is the one that runs; then the
// 32-bit check with the server's own error line, the signature, and that it is
// this product's, no older than the installed one. A failure goes into
// AErrorStr; ARefused is set when the package was refused for what it is
// rather than for a download gone wrong, which no antivirus program explains.
void CheckPackage(const std::wstring& AFileName, bool AUpdateMode, TScopedFileHandle& APackage,
                  std::wstring& AErrorStr, bool& ARefused) {
  APackage = HoldPackage(AFileName);
  if (!APackage) Log::w(L"The setup package cannot be held for its checks: %s", {SysErrorMessage(GetLastError())});
  if (!APackage || !TfmBaseMainForm::IsSetupProgram(AFileName)) {
    AErrorStr = L"Unable to download installer.";
    TfmBaseMainForm::ReadServerError(AFileName, AErrorStr);
    return;
  }
  const TPackageTrust LTrust = CheckTrustDispatching(APackage.Get(), AFileName, ProductPackageSigners());
  Log::i(L"Setup package %s: %s", {LTrust.Trusted ? L"trusted" : L"refused", LTrust.Reason});
  if (!LTrust.Trusted) {
    AErrorStr = CUntrustedPackage;
    ARefused = true;
    return;
  }
  const std::wstring LInstalled =
      AUpdateMode ? InstalledProductVersion(MIEnvironment().InnoSetupAppID()) : std::wstring();
  const TPackageProduct LProduct = CheckPackageProduct(AFileName, TRADEWELL_PACKAGE_PRODUCT_NAME, LInstalled);
  Log::i(L"Setup package %s: %s", {LProduct.Accepted ? L"of this product" : L"refused", LProduct.Reason});
  if (!LProduct.Accepted) {
    AErrorStr = CForeignPackage;
    ARefused = true;
  }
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

void TfmBaseMainForm::StartInstalledProduct(const TUnelevatedRoutes& ARoutes) {
  const std::wstring LExe = InstalledProductExe(MIEnvironment().InnoSetupAppID(), ProductExeName());
  if (LExe.empty() || !LongFileExists(LExe)) return;
  // The setup runs elevated; the product the user works in must not. Its own
  // folder keeps the folder the setup was started from (often the downloads)
  // out of its DLL search.
  ShellExecuteUnelevated({LExe, std::wstring(), LExe.substr(0, LExe.find_last_of(L'\\'))}, ARoutes);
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
  bool LRefused = false;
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
    // An update's address was checked before the download; so is every
    // address its answers redirect it to.
    if (FUpdateMode)
      FDownloader->SetRedirectCheck([LServer = MIEnvironment().SetupPackageUrl()](const std::wstring& AToURL) {
        return PackageAddressRefusal(AToURL, LServer);
      });
    FDownloader->StartDownload();
    if (LErrorStr.empty()) CheckPackage(LFileName, FUpdateMode, LPackage, LErrorStr, LRefused);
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
  ReturnToStartPage(LRefused ? LErrorStr : TrimText(LErrorStr) + L"\r\n" + CAntivirusHint);
}

