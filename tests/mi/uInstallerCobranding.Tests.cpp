// The reseller's branding block: where the search finds it in a file, what the
// reader takes from its payload, which logo it lets the wizard show, and how
// it reads the file (the vendor's own program, a file someone else writes to,
// a missing file).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Q3.ComObj.h"
#include "Q3.Crypt.h"
#include "Q3.Handles.h"
#include "Q3.Logs.h"
#include "RecordingLogService.h"
#include "TempFolder.h"
#include "TestPictures.h"
#include "TestTree.h"
#include "uCobrandingBlock.h"
#include "uInstallerCobranding.h"

namespace {

// The marker, taken from the reader so that this suite's program holds no
// second copy of it.
const std::string CMarker(CobrandingMarker());

std::string Block(const std::string& APayload) { return CMarker + APayload + CMarker; }

// The file as bytes in memory.
class TStringSource : public TCobrandingSource {
public:
  explicit TStringSource(std::string ABytes) : FBytes(std::move(ABytes)) {}
  uint64_t Size() override { return FBytes.size(); }
  size_t ReadAt(uint64_t AOffset, void* ABuffer, size_t ACount) override {
    if (AOffset >= FBytes.size()) return 0;
    return FBytes.copy(static_cast<char*>(ABuffer), ACount, static_cast<size_t>(AOffset));
  }

private:
  std::string FBytes;
};

// What a program image looks like to the search: bytes with "@" here and
// there and the reader's constant once.
std::string ProgramImage(size_t ASize) {
  std::string LResult;
  for (size_t LIndex = 0; LResult.size() < ASize; ++LIndex) LResult += "MZ\x90@data" + std::to_string(LIndex) + "@\0";
  LResult.resize(ASize);
  return LResult.substr(0, ASize / 2) + CMarker + LResult.substr(ASize / 2);
}

struct TLocatorCase {
  const char* Name;
  std::string File;
  std::optional<std::string> Payload;
};

void PrintTo(const TLocatorCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

// A file of ASize bytes whose end marker starts AOffset bytes before the
// 1024-byte boundary nearest to it from the end (AOffset < 22: it straddles).
std::string EndMarkerStraddling(size_t AOffset) {
  const std::string LTrailer(1024 - 22 + AOffset, 'T');
  return ProgramImage(3000) + Block("<across/>") + LTrailer;
}

// The payload of StartMarkerStraddling(AOffset): as long as it takes.
std::string StraddlingPayload(size_t AOffset) { return std::string(2048 + AOffset - 22 - 22 - 10, 'P'); }

// A file whose start marker begins AOffset bytes before the second 1024-byte
// boundary from the end.
std::string StartMarkerStraddling(size_t AOffset) {
  return ProgramImage(3000) + Block(StraddlingPayload(AOffset)) + std::string(10, 'T');
}

const TLocatorCase CLocatorCases[] = {
    {"EmptyFile", "", std::nullopt},
    {"NoMarker", std::string(5000, '@'), std::nullopt},
    {"TheReadersConstantOnly", ProgramImage(10000), std::nullopt},
    {"OneMarkerAlone", std::string(4000, '@') + CMarker + "<cobranding/>", std::nullopt},
    {"MarkerOfOtherCase", ProgramImage(4000) + "@cobrandingCheckPoint@x@CobrandingCheckpoint@", std::nullopt},
    {"Appended", ProgramImage(4000) + Block("<cobranding/>"), "<cobranding/>"},
    {"TrailingBytesWithoutMarker", ProgramImage(4000) + Block("payload") + std::string(3000, '\x30'), "payload"},
    {"BlockAtTheFileStart", Block("first bytes"), "first bytes"},
    {"EndMarkerStraddlesABoundary", EndMarkerStraddling(5), "<across/>"},
    {"EndMarkerBeginsAtABoundary", EndMarkerStraddling(0), "<across/>"},
    {"EndMarkerEndsAtABoundary", EndMarkerStraddling(22), "<across/>"},
    // Its "@" is the last byte of a block, the first byte the walk of that block looks at.
    {"EndMarkerBeginsAtTheLastByteOfABlock", EndMarkerStraddling(1), "<across/>"},
    {"StartMarkerStraddlesABoundary", StartMarkerStraddling(7), StraddlingPayload(7)},
    {"StartMarkerBeginsAtTheLastByteOfABlock", StartMarkerStraddling(1), StraddlingPayload(1)},
    {"ThreeMarkers", ProgramImage(2000) + CMarker + "old" + CMarker + "new" + CMarker, "new"},
    {"EmptyPayload", ProgramImage(2000) + Block(""), ""},
    {"MarkersSharingTheirAt", ProgramImage(2000) + CMarker.substr(0, 21) + CMarker, ""},
    {"PayloadOfTheLargestSize", Block(std::string(CobrandingMaxPayload, 'L')), std::string(CobrandingMaxPayload, 'L')},
    {"PayloadBeyondTheLargestSize", Block(std::string(CobrandingMaxPayload + 1, 'L')), std::nullopt},
};

class CobrandingBlockTest : public testing::TestWithParam<TLocatorCase> {};

TEST_P(CobrandingBlockTest, FindsThePayloadBetweenTheTwoMarkersNearestTheEnd) {
  TStringSource LFile(GetParam().File);
  TMemoryStream LOutput;
  const bool LFound = ExtractCobrandingBlock(LFile, LOutput);
  ASSERT_EQ(GetParam().Payload.has_value(), LFound);
  EXPECT_EQ(GetParam().Payload.value_or(""), std::string(LOutput.Bytes()));
}

INSTANTIATE_TEST_SUITE_P(Files, CobrandingBlockTest, testing::ValuesIn(CLocatorCases),
                         [](const testing::TestParamInfo<TLocatorCase>& AInfo) { return AInfo.param.Name; });

TEST(MemoryStreamTest, WritesAtThePositionOverwritingAndGrowing) {
  TMemoryStream LStream;
  LStream.Write("ABCDEFGH", 8);
  LStream.SetPosition(0);
  LStream.Write("xy", 2);
  EXPECT_EQ("xyCDEFGH", std::string(LStream.Bytes()));
  EXPECT_EQ(2u, LStream.Position());
  LStream.SetPosition(10);
  LStream.Write("z", 1);
  EXPECT_EQ(std::string("xyCDEFGH\0\0z", 11), std::string(LStream.Bytes()));
}

// ---------------------------------------------------------------------------
// The payload

// Logo bytes with every byte value, longer than one Base64 line.
std::string LogoBytes() {
  std::string LResult("\x89PNG\r\n\x1A\n", 8);
  for (int LIndex = 0; LIndex < 300; ++LIndex) LResult.push_back(static_cast<char>(LIndex * 7));
  return LResult;
}

std::string Base64(const std::string& ABytes) {
  const std::wstring LText = EncodeBase64(ABytes);
  return std::string(LText.begin(), LText.end());
}

std::string Wrapped(const std::string& AText, size_t ALength) {
  std::string LResult = "\r\n";
  for (size_t LStart = 0; LStart < AText.size(); LStart += ALength) LResult += AText.substr(LStart, ALength) + "\r\n";
  return LResult;
}

std::string Doc(const std::string& AChildren) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<cobranding>" + AChildren + "</cobranding>";
}

std::string Logo(const std::string& ABase64) { return "<files><about_logo>" + ABase64 + "</about_logo></files>"; }

const std::string CName = "<company_name>Example Ltd</company_name>";
const std::string CId = "<cobrand_id>1234</cobrand_id>";
const std::string CUrl = "<company_url>https://reseller.example/</company_url>";

std::string Utf16LEWithMark(const std::u16string& AText) {
  std::string LResult = "\xFF\xFE";
  for (char16_t LUnit : AText) {
    LResult.push_back(static_cast<char>(LUnit & 0xFF));
    LResult.push_back(static_cast<char>(LUnit >> 8));
  }
  return LResult;
}

// A well-formed document that is longer than the reader accepts.
std::string OversizedDoc() {
  return Doc(CName + CId + "<padding>" + std::string(CobrandingMaxPayload, 'x') + "</padding>");
}

struct TPayloadCase {
  const char* Name;
  std::string Payload;
  bool Exists;
  std::wstring CompanyName;
  std::wstring CobranderId;
  std::wstring CompanyUrl;
  std::string Logo;
};

void PrintTo(const TPayloadCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

const TPayloadCase CPayloadCases[] = {
    {"AllValues", Doc(CName + CId + CUrl + Logo(Base64(LogoBytes()))), true, L"Example Ltd", L"1234",
     L"https://reseller.example/", LogoBytes()},
    {"FilesBeforeNameAndId", Doc(Logo(Base64(LogoBytes())) + CName + CId), true, L"Example Ltd", L"1234", L"",
     LogoBytes()},
    {"NameWithoutId", Doc(CName + CUrl), false, L"Example Ltd", L"", L"https://reseller.example/", ""},
    {"IdWithoutName", Doc(CId), false, L"", L"1234", L"", ""},
    {"LastOccurrenceWins",
     Doc(CName + CId + CUrl + "<company_name>Second</company_name><cobrand_id>99</cobrand_id>"
                              "<company_url>http://second.example/</company_url>"),
     true, L"Second", L"99", L"http://second.example/", ""},
    {"LogoWrappedAt76", Doc(CName + CId + Logo(Wrapped(Base64(LogoBytes()), 76) + "    ")), true, L"Example Ltd",
     L"1234", L"", LogoBytes()},
    {"SecondLogoOverwritesFromTheStart",
     Doc(CName + CId + "<files><about_logo>QUJDREVGR0g=</about_logo><about_logo>eHk=</about_logo></files>"), true,
     L"Example Ltd", L"1234", L"", "xyCDEFGH"},
    {"LogosInTwoFilesElements", Doc(CName + CId + Logo("QUJDREVGR0g=") + Logo("eHk=")), true, L"Example Ltd", L"1234",
     L"", "xyCDEFGH"},
    {"CharacterDataAndReferences",
     Doc("<company_name><![CDATA[Smith & <Jones>]]></company_name><cobrand_id>A&amp;B &#x263A;</cobrand_id>"), true,
     L"Smith & <Jones>", L"A&B \u263A", L"", ""},
    {"OtherElementsCommentsAndAttributesIgnored",
     Doc("<!-- a note --><company_name lang=\"en\">Example Ltd</company_name><extra><company_name>Inner"
         "</company_name></extra>" + CId + "<files><readme>x</readme><about_logo kind=\"png\">eHk=</about_logo></files>"),
     true, L"Example Ltd", L"1234", L"", "xy"},
    {"NamesCompareCaseSensitively", Doc("<Company_Name>Upper</Company_Name>" + CName + "<COBRAND_ID>7</COBRAND_ID>"),
     false, L"Example Ltd", L"", L"", ""},
    {"EmptyElementStopsReading", Doc(CName + "<cobrand_id></cobrand_id>" + CId + CUrl), false, L"Example Ltd", L"",
     L"", ""},
    {"BlankElementStopsReading", Doc(CName + "<cobrand_id>   </cobrand_id>" + CId), false, L"Example Ltd", L"", L"",
     ""},
    {"EmptyCharacterDataStopsReading", Doc(CName + "<cobrand_id><![CDATA[]]></cobrand_id>" + CId), false,
     L"Example Ltd", L"", L"", ""},
    {"ChildElementStopsReading", Doc(CId + "<company_name><b>Bold</b></company_name>" + CName), false, L"", L"1234",
     L"", ""},
    {"TextAndCharacterDataStopReading", Doc(CId + "<company_name>A<![CDATA[B]]></company_name>" + CName), false, L"",
     L"1234", L"", ""},
    {"TextAndCommentStopReading", Doc(CId + "<company_name>A<!-- B --></company_name>" + CName), false, L"", L"1234",
     L"", ""},
    {"EmptyLogoStopsReading", Doc(CName + "<files><about_logo/></files>" + CId), false, L"Example Ltd", L"", L"", ""},
    {"LogoThatIsNoBase64StopsReading", Doc(CName + Logo("not*base64!") + CId), false, L"Example Ltd", L"", L"", ""},
    {"Utf16WithByteOrderMark",
     Utf16LEWithMark(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><cobranding><company_name>M\u00FCller &amp; "
                     u"S\u00F6hne</company_name><cobrand_id>\u0418\u0414-7</cobrand_id></cobranding>"),
     true, L"M\u00FCller & S\u00F6hne", L"\u0418\u0414-7", L"", ""},
    {"Windows1252Declaration",
     "<?xml version=\"1.0\" encoding=\"windows-1252\"?><cobranding><company_name>M\xFCller \x80</company_name>"
     "<cobrand_id>5</cobrand_id></cobranding>",
     true, L"M\u00FCller \u20AC", L"5", L"", ""},
    {"Utf8WithByteOrderMark", "\xEF\xBB\xBF<cobranding><company_name>\xC3\x9C</company_name><cobrand_id>6</cobrand_id>"
                              "</cobranding>",
     true, L"\u00DC", L"6", L"", ""},
    {"EmptyPayload", "", false, L"", L"", L"", ""},
    {"NotXml", "company_name=Example Ltd", false, L"", L"", L"", ""},
    {"UnclosedDocument", "<cobranding>" + CName + CId, false, L"", L"", L"", ""},
    {"WrongDocumentElement", "<branding>" + CName + CId + "</branding>", false, L"", L"", L"", ""},
    {"DocumentElementWithoutChildren", "<cobranding/>", false, L"", L"", L"", ""},
    {"DocumentTypeWithEntityRefused",
     "<?xml version=\"1.0\"?><!DOCTYPE cobranding [<!ENTITY n \"Entity Ltd\">]><cobranding><company_name>&n;"
     "</company_name>" + CId + "</cobranding>",
     false, L"", L"", L"", ""},
    {"DocumentTypeAloneRefused", "<!DOCTYPE cobranding><cobranding>" + CName + CId + "</cobranding>", false, L"", L"",
     L"", ""},
    {"PayloadBeyondTheLargestSize", OversizedDoc(), false, L"", L"", L"", ""},
};

class InstallerCobrandingPayloadTest : public testing::TestWithParam<TPayloadCase> {
protected:
  TComApartmentScope FApartment;
  TTempFolder FFolder;
};

TEST_P(InstallerCobrandingPayloadTest, ReadsTheValuesOfTheDocument) {
  const TPayloadCase& LCase = GetParam();
  TInstallerCobranding LBranding(FFolder.WriteFile(L"branded.exe", ProgramImage(5000) + Block(LCase.Payload) + "sig"));
  EXPECT_EQ(LCase.Exists, LBranding.IsExist());
  EXPECT_EQ(LCase.CompanyName, LBranding.CompanyName());
  EXPECT_EQ(LCase.CobranderId, LBranding.CobranderId());
  EXPECT_EQ(LCase.CompanyUrl, LBranding.CompanyUrl());
  EXPECT_EQ(LCase.Logo, std::string(LBranding.AboutLogo().Bytes()));
  EXPECT_EQ(0u, LBranding.AboutLogo().Position());
}

INSTANTIATE_TEST_SUITE_P(Payloads, InstallerCobrandingPayloadTest, testing::ValuesIn(CPayloadCases),
                         [](const testing::TestParamInfo<TPayloadCase>& AInfo) { return AInfo.param.Name; });

// ---------------------------------------------------------------------------
// The logo

using TLogLines = std::vector<std::pair<std::wstring, TLogLevel>>;

constexpr uint32_t CMagenta = 0xFF00FF;

struct TLogoCase {
  const char* Name;
  std::string Children;
  // The picture's size; 0 x 0 when none is shown.
  int Width;
  int Height;
  // The warning logged, or its beginning when it ends in the decoder's own words.
  std::wstring Logged;
};

void PrintTo(const TLogoCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

std::string LogoOf(const std::string& APng) { return CName + CId + Logo(Base64(APng)); }

const TLogoCase CLogoCases[] = {
    {"TheResellersSize", LogoOf(SolidPng(172, 50, CMagenta)), 172, 50, L""},
    {"TheLargestSize", LogoOf(SolidPng(1024, 1024, CMagenta)), 1024, 1024, L""},
    {"WiderThanTheLargest", LogoOf(SolidPng(1025, 1, CMagenta)), 0, 0,
     L"The branding logo is ignored: its PNG header gives 1025 x 1 pixels, more than 1024 x 1024"},
    {"TallerThanTheLargest", LogoOf(SolidPng(1, 1025, CMagenta)), 0, 0,
     L"The branding logo is ignored: its PNG header gives 1 x 1025 pixels, more than 1024 x 1024"},
    // About 300 KB whose pixels would take 1.6 GB: were it decoded, memory
    // would run out, which would be logged in other words.
    {"TwentyThousandSquare", LogoOf(SolidPng(20000, 20000, CMagenta)), 0, 0,
     L"The branding logo is ignored: its PNG header gives 20000 x 20000 pixels, more than 1024 x 1024"},
    {"TwentyThousandSquareHeaderAlone", LogoOf(SolidPng(20000, 20000, CMagenta, false)), 0, 0,
     L"The branding logo is ignored: its PNG header gives 20000 x 20000 pixels, more than 1024 x 1024"},
    {"PngSignatureWithoutHeader", LogoOf(std::string("\x89PNG\r\n\x1A\nno picture", 18)), 0, 0,
     L"The branding logo is ignored: it has no PNG header"},
    {"HeaderCutShort", LogoOf(SolidPng(172, 50, CMagenta).substr(0, 23)), 0, 0,
     L"The branding logo is ignored: it has no PNG header"},
    {"NoPicture", LogoOf("GIF89a"), 0, 0, L"The branding logo is ignored: it has no PNG header"},
    {"HeaderWithoutPixels", LogoOf(SolidPng(172, 50, CMagenta, false)), 0, 0,
     L"The branding logo cannot be decoded: EInvalidGraphic: Invalid PNG image ("},
    {"ResellerWithoutLogo", CName + CId, 0, 0, L""},
    // IsExist decides, as for the other values.
    {"LogoWithoutReseller", CName + Logo(Base64(SolidPng(172, 50, CMagenta))), 0, 0, L""},
};

class InstallerCobrandingLogoTest : public testing::TestWithParam<TLogoCase> {
protected:
  void SetUp() override { Recorder().Clear(); }
  TComApartmentScope FApartment;
  TTempFolder FFolder;
};

TEST_P(InstallerCobrandingLogoTest, ShowsAPngOfAtMost1024By1024AndLogsWhyItShowsNone) {
  const TLogoCase& LCase = GetParam();
  const TInstallerCobranding LBranding(
      FFolder.WriteFile(L"branded.exe", ProgramImage(5000) + Block(Doc(LCase.Children))));
  ASSERT_EQ(TLogLines{}, Recorder().Lines()) << "the block itself reads without an error";

  const TPngImage LPicture = LBranding.LogoPicture();
  EXPECT_EQ(LCase.Width, LPicture.Width());
  EXPECT_EQ(LCase.Height, LPicture.Height());
  if (LCase.Width > 0) {
    EXPECT_EQ(0xFFFF00FFu, LPicture.Pixels().back()) << "opaque magenta, premultiplied BGRA";
  }
  const TLogLines LLines = Recorder().Lines();
  if (LCase.Logged.empty()) {
    EXPECT_EQ(TLogLines{}, LLines);
  } else {
    ASSERT_EQ(1u, LLines.size());
    EXPECT_TRUE(LLines[0].first.starts_with(LCase.Logged)) << LLines[0].first;
    EXPECT_EQ(Log::LevelWarning, LLines[0].second);
  }
}

INSTANTIATE_TEST_SUITE_P(Logos, InstallerCobrandingLogoTest, testing::ValuesIn(CLogoCases),
                         [](const testing::TestParamInfo<TLogoCase>& AInfo) { return AInfo.param.Name; });

// ---------------------------------------------------------------------------
// The file

size_t Occurrences(const std::string& AText, const std::string& APattern) {
  size_t LCount = 0;
  for (size_t LAt = AText.find(APattern); LAt != std::string::npos; LAt = AText.find(APattern, LAt + 1)) ++LCount;
  return LCount;
}

// Points the process's temporary folder (TMP) at AFolder while it lives.
class TTempPathOverride {
public:
  explicit TTempPathOverride(const std::wstring& AFolder) {
    wchar_t LOld[MAX_PATH + 1];
    const DWORD LLength = GetEnvironmentVariableW(L"TMP", LOld, MAX_PATH + 1);
    FHadOld = LLength > 0 && LLength <= MAX_PATH;
    if (FHadOld) FOld = LOld;
    SetEnvironmentVariableW(L"TMP", AFolder.c_str());
  }
  ~TTempPathOverride() { SetEnvironmentVariableW(L"TMP", FHadOld ? FOld.c_str() : nullptr); }
  TTempPathOverride(const TTempPathOverride&) = delete;
  TTempPathOverride& operator=(const TTempPathOverride&) = delete;

private:
  bool FHadOld = false;
  std::wstring FOld;
};

class InstallerCobrandingFileTest : public testing::Test {
protected:
  TComApartmentScope FApartment;
  TTempFolder FFolder;
  // The process's temporary folder, pointed where nothing exists: a reader
  // that needed a file of its own there would find no branding.
  const std::wstring FTempFolder = FFolder.Path() + L"\\tmp";
  TTempPathOverride FTempPath{FTempFolder};
};

TEST_F(InstallerCobrandingFileTest, TheVendorsProgramHoldsTheMarkerOnceAndNoBranding) {
  const std::string LProgram = ReadTestFile(ProductExe());
  ASSERT_NE("<missing>", LProgram);
  EXPECT_EQ(1u, Occurrences(LProgram, CMarker));

  Recorder().Clear();
  TInstallerCobranding LBranding(ProductExe());
  EXPECT_EQ(TLogLines{}, Recorder().Lines()) << "no block is no error";
  EXPECT_FALSE(LBranding.IsExist());
  EXPECT_EQ(L"", LBranding.CompanyName());
  EXPECT_EQ(L"", LBranding.CobranderId());
  EXPECT_EQ(L"", LBranding.CompanyUrl());
  EXPECT_EQ(0u, LBranding.AboutLogo().Size());
}

TEST_F(InstallerCobrandingFileTest, AFileHeldByAWriterIsReadInPlace_NeverThroughTheTemporaryFolder) {
  const std::wstring LFile = FFolder.WriteFile(L"held.exe", ProgramImage(5000) + Block(Doc(CName + CId)));
  // A writer holds the file, as a browser still saving it or a scanner may,
  // so it cannot be opened with writers shut out.
  TScopedFileHandle LWriter(CreateFileW(LFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(LWriter);
  TScopedFileHandle LDirect(
      CreateFileW(LFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_FALSE(LDirect) << "the writer did not shut the reader out";

  TInstallerCobranding LBranding(LFile);
  EXPECT_TRUE(LBranding.IsExist());
  EXPECT_EQ(L"Example Ltd", LBranding.CompanyName());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(FTempFolder.c_str()));
}

TEST_F(InstallerCobrandingFileTest, AMissingFileGivesNoBrandingAndAWarning) {
  Recorder().Clear();
  const std::wstring LFile = FFolder.Path() + L"\\missing.exe";
  TInstallerCobranding LBranding(LFile);
  EXPECT_FALSE(LBranding.IsExist());
  EXPECT_EQ(L"", LBranding.CompanyName());
  const TLogLines LLines = Recorder().Lines();
  ASSERT_EQ(1u, LLines.size());
  EXPECT_TRUE(LLines[0].first.starts_with(L"The branding block cannot be read from " + LFile + L": EOSError: "))
      << LLines[0].first;
  EXPECT_EQ(Log::LevelWarning, LLines[0].second);
}

TEST_F(InstallerCobrandingFileTest, AnElementThatStopsTheReadingIsLogged) {
  Recorder().Clear();
  TInstallerCobranding LBranding(
      FFolder.WriteFile(L"branded.exe", ProgramImage(5000) + Block(Doc(CName + "<cobrand_id></cobrand_id>"))));
  EXPECT_EQ(L"Example Ltd", LBranding.CompanyName());
  EXPECT_EQ(TLogLines({{L"The branding block cannot be read from " + FFolder.Path() +
                            L"\\branded.exe: EConvertError: <cobrand_id> holds no single text",
                        Log::LevelWarning}}),
            Recorder().Lines());
}

TEST_F(InstallerCobrandingFileTest, TheAccessorReadsTheRunningProgramOnce) {
  TInstallerCobranding& LFirst = InstallerCobranding();
  EXPECT_EQ(&LFirst, &InstallerCobranding());
  EXPECT_FALSE(LFirst.IsExist()) << "this suite's program carries no block";
}

}  // namespace
