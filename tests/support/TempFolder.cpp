/*
 * Creates a new folder on construction, writes files under it on request and deletes it on
 * destruction.
 */
#include "TempFolder.h"

#include <windows.h>
#include <shellapi.h>

#include <stdexcept>

#include "Q3.Handles.h"

TTempFolder::TTempFolder() {
  wchar_t LTemp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH, LTemp);
  // Tick count and process id vary the starting number. A name already taken moves on to the next,
  // so 0000001F is followed by 00000020; any other error throws.
  for (unsigned LTry = GetTickCount() ^ GetCurrentProcessId();; ++LTry) {
    wchar_t LName[MAX_PATH + 32];
    swprintf(LName, MAX_PATH + 32, L"%lstwtest_%08X", LTemp, LTry);
    if (CreateDirectoryW(LName, nullptr)) {
      FPath = LName;
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create a temp folder");
  }
}

TTempFolder::~TTempFolder() {
  // pFrom is a list that ends with an empty string, so the path needs two nulls: this one and the
  // one c_str() supplies.
  std::wstring LFrom = FPath + L'\0';
  SHFILEOPSTRUCTW LOperation{};
  LOperation.wFunc = FO_DELETE;
  LOperation.pFrom = LFrom.c_str();
  LOperation.fFlags = FOF_NO_UI;
  SHFileOperationW(&LOperation);
}

std::wstring TTempFolder::WriteFile(const std::wstring& AName, const std::string& ABytes) const {
  std::wstring LPath = FPath + L"\\" + AName;
  TScopedFileHandle LFile(
      CreateFileW(LPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!LFile) throw std::runtime_error("cannot create a test file");
  DWORD LWritten = 0;
  ::WriteFile(LFile.Get(), ABytes.data(), static_cast<DWORD>(ABytes.size()), &LWritten, nullptr);
  return LPath;
}
