#include "Q3.SysUtils.h"

#include "Q3.Handles.h"

EOSError::EOSError(DWORD AErrorCode) : EOSError(AErrorCode, SysErrorMessage(AErrorCode)) {}

std::wstring SysErrorMessage(DWORD AErrorCode, HMODULE AModule) {
  const DWORD LSource = AModule ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  wchar_t* LBuffer = nullptr;
  DWORD LLength = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | LSource | FORMAT_MESSAGE_IGNORE_INSERTS |
                                     FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                 AModule, AErrorCode, 0, reinterpret_cast<wchar_t*>(&LBuffer), 0, nullptr);
  TScopedLocalMemory LOwner(LBuffer);
  std::wstring LResult = LBuffer && LLength ? std::wstring(LBuffer, LLength) : std::wstring();
  while (!LResult.empty() && (LResult.back() == L' ' || LResult.back() == L'\r' || LResult.back() == L'\n'))
    LResult.pop_back();
  return LResult;
}

void RaiseLastOSError(DWORD AErrorCode) {
  DWORD LCode = AErrorCode ? AErrorCode : GetLastError();
  throw EOSError(LCode, Format(L"System Error.  Code: %d.\r\n%s", {static_cast<int>(LCode), SysErrorMessage(LCode)}));
}

void RaiseAssertion(const std::wstring& AText, const std::wstring& AUnit, int ALine) {
  throw EAssertionFailed(Format(L"%s (%s, line %d)", {AText, AUnit, ALine}));
}

std::wstring GUIDToString(const TGUID& AGUID) {
  return Format(L"{%.8x-%.4x-%.4x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x}",
                {static_cast<unsigned long>(AGUID.Data1), static_cast<int>(AGUID.Data2), static_cast<int>(AGUID.Data3),
                 static_cast<int>(AGUID.Data4[0]), static_cast<int>(AGUID.Data4[1]), static_cast<int>(AGUID.Data4[2]),
                 static_cast<int>(AGUID.Data4[3]), static_cast<int>(AGUID.Data4[4]), static_cast<int>(AGUID.Data4[5]),
                 static_cast<int>(AGUID.Data4[6]), static_cast<int>(AGUID.Data4[7])});
}
