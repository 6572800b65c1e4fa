// Starting programs and opening addresses with the desktop user's rights, for
// real under Wine: through the desktop's own shell, and with the token of a
// process as the shell window's owner. In the app suite: these tests start
// programs on the shared desktop, set its shell window and change the prefix's
// browser setting, so they run under its desktop lock. Wine has no shell
// window of its own and runs every process with the same token, so which
// token a child gets cannot be seen here.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Q3.Handles.h"
#include "Q3.Registry.h"
#include "Q3.Shell.h"
#include "Q3.SysUtils.h"
#include "Q3.URLManager.h"
#include "TempFolder.h"
#include "uMain.h"

namespace {

constexpr DWORD CWaitMs = 15000;
constexpr wchar_t CBrowserKey[] = L"Software\\Wine\\WineBrowser";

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

// A process that stands in for the desktop shell's one: it exists, with a
// token, and never runs; ended with the object. The token route finds it
// through Locator.
class TShellProcessStandIn {
public:
  TShellProcessStandIn() {
    wchar_t LCommandLine[] = L"C:\\windows\\system32\\notepad.exe";
    STARTUPINFOW LStartup{};
    LStartup.cb = sizeof(LStartup);
    PROCESS_INFORMATION LInfo{};
    if (!CreateProcessW(nullptr, LCommandLine, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &LStartup,
                        &LInfo))
      return;
    FProcess.Reset(LInfo.hProcess);
    FThread.Reset(LInfo.hThread);
    GProcessId = LInfo.dwProcessId;
  }
  ~TShellProcessStandIn() {
    if (FProcess) TerminateProcess(FProcess.Get(), 0);
    GProcessId = 0;
  }
  TShellProcessStandIn(const TShellProcessStandIn&) = delete;
  TShellProcessStandIn& operator=(const TShellProcessStandIn&) = delete;

  static DWORD Locator() { return GProcessId; }

private:
  static inline DWORD GProcessId = 0;
  TScopedKernelHandle FProcess;
  TScopedKernelHandle FThread;
};

// A script that writes, beside itself, its current folder, its first argument
// and its environment; the file appears whole when the script is done.
constexpr char CReportingScript[] =
    "@echo off\r\n"
    "cd > \"%~dp0report.part\"\r\n"
    "echo %~1>> \"%~dp0report.part\"\r\n"
    "set >> \"%~dp0report.part\"\r\n"
    "move \"%~dp0report.part\" \"%~dp0report.txt\" > nul\r\n";

// A folder with the reporting script, and another for the caller's current
// folder while a start is asked for, which the child must not get.
class TReportingChild {
public:
  TReportingChild() : FScript(FFolder.WriteFile(L"report.cmd", CReportingScript)) {}

  const std::wstring& Folder() const { return FFolder.Path(); }
  // The start of the script through cmd.exe, in Folder(), with the argument
  // "two words".
  TUnelevatedStart Start() const {
    return {L"C:\\windows\\system32\\cmd.exe", L"/c " + FScript + L" \"two words\"", Folder()};
  }

  // Runs AAsk with the caller's current folder elsewhere and a variable of
  // the caller's own set.
  template <class F>
  auto AskFromElsewhere(F AAsk) {
    wchar_t LPrevious[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, LPrevious);
    SetCurrentDirectoryW(FCallersFolder.Path().c_str());
    SetEnvironmentVariableW(CCallerVariable, L"1");
    auto LResult = AAsk();
    SetEnvironmentVariableW(CCallerVariable, nullptr);
    SetCurrentDirectoryW(LPrevious);
    return LResult;
  }

  // The report once the script has written it; empty after the wait.
  std::string Report() const {
    const std::wstring LReport = Folder() + L"\\report.txt";
    if (!WaitUntil([&] { return GetFileAttributesW(LReport.c_str()) != INVALID_FILE_ATTRIBUTES; }, CWaitMs)) return {};
    return ReadText(LReport);
  }
  // What the report starts with when the script ran in Folder() with its argument.
  std::string ExpectedStart() const { return std::string(Folder().begin(), Folder().end()) + "\r\ntwo words\r\n"; }

private:
  TTempFolder FFolder;
  TTempFolder FCallersFolder;
  std::wstring FScript;
};

// A top-level window of this process as the desktop's shell window while the
// object lives; none when the desktop has one already (Windows with its shell).
class TOwnShellWindow {
public:
  TOwnShellWindow()
      : FWindow(CreateWindowExW(0, L"STATIC", L"shell", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr)) {
    using TSetShellWindow = BOOL(WINAPI*)(HWND);
    auto LSet = reinterpret_cast<TSetShellWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetShellWindow")));
    FSet = FWindow && !GetShellWindow() && LSet && LSet(FWindow.Get()) && GetShellWindow() == FWindow.Get();
  }
  explicit operator bool() const { return FSet; }
  // The shell window goes with its window.
  void Close() { FWindow.Reset(); }

private:
  TScopedWindow FWindow;
  bool FSet = false;
};

}  // namespace

TEST(StartThroughDesktopShell, TheChildHasTheShellsEnvironmentAndTheFolderItIsGiven) {
  TReportingChild LChild;
  EXPECT_EQ(L"", LChild.AskFromElsewhere([&] { return StartThroughDesktopShell(LChild.Start()); }));
  const std::string LText = LChild.Report();
  ASSERT_NE("", LText) << "the child did not run";
  EXPECT_TRUE(LText.starts_with(LChild.ExpectedStart())) << LText;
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

TEST(DesktopShellProcessId, IsTheProcessThatOwnsTheShellWindow) {
  TOwnShellWindow LShell;
  if (!LShell) GTEST_SKIP() << "the desktop has a shell window of its own";
  EXPECT_EQ(GetCurrentProcessId(), DesktopShellProcessId());
  LShell.Close();
  EXPECT_EQ(0u, DesktopShellProcessId());
}

TEST(StartWithShellProcessToken, TheProgramStartsInTheFolderItIsGivenWithItsParameters) {
  TShellProcessStandIn LShellProcess;
  ASSERT_NE(0u, TShellProcessStandIn::Locator());
  TReportingChild LChild;
  EXPECT_EQ(L"", LChild.AskFromElsewhere(
                     [&] { return StartWithShellProcessToken(LChild.Start(), &TShellProcessStandIn::Locator); }));
  const std::string LText = LChild.Report();
  ASSERT_NE("", LText) << "the child did not run";
  EXPECT_TRUE(LText.starts_with(LChild.ExpectedStart())) << LText;
}

TEST(ShellOpenUnelevated, WithoutTheDesktopShellTheURLHandlerHandsTheAddressToTheBrowser) {
  TBrowserStandIn LBrowser;
  if (!LBrowser.Install()) GTEST_SKIP() << "the browser stand-in needs Wine";
  TShellProcessStandIn LShellProcess;
  const TUnelevatedRoutes LRoutes{[](const TUnelevatedStart&) { return std::wstring(L"no shell here"); },
                                  [](const TUnelevatedStart& AStart) {
                                    return StartWithShellProcessToken(AStart, &TShellProcessStandIn::Locator);
                                  }};
  const std::wstring LUrl = FreshUrl(L"handler") + L"&action=get_last_news";
  EXPECT_TRUE(ShellOpenUnelevated(LUrl, LRoutes));
  EXPECT_TRUE(LBrowser.WaitForOpened(LUrl)) << testing::PrintToString(LBrowser.Opened());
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
      if (std::wstring(LText) != L"<a>Click here to see what's new</a>") return TRUE;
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
