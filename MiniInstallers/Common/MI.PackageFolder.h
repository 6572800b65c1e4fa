#pragma once
// The folder a setup package is downloaded into and run from: a new folder in
// the system's temporary folder that only SYSTEM and the administrators may
// touch, held open from its creation so that it cannot be renamed, moved or
// deleted, and checked through that handle before anything goes into it. Also
// the handle that keeps the package as it was checked until its setup has
// run, and the deletion that never follows a link. Any thread.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Q3.Handles.h"
#include "Q3.SysUtils.h"

// The package folder could not be made, held or trusted. The message is a
// sentence for the user, then a line break and the reason.
Q3_DECLARE_EXCEPTION(EPackageFolder, Exception);

// The security a package folder is created with, in the same call that
// creates it: owner BUILTIN\Administrators; an access list of its own,
// nothing inherited from the parent, that gives full control to SYSTEM and
// the Administrators group only, passed on to what is created inside; and a
// High mandatory label with no-write-up, passed on too, so that a process of
// lower integrity cannot write there whatever the list says. The object owns
// the descriptor the attributes point to.
class TPackageFolderSecurity {
public:
  // Raises EOSError when the descriptor cannot be made.
  TPackageFolderSecurity();
  TPackageFolderSecurity(const TPackageFolderSecurity&) = delete;
  TPackageFolderSecurity& operator=(const TPackageFolderSecurity&) = delete;

  // For CreateDirectoryW; valid while the object lives. Not inheritable.
  SECURITY_ATTRIBUTES* Attributes() noexcept { return &FAttributes; }

private:
  TScopedLocalMemory FDescriptor;
  SECURITY_ATTRIBUTES FAttributes{};
};

// What the handle of a held package folder says about the folder.
struct TPackageFolderFacts {
  // GetFileInformationByHandle's attributes.
  DWORD Attributes = 0;
  // The owner's SID; none where the system keeps no owners of files (Wine
  // makes one up from the Unix owner, whatever the folder was created with).
  std::optional<std::vector<BYTE>> Owner;
  // The file system flags of the folder's volume (FILE_PERSISTENT_ACLS...).
  DWORD VolumeFlags = 0;
};

// The system calls that make, hold and inspect a package folder. The product
// uses Windows(); a test derives from it and overrides a call to make it
// fail, to see what it was asked or to make its folders elsewhere.
class TPackageFolderSystem {
public:
  virtual ~TPackageFolderSystem() = default;

  // The folder package folders are made in: the system's temporary folder,
  // %SystemRoot%\Temp (GetSystemWindowsDirectoryW), where users may create
  // entries but cannot rename or delete those of others. Raises EOSError
  // when the system does not tell its folder.
  virtual std::wstring Parent();
  // Creates the folder AFolder with AAttributes (CreateDirectoryW); false,
  // with GetLastError() telling why, when it cannot (ERROR_ALREADY_EXISTS
  // when something of that name is there).
  virtual bool CreateFolder(const std::wstring& AFolder, SECURITY_ATTRIBUTES& AAttributes);
  // Opens the folder AFolder itself, never what a link there points to, so
  // that until the handle is closed it cannot be renamed, moved or deleted
  // (whoever tries is refused for sharing), while files inside it can still be
  // created, read, deleted and run, and a process can start with it as its
  // current folder. The handle can read the folder's attributes and owner.
  // Invalid, with GetLastError() telling why, when the folder cannot be opened.
  virtual TScopedFileHandle HoldFolder(const std::wstring& AFolder);
  // What AFolder, a handle of HoldFolder, says about its folder. Raises
  // EOSError when the system cannot tell.
  virtual TPackageFolderFacts ReadFacts(HANDLE AFolder);

  // The system's own calls; process-wide.
  static TPackageFolderSystem& Windows();
};

// One package folder, "kv_<hex>" in the system's Parent(), for one sequence.
// Made, held and checked by Create; the package "kv_<hex>.exe" inside is
// created by its path while the hold stands. Releasing the object deletes the
// package and the folder.
class TPackageFolder {
public:
  // How many names Create tries before it gives up: a folder of the name
  // tried that is already there is someone else's and never used.
  static constexpr int MaxAttempts = 16;
  // The sentence every refusal's message begins with.
  static constexpr wchar_t RefusalText[] =
      L"The installer's private folder could not be prepared safely, so nothing was downloaded.";

  // Creates a folder of a new random name in ASystem.Parent() with the
  // security of TPackageFolderSecurity, holds it (HoldFolder) and checks
  // through the hold that it is no reparse point, that its owner is the
  // Administrators group or SYSTEM (where the system keeps owners) and that
  // its volume keeps access lists. Raises EPackageFolder, with the
  // reason logged too, when no folder can be made, held or passes the checks;
  // a folder that was made is deleted then.
  static std::unique_ptr<TPackageFolder> Create(TPackageFolderSystem& ASystem = TPackageFolderSystem::Windows());
  // Deletes the package if it is there, closes the hold and deletes the
  // folder, neither following a link; what cannot be deleted is logged.
  ~TPackageFolder();
  TPackageFolder(const TPackageFolder&) = delete;
  TPackageFolder& operator=(const TPackageFolder&) = delete;

  // The folder's path, "<parent>\kv_<hex>".
  const std::wstring& Path() const noexcept { return FPath; }
  // The package's path, "<parent>\kv_<hex>\kv_<hex>.exe"; not created here.
  std::wstring PackageFileName() const;

private:
  explicit TPackageFolder(std::wstring APath) : FPath(std::move(APath)) {}
  // Holds and checks the new folder; raises EPackageFolder.
  void HoldAndCheck(TPackageFolderSystem& ASystem);

  std::wstring FPath;
  TScopedFileHandle FHold;
};

// Deletes the file or empty folder APath itself, never what a link or mount
// point there leads to: it is opened without following a reparse point and
// marked for deletion through that handle. False, with GetLastError() telling
// why (ERROR_FILE_NOT_FOUND when nothing is there), when it cannot.
bool DeleteWithoutFollowing(const std::wstring& APath);

// Opens the package AFileName for reading and shares it with readers only, so
// that until the handle is closed no other handle may write to it, and it
// cannot be renamed, replaced or deleted. The caller owns the handle; it is
// invalid, with GetLastError() telling why, when the file cannot be opened.
TScopedFileHandle HoldPackage(const std::wstring& AFileName);

// The folder of the package AFileName: the path up to its last backslash.
std::wstring PackageFolderOf(const std::wstring& AFileName);
