// The blocking queue: order across the ring's wrap-around, blocking at depth,
// time-outs, shutdown and many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Q3.Generics.h"

using namespace std::chrono_literals;

// Runs TQ3ThreadedQueue through its public calls, on one thread where order is enough and on
// several where blocking matters. A call expected to block runs under std::async: a short wait
// that must time out shows it is stuck, and a longer one shows that it was released. QueueSize and
// the two running totals then tell whether an item was stored, dropped or handed out, which the
// wait result alone doesn't. PopItem reports a TWaitResult and HPopItem condenses that to a bool,
// so a subclass with a scripted PopItem covers the remaining results.
TEST(ThreadedQueueTest, PopsInPushOrderAcrossTheWrapAround) {
  TQ3ThreadedQueue<int> LQueue(3);
  std::vector<int> LPopped;
  int LNext = 1;
  for (; LNext <= 3; ++LNext) ASSERT_EQ(LQueue.PushItem(LNext), TWaitResult::wrSignaled);
  int LItem = 0;
  // The ring is full here, so each pass frees one slot and refills it: pop 1, push 4, and so on up
  // to pop 7, push 10. The last passes only drain 8, 9 and 10.
  while (LQueue.QueueSize() > 0) {
    ASSERT_EQ(LQueue.PopItem(LItem), TWaitResult::wrSignaled);
    LPopped.push_back(LItem);
    if (LNext <= 10) {
      ASSERT_EQ(LQueue.PushItem(LNext++), TWaitResult::wrSignaled);
    }
  }
  EXPECT_EQ(LPopped, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(LQueue.TotalItemsPushed(), 10u);
  EXPECT_EQ(LQueue.TotalItemsPopped(), 10u);
}

TEST(ThreadedQueueTest, PushBlocksAtDepthUntilAPopOrShutdown) {
  for (bool LByShutdown : {false, true}) {
    SCOPED_TRACE(LByShutdown ? "released by DoShutDown" : "released by PopItem");
    TQ3ThreadedQueue<std::wstring> LQueue(1000);
    for (int I = 0; I < 1000; ++I) ASSERT_EQ(LQueue.PushItem(std::to_wstring(I)), TWaitResult::wrSignaled);
    // The future's destructor waits for the task, and LPush is declared after LQueue, so the queue
    // outlives the pushing thread.
    auto LPush = std::async(std::launch::async, [&] { return LQueue.PushItem(L"1000"); });
    EXPECT_EQ(LPush.wait_for(300ms), std::future_status::timeout);

    std::wstring LItem;
    if (LByShutdown) LQueue.DoShutDown();
    else ASSERT_EQ(LQueue.PopItem(LItem), TWaitResult::wrSignaled);
    ASSERT_EQ(LPush.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(LPush.get(), TWaitResult::wrSignaled);
    // Both releases end at 1000 items: one popped and one added, or nothing changed. Only the
    // total tells them apart, 1001 against 1000, because a push released by shutdown stores
    // nothing yet still returns wrSignaled.
    EXPECT_EQ(LQueue.QueueSize(), 1000);
    EXPECT_EQ(LQueue.TotalItemsPushed(), LByShutdown ? 1000u : 1001u);
    if (!LByShutdown) {
      EXPECT_EQ(LItem, L"0");
    }
  }
}

TEST(ThreadedQueueTest, PopOnAShutDownEmptyQueueGivesAnEmptyItemAtOnce) {
  TQ3ThreadedQueue<std::wstring> LQueue(5);
  LQueue.DoShutDown();
  EXPECT_TRUE(LQueue.ShutDown());
  // Starting from a non-empty text proves that the pop clears the item instead of leaving it
  // untouched.
  std::wstring LItem = L"stale";
  EXPECT_EQ(LQueue.PopItem(LItem), TWaitResult::wrSignaled);
  EXPECT_EQ(LItem, L"");
  LItem = L"stale";
  EXPECT_TRUE(LQueue.HPopItem(LItem));
  EXPECT_EQ(LItem, L"");
}

TEST(ThreadedQueueTest, ShutdownReleasesAWaitingPop) {
  TQ3ThreadedQueue<std::wstring> LQueue(5);
  auto LPop = std::async(std::launch::async, [&] {
    std::wstring LItem = L"stale";
    bool LResult = LQueue.HPopItem(LItem);
    return LResult && LItem.empty();
  });
  EXPECT_EQ(LPop.wait_for(200ms), std::future_status::timeout);
  LQueue.DoShutDown();
  ASSERT_EQ(LPop.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(LPop.get());
}

TEST(ThreadedQueueTest, PushOnAShutDownQueueIsDropped) {
  TQ3ThreadedQueue<std::wstring> LQueue(5);
  ASSERT_EQ(LQueue.PushItem(L"kept"), TWaitResult::wrSignaled);
  LQueue.DoShutDown();
  // The result is the same as for a stored item, so the size and the total have to show the drop.
  EXPECT_EQ(LQueue.PushItem(L"dropped"), TWaitResult::wrSignaled);
  EXPECT_EQ(LQueue.QueueSize(), 1);
  EXPECT_EQ(LQueue.TotalItemsPushed(), 1u);
}

TEST(ThreadedQueueTest, ItemsQueuedAtShutdownCanStillBePopped) {
  TQ3ThreadedQueue<std::wstring> LQueue(5);
  for (const wchar_t* LText : {L"a", L"b"}) ASSERT_EQ(LQueue.PushItem(LText), TWaitResult::wrSignaled);
  LQueue.DoShutDown();
  std::wstring LItem;
  // The third pop finds the queue drained and yields the empty item, which isn't counted: the
  // total stays at 2.
  for (const wchar_t* LText : {L"a", L"b", L""}) {
    EXPECT_TRUE(LQueue.HPopItem(LItem));
    EXPECT_EQ(LItem, LText);
  }
  EXPECT_EQ(LQueue.TotalItemsPopped(), 2u);
}

TEST(ThreadedQueueTest, TimeOutsAreResults) {
  TQ3ThreadedQueue<std::wstring> LQueue(1, 100, 100);
  std::wstring LItem = L"stale";
  DWORD LStart = GetTickCount();
  EXPECT_EQ(LQueue.PopItem(LItem), TWaitResult::wrTimeout);
  // GetTickCount advances in coarse steps, so the bound sits a little below the 100 ms time-out.
  // The unsigned difference stays right even if the counter wraps.
  EXPECT_GE(GetTickCount() - LStart, 90u);
  EXPECT_EQ(LItem, L"");
  // A time-out makes HPopItem false, whereas shutdown makes it true with an empty item; consumer
  // loops rely on that difference.
  EXPECT_FALSE(LQueue.HPopItem(LItem));

  ASSERT_EQ(LQueue.PushItem(L"first"), TWaitResult::wrSignaled);
  LStart = GetTickCount();
  EXPECT_EQ(LQueue.PushItem(L"second"), TWaitResult::wrTimeout);
  EXPECT_GE(GetTickCount() - LStart, 90u);
  EXPECT_EQ(LQueue.QueueSize(), 1);
  EXPECT_TRUE(LQueue.HPopItem(LItem));
  EXPECT_EQ(LItem, L"first");
}

TEST(ThreadedQueueTest, ManyProducersAndConsumersLoseNothing) {
  constexpr int CProducers = 4, CConsumers = 4, CItemsEach = 1000;
  TQ3ThreadedQueue<int> LQueue(16);
  std::vector<std::atomic<int>> LSeen(CProducers * CItemsEach);
  std::vector<std::thread> LConsumers;
  for (int C = 0; C < CConsumers; ++C)
    LConsumers.emplace_back([&] {
      int LItem = 0;
      // Items are 1-based; the empty item 0 only comes once shut down and drained.
      while (LQueue.HPopItem(LItem) && LItem != 0) ++LSeen[LItem - 1];
    });
  std::vector<std::thread> LProducers;
  for (int P = 0; P < CProducers; ++P)
    LProducers.emplace_back([&, P] {
      // Each producer has its own block of numbers: P = 2 pushes 2001 to 3000, counted in
      // LSeen[2000] to LSeen[2999].
      for (int I = 0; I < CItemsEach; ++I) LQueue.PushItem(P * CItemsEach + I + 1);
    });
  for (std::thread& LThread : LProducers) LThread.join();
  // Shutdown has to wait for the producers, since later pushes would be dropped. The consumers
  // still drain what is queued, then get 0 and leave their loops.
  LQueue.DoShutDown();
  for (std::thread& LThread : LConsumers) LThread.join();

  int LWrong = 0;
  // A count of 0 is a lost item and 2 or more a duplicated one; both add to LWrong.
  for (const std::atomic<int>& LCount : LSeen) LWrong += LCount.load() != 1;
  EXPECT_EQ(LWrong, 0);
  EXPECT_EQ(LQueue.TotalItemsPushed(), static_cast<uint64_t>(CProducers * CItemsEach));
  EXPECT_EQ(LQueue.TotalItemsPopped(), static_cast<uint64_t>(CProducers * CItemsEach));
  EXPECT_EQ(LQueue.QueueSize(), 0);
}

TEST(ThreadedQueueTest, DepthBelowOneIsRefused) {
  EXPECT_THROW(TQ3ThreadedQueue<int>(0), EArgumentException);
}

namespace {
// A queue whose pop answers what the test says, for the results a real pop
// never gives.
class TScriptedQueue : public TQ3ThreadedQueue<int> {
public:
  explicit TScriptedQueue(TWaitResult AResult) : TQ3ThreadedQueue<int>(1), FResult(AResult) {}
  // HPopItem gets its result through this virtual call, so its own handling runs unchanged on the
  // scripted answer.
  TWaitResult PopItem(int& AItem) override {
    AItem = 0;
    return FResult;
  }

private:
  TWaitResult FResult;
};

// "<text> (Q3Lib\Source\Common\Q3.Generics, line <n>)" with a positive n.
bool IsAssertionText(const std::wstring& AMessage, const std::wstring& AText) {
  const std::wstring LHead = AText + L" (Q3Lib\\Source\\Common\\Q3.Generics, line ";
  // back() is reached only once the prefix has matched, so the message can't be empty there.
  if (AMessage.compare(0, LHead.size(), LHead) != 0 || AMessage.back() != L')') return false;
  std::wstring LLine = AMessage.substr(LHead.size(), AMessage.size() - LHead.size() - 1);
  return !LLine.empty() && LLine[0] != L'0' && LLine.find_first_not_of(L"0123456789") == std::wstring::npos;
}
} // namespace

TEST(ThreadedQueueTest, HPopItemAssertsOnResultsNoCallerExpects) {
  struct TCase {
    TWaitResult Result;
    const wchar_t* Assertion; // null: no assertion, HPopItem is false
  };
  const TCase LCases[] = {
      {TWaitResult::wrAbandoned, L"PopItem = TWaitResult.wrAbandoned"},
      {TWaitResult::wrError, L"PopItem = TWaitResult.wrError"},
      {TWaitResult::wrIOCompletion, nullptr},
  };
  for (const TCase& LCase : LCases) {
    TScriptedQueue LQueue(LCase.Result);
    int LItem = 0;
    if (!LCase.Assertion) {
      EXPECT_FALSE(LQueue.HPopItem(LItem));
      continue;
    }
    // A try block is used because the message has to be inspected as well as the exception type.
    try {
      LQueue.HPopItem(LItem);
      ADD_FAILURE() << "no assertion for " << static_cast<int>(LCase.Result);
    } catch (const EAssertionFailed& E) {
      EXPECT_TRUE(IsAssertionText(E.Message(), LCase.Assertion)) << testing::PrintToString(E.Message());
    }
  }
}
