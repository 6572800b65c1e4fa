/*
 * Answers questions about the machine with Win32 calls, the processor's registry key and WMI
 * queries. The memory, user, kernel and volume operations turn a failed system call into 0 or an
 * empty string, while the clock rate and the WMI operations can raise. Both WMI operations go
 * through one helper that connects, runs the query and picks the first usable text. The disk
 * serial is found from the system folder, which is cut down to the root of its drive before the
 * volume is asked.
 */
#include "Q3.SystemInfo.Win.h"

#include <windows.h>

#include <optional>

#include "Q3.Registry.h"
#include "Q3.Utils.h"

namespace {

constexpr wchar_t CProcessorKey[] = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

bool ReadMemoryStatus(MEMORYSTATUSEX& AStatus) {
  AStatus = MEMORYSTATUSEX{};
  // The system call refuses a structure whose dwLength is not filled in, so this must come before
  // it.
  AStatus.dwLength = sizeof(AStatus);
  return GlobalMemoryStatusEx(&AStatus) != FALSE;
}

// The root of the drive that APath lies on: "D:\" for "D:\Windows",
// "\\server\share\" for a UNC path, "\" (the current drive) for a path with no drive.
std::wstring DriveRootOf(const std::wstring& APath) {
  if (APath.size() >= 2 && APath[1] == L':') return APath.substr(0, 2) + L"\\";
  if (APath.size() >= 2 && APath[0] == L'\\' && APath[1] == L'\\') {
    // For "\\server\share\dir" LShare is 8 and LEnd is 14, which gives "\\server\share\". Without
    // a third separator LEnd is npos, so substr takes the whole text.
    size_t LShare = APath.find(L'\\', 2);
    if (LShare != std::wstring::npos) {
      size_t LEnd = APath.find(L'\\', LShare + 1);
      return APath.substr(0, LEnd) + L"\\";
    }
    return APath + L"\\";
  }
  return L"\\";
}

// LCom is declared first so that it is destroyed last: the WMI services must be released while COM
// is still initialised on this thread.
std::wstring FirstNonEmptyOfClass(const std::wstring& AClassName, const std::wstring& AProperty) {
  TComApartmentScope LCom;
  std::unique_ptr<IWmiServices> LServices = ConnectLocalWmi();
  return TQ3SystemInfoWin::FirstNonEmptyText(*LServices, AClassName, AProperty);
}

}  // namespace

int32_t TQ3SystemInfoWin::NumberOfCPU() {
  SYSTEM_INFO LInfo;
  GetSystemInfo(&LInfo);
  return static_cast<int32_t>(LInfo.dwNumberOfProcessors);
}

std::wstring TQ3SystemInfoWin::KernelVersion() {
  std::optional<TVersionInfo> LVersion = TVersionInfo::FromFile(L"kernel32.dll");
  std::optional<VS_FIXEDFILEINFO> LInfo = LVersion ? LVersion->FixedFileInfo() : std::nullopt;
  if (!LInfo) return std::wstring();
  // Each 32-bit half packs two 16-bit numbers. dwProductVersionMS 0x000A0000 gives Major 10 and
  // Minor 0, and dwProductVersionLS 0x4A610000 gives Build 19041.
  return Format(L"Major: %d, Minor: %d, Build: %d",
                {static_cast<int>(HIWORD(LInfo->dwProductVersionMS)), static_cast<int>(LOWORD(LInfo->dwProductVersionMS)),
                 static_cast<int>(HIWORD(LInfo->dwProductVersionLS))});
}

int32_t TQ3SystemInfoWin::CPUHz() {
  TScopedRegKey LKey = OpenRegistryKey(HKEY_LOCAL_MACHINE, CProcessorKey);
  if (!LKey) return 0;
  DWORD LType = 0;
  DWORD LValue = 0;
  DWORD LSize = sizeof(LValue);
  LONG LStatus = RegQueryValueExW(LKey.Get(), L"~MHz", nullptr, &LType, reinterpret_cast<BYTE*>(&LValue), &LSize);
  if (LStatus == ERROR_FILE_NOT_FOUND) throw ERegistryException(L"Failed to get data for '~MHz'");
  // A value longer than four bytes fails with a status other than "not found", so it ends here
  // too, along with values of another type or a shorter size.
  if (LStatus != ERROR_SUCCESS || LType != REG_DWORD || LSize != sizeof(LValue))
    throw ERegistryException(L"Invalid data type for '~MHz'");
  return static_cast<int32_t>(LValue);
}

std::wstring TQ3SystemInfoWin::CPUName() {
  return ReadRegistryString(HKEY_LOCAL_MACHINE, CProcessorKey, L"ProcessorNameString").value_or(std::wstring());
}

int64_t TQ3SystemInfoWin::TotalMemSize() {
  MEMORYSTATUSEX LStatus;
  return ReadMemoryStatus(LStatus) ? static_cast<int64_t>(LStatus.ullTotalPhys) : 0;
}

int64_t TQ3SystemInfoWin::AvailMemSize() {
  MEMORYSTATUSEX LStatus;
  return ReadMemoryStatus(LStatus) ? static_cast<int64_t>(LStatus.ullAvailPhys) : 0;
}

std::wstring TQ3SystemInfoWin::CurrentUser() {
  std::wstring LBuffer(1024, L'\0');
  DWORD LSize = static_cast<DWORD>(LBuffer.size());
  if (!GetUserNameW(LBuffer.data(), &LSize) || LSize == 0) return std::wstring();
  LBuffer.resize(LSize - 1);  // the count includes the terminating null
  return LBuffer;
}

std::wstring TQ3SystemInfoWin::HDDSerialNumber() {
  wchar_t LFolder[MAX_PATH + 1];
  UINT LLength = GetSystemDirectoryW(LFolder, MAX_PATH + 1);
  // On success the length leaves out the terminating null and is at most MAX_PATH. A larger result
  // is the size the call would have needed, and the buffer then holds no usable path.
  if (LLength == 0 || LLength > MAX_PATH) return VolumeSerialOf(L"c:\\");
  return VolumeSerialOf(std::wstring(LFolder, LLength));
}

std::wstring TQ3SystemInfoWin::DeviceSerialNumber() {
  return FirstNonEmptyOfClass(L"Win32_SystemEnclosure", L"SerialNumber");
}

std::wstring TQ3SystemInfoWin::DeviceUUID() { return FirstNonEmptyOfClass(L"Win32_ComputerSystemProduct", L"UUID"); }

// Asks for nothing but the serial, so the name and file system buffers are null. The volume call
// wants a root with a trailing backslash, which DriveRootOf supplies. A serial of 0x1234 is padded
// to "00001234". An Exception raised on the way becomes the empty answer.
std::wstring TQ3SystemInfoWin::VolumeSerialOf(const std::wstring& APath) {
  try {
    DWORD LSerial = 0;
    if (!GetVolumeInformationW(DriveRootOf(APath).c_str(), nullptr, 0, &LSerial, nullptr, nullptr, nullptr, 0))
      return std::wstring();
    return SafeFormat(L"%.8x", {static_cast<unsigned long>(LSerial)});
  } catch (const Exception&) {
    return std::wstring();
  }
}

std::wstring TQ3SystemInfoWin::FirstNonEmptyText(IWmiServices& AServices, const std::wstring& AClassName,
                                                 const std::wstring& AProperty) {
  for (const auto& LObject : AServices.ExecQuery(AClassName)) {
    std::wstring LText;
    try {
      LText = WmiValueText(LObject->Value(AProperty).Get());
    } catch (const EOleSysError&) {
      // An unreadable value skips just this object. ExecQuery stands outside the try block, so its
      // own failure reaches the caller.
      continue;
    }
    if (!LText.empty()) return LText;
  }
  return std::wstring();
}
