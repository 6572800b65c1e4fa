// Version resources, numbers and texts, long-path file calls, SafeFormat, the
// string helpers and the user locale name.
#include <gtest/gtest.h>

#include <windows.h>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "Q3.Handles.h"
#include "Q3.Utils.h"

namespace {

std::string Narrow(const std::wstring& AText) { return std::string(AText.begin(), AText.end()); }

std::wstring OwnExeFolder() {
  std::wstring LName = ApplicationExeName();
  return LName.substr(0, LName.rfind(L'\\') + 1);
}

// The product's version as the build sets it, with its parts joined by dots,
// and as the product's caption writes it.
std::wstring ProductVersionText() {
  return std::to_wstring(TRADEWELL_TEST_VERSION_MAJOR) + L"." + std::to_wstring(TRADEWELL_TEST_VERSION_MINOR) + L"." +
         std::to_wstring(TRADEWELL_TEST_VERSION_RELEASE) + L"." + std::to_wstring(TRADEWELL_TEST_VERSION_BUILD);
}
std::wstring ProductVersionCaption() {
  return std::to_wstring(TRADEWELL_TEST_VERSION_MAJOR) + L"." + std::to_wstring(TRADEWELL_TEST_VERSION_MINOR) + L"." +
         std::to_wstring(TRADEWELL_TEST_VERSION_RELEASE) + L" (Build: " + std::to_wstring(TRADEWELL_TEST_VERSION_BUILD) +
         L")";
}

// The product executable, which carries the build's version resource: a
// Windows path in TRADEWELL_SETUP_EXE, else beside the test folder of the build tree.
std::wstring SetupExeName() {
  std::wstring LName(32768, L'\0');
  DWORD LLength = GetEnvironmentVariableW(L"TRADEWELL_SETUP_EXE", LName.data(), static_cast<DWORD>(LName.size()));
  if (LLength > 0 && LLength < LName.size()) return LName.substr(0, LLength);
  return OwnExeFolder() + L"..\\TradewellSetup.exe";
}

struct TFindTraits {
  using Handle = HANDLE;
  static Handle NullHandle() noexcept { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle H) noexcept { return H != INVALID_HANDLE_VALUE; }
  static void Close(Handle H) noexcept { ::FindClose(H); }
};

// Removes a folder with everything in it; links are removed, never followed.
void RemoveTree(const std::wstring& AFolder) {
  WIN32_FIND_DATAW LData;
  TScopedHandle<TFindTraits> LFind(FindFirstFileW(LongPath(AFolder + L"\\*").c_str(), &LData));
  if (LFind) {
    do {
      std::wstring LName = LData.cFileName;
      if (LName == L"." || LName == L"..") continue;
      std::wstring LPath = AFolder + L"\\" + LName;
      bool LFolder = LData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
      bool LLink = LData.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
      if (LFolder && !LLink) RemoveTree(LPath);
      else if (LFolder) RemoveDirectoryW(LongPath(LPath).c_str());
      else DeleteFileW(LongPath(LPath).c_str());
    } while (FindNextFileW(LFind.Get(), &LData));
  }
  RemoveDirectoryW(LongPath(AFolder).c_str());
}

// A fresh folder under the user's temporary folder, removed with its contents.
class UtilsFileTest : public testing::Test {
protected:
  void SetUp() override {
    wchar_t LTemp[MAX_PATH + 1] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, LTemp), 0u);
    FFolder = Format(L"%sq3utils_%x_%x", {LTemp, GetCurrentProcessId(), GetTickCount()});
    ASSERT_TRUE(CreateDirectoryW(FFolder.c_str(), nullptr)) << GetLastError();
  }
  void TearDown() override { RemoveTree(FFolder); }

  static void CreateTestFile(const std::wstring& AName, const char* AContent) {
    TScopedFileHandle LFile(CreateFileW(LongPath(AName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(LFile) << GetLastError();
    DWORD LWritten = 0;
    ASSERT_TRUE(::WriteFile(LFile.Get(), AContent, static_cast<DWORD>(strlen(AContent)), &LWritten, nullptr));
  }

  std::wstring FFolder;
};

TEST(VersionToStrTest, DropsOnlyTrailingZeroPartsDownToTwo) {
  struct TCase {
    TVersionNumber Version;
    const wchar_t* Expected;
  };
  const TCase LCases[] = {
      {MakeVersion(1, 0, 0, 0), L"1.0"},     {MakeVersion(1, 2, 3, 0), L"1.2.3"},
      {MakeVersion(1, 2, 0, 4), L"1.2.0.4"}, {EmptyVersion(), L"0.0"},
      {MakeVersion(0, 0, 1, 0), L"0.0.1"},   {MakeVersion(3, 0, 7, 117), L"3.0.7.117"},
      {MakeVersion(0, 5, 0, 0), L"0.5"},     {MakeVersion(65535, 65535, 65535, 65535), L"65535.65535.65535.65535"},
  };
  for (const TCase& LCase : LCases) EXPECT_EQ(VersionToStr(LCase.Version), LCase.Expected);
}

TEST(VersionTest, EmptyVersionHasAllPartsZero) {
  TVersionNumber LVersion = EmptyVersion();
  EXPECT_EQ(LVersion.Major | LVersion.Minor | LVersion.Release | LVersion.Build, 0);
}

TEST(VersionTest, ReadsTheProductExecutable) {
  std::wstring LSetup = SetupExeName();
  ASSERT_TRUE(LongFileExists(LSetup)) << Narrow(LSetup) << " missing: build the TradewellSetup target first";
  TVersionNumber LVersion = GetFileVersionNumber(LSetup);
  EXPECT_EQ(VersionToStr(LVersion), ProductVersionText());
  EXPECT_EQ(GetFileVersionText(LSetup, false), ProductVersionText());
  EXPECT_EQ(GetFileVersionText(LSetup, true), ProductVersionCaption());
}

TEST(VersionTest, RunningExecutableWithoutVersionResource) {
  // The test program carries no version resource.
  EXPECT_EQ(VersionToStr(GetAppVersionNumber()), L"0.0");
  EXPECT_EQ(GetFileVersionText(L"", true), L"");
  EXPECT_EQ(GetFileVersionText(L"", false), L"");
  EXPECT_FALSE(TVersionInfo::FromModule(nullptr));
  EXPECT_FALSE(TVersionInfo::FromFile(ApplicationExeName()));
}

// The file and the image loaded as data (the way a program reads its own
// resource) hold the same block: the fixed version and the first translation's strings.
TEST(VersionTest, VersionInfoOfTheProductFromFileAndFromModule) {
  std::wstring LSetup = SetupExeName();
  ASSERT_TRUE(LongFileExists(LSetup)) << Narrow(LSetup) << " missing: build the TradewellSetup target first";
  TScopedLibrary LImage(
      LoadLibraryExW(LSetup.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  ASSERT_TRUE(LImage) << GetLastError();
  const std::pair<const char*, std::optional<TVersionInfo>> CSources[] = {
      {"file", TVersionInfo::FromFile(LSetup)}, {"module", TVersionInfo::FromModule(LImage.Get())}};
  for (const auto& [LSource, LInfo] : CSources) {
    SCOPED_TRACE(LSource);
    ASSERT_TRUE(LInfo);
    std::optional<TVersionNumber> LVersion = LInfo->FileVersion();
    ASSERT_TRUE(LVersion);
    EXPECT_EQ(VersionToStr(*LVersion), ProductVersionText());
    EXPECT_EQ(LInfo->StringValue(L"InternalName"), L"TradewellSetup");
    EXPECT_EQ(LInfo->StringValue(L"ProductName"), L"Tradewell for PrestaShop");
    EXPECT_EQ(LInfo->StringValue(L"NoSuchString"), L"");
  }
}

TEST_F(UtilsFileTest, VersionOfFilesWithoutVersionResource) {
  std::wstring LPlain = FFolder + L"\\plain.txt";
  CreateTestFile(LPlain, "no version here");
  EXPECT_EQ(VersionToStr(GetFileVersionNumber(LPlain)), L"0.0");
  EXPECT_EQ(GetFileVersionText(LPlain, false), L"");
  EXPECT_EQ(GetFileVersionText(LPlain, true), L"");

  std::wstring LMissing = FFolder + L"\\missing.exe";
  EXPECT_EQ(VersionToStr(GetFileVersionNumber(LMissing)), L"0.0");
  EXPECT_EQ(GetFileVersionText(LMissing, true), L"File not found: " + LMissing);
  EXPECT_EQ(GetFileVersionText(LMissing, false), L"File not found: " + LMissing);
  // A folder is not a file.
  EXPECT_EQ(GetFileVersionText(FFolder, false), L"File not found: " + FFolder);
}

TEST(LongPathTest, PrefixesFrom260Characters) {
  std::wstring L259 = L"C:\\" + std::wstring(256, L'a');
  std::wstring L260 = L259 + L"b";
  std::wstring LPrefixed = L"\\\\?\\" + L260;
  EXPECT_EQ(LongPath(L259), L259);
  EXPECT_EQ(LongPath(L260), L"\\\\?\\" + L260);
  EXPECT_EQ(LongPath(LPrefixed), LPrefixed);
  EXPECT_EQ(LongPath(L"C:\\short.txt"), L"C:\\short.txt");
  EXPECT_EQ(LongPath(L""), L"");
}

TEST_F(UtilsFileTest, ExistsAndDeleteOnShortPath) {
  std::wstring LFile = FFolder + L"\\file.bin";
  EXPECT_FALSE(LongFileExists(LFile));
  EXPECT_FALSE(LongDeleteFile(LFile));
  CreateTestFile(LFile, "x");
  EXPECT_TRUE(LongFileExists(LFile));
  EXPECT_FALSE(LongFileExists(FFolder)) << "a folder is not a file";
  EXPECT_FALSE(LongFileExists(L""));
  EXPECT_TRUE(LongDeleteFile(LFile));
  EXPECT_FALSE(LongFileExists(LFile));
  EXPECT_FALSE(LongDeleteFile(LFile));
}

TEST_F(UtilsFileTest, ExistsAndDeleteBeyondThePathLimit) {
  std::wstring LFolder = FFolder;
  for (int LLevel = 0; LFolder.size() < 280; ++LLevel) {
    LFolder += Format(L"\\level_%d_%s", {LLevel, std::wstring(40, L'n')});
    ASSERT_TRUE(CreateDirectoryW(LongPath(LFolder).c_str(), nullptr)) << GetLastError();
  }
  std::wstring LFile = LFolder + L"\\long_file.txt";
  ASSERT_GT(LFile.size(), 260u);
  EXPECT_FALSE(LongFileExists(LFile));
  CreateTestFile(LFile, "long");
  EXPECT_TRUE(LongFileExists(LFile));
  EXPECT_FALSE(LongFileExists(LFolder));
  EXPECT_EQ(GetFileVersionText(LFile, false), L"");
  EXPECT_TRUE(LongDeleteFile(LFile));
  EXPECT_FALSE(LongFileExists(LFile));
}

TEST_F(UtilsFileTest, SymbolicLinkCountsByItsTarget) {
  std::wstring LTarget = FFolder + L"\\target.txt";
  std::wstring LLink = FFolder + L"\\link.txt";
  std::wstring LFolderLink = FFolder + L"\\folder_link";
  CreateTestFile(LTarget, "target");
  // Wine reports success but makes no link: the test needs Windows.
  DWORD LAttributes = CreateSymbolicLinkW(LLink.c_str(), LTarget.c_str(), 0) ? GetFileAttributesW(LLink.c_str())
                                                                             : INVALID_FILE_ATTRIBUTES;
  if (LAttributes == INVALID_FILE_ATTRIBUTES || !(LAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "the system makes no symbolic links here";
  EXPECT_TRUE(LongFileExists(LLink));
  if (CreateSymbolicLinkW(LFolderLink.c_str(), FFolder.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    EXPECT_FALSE(LongFileExists(LFolderLink)) << "a link to a folder is no file";
  }
  ASSERT_TRUE(LongDeleteFile(LTarget));
  EXPECT_FALSE(LongFileExists(LLink)) << "a dangling link is no file";
}

TEST(SafeFormatTest, ReturnsTheFormatWhenFormattingFails) {
  EXPECT_EQ(SafeFormat(L"%d", {L"text"}), L"%d");
  EXPECT_EQ(SafeFormat(L"%d items", {}), L"%d items");
  EXPECT_EQ(SafeFormat(L"%s and %s", {L"one"}), L"%s and %s");
  EXPECT_EQ(SafeFormat(L"Value: %y", {1}), L"Value: %y");
  EXPECT_EQ(SafeFormat(L"%s-%d %8x", {L"a", 5, 0x1F}), L"a-5       1F");
  EXPECT_EQ(SafeFormat(L"%1:s %0:s", {L"a", L"b"}), L"b a");
}

TEST(TrimBlanksTest, RemovesOnlyBlanksAndTabsAtBothEnds) {
  EXPECT_EQ(TrimBlanks(L" \t text/html ; x \t"), L"text/html ; x");
  EXPECT_EQ(TrimBlanks(L"\r\n value\x01"), L"\r\n value\x01");
  EXPECT_EQ(TrimBlanks(L" \t "), L"");
}

TEST(TrimTextTest, RemovesCodesUpTo32AtBothEnds) {
  EXPECT_EQ(TrimText(L" \t\r\nabc \x01\x1F"), L"abc");
  EXPECT_EQ(TrimText(L"\x00A0" L"abc\x00A0"), L"\x00A0" L"abc\x00A0");
  EXPECT_EQ(TrimText(L" \t\r\n \x0B\x0C"), L"");
  EXPECT_EQ(TrimText(L"a \t b"), L"a \t b");
  EXPECT_EQ(TrimText(L""), L"");
  EXPECT_EQ(TrimText(std::wstring(L"\0x\0", 3)), L"x");
}

TEST(ReplaceAllTest, ReplacesEveryOccurrenceCaseSensitively) {
  struct TCase {
    const wchar_t *Text, *Old, *New, *Expected;
  };
  const TCase LCases[] = {
      {L"a.b.c", L".", L"", L"abc"},      {L"aaa", L"aa", L"b", L"ba"},       {L"AbAB", L"ab", L"x", L"AbAB"},
      {L"abc", L"b", L"bb", L"abbc"},     {L"x", L"", L"y", L"x"},            {L"", L"a", L"b", L""},
      {L"%s-%s", L"%s", L"v", L"v-v"},    {L"abab", L"ab", L"ab", L"abab"},
  };
  for (const TCase& LCase : LCases) EXPECT_EQ(ReplaceAll(LCase.Text, LCase.Old, LCase.New), LCase.Expected) << Narrow(LCase.Text);
}

TEST(ToUnderscoredLowerTest, LowersAndUnderscoresBlanks) {
  EXPECT_EQ(ToUnderscoredLower(L"Kv App"), L"kv_app");
  EXPECT_EQ(ToUnderscoredLower(L"User Downloaded KV Success"), L"user_downloaded_kv_success");
  EXPECT_EQ(ToUnderscoredLower(L"\x00C4rger \x00DC" L"ber"), L"\x00E4rger_\x00FC" L"ber");
  EXPECT_EQ(ToUnderscoredLower(L"Tab\tKept"), L"tab\tkept");
  EXPECT_EQ(ToUnderscoredLower(L""), L"");
}

TEST(IncludeSuffixTest, AppendsOnlyWhenMissing) {
  struct TCase {
    const wchar_t *Text, *Suffix;
    bool IgnoreCase;
    const wchar_t* Expected;
  };
  const TCase LCases[] = {
      {L"kv_app", L"_", false, L"kv_app_"},       {L"kv_", L"_", false, L"kv_"},
      {L"File.EXE", L".exe", true, L"File.EXE"},  {L"File.EXE", L".exe", false, L"File.EXE.exe"},
      {L"", L"_", false, L"_"},                   {L"x", L"", false, L"x"},
      {L"e", L".exe", true, L"e.exe"},
  };
  for (const TCase& LCase : LCases)
    EXPECT_EQ(IncludeSuffix(LCase.Text, LCase.Suffix, LCase.IgnoreCase), LCase.Expected) << Narrow(LCase.Text);
  EXPECT_EQ(IncludeSuffix(ToUnderscoredLower(L"Kv App"), L"_", false), L"kv_app_");
}

TEST(JoinNonEmptyTest, JoinsOnlyTwoNonEmptyTexts) {
  EXPECT_EQ(JoinNonEmpty(L"TFoo", L".", L"Bar"), L"TFoo.Bar");
  EXPECT_EQ(JoinNonEmpty(L"TFoo", L".", L""), L"TFoo");
  EXPECT_EQ(JoinNonEmpty(L"", L".", L"Bar"), L"Bar");
  EXPECT_EQ(JoinNonEmpty(L"", L".", L""), L"");
}

TEST(UserLocaleNameTest, LanguageDashCountry) {
  std::wstring LName = UserLocaleName();
  size_t LDash = LName.find(L'-');
  ASSERT_NE(LDash, std::wstring::npos) << Narrow(LName);
  std::wstring LLanguage = LName.substr(0, LDash);
  std::wstring LCountry = LName.substr(LDash + 1);
  EXPECT_TRUE(LLanguage.size() == 2 || LLanguage.size() == 3) << Narrow(LName);
  EXPECT_EQ(LCountry.size(), 2u) << Narrow(LName);
  for (wchar_t LChar : LLanguage) EXPECT_TRUE(LChar >= L'a' && LChar <= L'z') << Narrow(LName);
  for (wchar_t LChar : LCountry) EXPECT_TRUE(LChar >= L'A' && LChar <= L'Z') << Narrow(LName);
}

} // namespace
