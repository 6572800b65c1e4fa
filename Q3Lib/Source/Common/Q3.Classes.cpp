#include "Q3.Classes.h"

#include <process.h>
#include <exception>
#include <mutex>

#include "Q3.SysUtils.h"

// The image this code is linked into (the executable, or a DLL if it is one).
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// The window is ours alone, so any message number of the application range will do.
constexpr UINT WM_Q3_SYNCHRONIZE = WM_APP + 0x0351;
constexpr wchar_t CSyncWindowClass[] = L"Q3.Classes.SyncWindow";

// Lives on the stack of the synchronising worker, which waits until Done is set.
struct TSyncRequest {
  const std::function<void()>* Method;
  std::exception_ptr Error;
  HANDLE Done;
};

struct TInterfaceThreadState {
  // Guards Window against a post racing DoneInterfaceThread.
  std::mutex Lock;
  HWND Window = nullptr;
  std::atomic<DWORD> ThreadID{0};
};

TInterfaceThreadState& InterfaceThreadState() {
  static TInterfaceThreadState LState;
  return LState;
}

constinit std::atomic<TMessageFilter> GMessageFilter{nullptr};

LRESULT CALLBACK SyncWindowProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  if (AMsg != WM_Q3_SYNCHRONIZE) return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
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

std::exception_ptr NotServedError() {
  return std::make_exception_ptr(Exception(L"The interface thread does not serve synchronised calls"));
}

bool IsLibraryModule() {
  const auto* LBase = reinterpret_cast<const BYTE*>(&__ImageBase);
  const auto* LHeaders = reinterpret_cast<const IMAGE_NT_HEADERS*>(LBase + __ImageBase.e_lfanew);
  return (LHeaders->FileHeader.Characteristics & IMAGE_FILE_DLL) != 0;
}

// Dispatches every queued message; a WM_QUIT is kept back for the end of the wait.
void DispatchPending(bool& AQuit, WPARAM& AQuitCode) {
  MSG LMsg;
  while (PeekMessageW(&LMsg, nullptr, 0, 0, PM_REMOVE)) {
    if (LMsg.message == WM_QUIT) {
      AQuit = true;
      AQuitCode = LMsg.wParam;
      continue;
    }
    TMessageFilter LFilter = GMessageFilter.load();
    if (LFilter && LFilter(LMsg)) continue;
    TranslateMessage(&LMsg);
    DispatchMessageW(&LMsg);
  }
}

std::wstring WidenAnsi(const char* AText) {
  int LLength = MultiByteToWideChar(CP_ACP, 0, AText, -1, nullptr, 0);
  if (LLength <= 1) return {};
  std::wstring LResult(LLength - 1, L'\0');
  MultiByteToWideChar(CP_ACP, 0, AText, -1, LResult.data(), LLength);
  return LResult;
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
  auto LInstance = reinterpret_cast<HINSTANCE>(&__ImageBase);
  WNDCLASSEXW LClass{};
  LClass.cbSize = sizeof(LClass);
  LClass.lpfnWndProc = &SyncWindowProc;
  LClass.hInstance = LInstance;
  LClass.lpszClassName = CSyncWindowClass;
  if (!RegisterClassExW(&LClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) RaiseLastOSError();
  HWND LWindow = CreateWindowExW(0, CSyncWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, LInstance, nullptr);
  if (!LWindow) RaiseLastOSError();
  LState.Window = LWindow;
  LState.ThreadID.store(GetCurrentThreadId());
}

void DoneInterfaceThread() {
  TInterfaceThreadState& LState = InterfaceThreadState();
  HWND LWindow;
  {
    std::lock_guard LLock(LState.Lock);
    if (!LState.Window || LState.ThreadID.load() != GetCurrentThreadId()) return;
    LWindow = LState.Window;
    LState.Window = nullptr;
    LState.ThreadID.store(0);
  }
  // No post can succeed any more; answer those already queued so their workers go on.
  MSG LMsg;
  while (PeekMessageW(&LMsg, LWindow, WM_Q3_SYNCHRONIZE, WM_Q3_SYNCHRONIZE, PM_REMOVE)) {
    auto* LRequest = reinterpret_cast<TSyncRequest*>(LMsg.lParam);
    LRequest->Error = NotServedError();
    SetEvent(LRequest->Done);
  }
  DestroyWindow(LWindow);
}

bool IsInterfaceThread() {
  DWORD LID = InterfaceThreadState().ThreadID.load();
  return LID != 0 && LID == GetCurrentThreadId();
}

TMessageFilter SetMessageFilter(TMessageFilter AFilter) { return GMessageFilter.exchange(AFilter); }

bool IsWorking(HANDLE AHandle) { return WaitForSingleObject(AHandle, 0) == WAIT_TIMEOUT; }

DWORD WaitDispatching(HANDLE AHandle, DWORD ATimeoutMs) {
  const DWORD LStart = GetTickCount();
  bool LQuit = false;
  WPARAM LQuitCode = 0;
  DWORD LResult;
  for (;;) {
    DWORD LWait = INFINITE;
    if (ATimeoutMs != INFINITE) {
      DWORD LElapsed = GetTickCount() - LStart;
      LWait = LElapsed >= ATimeoutMs ? 0 : ATimeoutMs - LElapsed;
    }
    LResult = MsgWaitForMultipleObjectsEx(1, &AHandle, LWait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (LResult != WAIT_OBJECT_0 + 1) break;
    DispatchPending(LQuit, LQuitCode);
    // A steady stream of messages must not stretch the time-out.
    if (ATimeoutMs != INFINITE && GetTickCount() - LStart >= ATimeoutMs) {
      LResult = WaitForSingleObject(AHandle, 0);
      break;
    }
  }
  if (LQuit) PostQuitMessage(static_cast<int>(LQuitCode));
  return LResult == WAIT_ABANDONED_0 ? WAIT_ABANDONED : LResult;
}

void ProcessMessages() {
  bool LQuit = false;
  WPARAM LQuitCode = 0;
  DispatchPending(LQuit, LQuitCode);
  if (LQuit) PostQuitMessage(static_cast<int>(LQuitCode));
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
    if (!LState.Window ||
        !PostMessageW(LState.Window, WM_Q3_SYNCHRONIZE, 0, reinterpret_cast<LPARAM>(&LRequest)))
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
  std::wstring LError;
  try {
    try {
      Execute();
    } catch (const Exception& E) {
      LError = Format(L"%s: %s", {ClassNameOf(E), E.Message()});
    } catch (const std::exception& E) {
      LError = Format(L"%s: %s", {ClassNameOf(E), WidenAnsi(E.what())});
    }
  } catch (...) {
    LError = L"Unknown exception";
  }
  return LError;
}

// ---------------------------------------------------------------------------
// TQ3Thread

void TQ3Thread::BeforeDestruction() {
  TThread::BeforeDestruction();
  HTerminateInDll();
}
