#include "MI.PackageFolder.h"

#include <windows.h>

#include <vector>

#include "Q3.Logs.h"
#include "Q3.SysUtils.h"
#include "Q3.Utils.h"

namespace {

using TSid = std::vector<BYTE>;

TSid WellKnownSid(WELL_KNOWN_SID_TYPE AType) {
  DWORD LSize = SECURITY_MAX_SID_SIZE;
  TSid LResult(LSize);
  if (!CreateWellKnownSid(AType, nullptr, LResult.data(), &LSize)) RaiseLastOSError();
  LResult.resize(LSize);
  return LResult;
}

TSid TokenUserSid() {
  HANDLE LTokenHandle = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &LTokenHandle)) RaiseLastOSError();
  TScopedKernelHandle LToken(LTokenHandle);
  DWORD LSize = 0;
  GetTokenInformation(LToken.Get(), TokenUser, nullptr, 0, &LSize);
  std::vector<BYTE> LBuffer(LSize);
  if (!GetTokenInformation(LToken.Get(), TokenUser, LBuffer.data(), LSize, &LSize)) RaiseLastOSError();
  const PSID LSid = reinterpret_cast<TOKEN_USER*>(LBuffer.data())->User.Sid;
  const BYTE* LBytes = static_cast<const BYTE*>(LSid);
  return TSid(LBytes, LBytes + GetLengthSid(LSid));
}

}  // namespace

TPrivateFolderSecurity::TPrivateFolderSecurity() {
  const TSid LSids[] = {WellKnownSid(WinLocalSystemSid), WellKnownSid(WinBuiltinAdministratorsSid), TokenUserSid()};
  DWORD LAclSize = sizeof(ACL);
  for (const TSid& LSid : LSids) LAclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(LSid.size());
  // DWORD-aligned, as the system requires of an access list.
  FAcl.resize((LAclSize + sizeof(DWORD) - 1) / sizeof(DWORD));
  auto* LAcl = reinterpret_cast<ACL*>(FAcl.data());
  if (!InitializeAcl(LAcl, LAclSize, ACL_REVISION)) RaiseLastOSError();
  for (const TSid& LSid : LSids)
    if (!AddAccessAllowedAceEx(LAcl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                               const_cast<BYTE*>(LSid.data())))
      RaiseLastOSError();
  if (!InitializeSecurityDescriptor(&FDescriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&FDescriptor, TRUE, LAcl, FALSE) ||
      !SetSecurityDescriptorControl(&FDescriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    RaiseLastOSError();
  FAttributes = {sizeof(FAttributes), &FDescriptor, FALSE};
}

void CreatePrivateFolder(const std::wstring& AFolder) {
  TPrivateFolderSecurity LSecurity;
  if (!CreateDirectoryW(LongPath(AFolder).c_str(), LSecurity.Attributes())) RaiseLastOSError();
}

TScopedFileHandle HoldPackageFolder(const std::wstring& AFolder) {
  // No FILE_SHARE_DELETE: a rename or a deletion opens the folder for DELETE.
  return TScopedFileHandle(CreateFileW(LongPath(AFolder).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

TScopedFileHandle HoldPackage(const std::wstring& AFileName) {
  return TScopedFileHandle(CreateFileW(LongPath(AFileName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void RemovePackage(const std::wstring& AFileName) {
  if (LongFileExists(AFileName) && !LongDeleteFile(AFileName))
    Log::w(L"The setup package %s cannot be deleted: %s", {AFileName, SysErrorMessage(GetLastError())});
  const std::wstring LFolder = PackageFolderOf(AFileName);
  const DWORD LAttributes = GetFileAttributesW(LongPath(LFolder).c_str());
  if (LAttributes == INVALID_FILE_ATTRIBUTES || !(LAttributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  if (!RemoveDirectoryW(LongPath(LFolder).c_str()))
    Log::w(L"The package folder %s cannot be removed: %s", {LFolder, SysErrorMessage(GetLastError())});
}

std::wstring PackageFolderOf(const std::wstring& AFileName) {
  const size_t LSlash = AFileName.find_last_of(L'\\');
  return LSlash == std::wstring::npos ? std::wstring() : AFileName.substr(0, LSlash);
}
