#pragma once
// The private folder a setup package is downloaded into, and the handle that
// keeps the package as it was checked until its setup has run. Nobody but the
// system, the administrators and the user running the wizard may write into
// the folder, and while the handle is held nobody may write, rename or delete
// the package. Any thread.

#include <windows.h>

#include <string>
#include <vector>

#include "Q3.Handles.h"

// The security of a private folder: a protected access list of its own, with
// full control for SYSTEM, the Administrators group and the user of the
// process token, inherited by what is created inside, nothing inherited from
// the parent. The object owns the descriptor the attributes point to.
class TPrivateFolderSecurity {
public:
  // Raises EOSError when the process token or the list cannot be read or made.
  TPrivateFolderSecurity();
  TPrivateFolderSecurity(const TPrivateFolderSecurity&) = delete;
  TPrivateFolderSecurity& operator=(const TPrivateFolderSecurity&) = delete;

  // For CreateDirectoryW; valid while the object lives. Not inheritable.
  SECURITY_ATTRIBUTES* Attributes() noexcept { return &FAttributes; }

private:
  std::vector<DWORD> FAcl;
  SECURITY_DESCRIPTOR FDescriptor{};
  SECURITY_ATTRIBUTES FAttributes{};
};

// Creates the folder AFolder (its parent must exist, it must not) with the
// security of TPrivateFolderSecurity. Raises EOSError with the system's text
// when the folder cannot be created (ERROR_ALREADY_EXISTS when the name is
// taken).
void CreatePrivateFolder(const std::wstring& AFolder);

// Opens the folder AFolder so that, until the handle is closed, it cannot be
// renamed, moved or deleted (whoever tries is refused for sharing), while
// files inside it can still be created, read and run, and a process can start
// with it as its current folder. The caller owns the handle; it is invalid,
// with GetLastError() telling why, when the folder cannot be opened.
TScopedFileHandle HoldPackageFolder(const std::wstring& AFolder);

// Opens the package AFileName for reading and shares it with readers only, so
// that until the handle is closed no other handle may write to it, and it
// cannot be renamed, replaced or deleted. The caller owns the handle; it is
// invalid, with GetLastError() telling why, when the file cannot be opened.
TScopedFileHandle HoldPackage(const std::wstring& AFileName);

// Deletes the package AFileName if it exists, then its folder. A file or
// folder that cannot be removed is logged, not raised: this runs on the ways
// out of the sequence.
void RemovePackage(const std::wstring& AFileName);

// The folder of the package AFileName: the path up to its last backslash.
std::wstring PackageFolderOf(const std::wstring& AFileName);
