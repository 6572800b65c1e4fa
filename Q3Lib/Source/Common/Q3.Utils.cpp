/*
 * Gathers Windows helpers for version resources, long paths, text and locales. Version data is
 * copied into a TVersionInfo, from which the fixed block and the named strings are then read. The
 * file version functions first check that the file exists, and fall back on zeros or text when
 * there is nothing to read. File checks, deletion and file version reads pass their names through
 * LongPath, so paths beyond the classic limit work too. Several routines call the system twice,
 * first for a length and then for the data.
 */
#include "Q3.Utils.h"

#include <algorithm>
#include <cstring>

#include "Q3.Handles.h"

namespace {

// The part of VS_FIXEDFILEINFO that holds the file version ends at byte 52.
constexpr UINT CFixedFileInfoSize = 52;
// FixedFileInfo checks the length against the constant but copies sizeof(VS_FIXEDFILEINFO) bytes,
// so the two must agree or the copy could read past the block.
static_assert(sizeof(VS_FIXEDFILEINFO) == CFixedFileInfoSize);

// The file version of an existing file's version resource; nothing when the
// file has none or it cannot be read.
std::optional<TVersionNumber> ReadFileVersion(const std::wstring& AFileName) {
  std::optional<TVersionInfo> LInfo = TVersionInfo::FromFile(LongPath(AFileName));
  return LInfo ? LInfo->FileVersion() : std::nullopt;
}

// Carries the wanted name into the enumeration callback and the result back out, through its
// LPARAM.
struct TLocaleSearch {
  const wchar_t* Name;
  bool Found;
};

BOOL CALLBACK MatchLocaleName(LPWSTR AName, DWORD, LPARAM AParam) {
  TLocaleSearch* LSearch = reinterpret_cast<TLocaleSearch*>(AParam);
  LSearch->Found = CompareStringOrdinal(AName, -1, LSearch->Name, -1, TRUE) == CSTR_EQUAL;
  // Returning FALSE stops the enumeration. If it went on after a match, the next name would
  // overwrite Found.
  return !LSearch->Found;
}

} // namespace

std::wstring ApplicationExeName() {
  std::wstring LBuffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD LLength = GetModuleFileNameW(nullptr, LBuffer.data(), static_cast<DWORD>(LBuffer.size()));
    if (LLength == 0) return {};
    // A result equal to the buffer size means the name was cut short, so only a smaller one is
    // accepted. The buffer then grows from 260 to 520, 1040 and so on.
    if (LLength < LBuffer.size()) {
      LBuffer.resize(LLength);
      return LBuffer;
    }
    LBuffer.resize(LBuffer.size() * 2);
  }
}

TVersionNumber MakeVersion(int32_t AMajor, int32_t AMinor, int32_t ARelease, int32_t ABuild) {
  return TVersionNumber{AMajor, AMinor, ARelease, ABuild};
}

TVersionNumber EmptyVersion() { return TVersionNumber{}; }

std::optional<TVersionInfo> TVersionInfo::FromFile(const std::wstring& AFileName) {
  DWORD LHandle = 0;
  DWORD LSize = GetFileVersionInfoSizeW(AFileName.c_str(), &LHandle);
  if (LSize == 0) return std::nullopt;
  std::vector<BYTE> LData(LSize);
  if (!GetFileVersionInfoW(AFileName.c_str(), 0, LSize, LData.data())) return std::nullopt;
  return TVersionInfo(std::move(LData));
}

std::optional<TVersionInfo> TVersionInfo::FromModule(HMODULE AModule) {
  // VS_VERSION_INFO of type RT_VERSION.
  HRSRC LInfo = FindResourceW(AModule, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
  HGLOBAL LData = LInfo ? LoadResource(AModule, LInfo) : nullptr;
  const BYTE* LBlock = LData ? static_cast<const BYTE*>(LockResource(LData)) : nullptr;
  if (!LBlock) return std::nullopt;
  // The block is copied, so the TVersionInfo does not depend on the module staying loaded.
  return TVersionInfo(std::vector<BYTE>(LBlock, LBlock + SizeofResource(AModule, LInfo)));
}

std::optional<VS_FIXEDFILEINFO> TVersionInfo::FixedFileInfo() const {
  void* LFixed = nullptr;
  UINT LLength = 0;
  if (!VerQueryValueW(FData.data(), L"\\", &LFixed, &LLength) || !LFixed || LLength < CFixedFileInfoSize)
    return std::nullopt;
  VS_FIXEDFILEINFO LInfo;
  // LFixed points into FData, so the structure is copied out and the answer can outlive this
  // object.
  std::memcpy(&LInfo, LFixed, sizeof(LInfo));
  return LInfo;
}

// The four numbers are the high and low words of the two halves: 0x00010002 and 0x00030004 give
// 1.2.3.4.
std::optional<TVersionNumber> TVersionInfo::FileVersion() const {
  std::optional<VS_FIXEDFILEINFO> LInfo = FixedFileInfo();
  if (!LInfo) return std::nullopt;
  return MakeVersion(HIWORD(LInfo->dwFileVersionMS), LOWORD(LInfo->dwFileVersionMS), HIWORD(LInfo->dwFileVersionLS),
                     LOWORD(LInfo->dwFileVersionLS));
}

std::wstring TVersionInfo::StringValue(const std::wstring& AName) const {
  void* LValue = nullptr;
  UINT LLength = 0;
  // The translation table is a list of word pairs, language then code page, and its length is in
  // bytes, so one pair needs four.
  if (!VerQueryValueW(FData.data(), L"\\VarFileInfo\\Translation", &LValue, &LLength) || LLength < 2 * sizeof(WORD))
    return std::wstring();
  const auto* LTranslation = static_cast<const WORD*>(LValue);
  // Only the first pair is used. The words 0x0409 and 0 lead to the key
  // "\StringFileInfo\04090000\" followed by AName.
  std::wstring LKey = Format(L"\\StringFileInfo\\%.4x%.4x\\%s",
                             {static_cast<int>(LTranslation[0]), static_cast<int>(LTranslation[1]), AName});
  if (!VerQueryValueW(FData.data(), LKey.c_str(), &LValue, &LLength) || LLength == 0) return std::wstring();
  return static_cast<const wchar_t*>(LValue);
}

std::wstring VersionToStr(const TVersionNumber& AVersion) {
  if (AVersion.Build != 0)
    return Format(L"%d.%d.%d.%d", {AVersion.Major, AVersion.Minor, AVersion.Release, AVersion.Build});
  if (AVersion.Release != 0) return Format(L"%d.%d.%d", {AVersion.Major, AVersion.Minor, AVersion.Release});
  return Format(L"%d.%d", {AVersion.Major, AVersion.Minor});
}

// A missing file and a file without version data both give the empty version, so a caller cannot
// tell them apart here.
TVersionNumber GetFileVersionNumber(const std::wstring& AFileName) {
  if (!LongFileExists(AFileName)) return EmptyVersion();
  return ReadFileVersion(AFileName).value_or(EmptyVersion());
}

TVersionNumber GetAppVersionNumber() { return GetFileVersionNumber(ApplicationExeName()); }

std::wstring GetFileVersionText(const std::wstring& AFileName, bool AShowBuild) {
  std::wstring LFileName = AFileName.empty() ? ApplicationExeName() : AFileName;
  if (!LongFileExists(LFileName)) return Format(L"File not found: %s", {LFileName});
  std::optional<TVersionNumber> LVersion = ReadFileVersion(LFileName);
  if (!LVersion) return {};
  if (AShowBuild)
    return Format(L"%d.%d.%d (%s: %d)", {LVersion->Major, LVersion->Minor, LVersion->Release, L"Build", LVersion->Build});
  return Format(L"%d.%d.%d.%d", {LVersion->Major, LVersion->Minor, LVersion->Release, LVersion->Build});
}

std::wstring LongPath(const std::wstring& APath) {
  constexpr size_t CClassicLimit = 260;
  static constexpr wchar_t CPrefix[] = L"\\\\?\\";
  // The classic limit of 260 counts the terminating null, so 259 characters still pass unchanged.
  // Windows does not normalise a prefixed name, so a long APath must already be a full path with
  // backslashes and no dot segments.
  if (APath.size() < CClassicLimit || APath.compare(0, std::size(CPrefix) - 1, CPrefix) == 0) return APath;
  return CPrefix + APath;
}

bool LongFileExists(const std::wstring& APath) {
  std::wstring LName = LongPath(APath);
  DWORD LAttributes = GetFileAttributesW(LName.c_str());
  if (LAttributes == INVALID_FILE_ATTRIBUTES) return false;
  if (!(LAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return !(LAttributes & FILE_ATTRIBUTE_DIRECTORY);
  // The attributes are the link's own; opening it reaches the target, which
  // must exist and be a file. Asking for no access keeps locked targets visible.
  TScopedFileHandle LTarget(CreateFileW(LName.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION LInfo;
  // The handle test and the query come first because LInfo is not initialised until the query
  // succeeds. A link whose target is a directory can be opened thanks to the backup flag, and is
  // then refused by its attributes.
  return LTarget && GetFileInformationByHandle(LTarget.Get(), &LInfo) &&
         !(LInfo.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool LongDeleteFile(const std::wstring& APath) { return DeleteFileW(LongPath(APath).c_str()) != FALSE; }

std::wstring ToUnderscoredLower(const std::wstring& AText) {
  constexpr DWORD CFlags = LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING;
  std::wstring LResult = AText; // kept as it is should the system refuse the mapping
  int LSourceLength = static_cast<int>(AText.size());
  // The first call only measures. The source length is passed explicitly, so no terminating null
  // is counted or mapped. "My File" ends as "my_file".
  int LLength = AText.empty() ? 0
                              : LCMapStringEx(LOCALE_NAME_USER_DEFAULT, CFlags, AText.c_str(), LSourceLength, nullptr,
                                              0, nullptr, nullptr, 0);
  if (LLength > 0) {
    std::wstring LLower(LLength, L'\0');
    LLength = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, CFlags, AText.c_str(), LSourceLength, LLower.data(), LLength,
                            nullptr, nullptr, 0);
    if (LLength > 0) LResult.assign(LLower, 0, LLength);
  }
  std::replace(LResult.begin(), LResult.end(), L' ', L'_');
  return LResult;
}

std::wstring IncludeSuffix(const std::wstring& AText, const std::wstring& ASuffix, bool AIgnoreCase) {
  if (ASuffix.empty()) return AText;
  bool LEndsWith = false;
  // Without this check the subtraction below would wrap round for a text shorter than the suffix.
  if (AText.size() >= ASuffix.size()) {
    size_t LStart = AText.size() - ASuffix.size();
    int LLength = static_cast<int>(ASuffix.size());
    LEndsWith = AIgnoreCase
                    ? CompareStringOrdinal(AText.c_str() + LStart, LLength, ASuffix.c_str(), LLength, TRUE) == CSTR_EQUAL
                    : AText.compare(LStart, ASuffix.size(), ASuffix) == 0;
  }
  // When case is ignored, the text keeps its own spelling: "a.TXT" with ".txt" stays "a.TXT".
  return LEndsWith ? AText : AText + ASuffix;
}

std::wstring LocaleText(const wchar_t* ALocaleName, LCTYPE AType) {
  int LLength = GetLocaleInfoEx(ALocaleName, AType, nullptr, 0);
  // The length counts the terminating null, so 1 means an empty value and 0 a failure. "en" is
  // reported as 3 and cut back to 2 below.
  if (LLength <= 1) return {};
  std::wstring LResult(static_cast<size_t>(LLength), L'\0');
  LLength = GetLocaleInfoEx(ALocaleName, AType, LResult.data(), LLength);
  LResult.resize(LLength > 0 ? static_cast<size_t>(LLength - 1) : 0);
  return LResult;
}

std::wstring UserLocaleName() {
  wchar_t LName[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetUserDefaultLocaleName(LName, LOCALE_NAME_MAX_LENGTH) == 0) return {};
  TLocaleSearch LSearch{LName, false};
  // The call returns only after the enumeration has ended, so LSearch can live on the stack. A
  // user locale that the system does not list gives an empty answer.
  EnumSystemLocalesEx(MatchLocaleName, LOCALE_ALL, reinterpret_cast<LPARAM>(&LSearch), nullptr);
  if (!LSearch.Found) return {};
  // The name is rebuilt from language and country alone, so a script part is lost: "sr-Latn-RS"
  // becomes "sr-RS".
  return Format(L"%s-%s", {LocaleText(LName, LOCALE_SISO639LANGNAME), LocaleText(LName, LOCALE_SISO3166CTRYNAME)});
}
