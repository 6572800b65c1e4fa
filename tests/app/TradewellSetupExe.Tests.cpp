// The built product: what Windows sees of the file before and when it runs it.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Q3.Handles.h"
#include "Q3.Utils.h"
#include "TestNet.h"
#include "TestTree.h"
#include "TradewellSettings.h"

namespace {

using ProductImage = TProductImageTest;

// EnumWindows hands its callback just one LPARAM, so the process to look for and the window found
// travel together through a pointer to this struct.
struct TWindowSearch {
  DWORD ProcessId;
  HWND Found = nullptr;
};

// The visible wizard form of the process.
BOOL CALLBACK FindWizardWindow(HWND AWnd, LPARAM AData) {
  auto* LSearch = reinterpret_cast<TWindowSearch*>(AData);
  DWORD LOwner = 0;
  GetWindowThreadProcessId(AWnd, &LOwner);
  wchar_t LClass[32] = {};
  GetClassNameW(AWnd, LClass, 32);
  // GetClassNameW cuts a longer name to 31 characters, which then cannot equal L"TfmMain". The
  // visibility test makes the search wait until the form is really shown, not merely created.
  if (LOwner == LSearch->ProcessId && IsWindowVisible(AWnd) && std::wstring(LClass) == L"TfmMain") LSearch->Found = AWnd;
  // FALSE ends the enumeration, so the first match is kept. With no match, Found stays null and
  // the same object can serve the next EnumWindows call.
  return LSearch->Found == nullptr;
}

}  // namespace

TEST_F(ProductImage, IsA32BitGuiProgramImportingOnlySystemLibraries) {
  EXPECT_EQ(IMAGE_FILE_MACHINE_I386, FHeaders->FileHeader.Machine);
  EXPECT_EQ(IMAGE_NT_OPTIONAL_HDR32_MAGIC, FHeaders->OptionalHeader.Magic);
  EXPECT_EQ(IMAGE_SUBSYSTEM_WINDOWS_GUI, FHeaders->OptionalHeader.Subsystem);

  const IMAGE_DATA_DIRECTORY& LImports = FHeaders->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ASSERT_NE(0u, LImports.VirtualAddress);
  const std::set<std::string> LSystem = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
                                         "ole32.dll", "oleaut32.dll", "comctl32.dll", "version.dll", "msvcrt.dll",
                                         "winhttp.dll", "shlwapi.dll", "bcrypt.dll", "crypt32.dll",
                                         "windowscodecs.dll", "msimg32.dll", "ws2_32.dll"};
  // A descriptor with a zero Name ends the import table. The addresses in it are relative to the
  // image base, so adding them to FBase needs the file mapped as an image, not read as flat bytes.
  for (auto* LEntry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(FBase + LImports.VirtualAddress); LEntry->Name;
       ++LEntry) {
    std::string LName = reinterpret_cast<const char*>(FBase + LEntry->Name);
    // DLL names are compared without regard to case. The step through unsigned char is needed
    // because tolower is undefined for negative char values.
    for (char& LChar : LName) LChar = static_cast<char>(tolower(static_cast<unsigned char>(LChar)));
    EXPECT_TRUE(LSystem.count(LName)) << LName << " is not a Windows system library";
  }
}

TEST_F(ProductImage, ManifestAsksForAdministratorAndCommonControls6) {
  HRSRC LInfo = FindResourceW(FModule.Get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(nullptr, LInfo);
  // Resource data has no terminating null, so the string below takes its length from
  // SizeofResource.
  const char* LData = static_cast<const char*>(LockResource(LoadResource(FModule.Get(), LInfo)));
  std::string LManifest(LData, SizeofResource(FModule.Get(), LInfo));
  for (const char* LPart : {R"(level="requireAdministrator")", R"(name="TradewellSetup.exe")",
                            R"(processorArchitecture="x86")", "<description>Tradewell Setup</description>",
                            R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
                            "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
    EXPECT_NE(std::string::npos, LManifest.find(LPart)) << LPart;
  // The closing quote is part of the search, so version 1.2 would not match a manifest that says
  // 1.2.3.
  const std::string LIdentity = R"(name="TradewellSetup.exe" version=")" + Narrow(TRADEWELL_VERSION) + "\"";
  EXPECT_NE(std::string::npos, LManifest.find(LIdentity)) << LIdentity;
}

// The build's version, in the string table and in the numbers Windows compares.
TEST(ProductFile, CarriesTheVersionOfTheBuild) {
  EXPECT_EQ(TRADEWELL_VERSION, GetFileVersionText(ProductExe(), false));
  EXPECT_EQ(TRADEWELL_VERSION, VersionToStr(GetFileVersionNumber(ProductExe())));
}

TEST(ProductFile, StartsUnderWineAndOpensTheWizard) {
  // CreateProcessW may write to its command line, hence the modifiable string. The quotes keep a
  // path with blanks in one argument.
  std::wstring LCommand = L"\"" + ProductExe() + L"\"";
  STARTUPINFOW LStartup{};
  LStartup.cb = sizeof(LStartup);
  PROCESS_INFORMATION LProcess{};
  ASSERT_TRUE(CreateProcessW(nullptr, LCommand.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &LStartup, &LProcess));
  TScopedKernelHandle LProcessHandle(LProcess.hProcess), LThreadHandle(LProcess.hThread);
  TWindowSearch LSearch{LProcess.dwProcessId};
  // The unsigned subtraction stays right when GetTickCount wraps to zero. Each round waits 50 ms
  // on the process, which both paces the search and ends it early if the program exits.
  for (DWORD LStart = GetTickCount(); !LSearch.Found && GetTickCount() - LStart < 60000;) {
    if (WaitForSingleObject(LProcessHandle.Get(), 50) == WAIT_OBJECT_0) break;
    EnumWindows(&FindWizardWindow, reinterpret_cast<LPARAM>(&LSearch));
  }
  wchar_t LTitle[128] = {};
  // The title must be read before the process ends, because its window goes with it. The
  // assertions come after TerminateProcess, so a failure leaves no wizard running.
  if (LSearch.Found) GetWindowTextW(LSearch.Found, LTitle, 128);
  TerminateProcess(LProcessHandle.Get(), 0);
  WaitForSingleObject(LProcessHandle.Get(), 10000);
  ASSERT_NE(nullptr, LSearch.Found) << "no wizard window";
  EXPECT_STREQ(L"Tradewell for PrestaShop Installation", LTitle);
}
