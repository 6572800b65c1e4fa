#include "Q3.Shell.h"

#include <windows.h>
#include <shellapi.h>

bool ShellOpen(const std::wstring& ATarget) {
  if (ATarget.empty()) return false;
  HINSTANCE LResult = ShellExecuteW(nullptr, L"open", ATarget.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(LResult) > 32;
}
