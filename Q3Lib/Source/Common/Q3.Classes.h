#pragma once
// Worker threads: the thread base the system's workers derive from, the one way
// a worker gets work done on the interface thread, and waits that keep the
// interface thread dispatching messages.

#include <windows.h>
#include <atomic>
#include <functional>
#include <string>

#include "Q3.Handles.h"

// ---------------------------------------------------------------------------
// The interface thread

// Makes the calling thread the interface thread: creates the hidden message-only
// window that serves Synchronize. Call once at start-up, before any worker
// synchronises; a second call on the same thread does nothing. Raises EOSError
// when the window cannot be created, Exception when another thread already is
// the interface thread.
void InitInterfaceThread();
// Ends the service of Synchronize: calls already posted and not yet run are
// answered with an Exception on their workers, later calls raise at once.
// Acts only on the interface thread (elsewhere it does nothing);
// InitInterfaceThread may start the service again.
void DoneInterfaceThread();
// True on the thread that called InitInterfaceThread (false while there is none).
bool IsInterfaceThread();

// True while the object behind AHandle (a thread, process or event) is not
// signalled: the wait on it with a zero time-out times out.
bool IsWorking(HANDLE AHandle);

// ---------------------------------------------------------------------------
// The message loop

// The message loop of the library, the one way messages are dispatched: every
// message the calling thread takes is offered to the dialog-navigation window
// it belongs to (PreTranslateDialogMessage of Q3.Windows), then translated and
// dispatched. The program's main loop and the dispatching waits below run it.

// The main loop: dispatches the calling thread's messages, waiting for the next
// whenever none is queued, until a WM_QUIT arrives; returns its exit code.
int RunMessageLoop();
// Waits until AHandle is signalled or ATimeoutMs (INFINITE for ever) has passed,
// dispatching every message of the calling thread meanwhile, so timers, window
// messages and Synchronize calls go on. Returns WAIT_OBJECT_0, WAIT_TIMEOUT,
// WAIT_ABANDONED or WAIT_FAILED. A WM_QUIT taken meanwhile is posted again when
// the wait ends, for the loop around it.
DWORD WaitDispatching(HANDLE AHandle, DWORD ATimeoutMs);
// Dispatches the messages already queued for this thread, once; a WM_QUIT among
// them is posted again. Returns at once.
void ProcessMessages();
// Waits for ever as above; raises EOSError when the handle cannot be waited on.
void WaitDispatching(HANDLE AHandle);

// ---------------------------------------------------------------------------
// TThread

// Base of the system's worker threads. The constructor creates the operating-
// system thread suspended, so its handle and id exist (and can be duplicated)
// before Start runs Execute. The object belongs to its creator, who ends it with
// Free, unless FreeOnTerminate is set: then the thread deletes its object once
// Execute has returned, and nobody may touch the object after Start.
class TThread {
public:
  TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Ends a thread that never started without running Execute; waits for one that
  // still runs (prefer Free, which requests termination with full dispatch).
  virtual ~TThread();

  // Runs Execute on the thread. Raises Exception when called a second time.
  void Start();
  // Sets the terminated flag, then calls TerminatedSet, both on the caller's
  // thread. The thread is not stopped: Execute is expected to poll Terminated.
  void Terminate();
  bool Terminated() const noexcept { return FTerminated.load(); }
  // Waits (without dispatching messages) until the thread has ended and returns
  // its exit code. Raises Exception on the thread itself or before Start. Not for
  // FreeOnTerminate threads: wait on DuplicateHandle() instead.
  DWORD WaitFor();
  // Destroys a thread its creator owns: BeforeDestruction, then termination is
  // requested and awaited when the thread still runs, then delete. Null is
  // ignored. Not for a started FreeOnTerminate thread, which releases itself.
  // The wait dispatches nothing; a thread waiting in Synchronize meanwhile
  // withdraws its call within TerminatedSynchronizeWait, so the two do not
  // dead-lock.
  static void Free(TThread* AThread);

  // Milliseconds a synchronised call waits at most for the interface thread to
  // take it up.
  static constexpr DWORD SynchronizeTimeout = 30000;
  // Milliseconds a synchronised call waits at most once termination of the
  // calling thread was requested (before or during the call): an owner that
  // ends a worker may be waiting for it without serving calls.
  static constexpr DWORD TerminatedSynchronizeWait = 2000;

  // Runs AMethod on the interface thread and returns when it has run; whatever
  // AMethod throws is rethrown here. On the interface thread itself AMethod runs
  // directly. Served by every loop that dispatches the interface thread's
  // messages, nested ones included. Raises Exception, without running AMethod,
  // when there is no interface thread or it stopped serving calls, and when the
  // interface thread has not taken the call up within ATimeoutMs (or
  // TerminatedSynchronizeWait after termination of the calling thread was
  // requested): the call is then withdrawn and never runs. Once the interface
  // thread has begun AMethod, the caller waits for its end.
  static void Synchronize(const std::function<void()>& AMethod, DWORD ATimeoutMs = SynchronizeTimeout);

  // A handle of its own on the thread, valid after the thread released itself;
  // the caller owns it. Raises EOSError on failure.
  TScopedKernelHandle DuplicateHandle() const;

  // The thread handle owned by this object.
  HANDLE Handle() const noexcept { return FHandle.Get(); }
  DWORD ThreadID() const noexcept { return FThreadID; }
  bool Started() const noexcept { return FStarted.load(); }
  // Set once Execute has returned (or thrown).
  bool Finished() const noexcept { return FFinished.load(); }
  bool FreeOnTerminate() const noexcept { return FFreeOnTerminate.load(); }
  // Set before Start, or by the thread itself inside Execute: the thread
  // procedure reads it once Execute has returned.
  void SetFreeOnTerminate(bool AValue) noexcept { FFreeOnTerminate.store(AValue); }
  // "Class: message" of an error that escaped Execute, empty if none; kept only
  // when the object outlives the thread (FreeOnTerminate clear). Read after the
  // thread has finished.
  const std::wstring& FatalException() const noexcept { return FFatalException; }

  // Thread helpers, available on every thread object.

  // True while the operating-system thread has not ended (a thread not yet
  // started counts as working). Any thread.
  bool IsWorking() const;
  // True for null, otherwise the thread's terminated flag. Any thread.
  static bool ThreadTerminated(const TThread* AThread);
  // Sleeps ATimeout ms in steps of 100 ms, watching the terminated flag. True
  // when the whole time passed without termination; false at once for zero or
  // less, false when termination was requested. Runs on the thread itself.
  bool HSleep(int ATimeout);
  // Ends the operating-system thread at once when this code runs inside a DLL,
  // where waiting for it during unload would dead-lock on the loader lock; does
  // nothing in an executable.
  void HTerminateInDll();

protected:
  // The thread's work; runs on the thread. Whatever escapes it is caught at the
  // thread procedure.
  virtual void Execute() = 0;
  // Called by Terminate after the flag is set, on the terminating thread; lets a
  // worker interrupt a blocking call. The base does nothing.
  virtual void TerminatedSet() {}
  // Called on the destroying thread right before the object is deleted, by Free
  // and by the self-release after Execute. The base does nothing.
  virtual void BeforeDestruction() {}
  // The thread's exit code, 0 unless Execute sets another.
  void SetReturnValue(DWORD AValue) noexcept { FReturnValue = AValue; }

private:
  static unsigned __stdcall ThreadProc(void* AParam);
  // Execute, with whatever escapes it turned into "Class: message" (empty if nothing).
  std::wstring RunExecute();

  TScopedKernelHandle FHandle;
  DWORD FThreadID = 0;
  DWORD FReturnValue = 0;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FFreeOnTerminate{false};
  // Set by the destructor of a thread never started: the procedure returns at once.
  std::atomic<bool> FDiscarded{false};
  std::wstring FFatalException;
};

// ---------------------------------------------------------------------------
// TQ3Thread

// The system's worker base: a TThread that cannot outlive a DLL it runs in.
class TQ3Thread : public TThread {
protected:
  // The base's, then HTerminateInDll.
  void BeforeDestruction() override;
};
