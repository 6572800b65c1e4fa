#pragma once
// Facts about the machine behind a platform-neutral interface: processors,
// memory, operating-system version, user, disk and device serial numbers.
// Callers hold only the interface; the factory picks the class that answers.

#include <cstdint>
#include <string>

#include "Q3.Handles.h"
#include "Q3.SysUtils.h"

// Days since 30 December 1899, local time; the fraction is the time of day.
using TDateTime = double;

// No object keeps state: every operation may run on any thread.
struct IQ3SystemInfo : IUnknown {
  static constexpr TGUID Guid = {0xCA075BF4, 0x0548, 0x41D9, {0xBA, 0xFA, 0x60, 0x72, 0x2D, 0x52, 0x79, 0x8E}};

  // Logical processors of the machine.
  virtual int32_t NumberOfCPU() = 0;
  // "Major: 10, Minor: 0, Build: 19041", from the operating system's kernel.
  virtual std::wstring KernelVersion() = 0;
  // Clock rate of the first processor in MHz.
  virtual int32_t CPUHz() = 0;
  // Marketing name of the first processor.
  virtual std::wstring CPUName() = 0;
  // Physical memory in bytes.
  virtual int64_t TotalMemSize() = 0;
  virtual int64_t AvailMemSize() = 0;
  // When the operating system started, local time.
  virtual TDateTime OSTimeStarted() = 0;
  // User name of the calling thread.
  virtual std::wstring CurrentUser() = 0;
  // Volume serial number of the system drive, 8 upper-case hexadecimal digits.
  virtual std::wstring HDDSerialNumber() = 0;
  // Serial number of the machine's enclosure.
  virtual std::wstring DeviceSerialNumber() = 0;
  // The machine's product UUID.
  virtual std::wstring DeviceUUID() = 0;
};

// Base of the platform classes: answers what needs no platform-specific call.
class TQ3SystemInfo : public TInterfacedObject<IQ3SystemInfo> {
public:
  // A new object of the running platform's class; the pointer holds the only
  // reference, and the object is freed with the last one.
  static TComPtr<IQ3SystemInfo> CreatePlatformSystemInfo();

  // The logical processors that the C++ runtime reports; at least 1.
  int32_t NumberOfCPU() override;
  // The local time now minus the milliseconds since system start. The 32-bit
  // tick counter wraps after 49.7 days of uptime, and the answer then is later
  // than the real start.
  TDateTime OSTimeStarted() override;
};
