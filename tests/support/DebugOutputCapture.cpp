/*
 * Collects OutputDebugString texts through a vectored exception handler that is registered for the
 * capture's lifetime and appends to one file-level list, guarded by GLock because Handler is
 * static and runs on whichever thread raised the exception.
 */
#include "DebugOutputCapture.h"

#include <mutex>

#ifndef DBG_PRINTEXCEPTION_WIDE_C
#define DBG_PRINTEXCEPTION_WIDE_C 0x4001000AL
#endif

namespace {
std::mutex GLock;
std::vector<std::wstring> GTexts;
bool GSkipNarrow = false;  // a wide text is re-raised as a narrow one: keep only the first
}  // namespace

TDebugOutputCapture::TDebugOutputCapture() {
  std::lock_guard<std::mutex> LLock(GLock);
  GTexts.clear();
  FHandle = AddVectoredExceptionHandler(1, &Handler);
}

TDebugOutputCapture::~TDebugOutputCapture() { RemoveVectoredExceptionHandler(FHandle); }

std::vector<std::wstring> TDebugOutputCapture::Texts() const {
  std::lock_guard<std::mutex> LLock(GLock);
  return GTexts;
}

LONG CALLBACK TDebugOutputCapture::Handler(EXCEPTION_POINTERS* AInfo) {
  const EXCEPTION_RECORD* LRecord = AInfo->ExceptionRecord;
  // A debug-print record carries the text's length in element 0 and its address in element 1, so
  // anything shorter is passed on unread.
  if (LRecord->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
  std::lock_guard<std::mutex> LLock(GLock);
  if (LRecord->ExceptionCode == static_cast<DWORD>(DBG_PRINTEXCEPTION_WIDE_C)) {
    const auto* LText = reinterpret_cast<const wchar_t*>(LRecord->ExceptionInformation[1]);
    size_t LLength = LRecord->ExceptionInformation[0];
    std::wstring LValue(LText, LLength);
    while (!LValue.empty() && LValue.back() == L'\0') LValue.pop_back();
    GTexts.push_back(LValue);
    // One wide text such as L"abc" arrives twice, wide and then narrow; this flag makes the next
    // narrow record count as that repeat.
    GSkipNarrow = true;
  } else if (LRecord->ExceptionCode == static_cast<DWORD>(DBG_PRINTEXCEPTION_C)) {
    if (GSkipNarrow) {
      GSkipNarrow = false;
    } else {
      const auto* LText = reinterpret_cast<const char*>(LRecord->ExceptionInformation[1]);
      std::string LValue(LText, LRecord->ExceptionInformation[0]);
      while (!LValue.empty() && LValue.back() == '\0') LValue.pop_back();
      GTexts.emplace_back(LValue.begin(), LValue.end());
    }
  }
  // The exception is left unhandled even when its text was stored, so the system's normal
  // processing goes on.
  return EXCEPTION_CONTINUE_SEARCH;
}
