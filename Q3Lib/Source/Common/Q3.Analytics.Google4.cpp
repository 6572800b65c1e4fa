#include "Q3.Analytics.Google4.h"

#include <algorithm>

#include "Q3.Charsets.h"
#include "Q3.HTTP.h"
#include "Q3.HTTPClient.h"
#include "Q3.Logs.h"
#include "Q3.Utils.h"

// ---------------------------------------------------------------------------
// TGA4EventBuilder

TGA4EventBuilder::TGA4EventBuilder(const std::wstring& AClientID) : FJSON(std::make_unique<TJSONObject>()) {
  FJSON->AddPair(L"client_id", std::make_unique<TJSONString>(AClientID));
  FEvents = FJSON->AddPair(L"events", std::make_unique<TJSONArray>());
}

TGA4EventBuilder::~TGA4EventBuilder() = default;

TGA4EventBuilder& TGA4EventBuilder::AddEvent(const std::wstring& AName) {
  FCurrentEvent = FEvents->Add(std::make_unique<TJSONObject>());
  FCurrentEvent->AddPair(L"name", std::make_unique<TJSONString>(AName));
  FCurrentParams = nullptr;
  return *this;
}

TJSONObject& TGA4EventBuilder::CurrentParams() {
  if (!FCurrentEvent)
    RaiseAssertion(L"AddEvent must come before AddParam", L"Q3Lib\\Source\\Common\\Q3.Analytics.Google4", __LINE__);
  if (!FCurrentParams) FCurrentParams = FCurrentEvent->AddPair(L"params", std::make_unique<TJSONObject>());
  return *FCurrentParams;
}

TGA4EventBuilder& TGA4EventBuilder::AddParam(const std::wstring& AName, const std::wstring& AValue) {
  CurrentParams().AddPair(AName, std::make_unique<TJSONString>(AValue));
  return *this;
}

TGA4EventBuilder& TGA4EventBuilder::AddParam(const std::wstring& AName, int32_t AValue) {
  CurrentParams().AddPair(AName, std::make_unique<TJSONNumber>(AValue));
  return *this;
}

TGA4EventBuilder& TGA4EventBuilder::AddParam(const std::wstring& AName, int64_t AValue) {
  CurrentParams().AddPair(AName, std::make_unique<TJSONNumber>(AValue));
  return *this;
}

TGA4EventBuilder& TGA4EventBuilder::AddParam(const std::wstring& AName, double AValue) {
  CurrentParams().AddPair(AName, std::make_unique<TJSONNumber>(AValue));
  return *this;
}

// ---------------------------------------------------------------------------
// TGA4_SendThread

TGA4_SendThread::TGA4_SendThread(int ARetryPause)
    : FRetryPause(ARetryPause),
      FHTTP(std::make_unique<THTTPClient>()),
      // A push never waits: producers include the interface thread, which a
      // sender stalled on the network must not hold up.
      FQueue(std::make_unique<TQ3ThreadedQueue<TGA4_SendData>>(QueueDepth, 0, INFINITE)) {
  // Addresses arrive percent-encoded by the client; WinHTTP's own escaping
  // would turn the brackets of a page title into %5B and %5D.
  FHTTP->SetUserAgent(BuildBrowserUserAgent()).SetEscapeDisabled(true);
  Start();
}

TGA4_SendThread::~TGA4_SendThread() {
  FQueue->DoShutDown();
  // A sender that ShutDown left to its thread is freed by that thread itself.
  if (Started() && GetCurrentThreadId() != ThreadID()) {
    Stop();
    WaitForSingleObject(Handle(), INFINITE);
  }
  if (int LLeft = FQueue->QueueSize(); LLeft > 0)
    HLog(*this, SafeFormat(L"Application activity records remains in queue: %d", {LLeft}), L"Execute on terminated");
  FHTTP.reset();
  FData.clear();
  FQueue.reset();
}

void TGA4_SendThread::ShutDown(std::unique_ptr<TGA4_SendThread> ASender, int AWaitMs) {
  if (!ASender) return;
  ASender->Stop();
  if (WaitForSingleObject(ASender->Handle(), static_cast<DWORD>(std::max(AWaitMs, 0))) == WAIT_OBJECT_0) return;
  // Under Wine the abort does not wake a call blocked in WinHTTP; it returns
  // only at its time-out. The thread frees the object then, unless its loop
  // ended just now: then it is about to end and the destructor's wait is short.
  if (ASender->FRelease.exchange(TRelease::rlByThread) != TRelease::rlLoopEnded) ASender.release();
}

void TGA4_SendThread::Stop() {
  FQueue->DoShutDown();
  Terminate();
  FHTTP->Abort();
}

void TGA4_SendThread::AddEvent(const std::wstring& AUrl, const std::wstring& APayload) {
  if (!FQueue) return;
  // The payload only: the address carries the API secret.
  if (FQueue->PushItem(TGA4_SendData{AUrl, APayload}) == TWaitResult::wrTimeout)
    HLog(*this, L"Application activity record dropped, the queue is full: " + APayload, L"AddEvent");
}

void TGA4_SendThread::TerminatedSet() {
  TQ3Thread::TerminatedSet();
  if (FQueue && !FQueue->ShutDown()) FQueue->DoShutDown();
}

void TGA4_SendThread::Execute() {
  // However the loop ends: a sender that its owner stopped waiting for is freed
  // by the thread base once Execute has returned.
  struct TLoopEnd {
    TGA4_SendThread& Sender;
    ~TLoopEnd() {
      if (Sender.FRelease.exchange(TRelease::rlLoopEnded) == TRelease::rlByThread) Sender.SetFreeOnTerminate(true);
    }
  } LLoopEnd{*this};
  while (!ThreadTerminated(this) && FQueue && !FQueue->ShutDown()) {
    try {
      ProcessNextItem();
    } catch (const Exception&) {
      // A request that failed in a way of ours is given up; the loop goes on.
    }
    Sleep(0);
  }
}

void TGA4_SendThread::ProcessNextItem() {
  TGA4_SendData LItem;
  if (!FQueue->HPopItem(LItem)) return;
  // The empty item a shut-down queue returns, and events built before the session started.
  if (TrimText(LItem.Url).empty()) return;
  if (FQueue->ShutDown()) return;
  for (int LAttempt = 1; LAttempt <= MaxAttempts; ++LAttempt) {
    if (SendToGoogleAnalytic(LItem)) return;
    // Cut short by a termination request: the remaining attempts follow at once.
    HSleep(FRetryPause);
  }
  // The payload only: the address carries the API secret.
  HLog(*this, L"Cant send application activity to Google Analytics: " + LItem.Payload, L"Execute");
}

bool TGA4_SendThread::SendToGoogleAnalytic(const TGA4_SendData& AData) {
  try {
    FData.clear();
    FData = ToUTF8(AData.Payload);
    // A header with an empty value is not sent, so a page hit goes out without one.
    const THTTPHeaders LHeaders{{L"Content-Type", FData.empty() ? L"" : L"application/json"}};
    return FHTTP->Execute(L"POST", AData.Url, LHeaders, FData, {}).IsSuccess();
  } catch (const Exception& E) {
    Log::Exception(E, L"SendToGoogleAnalytic");
    return false;
  }
}
