#include <gmock/gmock.h>

#include <windows.h>

#include <chrono>
#include <regex>
#include <string>

#include "FakeWmi.h"
#include "Q3.SystemInfo.Win.h"
#include "Q3.SystemInfo.h"

namespace {

bool IsSerialText(const std::wstring& AText) {
  static const std::wregex LSerial(L"^[0-9A-F]{8}$");
  return std::regex_match(AText, LSerial);
}

// The volume serial of ARoot read straight from the system, as %08X.
std::wstring DirectSerial(const wchar_t* ARoot) {
  DWORD LSerial = 0;
  if (!GetVolumeInformationW(ARoot, nullptr, 0, &LSerial, nullptr, nullptr, nullptr, 0)) return L"unreadable";
  wchar_t LText[16];
  swprintf(LText, 16, L"%08X", static_cast<unsigned>(LSerial));
  return LText;
}

TDateTime NowAsDateTime() {
  SYSTEMTIME LNow;
  GetLocalTime(&LNow);
  double LResult = 0;
  SystemTimeToVariantTime(&LNow, &LResult);
  return LResult + LNow.wMilliseconds / 86400000.0;
}

class TQ3SystemInfoReal : public testing::Test {
protected:
  TComPtr<IQ3SystemInfo> FInfo = TQ3SystemInfo::CreatePlatformSystemInfo();
};

}  // namespace

TEST(TQ3SystemInfoFactory, GivesTheWindowsClassBehindTheInterface) {
  TComPtr<IQ3SystemInfo> LInfo = TQ3SystemInfo::CreatePlatformSystemInfo();
  ASSERT_TRUE(LInfo);
  EXPECT_EQ(L"{CA075BF4-0548-41D9-BAFA-60722D52798E}", GUIDToString(IQ3SystemInfo::Guid));
  void* LSame = nullptr;
  ASSERT_EQ(S_OK, LInfo->QueryInterface(IQ3SystemInfo::Guid, &LSame));
  EXPECT_EQ(LInfo.Get(), LSame);
  // The factory's pointer held the only reference; the query added the second.
  EXPECT_EQ(1u, LInfo->Release());
  void* LObject = nullptr;
  ASSERT_EQ(S_OK, LInfo->QueryInterface(IID_TObject, &LObject));
  EXPECT_EQ(L"TQ3SystemInfoWin", static_cast<TObject*>(LObject)->ClassName());
}

TEST_F(TQ3SystemInfoReal, ProcessorAndMemoryFactsArePlausible) {
  SYSTEM_INFO LSystem;
  GetSystemInfo(&LSystem);
  EXPECT_EQ(static_cast<int32_t>(LSystem.dwNumberOfProcessors), FInfo->NumberOfCPU());
  EXPECT_GE(FInfo->NumberOfCPU(), 1);
  // The base class answers through the runtime's count, which counts only the
  // processors this process may run on: fewer when it is bound to some of them.
  const int32_t LRuntimeCount = static_cast<TQ3SystemInfoWin*>(FInfo.Get())->TQ3SystemInfo::NumberOfCPU();
  EXPECT_GE(LRuntimeCount, 1);
  EXPECT_GE(FInfo->NumberOfCPU(), LRuntimeCount);

  EXPECT_GT(FInfo->CPUHz(), 0);
  EXPECT_FALSE(FInfo->CPUName().empty());
  EXPECT_EQ(std::wstring::npos, FInfo->CPUName().find(L'\0'));

  int64_t LTotal = FInfo->TotalMemSize();
  int64_t LAvail = FInfo->AvailMemSize();
  EXPECT_GT(LTotal, int64_t{64} << 20);
  EXPECT_GT(LAvail, 0);
  EXPECT_LE(LAvail, LTotal);
}

TEST_F(TQ3SystemInfoReal, KernelVersionNamesTheThreeParts) {
  std::wstring LVersion = FInfo->KernelVersion();
  std::wsmatch LMatch;
  ASSERT_TRUE(std::regex_match(LVersion, LMatch, std::wregex(L"^Major: (\\d+), Minor: (\\d+), Build: (\\d+)$")))
      << LVersion;
  EXPECT_GE(std::stoi(LMatch[1].str()), 5);
}

TEST_F(TQ3SystemInfoReal, StartTimeIsNowMinusTheUptime) {
  TDateTime LExpected = NowAsDateTime() - GetTickCount() / 86400000.0;
  TDateTime LStarted = FInfo->OSTimeStarted();
  EXPECT_NEAR(LExpected, LStarted, 2.0 / 86400);
  EXPECT_LT(LStarted, NowAsDateTime());
}

TEST_F(TQ3SystemInfoReal, CurrentUserIsTheProcessUser) {
  wchar_t LName[256];
  DWORD LSize = 256;
  ASSERT_TRUE(GetUserNameW(LName, &LSize));
  EXPECT_EQ(std::wstring(LName), FInfo->CurrentUser());
}

TEST_F(TQ3SystemInfoReal, HDDSerialIsTheSerialOfTheSystemFoldersDrive) {
  wchar_t LFolder[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(LFolder, MAX_PATH), 2u);
  wchar_t LRoot[] = {LFolder[0], L':', L'\\', 0};
  std::wstring LSerial = FInfo->HDDSerialNumber();
  EXPECT_TRUE(IsSerialText(LSerial)) << LSerial;
  EXPECT_EQ(DirectSerial(LRoot), LSerial);
}

TEST_F(TQ3SystemInfoReal, DeviceFactsFromWmiDoNotRaise) {
  // Wine's Win32_SystemEnclosure has no "SerialNumber" at all: that reads as
  // empty, while Windows gives a text.
  std::wstring LSerial;
  EXPECT_NO_THROW(LSerial = FInfo->DeviceSerialNumber());
  EXPECT_EQ(LSerial, FInfo->DeviceSerialNumber());
  std::wstring LUUID;
  EXPECT_NO_THROW(LUUID = FInfo->DeviceUUID());
  EXPECT_TRUE(std::regex_match(LUUID, std::wregex(L"^[0-9A-Fa-f]{8}-([0-9A-Fa-f]{4}-){3}[0-9A-Fa-f]{12}$"))) << LUUID;
  EXPECT_EQ(LUUID, FInfo->DeviceUUID());
}

TEST(TQ3SystemInfoWinVolumeSerialOf, ReadsTheDriveOfAnyPathAndNothingForAMissingDrive) {
  EXPECT_EQ(DirectSerial(L"C:\\"), TQ3SystemInfoWin::VolumeSerialOf(L"c:\\windows\\system32"));
  EXPECT_EQ(DirectSerial(L"C:\\"), TQ3SystemInfoWin::VolumeSerialOf(L"C:"));
  // Wine's Z: is the host's root: another volume, read through its own root.
  EXPECT_EQ(DirectSerial(L"Z:\\"), TQ3SystemInfoWin::VolumeSerialOf(L"Z:\\usr\\lib"));
  wchar_t LMissing = 0;
  DWORD LDrives = GetLogicalDrives();
  for (int LIndex = 25; LIndex >= 3 && !LMissing; --LIndex)
    if (!(LDrives & (1u << LIndex))) LMissing = static_cast<wchar_t>(L'A' + LIndex);
  ASSERT_NE(0, LMissing);
  EXPECT_EQ(L"", TQ3SystemInfoWin::VolumeSerialOf(std::wstring(1, LMissing) + L":\\Windows"));
}

TEST(TQ3SystemInfoWinFirstNonEmptyText, SkipsEmptyAndMissingValuesInQueryOrder) {
  for (HRESULT LMissingCode : {CWbemNotFound, DISP_E_MEMBERNOTFOUND}) {
    TFakeWmi LWmi;
    LWmi.MissingCode = LMissingCode;
    auto& LObjects = LWmi.Classes[L"Win32_ComputerSystemProduct"];
    LObjects.push_back({{L"UUID", WmiText(L"")}});
    LObjects.push_back({{L"UUID", WmiNull()}});
    LObjects.push_back({{L"Name", WmiText(L"no UUID here")}});
    LObjects.push_back({{L"UUID", WmiText(L"4C4C4544-0000-1010-8000-B2C04F305832")}});
    LObjects.push_back({{L"UUID", WmiText(L"second")}});
    auto LServices = LWmi.Connector()();
    EXPECT_EQ(L"4C4C4544-0000-1010-8000-B2C04F305832",
              TQ3SystemInfoWin::FirstNonEmptyText(*LServices, L"Win32_ComputerSystemProduct", L"UUID"));
    EXPECT_EQ(L"", TQ3SystemInfoWin::FirstNonEmptyText(*LServices, L"Win32_SystemEnclosure", L"SerialNumber"));
  }
}

TEST(TQ3SystemInfoWinFirstNonEmptyText, RaisesWhenTheQueryFails) {
  TFakeWmi LWmi;
  LWmi.FailingQueries[L"Win32_SystemEnclosure"] = static_cast<HRESULT>(0x80041010);
  auto LServices = LWmi.Connector()();
  EXPECT_THROW(TQ3SystemInfoWin::FirstNonEmptyText(*LServices, L"Win32_SystemEnclosure", L"SerialNumber"),
               EOleSysError);
}
