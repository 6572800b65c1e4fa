/*
 * Derives the expected id by hashing the zero-padded serial of the system drive's volume, so a
 * serial of 0x1A2B is hashed as 00001A2B.
 */
#include "ExpectedClientId.h"

#include <windows.h>

#include <cstdio>

#include "Q3.Crypt.h"
#include "TestNet.h"

std::string DefaultClientId() {
  wchar_t LFolder[MAX_PATH] = {};
  GetSystemDirectoryW(LFolder, MAX_PATH);
  // Keeps the drive letter and colon, C:\Windows\System32 giving C:\, since GetVolumeInformationW
  // needs the root with its trailing backslash.
  const std::wstring LRoot = std::wstring(LFolder, 2) + L"\\";
  DWORD LSerial = 0;
  std::string LText;
  if (GetVolumeInformationW(LRoot.c_str(), nullptr, 0, &LSerial, nullptr, nullptr, nullptr, 0)) {
    char LBuffer[9];
    std::snprintf(LBuffer, sizeof(LBuffer), "%08lX", static_cast<unsigned long>(LSerial));
    LText = LBuffer;
  }
  return Narrow(MD5Hex(LText));
}
