// The package's folder, its security, its checks and the handles that keep it
// and the package as they were checked. Wine neither keeps nor enforces access
// lists, owners or labels and cannot make a link or mount point: the
// descriptor is checked as built, the checks' refusals are shown through the
// system seam, and the holds are tried from another process.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "MI.PackageFolder.h"
#include "Q3.Handles.h"
#include "Q3.SysUtils.h"
#include "TempFolder.h"
#include "TestNet.h"
#include "TestTree.h"
#include "uInstallManager.h"

namespace {

bool Exists(const std::wstring& APath) { return GetFileAttributesW(APath.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool RunsUnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::wstring SidText(PSID ASid) {
  wchar_t* LText = nullptr;
  if (!ConvertSidToStringSidW(ASid, &LText)) return L"<invalid>";
  std::wstring LResult(LText);
  LocalFree(LText);
  return LResult;
}

std::vector<BYTE> SidBytes(PSID ASid) {
  const BYTE* LBytes = static_cast<const BYTE*>(ASid);
  return std::vector<BYTE>(LBytes, LBytes + GetLengthSid(ASid));
}

std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE AType) {
  std::vector<BYTE> LSid(SECURITY_MAX_SID_SIZE);
  DWORD LSize = static_cast<DWORD>(LSid.size());
  CreateWellKnownSid(AType, nullptr, LSid.data(), &LSize);
  LSid.resize(LSize);
  return LSid;
}

std::vector<BYTE> TokenUserSid() {
  HANDLE LToken = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &LToken);
  TScopedKernelHandle LScoped(LToken);
  std::vector<BYTE> LBuffer(256);
  DWORD LSize = 0;
  GetTokenInformation(LToken, TokenUser, LBuffer.data(), static_cast<DWORD>(LBuffer.size()), &LSize);
  return SidBytes(reinterpret_cast<TOKEN_USER*>(LBuffer.data())->User.Sid);
}

// The entries of an access list as "<kind> <SID> <mask> <flags>".
std::vector<std::wstring> EntriesOf(PACL AAcl) {
  std::vector<std::wstring> LResult;
  for (DWORD I = 0; AAcl && I < AAcl->AceCount; ++I) {
    ACE_HEADER* LHeader = nullptr;
    GetAce(AAcl, I, reinterpret_cast<void**>(&LHeader));
    std::wstring LKind;
    if (LHeader->AceType == ACCESS_ALLOWED_ACE_TYPE) LKind = L"allow";
    else if (LHeader->AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE) LKind = L"label";
    else LKind = L"type " + std::to_wstring(LHeader->AceType);
    // Both kinds have the same layout: header, mask, SID.
    auto* LAce = reinterpret_cast<ACCESS_ALLOWED_ACE*>(LHeader);
    LResult.push_back(LKind + L" " + SidText(&LAce->SidStart) + L" " +
                      Format(L"%x", {static_cast<unsigned>(LAce->Mask)}) + L" " + std::to_wstring(LHeader->AceFlags));
  }
  return LResult;
}

// Passed on to files and folders created inside.
const std::wstring CInherited = std::to_wstring(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
const std::wstring CFullControl = Format(L"%x", {static_cast<unsigned>(FILE_ALL_ACCESS)});

// Folders and files in AFolder, by name.
std::vector<std::wstring> EntriesIn(const std::wstring& AFolder) {
  std::vector<std::wstring> LResult;
  WIN32_FIND_DATAW LData;
  HANDLE LFind = FindFirstFileW((AFolder + L"\\*").c_str(), &LData);
  if (LFind == INVALID_HANDLE_VALUE) return LResult;
  do {
    if (wcscmp(LData.cFileName, L".") != 0 && wcscmp(LData.cFileName, L"..") != 0) LResult.push_back(LData.cFileName);
  } while (FindNextFileW(LFind, &LData));
  FindClose(LFind);
  std::sort(LResult.begin(), LResult.end());
  return LResult;
}

void WriteBytes(const std::wstring& AFileName, const std::string& ABytes) {
  TScopedFileHandle LFile(CreateFileW(AFileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD LWritten = 0;
  WriteFile(LFile.Get(), ABytes.data(), static_cast<DWORD>(ABytes.size()), &LWritten, nullptr);
}

// What a case does to the system's answers; the rest are the system's own.
enum class TFault {
  CreateDenied,      // the folder cannot be created
  NamesTaken,        // every name is taken by a folder someone else made first
  FirstNameTaken,    // the first name only
  HoldFails,         // the new folder cannot be opened
  FactsUnreadable,   // the handle tells nothing
  ReparsePoint,      // the folder turned into a link or mount point
  UserOwner,         // the folder belongs to the user, not the administrators
  NoPersistentAcls,  // its volume keeps no access lists
  AdministratorsOwner,
  SystemOwner,
  OwnerNotKept,      // a system that keeps no owners (Wine)
};

// The system's own calls, its package folders made in a scratch folder.
class TScratchSystem : public TPackageFolderSystem {
public:
  explicit TScratchSystem(const TTempFolder& AParent) : FParent(AParent.Path()) {}
  std::wstring Parent() override { return FParent; }

private:
  std::wstring FParent;
};

class TFaultySystem : public TScratchSystem {
public:
  TFaultySystem(const TTempFolder& AParent, TFault AFault) : TScratchSystem(AParent), FFault(AFault) {}

  bool CreateFolder(const std::wstring& AFolder, SECURITY_ATTRIBUTES& AAttributes) override {
    Asked.push_back(AFolder);
    if (FFault == TFault::CreateDenied) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    if (FFault == TFault::NamesTaken || (FFault == TFault::FirstNameTaken && Asked.size() == 1)) {
      CreateDirectoryW(AFolder.c_str(), nullptr);
      WriteBytes(AFolder + L"\\planted.exe", "planted");
    }
    return TPackageFolderSystem::CreateFolder(AFolder, AAttributes);
  }

  TScopedFileHandle HoldFolder(const std::wstring& AFolder) override {
    if (FFault != TFault::HoldFails) return TPackageFolderSystem::HoldFolder(AFolder);
    SetLastError(ERROR_SHARING_VIOLATION);
    return TScopedFileHandle();
  }

  TPackageFolderFacts ReadFacts(HANDLE AFolder) override {
    if (FFault == TFault::FactsUnreadable) RaiseLastOSError(ERROR_INVALID_FUNCTION);
    TPackageFolderFacts LFacts = TPackageFolderSystem::ReadFacts(AFolder);
    // What Windows reads back: the owner the folder was created with.
    LFacts.Owner = WellKnownSid(WinBuiltinAdministratorsSid);
    switch (FFault) {
      case TFault::ReparsePoint: LFacts.Attributes |= FILE_ATTRIBUTE_REPARSE_POINT; break;
      case TFault::UserOwner: LFacts.Owner = TokenUserSid(); break;
      case TFault::NoPersistentAcls: LFacts.VolumeFlags &= ~static_cast<DWORD>(FILE_PERSISTENT_ACLS); break;
      case TFault::SystemOwner: LFacts.Owner = WellKnownSid(WinLocalSystemSid); break;
      case TFault::OwnerNotKept: LFacts.Owner.reset(); break;
      default: break;
    }
    return LFacts;
  }

  // The folders Create asked to make, in order.
  std::vector<std::wstring> Asked;

private:
  TFault FFault;
};

std::wstring NameOf(const std::wstring& APath) { return APath.substr(APath.find_last_of(L'\\') + 1); }

bool IsPackageFolderName(const std::wstring& AName) {
  static const std::wregex LName(L"kv_[0-9A-F]{8}");
  return std::regex_match(AName, LName);
}

}  // namespace

// ---------------------------------------------------------------------------
// The descriptor the folder is created with

TEST(PackageFolderSecurity, OwnedByAdministrators_OnlySystemAndAdministrators_HighLabelWithNoWriteUp) {
  TPackageFolderSecurity LSecurity;
  const SECURITY_ATTRIBUTES& LAttributes = *LSecurity.Attributes();
  EXPECT_EQ(sizeof(SECURITY_ATTRIBUTES), LAttributes.nLength);
  EXPECT_FALSE(LAttributes.bInheritHandle);
  PSECURITY_DESCRIPTOR LDescriptor = LAttributes.lpSecurityDescriptor;
  ASSERT_TRUE(IsValidSecurityDescriptor(LDescriptor));

  PSID LOwner = nullptr;
  BOOL LDefaulted = TRUE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(LDescriptor, &LOwner, &LDefaulted));
  EXPECT_EQ(L"S-1-5-32-544", SidText(LOwner)) << "BUILTIN\\Administrators, not the user";
  EXPECT_FALSE(LDefaulted);

  SECURITY_DESCRIPTOR_CONTROL LControl = 0;
  DWORD LRevision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(LDescriptor, &LControl, &LRevision));
  EXPECT_TRUE(LControl & SE_DACL_PROTECTED) << "nothing inherited from the parent";

  BOOL LPresent = FALSE;
  PACL LDacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(LDescriptor, &LPresent, &LDacl, &LDefaulted));
  ASSERT_TRUE(LPresent && LDacl) << "a missing list would let everyone in";
  EXPECT_EQ((std::vector<std::wstring>{L"allow S-1-5-18 " + CFullControl + L" " + CInherited,
                                       L"allow S-1-5-32-544 " + CFullControl + L" " + CInherited}),
            EntriesOf(LDacl));

  PACL LSacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorSacl(LDescriptor, &LPresent, &LSacl, &LDefaulted));
  ASSERT_TRUE(LPresent && LSacl);
  EXPECT_EQ((std::vector<std::wstring>{L"label S-1-16-12288 " +
                                       Format(L"%x", {static_cast<unsigned>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP)}) +
                                       L" " + CInherited}),
            EntriesOf(LSacl))
      << "High integrity, no write up, passed on";
}

// ---------------------------------------------------------------------------
// Name, place and release

TEST(PackageFolderSystem, ParentIsTheTempFolderOfSystemRoot) {
  wchar_t LRoot[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"SystemRoot", LRoot, MAX_PATH), 0u);
  const std::wstring LParent = TPackageFolderSystem::Windows().Parent();
  EXPECT_EQ(0, _wcsicmp((std::wstring(LRoot) + L"\\Temp").c_str(), LParent.c_str())) << Narrow(LParent);
}

TEST(PackageFolder, IsANewKvHexFolderOfItsParentHoldingKvHexExe_ReleaseDeletesBoth) {
  TTempFolder LParent;
  TScratchSystem LSystem(LParent);
  std::wstring LFirst;
  {
    std::unique_ptr<TPackageFolder> LFolder = TPackageFolder::Create(LSystem);
    LFirst = LFolder->Path();
    EXPECT_EQ(LParent.Path(), FolderOf(LFirst));
    EXPECT_TRUE(IsPackageFolderName(NameOf(LFirst))) << Narrow(LFirst);
    EXPECT_EQ(LFirst + L"\\" + NameOf(LFirst) + L".exe", LFolder->PackageFileName());
    EXPECT_EQ(std::vector<std::wstring>{NameOf(LFirst)}, EntriesIn(LParent.Path())) << "the folder, nothing else";
    EXPECT_EQ(std::vector<std::wstring>(), EntriesIn(LFirst)) << "the package is the downloader's to create";
    WriteBytes(LFolder->PackageFileName(), "package");
    std::unique_ptr<TPackageFolder> LSecond = TPackageFolder::Create(LSystem);
    EXPECT_NE(LFirst, LSecond->Path()) << "a new name each time";
  }
  EXPECT_EQ(std::vector<std::wstring>(), EntriesIn(LParent.Path())) << "the package and both folders are gone";
}

TEST(PackageFolder, AFolderOfTheNameThatIsThereIsSomeoneElses_TheNextNameIsUsed) {
  TTempFolder LParent;
  TFaultySystem LSystem(LParent, TFault::FirstNameTaken);
  {
    std::unique_ptr<TPackageFolder> LFolder = TPackageFolder::Create(LSystem);
    ASSERT_EQ(2u, LSystem.Asked.size());
    EXPECT_NE(LSystem.Asked[0], LSystem.Asked[1]);
    EXPECT_EQ(LSystem.Asked[1], LFolder->Path());
  }
  EXPECT_EQ(std::vector<std::wstring>{NameOf(LSystem.Asked[0])}, EntriesIn(LParent.Path()));
  EXPECT_EQ("planted", ReadTestFile(LSystem.Asked[0] + L"\\planted.exe")) << "someone else's folder is left alone";
}

// The checks pass for the owners the folder may have; where the system keeps
// no owners (Wine) the owner is not judged.
TEST(PackageFolder, AcceptedOwners) {
  for (TFault LFault : {TFault::AdministratorsOwner, TFault::SystemOwner, TFault::OwnerNotKept}) {
    SCOPED_TRACE(static_cast<int>(LFault));
    TTempFolder LParent;
    TFaultySystem LSystem(LParent, LFault);
    std::unique_ptr<TPackageFolder> LFolder;
    ASSERT_NO_THROW(LFolder = TPackageFolder::Create(LSystem));
    EXPECT_TRUE(Exists(LFolder->Path()));
  }
}

// Every way a folder cannot be made, held or trusted: the one refusal, its
// sentence and reason, and nothing of ours left behind.
TEST(PackageFolder, Refusals_OneExceptionWithTheSentenceAndTheReason_NothingLeft) {
  struct TRefusalCase {
    const char* Name;
    TFault Fault;
    std::wstring Reason;
  };
  TTempFolder LParent;
  const TRefusalCase CCases[] = {
      {"cannot be created", TFault::CreateDenied, L"It could not be created: " + SysErrorMessage(ERROR_ACCESS_DENIED)},
      {"every name taken", TFault::NamesTaken, L"Every name tried in " + LParent.Path() + L" was taken already."},
      {"cannot be held", TFault::HoldFails, L"It could not be held open: " + SysErrorMessage(ERROR_SHARING_VIOLATION)},
      {"handle tells nothing", TFault::FactsUnreadable,
       L"What it is could not be read: " + SysErrorMessage(ERROR_INVALID_FUNCTION)},
      {"a reparse point", TFault::ReparsePoint, L"It leads to another place (a reparse point)."},
      {"the user's", TFault::UserOwner,
       L"It belongs to " + SidText(TokenUserSid().data()) + L", not to the administrators."},
      {"no persistent access lists", TFault::NoPersistentAcls, L"Its drive does not keep access rights."},
  };
  for (const TRefusalCase& LCase : CCases) {
    SCOPED_TRACE(LCase.Name);
    TFaultySystem LSystem(LParent, LCase.Fault);
    const std::vector<std::wstring> LBefore = EntriesIn(LParent.Path());
    try {
      TPackageFolder::Create(LSystem);
      ADD_FAILURE() << "not refused";
    } catch (const EPackageFolder& E) {
      EXPECT_EQ(std::wstring(TPackageFolder::RefusalText) + L"\r\n" + LCase.Reason, E.Message());
    }
    ASSERT_FALSE(LSystem.Asked.empty());
    std::vector<std::wstring> LExpected = LBefore;
    if (LCase.Fault == TFault::NamesTaken) {
      EXPECT_EQ(static_cast<size_t>(TPackageFolder::MaxAttempts), LSystem.Asked.size()) << "a bounded number of names";
      for (const std::wstring& LTaken : LSystem.Asked) {
        EXPECT_EQ("planted", ReadTestFile(LTaken + L"\\planted.exe"));
        LExpected.push_back(NameOf(LTaken));
      }
      std::sort(LExpected.begin(), LExpected.end());
    } else {
      EXPECT_EQ(1u, LSystem.Asked.size());
    }
    EXPECT_EQ(LExpected, EntriesIn(LParent.Path())) << "a folder that was made is deleted again";
  }
}

// What the system itself says through the hold of a new folder.
TEST(PackageFolder, TheSystemsFactsOfANewFolder) {
  TTempFolder LParent;
  TScratchSystem LSystem(LParent);
  std::unique_ptr<TPackageFolder> LFolder = TPackageFolder::Create(LSystem);
  TScopedFileHandle LHold = TPackageFolderSystem::Windows().HoldFolder(LFolder->Path());
  ASSERT_TRUE(LHold) << GetLastError();
  const TPackageFolderFacts LFacts = TPackageFolderSystem::Windows().ReadFacts(LHold.Get());
  EXPECT_TRUE(LFacts.Attributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(LFacts.Attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_TRUE(LFacts.VolumeFlags & FILE_PERSISTENT_ACLS);
  if (RunsUnderWine()) {
    EXPECT_FALSE(LFacts.Owner) << "Wine makes the owner up from the Unix owner";
  } else {
    ASSERT_TRUE(LFacts.Owner);
    EXPECT_EQ(L"S-1-5-32-544", SidText(const_cast<BYTE*>(LFacts.Owner->data())));
  }
}

TEST(PackageFolder, FolderKeepsItsAccessList) {
  TTempFolder LParent;
  TScratchSystem LSystem(LParent);
  std::unique_ptr<TPackageFolder> LFolder = TPackageFolder::Create(LSystem);
  PSECURITY_DESCRIPTOR LDescriptor = nullptr;
  PACL LDacl = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            GetNamedSecurityInfoW(LFolder->Path().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &LDacl, nullptr, &LDescriptor));
  TScopedLocalMemory LScoped(LDescriptor);
  SECURITY_DESCRIPTOR_CONTROL LControl = 0;
  DWORD LRevision = 0;
  GetSecurityDescriptorControl(LDescriptor, &LControl, &LRevision);
  // Wine keeps no access list of a folder's own: it makes one up from the
  // Unix mode (the user and SYSTEM, not protected) and does not enforce it.
  if (!(LControl & SE_DACL_PROTECTED))
    GTEST_SKIP() << "the system keeps no access list of the folder's own; it reports "
                 << testing::PrintToString(EntriesOf(LDacl));
  EXPECT_EQ((std::vector<std::wstring>{L"allow S-1-5-18 " + CFullControl + L" " + CInherited,
                                       L"allow S-1-5-32-544 " + CFullControl + L" " + CInherited}),
            EntriesOf(LDacl));
}

// A package still open elsewhere (a setup the user left running) stays, and
// so does its folder; nothing is raised on the way out.
TEST(PackageFolder, ReleaseLeavesAPackageThatIsStillInUse) {
  TTempFolder LParent;
  TScratchSystem LSystem(LParent);
  std::unique_ptr<TPackageFolder> LFolder = TPackageFolder::Create(LSystem);
  const std::wstring LPackage = LFolder->PackageFileName();
  const std::wstring LPath = LFolder->Path();
  WriteBytes(LPackage, "running");
  {
    TScopedFileHandle LRunning(
        CreateFileW(LPackage.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(LRunning);
    LFolder.reset();
    EXPECT_EQ("running", ReadTestFile(LPackage));
  }
  EXPECT_TRUE(DeleteWithoutFollowing(LPackage));
  EXPECT_TRUE(DeleteWithoutFollowing(LPath));
}

// ---------------------------------------------------------------------------
// The holds

// Another process tries to swap the package; while the folder and the package
// are held nothing changes, and without the holds the same commands do swap
// it (they are not just broken).
TEST(PackageFolder, HeldPackageCannotBeReplacedRenamedOrDeletedByAnotherProcess) {
  TTempFolder LScratch;
  const std::wstring LImposter = LScratch.Path() + L"\\imposter.exe";
  constexpr char CChecked[] = "the checked package";
  struct TAttack {
    const char* Name;
    std::wstring (*Command)(const std::wstring& AFolder, const std::wstring& APackage, const std::wstring& AImposter);
  } const LAttacks[] = {
      {"overwrite", [](const std::wstring&, const std::wstring& P, const std::wstring& I) {
         return L"copy /y \"" + I + L"\" \"" + P + L"\"";
       }},
      {"replace by a move", [](const std::wstring&, const std::wstring& P, const std::wstring& I) {
         return L"move /y \"" + I + L"\" \"" + P + L"\"";
       }},
      {"delete", [](const std::wstring&, const std::wstring& P, const std::wstring&) {
         return L"del /f /q \"" + P + L"\"";
       }},
      {"rename", [](const std::wstring&, const std::wstring& P, const std::wstring&) {
         return L"move /y \"" + P + L"\" \"" + P + L".old\"";
       }},
      {"rename its folder", [](const std::wstring& F, const std::wstring&, const std::wstring&) {
         return L"move \"" + F + L"\" \"" + F + L".old\"";
       }},
  };
  TScratchSystem LSystem(LScratch);
  int LPlain = 0;
  for (const TAttack& LAttack : LAttacks) {
    for (bool LHeld : {true, false}) {
      SCOPED_TRACE(std::string(LAttack.Name) + (LHeld ? ", held" : ", not held"));
      WriteBytes(LImposter, "imposter");
      std::unique_ptr<TPackageFolder> LFolder;
      std::wstring LPath;
      std::wstring LPackage;
      if (LHeld) {
        LFolder = TPackageFolder::Create(LSystem);
        LPath = LFolder->Path();
        LPackage = LFolder->PackageFileName();
      } else {
        LPath = LScratch.Path() + L"\\plain" + std::to_wstring(++LPlain);
        LPackage = LPath + L"\\kv_0.exe";
        ASSERT_TRUE(CreateDirectoryW(LPath.c_str(), nullptr));
      }
      WriteBytes(LPackage, CChecked);
      TScopedFileHandle LHold;
      if (LHeld) LHold = HoldPackage(LPackage);
      ASSERT_EQ(LHeld, LHold.IsValid()) << GetLastError();
      RunAndWait(L"cmd.exe /c " + LAttack.Command(LPath, LPackage, LImposter) + L" >nul 2>nul");
      LHold.Reset();
      EXPECT_EQ(LHeld, ReadTestFile(LPackage) == CChecked) << ReadTestFile(LPackage);
    }
  }
}

TEST(PackageFolder, HeldFolderStillLetsTheSetupRunFromIt) {
  TTempFolder LParent;
  TScratchSystem LSystem(LParent);
  std::unique_ptr<TPackageFolder> LFolder = TPackageFolder::Create(LSystem);
  WriteBytes(LFolder->PackageFileName(), "package");
  TScopedFileHandle LHold = HoldPackage(LFolder->PackageFileName());
  ASSERT_TRUE(LHold) << GetLastError();
  EXPECT_EQ("package", ReadTestFile(LFolder->PackageFileName())) << "readers share it";
  EXPECT_TRUE(HoldPackage(LFolder->PackageFileName())) << "a second reader that denies writers: " << GetLastError();
  // A process that starts in the folder, as the setup does, and writes there.
  EXPECT_EQ(0u, RunAndWait(L"cmd.exe /c echo ran> ran.txt", LFolder->Path()));
  EXPECT_EQ("ran\r\n", ReadTestFile(LFolder->Path() + L"\\ran.txt"));
  EXPECT_TRUE(DeleteWithoutFollowing(LFolder->Path() + L"\\ran.txt"));
}

// ---------------------------------------------------------------------------
// Deleting without following

TEST(DeleteWithoutFollowing, DeletesAFileOrAnEmptyFolder_ElseSaysWhy) {
  TTempFolder LScratch;
  struct TDeleteCase {
    const char* Name;
    std::wstring Path;
    bool Deleted;
    DWORD Error;
  };
  const std::wstring LFile = LScratch.WriteFile(L"file.exe", "x");
  const std::wstring LEmpty = LScratch.Path() + L"\\empty";
  const std::wstring LFull = LScratch.Path() + L"\\full";
  const std::wstring LInUse = LScratch.WriteFile(L"in use.exe", "x");
  CreateDirectoryW(LEmpty.c_str(), nullptr);
  CreateDirectoryW(LFull.c_str(), nullptr);
  WriteBytes(LFull + L"\\inside.exe", "x");
  TScopedFileHandle LUser(
      CreateFileW(LInUse.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(LUser);
  const TDeleteCase CCases[] = {
      {"a file", LFile, true, 0},
      {"an empty folder", LEmpty, true, 0},
      {"nothing there", LScratch.Path() + L"\\missing.exe", false, ERROR_FILE_NOT_FOUND},
      {"nor its folder", LScratch.Path() + L"\\missing\\kv_1.exe", false, ERROR_FILE_NOT_FOUND},
      {"a folder with a file", LFull, false, ERROR_DIR_NOT_EMPTY},
      {"a file open without delete sharing", LInUse, false, ERROR_SHARING_VIOLATION},
  };
  for (const TDeleteCase& LCase : CCases) {
    SCOPED_TRACE(LCase.Name);
    const bool LExisted = Exists(LCase.Path);
    const bool LDeleted = DeleteWithoutFollowing(LCase.Path);
    const DWORD LError = GetLastError();
    EXPECT_EQ(LCase.Deleted, LDeleted);
    if (!LCase.Deleted) {
      EXPECT_EQ(LCase.Error, LError);
    }
    EXPECT_EQ(LExisted && !LCase.Deleted, Exists(LCase.Path));
  }
}

TEST(PackageFolderOf, IsThePathUpToTheLastBackslash) {
  EXPECT_EQ(L"C:\\Temp\\kv_1F", PackageFolderOf(L"C:\\Temp\\kv_1F\\kv_1F.exe"));
  EXPECT_EQ(L"", PackageFolderOf(L"kv_1F.exe"));
}
