#include "Q3.Classes.h"

#include <process.h>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

#include "Q3.SysUtils.h"
#include "Q3.Windows.h"

// The image this code is linked into (the executable, or a DLL if it is one).
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// The wake-up of the interface thread: run the oldest queued call. It carries
// nothing, because any program on the desktop can post any message to any
// window: the calls wait in the interface thread's own queue, one wake-up
// posted for each, so a wake-up from elsewhere at most runs a queued call
// before its own wake-up comes, still in its turn.
constexpr UINT WM_Q3_SYNCHRONIZE = WM_APP + 0x0351;

// How often a synchronising worker looks at its give-up conditions while it waits.
constexpr DWORD CSynchronizePollMs = 50;

// One synchronised call, shared by the worker that waits for it and the
// interface thread's queue: a worker that gives up leaves the request behind,
// and the interface thread, finding it withdrawn, skips it.
class TSyncRequest {
public:
  explicit TSyncRequest(const std::function<void()>& AMethod)
      : FMethod(&AMethod), FDone(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!FDone) RaiseLastOSError();
  }

  HANDLE Done() const noexcept { return FDone.Get(); }
  std::exception_ptr Error() const {
    std::lock_guard LLock(FLock);
    return FError;
  }

  // Interface thread: runs the method unless the worker withdrew the call.
  void Run() {
    {
      std::lock_guard LLock(FLock);
      if (FState != TState::Pending) return;
      FState = TState::Running;
    }
    std::exception_ptr LError;
    try {
      (*FMethod)();
    } catch (...) {
      LError = std::current_exception();
    }
    Finish(std::move(LError));
  }
  // Interface thread: answers a call that has not run with AError (the service ended).
  void Refuse(std::exception_ptr AError) {
    {
      std::lock_guard LLock(FLock);
      if (FState != TState::Pending) return;
      FError = std::move(AError);
      FState = TState::Finished;
    }
    SetEvent(FDone.Get());
  }
  // Worker: withdraws the call; false when the interface thread has begun it
  // (or finished it) already.
  bool Withdraw() {
    std::lock_guard LLock(FLock);
    if (FState != TState::Pending) return false;
    FState = TState::Withdrawn;
    return true;
  }

private:
  enum class TState : uint8_t { Pending, Running, Finished, Withdrawn };

  void Finish(std::exception_ptr AError) {
    {
      std::lock_guard LLock(FLock);
      FError = std::move(AError);
      FState = TState::Finished;
    }
    SetEvent(FDone.Get());
  }

  mutable std::mutex FLock;
  TState FState = TState::Pending;
  // The worker's method; read only while the call is pending or running, when
  // the worker is still waiting for it.
  const std::function<void()>* FMethod;
  std::exception_ptr FError;
  TScopedKernelHandle FDone;
};

using TSyncRequestRef = std::shared_ptr<TSyncRequest>;

// Interface thread: the oldest call in the queue, taken out of it; null when
// the queue is empty.
TSyncRequestRef TakeOldestCall();

// The hidden message-only window of the interface thread whose wake-ups run the
// queued calls. Whatever a call raises goes back to its worker, so nothing
// reaches the window's guard.
class TSyncWindow : public TQ3Window {
public:
  TSyncWindow() { CreateHandle({.Class = L"Q3.Classes.SyncWindow", .Parent = HWND_MESSAGE}); }

protected:
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override {
    if (AMsg != WM_Q3_SYNCHRONIZE) return DefaultHandler(AMsg, AWParam, ALParam);
    // One call a wake-up: a call that dispatches messages (a nested wait)
    // lets the next calls run inside it, as their own wake-ups come.
    if (const TSyncRequestRef LCall = TakeOldestCall()) LCall->Run();
    return 0;
  }
};

// The TThread whose Execute runs on the calling thread; null on other threads.
thread_local const TThread* GCurrentThread = nullptr;

// Waits until the interface thread has run ARequest. Withdraws it, raising
// Exception, when the interface thread has not taken it up within ATimeoutMs,
// or TThread::TerminatedSynchronizeWait after termination of the calling
// thread was requested.
void AwaitRequest(TSyncRequest& ARequest, DWORD ATimeoutMs) {
  const DWORD LStart = GetTickCount();
  DWORD LTerminatedAt = 0;
  bool LTerminated = false;
  for (;;) {
    const DWORD LWait = WaitForSingleObject(ARequest.Done(), CSynchronizePollMs);
    if (LWait == WAIT_OBJECT_0) return;
    const DWORD LWaitError = LWait == WAIT_FAILED ? GetLastError() : ERROR_SUCCESS;
    const DWORD LNow = GetTickCount();
    if (!LTerminated && GCurrentThread && GCurrentThread->Terminated()) {
      LTerminated = true;
      LTerminatedAt = LNow;
    }
    const bool LTimedOut = LNow - LStart >= ATimeoutMs;
    const bool LAbandoned = LTerminated && LNow - LTerminatedAt >= TThread::TerminatedSynchronizeWait;
    if (LWaitError == ERROR_SUCCESS && !LTimedOut && !LAbandoned) continue;
    if (ARequest.Withdraw()) {
      if (LWaitError != ERROR_SUCCESS) RaiseLastOSError(LWaitError);
      throw Exception(LAbandoned ? L"The synchronised call was withdrawn: the thread is being terminated"
                                 : L"The interface thread did not take up a synchronised call in time");
    }
    // The interface thread is running the method: it refers to this caller's
    // state, so the caller stays until it has returned.
    if (WaitForSingleObject(ARequest.Done(), INFINITE) == WAIT_FAILED) RaiseLastOSError();
    return;
  }
}

struct TInterfaceThreadState {
  // Guards Handle and Calls: workers queue calls while the interface thread
  // takes them or ends the service.
  std::mutex Lock;
  // Used on the interface thread only.
  std::unique_ptr<TSyncWindow> Window;
  HWND Handle = nullptr;
  // The calls made and not yet taken up, oldest first, each with a wake-up on
  // its way; a withdrawn one stays until it is taken and then skipped.
  std::deque<TSyncRequestRef> Calls;
  std::atomic<DWORD> ThreadID{0};
};

TInterfaceThreadState& InterfaceThreadState() {
  static TInterfaceThreadState LState;
  return LState;
}

TSyncRequestRef TakeOldestCall() {
  TInterfaceThreadState& LState = InterfaceThreadState();
  std::lock_guard LLock(LState.Lock);
  if (LState.Calls.empty()) return nullptr;
  TSyncRequestRef LCall = std::move(LState.Calls.front());
  LState.Calls.pop_front();
  return LCall;
}

std::exception_ptr NotServedError() {
  return std::make_exception_ptr(Exception(L"The interface thread does not serve synchronised calls"));
}

bool IsLibraryModule() {
  const auto* LBase = reinterpret_cast<const BYTE*>(&__ImageBase);
  const auto* LHeaders = reinterpret_cast<const IMAGE_NT_HEADERS*>(LBase + __ImageBase.e_lfanew);
  return (LHeaders->FileHeader.Characteristics & IMAGE_FILE_DLL) != 0;
}

// A WM_QUIT that a loop took: whether one came, and its exit code.
struct TQuit {
  bool Taken = false;
  WPARAM Code = 0;
};

// Dispatches every queued message. A WM_QUIT is recorded in AQuit; with
// AStopAtQuit the dispatching stops there, otherwise it goes on with the rest.
void DispatchPending(TQuit& AQuit, bool AStopAtQuit) {
  MSG LMsg;
  while (PeekMessageW(&LMsg, nullptr, 0, 0, PM_REMOVE)) {
    if (LMsg.message == WM_QUIT) {
      AQuit = TQuit{true, LMsg.wParam};
      if (AStopAtQuit) return;
      continue;
    }
    if (PreTranslateDialogMessage(LMsg)) continue;
    TranslateMessage(&LMsg);
    DispatchMessageW(&LMsg);
  }
}

// The one loop: dispatches the calling thread's messages until AHandle (null
// for none) is signalled, ATimeoutMs has passed or, with AEndAtQuit, a WM_QUIT
// came. Without AEndAtQuit a WM_QUIT is recorded in AQuit and the loop goes
// on. Returns what the wait returned: WAIT_OBJECT_0 for the handle, WAIT_TIMEOUT,
// WAIT_ABANDONED_0 or WAIT_FAILED; and WAIT_OBJECT_0 + 1 when it ended at a WM_QUIT.
DWORD MessageLoop(HANDLE AHandle, DWORD ATimeoutMs, bool AEndAtQuit, TQuit& AQuit) {
  const DWORD LCount = AHandle ? 1 : 0;
  const DWORD LMessages = WAIT_OBJECT_0 + LCount;
  const DWORD LStart = GetTickCount();
  for (;;) {
    DWORD LWait = INFINITE;
    if (ATimeoutMs != INFINITE) {
      DWORD LElapsed = GetTickCount() - LStart;
      LWait = LElapsed >= ATimeoutMs ? 0 : ATimeoutMs - LElapsed;
    }
    const DWORD LResult =
        MsgWaitForMultipleObjectsEx(LCount, AHandle ? &AHandle : nullptr, LWait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (LResult != LMessages) return LResult;
    DispatchPending(AQuit, AEndAtQuit);
    if (AEndAtQuit && AQuit.Taken) return WAIT_OBJECT_0 + 1;
    // A steady stream of messages must not stretch the time-out.
    if (ATimeoutMs != INFINITE && GetTickCount() - LStart >= ATimeoutMs)
      return AHandle ? WaitForSingleObject(AHandle, 0) : WAIT_TIMEOUT;
  }
}

void PostQuitAgain(const TQuit& AQuit) {
  if (AQuit.Taken) PostQuitMessage(static_cast<int>(AQuit.Code));
}

} // namespace

// ---------------------------------------------------------------------------
// The interface thread

void InitInterfaceThread() {
  TInterfaceThreadState& LState = InterfaceThreadState();
  std::lock_guard LLock(LState.Lock);
  if (LState.Window) {
    if (LState.ThreadID.load() == GetCurrentThreadId()) return;
    throw Exception(L"Another thread already is the interface thread");
  }
  LState.Window = std::make_unique<TSyncWindow>();
  LState.Handle = LState.Window->Handle();
  LState.ThreadID.store(GetCurrentThreadId());
}

void DoneInterfaceThread() {
  TInterfaceThreadState& LState = InterfaceThreadState();
  std::unique_ptr<TSyncWindow> LWindow;
  std::deque<TSyncRequestRef> LCalls;
  {
    std::lock_guard LLock(LState.Lock);
    if (!LState.Window || LState.ThreadID.load() != GetCurrentThreadId()) return;
    LWindow = std::move(LState.Window);
    LCalls.swap(LState.Calls);
    LState.Handle = nullptr;
    LState.ThreadID.store(0);
  }
  // No call can be queued any more; answer those already queued so their
  // workers go on, and drop their wake-ups with the window.
  for (const TSyncRequestRef& LCall : LCalls) LCall->Refuse(NotServedError());
  MSG LMsg;
  while (PeekMessageW(&LMsg, LWindow->Handle(), WM_Q3_SYNCHRONIZE, WM_Q3_SYNCHRONIZE, PM_REMOVE)) {
  }
}

bool IsInterfaceThread() {
  DWORD LID = InterfaceThreadState().ThreadID.load();
  return LID != 0 && LID == GetCurrentThreadId();
}

bool IsWorking(HANDLE AHandle) { return WaitForSingleObject(AHandle, 0) == WAIT_TIMEOUT; }

// ---------------------------------------------------------------------------
// The message loop

int RunMessageLoop() {
  TQuit LQuit;
  while (!LQuit.Taken)
    if (MessageLoop(nullptr, INFINITE, true, LQuit) == WAIT_FAILED) RaiseLastOSError();
  return static_cast<int>(LQuit.Code);
}

DWORD WaitDispatching(HANDLE AHandle, DWORD ATimeoutMs) {
  TQuit LQuit;
  const DWORD LResult = MessageLoop(AHandle, ATimeoutMs, false, LQuit);
  PostQuitAgain(LQuit);
  return LResult == WAIT_ABANDONED_0 ? WAIT_ABANDONED : LResult;
}

void ProcessMessages() {
  TQuit LQuit;
  DispatchPending(LQuit, false);
  PostQuitAgain(LQuit);
}

void WaitDispatching(HANDLE AHandle) {
  if (WaitDispatching(AHandle, INFINITE) == WAIT_FAILED) RaiseLastOSError();
}

// ---------------------------------------------------------------------------
// TThread

TThread::TThread() {
  unsigned LID = 0;
  // Suspended, so the handle and id are stored before the thread can look at them.
  uintptr_t LHandle = _beginthreadex(nullptr, 0, &ThreadProc, this, CREATE_SUSPENDED, &LID);
  if (!LHandle) RaiseLastOSError();
  FHandle.Reset(reinterpret_cast<HANDLE>(LHandle));
  FThreadID = LID;
}

TThread::~TThread() {
  if (!FHandle || GetCurrentThreadId() == FThreadID) return;
  if (!FStarted.load()) {
    FDiscarded.store(true);
    ResumeThread(FHandle.Get());
  } else {
    FTerminated.store(true);
  }
  WaitForSingleObject(FHandle.Get(), INFINITE);
}

void TThread::Start() {
  if (FStarted.exchange(true)) throw Exception(L"Cannot call Start on a running or terminated thread");
  // From here on a FreeOnTerminate thread may delete this object at any moment.
  if (ResumeThread(FHandle.Get()) == static_cast<DWORD>(-1)) {
    FStarted.store(false);
    RaiseLastOSError();
  }
}

void TThread::Terminate() {
  FTerminated.store(true);
  TerminatedSet();
}

DWORD TThread::WaitFor() {
  if (GetCurrentThreadId() == FThreadID) throw Exception(L"Cannot call WaitFor on the thread itself");
  if (!FStarted.load()) throw Exception(L"Cannot call WaitFor on a thread that was not started");
  if (WaitForSingleObject(FHandle.Get(), INFINITE) == WAIT_FAILED) RaiseLastOSError();
  DWORD LExitCode = 0;
  if (!GetExitCodeThread(FHandle.Get(), &LExitCode)) RaiseLastOSError();
  return LExitCode;
}

void TThread::Free(TThread* AThread) {
  if (!AThread) return;
  AThread->BeforeDestruction();
  if (AThread->FStarted.load() && GetCurrentThreadId() != AThread->FThreadID) {
    AThread->Terminate();
    WaitForSingleObject(AThread->FHandle.Get(), INFINITE);
  }
  delete AThread;
}

void TThread::Synchronize(const std::function<void()>& AMethod, DWORD ATimeoutMs) {
  if (IsInterfaceThread()) {
    AMethod();
    return;
  }
  auto LRequest = std::make_shared<TSyncRequest>(AMethod);
  {
    TInterfaceThreadState& LState = InterfaceThreadState();
    std::lock_guard LLock(LState.Lock);
    if (!LState.Handle) std::rethrow_exception(NotServedError());
    LState.Calls.push_back(LRequest);
    if (!PostMessageW(LState.Handle, WM_Q3_SYNCHRONIZE, 0, 0)) {
      // Without its wake-up (the thread's message queue is full) the call
      // would wait for a stranger's: it is taken back, unrun.
      LState.Calls.pop_back();
      std::rethrow_exception(NotServedError());
    }
  }
  AwaitRequest(*LRequest, ATimeoutMs);
  if (std::exception_ptr LError = LRequest->Error()) std::rethrow_exception(LError);
}

TScopedKernelHandle TThread::DuplicateHandle() const {
  HANDLE LCopy = nullptr;
  if (!::DuplicateHandle(GetCurrentProcess(), FHandle.Get(), GetCurrentProcess(), &LCopy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    RaiseLastOSError();
  return TScopedKernelHandle(LCopy);
}

bool TThread::IsWorking() const { return ::IsWorking(FHandle.Get()); }

bool TThread::ThreadTerminated(const TThread* AThread) { return !AThread || AThread->Terminated(); }

bool TThread::HSleep(int ATimeout) {
  if (ATimeout <= 0) return false;
  const DWORD LStart = GetTickCount();
  while (!Terminated()) {
    Sleep(100);
    // Unsigned difference: a wrap of the tick counter does not cut the sleep short.
    if (GetTickCount() - LStart >= static_cast<DWORD>(ATimeout)) return !Terminated();
  }
  return false;
}

void TThread::HTerminateInDll() {
  if (!IsLibraryModule() || GetCurrentThreadId() == FThreadID) return;
  if (IsWorking()) TerminateThread(FHandle.Get(), 0);
}

unsigned __stdcall TThread::ThreadProc(void* AParam) {
  auto* LThread = static_cast<TThread*>(AParam);
  if (LThread->FDiscarded.load()) return 0;
  GCurrentThread = LThread;
  std::wstring LError = LThread->RunExecute();
  GCurrentThread = nullptr;
  // Read before Finished is set: from then on an owner may delete the object.
  const bool LFree = LThread->FFreeOnTerminate.load();
  const DWORD LResult = LThread->FReturnValue;
  if (!LFree) LThread->FFatalException = std::move(LError);
  LThread->FFinished.store(true);
  if (LFree) {
    try {
      LThread->BeforeDestruction();
    } catch (...) {
      // Nothing crosses the thread procedure; the object is released all the same.
    }
    delete LThread;
  }
  return LResult;
}

std::wstring TThread::RunExecute() {
  try {
    Execute();
    return std::wstring();
  } catch (...) {
    try {
      return CurrentExceptionText();
    } catch (...) {
      // No memory left for the text.
      return L"Unknown exception";
    }
  }
}

// ---------------------------------------------------------------------------
// TQ3Thread

void TQ3Thread::BeforeDestruction() {
  TThread::BeforeDestruction();
  HTerminateInDll();
}
