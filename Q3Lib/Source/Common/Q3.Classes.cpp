#include "Q3.Classes.h"

#include <process.h>
#include <exception>
#include <memory>
#include <mutex>

#include "Q3.SysUtils.h"
#include "Q3.Windows.h"

// The image this code is linked into (the executable, or a DLL if it is one).
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// The window is ours alone, so any message number of the application range will do.
constexpr UINT WM_Q3_SYNCHRONIZE = WM_APP + 0x0351;

// Lives on the stack of the synchronising worker, which waits until Done is set.
struct TSyncRequest {
  const std::function<void()>* Method;
  std::exception_ptr Error;
  HANDLE Done;
};

// The hidden message-only window of the interface thread that runs the
// synchronised calls posted to it. Whatever a call raises goes back to its
// worker, so nothing reaches the window's guard.
class TSyncWindow : public TQ3Window {
public:
  TSyncWindow() { CreateHandle({.Class = L"Q3.Classes.SyncWindow", .Parent = HWND_MESSAGE}); }

  // Answers a request taken from the queue without running it (the service ended).
  static void Refuse(TSyncRequest& ARequest, std::exception_ptr AError) {
    ARequest.Error = std::move(AError);
    SetEvent(ARequest.Done);
  }

protected:
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override {
    if (AMsg != WM_Q3_SYNCHRONIZE) return DefaultHandler(AMsg, AWParam, ALParam);
    auto* LRequest = reinterpret_cast<TSyncRequest*>(ALParam);
    try {
      (*LRequest->Method)();
    } catch (...) {
      LRequest->Error = std::current_exception();
    }
    // The worker may return (and its request vanish) as soon as this is set.
    SetEvent(LRequest->Done);
    return 0;
  }
};

struct TInterfaceThreadState {
  // Guards Handle against a post racing DoneInterfaceThread.
  std::mutex Lock;
  // Used on the interface thread only.
  std::unique_ptr<TSyncWindow> Window;
  HWND Handle = nullptr;
  std::atomic<DWORD> ThreadID{0};
};

TInterfaceThreadState& InterfaceThreadState() {
  static TInterfaceThreadState LState;
  return LState;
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
  {
    std::lock_guard LLock(LState.Lock);
    if (!LState.Window || LState.ThreadID.load() != GetCurrentThreadId()) return;
    LWindow = std::move(LState.Window);
    LState.Handle = nullptr;
    LState.ThreadID.store(0);
  }
  // No post can succeed any more; answer those already queued so their workers go on.
  MSG LMsg;
  while (PeekMessageW(&LMsg, LWindow->Handle(), WM_Q3_SYNCHRONIZE, WM_Q3_SYNCHRONIZE, PM_REMOVE))
    TSyncWindow::Refuse(*reinterpret_cast<TSyncRequest*>(LMsg.lParam), NotServedError());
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

void TThread::Synchronize(const std::function<void()>& AMethod) {
  if (IsInterfaceThread()) {
    AMethod();
    return;
  }
  TScopedKernelHandle LDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!LDone) RaiseLastOSError();
  TSyncRequest LRequest{&AMethod, nullptr, LDone.Get()};
  {
    TInterfaceThreadState& LState = InterfaceThreadState();
    std::lock_guard LLock(LState.Lock);
    if (!LState.Handle || !PostMessageW(LState.Handle, WM_Q3_SYNCHRONIZE, 0, reinterpret_cast<LPARAM>(&LRequest)))
      std::rethrow_exception(NotServedError());
  }
  WaitForSingleObject(LDone.Get(), INFINITE);
  if (LRequest.Error) std::rethrow_exception(LRequest.Error);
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
  std::wstring LError = LThread->RunExecute();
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
