#pragma once
// The product's analytics tracker: the GA4 client with the product's identity
// in every event, a session opened with "app_info", and events sent by action
// type with a category and a label. One tracker serves the whole process.

#include <cstdint>
#include <string>

#include "Q3.GoogleAnalytics4.h"

class TConstantsBase;

// What an event reports; each value has its event name (ActionName).
enum TActionType : uint8_t {
  atOpen,
  atClose,
  atStartApp,
  atCloseApp,
  atDBVersion,
  atDBConnection,
  atAppState,
  atException,
  atModule,
  atCount,
  atMiniInstaller,
  atAverage,
  atDeviceInfo,
  atExecute,
  atClick,
};

// The bare event name of AActionType ("open", "close", ... "click"), without
// the tracker's prefix; empty for a value outside the enumeration.
std::wstring ActionName(TActionType AActionType);

// Threads: created on the interface thread, before any worker reports through
// it; afterwards its send operations may run on any thread, as the client's do.
// The identity fields and the added global parameters never change after
// creation.
class TGoogleAnalyticTracker : public TQ3GoogleAnalytics4 {
public:
  // The tracker of the product constants (TConstantsBase::GetInstance) for the
  // build's collection service: the client's creation, the identity read and
  // trimmed, the prefix "kv_", the globals "source", "medium", "version", and
  // the session started with the constants' API secret and measurement id.
  // Raises what the client's creation and the constants raise.
  TGoogleAnalyticTracker();
  // The same for AConstants and the collection service at ACollectionURL
  // (scheme and host, no trailing slash), with ARetryPause between delivery
  // attempts; for tests. AConstants is only read during creation.
  TGoogleAnalyticTracker(const TConstantsBase& AConstants, std::wstring ACollectionURL,
                         int ARetryPause = TGA4_SendThread::DefaultRetryPause);

  // The client's session start (event address, page hit "Main"), then the
  // event "app_info" with "app_id", "short_name", "full_name" and "version";
  // that event is queued even when analytics is not configured.
  void StartSession(const std::wstring& AApiSecret, const std::wstring& AMeasurementId) override;

  // The client's SendEvent of a built event stays callable beside the forms below.
  using TQ3GoogleAnalytics4::SendEvent;
  // SendEvent with the display name (FullManagerName) as the category.
  void SendEvent(TActionType AActionType, const std::wstring& AEventLabel);
  // Gated by IsActionEnabled: the event of ActionName(AActionType) with the
  // prefix and the global parameters, then "category" and "label" (strings).
  void SendEvent(TActionType AActionType, const std::wstring& AEventCategory, const std::wstring& AEventLabel);
  // As above, with "value" added last as a JSON number.
  void SendEvent(TActionType AActionType, const std::wstring& AEventCategory, const std::wstring& AEventLabel,
                 int32_t AValue);
  // IsEventEnabled of the action's bare event name: false exactly when the
  // measurement id or the API secret is empty.
  bool IsActionEnabled(TActionType AActionType) const;

  // The product code, short name and display name, trimmed.
  const std::wstring& AppID() const noexcept { return FAppID; }
  const std::wstring& ShortManagerName() const noexcept { return FShortManagerName; }
  const std::wstring& FullManagerName() const noexcept { return FFullManagerName; }
  // The running program's file version, "%d.%d.%d.%d"; empty without a version
  // resource, "File not found: <path>" when the file cannot be found.
  const std::wstring& AppVersion() const noexcept { return FAppVersion; }

private:
  // The tracker's own steps of creation, after the client's.
  void Initialize(const TConstantsBase& AConstants);

  std::wstring FAppID;
  std::wstring FShortManagerName;
  std::wstring FFullManagerName;
  std::wstring FAppVersion;
};

// The process-wide tracker: creates it into the client's instance slot when
// the slot is empty (in this system while the wizard form is created, on the
// interface thread), then returns the slot's object; the slot owns it. Any
// thread once it exists. Raises EInvalidCast when the slot holds a plain
// client, and what the tracker's creation raises.
TGoogleAnalyticTracker& AnalyticsTracker();

// Runs one report (AReport receives the tracker) on the interface thread or any
// other. Reports are fire and forget: a tracker that cannot be created, or a
// report that fails, costs the caller nothing and is not reported further.
template <class F>
void ReportToAnalytics(F&& AReport) noexcept {
  try {
    AReport(AnalyticsTracker());
  } catch (const Exception&) {
    // Dropped with the report.
  }
}
