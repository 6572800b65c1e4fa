// The real TradewellSetup.exe run from a folder where someone left DLLs named
// like the system libraries that it or the system libraries it uses load by
// name (users start it elevated from their downloads folder): a whole
// installation loads none of them. Under Wine a
// DLL beside a program is ignored for Wine's own libraries, so the scenario
// tells Wine to prefer the planted ones for that program ("native,builtin"),
// as Windows' search order would. And a system library that cannot be loaded
// is reported where the program needs it, as a failed system call is.

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "E2EMachine.h"
#include "E2EWizardScenario.h"
#include "LoopbackHttpServer.h"
#include "Q3.Handles.h"
#include "WizardDriver.h"

using namespace E2EMachine;

namespace {

using namespace E2EWizard;

constexpr int CInstallMs = 180000;

// What a planted DLL leaves beside itself once a process has loaded it.
constexpr wchar_t CMarkerSuffix[] = L".loaded";

struct TFindTraits {
  using Handle = HANDLE;
  static Handle NullHandle() noexcept { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle H) noexcept { return H != nullptr && H != INVALID_HANDLE_VALUE; }
  static void Close(Handle H) noexcept { ::FindClose(H); }
};

bool SameText(const std::wstring& A, const std::wstring& B) {
  return CompareStringOrdinal(A.c_str(), static_cast<int>(A.size()), B.c_str(), static_cast<int>(B.size()), TRUE) ==
         CSTR_EQUAL;
}

bool StartsWithText(const std::wstring& AText, const std::wstring& APrefix) {
  return AText.size() >= APrefix.size() && SameText(AText.substr(0, APrefix.size()), APrefix);
}

bool EndsWithText(const std::wstring& AText, const std::wstring& ASuffix) {
  return AText.size() >= ASuffix.size() && SameText(AText.substr(AText.size() - ASuffix.size()), ASuffix);
}

// Names of the files in AFolder (with its trailing backslash) that match APattern.
std::vector<std::wstring> FilesIn(const std::wstring& AFolder, const std::wstring& APattern) {
  std::vector<std::wstring> LResult;
  WIN32_FIND_DATAW LData;
  TScopedHandle<TFindTraits> LFind(FindFirstFileW((AFolder + APattern).c_str(), &LData));
  if (!LFind) return LResult;
  do {
    if (!(LData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) LResult.emplace_back(LData.cFileName);
  } while (FindNextFileW(LFind.Get(), &LData));
  return LResult;
}

// The DLLs the build made from planted/PlantedDll.c, one for every system
// library that the product or the system libraries it uses load by name, but
// version.dll: Wine's user32 imports it before the program's first
// instruction (Windows' user32 does not); the import-table tests show that
// the program itself delay-loads it.
std::vector<std::wstring> PlantedDlls() {
  std::vector<std::wstring> LResult;
  for (const std::wstring& LName : FilesIn(std::wstring(E2E_PLANTED_DIR) + L"\\", L"*.*"))
    if (!SameText(LName, L"version.dll")) LResult.push_back(LName);
  return LResult;
}

// Wine's DLL overrides for the programs of one file name (the key DllOverrides
// below HKCU\Software\Wine\AppDefaults\<name>), which Wine reads in every
// such process; a WINEDLLOVERRIDES handed to a child process it does not read.
// Removed when the object goes.
class TWineDllOverrides {
public:
  // AValue: "native,builtin" prefers a DLL found beside the program; "" loads none.
  TWineDllOverrides(const std::wstring& AExeName, const std::vector<std::wstring>& ADlls, const std::wstring& AValue)
      : FKey(L"Software\\Wine\\AppDefaults\\" + AExeName) {
    Remove();
    HKEY LKey = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, (FKey + L"\\DllOverrides").c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &LKey, nullptr) != ERROR_SUCCESS)
      throw std::runtime_error("cannot create the DLL overrides of " + Utf8(AExeName));
    TScopedRegKey LOverrides(LKey);
    for (const std::wstring& LDll : ADlls) {
      // Wine names a DLL without ".dll", any other module with its extension.
      const std::wstring LName = EndsWithText(LDll, L".dll") ? LDll.substr(0, LDll.size() - 4) : LDll;
      if (RegSetValueExW(LOverrides.Get(), LName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(AValue.c_str()),
                         static_cast<DWORD>((AValue.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
        throw std::runtime_error("cannot override " + Utf8(LName));
    }
  }
  TWineDllOverrides(const TWineDllOverrides&) = delete;
  TWineDllOverrides& operator=(const TWineDllOverrides&) = delete;
  ~TWineDllOverrides() { Remove(); }

private:
  void Remove() const { RegDeleteTreeW(HKEY_CURRENT_USER, FKey.c_str()); }

  std::wstring FKey;
};

// Paths of the modules loaded into the process AProcessId.
std::vector<std::wstring> ModulesOf(DWORD AProcessId) {
  std::vector<std::wstring> LResult;
  TScopedFileHandle LSnapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, AProcessId));
  if (!LSnapshot) return LResult;
  MODULEENTRY32W LEntry{};
  LEntry.dwSize = sizeof(LEntry);
  for (BOOL LMore = Module32FirstW(LSnapshot.Get(), &LEntry); LMore; LMore = Module32NextW(LSnapshot.Get(), &LEntry))
    LResult.emplace_back(LEntry.szExePath);
  return LResult;
}

class PlantingE2E : public E2EWizardScenario {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(E2EWizardScenario::SetUp());
    FFolder = TempFolder() + L"tradewell downloads\\";
    CreateDirectoryW(FFolder.c_str(), nullptr);
    ClearFolder();
  }

  void TearDown() override {
    E2EWizardScenario::TearDown();
    ClearFolder();
    RemoveDirectoryW(FFolder.c_str());
  }

  void ClearFolder() const {
    for (const std::wstring& LName : FilesIn(FFolder, L"*")) DeleteFileW((FFolder + LName).c_str());
  }

  // The package server on the port and path of the build's setup address.
  void ServePackage() {
    const std::wstring LPackage = std::wstring(E2E_PACKAGE_DIR) + L"\\PrestaShop_Tradewell_setup_3.0.0.exe";
    ASSERT_TRUE(FileExists(LPackage)) << "the e2e_build_packages test compiles the packages first";
    ASSERT_NO_FATAL_FAILURE(StartServer());
    FServer->Answer(FAddress.Path,
                    TLoopbackAnswer::Text(200, ReadFileBytes(LPackage), "application/octet-stream"));
  }

  // A copy of the product in the folder, named as a browser names a second
  // download, so that Wine's overrides for it touch no other program.
  std::wstring CopyProduct(const std::wstring& AName) {
    const std::wstring LExe = FFolder + AName;
    if (!CopyFileW(E2E_PRODUCT_EXE, LExe.c_str(), FALSE)) throw std::runtime_error("cannot copy the product");
    return LExe;
  }

  // The folder the wizard is started from, as a downloads folder; with its trailing backslash.
  std::wstring FFolder;
};

}  // namespace

TEST_F(PlantingE2E, APlantedDllLeavesItsMarkerOnceLoaded) {
  const std::vector<std::wstring> LPlanted = PlantedDlls();
  ASSERT_FALSE(LPlanted.empty()) << "no planted DLLs in " << Utf8(E2E_PLANTED_DIR);
  // Under a name of its own: this test program has the real libraries loaded.
  const std::wstring LCopy = FFolder + L"PlantedProbe.dll";
  ASSERT_TRUE(CopyFileW((std::wstring(E2E_PLANTED_DIR) + L"\\" + LPlanted[0]).c_str(), LCopy.c_str(), FALSE));
  TScopedLibrary LLibrary(LoadLibraryW(LCopy.c_str()));
  ASSERT_TRUE(LLibrary) << "error " << GetLastError();
  EXPECT_TRUE(FileExists(LCopy + CMarkerSuffix));
}

TEST_F(PlantingE2E, InstallStartedBesidePlantedSystemLibrariesLoadsNoneOfThem) {
  const std::vector<std::wstring> LPlanted = PlantedDlls();
  ASSERT_FALSE(LPlanted.empty()) << "no planted DLLs in " << Utf8(E2E_PLANTED_DIR);
  const std::wstring LExe = CopyProduct(L"TradewellSetup (1).exe");
  for (const std::wstring& LName : LPlanted)
    ASSERT_TRUE(CopyFileW((std::wstring(E2E_PLANTED_DIR) + L"\\" + LName).c_str(), (FFolder + LName).c_str(), FALSE));
  ASSERT_NO_FATAL_FAILURE(ServePackage());
  TWineDllOverrides LOverrides(L"TradewellSetup (1).exe", LPlanted, L"native,builtin");

  ASSERT_NO_FATAL_FAILURE(StartWizardFrom(LExe));
  ASSERT_NE(nullptr, FWizard->WaitForControl(L"Button", CProceed, CStepMs)) << "no start page";
  // The wizard's window is up: the common controls are loaded, version 6 from
  // the side-by-side store as the manifest asks, and nothing from the folder
  // but the program itself.
  std::vector<std::wstring> LModules = ModulesOf(FWizard->ProcessId());
  ASSERT_FALSE(LModules.empty());
  bool LCommonControls6 = false;
  for (const std::wstring& LModule : LModules) {
    EXPECT_TRUE(!StartsWithText(LModule, FFolder) || SameText(LModule, LExe)) << Utf8(LModule);
    if (EndsWithText(LModule, L"\\comctl32.dll"))
      LCommonControls6 = LModule.find(L"common-controls_6595b64144ccf1df_6.") != std::wstring::npos;
  }
  EXPECT_TRUE(LCommonControls6) << "modules: " << Joined(LModules);

  ASSERT_NO_FATAL_FAILURE(ConsentAndProceed());
  EXPECT_EQ(std::optional<DWORD>(0), FWizard->WaitForExit(CInstallMs));
  EXPECT_TRUE(FileExists(InstalledExe()));
  EXPECT_NE("", FRecord->WaitForLineStartingWith("started 3.0.0 ", CStepMs)) << "the application was not started";
  EXPECT_EQ(std::vector<std::wstring>(), FilesIn(FFolder, std::wstring(L"*") + CMarkerSuffix))
      << "loaded: " << Joined(FilesIn(FFolder, std::wstring(L"*") + CMarkerSuffix));
}

TEST_F(PlantingE2E, AMissingSystemLibraryFailsTheStepThatNeedsItWithItsName) {
  const std::wstring LExe = CopyProduct(L"TradewellSetup (2).exe");
  TWineDllOverrides LOverrides(L"TradewellSetup (2).exe", {L"winhttp.dll"}, L"");
  ASSERT_NO_FATAL_FAILURE(StartWizardFrom(LExe));
  ASSERT_NO_FATAL_FAILURE(ConsentAndProceed());

  TMessageBoxInfo LBox = FWizard->WaitForMessageBox(CStepMs * 3);
  ASSERT_TRUE(LBox) << "no warning; pop-ups: " << Joined(FWizard->PopupTexts());
  EXPECT_TRUE(StartsWithText(LBox.Text, L"The system library WINHTTP.dll could not be loaded. ")) << Utf8(LBox.Text);
  EXPECT_TRUE(EndsWithText(LBox.Text, std::wstring(L"\r\n") + CHint)) << Utf8(LBox.Text);
  ASSERT_TRUE(FWizard->PressMessageBoxButton(LBox, IDOK));
  EXPECT_TRUE(FWizard->IsRunning()) << "the wizard must wait for a new attempt";
  EXPECT_NE(nullptr, FWizard->WaitForControl(L"Button", CProceed, CStepMs));
}
