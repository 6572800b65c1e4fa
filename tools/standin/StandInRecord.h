#pragma once
// The record file that the stand-in application and the fake setup package
// write for the end-to-end tests to read, and the settings both take from
// the scenario. Header-only: each is a program of one source file.
//
// A setting comes from the environment, else from the value of that name under
// HKCU\Software\TradewellStandIn, which reaches an instance the desktop's shell
// started with its own environment.
//
// Record file: TRADEWELL_STANDIN_LOG (a Windows path); one line per event,
// UTF-8, appended, so several programs and versions can share one file.

#include <windows.h>

#include <string>

#include "Q3.Handles.h"

namespace StandInRecord {

inline std::wstring SettingValue(const wchar_t* AName) {
  DWORD LSize = GetEnvironmentVariableW(AName, nullptr, 0);
  if (LSize == 0) {
    wchar_t LValue[MAX_PATH * 2] = {};
    DWORD LBytes = sizeof(LValue) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\TradewellStandIn", AName, RRF_RT_REG_SZ, nullptr, LValue,
                     &LBytes) != ERROR_SUCCESS)
      return std::wstring();
    return LValue;
  }
  std::wstring LValue(LSize, L'\0');
  LSize = GetEnvironmentVariableW(AName, LValue.data(), LSize);
  LValue.resize(LSize);
  return LValue;
}

// Appends one line to the record file; does nothing when no file is named. A
// failed write is not reported: the test sees the missing line.
inline void Record(const std::wstring& ALine) {
  std::wstring LPath = SettingValue(L"TRADEWELL_STANDIN_LOG");
  if (LPath.empty()) return;
  TScopedFileHandle LFile(CreateFileW(LPath.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!LFile) return;
  std::wstring LText = ALine + L"\r\n";
  int LBytes =
      WideCharToMultiByte(CP_UTF8, 0, LText.c_str(), static_cast<int>(LText.size()), nullptr, 0, nullptr, nullptr);
  std::string LUtf8(static_cast<size_t>(LBytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, LText.c_str(), static_cast<int>(LText.size()), LUtf8.data(), LBytes, nullptr,
                      nullptr);
  DWORD LWritten = 0;
  WriteFile(LFile.Get(), LUtf8.data(), static_cast<DWORD>(LUtf8.size()), &LWritten, nullptr);
}

}  // namespace StandInRecord
