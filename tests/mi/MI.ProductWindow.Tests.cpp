// The close request of an update reaches only the installed product's main
// window: which windows qualify, and where the installed executable is found.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "MI.ProductWindow.h"
#include "Q3.Handles.h"
#include "Q3.Utils.h"

namespace {

// Set in the environment of this test exe when it runs again as the other
// process that owns a window.
constexpr wchar_t CWindowOwnerRole[] = L"TRADEWELL_TEST_WINDOW_OWNER";
// FindOwnerWindow compares this title as well as the process id, so other top-level windows of the
// second process are passed over.
constexpr wchar_t COwnerTitle[] = L"Tradewell window owner";
// Must stay equal to the suite and name of the test below. The second process gets it as its gtest
// filter; a filter that matches no test would never reach RunWindowOwner.
constexpr char COwnerTest[] = "ProductWindowTest.OnlyATopLevelWindowOfAnotherProcessOfTheProductExe";

// With no buffer the call returns the size needed, counting the final zero: 2 for the value "1",
// and 0 when the variable is not set.
bool IsWindowOwnerRole() { return GetEnvironmentVariableW(CWindowOwnerRole, nullptr, 0) != 0; }

// Without a parent the window is created hidden, which is enough here because EnumWindows also
// lists hidden windows. STATIC is a system class, so nothing has to be registered first.
HWND CreateStatic(HWND AParent, const wchar_t* ATitle) {
  return CreateWindowExW(0, L"STATIC", ATitle, AParent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPED, 0, 0, 100, 40,
                         AParent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// The other process's part: a top-level window with a child, until the window
// is closed or a minute has passed.
[[noreturn]] void RunWindowOwner() {
  TScopedWindow LTop(CreateStatic(nullptr, COwnerTitle));
  CreateStatic(LTop.Get(), L"child");
  const ULONGLONG LDeadline = GetTickCount64() + 60000;
  // Default handling of WM_CLOSE destroys the window, which makes IsWindow false and ends the
  // loop. The messages must be dispatched on this thread because it created the window.
  while (IsWindow(LTop.Get()) && GetTickCount64() < LDeadline) {
    // Returns after 100 ms even without a message, so the deadline is still checked when nobody
    // closes the window.
    MsgWaitForMultipleObjectsEx(0, nullptr, 100, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG LMessage;
    while (PeekMessageW(&LMessage, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&LMessage);
  }
  // Ends the process inside the test body, so the second process runs none of the checks that
  // follow there.
  ExitProcess(0);
}

struct TWindowSearch {
  DWORD ProcessId;
  HWND Found;
};

// TRUE continues the enumeration and FALSE stops it at the match. Reading the title of another
// process's window sends it no message, so a busy owner cannot block the search.
BOOL CALLBACK FindOwnerWindow(HWND AWindow, LPARAM AContext) {
  auto* LSearch = reinterpret_cast<TWindowSearch*>(AContext);
  DWORD LProcessId = 0;
  GetWindowThreadProcessId(AWindow, &LProcessId);
  wchar_t LTitle[64] = {};
  GetWindowTextW(AWindow, LTitle, 64);
  if (LProcessId != LSearch->ProcessId || std::wstring(LTitle) != COwnerTitle) return TRUE;
  LSearch->Found = AWindow;
  return FALSE;
}

// This test exe started again as the owner of a top-level window and its child;
// closed (or ended) when the object goes away.
class TWindowOwnerProcess {
public:
  TWindowOwnerProcess() {
    // The quotes keep a path with spaces together as one argument. The text is a local string
    // because CreateProcessW may write into the command line it is given.
    std::wstring LCommandLine = L"\"" + ApplicationExeName() + L"\" --gtest_filter=" +
                                std::wstring(COwnerTest, COwnerTest + sizeof(COwnerTest) - 1);
    STARTUPINFOW LStartup{};
    LStartup.cb = sizeof(LStartup);
    PROCESS_INFORMATION LInfo{};
    // The new process inherits a copy of the environment as it is at the start call. The variable
    // is therefore set just before and removed just after, so that this process does not take the
    // owner's role itself.
    SetEnvironmentVariableW(CWindowOwnerRole, L"1");
    BOOL LStarted = CreateProcessW(nullptr, LCommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &LStartup, &LInfo);
    SetEnvironmentVariableW(CWindowOwnerRole, nullptr);
    if (!LStarted) return;
    FProcess.Reset(LInfo.hProcess);
    TScopedKernelHandle LThread(LInfo.hThread);
    // Generous: a process start under Wine takes about half a second.
    const ULONGLONG LDeadline = GetTickCount64() + 30000;
    // The 20 ms wait in the loop paces the polling and also ends it early when the process has
    // exited. Found is kept from round to round until a child shows up too.
    TWindowSearch LSearch{LInfo.dwProcessId, nullptr};
    // The top window can be found before the owner has created its child.
    while (!(LSearch.Found && GetWindow(LSearch.Found, GW_CHILD)) && GetTickCount64() < LDeadline &&
           WaitForSingleObject(FProcess.Get(), 20) == WAIT_TIMEOUT)
      EnumWindows(&FindOwnerWindow, reinterpret_cast<LPARAM>(&LSearch));
    FTop = LSearch.Found;
    FChild = FTop ? GetWindow(FTop, GW_CHILD) : nullptr;
  }
  // The close message is posted, so this thread does not wait for the owner to handle it. An owner
  // that has not ended within 10 seconds is terminated, so no process outlives the test.
  ~TWindowOwnerProcess() {
    if (!FProcess) return;
    if (FTop) PostMessageW(FTop, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(FProcess.Get(), 10000) != WAIT_OBJECT_0) TerminateProcess(FProcess.Get(), 1);
  }
  // A copy would close and wait for the same process a second time.
  TWindowOwnerProcess(const TWindowOwnerProcess&) = delete;
  TWindowOwnerProcess& operator=(const TWindowOwnerProcess&) = delete;

  HWND Top() const { return FTop; }
  HWND Child() const { return FChild; }

private:
  TScopedKernelHandle FProcess;
  HWND FTop = nullptr;
  HWND FChild = nullptr;
};

// Changes a to z only, for example c to C; accented letters in the path stay as they are.
std::wstring UpperAscii(std::wstring AText) {
  for (wchar_t& LChar : AText)
    if (LChar >= L'a' && LChar <= L'z') LChar = static_cast<wchar_t>(LChar - L'a' + L'A');
  return AText;
}

struct TWindowCase {
  const char* Name;
  HWND Window;
  std::wstring Exe;
  bool Accepted;
};

}  // namespace

TEST(ProductWindowTest, OnlyATopLevelWindowOfAnotherProcessOfTheProductExe) {
  // Has to come first: the second process runs this same test and would otherwise start a third
  // one.
  if (IsWindowOwnerRole()) RunWindowOwner();
  TWindowOwnerProcess LOther;
  ASSERT_NE(nullptr, LOther.Top()) << "the other process shows no window";
  ASSERT_NE(nullptr, LOther.Child());
  TScopedWindow LOwnTop(CreateStatic(nullptr, L"own"));
  // Needs no owner of its own, since Windows destroys a child together with its parent.
  HWND LOwnChild = CreateStatic(LOwnTop.Get(), L"own child");
  // Created and destroyed at once to get a handle value that was valid and no longer is.
  HWND LGone = CreateStatic(nullptr, L"gone");
  DestroyWindow(LGone);

  // The second process runs the same executable, so this process's own path is the right one for
  // its window too.
  const std::wstring LExe = ApplicationExeName();
  const std::wstring LFolder = LExe.substr(0, LExe.find_last_of(L'\\'));
  // The first row is the accepted baseline. The next three keep its window and vary the path; the
  // rest keep the path and vary the window.
  const TWindowCase CCases[] = {
      {"a top-level window of another process of the exe", LOther.Top(), LExe, true},
      {"the same path in other case", LOther.Top(), UpperAscii(LExe), true},
      {"another exe in the same folder", LOther.Top(), LFolder + L"\\PrestaShop_Tradewell.exe", false},
      {"no known exe", LOther.Top(), L"", false},
      {"a child window of that process", LOther.Child(), LExe, false},
      {"a top-level window of this process", LOwnTop.Get(), LExe, false},
      {"a child window of this process", LOwnChild, LExe, false},
      {"a window that is gone", LGone, LExe, false},
      {"no window", nullptr, LExe, false},
      {"every window (HWND_BROADCAST)", HWND_BROADCAST, LExe, false},
  };
  for (const TWindowCase& LCase : CCases)
    EXPECT_EQ(LCase.Accepted, IsProductMainWindow(LCase.Window, LCase.Exe)) << LCase.Name;
}

TEST(ProductWindowTest, TheArgumentIsTheHandlesValue) {
  EXPECT_EQ(nullptr, WindowOfArgument(0));
  EXPECT_EQ(HWND_BROADCAST, WindowOfArgument(65535));
  TScopedWindow LWindow(CreateStatic(nullptr, L"by value"));
  // Windows handles have 32 significant bits, so the trip through int32_t must give back the same
  // window.
  EXPECT_EQ(LWindow.Get(), WindowOfArgument(static_cast<int32_t>(reinterpret_cast<intptr_t>(LWindow.Get()))));
}

// ---------------------------------------------------------------------------
// The installed executable

namespace {

// Uninstall keys of test application ids in one registry view of
// HKEY_LOCAL_MACHINE, deleted afterwards.
class InstalledProductExeTest : public testing::Test {
protected:
  static std::wstring KeyName(const std::wstring& AAppID) {
    return L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + AAppID + L"_is1";
  }
  std::wstring AppID(const wchar_t* AName) const {
    // The process id keeps the keys of two test runs on one machine apart.
    return L"{TradewellTests-" + std::wstring(AName) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"}";
  }
  // The key of AAppID in the view AView (KEY_WOW64_32KEY or KEY_WOW64_64KEY),
  // with the app path APath unless it is null.
  void Install(const std::wstring& AAppID, REGSAM AView, const wchar_t* APath) {
    HKEY LKey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyName(AAppID).c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | AView, nullptr, &LKey, nullptr));
    TScopedRegKey LOwner(LKey);
    // Noted as soon as the key exists, so TearDown deletes it even if writing the value fails.
    FCreated.push_back({AAppID, AView});
    if (!APath) return;
    // The size is in bytes and includes the final zero: a path of 4 characters is stored as 10
    // bytes.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(LKey, L"Inno Setup: App Path", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(APath),
                                            static_cast<DWORD>((wcslen(APath) + 1) * sizeof(wchar_t))));
  }
  void TearDown() override {
    // The deletion has to name the view the key was created in, or it would look in the wrong
    // place.
    for (const auto& [LAppID, LView] : FCreated) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, KeyName(LAppID).c_str(), LView, 0);
  }

  std::vector<std::pair<std::wstring, REGSAM>> FCreated;
};

}  // namespace

TEST_F(InstalledProductExeTest, AppPathOfTheUninstallKeyInThe32BitView) {
  const std::wstring LInstalled = AppID(L"Installed");
  const std::wstring LNoPath = AppID(L"NoPath");
  const std::wstring LOtherView = AppID(L"OtherView");
  Install(LInstalled, KEY_WOW64_32KEY, L"C:\\Program Files (x86)\\Tradewell Test");
  Install(LNoPath, KEY_WOW64_32KEY, nullptr);
  Install(LOtherView, KEY_WOW64_64KEY, L"C:\\Program Files\\Tradewell Test");

  EXPECT_EQ(L"C:\\Program Files (x86)\\Tradewell Test\\PrestaShop_Tradewell.exe",
            InstalledProductExe(LInstalled, L"PrestaShop_Tradewell.exe"));
  EXPECT_EQ(L"", InstalledProductExe(LNoPath, L"PrestaShop_Tradewell.exe"));
  // The key and its path exist, but only in the 64-bit view, so an empty result shows that this
  // view is not consulted.
  EXPECT_EQ(L"", InstalledProductExe(LOtherView, L"PrestaShop_Tradewell.exe"));
  EXPECT_EQ(L"", InstalledProductExe(AppID(L"Missing"), L"PrestaShop_Tradewell.exe"));
}
