#pragma once
// Process-wide registry of services by interface identity: whoever offers a
// service registers an object under the GUID of its interface, whoever needs it
// asks by the same GUID. Neither side knows the other's class.

#include <unordered_map>

#include "Q3.Handles.h"
#include "Q3.SysUtils.h"

struct TGUIDHash {
  size_t operator()(const TGUID& AGUID) const noexcept;
};
struct TGUIDEqual {
  bool operator()(const TGUID& A, const TGUID& B) const noexcept;
};

class TQ3Services {
public:
  TQ3Services() = default;
  TQ3Services(const TQ3Services&) = delete;
  TQ3Services& operator=(const TQ3Services&) = delete;
  // Releases every registered reference.
  ~TQ3Services() = default;

  // Registers AService (as passed in, not narrowed) under AServiceGUID. Raises
  // EListError when the GUID is taken, EArgumentNilException for null,
  // EArgumentException when the object lacks the interface; the registry is
  // unchanged after a failure.
  void AddService(const TGUID& AServiceGUID, IUnknown* AService);
  // Removes the entry; an unknown GUID is ignored.
  void RemoveService(const TGUID& AServiceGUID);
  // The stored object queried for the GUID's interface (null if the query fails).
  // Raises EListError "Item not found" for an unknown GUID.
  TComPtr<IUnknown> GetService(const TGUID& AServiceGUID) const;
  bool SupportsService(const TGUID& AServiceGUID) const;
  // Known GUID: AService receives the queried interface (or null) and the result
  // tells whether the query succeeded. Unknown GUID: AService is cleared, false.
  // AService must point to an interface pointer of the type the GUID names; it
  // receives a reference of its own.
  bool SupportsService(const TGUID& AServiceGUID, void** AService) const;

  // Class-level operations on the process-wide instance. They run on any thread;
  // only lookups may run concurrently (Add comes before the workers, Remove after).
  static void Add(const TGUID& AServiceGUID, IUnknown* AService);
  static void Remove(const TGUID& AServiceGUID);
  static bool Supports(const TGUID& AServiceGUID, void** AService);
  template <class I>
  static bool Supports(TComPtr<I>& AService) {
    return Supports(I::Guid, reinterpret_cast<void**>(AService.ReleaseAndGetAddressOf()));
  }

  // Frees the process-wide instance for good (module finalisation); afterwards
  // Supports answers false, Remove does nothing and no instance is created again.
  static void TearDown();

private:
  static TQ3Services* Instance(bool ACreate);
  std::unordered_map<TGUID, TComPtr<IUnknown>, TGUIDHash, TGUIDEqual> FServicesList;
};
