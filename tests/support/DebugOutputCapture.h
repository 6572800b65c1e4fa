#pragma once
// Captures this process's OutputDebugString texts while it lives. The system
// raises a debug-print exception for each text before looking for a debugger;
// a vectored handler sees it first.

#include <windows.h>

#include <string>
#include <vector>

class TDebugOutputCapture {
public:
  TDebugOutputCapture();
  ~TDebugOutputCapture();
  TDebugOutputCapture(const TDebugOutputCapture&) = delete;
  TDebugOutputCapture& operator=(const TDebugOutputCapture&) = delete;

  // The texts seen so far, in order (wide texts as given, narrow ones widened).
  std::vector<std::wstring> Texts() const;

private:
  static LONG CALLBACK Handler(EXCEPTION_POINTERS* AInfo);
  PVOID FHandle;
};
