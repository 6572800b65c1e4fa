#pragma once
// The GA4 Measurement Protocol client: the identity of one analytics session,
// events turned into payloads for the event endpoint, page-hit addresses for
// the page-hit endpoint, all handed to the sender thread. No caller waits for
// the network and no operation reports a delivery failure.

#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Q3.Analytics.Google4.h"
#include "Q3.URI.h"

// ---------------------------------------------------------------------------
// TGA4EventParams

// A parameter's value: a string, a 32-bit integer or a floating-point number.
using TGA4ParamValue = std::variant<std::wstring, int32_t, double>;

struct TGA4EventParam {
  std::wstring Name;
  TGA4ParamValue Value;
};

// An ordered list of parameters; duplicate names keep their place.
class TGA4EventParams {
public:
  // Appends one parameter; returns *this.
  TGA4EventParams& Add(const std::wstring& AName, TGA4ParamValue AValue);
  // Appends all of AParams in order; returns *this.
  TGA4EventParams& Add(std::initializer_list<TGA4EventParam> AParams);

  size_t Count() const noexcept { return FItems.size(); }
  const TGA4EventParam& operator[](size_t AIndex) const { return FItems.at(AIndex); }
  std::vector<TGA4EventParam>::const_iterator begin() const noexcept { return FItems.begin(); }
  std::vector<TGA4EventParam>::const_iterator end() const noexcept { return FItems.end(); }

private:
  std::vector<TGA4EventParam> FItems;
};

// ---------------------------------------------------------------------------
// TQ3GoogleAnalytics4

// Threads: the client is created, configured (StartSession, ClientId,
// EventPrefix, GlobalParams) and destroyed on the interface thread before any
// worker reports through it. Afterwards CreateEvent, SendEvent and the send
// operations may run on any thread (they only read the set-up fields and push
// into the sender's locked queue); BuildPageHitUrl and SendScreen stay on the
// interface thread.
class TQ3GoogleAnalytics4 {
public:
  // Scheme and host of the collection service that Google publishes; a product
  // that collects elsewhere passes its own address to the constructor below.
  static constexpr const wchar_t* DefaultCollectionURL = L"https://www.google-analytics.com";

  // A client for DefaultCollectionURL: default client id from the system
  // drive's serial, a new session id, the locale, the three global parameters,
  // and a running sender.
  TQ3GoogleAnalytics4();
  // The same for the collection service at ACollectionURL (scheme and host,
  // no trailing slash), with ARetryPause between delivery attempts; for tests.
  explicit TQ3GoogleAnalytics4(std::wstring ACollectionURL,
                               int ARetryPause = TGA4_SendThread::DefaultRetryPause);
  TQ3GoogleAnalytics4(const TQ3GoogleAnalytics4&) = delete;
  TQ3GoogleAnalytics4& operator=(const TQ3GoogleAnalytics4&) = delete;
  // Frees the global parameters, then shuts the sender down: the request in
  // progress is aborted, what is still queued is dropped, and the calling
  // thread waits for the sender at most TGA4_SendThread::DefaultShutDownWait.
  virtual ~TQ3GoogleAnalytics4();

  // The process-wide slot (shared with the product tracker's accessor). Filled
  // and emptied on the interface thread; read from any thread afterwards.
  // The object in the slot, after creating a plain client when it is empty.
  static TQ3GoogleAnalytics4* GetInstance();
  // The object in the slot, null when it is empty; creates nothing.
  static TQ3GoogleAnalytics4* Instance() noexcept;
  // Puts AInstance into the empty slot, which owns it from now on. Raises
  // EListError when the slot is taken (AInstance is freed then).
  static void SetInstance(std::unique_ptr<TQ3GoogleAnalytics4> AInstance);
  // Frees the object in the slot and empties it; module finalisation calls it.
  static void Finallize();

  // The window of the application's main form, whose monitor gives page hits
  // their "sr" (screen resolution); null (the default) while there is none.
  // The wizard sets it once its window exists; any thread.
  static void SetMainFormWindow(HWND AWindow) noexcept;

  // True when the measurement id and the API secret are both non-empty.
  virtual bool IsConfigured() const;
  // IsConfigured, and AEventName (the bare name, without the prefix) is not
  // empty once trimmed.
  virtual bool IsEventEnabled(const std::wstring& AEventName) const;
  // Stores both values, sets the event address (both put in as they are) and
  // queues the session's first page hit, "Main".
  virtual void StartSession(const std::wstring& AApiSecret, const std::wstring& AMeasurementId);

  // A new builder, owned by the caller, with the client id, the event named
  // EventPrefix + AEventName and the global parameters in list order.
  std::unique_ptr<TGA4EventBuilder> CreateEvent(const std::wstring& AEventName) const;
  // Queues AEvent's payload for the event address as it is now (empty before
  // StartSession: the sender drops such requests). Not gated. AEvent is freed.
  void SendEvent(std::unique_ptr<TGA4EventBuilder> AEvent);
  // Counts one more page hit and returns its address on the page-hit endpoint;
  // the caller queues it with an empty body. Interface thread.
  std::wstring BuildPageHitUrl(const std::wstring& AScreenTitle);
  // Lower case, blanks turned into "_", and a trailing "_" unless there is one:
  // "Kv App" gives "kv_app_", "" gives "_".
  void SetEventPrefix(const std::wstring& Value);
  // The range label of ACount: "0-100", "100-500", ... "50000-100000",
  // "100000-And_More"; lower bounds included, upper bounds excluded.
  static std::wstring CountRangeText(int32_t ACount);
  // A session id, uniform from 1000000000 to 2147483646, from a generator
  // seeded from the clock on first use; any thread.
  static int32_t NewSessionId();

  // Send operations: each builds one event (prefix and global parameters
  // included) and queues it. Gated ones do nothing unless IsEventEnabled of
  // their bare event name.
  // "count": "count_name", "value" as a number.
  void SendCountEvent(const std::wstring& ACountName, int32_t AValue);
  // "count": "count_name", "value" as the CountRangeText of AValue.
  void SendCountRangeEvent(const std::wstring& ACountName, int32_t AValue);
  // "average": "label", "value" as a number.
  void SendAverageEvent(const std::wstring& AValueName, int32_t AValue);
  // Gated. "module": "module", "value".
  void SendModuleInfo(const std::wstring& AModuleName, const std::wstring& AEventLabel);
  // Gated. "exception": "message", "is_fatal" "true". AMessage is the error's
  // class name, never its message text.
  void SendCrash(const std::wstring& AMessage);
  // Gated. "exception": "message", "is_fatal" "false". AMessage as for SendCrash.
  void SendException(const std::wstring& AMessage);
  // Gated. "execute": "event_name", "event_label".
  void SendExecute(const std::wstring& AEventName, const std::wstring& AEventLabel);
  // Gated, and only when both names are non-empty. "click": "form_name", "button_name".
  void SendClick(const std::wstring& AFormName, const std::wstring& AButtonName);
  // AName: AParam with AValue as a string.
  void SendCustomEvent(const std::wstring& AName, const std::wstring& AParam, const std::wstring& AValue);
  // AName: AParam with AValue as a number.
  void SendCustomEvent(const std::wstring& AName, const std::wstring& AParam, int32_t AValue);
  // AName: "value" as a string.
  void SendValueEvent(const std::wstring& AName, const std::wstring& AValue);
  // AName: "value" as a number.
  void SendValueEvent(const std::wstring& AName, int32_t AValue);
  // Queues the page hit of AScreenName. Interface thread.
  void SendScreen(const std::wstring& AScreenName);

  // Properties. A change applies to requests built afterwards.
  const std::wstring& ApiSecret() const noexcept { return FApiSecret; }
  void SetApiSecret(std::wstring AValue) { FApiSecret = std::move(AValue); }
  const std::wstring& MeasurementId() const noexcept { return FMeasurementId; }
  void SetMeasurementId(std::wstring AValue) { FMeasurementId = std::move(AValue); }
  const std::wstring& ClientId() const noexcept { return FClientId; }
  void SetClientId(std::wstring AValue) { FClientId = std::move(AValue); }
  const std::wstring& EventPrefix() const noexcept { return FEventPrefix; }
  // The parameters copied into every event, owned by the client; set-up may
  // append to them.
  TGA4EventParams& GlobalParams() noexcept { return *FGlobalParams; }
  const TGA4EventParams& GlobalParams() const noexcept { return *FGlobalParams; }
  // The event endpoint's address (it carries the API secret: never log it);
  // empty before StartSession.
  const std::wstring& EventUrl() const noexcept { return FEventUrl; }
  const std::wstring& SessionId() const noexcept { return FSessionId; }
  int32_t SessionHitIdx() const noexcept { return FSessionHitIdx; }
  const std::wstring& LocaleCode() const noexcept { return FLocaleCode; }

private:
  // Adds the "message" and "is_fatal" of an exception report and sends it.
  void SendExceptionEvent(const std::wstring& AMessage, const wchar_t* AIsFatal);

  const std::wstring FCollectionURL;
  std::wstring FEventUrl;
  std::wstring FMeasurementId;
  std::wstring FApiSecret;
  std::wstring FClientId;
  std::wstring FSessionId;
  int32_t FSessionHitIdx = 0;
  std::wstring FLocaleCode;
  std::wstring FEventPrefix;
  std::unique_ptr<TGA4EventParams> FGlobalParams;
  std::unique_ptr<TGA4_SendThread> FSendThread;
};
