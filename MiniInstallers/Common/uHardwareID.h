#pragma once
// The machine's identity for analytics: a text made of hardware facts (WMI,
// memory, processor identifier) and, from its digest and the product's id, the
// analytics client id. Deterministic, and nothing is stored anywhere.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Q3.Classes.h"
#include "Q3.ComObj.h"
#include "Q3.WMI.h"

// The properties that can go into the hardware text, one enumeration per WMI
// class ("Win32_BaseBoard", "Win32_BIOS", "Win32_Processor", "Win32_PhysicalMedia"),
// members in the order they are read.
enum TMotherBoardInfo : uint8_t { Mb_SerialNumber, Mb_Manufacturer, Mb_Product, Mb_Model };
enum TBIOSInfo : uint8_t {
  Bs_BIOSVersion, Bs_BuildNumber, Bs_Description, Bs_Manufacturer, Bs_Name, Bs_SerialNumber, Bs_Version
};
enum TProcessorInfo : uint8_t { Pr_Description, Pr_Manufacturer, Pr_Name, Pr_ProcessorId, Pr_UniqueId };
enum TVolumeInfo : uint8_t { Vl_Name, Vl_Manufacturer, Vl_Model, Vl_SKU, Vl_SerialNumber, Vl_Version };

// A set of members of one of those enumerations (fewer than 32 members).
template <class E>
class TEnumSet {
public:
  constexpr TEnumSet() noexcept = default;
  constexpr TEnumSet(std::initializer_list<E> AMembers) noexcept {
    for (E LMember : AMembers) Include(LMember);
  }
  constexpr void Include(E AMember) noexcept { FBits |= Bit(AMember); }
  constexpr bool Contains(E AMember) const noexcept { return (FBits & Bit(AMember)) != 0; }
  constexpr bool Empty() const noexcept { return FBits == 0; }
  constexpr bool operator==(const TEnumSet&) const noexcept = default;

private:
  static constexpr uint32_t Bit(E AMember) noexcept { return uint32_t{1} << static_cast<unsigned>(AMember); }
  uint32_t FBits = 0;
};

using TMotherBoardInfoSet = TEnumSet<TMotherBoardInfo>;
using TBIOSInfoSet = TEnumSet<TBIOSInfo>;
using TProcessorInfoSet = TEnumSet<TProcessorInfo>;
using TVolumeInfoSet = TEnumSet<TVolumeInfo>;

// Collects the hardware text. COM is initialised on the creating thread for
// the object's life, so an object is created, used and freed on one thread.
class THardwareId {
public:
  // Default selections: the base board's "Product", the processor's
  // "ProcessorId", the physical media's "SerialNumber", no BIOS property. With
  // AGenerate, collects at once (and raises as GenerateHardwareId does).
  // AConnector reaches WMI; the default is the machine's own.
  explicit THardwareId(bool AGenerate, TWmiConnector AConnector = ConnectLocalWmi);
  THardwareId(const THardwareId&) = delete;
  THardwareId& operator=(const THardwareId&) = delete;
  virtual ~THardwareId();

  // Collects anew: for each group with a selection (base board, BIOS,
  // processor, physical media) every object's selected properties whose text
  // is not blank; a blank disk serial is replaced by the volume serial of the
  // first fixed drive. Then the total physical memory in MiB and the
  // "PROCESSOR_IDENTIFIER" variable (an empty entry when unset). Raises (an
  // Exception, mostly EOleSysError) when WMI cannot be reached, a query fails
  // or a selected property is missing; what was collected then is no hardware
  // text and is not to be used.
  void GenerateHardwareId();
  // The hardware text: the entries in order, with every CR LF pair removed
  // (inside entries too). Empty before the first collection.
  std::wstring BufferStr() const;

  // The hardware text of this machine (or of AConnector's WMI): collects on a
  // new object, which is freed also on failure. Raises as GenerateHardwareId.
  static std::wstring GetID();
  static std::wstring GetID(const TWmiConnector& AConnector);

  TMotherBoardInfoSet MotherBoardInfo() const { return FMotherBoardInfo; }
  void SetMotherBoardInfo(TMotherBoardInfoSet AValue) { FMotherBoardInfo = AValue; }
  TProcessorInfoSet ProcessorInfo() const { return FProcessorInfo; }
  void SetProcessorInfo(TProcessorInfoSet AValue) { FProcessorInfo = AValue; }
  TVolumeInfoSet VolumeInfo() const { return FVolumeInfo; }
  void SetVolumeInfo(TVolumeInfoSet AValue) { FVolumeInfo = AValue; }
  TBIOSInfoSet BIOSInfo() const { return FBIOSInfo; }
  void SetBIOSInfo(TBIOSInfoSet AValue) { FBIOSInfo = AValue; }

  // The drive whose volume serial stands in for a blank disk serial, from the
  // mask of present drives (bit 0 is a) and a drive-type test of a root
  // ("c:\"): the first fixed drive, else the first present one, else 'c'.
  static wchar_t FallbackDriveLetter(DWORD ADriveMask, const std::function<UINT(const std::wstring&)>& ADriveType);
  // The volume serial of the fallback drive of this machine, 8 upper-case
  // hexadecimal digits; empty when it cannot be read (the disk then adds nothing).
  static std::wstring FallbackVolumeSerial();

private:
  TComApartmentScope FComScope;
  TBIOSInfoSet FBIOSInfo;
  TProcessorInfoSet FProcessorInfo;
  TVolumeInfoSet FVolumeInfo;
  TMotherBoardInfoSet FMotherBoardInfo;
  std::unique_ptr<std::vector<std::wstring>> FBufferList;
  TWmiConnector FConnector;
};

// The product's numeric id from the product environment, in decimal.
std::wstring GetProductIdText();

// Hands the class name of a failed hardware-hash computation to the analytics
// tracker, which receives it as a non-fatal exception report (SendException).
// Any thread, once the tracker exists.
void ReportHardwareIdException(const std::wstring& AClassName);

// Where the client id's ingredients come from. The defaults are this machine's
// WMI, the product environment and the analytics tracker.
struct TClientIdSources {
  std::function<std::wstring()> HardwareText = [] { return THardwareId::GetID(); };
  std::function<std::wstring()> ProductIdText = GetProductIdText;
  std::function<void(const std::wstring&)> ReportException = ReportHardwareIdException;
};

// The hardware hash: AHardwareId when it is non-empty (the caller's cache),
// else the MD5 digest (32 lower-case hexadecimal
// digits) of the hardware text's UTF-8 bytes, stored into AHardwareId. When
// collecting raises an Exception, reports its class name, leaves AHardwareId
// empty and returns the empty text; a later call tries again. Runs on the
// thread that owns AHardwareId (the machine identity worker's own).
std::wstring GetHardwareIdHash(std::wstring& AHardwareId, const TClientIdSources& ASources = TClientIdSources());

// The analytics client id: Base64 (one line) of the UTF-8 bytes of the
// hardware hash + ":" + Encrypt of the product id's MD5 digest keyed with the
// hardware hash and the build's client-id IV. 104 characters with a hardware
// hash, 60 without. Fills AHardwareId as GetHardwareIdHash does. Raises
// ECryptError when the system's AES fails.
std::wstring BuildAnalyticsClientId(std::wstring& AHardwareId, const TClientIdSources& ASources = TClientIdSources());

// What the machine identity worker found: the hardware hash (empty when
// collecting failed) and the client id built with it, none when building it
// failed (ECryptError of the system's AES).
struct TClientIdResult {
  std::wstring HardwareId;
  std::optional<std::wstring> ClientId;
};

// The machine identity worker: the WMI queries and the client id
// (BuildAnalyticsClientId with ASources) off the interface thread, which
// would otherwise wait for them before its window shows. The result is handed
// to AOnDone on the interface thread through Synchronize, once; the worker
// ends after AOnDone returns. A failed hardware hash is reported from the
// worker, before the hand-over, as BuildAnalyticsClientId reports it. The
// creator owns the object; it starts with Start, and the creator waits for
// its handle (dispatching, so the hand-over is served) before freeing it.
class TClientIdThread : public TQ3Thread {
public:
  using TOnClientId = std::function<void(const TClientIdResult& AResult)>;
  TClientIdThread(TClientIdSources ASources, TOnClientId AOnDone);

protected:
  void Execute() override;

private:
  const TClientIdSources FSources;
  const TOnClientId FOnDone;
};
