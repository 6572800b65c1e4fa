#pragma once
// The two halves of a GA4 Measurement Protocol request: the builder of an
// event payload, and the sender thread that posts finished requests in the
// background, one at a time, with retries.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Q3.Classes.h"
#include "Q3.Generics.h"
#include "Q3.JSON.h"

class THTTPClient;

// ---------------------------------------------------------------------------
// TGA4EventBuilder

// Assembles one payload: {"client_id":...,"events":[{"name":...,"params":{...}}]}.
// "params" appears only once a parameter was added to the event; parameters
// keep their order and a repeated name is written again. Built and written on
// one thread; the caller owns the builder.
class TGA4EventBuilder {
public:
  explicit TGA4EventBuilder(const std::wstring& AClientID);
  TGA4EventBuilder(const TGA4EventBuilder&) = delete;
  TGA4EventBuilder& operator=(const TGA4EventBuilder&) = delete;
  ~TGA4EventBuilder();

  // Appends the event AName to "events" and makes it current; returns *this.
  TGA4EventBuilder& AddEvent(const std::wstring& AName);
  // Appends a parameter to the current event's "params"; returns *this. Raises
  // EAssertionFailed when no event was added yet.
  TGA4EventBuilder& AddParam(const std::wstring& AName, const std::wstring& AValue);
  TGA4EventBuilder& AddParam(const std::wstring& AName, int32_t AValue);
  TGA4EventBuilder& AddParam(const std::wstring& AName, int64_t AValue);
  TGA4EventBuilder& AddParam(const std::wstring& AName, double AValue);

  // The root object, owned by the builder.
  const TJSONObject& JSON() const noexcept { return *FJSON; }
  // The "events" array of the root.
  const TJSONArray& JSONEvents() const noexcept { return *FEvents; }
  // The event parameters go to; null before the first AddEvent.
  const TJSONObject* JSONCurrentEvent() const noexcept { return FCurrentEvent; }

  // The payload: the root as compact, pure-ASCII JSON text.
  std::wstring ToJSON() const { return FJSON->ToJSON(); }

private:
  TJSONObject& CurrentParams();

  std::unique_ptr<TJSONObject> FJSON;
  TJSONArray* FEvents;
  TJSONObject* FCurrentEvent = nullptr;
  TJSONObject* FCurrentParams = nullptr;
};

// ---------------------------------------------------------------------------
// TGA4_SendThread

// One queued request. An empty Url means there is nowhere to send it; an empty
// Payload is a page hit, posted without a body.
struct TGA4_SendData {
  std::wstring Url;
  std::wstring Payload;
};

// Posts queued requests from its own thread, in queue order, one at a time.
// A request counts as delivered on a status from 200 to 299; otherwise (or on
// a failed exchange, which is also logged) it is tried again after a pause,
// MaxAttempts times in all, and then dropped with a debug trace. Nothing is
// reported to the producers. Requests still queued when the sender is shut
// down are dropped. Owned by the analytics client, which creates it on the
// interface thread and ends it there with ShutDown; FreeOnTerminate only once
// ShutDown has left it to its thread.
class TGA4_SendThread : public TQ3Thread {
public:
  static constexpr int QueueDepth = 1000;
  static constexpr int MaxAttempts = 5;
  // Milliseconds between two attempts for the same request.
  static constexpr int DefaultRetryPause = 5000;
  // Milliseconds ShutDown waits for the thread at most by default.
  static constexpr int DefaultShutDownWait = 2000;

  // Creates the body buffer, the HTTP client with the browser user agent and
  // the queue, then starts the thread, which waits for work. ARetryPause is the
  // pause between attempts (tests shorten it). Raises EOSError when the thread
  // cannot be created.
  explicit TGA4_SendThread(int ARetryPause = DefaultRetryPause);
  // Shuts the queue down, requests termination, aborts the request in progress
  // (its remaining attempts fail at once, without traffic) and waits for the
  // thread without a time limit; traces the number of requests left unsent.
  // Blocks the calling thread: under Wine an aborted call that is blocked
  // returns only at its time-out, so owners use ShutDown instead.
  ~TGA4_SendThread() override;

  // Ends ASender (null is ignored) as its destructor does, but waits at most
  // AWaitMs for the thread: when it has ended by then, ASender is freed here;
  // otherwise its thread frees it once the blocked call returns, and nothing of
  // it is touched here any more. Returns within AWaitMs and a little more.
  // Interface thread (any thread but the sender's own).
  static void ShutDown(std::unique_ptr<TGA4_SendThread> ASender, int AWaitMs = DefaultShutDownWait);

  // Queues a request; any thread, and it never waits: while QueueDepth
  // requests wait already (a sender stalled on the network) the request is
  // dropped with a debug trace, and after shutdown it is dropped silently.
  void AddEvent(const std::wstring& AUrl, const std::wstring& APayload);

protected:
  // Shuts the queue down, so that a sender waiting for work wakes and ends.
  void TerminatedSet() override;
  // The sender loop: one ProcessNextItem after the other until termination or
  // shutdown; our own errors are swallowed per pass.
  void Execute() override;

private:
  // Who frees the object once Execute has ended: its owner, unless ShutDown
  // stopped waiting before, which leaves that to the thread.
  enum class TRelease : uint8_t { rlByOwner, rlLoopEnded, rlByThread };

  // Shuts the queue down, requests termination and aborts the request in
  // progress and every later one. Any thread but the sender's own.
  void Stop();
  // Takes the next request and delivers it or gives it up.
  void ProcessNextItem();
  // One attempt; true when the answer's status is from 200 to 299.
  bool SendToGoogleAnalytic(const TGA4_SendData& AData);

  std::atomic<TRelease> FRelease{TRelease::rlByOwner};
  const int FRetryPause;
  std::unique_ptr<THTTPClient> FHTTP;
  // The UTF-8 body of the request in progress, reused for every request.
  std::string FData;
  std::unique_ptr<TQ3ThreadedQueue<TGA4_SendData>> FQueue;
};
