// Starting programs and opening addresses through the desktop's own shell, and
// the way back to the caller's own start when there is none. In the app suite:
// these tests start programs on the shared desktop and change the prefix's
// browser setting, so they run under its desktop lock.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildChecks.h"
#include "Q3.ComObj.h"
#include "Q3.Handles.h"
#include "Q3.Logs.h"
#include "Q3.Registry.h"
#include "Q3.Services.h"
#include "Q3.Shell.h"
#include "Q3.SysUtils.h"
#include "Q3.URLManager.h"
#include "RecordingLogService.h"
#include "TempFolder.h"
#include "uMain.h"

namespace {

constexpr DWORD CWaitMs = 15000;
constexpr wchar_t CBrowserKey[] = L"Software\\Wine\\WineBrowser";
constexpr wchar_t CFallbackLine[] = L"it starts with the setup's rights";

// The bytes of a file that another process may still be writing; empty when
// there is none yet.
std::string ReadText(const std::wstring& APath) {
  TScopedFileHandle LFile(CreateFileW(APath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string LText;
  char LBuffer[4096];
  DWORD LRead = 0;
  while (LFile && ReadFile(LFile.Get(), LBuffer, sizeof(LBuffer), &LRead, nullptr) && LRead > 0) LText.append(LBuffer, LRead);
  return LText;
}

// Polls until APredicate holds; false after ATimeoutMs. The events waited for
// happen in other processes.
template <class P>
bool WaitUntil(P APredicate, DWORD ATimeoutMs) {
  for (DWORD LStart = GetTickCount(); !APredicate(); Sleep(50))
    if (GetTickCount() - LStart > ATimeoutMs) return false;
  return true;
}

// The host's path of a file of the prefix; nothing when not run by Wine.
std::optional<std::string> HostPath(const std::wstring& APath) {
  using TUnixFileName = char*(CDECL*)(const wchar_t*);
  FARPROC LProc = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  if (!LProc) return std::nullopt;
  char* LName = reinterpret_cast<TUnixFileName>(reinterpret_cast<void*>(LProc))(APath.c_str());
  if (!LName) return std::nullopt;
  std::string LResult = LName;
  HeapFree(GetProcessHeap(), 0, LName);
  return LResult;
}

// The browser that Wine's winebrowser hands web addresses to: a host shell
// command that appends each address it gets, one a line, to a file of its own.
// Set in the prefix for the object's life; the setting found before comes back.
class TBrowserStandIn {
public:
  TBrowserStandIn() : FOpened(FFolder.Path() + L"\\opened.txt"), FPrevious(ReadBrowsers()) {}
  ~TBrowserStandIn() {
    if (!FInstalled) return;
    if (FPrevious) WriteBrowsers(*FPrevious);
    else RegDeleteKeyValueW(HKEY_CURRENT_USER, CBrowserKey, L"Browsers");
  }
  TBrowserStandIn(const TBrowserStandIn&) = delete;
  TBrowserStandIn& operator=(const TBrowserStandIn&) = delete;

  // False when the tests do not run under Wine, which has the only such setting.
  bool Install() {
    std::optional<std::string> LHostFile = HostPath(FOpened);
    if (!LHostFile) return false;
    // winebrowser splits the setting as a command line and adds the address
    // as the last argument, which "sh -c" names $0.
    FInstalled = true;
    WriteBrowsers(L"/bin/sh -c \"printf '%s\\n' \\\"$0\\\" >>'" + std::wstring(LHostFile->begin(), LHostFile->end()) +
                  L"'\"");
    return true;
  }

  // The addresses opened so far, in order.
  std::vector<std::string> Opened() const {
    std::vector<std::string> LLines;
    std::string LText = ReadText(FOpened);
    for (size_t LStart = 0, LEnd; (LEnd = LText.find('\n', LStart)) != std::string::npos; LStart = LEnd + 1)
      LLines.push_back(LText.substr(LStart, LEnd - LStart));
    return LLines;
  }

  bool WaitForOpened(const std::wstring& AUrl) const {
    const std::string LUrl(AUrl.begin(), AUrl.end());
    return WaitUntil([&] { return Opened() == std::vector<std::string>{LUrl}; }, CWaitMs);
  }

private:
  static std::optional<std::wstring> ReadBrowsers() {
    return ReadRegistryString(HKEY_CURRENT_USER, CBrowserKey, L"Browsers");
  }
  static void WriteBrowsers(const std::wstring& AValue) {
    RegSetKeyValueW(HKEY_CURRENT_USER, CBrowserKey, L"Browsers", REG_SZ, AValue.c_str(),
                    static_cast<DWORD>((AValue.size() + 1) * sizeof(wchar_t)));
  }

  TTempFolder FFolder;
  std::wstring FOpened;
  std::optional<std::wstring> FPrevious;
  bool FInstalled = false;
};

// A web address no earlier run has opened.
std::wstring FreshUrl(const wchar_t* APath) {
  return L"http://127.0.0.1:1/" + std::wstring(APath) + L"?run=" + std::to_wstring(GetTickCount()) +
         L"&pid=" + std::to_wstring(GetCurrentProcessId());
}

// A variable of this process that its own children inherit and the desktop
// shell's children do not.
constexpr wchar_t CCallerVariable[] = L"TRADEWELL_SHELL_TEST_CALLER";

// Locators of a desktop that cannot take the start, with the reason the log names.
TComPtr<IShellDispatch2> NoShellWindow() { return nullptr; }
TComPtr<IShellDispatch2> ComFails() { throw EOleSysError(CO_E_SERVER_EXEC_FAILURE, L"ShellWindows"); }

struct TNoShellCase {
  TDesktopShellLocator Locator;
  const wchar_t* Reason;
};
const TNoShellCase CNoShellCases[] = {
    {&NoShellWindow, L"the desktop has no shell window"},
    {&ComFails, L"ShellWindows: "},
};

// The log lines of a death test's child; registered first, so the facade keeps it.
TRecordingLogService& ChildLog() {
  auto* LService = new TRecordingLogService;
  LService->AddRef();
  TQ3Services::Add(ILoggingService::Guid, LService);
  return *LService;
}

// A script that writes, beside itself, its current folder, its first argument
// and its environment; the file appears whole when the script is done.
constexpr char CReportingScript[] =
    "@echo off\r\n"
    "cd > \"%~dp0report.part\"\r\n"
    "echo %~1>> \"%~dp0report.part\"\r\n"
    "set >> \"%~dp0report.part\"\r\n"
    "move \"%~dp0report.part\" \"%~dp0report.txt\" > nul\r\n";

}  // namespace

TEST(ShellExecuteUnelevated, TheDesktopShellStartsTheChildWithItsOwnEnvironmentInTheCallersFolder) {
  TTempFolder LFolder;
  const std::wstring LScript = LFolder.WriteFile(L"report.cmd", CReportingScript);
  const std::wstring LReport = LFolder.Path() + L"\\report.txt";
  wchar_t LPrevious[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, LPrevious);
  SetEnvironmentVariableW(CCallerVariable, L"1");
  SetCurrentDirectoryW(LFolder.Path().c_str());
  bool LOwnStart = false;
  const bool LTaken = ShellExecuteUnelevated(L"C:\\windows\\system32\\cmd.exe", L"/c " + LScript + L" \"two words\"",
                                             [&] { LOwnStart = true; });
  SetCurrentDirectoryW(LPrevious);
  SetEnvironmentVariableW(CCallerVariable, nullptr);
  EXPECT_TRUE(LTaken);
  EXPECT_FALSE(LOwnStart);
  ASSERT_TRUE(WaitUntil([&] { return GetFileAttributesW(LReport.c_str()) != INVALID_FILE_ATTRIBUTES; }, CWaitMs))
      << "the child did not run";
  const std::string LText = ReadText(LReport);
  const std::string LFolderText(LFolder.Path().begin(), LFolder.Path().end());
  EXPECT_TRUE(LText.starts_with(LFolderText + "\r\ntwo words\r\n")) << LText;
  EXPECT_NE(std::string::npos, LText.find("\r\nPATH=")) << LText;
  EXPECT_EQ(std::string::npos, LText.find("TRADEWELL_SHELL_TEST_CALLER")) << "the caller's environment was inherited";
}

TEST(ShellOpenUnelevated, TheAddressReachesTheBrowserThroughTheDesktopShell) {
  TBrowserStandIn LBrowser;
  if (!LBrowser.Install()) GTEST_SKIP() << "the browser stand-in needs Wine";
  const std::wstring LUrl = FreshUrl(L"news");
  EXPECT_TRUE(ShellOpenUnelevated(LUrl));
  EXPECT_TRUE(LBrowser.WaitForOpened(LUrl)) << testing::PrintToString(LBrowser.Opened());
}

TEST(ShellOpenUnelevated, EmptyTargetIsRefusedWithoutAnyShell) {
  static bool LAsked = false;
  EXPECT_FALSE(ShellOpenUnelevated(L"", [] {
    LAsked = true;
    return TComPtr<IShellDispatch2>();
  }));
  EXPECT_FALSE(LAsked);
}

// In processes of their own: the log facade keeps the first service it finds.
TEST(ShellExecuteUnelevatedDeathTest, WithoutADesktopShellTheCallerStartsTheChildAndTheLogSaysSo) {
  EXPECT_EXIT(
      {
        TRecordingLogService& LLog = ChildLog();
        TChildChecks LChecks;
        for (const TNoShellCase& LCase : CNoShellCases) {
          LLog.Clear();
          int LOwnStarts = 0;
          const bool LTaken =
              ShellExecuteUnelevated(L"C:\\Apps\\Product.exe", L"/x", [&] { ++LOwnStarts; }, LCase.Locator);
          auto LLines = LLog.Lines();
          for (const auto& LLine : LLines) fprintf(stderr, "line: %ls\n", LLine.first.c_str());
          LChecks.Expect(!LTaken, LCase.Reason);
          LChecks.Expect(LOwnStarts == 1, LCase.Reason);
          if (LChecks.Expect(LLines.size() == 1, LCase.Reason)) {
            const std::wstring& LText = LLines[0].first;
            LChecks.Expect(LText.rfind(L"The desktop's shell cannot start C:\\Apps\\Product.exe (", 0) == 0 &&
                               LText.find(LCase.Reason) != std::wstring::npos &&
                               LText.ends_with(std::wstring(L"): ") + CFallbackLine),
                           LCase.Reason);
            LChecks.Expect(LLines[0].second == Log::LevelWarning, LCase.Reason);
          }
        }
        ExitProcess(LChecks.ExitCode());
      },
      testing::ExitedWithCode(0), "");
}

TEST(ShellOpenUnelevatedDeathTest, WithoutADesktopShellTheCallerOpensTheAddressAndTheLogSaysSo) {
  EXPECT_EXIT(
      {
        TRecordingLogService& LLog = ChildLog();
        TChildChecks LChecks;
        {
          // Ends before ExitProcess, which runs no destructor: the setting comes back.
          TBrowserStandIn LBrowser;
          LChecks.Expect(LBrowser.Install(), "the browser stand-in is set");
          const std::wstring LUrl = FreshUrl(L"fallback");
          LChecks.Expect(ShellOpenUnelevated(LUrl, &NoShellWindow), "the caller's shell took the address");
          LChecks.Expect(LBrowser.WaitForOpened(LUrl), "the browser got the address");
          auto LLines = LLog.Lines();
          LChecks.Expect(LLines.size() == 1 && LLines[0].first.find(LUrl) != std::wstring::npos &&
                             LLines[0].first.ends_with(CFallbackLine),
                         "one log line names the address and the rights");
        }
        ExitProcess(LChecks.ExitCode());
      },
      testing::ExitedWithCode(0), "");
}

TEST(ReleaseNotesLink, OpensTheNewsAddressInTheBrowser) {
  InitializeProgram();
  TBrowserStandIn LBrowser;
  if (!LBrowser.Install()) GTEST_SKIP() << "the browser stand-in needs Wine";
  auto LForm = std::make_unique<TfmMain>();
  LForm->Create(TMICommandLine::FromCommandLine(L"TradewellSetup.exe /update http://127.0.0.1:1/p.exe 3.1.0 0"));
  LForm->Show();
  struct TSearch {
    HWND Found = nullptr;
    static BOOL CALLBACK Visit(HWND AWnd, LPARAM AData) {
      wchar_t LText[64] = {};
      GetWindowTextW(AWnd, LText, 64);
      if (std::wstring(LText) != L"Click here to see what's new") return TRUE;
      reinterpret_cast<TSearch*>(AData)->Found = AWnd;
      return FALSE;
    }
  } LSearch;
  EnumChildWindows(LForm->Handle(), &TSearch::Visit, reinterpret_cast<LPARAM>(&LSearch));
  ASSERT_NE(nullptr, LSearch.Found);
  ASSERT_TRUE(IsWindowVisible(LSearch.Found));
  SendMessageW(LSearch.Found, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(LSearch.Found, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(LBrowser.WaitForOpened(TURLManager::BuildURL(raGetLastNews)))
      << testing::PrintToString(LBrowser.Opened());
}
