#include <gmock/gmock.h>

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ChildChecks.h"
#include "FakeWmi.h"
#include "Q3.Charsets.h"
#include "Q3.Classes.h"
#include "Q3.Crypt.h"
#include "Q3.Environment.h"
#include "TradewellSettings.h"
#include "uHardwareID.h"

namespace {

// Pads with zeros to eight digits, so a serial of 0x1A2B becomes 00001A2B.
std::wstring Hex8(DWORD AValue) {
  wchar_t LText[16];
  swprintf(LText, 16, L"%08X", static_cast<unsigned>(AValue));
  return LText;
}

// What every hardware text ends with: the memory figure in MiB and the
// processor identifier, read straight from the system.
std::wstring MachineTail() {
  MEMORYSTATUS LStatus{};
  LStatus.dwLength = sizeof(LStatus);
  GlobalMemoryStatus(&LStatus);
  wchar_t LIdentifier[512] = L"";
  GetEnvironmentVariableW(L"PROCESSOR_IDENTIFIER", LIdentifier, 512);
  // Shifting by 20 turns bytes into whole MiB, for example 2147483648 into 2048. An identifier
  // that is not set leaves its buffer empty and adds nothing.
  return std::to_wstring(static_cast<DWORD>(LStatus.dwTotalPhys) >> 20) + LIdentifier;
}

// The serial of the first fixed drive, found without the code under test.
std::wstring FirstFixedDriveSerial() {
  // Goes upward from A, so the first match is the fixed drive with the lowest letter.
  for (wchar_t LLetter = L'A'; LLetter <= L'Z'; ++LLetter) {
    std::wstring LRoot = std::wstring(1, LLetter) + L":\\";
    if (GetDriveTypeW(LRoot.c_str()) != DRIVE_FIXED) continue;
    DWORD LSerial = 0;
    if (GetVolumeInformationW(LRoot.c_str(), nullptr, 0, &LSerial, nullptr, nullptr, nullptr, 0)) return Hex8(LSerial);
    // Neither this text nor the one below has eight characters, so the test's size check stops
    // there and prints the reason.
    return L"unreadable";
  }
  return L"no fixed drive";
}

// A machine as Wine shows it by default: one board, two processors, two disks.
TFakeWmi WineLikeMachine() {
  // Classes maps a class name to its objects, and each object maps property names to values. The
  // null Model and the spaces around DISK2 are there on purpose, to show what is skipped and what
  // is kept untrimmed.
  TFakeWmi LWmi;
  LWmi.Classes[L"Win32_BaseBoard"] = {
      {{L"SerialNumber", WmiText(L"None")}, {L"Manufacturer", WmiText(L"The Wine Project")},
       {L"Product", WmiText(L"Base Board")}, {L"Model", WmiNull()}}};
  LWmi.Classes[L"Win32_Processor"] = {
      {{L"ProcessorId", WmiText(L"178BFBFF00A20F12")}, {L"Name", WmiText(L"CPU one")}},
      {{L"ProcessorId", WmiText(L"178BFBFF00A20F13")}, {L"Name", WmiText(L"CPU two")}}};
  LWmi.Classes[L"Win32_PhysicalMedia"] = {{{L"SerialNumber", WmiText(L"WINEHDISK")}, {L"Model", WmiText(L"m1")}},
                                          {{L"SerialNumber", WmiText(L" DISK2 ")}, {L"Model", WmiText(L"m2")}}};
  // Wine's BIOS has no "BIOSVersion": selecting it must fail the collection.
  LWmi.Classes[L"Win32_BIOS"] = {{{L"Name", WmiText(L"Wine BIOS")}, {L"Version", WmiText(L"1.0")}}};
  return LWmi;
}

// Sources with a fixed hardware text, counting how often it was asked for and
// recording every exception report.
struct TRecordingSources {
  // Text and Fail may be changed between calls, because the functions made by Sources read them
  // through this object. It therefore has to outlive the sources it hands out.
  std::wstring Text = L"abc";
  bool Fail = false;
  int Calls = 0;
  std::vector<std::wstring> Reports;

  TClientIdSources Sources() {
    TClientIdSources LResult;
    LResult.HardwareText = [this]() -> std::wstring {
      // Counted before the failure is raised, so failed attempts are included in Calls.
      ++Calls;
      if (Fail) throw EOleSysError(REGDB_E_CLASSNOTREG, L"WbemLocator");
      return Text;
    };
    LResult.ProductIdText = [] { return std::wstring(L"381"); };
    LResult.ReportException = [this](const std::wstring& AClassName) { Reports.push_back(AClassName); };
    return LResult;
  }
};

const wchar_t CAbcHash[] = L"900150983cd24fb0d6963f7d28e17f72";  // MD5 of "abc" (RFC 1321)

std::wstring ClientIdIV() {
  // The initialization vector is a build setting; each byte becomes one wide character, which is
  // right for ASCII.
  std::string LIV = TRADEWELL_CLIENT_ID_IV;
  return std::wstring(LIV.begin(), LIV.end());
}

}  // namespace

// ---------------------------------------------------------------------------
// The hardware text

TEST(THardwareId, DefaultSelectionsAndNoTextBeforeCollecting) {
  TFakeWmi LWmi = WineLikeMachine();
  THardwareId LId(false, LWmi.Connector());
  EXPECT_EQ(TMotherBoardInfoSet({Mb_Product}), LId.MotherBoardInfo());
  EXPECT_TRUE(LId.BIOSInfo().Empty());
  EXPECT_EQ(TProcessorInfoSet({Pr_ProcessorId}), LId.ProcessorInfo());
  EXPECT_EQ(TVolumeInfoSet({Vl_SerialNumber}), LId.VolumeInfo());
  EXPECT_EQ(L"", LId.BufferStr());
  // Creating the object with false must not even connect; the collection starts with
  // GenerateHardwareId.
  EXPECT_EQ(0, LWmi.Connections);
}

TEST(THardwareId, DefaultTextIsBoardProcessorsDisksMemoryAndIdentifierInOrder) {
  TFakeWmi LWmi = WineLikeMachine();
  // The adjacent literals join into one string and are split only to show the parts. Both
  // processors and both disks contribute, with nothing between the entries.
  EXPECT_EQ(L"Base Board" L"178BFBFF00A20F12" L"178BFBFF00A20F13" L"WINEHDISK" L" DISK2 " + MachineTail(),
            THardwareId::GetID(LWmi.Connector()));
  // Groups without a selection are not queried (Wine's BIOS would fail).
  EXPECT_EQ((std::vector<std::wstring>{L"Win32_BaseBoard", L"Win32_Processor", L"Win32_PhysicalMedia"}), LWmi.Queried);
  EXPECT_EQ(1, LWmi.Connections);
}

TEST(THardwareId, SelectedMembersFollowTheEnumerationOrderPerObject) {
  TFakeWmi LWmi = WineLikeMachine();
  THardwareId LId(false, LWmi.Connector());
  // The order in this list has no effect: the expected text has the serial number "None" ahead of
  // the product "Base Board".
  LId.SetMotherBoardInfo({Mb_Product, Mb_SerialNumber, Mb_Model});  // Model is null: skipped
  LId.SetBIOSInfo({Bs_Version, Bs_Name});
  LId.SetProcessorInfo({Pr_ProcessorId, Pr_Name});
  LId.SetVolumeInfo({Vl_Model});
  LId.GenerateHardwareId();
  // The text goes object by object and not property by property: name and id of the first
  // processor come before those of the second.
  EXPECT_EQ(L"None" L"Base Board" L"Wine BIOS" L"1.0" L"CPU one" L"178BFBFF00A20F12" L"CPU two" L"178BFBFF00A20F13"
            L"m1" L"m2" + MachineTail(),
            LId.BufferStr());
  EXPECT_EQ((std::vector<std::wstring>{L"Win32_BaseBoard", L"Win32_BIOS", L"Win32_Processor", L"Win32_PhysicalMedia"}),
            LWmi.Queried);
}

TEST(THardwareId, BlankValuesAreLeftOutAndOthersKeptUntrimmed) {
  TFakeWmi LWmi;
  // Of these four boards the first is blank and the second null, so both drop out. The third keeps
  // its tabs, and the number 0 counts as a value and gives "0".
  LWmi.Classes[L"Win32_BaseBoard"] = {{{L"Product", WmiText(L" \t ")}}, {{L"Product", WmiNull()}},
                                      {{L"Product", WmiText(L"\tboard\t")}}, {{L"Product", WmiInt(0)}}};
  EXPECT_EQ(L"\tboard\t" L"0" + MachineTail(), THardwareId::GetID(LWmi.Connector()));
}

TEST(THardwareId, ValuesOfOtherKindsGoInAsText) {
  TFakeWmi LWmi;
  LWmi.Classes[L"Win32_Processor"] = {{{L"ProcessorId", WmiArray<LONG>(VT_I4, {3, 4})}},
                                      {{L"ProcessorId", WmiBool(true)}},
                                      {{L"ProcessorId", WmiInt(-12)}}};
  EXPECT_EQ(L"[3|4]" L"True" L"-12" + MachineTail(), THardwareId::GetID(LWmi.Connector()));
}

TEST(THardwareId, LineBreakPairsAreRemovedEvenInsideEntries) {
  TFakeWmi LWmi;
  // Only the pair of carriage return and line feed disappears; a single one of either stays, as
  // the second board shows.
  LWmi.Classes[L"Win32_BaseBoard"] = {{{L"Product", WmiText(L"ab\r\ncd")}}, {{L"Product", WmiText(L"x\ry\nz")}}};
  EXPECT_EQ(L"abcd" L"x\ry\nz" + MachineTail(), THardwareId::GetID(LWmi.Connector()));
}

TEST(THardwareId, BlankDiskSerialIsReplacedByTheFirstFixedDrivesVolumeSerial) {
  TFakeWmi LWmi;
  LWmi.Classes[L"Win32_PhysicalMedia"] = {{{L"SerialNumber", WmiText(L"   ")}, {L"Model", WmiText(L" ")}},
                                          {{L"SerialNumber", WmiNull()}, {L"Model", WmiNull()}},
                                          {{L"SerialNumber", WmiText(L"REALDISK")}, {L"Model", WmiText(L"M")}}};
  std::wstring LSerial = FirstFixedDriveSerial();
  // Checked first, so a machine without a readable fixed drive fails with that reason and not with
  // a puzzling difference in the texts below.
  ASSERT_EQ(8u, LSerial.size()) << LSerial;
  EXPECT_EQ(LSerial, THardwareId::FallbackVolumeSerial());
  THardwareId LId(false, LWmi.Connector());
  LId.SetVolumeInfo({Vl_Model, Vl_SerialNumber});  // a blank model is only left out
  LId.GenerateHardwareId();
  // The serial appears twice, once for the blank and once for the null disk serial, while their
  // missing models leave no trace. The third disk gives its model and then its own serial.
  EXPECT_EQ(LSerial + LSerial + L"M" L"REALDISK" + MachineTail(), LId.BufferStr());
}

// Bit 0 of the mask stands for a, bit 2 for c and bit 25 for z. The mask 0b1001 therefore means
// that a and d are present, and with neither fixed the answer is a.
TEST(THardwareId, FallbackDriveIsTheFirstFixedThenTheFirstPresentThenC) {
  struct TCase {
    DWORD Mask;
    std::vector<wchar_t> Fixed;
    wchar_t Expected;
  };
  const TCase LCases[] = {
      {0b101, {L'c'}, L'c'},                  // a: (removable) present, c: fixed
      {0b1101, {L'c', L'd'}, L'c'},           // the first of two fixed drives
      {0b1001, {}, L'a'},                     // no fixed drive: the first present one
      {0b1000, {L'c'}, L'd'},                 // a fixed type for an absent drive does not count
      {1u << 25, {L'z'}, L'z'},
      {0, {}, L'c'},                          // no drive at all
  };
  for (const TCase& LCase : LCases) {
    // Besides answering the drive type, this checks the form of the root it is asked about: one
    // letter followed by a colon and a backslash.
    auto LType = [&](const std::wstring& ARoot) -> UINT {
      EXPECT_EQ(3u, ARoot.size());
      EXPECT_EQ(L":\\", ARoot.substr(1));
      for (wchar_t LFixed : LCase.Fixed)
        if (ARoot[0] == LFixed) return DRIVE_FIXED;
      return DRIVE_REMOVABLE;
    };
    EXPECT_EQ(LCase.Expected, THardwareId::FallbackDriveLetter(LCase.Mask, LType)) << LCase.Mask;
  }
}

TEST(THardwareId, EachCollectionStartsAFreshList) {
  TFakeWmi LWmi = WineLikeMachine();
  // The true makes the constructor collect at once, so the call below is the second collection and
  // the second connection. A list that was not emptied would give the text twice.
  THardwareId LId(true, LWmi.Connector());
  std::wstring LFirst = LId.BufferStr();
  LId.GenerateHardwareId();
  EXPECT_EQ(LFirst, LId.BufferStr());
  EXPECT_EQ(2, LWmi.Connections);
}

TEST(THardwareId, MissingProcessorIdentifierAddsNothing) {
  wchar_t LSaved[512] = L"";
  ASSERT_GT(GetEnvironmentVariableW(L"PROCESSOR_IDENTIFIER", LSaved, 512), 0u);
  // The variable belongs to the whole process, so it is put back before the expected text is
  // built; MachineTail and the tests that follow read it again.
  SetEnvironmentVariableW(L"PROCESSOR_IDENTIFIER", nullptr);
  TFakeWmi LWmi = WineLikeMachine();
  std::wstring LText = THardwareId::GetID(LWmi.Connector());
  SetEnvironmentVariableW(L"PROCESSOR_IDENTIFIER", LSaved);
  // With the identifier restored, cutting its length off the end of the tail leaves just the
  // memory figure.
  std::wstring LMemory = MachineTail().substr(0, MachineTail().size() - wcslen(LSaved));
  EXPECT_EQ(L"Base Board" L"178BFBFF00A20F12" L"178BFBFF00A20F13" L"WINEHDISK" L" DISK2 " + LMemory, LText);
}

TEST(THardwareId, AnyWmiFailureFailsTheWholeCollection) {
  EXPECT_THROW(THardwareId::GetID(FailingWmiConnector()), EOleSysError);

  TFakeWmi LFailingQuery = WineLikeMachine();
  // The cast is needed because the value does not fit a signed 32-bit HRESULT as written.
  LFailingQuery.FailingQueries[L"Win32_Processor"] = static_cast<HRESULT>(0x80041010);
  EXPECT_THROW(THardwareId::GetID(LFailingQuery.Connector()), EOleSysError);

  for (HRESULT LMissingCode : {CWbemNotFound, DISP_E_MEMBERNOTFOUND}) {
    TFakeWmi LWmi = WineLikeMachine();
    LWmi.MissingCode = LMissingCode;
    THardwareId LId(false, LWmi.Connector());
    // The default selection leaves the BIOS out. Selecting a property that the fake BIOS lacks is
    // what makes the missing property show up.
    LId.SetBIOSInfo({Bs_BIOSVersion});
    // Caught by hand because the error code has to be examined too: both codes must count as a
    // missing property.
    try {
      LId.GenerateHardwareId();
      ADD_FAILURE() << "a missing property must raise";
    } catch (const EOleSysError& E) {
      EXPECT_EQ(LMissingCode, E.ErrorCode());
      EXPECT_TRUE(IsMissingPropertyError(E.ErrorCode()));
    }
  }
}

// ---------------------------------------------------------------------------
// Value to text

TEST(WmiValueText, FollowsTheTextRulesForEveryKind) {
  struct TCase {
    const char* Name;
    TOleVariant Value;
    const wchar_t* Expected;
  };
  // An empty variant is a different kind from a null one, and both have to give an empty text.
  VARIANT LEmpty;
  VariantInit(&LEmpty);
  std::vector<TOleVariant> LMixed;
  LMixed.push_back(WmiText(L"x"));
  LMixed.push_back(WmiInt(5));
  LMixed.push_back(WmiNull());
  LMixed.push_back(WmiByte(66));
  // A byte by itself is written as a number, so 65 gives "65", but inside an array it becomes a
  // character: 72 and 105 give "[H|i]". The same holds in a variant array, where the byte 66 gives
  // B and the null leaves an empty place between two bars.
  const TCase LCases[] = {
      {"null", WmiNull(), L""},
      {"empty", TOleVariant::Attach(LEmpty), L""},
      {"text", WmiText(L" Base Board "), L" Base Board "},
      {"integer", WmiInt(-42), L"-42"},
      {"byte outside an array", WmiByte(65), L"65"},
      {"true", WmiBool(true), L"True"},
      {"false", WmiBool(false), L"False"},
      {"double", WmiDouble(1.5), L"1.5"},
      {"integer array", WmiArray<LONG>(VT_I4, {1, 2, 3}), L"[1|2|3]"},
      {"unsigned array", WmiArray<ULONG>(VT_UI4, {4000000000u}), L"[4000000000]"},
      {"byte array", WmiArray<BYTE>(VT_UI1, {72, 105}), L"[H|i]"},
      {"string array", WmiArray<std::wstring>(VT_BSTR, {L"a", L"b c"}), L"[a|b c]"},
      {"Boolean array", WmiArray<VARIANT_BOOL>(VT_BOOL, {VARIANT_TRUE, VARIANT_FALSE}), L"[True|False]"},
      {"double array", WmiArray<double>(VT_R8, {0.25, 2.0}), L"[0.25|2]"},
      {"variant array", WmiArray<TOleVariant>(VT_VARIANT, LMixed), L"[x|5||B]"},
      {"empty array", WmiArray<LONG>(VT_I4, {}), L"[]"},
  };
  for (const TCase& LCase : LCases) EXPECT_EQ(LCase.Expected, WmiValueText(LCase.Value.Get())) << LCase.Name;
}

// ---------------------------------------------------------------------------
// Hardware hash and client id

TEST(GetHardwareIdHash, HashesTheTextOnceAndKeepsItInTheCache) {
  TRecordingSources LRecorder;
  std::wstring LCache;
  EXPECT_EQ(CAbcHash, GetHardwareIdHash(LCache, LRecorder.Sources()));
  EXPECT_EQ(CAbcHash, LCache);
  EXPECT_EQ(CAbcHash, GetHardwareIdHash(LCache, LRecorder.Sources()));
  // Two requests but one collection: the second answer came from the cache.
  EXPECT_EQ(1, LRecorder.Calls);
  EXPECT_TRUE(LRecorder.Reports.empty());

  // The digest is over the text's UTF-8 bytes.
  LRecorder.Text = L"\u00E9";
  // A fresh cache is needed here, since the filled one would return the old hash without looking
  // at the new text.
  std::wstring LOther;
  EXPECT_EQ(L"66ddcd97cfdeabb2f6fb8a999b4bc76f", GetHardwareIdHash(LOther, LRecorder.Sources()));
}

TEST(GetHardwareIdHash, FailureIsReportedByClassNameAndRetriedLater) {
  TRecordingSources LRecorder;
  LRecorder.Fail = true;
  std::wstring LCache;
  EXPECT_EQ(L"", GetHardwareIdHash(LCache, LRecorder.Sources()));
  // The cache stays empty after a failure, and that is what lets the later call try again instead
  // of keeping the failure.
  EXPECT_EQ(L"", LCache);
  EXPECT_EQ(std::vector<std::wstring>{L"EOleSysError"}, LRecorder.Reports);

  LRecorder.Fail = false;
  EXPECT_EQ(CAbcHash, GetHardwareIdHash(LCache, LRecorder.Sources()));
  EXPECT_EQ(CAbcHash, LCache);
  EXPECT_EQ(2, LRecorder.Calls);
  // Still one report, so the successful second attempt added none.
  EXPECT_EQ(1u, LRecorder.Reports.size());
}

TEST(BuildAnalyticsClientId, WithAHashIs104CharactersOfHashColonCipher) {
  TRecordingSources LRecorder;
  std::wstring LCache;
  std::wstring LId = BuildAnalyticsClientId(LCache, LRecorder.Sources());
  // The decoded id is 32 characters of hash, a colon and 44 characters of Base64 cipher, 77 in
  // all. Encoding 77 bytes takes 26 groups of 4 characters, which is 104.
  EXPECT_EQ(104u, LId.size());
  // Some Base64 encoders break long lines; the id has to stay on one.
  EXPECT_EQ(std::wstring::npos, LId.find_first_of(L"\r\n"));
  std::wstring LDecoded = FromUTF8(DecodeBase64(LId));
  ASSERT_EQ(77u, LDecoded.size()) << LDecoded;
  EXPECT_EQ(std::wstring(CAbcHash) + L":", LDecoded.substr(0, 33));
  std::wstring LCipher = LDecoded.substr(33);
  // The encrypted text is the 32 characters of an MD5 in hex, exactly two AES blocks, and the
  // cipher is no longer than that, so no padding block is added.
  EXPECT_EQ(32u, DecodeBase64(LCipher).size());
  // The hardware hash serves as the key and the hash of the product id as the text to encrypt.
  EXPECT_EQ(TCrypt::Encrypt(MD5Hex("381"), CAbcHash, ClientIdIV()), LCipher);
  EXPECT_EQ(CAbcHash, LCache);

  // Deterministic for the same machine and product; any change in the text changes it.
  EXPECT_EQ(LId, BuildAnalyticsClientId(LCache, LRecorder.Sources()));
  TRecordingSources LOtherMachine;
  // One changed letter is enough: it alters the hash in front and, through the key, the cipher
  // behind it.
  LOtherMachine.Text = L"abd";
  std::wstring LOtherCache;
  EXPECT_NE(LId, BuildAnalyticsClientId(LOtherCache, LOtherMachine.Sources()));
}

TEST(BuildAnalyticsClientId, WithoutAHashIs60CharactersOfColonCipher) {
  TRecordingSources LRecorder;
  LRecorder.Fail = true;
  std::wstring LCache;
  std::wstring LId = BuildAnalyticsClientId(LCache, LRecorder.Sources());
  // Without the hash the colon and 44 cipher characters remain, 45 in all, and Base64 turns these
  // into 15 groups of 4.
  EXPECT_EQ(60u, LId.size());
  std::wstring LDecoded = FromUTF8(DecodeBase64(LId));
  ASSERT_EQ(45u, LDecoded.size()) << LDecoded;
  EXPECT_EQ(L':', LDecoded[0]);
  EXPECT_EQ(32u, DecodeBase64(LDecoded.substr(1)).size());
  // An empty hash keys AES-128 with zeros.
  EXPECT_EQ(TCrypt::Encrypt(MD5Hex("381"), L"", ClientIdIV()), LDecoded.substr(1));
  // The id is still built when the collection fails, and the failure is reported once.
  EXPECT_EQ(std::vector<std::wstring>{L"EOleSysError"}, LRecorder.Reports);
  EXPECT_EQ(L"", LCache);
}

TEST(BuildAnalyticsClientId, MatchesKnownAnswersForTheTestIV) {
  // The fixed answers depend on the vector, so a build with another one skips them. They were made
  // with other tools and so also check TCrypt, which the tests above use for their own expected
  // values.
  if (std::string(TRADEWELL_CLIENT_ID_IV) != "TestClientIdIV16") GTEST_SKIP() << "answers are for the test preset's IV";
  // Computed on the build host: MD5 with Python's hashlib, AES with
  // `openssl enc -aes-256-cbc -K <hash as ASCII hex> -iv <IV hex> -nopad`
  // (AES-128 and a zero key without a hash), Base64 with Python's base64.
  TRecordingSources LRecorder;
  std::wstring LCache;
  EXPECT_EQ(L"OTAwMTUwOTgzY2QyNGZiMGQ2OTYzZjdkMjhlMTdmNzI6cUFNcVlUZmtCMHF2NHZKK1I0NkJzTHFzNzlEQk4rS0pxbW1IeDkyb3BWUT0=",
            BuildAnalyticsClientId(LCache, LRecorder.Sources()));
  LRecorder.Fail = true;
  // A second, empty cache, because the filled one would supply the hash and the failing source
  // would never be asked.
  std::wstring LEmpty;
  EXPECT_EQ(L"OjFqTUJpemMvQkF3dll2aThtMUM1RzNNd01PYzJDNk1ZU2hiUkVHakpKdXc9",
            BuildAnalyticsClientId(LEmpty, LRecorder.Sources()));
}

// ---------------------------------------------------------------------------
// This machine (Wine)

TEST(THardwareIdRealMachine, TextIsStableAndEndsWithMemoryAndIdentifier) {
  // Called without a connector, so this text comes from the machine's real WMI. Asking twice shows
  // that nothing in it changes from call to call.
  std::wstring LFirst = THardwareId::GetID();
  EXPECT_EQ(LFirst, THardwareId::GetID());
  std::wstring LTail = MachineTail();
  // Guards the subtraction below, which would wrap round for a shorter text, and requires
  // something in front of the tail.
  ASSERT_GT(LFirst.size(), LTail.size());
  EXPECT_EQ(LTail, LFirst.substr(LFirst.size() - LTail.size()));
}

namespace {

class TTestEnvironment : public TAppEnvironment {
public:
  std::wstring GetProductName() const override { return L"Test"; }
  std::wstring GetProductUrl() const override { return L"http://127.0.0.1"; }
  std::wstring GetProductCode() const override { return L"test"; }
  // The value the test below depends on: it has to come back as the text "4711" and, hashed, as
  // the encrypted part of the id.
  int32_t GetProductID() const override { return 4711; }
  std::wstring GoogleAnalyticsApiSecret() const override { return L""; }
  std::wstring GoogleAnalyticsMeasurementID() const override { return L""; }
};

}  // namespace

// The default sources: the environment's product id and this machine's WMI.
TEST(BuildAnalyticsClientIdDeathTest, DefaultSourcesUseTheEnvironmentAndThisMachine) {
  // The statement runs in a child process, so the environment class registered there does not
  // reach the other tests. Failed gtest checks in a child would not count in the parent; the
  // results are therefore gathered in LChecks and passed on as the exit code.
  EXPECT_EXIT(
      {
        RegisterEnvironmentClass(EnvironmentClassOf<TTestEnvironment>());
        TChildChecks LChecks;
        LChecks.Expect(GetProductIdText() == L"4711", "the product id comes from the environment");
        std::wstring LCache;
        std::wstring LId = BuildAnalyticsClientId(LCache);
        std::wstring LDecoded = FromUTF8(DecodeBase64(LId));
        LChecks.Expect(LId.size() == 104, "the id has 104 characters");
        LChecks.Expect(LCache.size() == 32, "the cache holds 32 characters");
        LChecks.Expect(LDecoded.substr(0, 33) == LCache + L":", "the id starts with the cache and a colon");
        LChecks.Expect(LDecoded.substr(33) == TCrypt::Encrypt(MD5Hex("4711"), LCache, ClientIdIV()),
                       "the id ends with the encrypted product id hash");
        std::exit(LChecks.ExitCode());
      },
      testing::ExitedWithCode(0), "");
}

// The machine identity worker computes what the interface thread would, and
// hands it over there once; a failed hash is reported before the hand-over.
TEST(TClientIdThread, HandsTheClientIdToTheInterfaceThreadOnce) {
  InitInterfaceThread();
  for (const bool LFail : {false, true}) {
    SCOPED_TRACE(LFail ? "WMI fails" : "WMI answers");
    TRecordingSources LRecorder;
    LRecorder.Fail = LFail;
    std::wstring LExpectedHash;
    const std::wstring LExpectedId = BuildAnalyticsClientId(LExpectedHash, LRecorder.Sources());
    LRecorder.Reports.clear();

    std::vector<TClientIdResult> LResults;
    size_t LReportsAtHandOver = 0;
    DWORD LHandOverThread = 0;
    TClientIdThread LWorker(LRecorder.Sources(), [&](const TClientIdResult& AResult) {
      LResults.push_back(AResult);
      LReportsAtHandOver = LRecorder.Reports.size();
      LHandOverThread = GetCurrentThreadId();
    });
    LWorker.Start();
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitDispatching(LWorker.Handle(), 30000));

    ASSERT_EQ(1u, LResults.size());
    EXPECT_EQ(GetCurrentThreadId(), LHandOverThread);
    EXPECT_EQ(LExpectedHash, LResults[0].HardwareId);
    EXPECT_EQ(std::optional<std::wstring>(LExpectedId), LResults[0].ClientId);
    EXPECT_EQ(LFail ? std::vector<std::wstring>{L"EOleSysError"} : std::vector<std::wstring>{}, LRecorder.Reports);
    EXPECT_EQ(LRecorder.Reports.size(), LReportsAtHandOver);
  }
}
