// The downloader on the interface thread: the worker's owner, the retry
// window and its timer.
#include "MI.Downloader.h"

#include <algorithm>
#include <utility>

// ---------------------------------------------------------------------------
// TDownloader

TDownloader::TDownloader(std::wstring AUrl, std::wstring AFileName)
    : FUrl(std::move(AUrl)),
      FFileName(std::move(AFileName)),
      FRetryTimer([this] { RetryTick(); }, DefaultRetryTickInterval),
      FLink(std::make_shared<TLink>(TLink{this})) {}

TDownloader::~TDownloader() {
  FRetryTimer.SetEnabled(false);
  FLink->Downloader = nullptr;
  if (FDownloadThread && !FDownloadThread->IsKilled()) FDownloadThread->Kill(false);
}

TDownloader& TDownloader::SetRetryTimeout(int32_t ARetryTimeout) {
  FRetryCount = std::max<int32_t>(ARetryTimeout, 1);
  return *this;
}

TDownloader& TDownloader::SetProgressCallback(TOnProgressEvent ACallback) {
  FProgressCallback = std::move(ACallback);
  return *this;
}

TDownloader& TDownloader::SetCancelBtn(TButton* AButton) {
  FCancelBtn = AButton;
  return *this;
}

TDownloader& TDownloader::SetCancelMarqBtn(TButton* AButton) {
  FCancelMarqBtn = AButton;
  return *this;
}

TDownloader& TDownloader::SetErrorStr(std::wstring* APointer) {
  FErrorStr = APointer;
  return *this;
}

TDownloader& TDownloader::SetRetryTickInterval(UINT AMilliseconds) {
  FRetryTimer.SetInterval(AMilliseconds);
  return *this;
}

TDownloader& TDownloader::SetProgressInterval(DWORD AMilliseconds) {
  FProgressInterval = AMilliseconds;
  return *this;
}

TDownloader& TDownloader::SetWriteFile(TWriteFileEvent AWriteFile) {
  FWriteFile = std::move(AWriteFile);
  return *this;
}

TDownloader& TDownloader::SetMaxSize(int64_t AMaxSize) {
  FMaxSize = AMaxSize;
  return *this;
}

TDownloader& TDownloader::SetFreeSpace(TFreeSpaceEvent AFreeSpace) {
  FFreeSpace = std::move(AFreeSpace);
  return *this;
}

TDownloader& TDownloader::SetRedirectCheck(TRedirectCheck ACheck) {
  FRedirectCheck = std::move(ACheck);
  return *this;
}

void TDownloader::StartDownload() {
  // The worker reaches the downloader only through the link, and only on the
  // interface thread.
  std::shared_ptr<TLink> LLink = FLink;
  auto LWorker = std::make_unique<TDownloadThread>(FUrl, FFileName);
  LWorker
      ->SetOnErrorCallback([LLink](TObject*) {
        if (LLink->Downloader) LLink->Downloader->ErrorHandler();
      })
      ->SetOnResumeCallback([LLink](TObject*) {
        if (LLink->Downloader) LLink->Downloader->ResumeHandler();
      })
      ->SetProgressCallback([LLink](TObject*, int64_t ATotalSize, int64_t AReaded) {
        if (LLink->Downloader) LLink->Downloader->ProgressRelay(ATotalSize, AReaded);
      })
      ->SetCancelBtn(FCancelBtn)
      ->SetCancelMarqBtn(FCancelMarqBtn)
      ->SetErrorStr(FErrorStr)
      ->SetOnTerminateCallback([LLink](TObject*) {
        // From here on the worker may be gone: nothing may kill it any more.
        if (LLink->Downloader) LLink->Downloader->FDownloadThread = nullptr;
      })
      ->SetProgressInterval(FProgressInterval)
      // One attempt per tick of the window at most.
      ->SetRetryPause(FRetryTimer.Interval())
      ->SetWriteFile(FWriteFile)
      ->SetMaxSize(FMaxSize)
      ->SetFreeSpace(FFreeSpace)
      ->SetRedirectCheck(FRedirectCheck);
  LWorker->SetFreeOnTerminate(true);
  FRetryWindows = 0;
  // Stays valid after the worker released itself; signalled when its thread ends.
  TScopedKernelHandle LHandle = LWorker->DuplicateHandle();
  LWorker->Start();
  FDownloadThread = LWorker.release();
  WaitDispatching(LHandle.Get());
  if (!LLink->Downloader) return;
  FDownloadThread = nullptr;
  // A window still open belongs to the worker that just ended.
  FRetryTimer.SetEnabled(false);
}

void TDownloader::StopDownload() {
  FRetryTimer.SetEnabled(false);
  if (FDownloadThread) FDownloadThread->Kill(true);
}

void TDownloader::ErrorHandler() {
  // The worker reports a failure and waits for this handler; a tick that ran
  // in between may have ended the window and killed the worker, whose last
  // failure must not open a new one.
  if (FDownloadThread && FDownloadThread->IsKilled()) return;
  // A failure inside a running window does not extend it.
  if (FRetryTimer.Enabled()) return;
  if (FRetryWindows > MaxRetryRenewals) {
    // The slot keeps this failure's text for the caller.
    if (FDownloadThread) FDownloadThread->Kill(false);
    return;
  }
  ++FRetryWindows;
  FRetryTimer.SetEnabled(true);
}

void TDownloader::ResumeHandler() {
  FRetryIndex = 0;
  if (FRetryTimer.Enabled()) FRetryTimer.SetEnabled(false);
}

void TDownloader::ProgressRelay(int64_t ATotalSize, int64_t AReaded) {
  if (FProgressCallback) FProgressCallback(this, ATotalSize, AReaded);
}

bool TDownloader::IsCancelPressed() const noexcept {
  return TDownloadThread::IsPressed(FCancelBtn) || TDownloadThread::IsPressed(FCancelMarqBtn);
}

void TDownloader::RetryTick() {
  if (IsCancelPressed()) {
    // No data flows, so no report of the worker would see the cancel.
    FRetryTimer.SetEnabled(false);
    if (FDownloadThread) FDownloadThread->Kill(false);
    return;
  }
  std::shared_ptr<TLink> LLink = FLink;
  ProgressRelay(-1, -1);
  // The receiver may have released the downloader.
  if (!LLink->Downloader) return;
  ++FRetryIndex;
  if (FRetryIndex > FRetryCount) {
    FRetryTimer.SetEnabled(false);
    if (FDownloadThread) FDownloadThread->Kill(false);
  }
}
