#pragma once
// The message of a system error as the product words it (EOSError's text).

#include <windows.h>

#include <string>

#include "Q3.SysUtils.h"

inline std::wstring SystemErrorText(DWORD ACode) {
  try {
    RaiseLastOSError(ACode);
  } catch (const EOSError& E) {
    return E.Message();
  }
  return std::wstring();
}
