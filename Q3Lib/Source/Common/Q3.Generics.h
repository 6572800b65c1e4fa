#pragma once
// A bounded first-in-first-out queue that hands items between threads, with
// blocking push and pop and a shutdown signal that releases every waiter.

#include <windows.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "Q3.SysUtils.h"

// The result of a queue operation.
enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError, wrIOCompletion };

// Fixed-capacity ring buffer of T, safe for any number of producers and
// consumers on any threads. Time-outs are in milliseconds, INFINITE for ever.
// T must be default-constructible (the empty item) and movable.
template <class T>
class TThreadedQueue {
public:
  // Raises EArgumentException for a depth below 1.
  explicit TThreadedQueue(int AQueueDepth = 10, DWORD APushTimeout = INFINITE, DWORD APopTimeout = INFINITE)
      : FPushTimeout(APushTimeout), FPopTimeout(APopTimeout) {
    if (AQueueDepth < 1) throw EArgumentException(L"Queue depth must be at least 1");
    FQueue.resize(static_cast<size_t>(AQueueDepth));
  }
  TThreadedQueue(const TThreadedQueue&) = delete;
  TThreadedQueue& operator=(const TThreadedQueue&) = delete;
  // Shuts the queue down, then frees the items still queued. No thread may still
  // be inside an operation of the queue.
  virtual ~TThreadedQueue() { DoShutDown(); }

  // Appends AItem, waiting while the queue is full. wrTimeout when the push
  // time-out passed (the item is not stored); wrSignaled when it was stored, and
  // also after shutdown, when the item is dropped.
  TWaitResult PushItem(T AItem) {
    std::unique_lock LLock(FQueueLock);
    TWaitResult LResult = TWaitResult::wrSignaled;
    while (LResult == TWaitResult::wrSignaled && FQueueSize == FQueue.size() && !FShutDown)
      if (!Wait(FQueueNotFull, LLock, FPushTimeout)) LResult = TWaitResult::wrTimeout;
    if (FShutDown || LResult != TWaitResult::wrSignaled) return LResult;
    FQueue[(FQueueOffset + FQueueSize) % FQueue.size()] = std::move(AItem);
    ++FQueueSize;
    ++FTotalItemsPushed;
    LLock.unlock();
    FQueueNotEmpty.notify_one();
    return LResult;
  }

  // Resets AItem to the empty item, then moves the oldest item into it, waiting
  // while the queue is empty. wrTimeout when the pop time-out passed; wrSignaled
  // with an item, or with the empty item once the queue is shut down and drained.
  virtual TWaitResult PopItem(T& AItem) {
    AItem = T{};
    std::unique_lock LLock(FQueueLock);
    TWaitResult LResult = TWaitResult::wrSignaled;
    while (LResult == TWaitResult::wrSignaled && FQueueSize == 0 && !FShutDown)
      if (!Wait(FQueueNotEmpty, LLock, FPopTimeout)) LResult = TWaitResult::wrTimeout;
    if (LResult != TWaitResult::wrSignaled || (FShutDown && FQueueSize == 0)) return LResult;
    AItem = std::move(FQueue[FQueueOffset]);
    FQueue[FQueueOffset] = T{};
    --FQueueSize;
    if (++FQueueOffset == FQueue.size()) FQueueOffset = 0;
    ++FTotalItemsPopped;
    LLock.unlock();
    FQueueNotFull.notify_one();
    return LResult;
  }

  // Sets the shutdown flag and wakes every waiter: from now on pushes are
  // dropped and pops drain what is left, and nothing blocks.
  void DoShutDown() {
    {
      std::lock_guard LLock(FQueueLock);
      FShutDown = true;
    }
    FQueueNotFull.notify_all();
    FQueueNotEmpty.notify_all();
  }

  int QueueSize() const {
    std::lock_guard LLock(FQueueLock);
    return static_cast<int>(FQueueSize);
  }
  bool ShutDown() const {
    std::lock_guard LLock(FQueueLock);
    return FShutDown;
  }
  uint64_t TotalItemsPushed() const {
    std::lock_guard LLock(FQueueLock);
    return FTotalItemsPushed;
  }
  uint64_t TotalItemsPopped() const {
    std::lock_guard LLock(FQueueLock);
    return FTotalItemsPopped;
  }

private:
  // One wait on ACondition; false when ATimeout passed first.
  static bool Wait(std::condition_variable& ACondition, std::unique_lock<std::mutex>& ALock, DWORD ATimeout) {
    if (ATimeout == INFINITE) {
      ACondition.wait(ALock);
      return true;
    }
    return ACondition.wait_for(ALock, std::chrono::milliseconds(ATimeout)) == std::cv_status::no_timeout;
  }

  std::vector<T> FQueue;
  size_t FQueueSize = 0;
  size_t FQueueOffset = 0; // index of the oldest item
  bool FShutDown = false;
  uint64_t FTotalItemsPushed = 0;
  uint64_t FTotalItemsPopped = 0;
  const DWORD FPushTimeout;
  const DWORD FPopTimeout;
  mutable std::mutex FQueueLock;
  std::condition_variable FQueueNotEmpty;
  std::condition_variable FQueueNotFull;
};

// The system's queue: adds a pop that treats the results no caller expects as
// assertion failures.
template <class T>
class TQ3ThreadedQueue : public TThreadedQueue<T> {
public:
  using TThreadedQueue<T>::TThreadedQueue;

  // PopItem; true for wrSignaled (the item may still be the empty one after
  // shutdown: check it), false for a time-out. Raises EAssertionFailed for
  // wrAbandoned and wrError.
  bool HPopItem(T& AItem) {
    switch (this->PopItem(AItem)) {
      case TWaitResult::wrSignaled:
        return true;
      case TWaitResult::wrTimeout:
        return false;
      case TWaitResult::wrAbandoned:
        RaiseAssertion(L"PopItem = TWaitResult.wrAbandoned", L"Q3Lib\\Source\\Common\\Q3.Generics", __LINE__);
      case TWaitResult::wrError:
        RaiseAssertion(L"PopItem = TWaitResult.wrError", L"Q3Lib\\Source\\Common\\Q3.Generics", __LINE__);
      default:
        return false;
    }
  }
};
