#include "uHardwareID.h"

#include <utility>

#include "KV.GoogleAnalytics.h"
#include "Q3.Charsets.h"
#include "Q3.Crypt.h"
#include "Q3.Environment.h"
#include "Q3.SystemInfo.Win.h"
#include "Q3.Utils.h"
#include "TradewellSettings.h"

namespace {

// The position in each of these arrays is the numeric value of the matching enum member, because
// CollectGroup casts the index. Reordering an array without its enum would read the wrong
// property.
constexpr const wchar_t* CMotherBoardProperties[] = {L"SerialNumber", L"Manufacturer", L"Product", L"Model"};
constexpr const wchar_t* CBIOSProperties[] = {L"BIOSVersion", L"BuildNumber", L"Description", L"Manufacturer",
                                              L"Name",        L"SerialNumber", L"Version"};
constexpr const wchar_t* CProcessorProperties[] = {L"Description", L"Manufacturer", L"Name", L"ProcessorId",
                                                   L"UniqueId"};
constexpr const wchar_t* CVolumeProperties[] = {L"Name", L"Manufacturer", L"Model", L"SKU", L"SerialNumber", L"Version"};

// Appends the non-blank texts of the selected properties of every object of
// AClassName; ASubstitute may replace a blank text of a member.
template <class E, size_t N>
void CollectGroup(IWmiServices& AServices, const wchar_t* AClassName, const wchar_t* const (&AProperties)[N],
                  TEnumSet<E> ASelection, std::vector<std::wstring>& AList,
                  std::wstring (*ASubstitute)(E AMember) = nullptr) {
  // With nothing selected, the WMI query is skipped altogether.
  if (ASelection.Empty()) return;
  for (const auto& LObject : AServices.ExecQuery(AClassName)) {
    for (size_t LIndex = 0; LIndex < N; ++LIndex) {
      E LMember = static_cast<E>(LIndex);
      if (!ASelection.Contains(LMember)) continue;
      std::wstring LText = WmiValueText(LObject->Value(AProperties[LIndex]).Get());
      // The substitute is asked once per returned object, so a query that returns no objects adds
      // nothing. Blankness is judged on the trimmed text, but the text is stored with its spaces.
      if (ASubstitute && TrimText(LText).empty()) LText = ASubstitute(LMember);
      if (!TrimText(LText).empty()) AList.push_back(std::move(LText));
    }
  }
}

// Members other than the serial number get an empty text, which CollectGroup then leaves out.
std::wstring VolumeSubstitute(TVolumeInfo AMember) {
  return AMember == Vl_SerialNumber ? THardwareId::FallbackVolumeSerial() : std::wstring();
}

std::wstring TotalMemoryMiB() {
  MEMORYSTATUS LStatus{};
  LStatus.dwLength = sizeof(LStatus);
  GlobalMemoryStatus(&LStatus);
  // Shifting by 20 bits gives whole mebibytes and drops the rest: 536805376 bytes give 511.
  return Format(L"%u", {static_cast<unsigned long>(static_cast<DWORD>(LStatus.dwTotalPhys) >> 20)});
}

std::wstring EnvironmentVariable(const wchar_t* AName) {
  // The first call returns the size with the terminator, the second the length without it: for a
  // value of 5 characters, 6 and then 5. If the value grew in between, the second result is not
  // below the buffer size and the text becomes empty, as for a missing variable.
  DWORD LSize = GetEnvironmentVariableW(AName, nullptr, 0);
  if (LSize == 0) return std::wstring();
  std::wstring LResult(LSize, L'\0');
  LSize = GetEnvironmentVariableW(AName, LResult.data(), LSize);
  LResult.resize(LSize < LResult.size() ? LSize : 0);
  return LResult;
}

std::wstring ClientIdIV() {
  const char* LIV = TRADEWELL_CLIENT_ID_IV;
  // sizeof is applied to the macro's literal, since LIV is only a pointer; the 1 taken off is the
  // terminator.
  return std::wstring(LIV, LIV + sizeof(TRADEWELL_CLIENT_ID_IV) - 1);
}

}  // namespace

// Selects one property each for processor, volume and board. The connector has to be in place
// before the body runs, as GenerateHardwareId calls it.
THardwareId::THardwareId(bool AGenerate, TWmiConnector AConnector)
    : FProcessorInfo{Pr_ProcessorId},
      FVolumeInfo{Vl_SerialNumber},
      FMotherBoardInfo{Mb_Product},
      FConnector(std::move(AConnector)) {
  if (AGenerate) GenerateHardwareId();
}

THardwareId::~THardwareId() = default;

void THardwareId::GenerateHardwareId() {
  // A repeated call replaces the earlier entries instead of adding to them.
  if (FBufferList) FBufferList->clear();
  else FBufferList = std::make_unique<std::vector<std::wstring>>();
  std::vector<std::wstring>& LList = *FBufferList;

  std::unique_ptr<IWmiServices> LServices = FConnector();
  CollectGroup(*LServices, L"Win32_BaseBoard", CMotherBoardProperties, FMotherBoardInfo, LList);
  CollectGroup(*LServices, L"Win32_BIOS", CBIOSProperties, FBIOSInfo, LList);
  CollectGroup(*LServices, L"Win32_Processor", CProcessorProperties, FProcessorInfo, LList);
  CollectGroup(*LServices, L"Win32_PhysicalMedia", CVolumeProperties, FVolumeInfo, LList, &VolumeSubstitute);
  // These two entries are added even when empty, unlike the WMI texts.
  LList.push_back(TotalMemoryMiB());
  LList.push_back(EnvironmentVariable(L"PROCESSOR_IDENTIFIER"));
}

std::wstring THardwareId::BufferStr() const {
  if (!FBufferList) return std::wstring();
  std::wstring LText;
  for (const std::wstring& LEntry : *FBufferList) LText += LEntry + L"\r\n";
  // Removes the breaks just added and also those inside an entry: "A" and "B" become "AB".
  return ReplaceAll(LText, L"\r\n", L"");
}

std::wstring THardwareId::GetID() { return GetID(ConnectLocalWmi); }

std::wstring THardwareId::GetID(const TWmiConnector& AConnector) {
  THardwareId LHardwareId(false, AConnector);
  LHardwareId.GenerateHardwareId();
  return LHardwareId.BufferStr();
}

// Bit 0 of the mask stands for drive a. The first fixed drive wins, then the first drive present,
// then c. Mask 13 means a, c and d: if only c and d are fixed the result is c, and if none is
// fixed it is a.
wchar_t THardwareId::FallbackDriveLetter(DWORD ADriveMask, const std::function<UINT(const std::wstring&)>& ADriveType) {
  for (int LIndex = 0; LIndex < 26; ++LIndex) {
    wchar_t LLetter = static_cast<wchar_t>(L'a' + LIndex);
    if ((ADriveMask & (DWORD{1} << LIndex)) && ADriveType(std::wstring(1, LLetter) + L":\\") == DRIVE_FIXED)
      return LLetter;
  }
  for (int LIndex = 0; LIndex < 26; ++LIndex)
    if (ADriveMask & (DWORD{1} << LIndex)) return static_cast<wchar_t>(L'a' + LIndex);
  return L'c';
}

std::wstring THardwareId::FallbackVolumeSerial() {
  // GetLogicalDrives returns 0 when it fails, which leads to drive c.
  wchar_t LLetter = FallbackDriveLetter(GetLogicalDrives(), [](const std::wstring& ARoot) {
    return GetDriveTypeW(ARoot.c_str());
  });
  return TQ3SystemInfoWin::VolumeSerialOf(std::wstring(1, LLetter) + L":\\");
}

std::wstring GetProductIdText() { return Format(L"%d", {static_cast<int>(AppEnvironment().ProductID())}); }

void ReportHardwareIdException(const std::wstring& AClassName) {
  ReportToAnalytics([&](TGoogleAnalyticTracker& ATracker) { ATracker.SendException(AClassName); });
}

// A filled AHardwareId is returned as it is. After an exception it is left empty, so the next call
// tries again; only the exception's class name is reported.
std::wstring GetHardwareIdHash(std::wstring& AHardwareId, const TClientIdSources& ASources) {
  if (!AHardwareId.empty()) return AHardwareId;
  try {
    AHardwareId = MD5Hex(ToUTF8(ASources.HardwareText()));
  } catch (const Exception& E) {
    AHardwareId.clear();
    ASources.ReportException(ClassNameOf(E));
  }
  return AHardwareId;
}

std::wstring BuildAnalyticsClientId(std::wstring& AHardwareId, const TClientIdSources& ASources) {
  std::wstring LHardwareHash = GetHardwareIdHash(AHardwareId, ASources);
  std::wstring LProductHash = MD5Hex(ToUTF8(ASources.ProductIdText()));
  std::wstring LCipher = TCrypt::Encrypt(LProductHash, LHardwareHash, ClientIdIV());
  // The hardware hash stands readable before the colon, with the cipher text after it.
  std::wstring LId = EncodeBase64(ToUTF8(LHardwareHash + L":" + LCipher));
  // Carriage returns and line feeds are removed separately, so the id is a single line whichever
  // kind of break the encoded text has.
  LId = ReplaceAll(LId, L"\r", L"");
  return ReplaceAll(LId, L"\n", L"");
}

// ---------------------------------------------------------------------------
// TClientIdThread

TClientIdThread::TClientIdThread(TClientIdSources ASources, TOnClientId AOnDone)
    : FSources(std::move(ASources)), FOnDone(std::move(AOnDone)) {}

void TClientIdThread::Execute() {
  TClientIdResult LResult;
  try {
    LResult.ClientId = BuildAnalyticsClientId(LResult.HardwareId, FSources);
  } catch (const Exception&) {
    // Without the system's AES there is no client id: the tracker keeps its
    // default one, as analytics costs the wizard nothing.
  }
  Synchronize([&] { FOnDone(LResult); });
}
