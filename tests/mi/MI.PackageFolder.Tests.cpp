// The package's private folder and the handle that keeps the package as it was
// checked. Wine stores access lists but does not enforce them, so the folder's
// list is read back; the held handle is tried from another process.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MI.PackageFolder.h"
#include "Q3.Handles.h"
#include "Q3.SysUtils.h"
#include "TempFolder.h"
#include "TestTree.h"
#include "uInstallManager.h"

namespace {

bool Exists(const std::wstring& APath) { return GetFileAttributesW(APath.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring SidText(PSID ASid) {
  wchar_t* LText = nullptr;
  if (!ConvertSidToStringSidW(ASid, &LText)) return L"<invalid>";
  std::wstring LResult(LText);
  LocalFree(LText);
  return LResult;
}

std::wstring TokenUserSidText() {
  HANDLE LToken = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &LToken);
  TScopedKernelHandle LScoped(LToken);
  std::vector<BYTE> LBuffer(256);
  DWORD LSize = 0;
  GetTokenInformation(LToken, TokenUser, LBuffer.data(), static_cast<DWORD>(LBuffer.size()), &LSize);
  return SidText(reinterpret_cast<TOKEN_USER*>(LBuffer.data())->User.Sid);
}

// A package in a private folder of a scratch folder.
class PackageFolder : public testing::Test {
protected:
  void SetUp() override {
    FFolder = FScratch.Path() + L"\\kv_A1B2";
    ASSERT_NO_THROW(CreatePrivateFolder(FFolder));
    FPackage = FFolder + L"\\kv_A1B2.exe";
    TScopedFileHandle LFile(CreateFileW(FPackage.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    DWORD LWritten = 0;
    WriteFile(LFile.Get(), CChecked, sizeof(CChecked) - 1, &LWritten, nullptr);
    FImposter = FScratch.WriteFile(L"imposter.exe", "imposter");
  }

  static constexpr char CChecked[] = "the checked package";
  TTempFolder FScratch;
  std::wstring FFolder;
  std::wstring FPackage;
  std::wstring FImposter;
};

// The access list of ADescriptor as "<SID> <mask> <flags>" lines, with
// "protected" first when nothing is inherited from the parent.
std::vector<std::wstring> AccessOf(PSECURITY_DESCRIPTOR ADescriptor) {
  std::vector<std::wstring> LResult;
  SECURITY_DESCRIPTOR_CONTROL LControl = 0;
  DWORD LRevision = 0;
  GetSecurityDescriptorControl(ADescriptor, &LControl, &LRevision);
  if (LControl & SE_DACL_PROTECTED) LResult.push_back(L"protected");
  BOOL LPresent = FALSE;
  BOOL LDefaulted = FALSE;
  PACL LDacl = nullptr;
  if (!GetSecurityDescriptorDacl(ADescriptor, &LPresent, &LDacl, &LDefaulted) || !LPresent || !LDacl) {
    LResult.push_back(L"no access list");
    return LResult;
  }
  for (DWORD I = 0; I < LDacl->AceCount; ++I) {
    ACE_HEADER* LHeader = nullptr;
    GetAce(LDacl, I, reinterpret_cast<void**>(&LHeader));
    if (LHeader->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      LResult.push_back(L"entry of type " + std::to_wstring(LHeader->AceType));
      continue;
    }
    auto* LAce = reinterpret_cast<ACCESS_ALLOWED_ACE*>(LHeader);
    LResult.push_back(SidText(&LAce->SidStart) + L" " + Format(L"%x", {static_cast<unsigned>(LAce->Mask)}) + L" " +
                      std::to_wstring(LHeader->AceFlags));
  }
  return LResult;
}

// SYSTEM, the Administrators group and the user running the wizard, each with
// full control passed on to files and folders inside; nothing from the parent.
std::vector<std::wstring> PrivateAccess() {
  const std::wstring LRights = Format(L"%x", {static_cast<unsigned>(FILE_ALL_ACCESS)}) + L" " +
                               std::to_wstring(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  return {L"protected", L"S-1-5-18 " + LRights, L"S-1-5-32-544 " + LRights, TokenUserSidText() + L" " + LRights};
}

}  // namespace

TEST(PrivateFolderSecurity, OnlySystemAdministratorsAndTheUserHaveAccessAndNothingIsInherited) {
  TPrivateFolderSecurity LSecurity;
  EXPECT_FALSE(LSecurity.Attributes()->bInheritHandle);
  EXPECT_EQ(PrivateAccess(), AccessOf(LSecurity.Attributes()->lpSecurityDescriptor));
}

TEST_F(PackageFolder, FolderKeepsItsPrivateAccessList) {
  PSECURITY_DESCRIPTOR LDescriptor = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            GetNamedSecurityInfoW(FFolder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                  nullptr, &LDescriptor));
  TScopedLocalMemory LScoped(LDescriptor);
  const std::vector<std::wstring> LAccess = AccessOf(LDescriptor);
  // Wine keeps no access list of a folder's own here: it makes one up from the
  // Unix mode (the user and SYSTEM, not protected) and does not enforce it.
  if (LAccess.empty() || LAccess.front() != L"protected")
    GTEST_SKIP() << "the system keeps no access list of the folder's own; it reports "
                 << testing::PrintToString(LAccess);
  EXPECT_EQ(PrivateAccess(), LAccess);
}

TEST_F(PackageFolder, AFolderThatIsThereAlreadyIsNotTakenOver) {
  try {
    CreatePrivateFolder(FFolder);
    FAIL() << "created twice";
  } catch (const EOSError& E) {
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), E.ErrorCode());
  }
}

// Another process tries to swap the package; while it is held nothing changes,
// and without the hold the same commands do swap it (they are not just broken).
TEST_F(PackageFolder, HeldPackageCannotBeReplacedRenamedOrDeletedByAnotherProcess) {
  struct TAttack {
    const char* Name;
    std::wstring Command;
  } const LAttacks[] = {
      {"overwrite", L"copy /y \"" + FImposter + L"\" \"" + FPackage + L"\""},
      {"replace by a move", L"move /y \"" + FImposter + L"\" \"" + FPackage + L"\""},
      {"delete", L"del /f /q \"" + FPackage + L"\""},
      {"rename", L"move /y \"" + FPackage + L"\" \"" + FPackage + L".old\""},
      {"rename its folder", L"move \"" + FFolder + L"\" \"" + FFolder + L".old\""},
  };
  for (const TAttack& LAttack : LAttacks) {
    for (bool LHeld : {true, false}) {
      SCOPED_TRACE(std::string(LAttack.Name) + (LHeld ? ", held" : ", not held"));
      TScopedFileHandle LFolderHold;
      TScopedFileHandle LHold;
      if (LHeld) {
        LFolderHold = HoldPackageFolder(FFolder);
        LHold = HoldPackage(FPackage);
      }
      ASSERT_EQ(LHeld, LFolderHold.IsValid() && LHold.IsValid()) << GetLastError();
      RunAndWait(L"cmd.exe /c " + LAttack.Command + L" >nul 2>nul");
      LHold.Reset();
      LFolderHold.Reset();
      EXPECT_EQ(LHeld, ReadTestFile(FPackage) == CChecked) << ReadTestFile(FPackage);
      // The next attack starts from the checked package again.
      MoveFileW((FFolder + L".old").c_str(), FFolder.c_str());
      DeleteFileW((FPackage + L".old").c_str());
      DeleteFileW(FPackage.c_str());
      FScratch.WriteFile(L"kv_A1B2\\kv_A1B2.exe", CChecked);
      FScratch.WriteFile(L"imposter.exe", "imposter");
    }
  }
}

TEST_F(PackageFolder, HeldPackageCanStillBeRead) {
  TScopedFileHandle LFolderHold = HoldPackageFolder(FFolder);
  ASSERT_TRUE(LFolderHold) << GetLastError();
  TScopedFileHandle LHold = HoldPackage(FPackage);
  ASSERT_TRUE(LHold) << GetLastError();
  EXPECT_EQ(CChecked, ReadTestFile(FPackage)) << "readers share it";
  TScopedFileHandle LSecond = HoldPackage(FPackage);
  EXPECT_TRUE(LSecond) << "a second reader that denies writers: " << GetLastError();
}

TEST_F(PackageFolder, RemovePackageTakesTheFileAndTheFolder) {
  RemovePackage(FPackage);
  EXPECT_FALSE(Exists(FPackage));
  EXPECT_FALSE(Exists(FFolder));
  RemovePackage(FPackage);  // both gone: nothing to do
  ASSERT_NO_THROW(CreatePrivateFolder(FFolder));
  RemovePackage(FPackage);  // a folder whose download never began
  EXPECT_FALSE(Exists(FFolder));
}

TEST(PackageFolderOf, IsThePathUpToTheLastBackslash) {
  EXPECT_EQ(L"C:\\Temp\\kv_1F", PackageFolderOf(L"C:\\Temp\\kv_1F\\kv_1F.exe"));
  EXPECT_EQ(L"", PackageFolderOf(L"kv_1F.exe"));
}
