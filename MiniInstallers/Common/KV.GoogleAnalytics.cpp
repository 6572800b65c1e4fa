/*
 * Reports the product's usage to analytics through the inherited GA4 client. Both constructors end
 * in Initialize, which reads the identity texts, then sets the event prefix and global parameters,
 * and opens the session last. The SendEvent forms that take an action turn it into an event name,
 * stop early when that event is disabled, and otherwise hand a built event to the client's own
 * SendEvent. AnalyticsTracker creates the tracker on first use and keeps it in the client's
 * instance slot.
 */
#include "KV.GoogleAnalytics.h"

#include <iterator>
#include <memory>
#include <utility>

#include "Q3.SysUtils.h"
#include "Q3.Utils.h"
#include "TradewellSettings.h"
#include "uConstantsBase.h"

std::wstring ActionName(TActionType AActionType) {
  // In the order of TActionType.
  static constexpr const wchar_t* CNames[] = {
      L"open",   L"close", L"start_app",      L"close_app", L"db_version",  L"db_connection", L"app_state", L"exception",
      L"module", L"count", L"mini_installer", L"average",   L"device_info", L"execute",       L"click",
  };
  // Checks the number of names, not their order: atClick is 14, so 15 names must stand above. An
  // action added after atClick has to take its place in this check.
  static_assert(std::size(CNames) == atClick + 1, "one name per action");
  const auto LIndex = static_cast<size_t>(AActionType);
  // A number cast from outside the enumeration, such as 15, gets an empty name instead of a read
  // past the table.
  return LIndex < std::size(CNames) ? CNames[LIndex] : L"";
}

// ---------------------------------------------------------------------------
// TGoogleAnalyticTracker

TGoogleAnalyticTracker::TGoogleAnalyticTracker() : TQ3GoogleAnalytics4(TRADEWELL_GA4_BASE_URL) {
  Initialize(TConstantsBase::GetInstance());
}

TGoogleAnalyticTracker::TGoogleAnalyticTracker(const TConstantsBase& AConstants, std::wstring ACollectionURL,
                                               int ARetryPause)
    : TQ3GoogleAnalytics4(std::move(ACollectionURL), ARetryPause) {
  Initialize(AConstants);
}

void TGoogleAnalyticTracker::Initialize(const TConstantsBase& AConstants) {
  FAppID = TrimText(AConstants.ProductCode());
  FShortManagerName = TrimText(AConstants.ShortManagerName());
  FFullManagerName = TrimText(AConstants.DisplayProjectName());
  FAppVersion = GetFileVersionText(AConstants.ProjectModuleName(), false);
  // The prefix and the globals have to be in place before StartSession, which already creates and
  // sends an event.
  SetEventPrefix(L"kv_");
  GlobalParams().Add({{L"source", FAppID}, {L"medium", L"kv"}, {L"version", FAppVersion}});
  // Called from the constructor, this is the tracker's own StartSession.
  StartSession(AConstants.GoogleAnalyticsApiSecret(), AConstants.GoogleAnalyticsMeasurementID());
}

void TGoogleAnalyticTracker::StartSession(const std::wstring& AApiSecret, const std::wstring& AMeasurementId) {
  // The client's session comes first because it sets up the address that the event below is sent
  // to.
  TQ3GoogleAnalytics4::StartSession(AApiSecret, AMeasurementId);
  auto LEvent = CreateEvent(L"app_info");
  LEvent->AddParam(L"app_id", FAppID)
      .AddParam(L"short_name", FShortManagerName)
      .AddParam(L"full_name", FFullManagerName)
      .AddParam(L"version", FAppVersion);
  SendEvent(std::move(LEvent));
}

void TGoogleAnalyticTracker::SendEvent(TActionType AActionType, const std::wstring& AEventLabel) {
  SendEvent(AActionType, FFullManagerName, AEventLabel);
}

void TGoogleAnalyticTracker::SendEvent(TActionType AActionType, const std::wstring& AEventCategory,
                                       const std::wstring& AEventLabel) {
  // Asked before the event is created, so disabled analytics costs no more than the name lookup.
  if (!IsActionEnabled(AActionType)) return;
  auto LEvent = CreateEvent(ActionName(AActionType));
  LEvent->AddParam(L"category", AEventCategory).AddParam(L"label", AEventLabel);
  SendEvent(std::move(LEvent));
}

void TGoogleAnalyticTracker::SendEvent(TActionType AActionType, const std::wstring& AEventCategory,
                                       const std::wstring& AEventLabel, int32_t AValue) {
  if (!IsActionEnabled(AActionType)) return;
  auto LEvent = CreateEvent(ActionName(AActionType));
  LEvent->AddParam(L"category", AEventCategory).AddParam(L"label", AEventLabel).AddParam(L"value", AValue);
  SendEvent(std::move(LEvent));
}

bool TGoogleAnalyticTracker::IsActionEnabled(TActionType AActionType) const {
  return IsEventEnabled(ActionName(AActionType));
}

TGoogleAnalyticTracker& AnalyticsTracker() {
  // The check and the creation are separate steps without a lock, so the first call must have
  // finished before other threads report.
  if (!TQ3GoogleAnalytics4::Instance()) TQ3GoogleAnalytics4::SetInstance(std::make_unique<TGoogleAnalyticTracker>());
  auto* LTracker = dynamic_cast<TGoogleAnalyticTracker*>(TQ3GoogleAnalytics4::GetInstance());
  if (!LTracker) throw EInvalidCast(L"Invalid class typecast");
  return *LTracker;
}
