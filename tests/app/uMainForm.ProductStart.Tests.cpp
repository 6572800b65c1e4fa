// The wizard's last step: the installed product is handed to the routes to the
// desktop user's rights, with its own folder as the current folder. The
// routes are fakes here; the app suite's shell tests start programs for real.
// The product's uninstall key is the real one: the suite runs under the
// desktop lock, which the end-to-end installs share, and the key comes back
// as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "MI.Environment.h"
#include "Q3.Handles.h"
#include "Q3.Registry.h"
#include "Q3.Shell.h"
#include "TempFolder.h"
#include "uMain.h"

namespace {

constexpr wchar_t CAppPath[] = L"Inno Setup: App Path";

// The product's uninstall key in the 32-bit view with the app path AFolder
// while the object lives; the key or its value as they were afterwards.
class TInstalledProductKey {
public:
  explicit TInstalledProductKey(const std::wstring& AFolder)
      : FKeyName(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + MIEnvironment().InnoSetupAppID() +
                 L"_is1"),
        FPrevious(ReadRegistryString(HKEY_LOCAL_MACHINE, FKeyName, CAppPath, KEY_READ | KEY_WOW64_32KEY)) {
    HKEY LKey = nullptr;
    DWORD LDisposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, FKeyName.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                        &LKey, &LDisposition) != ERROR_SUCCESS)
      return;
    FKey.Reset(LKey);
    FCreated = LDisposition == REG_CREATED_NEW_KEY;
    FWritten = Write(AFolder);
  }
  ~TInstalledProductKey() {
    if (FCreated) {
      FKey.Reset();
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, FKeyName.c_str(), KEY_WOW64_32KEY, 0);
    } else if (FPrevious) {
      Write(*FPrevious);
    } else if (FKey) {
      RegDeleteValueW(FKey.Get(), CAppPath);
    }
  }
  TInstalledProductKey(const TInstalledProductKey&) = delete;
  TInstalledProductKey& operator=(const TInstalledProductKey&) = delete;

  explicit operator bool() const { return FWritten; }

private:
  bool Write(const std::wstring& AFolder) {
    return RegSetValueExW(FKey.Get(), CAppPath, 0, REG_SZ, reinterpret_cast<const BYTE*>(AFolder.c_str()),
                          static_cast<DWORD>((AFolder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }

  std::wstring FKeyName;
  std::optional<std::wstring> FPrevious;
  TScopedRegKey FKey;
  bool FCreated = false;
  bool FWritten = false;
};

// The starts handed to the desktop's shell, which takes each one; the token
// route must not be asked then.
struct TRecordedStarts {
  std::vector<TUnelevatedStart> Shell;
  int TokenAsked = 0;
  TUnelevatedRoutes Routes{[this](const TUnelevatedStart& AStart) {
                             Shell.push_back(AStart);
                             return std::wstring();
                           },
                           [this](const TUnelevatedStart&) {
                             ++TokenAsked;
                             return std::wstring();
                           }};
};

}  // namespace

TEST(StartInstalledProduct, TheInstalledExecutableStartsInItsOwnFolderWithTheDesktopUsersRights) {
  InitializeProgram();
  TTempFolder LFolder;
  TInstalledProductKey LKey(LFolder.Path());
  ASSERT_TRUE(LKey) << "the uninstall key cannot be written";
  TfmMain LForm;

  TRecordedStarts LMissing;
  LForm.StartInstalledProduct(LMissing.Routes);
  EXPECT_TRUE(LMissing.Shell.empty()) << "started a product that is not there";
  EXPECT_EQ(0, LMissing.TokenAsked);

  const std::wstring LExe = LFolder.WriteFile(L"PrestaShop_Tradewell.exe", "MZ");
  TRecordedStarts LInstalled;
  LForm.StartInstalledProduct(LInstalled.Routes);
  ASSERT_EQ(1u, LInstalled.Shell.size());
  EXPECT_EQ(LExe, LInstalled.Shell[0].File);
  EXPECT_EQ(L"", LInstalled.Shell[0].Parameters);
  EXPECT_EQ(LFolder.Path(), LInstalled.Shell[0].Folder);
  EXPECT_EQ(0, LInstalled.TokenAsked);
}
