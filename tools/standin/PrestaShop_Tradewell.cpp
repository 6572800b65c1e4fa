// Stand-in for the installed Tradewell for PrestaShop in end-to-end runs: a main
// window that the wizard can ask to close (message 1221), a record of what
// happened for the test to read, and the application's way of starting an update.
//
// Record file (StandInRecord.h): TRADEWELL_STANDIN_LOG, from the environment or
// HKCU\Software\TradewellStandIn, one line per event:
//   started <version> <pid>
//   command-line <pid> <the command line as the process received it>
//   launched-update <pid of the bootstrapper>
//   launch-update-failed <error code>
//   closed-by-1221 <version>
//
// Command line: nothing, or `/start-update <url> <version>`, which starts
// "<TRADEWELL_SETUP_EXE>" /update <url> <version> <main window handle> once the
// main window exists.

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "Q3.Handles.h"
#include "StandInRecord.h"

#ifndef TRADEWELL_STANDIN_VERSION
#error "TRADEWELL_STANDIN_VERSION must name the version this build stands in for"
#endif

namespace {

constexpr wchar_t CVersion[] = L"" TRADEWELL_STANDIN_VERSION;
constexpr wchar_t CWindowClass[] = L"TradewellStandInWindow";
// The wizard's close request before an update (WM_USER + 197).
constexpr UINT CCloseRequest = WM_USER + 197;
// Posted to itself so the update starts from the running message loop.
constexpr UINT CStartUpdate = WM_APP + 1;

// What the command line asked for; owned by wWinMain, reached by the window
// through its user data; interface thread only.
struct TStandInState {
  std::wstring UpdateUrl;
  std::wstring UpdateVersion;
  bool StartUpdate = false;
};

using StandInRecord::Record;

// An argument as the Windows command-line rules read it back: quoted when it is
// empty or holds blanks (the addresses used here carry no quotes).
std::wstring QuotedArgument(const std::wstring& AText) {
  if (!AText.empty() && AText.find_first_of(L" \t") == std::wstring::npos) return AText;
  return L"\"" + AText + L"\"";
}

// Starts the bootstrapper in update mode for AWindow and records the outcome.
void StartUpdate(HWND AWindow, const TStandInState& AState) {
  std::wstring LSetup = StandInRecord::SettingValue(L"TRADEWELL_SETUP_EXE");
  std::wstring LCommandLine = L"\"" + LSetup + L"\" /update " + QuotedArgument(AState.UpdateUrl) + L" " +
                              QuotedArgument(AState.UpdateVersion) + L" " +
                              std::to_wstring(static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(AWindow)));
  STARTUPINFOW LStartup{};
  LStartup.cb = sizeof(LStartup);
  PROCESS_INFORMATION LProcess{};
  if (LSetup.empty() || !CreateProcessW(nullptr, LCommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &LStartup, &LProcess)) {
    Record(L"launch-update-failed " + std::to_wstring(LSetup.empty() ? ERROR_FILE_NOT_FOUND : GetLastError()));
    return;
  }
  TScopedKernelHandle LProcessHandle(LProcess.hProcess);
  TScopedKernelHandle LThreadHandle(LProcess.hThread);
  Record(L"launched-update " + std::to_wstring(LProcess.dwProcessId));
}

LRESULT CALLBACK WindowProc(HWND AWindow, UINT AMessage, WPARAM AWParam, LPARAM ALParam) {
  switch (AMessage) {
    case CCloseRequest:
      // Only the wizard's exact request closes the application.
      if (AWParam == 0 && ALParam == 0) {
        Record(std::wstring(L"closed-by-1221 ") + CVersion);
        DestroyWindow(AWindow);
      }
      return 0;
    case CStartUpdate:
      StartUpdate(AWindow, *reinterpret_cast<const TStandInState*>(GetWindowLongPtrW(AWindow, GWLP_USERDATA)));
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(AWindow, AMessage, AWParam, ALParam);
  }
}

TStandInState ReadCommandLine() {
  TStandInState LState;
  int LCount = 0;
  LPWSTR* LArguments = CommandLineToArgvW(GetCommandLineW(), &LCount);
  if (!LArguments) return LState;
  std::vector<std::wstring> LList(LArguments, LArguments + LCount);
  LocalFree(LArguments);
  if (LList.size() >= 4 && CompareStringOrdinal(LList[1].c_str(), -1, L"/start-update", -1, TRUE) == CSTR_EQUAL) {
    LState.StartUpdate = true;
    LState.UpdateUrl = LList[2];
    LState.UpdateVersion = LList[3];
  }
  return LState;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE AInstance, HINSTANCE, PWSTR, int AShow) {
  Record(std::wstring(L"started ") + CVersion + L" " + std::to_wstring(GetCurrentProcessId()));
  Record(L"command-line " + std::to_wstring(GetCurrentProcessId()) + L" " + GetCommandLineW());
  TStandInState LState = ReadCommandLine();

  WNDCLASSEXW LClass{};
  LClass.cbSize = sizeof(LClass);
  LClass.lpfnWndProc = WindowProc;
  LClass.hInstance = AInstance;
  LClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  LClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  LClass.lpszClassName = CWindowClass;
  if (!RegisterClassExW(&LClass)) return 1;

  std::wstring LTitle = std::wstring(L"Tradewell for PrestaShop ") + CVersion;
  HWND LWindow = CreateWindowExW(0, CWindowClass, LTitle.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                 480, 240, nullptr, nullptr, AInstance, nullptr);
  if (!LWindow) return 1;
  SetWindowLongPtrW(LWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&LState));
  ShowWindow(LWindow, AShow);
  UpdateWindow(LWindow);
  if (LState.StartUpdate) PostMessageW(LWindow, CStartUpdate, 0, 0);

  MSG LMessage;
  while (GetMessageW(&LMessage, nullptr, 0, 0) > 0) {
    TranslateMessage(&LMessage);
    DispatchMessageW(&LMessage);
  }
  return 0;
}
