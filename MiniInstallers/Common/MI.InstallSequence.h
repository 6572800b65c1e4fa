#pragma once
// The install and update sequence: the package downloaded into a private
// folder (with its retry window), the server's error line, the 32-bit check,
// the signature and product checks, an update's request to the running product
// to close, the silent setup, the start of the installed product and the
// reports. It knows no window: what the user should see goes to an observer,
// and the sequence ends with an outcome for its caller. Interface thread: the
// download and the setup run on workers while the waits dispatch the thread's
// messages, so the observer's window goes on.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "MI.PackageFolder.h"
#include "Q3.Shell.h"

class TButton;
class TDownloader;

// What the user should see of the sequence at a moment.
enum class TSequencePage {
  // The download starts: the banners rotate and the progress page shows, its
  // bar empty and both Cancel buttons there.
  spDownload,
  // The setup runs: the indeterminate page without its Cancel button.
  spInstall,
};

// Where the sequence reports. Interface thread, called from inside Run.
class IInstallObserver {
public:
  virtual void ShowPage(TSequencePage APage) = 0;
  // The text above the progress bars.
  virtual void ShowText(const std::wstring& AText) = 0;
  // Data came: Readed bytes of TotalSize (-1 when the server sent no size).
  virtual void ShowProgress(int64_t TotalSize, int64_t Readed) = 0;
  // A retry window runs, with ASeconds left of it.
  virtual void ShowRetrySeconds(int ASeconds) = 0;
  // True once the user has cancelled the download.
  virtual bool CancelRequested() = 0;

protected:
  ~IInstallObserver() = default;
};

// How a sequence ended.
enum class TInstallResult {
  // The setup ran (any exit code counts) and the installed product was
  // started if it was found: the program ends.
  irInstalled,
  // The user cancelled the download: the program ends without a question.
  irCancelled,
  // Nothing was installed; Message is the warning for the user.
  irFailed,
};

struct TInstallOutcome {
  TInstallResult Result;
  std::wstring Message;
};

// What one run installs.
struct TInstallRequest {
  // The package's address.
  std::wstring Url;
  // An update: every address the download is redirected to must be the
  // publisher's server, the installed version is the oldest accepted, and
  // the reports carry the update's labels.
  bool UpdateMode = false;
  // The Cancel buttons whose modal results stop the download (both null: the
  // download cannot be cancelled); borrowed for the run.
  TButton* CancelButton = nullptr;
  TButton* CancelMarqButton = nullptr;
  // The installed product's executable name, in the folder its uninstall key names.
  std::wstring ProductExeName;
};

class TInstallSequence {
public:
  // AObserver is borrowed and must outlive the sequence.
  explicit TInstallSequence(IInstallObserver& AObserver);
  ~TInstallSequence();
  TInstallSequence(const TInstallSequence&) = delete;
  TInstallSequence& operator=(const TInstallSequence&) = delete;

  // Runs the whole sequence for ARequest and returns how it ended. The
  // package and its folder are gone when it returns, whatever the way; an
  // error of any step is an irFailed outcome with the error's message.
  TInstallOutcome Run(const TInstallRequest& ARequest);
  // True while Run runs.
  bool Running() const noexcept { return FRunning; }
  // The program ends in the middle of Run: a download stops and deletes its
  // partial file, and the package folder goes. A setup already started runs
  // on and keeps its file.
  void Abandon();

  // A fresh package path "kv_<hex>\kv_<hex>.exe" in the system's temporary
  // folder: the folder is created for administrators only, held and checked
  // (TPackageFolder, kept until the run ends, which deletes both); the file is
  // not created. Raises EPackageFolder with a sentence for the user when the
  // folder cannot be made, held or trusted.
  std::wstring MakeTempSetupFileName();
  // The running product's main window that the next run asks to close
  // (ProductCloseMessage), already found to be one (IsProductMainWindow): once
  // its package has passed every check, and never when the download fails, is
  // refused or is cancelled. The setup then starts when the window's process
  // has ended, or after ProductCloseTimeout, whichever comes first (the setup
  // closes what is left); the install page shows meanwhile and messages are
  // dispatched. Null: nothing is asked. The run forgets the window, whatever
  // its end.
  void SetProductToClose(HWND AWindow);
  // The request the installed product closes on (WM_USER + 197).
  static constexpr UINT ProductCloseMessage = WM_USER + 197;
  // How long the setup waits for the product's process to end, in ms.
  static constexpr DWORD DefaultProductCloseTimeout = 30000;

  // Any thread. True when AFileName is a 32-bit Windows program, the only kind
  // of package the sequence runs; false for any other file, or one that
  // cannot be read.
  static bool IsSetupProgram(const std::wstring& AFileName);
  // Any thread. Replaces AErrorStr (the caller's slot) with the server's own
  // error text when the first line of AFileName is "error|<text>|";
  // otherwise, and on any error while reading, AErrorStr stays as it is.
  static void ReadServerError(const std::wstring& AFileName, std::wstring& AErrorStr);
  // Starts the installed product AExeName found through its uninstall key, if
  // it is there, in its own folder and with the desktop user's rights
  // (ShellExecuteUnelevated through ARoutes), and lets it run; never with the
  // setup's rights. Reports only to the log.
  static void StartInstalledProduct(const std::wstring& AExeName, const TUnelevatedRoutes& ARoutes);

  // Test seams; the product keeps the defaults. The retry tick of the
  // downloaders (TDownloader::DefaultRetryTickInterval).
  void SetRetryTickInterval(UINT AMilliseconds) noexcept { FRetryTickInterval = AMilliseconds; }
  // The wait for the product's process (DefaultProductCloseTimeout).
  void SetProductCloseTimeout(DWORD AMilliseconds) noexcept { FProductCloseTimeout = AMilliseconds; }
  // Runs with the package path once the package has passed its checks, just
  // before its setup starts.
  void SetBeforeSetupStart(std::function<void(const std::wstring& AFileName)> AHook) {
    FBeforeSetupStart = std::move(AHook);
  }
  // What package folders are made, held and checked with (borrowed; it
  // outlives the sequence).
  void SetPackageFolderSystem(TPackageFolderSystem& ASystem) noexcept { FPackageFolderSystem = &ASystem; }
  // How the installed product is started (borrowed; it outlives the sequence).
  void SetRoutes(const TUnelevatedRoutes& ARoutes) noexcept { FRoutes = &ARoutes; }

private:
  // The download into FileName; its failure text goes into AErrorStr.
  void Download(const TInstallRequest& ARequest, const std::wstring& AFileName, std::wstring& AErrorStr);
  // The package's checks after a download without an error; see the .cpp.
  void CheckPackage(const TInstallRequest& ARequest, const std::wstring& AFileName, std::wstring& AErrorStr,
                    bool& ARefused);
  // The steps from the package path on; Run wraps them.
  TInstallOutcome DownloadAndRun(const TInstallRequest& ARequest, const std::wstring& AFileName);
  TInstallOutcome Install(const TInstallRequest& ARequest, const std::wstring& AFileName);
  // Asks the product of SetProductToClose to close and waits for its process.
  void CloseProduct();
  void ReleasePackage() noexcept;

  IInstallObserver& FObserver;
  bool FRunning = false;
  std::unique_ptr<TDownloader> FDownloader;
  std::unique_ptr<TPackageFolder> FPackageFolder;
  // The package from its checks until its setup has ended: held, so the file
  // the checks read is the one that runs.
  TScopedFileHandle FPackage;
  TPackageFolderSystem* FPackageFolderSystem = &TPackageFolderSystem::Windows();
  const TUnelevatedRoutes* FRoutes = &SystemUnelevatedRoutes();
  UINT FRetryTickInterval;
  DWORD FProductCloseTimeout = DefaultProductCloseTimeout;
  // The product to close and its process, opened when the window was given so
  // that its end is seen even before the request is posted.
  HWND FProductWindow = nullptr;
  TScopedKernelHandle FProductProcess;
  std::function<void(const std::wstring&)> FBeforeSetupStart;
};
