// The peers of the wizard's end-to-end runs, on their own: the stand-in
// application and its Inno Setup package behave as the wizard expects of the
// real application, so a failing wizard scenario points at the wizard.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "E2EMachine.h"
#include "E2EScenario.h"
#include "WizardDriver.h"

using namespace E2EMachine;

namespace {

// Milliseconds for a single wait, not for a whole test; CInstallMs likewise covers one package
// run.
constexpr int CWaitMs = 20000;
constexpr int CInstallMs = 120000;

std::wstring StandInExe(const std::wstring& AVersion) {
  return std::wstring(E2E_STANDIN_DIR) + L"\\" + AVersion + L"\\" + CStandInExeName;
}

std::wstring PackageFile(const std::wstring& AVersion) {
  return std::wstring(E2E_PACKAGE_DIR) + L"\\PrestaShop_Tradewell_setup_" + AVersion + L".exe";
}

// Cuts each wide character down to a char, so the result is only right for ASCII text.
std::string Narrow(const std::wstring& AText) { return std::string(AText.begin(), AText.end()); }

// Parses what follows the last space, so "started 3.1.0 412" gives 412. Without a space, rfind's
// npos plus one wraps to 0 and the whole line is parsed; stoul throws when no number is there.
DWORD LastNumber(const std::string& ALine) {
  return static_cast<DWORD>(std::stoul(ALine.substr(ALine.rfind(' ') + 1)));
}

class StandInE2E : public E2EScenario {
protected:
  TWizardDriver& Start(const std::wstring& AExe, const std::wstring& AArguments, const std::wstring& ASetupExe = L"") {
    return StartProcess(AExe, AArguments, ASetupExe);
  }
};

}  // namespace

TEST_F(StandInE2E, RecordsItsStartAndClosesOnlyOnTheExactCloseRequest) {
  TWizardDriver& LStandIn = Start(StandInExe(L"3.0.0"), L"");
  HWND LWindow = LStandIn.WaitForMainWindow(CWaitMs);
  ASSERT_NE(nullptr, LWindow);
  EXPECT_EQ(L"TradewellStandInWindow", TWizardDriver::ClassName(LWindow));
  EXPECT_EQ(L"Tradewell for PrestaShop 3.0.0", TWizardDriver::Text(LWindow));
  EXPECT_EQ("started 3.0.0 " + std::to_string(LStandIn.ProcessId()), FRecord->LineStartingWith("started "));

  PostMessageW(LWindow, WM_USER + 197, 1, 0);
  PostMessageW(LWindow, WM_USER + 197, 0, 1);
  // Posted messages are handled in order: once the window is minimised, both
  // requests with parameters were seen and ignored.
  PostMessageW(LWindow, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(TWizardDriver::WaitFor([&] { return IsIconic(LWindow) != FALSE; }, CWaitMs));
  EXPECT_TRUE(LStandIn.IsRunning());
  EXPECT_EQ("", FRecord->LineStartingWith("closed-by-1221"));

  PostMessageW(LWindow, WM_USER + 197, 0, 0);
  // Waiting for the exit first lets the next line read the record without a wait of its own.
  EXPECT_EQ(std::optional<DWORD>(0), LStandIn.WaitForExit(CWaitMs));
  EXPECT_EQ("closed-by-1221 3.0.0", FRecord->LineStartingWith("closed-by-1221"));
}

TEST_F(StandInE2E, StartUpdateRunsTheSetupWithUpdateArgumentsAndItsWindowHandle) {
  // The 3.1.0 stand-in plays the bootstrapper: its record shows how it was started.
  TWizardDriver& LStandIn =
      Start(StandInExe(L"3.0.0"), L"/start-update http://127.0.0.1:18080/pkg.exe?x=1 3.1.0", StandInExe(L"3.1.0"));
  // The handle is needed below: the launched setup must receive this very window as its last
  // argument.
  HWND LWindow = LStandIn.WaitForMainWindow(CWaitMs);
  ASSERT_NE(nullptr, LWindow);
  std::string LLaunched = FRecord->WaitForLineStartingWith("launched-update ", CWaitMs);
  ASSERT_NE("", LLaunched) << FRecord->LineStartingWith("launch-update-failed");
  AttachProcess(LastNumber(LLaunched));

  std::string LStarted = FRecord->WaitForLineStartingWith("started 3.1.0 ", CWaitMs);
  ASSERT_NE("", LStarted);
  // Equal ids show that the 3.1.0 program that recorded its start is the process the first one
  // launched.
  EXPECT_EQ(LastNumber(LLaunched), LastNumber(LStarted));
  // The whole line is compared, so an extra or missing argument fails too. The handle is expected
  // in decimal: 0x1A2 would read 418.
  std::string LExpected = "command-line " + std::to_string(LastNumber(LLaunched)) + " \"" +
                          Narrow(StandInExe(L"3.1.0")) + "\" /update http://127.0.0.1:18080/pkg.exe?x=1 3.1.0 " +
                          std::to_string(reinterpret_cast<UINT_PTR>(LWindow));
  // The id in the prefix picks the launched process's own line, and the space after it keeps 41
  // from matching 412.
  EXPECT_EQ(LExpected,
            FRecord->WaitForLineStartingWith("command-line " + std::to_string(LastNumber(LLaunched)) + " ", CWaitMs));
}

TEST_F(StandInE2E, PackageInstallsSilentlyAndRegistersItsUninstallKey) {
  // The order matters: 3.1.0 installs over 3.0.0 with no uninstall between them, which the check
  // after the loop relies on.
  for (const wchar_t* LVersion : {L"3.0.0", L"3.1.0"}) {
    ASSERT_TRUE(FileExists(PackageFile(LVersion))) << "the e2e_build_packages test compiles the packages first";
    DWORD LType = 0;
    EXPECT_TRUE(GetBinaryTypeW(PackageFile(LVersion).c_str(), &LType) && LType == SCS_32BIT_BINARY);
    // The switches keep windows and message boxes away, since nobody is there to answer them and a
    // prompt would use up the time limit.
    EXPECT_EQ(std::optional<DWORD>(0),
              RunAndWait(L"\"" + PackageFile(LVersion) + L"\" /VERYSILENT /SUPPRESSMSGBOXES", CInstallMs));
    EXPECT_TRUE(FileExists(InstalledExe()));
    EXPECT_EQ(std::optional<std::wstring>(LVersion), UninstallValue(L"DisplayVersion"));
    std::optional<std::wstring> LAppPath = UninstallValue(L"Inno Setup: App Path");
    ASSERT_TRUE(LAppPath.has_value());
    // Compared without regard to case, as Windows paths are.
    EXPECT_EQ(0, _wcsicmp(InstallFolder().c_str(), LAppPath->c_str())) << Narrow(*LAppPath);
  }
  // The update over the first version replaced the program: it is the new one.
  TWizardDriver& LStandIn = Start(InstalledExe(), L"");
  ASSERT_NE(nullptr, LStandIn.WaitForMainWindow(CWaitMs));
  // Here the program itself reports its version, while the loop saw only that the file exists and
  // what the registry says.
  EXPECT_NE("", FRecord->WaitForLineStartingWith("started 3.1.0 ", CWaitMs));
}
