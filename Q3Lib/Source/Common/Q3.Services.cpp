#include "Q3.Services.h"

#include <atomic>
#include <cstring>
#include <memory>

size_t TGUIDHash::operator()(const TGUID& AGUID) const noexcept {
  uint32_t LWords[4];
  std::memcpy(LWords, &AGUID, sizeof(LWords));
  return LWords[0] ^ (LWords[1] * 31u) ^ (LWords[2] * 131u) ^ (LWords[3] * 1313u);
}

bool TGUIDEqual::operator()(const TGUID& A, const TGUID& B) const noexcept {
  return std::memcmp(&A, &B, sizeof(TGUID)) == 0;
}

void TQ3Services::AddService(const TGUID& AServiceGUID, IUnknown* AService) {
  if (FServicesList.count(AServiceGUID))
    throw EListError(Format(L"Service %s already registered", {GUIDToString(AServiceGUID)}));

  void* LQueried = nullptr;
  if (AService && SUCCEEDED(AService->QueryInterface(AServiceGUID, &LQueried)) && LQueried) {
    static_cast<IUnknown*>(LQueried)->Release();
    FServicesList.emplace(AServiceGUID, TComPtr<IUnknown>::Share(AService));
    return;
  }
  if (!AService) throw EArgumentNilException(L"Argument must not be nil");
  void* LObject = nullptr;
  if (FAILED(AService->QueryInterface(IID_TObject, &LObject)) || !LObject)
    throw EArgumentException(L"Invalid argument");
  throw EArgumentException(Format(L"Class %0:s does not support interface %1:s",
                                  {static_cast<TObject*>(LObject)->ClassName(), GUIDToString(AServiceGUID)}));
}

void TQ3Services::RemoveService(const TGUID& AServiceGUID) { FServicesList.erase(AServiceGUID); }

TComPtr<IUnknown> TQ3Services::GetService(const TGUID& AServiceGUID) const {
  auto LEntry = FServicesList.find(AServiceGUID);
  if (LEntry == FServicesList.end()) throw EListError(L"Item not found");
  void* LQueried = nullptr;
  if (FAILED(LEntry->second->QueryInterface(AServiceGUID, &LQueried))) return nullptr;
  return TComPtr<IUnknown>::Attach(static_cast<IUnknown*>(LQueried));
}

bool TQ3Services::SupportsService(const TGUID& AServiceGUID) const {
  return FServicesList.count(AServiceGUID) != 0;
}

bool TQ3Services::SupportsService(const TGUID& AServiceGUID, void** AService) const {
  *AService = nullptr;
  auto LEntry = FServicesList.find(AServiceGUID);
  if (LEntry == FServicesList.end()) return false;
  if (FAILED(LEntry->second->QueryInterface(AServiceGUID, AService))) *AService = nullptr;
  return *AService != nullptr;
}

namespace {
// The instance is created on first use by the interface thread during start-up,
// before any worker exists; workers only read the pointer afterwards.
std::atomic<TQ3Services*> GServices{nullptr};
std::atomic<bool> GTornDown{false};
}  // namespace

TQ3Services* TQ3Services::Instance(bool ACreate) {
  TQ3Services* LInstance = GServices.load();
  if (!LInstance && ACreate && !GTornDown.load()) {
    auto LNew = std::make_unique<TQ3Services>();
    TQ3Services* LExpected = nullptr;
    if (GServices.compare_exchange_strong(LExpected, LNew.get())) LInstance = LNew.release();
    else LInstance = LExpected;
  }
  return LInstance;
}

void TQ3Services::Add(const TGUID& AServiceGUID, IUnknown* AService) {
  if (TQ3Services* LInstance = Instance(true)) LInstance->AddService(AServiceGUID, AService);
}

void TQ3Services::Remove(const TGUID& AServiceGUID) {
  if (TQ3Services* LInstance = Instance(false)) LInstance->RemoveService(AServiceGUID);
}

bool TQ3Services::Supports(const TGUID& AServiceGUID, void** AService) {
  *AService = nullptr;
  TQ3Services* LInstance = Instance(true);
  return LInstance && LInstance->SupportsService(AServiceGUID, AService);
}

void TQ3Services::TearDown() {
  GTornDown.store(true);
  delete GServices.exchange(nullptr);
}
