// The download worker of the downloader: the attempts, the target file and
// the resume, on the worker thread.
#include "MI.Downloader.h"

#include <algorithm>
#include <utility>

#include "KV.GoogleAnalytics.h"
#include "MI.PackageFolder.h"
#include "Q3.HTTPRange.h"
#include "Q3.Utils.h"

namespace {

bool SystemWriteFile(HANDLE AFile, const char* AData, DWORD ACount, DWORD& AWritten) {
  return ::WriteFile(AFile, AData, ACount, &AWritten, nullptr) != FALSE;
}

bool SystemFreeSpace(const std::wstring& AFolder, int64_t& AFree) {
  ULARGE_INTEGER LFree{};
  if (!GetDiskFreeSpaceExW((AFolder + L"\\").c_str(), &LFree, nullptr, nullptr)) return false;
  AFree = static_cast<int64_t>(LFree.QuadPart);
  return true;
}

// The target file is opened as itself: a link put in its place is written,
// replaced or deleted, never what it leads to.
constexpr DWORD CTargetFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

} // namespace

// ---------------------------------------------------------------------------
// TDownloadThread

bool TDownloadThread::IsPressed(const TButton* AButton) noexcept {
  if (!AButton) return false;
  const TModalResult LResult = AButton->ModalResult();
  return LResult == mrCancel || LResult == mrAbort;
}

TDownloadThread::TDownloadThread(std::wstring AUrl, std::wstring AFileName)
    : FUrl(std::move(AUrl)),
      FFileName(std::move(AFileName)),
      FWriteFile(&SystemWriteFile),
      FFreeSpace(&SystemFreeSpace),
      FWakeEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!FWakeEvent) RaiseLastOSError();
}

TDownloadThread::~TDownloadThread() {
  if (!FIsKilled.load() && !FExceptionClass.empty()) ReportToAnalytics([&](TGoogleAnalyticTracker& ATracker) { ATracker.SendException(FExceptionClass); });
}

TDownloadThread* TDownloadThread::SetOnErrorCallback(TDownloadNotifyEvent AOnErrorCallback) {
  FOnErrorCallback = std::move(AOnErrorCallback);
  return this;
}

TDownloadThread* TDownloadThread::SetOnResumeCallback(TDownloadNotifyEvent AOnResumeCallback) {
  FOnResumeCallback = std::move(AOnResumeCallback);
  return this;
}

TDownloadThread* TDownloadThread::SetProgressCallback(TOnProgressEvent ACallback) {
  FProgressCallback = std::move(ACallback);
  return this;
}

TDownloadThread* TDownloadThread::SetCancelBtn(TButton* AButton) {
  FCancelBtn = AButton;
  return this;
}

TDownloadThread* TDownloadThread::SetCancelMarqBtn(TButton* AButton) {
  FCancelMarqBtn = AButton;
  return this;
}

TDownloadThread* TDownloadThread::SetErrorStr(std::wstring* APointer) {
  FErrorStr = APointer;
  return this;
}

TDownloadThread* TDownloadThread::SetOnTerminateCallback(TDownloadNotifyEvent AOnTerminateCallback) {
  FOnTerminateCallback = std::move(AOnTerminateCallback);
  return this;
}

TDownloadThread* TDownloadThread::SetProgressInterval(DWORD AMilliseconds) {
  FProgressInterval = AMilliseconds;
  return this;
}

TDownloadThread* TDownloadThread::SetRetryPause(DWORD AMilliseconds) {
  FRetryPause = AMilliseconds;
  return this;
}

TDownloadThread* TDownloadThread::SetWriteFile(TWriteFileEvent AWriteFile) {
  FWriteFile = AWriteFile ? std::move(AWriteFile) : TWriteFileEvent(&SystemWriteFile);
  return this;
}

TDownloadThread* TDownloadThread::SetMaxSize(int64_t AMaxSize) {
  FMaxSize = AMaxSize;
  return this;
}

TDownloadThread* TDownloadThread::SetFreeSpace(TFreeSpaceEvent AFreeSpace) {
  FFreeSpace = AFreeSpace ? std::move(AFreeSpace) : TFreeSpaceEvent(&SystemFreeSpace);
  return this;
}

TDownloadThread* TDownloadThread::SetRedirectCheck(TRedirectCheck ACheck) {
  FRedirectCheck = std::move(ACheck);
  return this;
}

void TDownloadThread::Kill(bool AIsNeedDeleteFile) {
  FIsKilled.store(true);
  Terminate();
  // Under Wine a call blocked in the transfer does not return on the abort; the
  // file hand-over below does not wait for it.
  AbortTransfer();
  if (AIsNeedDeleteFile) {
    std::lock_guard<std::mutex> LLock(FFileLock);
    FFileStream.Reset();
    DeleteWithoutFollowing(FFileName);
  }
}

void TDownloadThread::TerminatedSet() {
  TThread::TerminatedSet();
  SetEvent(FWakeEvent.Get());
}

void TDownloadThread::Execute() {
  try {
    RunAttempts();
  } catch (...) {
    ReleaseAttempt();
    NotifyTerminated();
    throw;
  }
  NotifyTerminated();
}

void TDownloadThread::RunAttempts() {
  while (!Terminated()) {
    if (!PrepareAttempt()) break;
    const DWORD LAttemptStart = GetTickCount();
    bool LAnswered = false;
    try {
      const TReceiveSink LSink = [this](const char* AData, size_t ACount) { WriteData(AData, ACount); };
      // The rest is asked of the address that sent the first part: its
      // validator belongs to that answer, and the setup address may be a
      // script that answers a POST only or redirects to a link of its own.
      if (FResuming)
        FHttpRequest->Execute(L"GET", FResume.URL,
                              {{L"Range", RangeFrom(FBodyOffset)}, {L"If-Range", FResume.Validator}}, {}, LSink);
      else
        FHttpRequest->PostEmptyForm(FUrl, LSink);
      LAnswered = true;
    } catch (const Exception& E) {
      FLastTickCount = 0;
      if (!FIsKilled.load() && FPermanentFailure) {
        // Our own disk or the package itself, not the network: another
        // attempt would fail the same way, and a retry window would only hide
        // the reason.
        if (FErrorStr) *FErrorStr = E.Message();
        FExceptionClass = ClassNameOf(E);
        break;
      }
      if (!FIsKilled.load()) RecordFailure(E);
    }
    FLastTickCount = 0;
    if (LAnswered && !FIsKilled.load()) {
      try {
        if (CompleteAttempt()) break;
      } catch (const Exception& E) {
        RecordFailure(E);
      }
    }
    ReleaseAttempt();
    PauseAfterFailure(LAttemptStart);
  }
  ReleaseAttempt();
}

void TDownloadThread::PauseAfterFailure(DWORD AAttemptStart) {
  // Unsigned difference: a wrap of the tick counter does not stretch the pause.
  const DWORD LElapsed = GetTickCount() - AAttemptStart;
  if (Terminated() || LElapsed >= FRetryPause) return;
  if (WaitForSingleObject(FWakeEvent.Get(), FRetryPause - LElapsed) == WAIT_FAILED) RaiseLastOSError();
}

bool TDownloadThread::PrepareAttempt() {
  ReleaseAttempt();
  auto LClient = std::make_unique<THTTPClient>();
  LClient->SetConnectionTimeout(RequestTimeout)
      .SetResponseTimeout(RequestTimeout)
      .SetResponseCallback([this](const THTTPResponse& AResponse) { AcceptAnswer(AResponse); })
      .SetReceiveDataCallback([this](int64_t AContentLength, int64_t AReadCount, bool& AAbort) {
        ReceiveData(FBodyTotal >= 0 ? FBodyTotal : AContentLength, FBodyOffset + AReadCount, AAbort);
      });
  if (FRedirectCheck)
    LClient->SetRedirectCheck([this](const std::wstring& AToURL) {
      std::wstring LRefusal = FRedirectCheck(AToURL);
      if (!LRefusal.empty()) FPermanentFailure = true;
      return LRefusal;
    });
  {
    // A kill with deletion may already have removed the file: create nothing then.
    std::lock_guard<std::mutex> LLock(FFileLock);
    if (FIsKilled.load()) return false;
    FBodyOffset = 0;
    FBodyTotal = -1;
    FResuming = !FResume.Validator.empty() && OpenHeldPart();
    if (!FResuming) {
      FResume = TResumePoint();
      CreateTarget();
    }
  }
  std::lock_guard<std::mutex> LLock(FClientLock);
  FHttpRequest = std::move(LClient);
  // A kill between the check above and here found no client to abort.
  if (FIsKilled.load()) FHttpRequest->Abort();
  return true;
}

bool TDownloadThread::OpenHeldPart() {
  FFileStream.Reset(
      CreateFileW(LongPath(FFileName).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, CTargetFlags, nullptr));
  // Without the held part there is nothing to continue: the attempt starts over.
  if (!FFileStream) return false;
  LARGE_INTEGER LSize{};
  if (!GetFileSizeEx(FFileStream.Get(), &LSize)) RaiseLastOSError();
  if (LSize.QuadPart <= 0 || LSize.QuadPart >= FResume.CompleteLength) {
    FFileStream.Reset();
    return false;
  }
  const LARGE_INTEGER LNoMove{};
  if (!SetFilePointerEx(FFileStream.Get(), LNoMove, nullptr, FILE_END)) RaiseLastOSError();
  FBodyOffset = LSize.QuadPart;
  return true;
}

void TDownloadThread::CreateTarget() {
  DeleteWithoutFollowing(FFileName);
  // A new file rather than a truncated one: ext4 (Wine's disks on Linux)
  // writes a truncated and rewritten file back in full when it is closed, a
  // few per cent of the download's time for a large package.
  FFileStream.Reset(
      CreateFileW(LongPath(FFileName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, CTargetFlags, nullptr));
  if (!FFileStream && GetLastError() == ERROR_FILE_EXISTS)
    FFileStream.Reset(
        CreateFileW(LongPath(FFileName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, CTargetFlags, nullptr));
  if (!FFileStream) RaiseLastOSError();
}

void TDownloadThread::AcceptAnswer(const THTTPResponse& AResponse) {
  FAnswerWritten = 0;
  if (FResuming && AResponse.StatusCode == 206) {
    const std::optional<TContentRange> LRange = ParseContentRange(AResponse.HeaderValue(L"Content-Range"));
    if (LRange && LRange->First == FBodyOffset && LRange->Last == FResume.CompleteLength - 1 &&
        LRange->CompleteLength == FResume.CompleteLength) {
      FBodyTotal = FResume.CompleteLength;
      CheckRoom(FBodyTotal, FBodyTotal - FBodyOffset);
      return;
    }
  }
  if (FResuming && AResponse.StatusCode != 200) {
    FResume = TResumePoint();
    const std::wstring LRange = AResponse.HeaderValue(L"Content-Range");
    throw EDownloadNotResumed(Format(L"The server did not send the rest of the package (status %d%s)",
                                     {AResponse.StatusCode, LRange.empty() ? LRange : L", " + LRange}));
  }
  if (FResuming) RestartFile();
  FBodyOffset = 0;
  FResume = TResumePoint();
  CheckRoom(AResponse.ContentLength, AResponse.ContentLength);
  // Only a whole package of known length can be continued later: the rest
  // must end exactly where the announced length says.
  if (AResponse.StatusCode == 200 && AResponse.ContentLength > 0)
    if (std::wstring LValidator = IfRangeValidator(AResponse); !LValidator.empty())
      FResume = TResumePoint{AResponse.URL, std::move(LValidator), AResponse.ContentLength};
}

void TDownloadThread::CheckRoom(int64_t ALength, int64_t AToWrite) {
  if (ALength > FMaxSize) {
    FPermanentFailure = true;
    throw EPackageTooLarge(Format(L"The setup package is %d bytes, more than the %d bytes the installer accepts.",
                                  {ALength, FMaxSize}));
  }
  int64_t LFree = 0;
  if (AToWrite > 0 && FFreeSpace(PackageFolderOf(FFileName), LFree) && LFree < AToWrite) {
    FPermanentFailure = true;
    throw ENotEnoughSpace(
        Format(L"The disk has too little free space for the setup package: it needs %d bytes, and %d bytes are free.",
               {AToWrite, LFree}));
  }
}

void TDownloadThread::RestartFile() {
  std::lock_guard<std::mutex> LLock(FFileLock);
  // Killed with deletion: the worker writes nothing any more.
  if (!FFileStream) return;
  const LARGE_INTEGER LStart{};
  if (!SetFilePointerEx(FFileStream.Get(), LStart, nullptr, FILE_BEGIN) || !SetEndOfFile(FFileStream.Get()))
    RaiseLastOSError();
}

void TDownloadThread::ReleaseAttempt() {
  std::unique_ptr<THTTPClient> LClient;
  {
    std::lock_guard<std::mutex> LLock(FClientLock);
    LClient = std::move(FHttpRequest);
  }
  LClient.reset();
  std::lock_guard<std::mutex> LLock(FFileLock);
  FFileStream.Reset();
}

void TDownloadThread::RecordFailure(const Exception& AError) {
  if (FErrorStr) *FErrorStr = AError.Message();
  FExceptionClass = ClassNameOf(AError);
  if (FOnErrorCallback) Synchronize([this] { FOnErrorCallback(this); });
}

bool TDownloadThread::CompleteAttempt() {
  int64_t LSize = 0;
  {
    std::lock_guard<std::mutex> LLock(FFileLock);
    if (FIsKilled.load() || !FFileStream) return false;
    LARGE_INTEGER LFileSize{};
    if (!GetFileSizeEx(FFileStream.Get(), &LFileSize)) RaiseLastOSError();
    LSize = LFileSize.QuadPart;
  }
  // A part sent without a length of its own has nothing else to be checked by.
  if (FBodyTotal >= 0 && LSize != FBodyTotal)
    throw ENetHTTPClientException(ERROR_WINHTTP_CONNECTION_ERROR,
                                  Format(L"The transfer ended after %d of %d bytes (error %d)",
                                         {LSize, FBodyTotal, ERROR_WINHTTP_CONNECTION_ERROR}));
  if (FErrorStr) FErrorStr->clear();
  FExceptionClass.clear();
  bool LAbort = false;
  ReceiveData(LSize, LSize, LAbort);
  return true;
}

void TDownloadThread::WriteData(const char* AData, size_t ACount) {
  std::lock_guard<std::mutex> LLock(FFileLock);
  if (FIsKilled.load() || !FFileStream) return;
  if (FBodyOffset + FAnswerWritten + static_cast<int64_t>(ACount) > FMaxSize) {
    FPermanentFailure = true;
    throw EPackageTooLarge(
        Format(L"The setup package is larger than the %d bytes the installer accepts.", {FMaxSize}));
  }
  FAnswerWritten += static_cast<int64_t>(ACount);
  while (ACount > 0) {
    DWORD LWritten = 0;
    const auto LPiece = static_cast<DWORD>(std::min<size_t>(ACount, 1u << 30));
    if (!FWriteFile(FFileStream.Get(), AData, LPiece, LWritten)) {
      const DWORD LCode = GetLastError();
      FPermanentFailure = true;
      // Worded like the client's failures: the system's text and the code.
      throw EOSError(LCode, Format(L"%s (error %d)", {SysErrorMessage(LCode), static_cast<int>(LCode)}));
    }
    AData += LWritten;
    ACount -= LWritten;
  }
}

void TDownloadThread::ReceiveData(int64_t AContentLength, int64_t AReadCount, bool& AAbort) {
  if (!FProgressCallback) return;
  const DWORD LNow = GetTickCount();
  // Unsigned difference: a wrap of the tick counter does not hold reports back.
  if (FLastTickCount != 0 && LNow - FLastTickCount < FProgressInterval) return;
  FLastTickCount = LNow;
  if (!Terminated()) {
    try {
      if (IsPressed(FCancelBtn) || IsPressed(FCancelMarqBtn)) {
        FIsKilled.store(true);
        AAbort = true;
        AbortTransfer();
        Terminate();
      }
    } catch (const Exception& E) {
      ReportToAnalytics([&](TGoogleAnalyticTracker& ATracker) { ATracker.SendException(ClassNameOf(E)); });
    }
  }
  // Reported even right after a cancel: the receiver sees where the download stopped.
  FTotalSize = AContentLength;
  FReadedSize = AReadCount;
  if (FOnResumeCallback) Synchronize([this] { FOnResumeCallback(this); });
  Synchronize([this] { FProgressCallback(this, FTotalSize, FReadedSize); });
}

void TDownloadThread::AbortTransfer() noexcept {
  std::lock_guard<std::mutex> LLock(FClientLock);
  if (FHttpRequest) FHttpRequest->Abort();
}

void TDownloadThread::NotifyTerminated() noexcept {
  if (!FOnTerminateCallback) return;
  try {
    Synchronize([this] { FOnTerminateCallback(this); });
  } catch (...) {
    // The worker ends all the same; an interface thread that no longer serves
    // calls has no use for the notice.
  }
}
