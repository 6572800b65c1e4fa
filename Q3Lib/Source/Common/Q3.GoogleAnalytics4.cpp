#include "Q3.GoogleAnalytics4.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <utility>

#include "Q3.Charsets.h"
#include "Q3.Crypt.h"
#include "Q3.SysUtils.h"
#include "Q3.SystemInfo.h"
#include "Q3.Utils.h"

namespace {

constinit TQ3GoogleAnalytics4* GInstance = nullptr;
constinit std::atomic<HWND> GMainFormWindow{nullptr};

// The module's finalisation. The program normally ends with ExitProcess, which
// skips it; nothing may rely on it having run.
struct TModuleFinalization {
  ~TModuleFinalization() { TQ3GoogleAnalytics4::Finallize(); }
} GModuleFinalization;

// The default client id: the MD5 digest of the system drive's volume serial.
std::wstring DefaultClientId() {
  TComPtr<IQ3SystemInfo> LSystemInfo = TQ3SystemInfo::CreatePlatformSystemInfo();
  return MD5Hex(ToUTF8(LSystemInfo->HDDSerialNumber()));
}

// "<width>x<height>" of the monitor that shows the main form; empty without one.
std::wstring ScreenResolution() {
  HWND LWindow = GMainFormWindow.load();
  if (!LWindow || !IsWindow(LWindow)) return {};
  HMONITOR LMonitor = MonitorFromWindow(LWindow, MONITOR_DEFAULTTONEAREST);
  MONITORINFO LInfo{};
  LInfo.cbSize = sizeof(LInfo);
  if (!LMonitor || !GetMonitorInfoW(LMonitor, &LInfo)) return {};
  return Format(L"%dx%d", {static_cast<int>(LInfo.rcMonitor.right - LInfo.rcMonitor.left),
                           static_cast<int>(LInfo.rcMonitor.bottom - LInfo.rcMonitor.top)});
}

} // namespace

// ---------------------------------------------------------------------------
// TGA4EventParams

TGA4EventParams& TGA4EventParams::Add(const std::wstring& AName, TGA4ParamValue AValue) {
  FItems.push_back(TGA4EventParam{AName, std::move(AValue)});
  return *this;
}

TGA4EventParams& TGA4EventParams::Add(std::initializer_list<TGA4EventParam> AParams) {
  FItems.insert(FItems.end(), AParams.begin(), AParams.end());
  return *this;
}

// ---------------------------------------------------------------------------
// TQ3GoogleAnalytics4

TQ3GoogleAnalytics4::TQ3GoogleAnalytics4() : TQ3GoogleAnalytics4(DefaultCollectionURL) {}

TQ3GoogleAnalytics4::TQ3GoogleAnalytics4(std::wstring ACollectionURL, int ARetryPause)
    : FCollectionURL(std::move(ACollectionURL)),
      FClientId(DefaultClientId()),
      FSessionId(Format(L"%d", {NewSessionId()})),
      FLocaleCode(UserLocaleName()),
      FGlobalParams(std::make_unique<TGA4EventParams>()) {
  FGlobalParams->Add({{L"ga_session_id", FSessionId}, {L"ga_session_number", L"1"}, {L"platform", L"windows"}});
  FSendThread = std::make_unique<TGA4_SendThread>(ARetryPause);
}

TQ3GoogleAnalytics4::~TQ3GoogleAnalytics4() {
  FGlobalParams.reset();
  TGA4_SendThread::ShutDown(std::move(FSendThread));
}

TQ3GoogleAnalytics4* TQ3GoogleAnalytics4::GetInstance() {
  if (!GInstance) GInstance = new TQ3GoogleAnalytics4;
  return GInstance;
}

TQ3GoogleAnalytics4* TQ3GoogleAnalytics4::Instance() noexcept { return GInstance; }

void TQ3GoogleAnalytics4::SetInstance(std::unique_ptr<TQ3GoogleAnalytics4> AInstance) {
  if (GInstance) throw EListError(L"The analytics client already exists");
  GInstance = AInstance.release();
}

void TQ3GoogleAnalytics4::Finallize() { delete std::exchange(GInstance, nullptr); }

void TQ3GoogleAnalytics4::SetMainFormWindow(HWND AWindow) noexcept { GMainFormWindow.store(AWindow); }

bool TQ3GoogleAnalytics4::IsConfigured() const { return !FMeasurementId.empty() && !FApiSecret.empty(); }

bool TQ3GoogleAnalytics4::IsEventEnabled(const std::wstring& AEventName) const {
  return IsConfigured() && !TrimText(AEventName).empty();
}

void TQ3GoogleAnalytics4::StartSession(const std::wstring& AApiSecret, const std::wstring& AMeasurementId) {
  FApiSecret = AApiSecret;
  FMeasurementId = AMeasurementId;
  FEventUrl = Format(L"%s/mp/collect?api_secret=%s&measurement_id=%s", {FCollectionURL, FApiSecret, FMeasurementId});
  FSendThread->AddEvent(BuildPageHitUrl(L"Main"), L"");
}

std::unique_ptr<TGA4EventBuilder> TQ3GoogleAnalytics4::CreateEvent(const std::wstring& AEventName) const {
  auto LEvent = std::make_unique<TGA4EventBuilder>(FClientId);
  LEvent->AddEvent(FEventPrefix + AEventName);
  for (const TGA4EventParam& LParam : *FGlobalParams)
    std::visit([&](const auto& AValue) { LEvent->AddParam(LParam.Name, AValue); }, LParam.Value);
  return LEvent;
}

void TQ3GoogleAnalytics4::SendEvent(std::unique_ptr<TGA4EventBuilder> AEvent) {
  if (!AEvent) return;
  std::wstring LPayload = AEvent->ToJSON();
  if (!TrimText(LPayload).empty()) FSendThread->AddEvent(FEventUrl, LPayload);
}

std::wstring TQ3GoogleAnalytics4::BuildPageHitUrl(const std::wstring& AScreenTitle) {
  ++FSessionHitIdx;
  std::vector<std::pair<std::wstring, std::wstring>> LParams{
      {L"v", L"2"},
      {L"tid", FMeasurementId},
      {L"cid", FClientId},
      {L"_s", Format(L"%d", {FSessionHitIdx})},
      {L"dt", L"[KV] " + AScreenTitle},
      {L"sid", FSessionId},
      {L"sct", L"1"},
      {L"seg", L"1"},
      {L"en", L"page_view"},
  };
  if (std::wstring LResolution = ScreenResolution(); !LResolution.empty()) LParams.emplace_back(L"sr", LResolution);
  if (!FLocaleCode.empty()) LParams.emplace_back(L"ul", FLocaleCode);
  if (FSessionHitIdx == 1) LParams.emplace_back(L"_ss", L"1");

  std::wstring LResult = FCollectionURL + L"/g/collect";
  wchar_t LSeparator = L'?';
  for (const auto& [LName, LValue] : LParams) {
    LResult += LSeparator;
    LResult += PercentEncodeQuery(LName) + L"=" + PercentEncodeQuery(LValue);
    LSeparator = L'&';
  }
  return LResult;
}

void TQ3GoogleAnalytics4::SetEventPrefix(const std::wstring& Value) {
  FEventPrefix = IncludeSuffix(ToUnderscoredLower(Value), L"_", false);
}

std::wstring TQ3GoogleAnalytics4::CountRangeText(int32_t ACount) {
  static constexpr struct {
    int32_t Below;
    const wchar_t* Label;
  } CRanges[] = {
      {100, L"0-100"},         {500, L"100-500"},         {1000, L"500-1000"},
      {2000, L"1000-2000"},    {5000, L"2000-5000"},      {10000, L"5000-10000"},
      {25000, L"10000-25000"}, {50000, L"25000-50000"},   {100000, L"50000-100000"},
  };
  for (const auto& LRange : CRanges)
    if (ACount < LRange.Below) return LRange.Label;
  return L"100000-And_More";
}

int32_t TQ3GoogleAnalytics4::NewSessionId() {
  static std::mutex LLock;
  static std::mt19937 LGenerator(static_cast<std::mt19937::result_type>(
      std::chrono::system_clock::now().time_since_epoch().count() ^
      std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int32_t> LDistribution(1000000000, 2147483646);
  std::lock_guard LGuard(LLock);
  return LDistribution(LGenerator);
}

void TQ3GoogleAnalytics4::SendCountEvent(const std::wstring& ACountName, int32_t AValue) {
  auto LEvent = CreateEvent(L"count");
  LEvent->AddParam(L"count_name", ACountName).AddParam(L"value", AValue);
  SendEvent(std::move(LEvent));
}

void TQ3GoogleAnalytics4::SendCountRangeEvent(const std::wstring& ACountName, int32_t AValue) {
  auto LEvent = CreateEvent(L"count");
  LEvent->AddParam(L"count_name", ACountName).AddParam(L"value", CountRangeText(AValue));
  SendEvent(std::move(LEvent));
}

void TQ3GoogleAnalytics4::SendAverageEvent(const std::wstring& AValueName, int32_t AValue) {
  auto LEvent = CreateEvent(L"average");
  LEvent->AddParam(L"label", AValueName).AddParam(L"value", AValue);
  SendEvent(std::move(LEvent));
}

void TQ3GoogleAnalytics4::SendModuleInfo(const std::wstring& AModuleName, const std::wstring& AEventLabel) {
  if (!IsEventEnabled(L"module")) return;
  auto LEvent = CreateEvent(L"module");
  LEvent->AddParam(L"module", AModuleName).AddParam(L"value", AEventLabel);
  SendEvent(std::move(LEvent));
}

void TQ3GoogleAnalytics4::SendExceptionEvent(const std::wstring& AMessage, const wchar_t* AIsFatal) {
  if (!IsEventEnabled(L"exception")) return;
  auto LEvent = CreateEvent(L"exception");
  LEvent->AddParam(L"message", AMessage).AddParam(L"is_fatal", std::wstring(AIsFatal));
  SendEvent(std::move(LEvent));
}

void TQ3GoogleAnalytics4::SendCrash(const std::wstring& AMessage) { SendExceptionEvent(AMessage, L"true"); }

void TQ3GoogleAnalytics4::SendException(const std::wstring& AMessage) { SendExceptionEvent(AMessage, L"false"); }

void TQ3GoogleAnalytics4::SendExecute(const std::wstring& AEventName, const std::wstring& AEventLabel) {
  if (!IsEventEnabled(L"execute")) return;
  auto LEvent = CreateEvent(L"execute");
  LEvent->AddParam(L"event_name", AEventName).AddParam(L"event_label", AEventLabel);
  SendEvent(std::move(LEvent));
}

void TQ3GoogleAnalytics4::SendClick(const std::wstring& AFormName, const std::wstring& AButtonName) {
  if (!IsEventEnabled(L"click") || AFormName.empty() || AButtonName.empty()) return;
  auto LEvent = CreateEvent(L"click");
  LEvent->AddParam(L"form_name", AFormName).AddParam(L"button_name", AButtonName);
  SendEvent(std::move(LEvent));
}

void TQ3GoogleAnalytics4::SendCustomEvent(const std::wstring& AName, const std::wstring& AParam,
                                          const std::wstring& AValue) {
  auto LEvent = CreateEvent(AName);
  LEvent->AddParam(AParam, AValue);
  SendEvent(std::move(LEvent));
}

void TQ3GoogleAnalytics4::SendCustomEvent(const std::wstring& AName, const std::wstring& AParam, int32_t AValue) {
  auto LEvent = CreateEvent(AName);
  LEvent->AddParam(AParam, AValue);
  SendEvent(std::move(LEvent));
}

void TQ3GoogleAnalytics4::SendValueEvent(const std::wstring& AName, const std::wstring& AValue) {
  auto LEvent = CreateEvent(AName);
  LEvent->AddParam(L"value", AValue);
  SendEvent(std::move(LEvent));
}

void TQ3GoogleAnalytics4::SendValueEvent(const std::wstring& AName, int32_t AValue) {
  auto LEvent = CreateEvent(AName);
  LEvent->AddParam(L"value", AValue);
  SendEvent(std::move(LEvent));
}

void TQ3GoogleAnalytics4::SendScreen(const std::wstring& AScreenName) {
  FSendThread->AddEvent(BuildPageHitUrl(AScreenName), L"");
}
