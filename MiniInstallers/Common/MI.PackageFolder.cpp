#include "MI.PackageFolder.h"

#include <windows.h>
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>

#include <cstdint>
#include <utility>

#include "Q3.Logs.h"
#include "Q3.Utils.h"

namespace {

// Owner Administrators; SYSTEM and Administrators with full control, passed on
// to files and folders inside, nothing from the parent; a High label with
// no-write-up, passed on too.
constexpr wchar_t CPackageFolderSddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)S:(ML;OICI;NW;;;HI)";

// Wine keeps no security descriptor of a file: it makes one up from the Unix
// owner and mode whatever a file was created with, and every process there
// runs with the one elevated token, so an owner read back means nothing.
bool SystemKeepsFileOwners() {
  const HMODULE LNtdll = GetModuleHandleW(L"ntdll.dll");
  return !LNtdll || !GetProcAddress(LNtdll, "wine_get_version");
}

[[noreturn]] void Refuse(const std::wstring& AFolder, const std::wstring& AReason) {
  Log::w(L"The package folder %s is refused: %s", {AFolder, AReason});
  throw EPackageFolder(std::wstring(TPackageFolder::RefusalText) + L"\r\n" + AReason);
}

std::wstring SidText(const std::vector<BYTE>& ASid) {
  wchar_t* LText = nullptr;
  if (!ConvertSidToStringSidW(const_cast<BYTE*>(ASid.data()), &LText)) return L"an unknown account";
  TScopedLocalMemory LScoped(LText);
  return LText;
}

// Why the folder that AFacts describe must not be used; empty when it may.
std::wstring FactsRefusal(const TPackageFolderFacts& AFacts) {
  if (AFacts.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) return L"It leads to another place (a reparse point).";
  if (AFacts.Owner) {
    PSID LOwner = const_cast<BYTE*>(AFacts.Owner->data());
    if (!IsWellKnownSid(LOwner, WinBuiltinAdministratorsSid) && !IsWellKnownSid(LOwner, WinLocalSystemSid))
      return L"It belongs to " + SidText(*AFacts.Owner) + L", not to the administrators.";
  }
  if (!(AFacts.VolumeFlags & FILE_PERSISTENT_ACLS)) return L"Its drive does not keep access rights.";
  return std::wstring();
}

// The system's words for AError: an EOSError's text without its code line.
std::wstring ReasonOf(const Exception& AError) {
  const auto* LOSError = dynamic_cast<const EOSError*>(&AError);
  return LOSError ? SysErrorMessage(LOSError->ErrorCode()) : AError.Message();
}

// 32 random bits, for a name nobody can guess ahead.
uint32_t RandomNumber() {
  uint32_t LNumber = 0;
  const NTSTATUS LStatus =
      BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&LNumber), sizeof(LNumber), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (LStatus < 0)
    throw Exception(Format(L"The system gave no random number (status %x).", {static_cast<int64_t>(LStatus)}));
  return LNumber;
}

}  // namespace

// ---------------------------------------------------------------------------
// TPackageFolderSecurity

TPackageFolderSecurity::TPackageFolderSecurity() {
  PSECURITY_DESCRIPTOR LDescriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(CPackageFolderSddl, SDDL_REVISION_1, &LDescriptor, nullptr))
    RaiseLastOSError();
  FDescriptor.Reset(LDescriptor);
  FAttributes = {sizeof(FAttributes), LDescriptor, FALSE};
}

// ---------------------------------------------------------------------------
// TPackageFolderSystem

bool TPackageFolderSystem::CreateFolder(const std::wstring& AFolder, SECURITY_ATTRIBUTES& AAttributes) {
  return CreateDirectoryW(LongPath(AFolder).c_str(), &AAttributes) != FALSE;
}

TScopedFileHandle TPackageFolderSystem::HoldFolder(const std::wstring& AFolder) {
  // No FILE_SHARE_DELETE: a rename or a deletion opens the folder for DELETE.
  // No DELETE access of its own either: a process started with the folder as
  // its current folder opens it without sharing deletion.
  constexpr DWORD CAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL;
  return TScopedFileHandle(CreateFileW(LongPath(AFolder).c_str(), CAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
}

TPackageFolderFacts TPackageFolderSystem::ReadFacts(HANDLE AFolder) {
  TPackageFolderFacts LFacts;
  BY_HANDLE_FILE_INFORMATION LInformation{};
  if (!GetFileInformationByHandle(AFolder, &LInformation)) RaiseLastOSError();
  LFacts.Attributes = LInformation.dwFileAttributes;
  if (SystemKeepsFileOwners()) {
    PSID LOwner = nullptr;
    PSECURITY_DESCRIPTOR LDescriptor = nullptr;
    const DWORD LError = GetSecurityInfo(AFolder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &LOwner, nullptr,
                                         nullptr, nullptr, &LDescriptor);
    if (LError != ERROR_SUCCESS) RaiseLastOSError(LError);
    TScopedLocalMemory LScoped(LDescriptor);
    const BYTE* LBytes = static_cast<const BYTE*>(LOwner);
    LFacts.Owner.emplace(LBytes, LBytes + GetLengthSid(LOwner));
  }
  if (!GetVolumeInformationByHandleW(AFolder, nullptr, 0, nullptr, nullptr, &LFacts.VolumeFlags, nullptr, 0))
    RaiseLastOSError();
  return LFacts;
}

TPackageFolderSystem& TPackageFolderSystem::Windows() {
  static TPackageFolderSystem LSystem;
  return LSystem;
}

std::wstring TPackageFolderSystem::Parent() {
  wchar_t LWindows[MAX_PATH + 1] = {};
  const UINT LLength = GetSystemWindowsDirectoryW(LWindows, MAX_PATH + 1);
  if (LLength == 0 || LLength > MAX_PATH) RaiseLastOSError();
  return std::wstring(LWindows, LLength) + L"\\Temp";
}

// ---------------------------------------------------------------------------
// TPackageFolder

std::unique_ptr<TPackageFolder> TPackageFolder::Create(TPackageFolderSystem& ASystem) {
  std::wstring LParent;
  try {
    LParent = ASystem.Parent();
    TPackageFolderSecurity LSecurity;
    for (int LAttempt = 1; LAttempt <= MaxAttempts; ++LAttempt) {
      const std::wstring LFolder = LParent + Format(L"\\kv_%.8X", {static_cast<int64_t>(RandomNumber())});
      if (!ASystem.CreateFolder(LFolder, *LSecurity.Attributes())) {
        const DWORD LError = GetLastError();
        // Made by someone else: a user may create folders here.
        if (LError == ERROR_ALREADY_EXISTS) continue;
        Refuse(LFolder, L"It could not be created: " + SysErrorMessage(LError));
      }
      // Made: from here on the object deletes it, whatever the checks find.
      std::unique_ptr<TPackageFolder> LResult(new TPackageFolder(LFolder));
      LResult->HoldAndCheck(ASystem);
      return LResult;
    }
    Refuse(LParent, Format(L"Every name tried in %s was taken already.", {LParent}));
  } catch (const EPackageFolder&) {
    throw;
  } catch (const Exception& E) {
    Refuse(LParent, ReasonOf(E));
  }
}

void TPackageFolder::HoldAndCheck(TPackageFolderSystem& ASystem) {
  FHold = ASystem.HoldFolder(FPath);
  if (!FHold) Refuse(FPath, L"It could not be held open: " + SysErrorMessage(GetLastError()));
  TPackageFolderFacts LFacts;
  try {
    LFacts = ASystem.ReadFacts(FHold.Get());
  } catch (const Exception& E) {
    Refuse(FPath, L"What it is could not be read: " + ReasonOf(E));
  }
  if (const std::wstring LReason = FactsRefusal(LFacts); !LReason.empty()) Refuse(FPath, LReason);
  if (!LFacts.Owner) Log::i(L"The system keeps no owners of files: the owner of %s is not checked", {FPath});
}

TPackageFolder::~TPackageFolder() {
  const std::wstring LPackage = PackageFileName();
  if (!DeleteWithoutFollowing(LPackage) && GetLastError() != ERROR_FILE_NOT_FOUND)
    Log::w(L"The setup package %s cannot be deleted: %s", {LPackage, SysErrorMessage(GetLastError())});
  FHold.Reset();
  if (!DeleteWithoutFollowing(FPath) && GetLastError() != ERROR_FILE_NOT_FOUND)
    Log::w(L"The package folder %s cannot be removed: %s", {FPath, SysErrorMessage(GetLastError())});
}

std::wstring TPackageFolder::PackageFileName() const {
  return FPath + FPath.substr(FPath.find_last_of(L'\\')) + L".exe";
}

// ---------------------------------------------------------------------------
// Files

bool DeleteWithoutFollowing(const std::wstring& APath) {
  TScopedFileHandle LEntry(CreateFileW(LongPath(APath).c_str(), DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!LEntry) {
    // A missing folder on the way is nothing there either.
    if (GetLastError() == ERROR_PATH_NOT_FOUND) SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  FILE_DISPOSITION_INFO LDisposition{TRUE};
  return SetFileInformationByHandle(LEntry.Get(), FileDispositionInfo, &LDisposition, sizeof(LDisposition)) != FALSE;
}

TScopedFileHandle HoldPackage(const std::wstring& AFileName) {
  return TScopedFileHandle(CreateFileW(LongPath(AFileName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::wstring PackageFolderOf(const std::wstring& AFileName) {
  const size_t LSlash = AFileName.find_last_of(L'\\');
  return LSlash == std::wstring::npos ? std::wstring() : AFileName.substr(0, LSlash);
}
