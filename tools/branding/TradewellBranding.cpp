// The branding tool: writes a reseller's branding block onto a copy of the
// setup program, appended or inside its Authenticode certificate table, and
// shows what the setup program reads from a file. A console program; its
// usage text below is the reference.

#include <windows.h>

#include <string>
#include <vector>

#include "BrandingPayload.h"
#include "PeCertificates.h"
#include "Q3.Encodings.h"
#include "Q3.Handles.h"
#include "Q3.SysUtils.h"
#include "Q3.Utils.h"
#include "uInstallerCobranding.h"

namespace {

constexpr wchar_t CUsage[] =
    L"Usage:\r\n"
    L"  TradewellBranding --name TEXT --id TEXT [--url URL] [--logo FILE.png] [--keep-signature] INPUT.exe OUTPUT.exe\r\n"
    L"  TradewellBranding --show FILE [--save-logo FILE.png]\r\n"
    L"\r\n"
    L"Writes a copy of INPUT.exe that carries a reseller's branding to OUTPUT.exe\r\n"
    L"(another file: the input is never changed). The setup program shows the\r\n"
    L"reseller's logo in place of its own (PNG, 172 x 50 pixels).\r\n"
    L"  --name TEXT       the reseller's company name (required)\r\n"
    L"  --id TEXT         the reseller id (required)\r\n"
    L"  --url URL         the reseller's web address\r\n"
    L"  --logo FILE.png   the reseller's logo\r\n"
    L"  --keep-signature  put the branding inside the program's Authenticode\r\n"
    L"                    certificate table, so that a signed program stays\r\n"
    L"                    validly signed; refused for an unsigned program.\r\n"
    L"                    Without it the branding is appended to the end of the\r\n"
    L"                    file, and a signed program's signature no longer\r\n"
    L"                    verifies (sign the branded copy afterwards).\r\n"
    L"  --show FILE       print the branding the setup program reads from FILE\r\n"
    L"  --save-logo FILE  with --show: write the logo's bytes to FILE\r\n"
    L"\r\n"
    L"Exit code: 0 done, 1 failed (the reason on standard error), 2 wrong arguments.\r\n";

// Arguments that do not make a command; the message says what is wrong.
Q3_DECLARE_EXCEPTION(EUsageError, Exception);

struct TArguments {
  TBrandingValues Values;
  std::wstring Logo;
  bool KeepSignature = false;
  std::wstring Show;
  std::wstring SaveLogo;
  std::vector<std::wstring> Files;
};

TArguments ParseArguments(int AArgc, wchar_t** AArgv) {
  TArguments LResult;
  bool LHasName = false;
  bool LHasId = false;
  for (int LIndex = 1; LIndex < AArgc; ++LIndex) {
    const std::wstring LArgument = AArgv[LIndex];
    if (LArgument == L"--keep-signature") {
      LResult.KeepSignature = true;
      continue;
    }
    if (LArgument.rfind(L"--", 0) != 0) {
      LResult.Files.push_back(LArgument);
      continue;
    }
    if (LIndex + 1 >= AArgc) throw EUsageError(LArgument + L" needs a value.");
    const std::wstring LValue = AArgv[++LIndex];
    if (LArgument == L"--name") {
      LResult.Values.CompanyName = ToUTF8(LValue);
      LHasName = true;
    } else if (LArgument == L"--id") {
      LResult.Values.CobrandId = ToUTF8(LValue);
      LHasId = true;
    } else if (LArgument == L"--url") {
      if (LValue.empty()) throw EUsageError(L"--url needs a value.");
      LResult.Values.CompanyUrl = ToUTF8(LValue);
    } else if (LArgument == L"--logo") {
      LResult.Logo = LValue;
    } else if (LArgument == L"--show") {
      LResult.Show = LValue;
    } else if (LArgument == L"--save-logo") {
      LResult.SaveLogo = LValue;
    } else {
      throw EUsageError(L"Unknown option " + LArgument + L".");
    }
  }
  if (!LResult.Show.empty()) {
    if (LHasName || LHasId || LResult.KeepSignature || !LResult.Logo.empty() || !LResult.Values.CompanyUrl.empty() ||
        !LResult.Files.empty())
      throw EUsageError(L"--show takes only --save-logo besides its file.");
    return LResult;
  }
  if (!LResult.SaveLogo.empty()) throw EUsageError(L"--save-logo goes with --show.");
  if (!LHasName || !LHasId) throw EUsageError(L"--name and --id are required.");
  if (LResult.Files.size() != 2) throw EUsageError(L"Name the input and the output program.");
  return LResult;
}

void WriteText(DWORD AStream, const std::wstring& AText) {
  const std::string LBytes = ToUTF8(AText);
  DWORD LWritten = 0;
  WriteFile(GetStdHandle(AStream), LBytes.data(), static_cast<DWORD>(LBytes.size()), &LWritten, nullptr);
}

// An error of a file call, with the file's name.
[[noreturn]] void RaiseFileError(const std::wstring& AFileName) {
  const DWORD LError = GetLastError();
  throw EOSError(LError, AFileName + L": " + SysErrorMessage(LError));
}

std::string ReadWholeFile(const std::wstring& AFileName) {
  TScopedFileHandle LFile(CreateFileW(LongPath(AFileName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER LSize;
  if (!LFile || !GetFileSizeEx(LFile.Get(), &LSize)) RaiseFileError(AFileName);
  if (LSize.QuadPart > 0x7FFFFFFF) throw EBrandingError(AFileName + L": the file is too large.");
  std::string LResult(static_cast<size_t>(LSize.QuadPart), '\0');
  for (size_t LDone = 0; LDone < LResult.size();) {
    DWORD LRead = 0;
    if (!ReadFile(LFile.Get(), LResult.data() + LDone, static_cast<DWORD>(LResult.size() - LDone), &LRead, nullptr))
      RaiseFileError(AFileName);
    if (LRead == 0) throw EBrandingError(AFileName + L": the file got shorter while it was read.");
    LDone += LRead;
  }
  return LResult;
}

// Writes ABytes to AFileName, replacing the file; a file left half-written is deleted.
void WriteWholeFile(const std::wstring& AFileName, std::string_view ABytes) {
  TScopedFileHandle LFile(CreateFileW(LongPath(AFileName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!LFile) RaiseFileError(AFileName);
  for (size_t LDone = 0; LDone < ABytes.size();) {
    DWORD LWritten = 0;
    if (WriteFile(LFile.Get(), ABytes.data() + LDone, static_cast<DWORD>(ABytes.size() - LDone), &LWritten, nullptr) &&
        LWritten > 0) {
      LDone += LWritten;
      continue;
    }
    const DWORD LError = GetLastError();
    LFile.Reset();
    LongDeleteFile(AFileName);
    throw EOSError(LError, AFileName + L": " + SysErrorMessage(LError));
  }
}

std::wstring FullPath(const std::wstring& AFileName) {
  const DWORD LLength = GetFullPathNameW(AFileName.c_str(), 0, nullptr, nullptr);
  std::wstring LResult(LLength, L'\0');
  if (LLength == 0 || GetFullPathNameW(AFileName.c_str(), LLength, LResult.data(), nullptr) >= LLength)
    RaiseFileError(AFileName);
  LResult.resize(LLength - 1);
  return LResult;
}

// Whether the two names reach one file: the same full path, or (when both
// exist) the same file of the same volume, as a link or another spelling gives.
bool SameFile(const std::wstring& AFirst, const std::wstring& ASecond) {
  if (CompareStringOrdinal(FullPath(AFirst).c_str(), -1, FullPath(ASecond).c_str(), -1, TRUE) == CSTR_EQUAL)
    return true;
  BY_HANDLE_FILE_INFORMATION LInfo[2];
  const std::wstring* LNames[2] = {&AFirst, &ASecond};
  for (int LIndex = 0; LIndex < 2; ++LIndex) {
    TScopedFileHandle LFile(CreateFileW(LongPath(*LNames[LIndex]).c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!LFile || !GetFileInformationByHandle(LFile.Get(), &LInfo[LIndex])) return false;
  }
  return LInfo[0].dwVolumeSerialNumber == LInfo[1].dwVolumeSerialNumber &&
         LInfo[0].nFileIndexHigh == LInfo[1].nFileIndexHigh && LInfo[0].nFileIndexLow == LInfo[1].nFileIndexLow;
}

void Brand(const TArguments& AArguments) {
  const std::wstring& LInput = AArguments.Files[0];
  const std::wstring& LOutput = AArguments.Files[1];
  if (SameFile(LInput, LOutput)) throw EUsageError(L"The output must be another file than the input.");
  TBrandingValues LValues = AArguments.Values;
  if (!AArguments.Logo.empty()) LValues.Logo = ReadWholeFile(AArguments.Logo);
  const std::string LBlock = BrandingBlock(BrandingPayload(LValues));
  const std::string LImage = ReadWholeFile(LInput);
  if (AArguments.KeepSignature) {
    WriteWholeFile(LOutput, WithBlockInCertificateTable(LImage, LBlock));
    return;
  }
  const bool LSigned = CertificateTable(LImage).has_value();
  WriteWholeFile(LOutput, WithBlockAppended(LImage, LBlock));
  if (LSigned)
    WriteText(STD_ERROR_HANDLE, L"Note: " + LInput + L" is signed; " + LOutput +
                                    L" no longer verifies. Sign it again, or brand with --keep-signature.\r\n");
}

void Show(const TArguments& AArguments) {
  if (GetFileAttributesW(LongPath(AArguments.Show).c_str()) == INVALID_FILE_ATTRIBUTES) RaiseFileError(AArguments.Show);
  TInstallerCobranding LBranding(AArguments.Show);
  WriteText(STD_OUTPUT_HANDLE, L"branded: " + std::wstring(LBranding.IsExist() ? L"yes" : L"no") +
                                   L"\r\ncompany_name: " + LBranding.CompanyName() + L"\r\ncobrand_id: " +
                                   LBranding.CobranderId() + L"\r\ncompany_url: " + LBranding.CompanyUrl() +
                                   L"\r\nabout_logo: " + std::to_wstring(LBranding.AboutLogo().Size()) + L" bytes\r\n");
  if (!AArguments.SaveLogo.empty()) WriteWholeFile(AArguments.SaveLogo, LBranding.AboutLogo().Bytes());
}

} // namespace

int wmain(int AArgc, wchar_t** AArgv) {
  TArguments LArguments;
  try {
    LArguments = ParseArguments(AArgc, AArgv);
    if (!LArguments.Show.empty()) {
      Show(LArguments);
    } else {
      Brand(LArguments);
    }
  } catch (const EUsageError& AError) {
    WriteText(STD_ERROR_HANDLE, AError.Message() + L"\r\n\r\n" + CUsage);
    return 2;
  } catch (const Exception& AError) {
    WriteText(STD_ERROR_HANDLE, AError.Message() + L"\r\n");
    return 1;
  }
  return 0;
}
