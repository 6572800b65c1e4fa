#pragma once
// Small shared routines: the running executable's path, version resources and
// the version numbers they hold, file calls that accept paths beyond the classic
// length limit, and the string helpers that ask the system (the locale's casing,
// case-insensitive comparison; the others are in Q3.Strings, included here).
// None keeps state; all run on any thread and report failure through their
// results, never by raising.

#include <windows.h>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Q3.Strings.h"
#include "Q3.SysUtils.h"

// The full path of the running executable, however long; empty when the system
// cannot tell it.
std::wstring ApplicationExeName();

// The four parts of a file version, as the fixed version information holds them.
struct TVersionNumber {
  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t Release = 0;
  int32_t Build = 0;
};

TVersionNumber MakeVersion(int32_t AMajor, int32_t AMinor, int32_t ARelease, int32_t ABuild);
// All four parts 0: what the version readers return when there is nothing to read.
TVersionNumber EmptyVersion();

// "1.2.3.4", dropping trailing zero parts down to two: "1.2.3", "1.0", "1.2.0.4".
std::wstring VersionToStr(const TVersionNumber& AVersion);

// A version resource: a copy of its block, which the queries search. Any thread;
// one object is not queried from two threads at once.
class TVersionInfo {
public:
  // The version resource of the file AFileName, a name as the file calls take
  // it (LongPath of a long one); nothing when the file has none or it cannot
  // be read.
  static std::optional<TVersionInfo> FromFile(const std::wstring& AFileName);
  // The version resource linked into a loaded module (nullptr: the running
  // executable), so a renamed or moved program file still answers; nothing
  // when the module has none.
  static std::optional<TVersionInfo> FromModule(HMODULE AModule);

  // The fixed version information; nothing when the block lacks it or it is
  // shorter than its 52 bytes.
  std::optional<VS_FIXEDFILEINFO> FixedFileInfo() const;
  // The file version of the fixed version information.
  std::optional<TVersionNumber> FileVersion() const;
  // The string AName ("InternalName") of the block's first translation; empty
  // when the block has no translation or no such string.
  std::wstring StringValue(const std::wstring& AName) const;

private:
  explicit TVersionInfo(std::vector<BYTE> AData) : FData(std::move(AData)) {}
  // VerQueryValueW may write into the block it searches, so it is ours alone.
  std::vector<BYTE> FData;
};

// The file version from AFileName's version resource; the empty version when the
// file does not exist, has no version resource or the resource is unreadable.
TVersionNumber GetFileVersionNumber(const std::wstring& AFileName);
// GetFileVersionNumber of the running executable.
TVersionNumber GetAppVersionNumber();
// All four parts of the file version of AFileName (the running executable when
// empty): "1.2.3.45", or "1.2.3 (Build: 45)" with AShowBuild. "File not found: %s"
// when the file does not exist, empty when it has no readable version resource.
std::wstring GetFileVersionText(const std::wstring& AFileName, bool AShowBuild);

// APath with "\\?\" in front when it has 260 characters or more and lacks the
// prefix, so the file calls that take the prefix lift the path-length limit.
std::wstring LongPath(const std::wstring& APath);
// Whether APath names an existing file (not a folder); a symbolic link counts
// by its target.
bool LongFileExists(const std::wstring& APath);
// Deletes the file; whether the system deleted it.
bool LongDeleteFile(const std::wstring& APath);

// AText in lower case by the user locale's linguistic rules, blanks turned into
// "_": "Kv App" -> "kv_app".
std::wstring ToUnderscoredLower(const std::wstring& AText);
// AText when it already ends with ASuffix (ignoring case when AIgnoreCase),
// else AText followed by ASuffix.
std::wstring IncludeSuffix(const std::wstring& AText, const std::wstring& ASuffix, bool AIgnoreCase);

// The text that the locale ALocaleName (LOCALE_NAME_USER_DEFAULT: the user's)
// has for AType (LOCALE_SCURRENCY, LOCALE_STIME, ...); empty when it has none.
std::wstring LocaleText(const wchar_t* ALocaleName, LCTYPE AType);

// The user's default locale as ISO 639 language and ISO 3166 country, "en-US";
// empty when that locale is not one the system supports.
std::wstring UserLocaleName();
