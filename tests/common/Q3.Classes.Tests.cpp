// Worker threads: termination-aware sleep, synchronised calls on the interface
// thread, self-releasing workers and the dispatching waits.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Q3.Classes.h"
#include "Q3.SysUtils.h"
#include "Q3.Windows.h"

namespace {

// A worker whose body and hooks are given by the test.
class TProbeThread : public TQ3Thread {
public:
  // Creating the object doesn't run the body; Start does. Without a body the worker ends as soon
  // as it runs.
  explicit TProbeThread(std::function<void(TProbeThread&)> ABody = {}) : FBody(std::move(ABody)) {}
  // The hook runs in this destructor's body, while the hooks and FBody still exist; they are
  // destroyed only afterwards, followed by the base class.
  ~TProbeThread() override {
    if (OnDestroy) OnDestroy();
  }
  // The hooks are plain functions without a lock, so a test must set them before another thread
  // can call them.
  std::function<void()> OnTerminatedSet;
  std::function<void()> OnBeforeDestruction;
  std::function<void()> OnDestroy;
  using TThread::SetReturnValue;

protected:
  // Hands the thread to its body, because the lambda is written before the object exists and could
  // not capture it. Whatever the body throws passes through to the base class, which keeps it as
  // FatalException.
  void Execute() override {
    if (FBody) FBody(*this);
  }
  void TerminatedSet() override {
    if (OnTerminatedSet) OnTerminatedSet();
  }
  void BeforeDestruction() override {
    // The base class does its part first, so what the hook records comes after it.
    TQ3Thread::BeforeDestruction();
    if (OnBeforeDestruction) OnBeforeDestruction();
  }

private:
  std::function<void(TProbeThread&)> FBody;
};

// Lets a test return early, from a failed ASSERT for instance, without leaving a worker behind:
// Free requests termination and waits. Locals the body captures must be declared before the
// pointer, so that they outlive this wait.
struct TFreeThread {
  void operator()(TThread* AThread) const { TThread::Free(AThread); }
};
using TProbePtr = std::unique_ptr<TProbeThread, TFreeThread>;

// Manual reset, initially not set: once signalled it stays so, and it makes no difference whether
// SetEvent or the wait comes first.
TScopedKernelHandle NewEvent() { return TScopedKernelHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

class ClassesTest : public testing::Test {
protected:
  // Makes the test's own thread the one that serves synchronised calls. Without it the workers'
  // Synchronize calls would have nobody to run them.
  void SetUp() override { InitInterfaceThread(); }
};

} // namespace

TEST_F(ClassesTest, HSleepWithoutTimeReturnsFalseAtOnce) {
  // False therefore doesn't prove a termination request: it also comes back when there was no time
  // to sleep. The thread is never started here; HSleep is called on the object from the test's
  // thread.
  for (int LTimeout : {0, -5}) {
    TProbePtr LThread(new TProbeThread);
    // Ten calls: one step of 100 ms each would take a second, while a busy
    // machine may well hold a single call up for tens of milliseconds.
    DWORD LStart = GetTickCount();
    for (int I = 0; I < 10; ++I) EXPECT_FALSE(LThread->HSleep(LTimeout)) << LTimeout;
    EXPECT_LT(GetTickCount() - LStart, 500u) << LTimeout;
  }
}

TEST_F(ClassesTest, HSleepReturnsTrueAfterTheWholeTimeWithoutTermination) {
  // Starts as the opposite of what is expected, so a body that never ran can't pass. The
  // termination test below starts from true for the same reason.
  std::atomic<bool> LResult{false};
  std::atomic<DWORD> LElapsed{0};
  TProbePtr LThread(new TProbeThread([&](TProbeThread& AThread) {
    DWORD LStart = GetTickCount();
    LResult = AThread.HSleep(300);
    LElapsed = GetTickCount() - LStart;
  }));
  LThread->Start();
  LThread->WaitFor();
  EXPECT_TRUE(LResult);
  EXPECT_GE(LElapsed.load(), 300u);
  // Only that it ends; a busy machine may stretch the steps.
  EXPECT_LT(LElapsed.load(), 10000u);
}

TEST_F(ClassesTest, HSleepEndsSoonAfterTerminationIsRequested) {
  std::atomic<bool> LResult{true};
  std::atomic<DWORD> LSlept{0};
  std::atomic<DWORD> LReturnedAt{0};
  TScopedKernelHandle LSleeping = NewEvent();
  TProbePtr LThread(new TProbeThread([&](TProbeThread& AThread) {
    // Taken before the event is set, so the test's whole second of sleep falls inside the measured
    // time and LSlept can't come out shorter for a sleep that lasted until the request.
    DWORD LStart = GetTickCount();
    SetEvent(LSleeping.Get());
    LResult = AThread.HSleep(60000);
    LReturnedAt = GetTickCount();
    LSlept = LReturnedAt - LStart;
  }));
  LThread->Start();
  // Measured from when the sleep began, however late the thread started.
  ASSERT_EQ(WaitForSingleObject(LSleeping.Get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  Sleep(1000);
  // Taken before the request. Had the sleep ended earlier, the unsigned difference below would
  // wrap to a huge number and fail the bound.
  const DWORD LTerminatedAt = GetTickCount();
  LThread->Terminate();
  LThread->WaitFor();
  EXPECT_FALSE(LResult);
  EXPECT_GE(LSlept.load(), 1000u) << "it slept until the request";
  // One step of 100 ms, generously for a busy machine, and far from the minute.
  EXPECT_LT(LReturnedAt.load() - LTerminatedAt, 2000u);
}

TEST_F(ClassesTest, TerminateSetsTheFlagThenCallsTerminatedSetOnTheCaller) {
  // No thread counts as a terminated one, so a loop that polls this function ends on a null
  // pointer too.
  EXPECT_TRUE(TThread::ThreadTerminated(nullptr));
  TProbePtr LThread(new TProbeThread);
  DWORD LCaller = 0;
  bool LFlagSeen = false;
  LThread->OnTerminatedSet = [&] {
    LCaller = GetCurrentThreadId();
    // The flag must already be set when the hook runs: a hook that wakes its worker would
    // otherwise let it see no request and go back to waiting.
    LFlagSeen = LThread->Terminated();
  };
  EXPECT_FALSE(TThread::ThreadTerminated(LThread.get()));
  LThread->Terminate();
  EXPECT_TRUE(TThread::ThreadTerminated(LThread.get()));
  EXPECT_TRUE(LFlagSeen);
  EXPECT_EQ(LCaller, GetCurrentThreadId());
}

TEST_F(ClassesTest, IsWorkingFollowsTheOperatingSystemThread) {
  TScopedKernelHandle LRelease = NewEvent();
  TProbePtr LThread(new TProbeThread([&](TProbeThread& AThread) {
    // Holds the worker until the test has looked at it; with an empty body it might end before
    // IsWorking is asked.
    WaitForSingleObject(LRelease.Get(), INFINITE);
    AThread.SetReturnValue(42);
  }));
  EXPECT_FALSE(LThread->Started());
  LThread->Start();
  EXPECT_TRUE(LThread->IsWorking());
  EXPECT_FALSE(LThread->Finished());
  SetEvent(LRelease.Get());
  EXPECT_EQ(LThread->WaitFor(), 42u);
  EXPECT_FALSE(LThread->IsWorking());
  EXPECT_TRUE(LThread->Finished());
}

TEST_F(ClassesTest, HTerminateInDllLeavesAnExecutablesThreadRunning) {
  TScopedKernelHandle LRelease = NewEvent();
  TProbePtr LThread(new TProbeThread([&](TProbeThread& AThread) {
    WaitForSingleObject(LRelease.Get(), INFINITE);
    AThread.SetReturnValue(7);
  }));
  LThread->Start();
  LThread->HTerminateInDll();
  EXPECT_TRUE(LThread->IsWorking());
  SetEvent(LRelease.Get());
  // The 7 is set by the body after the event, so receiving it shows that the thread ran to its own
  // end and was not cut off by HTerminateInDll.
  EXPECT_EQ(LThread->WaitFor(), 7u);
}

TEST_F(ClassesTest, StartAndWaitForRefuseMisuse) {
  TProbePtr LThread(new TProbeThread);
  // Before Start there is nothing to wait for, and the call raises instead of blocking or
  // returning a value.
  EXPECT_THROW(LThread->WaitFor(), Exception);
  LThread->Start();
  // One object stands for one run: a second Start is refused whether or not the first run has
  // ended by now.
  EXPECT_THROW(LThread->Start(), Exception);
  LThread->WaitFor();
}

TEST_F(ClassesTest, FreeOfAThreadNeverStartedDoesNotRunExecute) {
  bool LRan = false;
  bool LDestroyed = false;
  // A plain pointer, since Free is what is being tested; a TProbePtr would free the object a
  // second time.
  auto* LThread = new TProbeThread([&](TProbeThread&) { LRan = true; });
  LThread->OnDestroy = [&] { LDestroyed = true; };
  TThread::Free(LThread);
  EXPECT_TRUE(LDestroyed);
  EXPECT_FALSE(LRan);
}

TEST_F(ClassesTest, FreeOfARunningThreadRequestsTerminationAndWaits) {
  std::atomic<bool> LEnded{false};
  // The vector has no lock, so the hooks must run on the thread that calls Free, as the Terminate
  // test shows for TerminatedSet.
  std::vector<std::wstring> LOrder;
  // Ends only on request, so a Free that waited without asking for termination would hang here.
  auto* LThread = new TProbeThread([&](TProbeThread& AThread) {
    while (!AThread.Terminated()) Sleep(5);
    LEnded = true;
  });
  LThread->OnBeforeDestruction = [&] { LOrder.push_back(L"BeforeDestruction"); };
  LThread->OnTerminatedSet = [&] { LOrder.push_back(L"TerminatedSet"); };
  // The text depends on LEnded, which the body sets last: it tells whether Free destroyed the
  // object before or after the body was through.
  LThread->OnDestroy = [&] { LOrder.push_back(LEnded ? L"destroyed after the end" : L"destroyed while running"); };
  LThread->Start();
  TThread::Free(LThread);
  EXPECT_EQ(LOrder, (std::vector<std::wstring>{L"BeforeDestruction", L"TerminatedSet", L"destroyed after the end"}));
}

// An error leaving a thread's function would end the process, so it is kept as text: the class
// name, a colon and the message, or a fixed text for a thrown value such as 42. WaitFor doesn't
// raise it again, so the owner has to ask FatalException, which is empty after a clean run.
TEST_F(ClassesTest, ErrorsEscapingExecuteAreKeptAsText) {
  struct TCase {
    std::function<void()> Raise;
    std::wstring Expected;
  };
  const TCase LCases[] = {
      {[] { throw EConvertError(L"'x' is not a number"); }, L"EConvertError: 'x' is not a number"},
      {[] { throw std::runtime_error("disk gone"); }, L"std::runtime_error: disk gone"},
      {[] { throw 42; }, L"Unknown exception"},
      {[] {}, L""},
  };
  for (const TCase& LCase : LCases) {
    TProbePtr LThread(new TProbeThread([&](TProbeThread&) { LCase.Raise(); }));
    LThread->Start();
    LThread->WaitFor();
    EXPECT_EQ(LThread->FatalException(), LCase.Expected);
    EXPECT_TRUE(LThread->Finished());
  }
}

TEST_F(ClassesTest, SynchronizeRunsOnTheInterfaceThread) {
  const DWORD LInterface = GetCurrentThreadId();
  EXPECT_TRUE(IsInterfaceThread());
  DWORD LRanOn = 0;
  std::atomic<bool> LWorkerSawInterface{true};
  TProbePtr LThread(new TProbeThread([&](TProbeThread&) {
    LWorkerSawInterface = IsInterfaceThread();
    TThread::Synchronize([&] { LRanOn = GetCurrentThreadId(); });
  }));
  LThread->Start();
  // Synchronize blocks the worker until this thread runs the call, so the wait has to dispatch
  // messages. A plain wait on the handle would leave both waiting for each other until the worker
  // gives up.
  WaitDispatching(LThread->Handle());
  EXPECT_EQ(LRanOn, LInterface);
  EXPECT_FALSE(LWorkerSawInterface);
  EXPECT_EQ(LThread->FatalException(), L"");
}

TEST_F(ClassesTest, SynchronizeOnTheInterfaceThreadRunsDirectly) {
  bool LRan = false;
  // Queueing the call here would block the only thread able to run it.
  TThread::Synchronize([&] { LRan = true; });
  EXPECT_TRUE(LRan);
}

TEST_F(ClassesTest, SynchronizeRethrowsTheErrorOnTheWorker) {
  std::wstring LCaught;
  TProbePtr LThread(new TProbeThread([&](TProbeThread&) {
    try {
      // The error is thrown on the interface thread but arrives in the worker with its type
      // intact, since the handler for EListError catches it. The interface thread's message loop
      // is not disturbed by it.
      TThread::Synchronize([] { throw EListError(L"Item not found"); });
    } catch (const EListError& E) {
      LCaught = E.Message();
    }
  }));
  LThread->Start();
  WaitDispatching(LThread->Handle());
  EXPECT_EQ(LCaught, L"Item not found");
}

TEST_F(ClassesTest, NestedDispatchingWaitServesSynchronize) {
  // An outer worker's synchronised call waits for an inner worker, as the
  // install sequence waits inside an event handler; the inner one's call must
  // still be served by the nested wait.
  DWORD LInnerRanOn = 0;
  TProbePtr LInner(new TProbeThread([&](TProbeThread&) {
    TThread::Synchronize([&] { LInnerRanOn = GetCurrentThreadId(); });
  }));
  TProbePtr LOuter(new TProbeThread([&](TProbeThread&) {
    // The outer call runs on the interface thread, starts the inner worker and waits inside the
    // call. That wait serves the inner call, the inner worker ends, the nested wait returns, and
    // only then is the outer worker released.
    TThread::Synchronize([&] {
      LInner->Start();
      WaitDispatching(LInner->Handle());
    });
  }));
  LOuter->Start();
  EXPECT_EQ(WaitDispatching(LOuter->Handle(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(LInnerRanOn, GetCurrentThreadId());
}

TEST_F(ClassesTest, SelfReleasingWorkerCanBeAwaitedThroughItsDuplicate) {
  std::atomic<bool> LDestroyed{false};
  std::atomic<bool> LBeforeDestruction{false};
  std::atomic<bool> LOrderRight{false};
  bool LSynchronized = false;
  // Held by a plain pointer because the object frees itself once its body is done. After Start it
  // may be gone at any moment, so the hooks and the duplicate handle are set up before.
  auto* LThread = new TProbeThread([&](TProbeThread&) {
    TThread::Synchronize([&] { LSynchronized = true; });
  });
  LThread->SetFreeOnTerminate(true);
  LThread->OnBeforeDestruction = [&] { LBeforeDestruction = true; };
  LThread->OnDestroy = [&] {
    LOrderRight = LBeforeDestruction.load();
    LDestroyed = true;
  };
  // A handle of the test's own, still valid after the object has gone. It is signalled when the
  // operating system's thread ends, which is after the destructor, so LDestroyed can be checked
  // straight after the wait.
  TScopedKernelHandle LHandle = LThread->DuplicateHandle();
  LThread->Start();
  WaitDispatching(LHandle.Get());
  EXPECT_FALSE(IsWorking(LHandle.Get()));
  EXPECT_TRUE(LSynchronized);
  EXPECT_TRUE(LDestroyed);
  EXPECT_TRUE(LOrderRight);
}

TEST_F(ClassesTest, SynchronizeRaisesOnceTheInterfaceThreadStoppedServing) {
  TScopedKernelHandle LPosting = NewEvent();
  std::wstring LCaught;
  std::atomic<bool> LRan{false};
  TProbePtr LThread(new TProbeThread([&](TProbeThread&) {
    SetEvent(LPosting.Get());
    try {
      TThread::Synchronize([&] { LRan = true; });
    } catch (const Exception& E) {
      LCaught = E.Message();
    }
  }));
  LThread->Start();
  // Whether the call is already queued or not yet posted, it must not run and
  // the worker must not hang.
  WaitForSingleObject(LPosting.Get(), INFINITE);
  DoneInterfaceThread();
  EXPECT_FALSE(IsInterfaceThread());
  // A plain wait is enough here: the worker gets its error without anyone dispatching messages.
  LThread->WaitFor();
  EXPECT_FALSE(LRan);
  EXPECT_EQ(LCaught, L"The interface thread does not serve synchronised calls");

  // Makes this thread the interface thread again, with the new state checked before the test ends.
  InitInterfaceThread();
  EXPECT_TRUE(IsInterfaceThread());
}

namespace {
// The interface thread's window that serves Synchronize, as any program on the
// desktop can find it.
HWND SyncWindow() { return FindWindowExW(HWND_MESSAGE, nullptr, L"Q3.Classes.SyncWindow", nullptr); }

// The next message posted to AWindow, taken off the calling thread's queue
// undispatched; waits up to 10 s for it, then gives a message of number 0.
MSG TakePosted(HWND AWindow) {
  const DWORD LStart = GetTickCount();
  MSG LMsg{};
  while (!PeekMessageW(&LMsg, AWindow, 0, 0, PM_REMOVE)) {
    if (GetTickCount() - LStart > 10000) return MSG{};
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_POSTMESSAGE);
  }
  return LMsg;
}

// Posts AMessage to AWindow from a thread of its own, as a stranger would,
// once with each of a few parameters that no call of ours could have made.
void PostFromAStranger(HWND AWindow, UINT AMessage) {
  std::thread([=] {
    for (LPARAM LValue : {LPARAM{0}, LPARAM{1}, LPARAM{-1}, LPARAM{0x12345678}, static_cast<LPARAM>(0xDEADBEEF)})
      PostMessageW(AWindow, AMessage, static_cast<WPARAM>(LValue), LValue);
  }).join();
}
} // namespace

TEST_F(ClassesTest, ASynchronizeMessageFromAStrangerRunsNoCallTwiceAndNothingElse) {
  const HWND LWindow = SyncWindow();
  ASSERT_NE(nullptr, LWindow);
  std::atomic<int> LRuns{0};
  TProbePtr LThread(new TProbeThread([&](TProbeThread&) { TThread::Synchronize([&] { ++LRuns; }); }));
  LThread->Start();
  // The call's own wake-up is held back: the worker waits in Synchronize.
  const MSG LWakeUp = TakePosted(LWindow);
  ASSERT_NE(0u, LWakeUp.message) << "no wake-up came";
  EXPECT_TRUE(LThread->IsWorking());

  // A stranger's message of the same number runs the waiting call, in its turn.
  PostFromAStranger(LWindow, LWakeUp.message);
  ASSERT_EQ(WaitDispatching(LThread->Handle(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(LThread->FatalException(), L"");
  // With no call waiting: the call's own wake-up, late, and more of the
  // stranger's, of every number of the application's and the registered range.
  PostMessageW(LWindow, LWakeUp.message, LWakeUp.wParam, LWakeUp.lParam);
  PostFromAStranger(LWindow, LWakeUp.message);
  for (UINT LFirst = WM_APP; LFirst <= 0xFFFF; LFirst += 0x1000) {
    std::thread([=] {
      for (UINT LMessage = LFirst; LMessage < LFirst + 0x1000; ++LMessage)
        PostMessageW(LWindow, LMessage, static_cast<WPARAM>(0xDEADBEEF), static_cast<LPARAM>(LMessage));
    }).join();
    ProcessMessages();
  }
  EXPECT_EQ(LRuns.load(), 1);

  // The service goes on.
  TProbePtr LNext(new TProbeThread([&](TProbeThread&) { TThread::Synchronize([&] { ++LRuns; }); }));
  LNext->Start();
  ASSERT_EQ(WaitDispatching(LNext->Handle(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(LRuns.load(), 2);
}

TEST_F(ClassesTest, SynchronizedCallsRunInTheOrderTheyWereMade_WhicheverWakeUpComesFirst) {
  const HWND LWindow = SyncWindow();
  ASSERT_NE(nullptr, LWindow);
  std::vector<int> LOrder;
  std::vector<TProbePtr> LThreads;
  std::vector<MSG> LWakeUps;
  for (int LIndex = 0; LIndex < 4; ++LIndex) {
    LThreads.emplace_back(new TProbeThread([&LOrder, LIndex](TProbeThread&) {
      TThread::Synchronize([&LOrder, LIndex] { LOrder.push_back(LIndex); });
    }));
    LThreads.back()->Start();
    // Each call is queued before the next worker starts.
    LWakeUps.push_back(TakePosted(LWindow));
    ASSERT_NE(0u, LWakeUps.back().message) << "no wake-up came for call " << LIndex;
  }
  for (auto LWakeUp = LWakeUps.rbegin(); LWakeUp != LWakeUps.rend(); ++LWakeUp)
    PostMessageW(LWindow, LWakeUp->message, LWakeUp->wParam, LWakeUp->lParam);
  for (const TProbePtr& LThread : LThreads)
    ASSERT_EQ(WaitDispatching(LThread->Handle(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(LOrder, (std::vector<int>{0, 1, 2, 3}));
}

namespace {
// A synchronised call while the interface thread waits for the worker: with
// or without dispatching, with or without a termination request.
struct TSyncWaitCase {
  const char* Name;
  // How long the worker lets its call wait to be taken up; passed to Synchronize.
  DWORD Timeout;
  bool Terminate;
  bool Dispatch;
  // Empty when the call runs; otherwise what the worker catches.
  const wchar_t* Caught;
  // Bounds of the worker's wait inside Synchronize, in milliseconds.
  DWORD MinWait;
  // Exclusive, unlike MinWait.
  DWORD MaxWait;
};
} // namespace

TEST_F(ClassesTest, SynchronizeGivesUpOnAnInterfaceThreadThatDoesNotServe_AndTheWithdrawnCallNeverRuns) {
  const DWORD CGrace = TThread::TerminatedSynchronizeWait;
  // A termination request replaces the ordinary time-out by the shorter CGrace: the second case
  // must wait about that long, with 100 ms allowed for the coarse tick count. In the third the
  // call is served, so the worker has to be back before the grace is used up. The first has no
  // request and simply runs out of its 300 ms.
  const TSyncWaitCase CCases[] = {
      {"not taken up within the time-out", 300, false, false,
       L"The interface thread did not take up a synchronised call in time", 250, 5000},
      {"terminated while the owner waits without dispatching", TThread::SynchronizeTimeout, true, false,
       L"The synchronised call was withdrawn: the thread is being terminated", CGrace - 100, CGrace + 5000},
      // The last report of a worker that cancelled itself still gets through.
      {"terminated, and the interface thread dispatches", TThread::SynchronizeTimeout, true, true, L"", 0, CGrace},
  };
  for (const TSyncWaitCase& LCase : CCases) {
    SCOPED_TRACE(LCase.Name);
    // Outlives the worker: a withdrawn call that ran anyway would still be seen.
    auto LRan = std::make_shared<std::atomic<bool>>(false);
    TScopedKernelHandle LPosting = NewEvent();
    std::wstring LCaught;
    DWORD LWaited = 0;
    TProbePtr LThread(new TProbeThread([&](TProbeThread& ASelf) {
      SetEvent(LPosting.Get());
      // Termination arrives before the call, as in a worker that cancels itself.
      while (LCase.Terminate && !ASelf.Terminated()) Sleep(1);
      const DWORD LStart = GetTickCount();
      try {
        // Captures the shared pointer by value, so a call left in the queue keeps its flag alive
        // after the worker and its locals have gone.
        TThread::Synchronize([LRan] { LRan->store(true); }, LCase.Timeout);
      } catch (const Exception& E) {
        LCaught = E.Message();
      }
      LWaited = GetTickCount() - LStart;
    }));
    LThread->Start();
    WaitForSingleObject(LPosting.Get(), INFINITE);
    if (LCase.Terminate) LThread->Terminate();
    if (LCase.Dispatch) {
      ASSERT_EQ(WaitDispatching(LThread->Handle(), 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    } else {
      // As TThread::Free waits: no message is dispatched meanwhile.
      ASSERT_EQ(WaitForSingleObject(LThread->Handle(), 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    }
    // The withdrawn call is still queued: the interface thread must skip it.
    ProcessMessages();
    EXPECT_EQ(LCaught, LCase.Caught);
    // The two outcomes exclude each other: either the call ran and nothing was caught, or the
    // worker got an error and the call must not have run, not even during ProcessMessages.
    EXPECT_EQ(LRan->load(), LCase.Caught[0] == L'\0');
    EXPECT_GE(LWaited, LCase.MinWait);
    EXPECT_LT(LWaited, LCase.MaxWait);
  }
}

namespace {
std::atomic<int> GTimerTicks{0};
// Runs only when a WM_TIMER message is dispatched, so the count shows that a wait kept
// dispatching.
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) { ++GTimerTicks; }

// A hidden window that records the application messages it is offered before
// dispatch (when it navigates like a dialog) and those dispatched to it. It
// keeps WM_APP + 1 from being dispatched.
class TNavigatingWindow : public TQ3Window {
public:
  TNavigatingWindow(HWND AParent, bool ANavigates) {
    // With a parent it becomes a child, whose root window is that parent; without one it is a root
    // itself. Neither style includes WS_VISIBLE.
    CreateHandle({.Class = L"Q3.Tests.NavigatingWindow", .Style = AParent ? WS_CHILD : WS_POPUP, .Parent = AParent});
    if (ANavigates) EnableDialogNavigation();
  }
  // Keeps the window along with the message, because a dialog window is also offered messages
  // addressed to its controls.
  std::vector<std::pair<HWND, UINT>> Offered;
  std::vector<UINT> Dispatched;

protected:
  bool PreTranslateMessage(MSG& AMsg) override {
    // Leaves system messages out of the record, whose number and order the test doesn't control.
    if (AMsg.message < WM_APP) return false;
    Offered.emplace_back(AMsg.hwnd, AMsg.message);
    // True means handled, and the loop then doesn't dispatch the message. WM_APP + 2 is recorded
    // as well but goes on to its window.
    return AMsg.message == WM_APP + 1;
  }
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override {
    if (AMsg >= WM_APP) Dispatched.push_back(AMsg);
    return DefaultHandler(AMsg, AWParam, ALParam);
  }
};

// The ways the library takes messages from the queue.
struct TLoopCase {
  const char* Name;
  void (*Run)();
};

// Each entry takes what is queued and then ends by itself: the first by its 50 ms time-out, the
// second when the queue is empty, the third at the quit.
const TLoopCase CLoops[] = {
    {"WaitDispatching",
     [] {
       TScopedKernelHandle LNever = NewEvent();
       WaitDispatching(LNever.Get(), 50);
     }},
    {"ProcessMessages", [] { ProcessMessages(); }},
    {"RunMessageLoop",
     [] {
       // Windows delivers the quit only after the messages already posted, so asking for it first
       // doesn't cut the test's messages off.
       PostQuitMessage(5);
       EXPECT_EQ(RunMessageLoop(), 5) << "the quit code";
     }},
};
} // namespace

TEST_F(ClassesTest, WaitDispatchingTimesOutWhileTimersTick) {
  TScopedKernelHandle LNever = NewEvent();
  GTimerTicks = 0;
  UINT_PTR LTimer = SetTimer(nullptr, 0, 20, &CountTick);
  DWORD LStart = GetTickCount();
  // The time-out must cover the wait as a whole. If each message started it afresh, a timer
  // ticking every 20 ms would keep 300 ms from ever running out.
  DWORD LResult = WaitDispatching(LNever.Get(), 300);
  DWORD LElapsed = GetTickCount() - LStart;
  KillTimer(nullptr, LTimer);
  EXPECT_EQ(LResult, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_GE(LElapsed, 300u);
  EXPECT_LT(LElapsed, 10000u) << "only that it ends; a busy machine may be late";
  // About 15 ticks fit into 300 ms; asking for three leaves room for a slow machine.
  EXPECT_GT(GTimerTicks.load(), 2);
}

TEST_F(ClassesTest, WaitDispatchingPostsAQuitAgainAfterTheWait) {
  TScopedKernelHandle LNever = NewEvent();
  // A nested wait that swallowed the quit would leave the outer loop running for good. It is
  // posted again with its code, which arrives in wParam.
  PostQuitMessage(7);
  EXPECT_EQ(WaitDispatching(LNever.Get(), 50), static_cast<DWORD>(WAIT_TIMEOUT));
  MSG LMsg{};
  // Also takes the quit out of the queue, where it would end the message loop of a later test.
  ASSERT_TRUE(PeekMessageW(&LMsg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(LMsg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(LMsg.wParam, 7u);
}

TEST_F(ClassesTest, EveryLoopOffersMessagesToTheDialogWindowTheyBelongTo) {
  for (const TLoopCase& LLoop : CLoops) {
    SCOPED_TRACE(LLoop.Name);
    TNavigatingWindow LDialog(nullptr, true);
    // Declared after its parent and so destroyed before it, while the parent window still exists.
    TNavigatingWindow LControl(LDialog.Handle(), false);
    TNavigatingWindow LOther(nullptr, false);
    PostMessageW(LControl.Handle(), WM_APP + 1, 0, 0);
    PostMessageW(LControl.Handle(), WM_APP + 2, 0, 0);
    // The message the dialog window swallows for its control; sent to a window outside the dialog
    // it must be dispatched as usual.
    PostMessageW(LOther.Handle(), WM_APP + 1, 0, 0);
    LLoop.Run();
    const std::vector<std::pair<HWND, UINT>> LOffered{{LControl.Handle(), WM_APP + 1}, {LControl.Handle(), WM_APP + 2}};
    EXPECT_EQ(LDialog.Offered, LOffered) << "the control's messages, to its root window";
    EXPECT_EQ(LControl.Dispatched, std::vector<UINT>{WM_APP + 2}) << "what the dialog window handled is not dispatched";
    EXPECT_EQ(LOther.Dispatched, std::vector<UINT>{WM_APP + 1}) << "a window that does not navigate";
    EXPECT_TRUE(LOther.Offered.empty());
  }
}

TEST_F(ClassesTest, RunMessageLoopEndsAtTheQuitAndRunsAgain) {
  TNavigatingWindow LWindow(nullptr, false);
  PostMessageW(LWindow.Handle(), WM_APP + 2, 0, 0);
  PostQuitMessage(9);
  EXPECT_EQ(RunMessageLoop(), 9);
  EXPECT_EQ(LWindow.Dispatched, std::vector<UINT>{WM_APP + 2});
  // The first loop has used up its quit, so a second run starts fresh: it dispatches the new
  // message and returns the new code, 0, rather than the 9 from before.
  PostMessageW(LWindow.Handle(), WM_APP + 3, 0, 0);
  PostQuitMessage(0);
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_EQ(LWindow.Dispatched, (std::vector<UINT>{WM_APP + 2, WM_APP + 3}));
}
