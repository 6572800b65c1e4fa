#include "MI.InstallSequence.h"

#include <optional>
#include <utility>

#include "KV.GoogleAnalytics.h"
#include "MI.Downloader.h"
#include "MI.Environment.h"
#include "MI.PackageAddress.h"
#include "MI.PackageProduct.h"
#include "MI.PackageTrust.h"
#include "MI.ProductWindow.h"
#include "Q3.Charsets.h"
#include "Q3.Classes.h"
#include "Q3.Logs.h"
#include "Q3.Utils.h"
#include "TradewellSettings.h"
#include "uInstallManager.h"
#include "uLog.h"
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

void ReportEvent(const wchar_t* ALabel) {
  ReportToAnalytics([&](TGoogleAnalyticTracker& ATracker) { ATracker.SendEvent(atMiniInstaller, ALabel); });
}

}  // namespace

TInstallSequence::TInstallSequence(IInstallObserver& AObserver)
    : FObserver(AObserver), FRetryTickInterval(TDownloader::DefaultRetryTickInterval) {}

TInstallSequence::~TInstallSequence() = default;

std::wstring TInstallSequence::MakeTempSetupFileName() {
  // The user's own temporary folder would do for a program that runs with
  // the user's rights; this one runs what it downloads as administrator, so
  // the folder is one that only administrators can touch.
  FPackageFolder = TPackageFolder::Create(*FPackageFolderSystem);
  return FPackageFolder->PackageFileName();
}

bool TInstallSequence::IsSetupProgram(const std::wstring& AFileName) {
  DWORD LBinaryType = 0;
  return GetBinaryTypeW(LongPath(AFileName).c_str(), &LBinaryType) && LBinaryType == SCS_32BIT_BINARY;
}

void TInstallSequence::ReadServerError(const std::wstring& AFileName, std::wstring& AErrorStr) {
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

void TInstallSequence::StartInstalledProduct(const std::wstring& AExeName, const TUnelevatedRoutes& ARoutes) {
  const std::wstring LExe = InstalledProductExe(MIEnvironment().InnoSetupAppID(), AExeName);
  if (LExe.empty() || !LongFileExists(LExe)) return;
  // The setup runs elevated; the product the user works in must not. Its own
  // folder keeps the folder the setup was started from (often the downloads)
  // out of its DLL search.
  ShellExecuteUnelevated({LExe, std::wstring(), LExe.substr(0, LExe.find_last_of(L'\\'))}, ARoutes);
}

void TInstallSequence::Abandon() {
  if (FDownloader) FDownloader->StopDownload();
  ReleasePackage();
}

void TInstallSequence::SetProductToClose(HWND AWindow) {
  FProductWindow = AWindow;
  FProductProcess.Reset();
  DWORD LProcessId = 0;
  if (!AWindow || !GetWindowThreadProcessId(AWindow, &LProcessId)) return;
  FProductProcess.Reset(OpenProcess(SYNCHRONIZE, FALSE, LProcessId));
  if (!FProductProcess)
    Log::w(L"The product's process %u cannot be waited for: %s", {LProcessId, SysErrorMessage(GetLastError())});
}

void TInstallSequence::CloseProduct() {
  const HWND LWindow = std::exchange(FProductWindow, nullptr);
  const TScopedKernelHandle LProcess = std::move(FProductProcess);
  if (!LWindow) return;
  // Once its process has ended, the handle may name another program's window.
  if (LProcess && !IsWorking(LProcess.Get())) {
    Log::i(L"The product has already ended: nothing to close");
    return;
  }
  if (!PostMessageW(LWindow, ProductCloseMessage, 0, 0)) {
    Log::w(L"The product cannot be asked to close: %s", {SysErrorMessage(GetLastError())});
    return;
  }
  Log::i(L"The product was asked to close");
  if (!LProcess) return;
  switch (WaitDispatching(LProcess.Get(), FProductCloseTimeout)) {
    case WAIT_OBJECT_0:
      Log::i(L"The product has closed");
      break;
    case WAIT_TIMEOUT:
      Log::w(L"The product has not closed within %u ms: the setup starts anyway", {FProductCloseTimeout});
      break;
    default:
      Log::w(L"The product's process cannot be waited for: %s", {SysErrorMessage(GetLastError())});
      break;
  }
}

void TInstallSequence::ReleasePackage() noexcept {
  FPackage.Reset();
  FPackageFolder.reset();
}

TInstallOutcome TInstallSequence::Run(const TInstallRequest& ARequest) {
  FRunning = true;
  // Whatever way the run ends, neither the package nor its folder stays, and
  // no warning waits with them still there.
  struct TRunEnd {
    TInstallSequence& Sequence;
    ~TRunEnd() {
      Sequence.FDownloader.reset();
      Sequence.ReleasePackage();
      Sequence.FProductWindow = nullptr;
      Sequence.FProductProcess.Reset();
      Sequence.FRunning = false;
    }
  } LEnd{*this};
  try {
    FObserver.ShowPage(TSequencePage::spDownload);
    return DownloadAndRun(ARequest, MakeTempSetupFileName());
  } catch (const EPackageFolder& E) {
    // A folder that cannot be made safe gets nothing: no download, no setup,
    // and no advice about the antivirus, which has nothing to do with it.
    ReportToAnalytics([&](TGoogleAnalyticTracker& ATracker) { ATracker.SendException(ClassNameOf(E)); });
    return {TInstallResult::irFailed, E.Message()};
  } catch (const Exception& E) {
    // Any other error of a step ends the run as a failure the user is told
    // of, and is reported as the crash it is.
    Log::Exception(E, L"InstallSequence");
    TExceptionHandler::OnException(this, E);
    return {TInstallResult::irFailed, E.Message()};
  }
}

void TInstallSequence::Download(const TInstallRequest& ARequest, const std::wstring& AFileName,
                                std::wstring& AErrorStr) {
  FDownloader = std::make_unique<TDownloader>(ARequest.Url, AFileName);
  FDownloader->SetRetryTimeout(30)
      .SetRetryTickInterval(FRetryTickInterval)
      .SetProgressCallback([this](TObject* ASender, int64_t ATotal, int64_t AReaded) {
        auto* LDownloader = dynamic_cast<TDownloader*>(ASender);
        if (AReaded == -1)
          FObserver.ShowRetrySeconds(LDownloader ? LDownloader->GetRetryTimeout() - LDownloader->GetRetryIndex() : 0);
        else
          FObserver.ShowProgress(ATotal, AReaded);
      })
      .SetErrorStr(&AErrorStr)
      .SetCancelBtn(ARequest.CancelButton)
      .SetCancelMarqBtn(ARequest.CancelMarqButton);
  // An update's address was checked before the download; so is every
  // address its answers redirect it to.
  if (ARequest.UpdateMode)
    FDownloader->SetRedirectCheck([LServer = MIEnvironment().SetupPackageUrl()](const std::wstring& AToURL) {
      return PackageAddressRefusal(AToURL, LServer);
    });
  FDownloader->StartDownload();
  FDownloader.reset();
}

// The checks of a package that downloaded without an error. The package is
// held first, so that the file the checks read is the one that runs; then the
// 32-bit check with the server's own error line, the signature, and that it is
// this product's, no older than the installed one. A failure goes into
// AErrorStr; ARefused is set when the package was refused for what it is
// rather than for a download gone wrong, which no antivirus program explains.
void TInstallSequence::CheckPackage(const TInstallRequest& ARequest, const std::wstring& AFileName,
                                    std::wstring& AErrorStr, bool& ARefused) {
  FPackage = HoldPackage(AFileName);
  if (!FPackage) Log::w(L"The setup package cannot be held for its checks: %s", {SysErrorMessage(GetLastError())});
  if (!FPackage || !IsSetupProgram(AFileName)) {
    AErrorStr = L"Unable to download installer.";
    ReadServerError(AFileName, AErrorStr);
    return;
  }
  const TPackageTrust LTrust = CheckTrustDispatching(FPackage.Get(), AFileName, ProductPackageSigners());
  Log::i(L"Setup package %s: %s", {LTrust.Trusted ? L"trusted" : L"refused", LTrust.Reason});
  if (!LTrust.Trusted) {
    AErrorStr = CUntrustedPackage;
    ARefused = true;
    return;
  }
  const std::wstring LInstalled =
      ARequest.UpdateMode ? InstalledProductVersion(MIEnvironment().InnoSetupAppID()) : std::wstring();
  const TPackageProduct LProduct = CheckPackageProduct(AFileName, TRADEWELL_PACKAGE_PRODUCT_NAME, LInstalled);
  Log::i(L"Setup package %s: %s", {LProduct.Accepted ? L"of this product" : L"refused", LProduct.Reason});
  if (!LProduct.Accepted) {
    AErrorStr = CForeignPackage;
    ARefused = true;
  }
}

TInstallOutcome TInstallSequence::DownloadAndRun(const TInstallRequest& ARequest, const std::wstring& AFileName) {
  std::wstring LErrorStr;
  bool LRefused = false;
  FObserver.ShowText(L"Downloading");
  Download(ARequest, AFileName, LErrorStr);
  if (LErrorStr.empty() && !FObserver.CancelRequested()) CheckPackage(ARequest, AFileName, LErrorStr, LRefused);
  if (FObserver.CancelRequested()) return {TInstallResult::irCancelled, std::wstring()};
  if (TrimText(LErrorStr).empty()) return Install(ARequest, AFileName);
  ReleasePackage();
  ReportEvent(L"User_downloaded_KV_fail");
  return {TInstallResult::irFailed, LRefused ? LErrorStr : TrimText(LErrorStr) + L"\r\n" + CAntivirusHint};
}

TInstallOutcome TInstallSequence::Install(const TInstallRequest& ARequest, const std::wstring& AFileName) {
  ReportEvent(ARequest.UpdateMode ? L"User_updated_KV_success" : L"User_downloaded_KV_success");
  FObserver.ShowText(L"Installing");
  FObserver.ShowPage(TSequencePage::spInstall);
  CloseProduct();
  if (FBeforeSetupStart) FBeforeSetupStart(AFileName);
  std::wstring LErrorStr;
  const bool LInstalled = RunSetupSilently(AFileName, &LErrorStr, PackageFolderOf(AFileName));
  if (LInstalled) StartInstalledProduct(ARequest.ProductExeName, *FRoutes);
  ReleasePackage();
  if (LInstalled) return {TInstallResult::irInstalled, std::wstring()};
  return {TInstallResult::irFailed, LErrorStr};
}
