#pragma once
// The Windows answers to IQ3SystemInfo: version resources, the registry's
// processor description, memory status, the user name, volume serials and WMI.

#include <string>

#include "Q3.Registry.h"
#include "Q3.SystemInfo.h"
#include "Q3.WMI.h"

// Stateless; every operation may run on any thread. Operations answer their
// failure value rather than raise, except where noted.
class TQ3SystemInfoWin : public TQ3SystemInfo {
public:
  // The logical processors that the system information call reports.
  int32_t NumberOfCPU() override;
  // The product version of "kernel32.dll"; empty when it cannot be read.
  std::wstring KernelVersion() override;
  // "~MHz" of the first processor's registry key; 0 when the key cannot be
  // opened. Raises ERegistryException when the key exists but the value is
  // missing or not an integer.
  int32_t CPUHz() override;
  // "ProcessorNameString" of the same key; empty when it cannot be read.
  std::wstring CPUName() override;
  // From the extended memory status; 0 when it cannot be read.
  int64_t TotalMemSize() override;
  int64_t AvailMemSize() override;
  // Empty when the name cannot be read.
  std::wstring CurrentUser() override;
  // The volume serial of the drive of the Windows system folder (c:\ when the
  // folder cannot be found); empty when it cannot be read. Never raises.
  std::wstring HDDSerialNumber() override;
  // The first non-empty "SerialNumber" of "Win32_SystemEnclosure"; empty when
  // none. Initialises COM for its own duration. Raises EOleSysError when WMI
  // cannot be reached or queried.
  std::wstring DeviceSerialNumber() override;
  // The first non-empty "UUID" of "Win32_ComputerSystemProduct"; as above.
  std::wstring DeviceUUID() override;

  // The volume serial of the drive that APath lies on ("D:\Windows" gives the
  // serial of D:\), as 8 upper-case hexadecimal digits with leading zeros;
  // empty when it cannot be read. Never raises.
  static std::wstring VolumeSerialOf(const std::wstring& APath);
  // The first text of the property AProperty among the objects of AClassName
  // that is not empty, in the query's order; empty when none has one. An object
  // that lacks the property or whose value cannot be read counts as empty.
  // Raises EOleSysError when the query fails.
  static std::wstring FirstNonEmptyText(IWmiServices& AServices, const std::wstring& AClassName,
                                        const std::wstring& AProperty);
};
