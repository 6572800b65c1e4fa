#pragma once
// The setup package download: a worker thread that repeats attempts until one
// completes or it is stopped, and the controller the wizard uses, which runs the
// worker, relays its progress, runs the one-second retry window and keeps the
// interface thread dispatching messages until the worker has ended.

#include <windows.h>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Q3.Classes.h"
#include "Q3.Controls.h"
#include "Q3.Handles.h"
#include "Q3.HTTPClient.h"
#include "Q3.SysUtils.h"
#include "Q3.Timer.h"

// Progress of a download, always received on the interface thread. ATotalSize is
// the announced length or -1 when none is known; (-1, -1) is a retry tick; after
// completion both equal the size of the written file. ASender is the reporting
// object (the TDownloader for a downloader's reports); it is not owned.
using TOnProgressEvent = std::function<void(TObject* ASender, int64_t ATotalSize, int64_t AReaded)>;
// A notification that carries only its sender (the worker); runs on the interface thread.
using TDownloadNotifyEvent = std::function<void(TObject* ASender)>;
// An attempt that asked for the rest of the package got another answer than
// that rest or the whole package again (Content-Range, status); the next
// attempt starts over.
Q3_DECLARE_EXCEPTION(EDownloadNotResumed, Exception);
// The package is larger than the downloader accepts (announced or sent).
Q3_DECLARE_EXCEPTION(EPackageTooLarge, Exception);
// The package's announced length does not fit in the free space of the disk
// that holds the target file.
Q3_DECLARE_EXCEPTION(ENotEnoughSpace, Exception);

// Writes a piece of the body to the open target file, as WriteFile does: false
// with the reason in GetLastError when the write failed. Worker thread.
using TWriteFileEvent = std::function<bool(HANDLE AFile, const char* AData, DWORD ACount, DWORD& AWritten)>;
// The bytes free for this process on the disk of the folder AFolder, as
// GetDiskFreeSpaceExW tells them: false, with nothing in AFree, when the
// system cannot tell. Worker thread.
using TFreeSpaceEvent = std::function<bool(const std::wstring& AFolder, int64_t& AFree)>;
// Why a redirect to the absolute address AToURL is not followed, in words for
// the user; empty to follow it. Called on the download worker.
using TRedirectCheck = std::function<std::wstring(const std::wstring& AToURL)>;

// ---------------------------------------------------------------------------
// TDownloadThread

// The download worker. Created suspended; the creator sets the callbacks and the
// other values before Start and never afterwards. An attempt posts the address
// (an empty URL-encoded form) and streams the answer's body into a freshly created
// target file. When an attempt breaks after part of a 200 answer arrived that
// announced its length and carried a validator a client may send in If-Range,
// the next attempt asks the address that gave the answer for the rest instead:
// a GET with "Range: bytes=<held>-" and that validator in If-Range. A 206 for
// exactly that rest is appended; a 200 (the package changed, or the server
// ignores ranges) replaces the file from its first byte; any other answer ends
// the attempt as a failure and the next one starts over with the POST.
// Progress counts the whole package (the bytes held included). After a failed
// attempt the next one starts once RetryPause has passed since the failed one
// began, or at once when the worker is stopped meanwhile. A piece of the body
// that cannot be written (the disk is full, access is denied) ends the worker
// at once: no further attempt, no retry window, the system's text in the slot.
// So does a package larger than MaxSize (an announced length above it is
// refused before anything is written, a body that passes it when it gets
// there) and an announced length that the free space of the target's disk
// cannot hold, each with its own text in the slot. The target file is created,
// overwritten and deleted without following a link in its place.
// Callbacks run on the interface thread while the worker waits for them.
// Buttons and the error-text slot are borrowed and must outlive the worker.
class TDownloadThread : public TThread, public TObject {
public:
  // Time-outs for the connection and for the answer, in milliseconds.
  static constexpr int RequestTimeout = 60000;
  // The shortest time between two progress reports, in milliseconds.
  static constexpr DWORD DefaultProgressInterval = 1000;
  // The shortest time from the start of a failed attempt to the start of the
  // next, in milliseconds: a server that refuses at once is asked about once
  // per tick of the retry window, not thousands of times.
  static constexpr DWORD DefaultRetryPause = 1000;
  // The largest package accepted, in bytes: 1 GiB.
  static constexpr int64_t DefaultMaxSize = 1073741824;

  // A suspended worker for AUrl into AFileName: no callbacks, buttons or slot,
  // no client and no file, not killed. Any thread.
  TDownloadThread(std::wstring AUrl, std::wstring AFileName);
  // The one report of a worker released without having been killed after a
  // failure escaped it (the failed attempt's class name goes to analytics as a
  // non-fatal exception). Runs on the releasing thread.
  ~TDownloadThread() override;

  // Fluent setters, before Start; each stores the value and returns the worker.
  // Run after each failed attempt that was not killed.
  TDownloadThread* SetOnErrorCallback(TDownloadNotifyEvent AOnErrorCallback);
  // Run with every progress report, before the progress callback.
  TDownloadThread* SetOnResumeCallback(TDownloadNotifyEvent AOnResumeCallback);
  // Receives the worker's progress reports with the worker as sender; unset
  // means no reports, no resume notices and no cancel checks.
  TDownloadThread* SetProgressCallback(TOnProgressEvent ACallback);
  // Buttons whose modal result Cancel or Abort stops the download; null for none.
  TDownloadThread* SetCancelBtn(TButton* AButton);
  TDownloadThread* SetCancelMarqBtn(TButton* AButton);
  // The caller's error-text slot: emptied when an attempt completes, given the
  // failure's text after a failed one; null means no text is written anywhere.
  TDownloadThread* SetErrorStr(std::wstring* APointer);
  // Run as the worker's last act on the interface thread, whatever way it ends;
  // once it has returned the worker may be released at any moment, so whoever
  // keeps a pointer to a self-releasing worker forgets it here.
  TDownloadThread* SetOnTerminateCallback(TDownloadNotifyEvent AOnTerminateCallback);
  // Test seam: the shortest time between two progress reports (default
  // DefaultProgressInterval); the product keeps the default.
  TDownloadThread* SetProgressInterval(DWORD AMilliseconds);
  // The shortest time from the start of a failed attempt to the start of the
  // next (default DefaultRetryPause); the downloader passes its retry tick.
  TDownloadThread* SetRetryPause(DWORD AMilliseconds);
  // Test seam: what writes the body to the target file (WriteFile by default).
  TDownloadThread* SetWriteFile(TWriteFileEvent AWriteFile);
  // Test seam: the largest package accepted, in bytes (default
  // DefaultMaxSize); the product keeps the default.
  TDownloadThread* SetMaxSize(int64_t AMaxSize);
  // Test seam: what tells the free space of the target's disk
  // (GetDiskFreeSpaceExW by default).
  TDownloadThread* SetFreeSpace(TFreeSpaceEvent AFreeSpace);
  // A rule for the addresses the download is redirected to (none by default):
  // a refused redirect ends the download at once with the refusal, without a
  // retry window, since every attempt would be sent the same way.
  TDownloadThread* SetRedirectCheck(TRedirectCheck ACheck);

  // Stops the worker: sets the killed flag, requests termination and aborts the
  // transfer in progress. With AIsNeedDeleteFile it also closes the target file
  // and deletes it before returning; the worker writes nothing to it afterwards.
  // Interface thread. Waits at most for a piece being written, never for the
  // network: a read still blocked in the system ends on its own later.
  void Kill(bool AIsNeedDeleteFile);
  // Set by Kill and by a cancel button read as pressed. Any thread.
  bool IsKilled() const noexcept { return FIsKilled.load(); }
  // Whether the cancel button AButton (null: none) counts as pressed: its
  // modal result is Cancel or Abort. Any thread.
  static bool IsPressed(const TButton* AButton) noexcept;

protected:
  // The attempts, on the worker thread, until one completes or the worker is
  // stopped; a failure while an attempt is prepared escapes and ends the worker.
  void Execute() override;
  // Wakes the worker from its pause between attempts; on the terminating thread.
  void TerminatedSet() override;

private:
  void RunAttempts();
  // Releases the previous attempt and creates a new client and the target:
  // the held part opened for appending when the attempt resumes, else a new
  // empty file in place of the old. False when the worker was killed
  // meanwhile (nothing is created then). Raises on failure.
  bool PrepareAttempt();
  // Opens the held part of the package for appending; false when there is
  // none to continue (the file is gone, empty or already whole). Under FFileLock.
  bool OpenHeldPart();
  // Deletes the old target and creates it anew, empty. Under FFileLock.
  void CreateTarget();
  // The answer's headers, before its body: decides whether the body continues
  // the held part, replaces it, or ends the attempt, and what a later attempt
  // may resume. Raises EDownloadNotResumed, and EPackageTooLarge or
  // ENotEnoughSpace for a package that will not fit. Worker thread.
  void AcceptAnswer(const THTTPResponse& AResponse);
  // Raises EPackageTooLarge when a package of ALength bytes (-1: unknown)
  // passes MaxSize, and ENotEnoughSpace when the AToWrite bytes still to come
  // do not fit on the target's disk; both end the download.
  void CheckRoom(int64_t ALength, int64_t AToWrite);
  // Empties the target file for an answer that sends the package again.
  void RestartFile();
  // Releases the attempt's client and file.
  void ReleaseAttempt();
  // Slot, class name and error callback for a failed attempt.
  void RecordFailure(const Exception& AError);
  // Waits until RetryPause has passed since AAttemptStart or termination is
  // requested, whichever comes first.
  void PauseAfterFailure(DWORD AAttemptStart);
  // The final report of a completed attempt; false when a kill took the file
  // meanwhile, so the attempt counts for nothing.
  bool CompleteAttempt();
  // Appends a piece of the body to the target file unless the worker was killed.
  // Worker thread, under the client's abort lock. Raises EOSError with the
  // system's text when the write fails, and EPackageTooLarge when the piece
  // would take the package past MaxSize; both end the download
  // (FPermanentFailure).
  void WriteData(const char* AData, size_t ACount);
  // The receive-progress handler: the report gate, the cancel check, the resume
  // notice and the progress report. Worker thread.
  void ReceiveData(int64_t AContentLength, int64_t AReadCount, bool& AAbort);
  // Aborts the current attempt's client, if any. Any thread.
  void AbortTransfer() noexcept;
  void NotifyTerminated() noexcept;

  // The current attempt's client; owned; replaced only under FClientLock, which
  // Kill holds while it aborts the client.
  std::unique_ptr<THTTPClient> FHttpRequest;
  std::wstring FUrl;
  std::wstring FFileName;
  TOnProgressEvent FProgressCallback;
  TButton* FCancelBtn = nullptr;
  TButton* FCancelMarqBtn = nullptr;
  std::wstring* FErrorStr = nullptr;
  std::wstring FExceptionClass;
  // Tick count of the last report; 0 lets the next report pass at once.
  DWORD FLastTickCount = 0;
  int64_t FTotalSize = 0;
  int64_t FReadedSize = 0;
  TDownloadNotifyEvent FOnErrorCallback;
  TDownloadNotifyEvent FOnResumeCallback;
  std::atomic<bool> FIsKilled{false};
  // The current attempt's target file; owned; opened, written and closed only
  // under FFileLock, which Kill takes to close and delete the file.
  TScopedFileHandle FFileStream;
  TDownloadNotifyEvent FOnTerminateCallback;
  DWORD FProgressInterval = DefaultProgressInterval;
  DWORD FRetryPause = DefaultRetryPause;
  TWriteFileEvent FWriteFile;
  int64_t FMaxSize = DefaultMaxSize;
  TFreeSpaceEvent FFreeSpace;
  TRedirectCheck FRedirectCheck;
  // Set when the attempt failed in a way every further one would repeat: a
  // piece could not be written, or the package does not fit. Worker thread only.
  bool FPermanentFailure = false;
  // Body bytes of the current answer written so far; worker thread only.
  int64_t FAnswerWritten = 0;
  // What the next attempt may continue: the address that gave the answer
  // whose first part the file holds, its If-Range validator and its length.
  // No validator: the next attempt starts over. Worker thread only.
  struct TResumePoint {
    std::wstring URL;
    std::wstring Validator;
    int64_t CompleteLength = -1;
  };
  TResumePoint FResume;
  // The current attempt asks for the rest from FBodyOffset; worker thread only.
  bool FResuming = false;
  // Bytes of the package before the answer's first byte, and the package's
  // length when the answer is a part of it (-1: the answer's own length).
  int64_t FBodyOffset = 0;
  int64_t FBodyTotal = -1;
  // Set on termination: ends the pause between attempts at once.
  TScopedKernelHandle FWakeEvent;
  // Lock order: the client's own abort lock before FFileLock; FClientLock is
  // never held together with FFileLock.
  std::mutex FClientLock;
  std::mutex FFileLock;
};

// ---------------------------------------------------------------------------
// TDownloader

// Runs one download at a time for the wizard, entirely on the interface thread.
// The worker it starts releases itself; the downloader keeps a pointer to it only
// while it runs. Buttons and the error-text slot are borrowed.
//
// Failures open the retry window and data flowing closes it again, but a
// server that cuts every transfer short cannot keep the download going for
// ever: once the window has been opened again MaxRetryRenewals times after
// data closed it, the next failure ends the download with that failure's
// text. A cancel confirmed while the window runs (no data flows, so the worker
// makes no report that could see it) ends the download at the next tick.
class TDownloader : public TObject {
public:
  // The retry window's tick, in milliseconds.
  static constexpr UINT DefaultRetryTickInterval = 1000;
  // How often a failure may open the retry window again after flowing data
  // closed it, within one download. A package that cannot be resumed starts
  // from its first byte every time, so a line that breaks this often in a row
  // will not deliver it; the same bound holds for one that can.
  static constexpr int32_t MaxRetryRenewals = 5;

  // A downloader for AUrl into AFileName with a retry window of 1 and the retry
  // timer off. Interface thread.
  TDownloader(std::wstring AUrl, std::wstring AFileName);
  // Switches the retry timer off and releases it; a worker still running and not
  // killed is killed without deleting the file (it goes on to its end alone).
  ~TDownloader() override;
  TDownloader(const TDownloader&) = delete;
  TDownloader& operator=(const TDownloader&) = delete;

  // Fluent setters, before StartDownload; each returns the downloader.
  // The retry window in ticks: ARetryTimeout, or 1 when that is below 1.
  TDownloader& SetRetryTimeout(int32_t ARetryTimeout);
  TDownloader& SetProgressCallback(TOnProgressEvent ACallback);
  TDownloader& SetCancelBtn(TButton* AButton);
  TDownloader& SetCancelMarqBtn(TButton* AButton);
  TDownloader& SetErrorStr(std::wstring* APointer);
  // Test seams: the retry tick (default DefaultRetryTickInterval), which is
  // also the worker's pause between failed attempts; the worker's shortest
  // time between reports (default TDownloadThread::DefaultProgressInterval);
  // what writes the body (WriteFile); the largest package accepted
  // (TDownloadThread::DefaultMaxSize); and what tells the free space of the
  // target's disk (GetDiskFreeSpaceExW). The product keeps the defaults.
  TDownloader& SetRetryTickInterval(UINT AMilliseconds);
  TDownloader& SetProgressInterval(DWORD AMilliseconds);
  TDownloader& SetWriteFile(TWriteFileEvent AWriteFile);
  TDownloader& SetMaxSize(int64_t AMaxSize);
  TDownloader& SetFreeSpace(TFreeSpaceEvent AFreeSpace);
  // The worker's SetRedirectCheck.
  TDownloader& SetRedirectCheck(TRedirectCheck ACheck);

  // The retry window's length in ticks.
  int32_t GetRetryTimeout() const noexcept { return FRetryCount; }
  // Ticks counted in the current retry window; 0 while none runs.
  int32_t GetRetryIndex() const noexcept { return FRetryIndex; }

  // Runs the download on a worker and returns once the worker has ended,
  // dispatching the interface thread's messages meanwhile. Interface thread;
  // not re-entrant. Raises EOSError when the worker cannot be created or waited on.
  void StartDownload();
  // Switches the retry timer off and kills a running worker, deleting the target
  // file before it returns. Interface thread.
  void StopDownload();

private:
  // What the worker's callbacks reach the downloader through: cleared when the
  // downloader is destroyed, so a worker that outlives it calls nothing.
  struct TLink {
    TDownloader* Downloader;
  };

  void ErrorHandler();
  void ResumeHandler();
  void ProgressRelay(int64_t ATotalSize, int64_t AReaded);
  void RetryTick();
  bool IsCancelPressed() const noexcept;

  TDownloadThread* FDownloadThread = nullptr;
  std::wstring FUrl;
  std::wstring FFileName;
  TOnProgressEvent FProgressCallback;
  TButton* FCancelBtn = nullptr;
  TButton* FCancelMarqBtn = nullptr;
  std::wstring* FErrorStr = nullptr;
  int32_t FRetryCount = 1;
  int32_t FRetryIndex = 0;
  // The retry window's tick, on while a window runs.
  TTimer FRetryTimer;
  DWORD FProgressInterval = TDownloadThread::DefaultProgressInterval;
  TWriteFileEvent FWriteFile;
  int64_t FMaxSize = TDownloadThread::DefaultMaxSize;
  TFreeSpaceEvent FFreeSpace;
  TRedirectCheck FRedirectCheck;
  // Windows opened in the current download (the first one included).
  int32_t FRetryWindows = 0;
  std::shared_ptr<TLink> FLink;
};
