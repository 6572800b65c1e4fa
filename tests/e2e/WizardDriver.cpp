#include "WizardDriver.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cwctype>
#include <stdexcept>
#include <thread>

#include "Q3.Handles.h"

namespace {

constexpr UINT CSendTimeoutMs = 2000;
// Static control that holds a message box's text.
constexpr int CMessageBoxTextId = 0xFFFF;

bool SameText(const std::wstring& A, const std::wstring& B) {
  return CompareStringOrdinal(A.c_str(), static_cast<int>(A.size()), B.c_str(), static_cast<int>(B.size()), TRUE) ==
         CSTR_EQUAL;
}

std::wstring Upper(std::wstring AText) {
  for (wchar_t& LChar : AText) LChar = static_cast<wchar_t>(std::towupper(LChar));
  return AText;
}

// A CreateProcessW environment block: the current variables with AOverrides
// replacing (or adding) theirs, sorted by name as Windows expects.
std::wstring EnvironmentBlock(const TEnvironmentOverrides& AOverrides) {
  std::vector<std::wstring> LVariables;
  if (wchar_t* LStrings = GetEnvironmentStringsW()) {
    for (const wchar_t* LEntry = LStrings; *LEntry; LEntry += wcslen(LEntry) + 1) LVariables.emplace_back(LEntry);
    FreeEnvironmentStringsW(LStrings);
  }
  // Names start after position 0 so that "=C:=C:\" entries keep their leading "=".
  auto LNameOf = [](const std::wstring& AEntry) { return AEntry.substr(0, AEntry.find(L'=', 1)); };
  for (const auto& [LName, LValue] : AOverrides) {
    LVariables.erase(std::remove_if(LVariables.begin(), LVariables.end(),
                                    [&](const std::wstring& LEntry) { return SameText(LNameOf(LEntry), LName); }),
                     LVariables.end());
    LVariables.push_back(LName + L"=" + LValue);
  }
  std::sort(LVariables.begin(), LVariables.end(),
            [&](const std::wstring& L, const std::wstring& R) { return Upper(LNameOf(L)) < Upper(LNameOf(R)); });
  std::wstring LBlock;
  for (const std::wstring& LEntry : LVariables) {
    LBlock += LEntry;
    LBlock.push_back(L'\0');
  }
  LBlock.push_back(L'\0');
  return LBlock;
}

struct TEnumWindowsContext {
  DWORD ProcessId;
  std::vector<HWND> Windows;
};

BOOL CALLBACK CollectTopLevel(HWND AWindow, LPARAM AContext) {
  auto* LContext = reinterpret_cast<TEnumWindowsContext*>(AContext);
  DWORD LProcessId = 0;
  GetWindowThreadProcessId(AWindow, &LProcessId);
  if (LProcessId == LContext->ProcessId && IsWindowVisible(AWindow)) LContext->Windows.push_back(AWindow);
  return TRUE;
}

BOOL CALLBACK CollectChild(HWND AWindow, LPARAM AContext) {
  reinterpret_cast<std::vector<HWND>*>(AContext)->push_back(AWindow);
  return TRUE;
}

std::vector<HWND> Descendants(HWND AParent) {
  std::vector<HWND> LResult;
  if (AParent) EnumChildWindows(AParent, &CollectChild, reinterpret_cast<LPARAM>(&LResult));
  return LResult;
}

bool IsCheckBox(HWND AWindow) {
  if (!SameText(TWizardDriver::ClassName(AWindow), L"Button")) return false;
  LONG LType = GetWindowLongW(AWindow, GWL_STYLE) & BS_TYPEMASK;
  return LType == BS_CHECKBOX || LType == BS_AUTOCHECKBOX || LType == BS_3STATE || LType == BS_AUTO3STATE;
}

int VerticalMiddle(HWND AWindow) {
  RECT LRect{};
  GetWindowRect(AWindow, &LRect);
  return (LRect.top + LRect.bottom) / 2;
}

}  // namespace

TWizardDriver::TWizardDriver(TScopedKernelHandle AProcess, DWORD AProcessId) noexcept
    : FProcess(std::move(AProcess)), FProcessId(AProcessId) {}

TWizardDriver::~TWizardDriver() { Terminate(); }

TWizardDriver TWizardDriver::Start(const std::wstring& AExe, const std::wstring& AArguments,
                                   const TEnvironmentOverrides& AEnvironment) {
  std::wstring LCommandLine = L"\"" + AExe + L"\"";
  if (!AArguments.empty()) LCommandLine += L" " + AArguments;
  std::wstring LEnvironment = EnvironmentBlock(AEnvironment);
  STARTUPINFOW LStartup{};
  LStartup.cb = sizeof(LStartup);
  PROCESS_INFORMATION LInfo{};
  if (!CreateProcessW(nullptr, LCommandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      LEnvironment.data(), nullptr, &LStartup, &LInfo))
    throw std::runtime_error("CreateProcessW failed with error " + std::to_string(GetLastError()));
  TScopedKernelHandle LThread(LInfo.hThread);
  return TWizardDriver(TScopedKernelHandle(LInfo.hProcess), LInfo.dwProcessId);
}

TWizardDriver TWizardDriver::Attach(DWORD AProcessId) {
  TScopedKernelHandle LProcess(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, AProcessId));
  if (!LProcess)
    throw std::runtime_error("OpenProcess(" + std::to_string(AProcessId) + ") failed with error " +
                             std::to_string(GetLastError()));
  return TWizardDriver(std::move(LProcess), AProcessId);
}

bool TWizardDriver::IsRunning() const { return FProcess && WaitForSingleObject(FProcess.Get(), 0) == WAIT_TIMEOUT; }

std::optional<DWORD> TWizardDriver::WaitForExit(int ATimeoutMs) const {
  if (!FProcess || WaitForSingleObject(FProcess.Get(), static_cast<DWORD>(ATimeoutMs)) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD LExitCode = 0;
  if (!GetExitCodeProcess(FProcess.Get(), &LExitCode)) return std::nullopt;
  return LExitCode;
}

void TWizardDriver::Terminate() {
  if (!IsRunning()) return;
  TerminateProcess(FProcess.Get(), 255);
  WaitForSingleObject(FProcess.Get(), 10000);
}

std::vector<HWND> TWizardDriver::TopLevelWindows() const {
  TEnumWindowsContext LContext{FProcessId, {}};
  EnumWindows(&CollectTopLevel, reinterpret_cast<LPARAM>(&LContext));
  return LContext.Windows;
}

HWND TWizardDriver::MainWindow() const {
  std::vector<HWND> LWindows = TopLevelWindows();
  for (HWND LWindow : LWindows)
    if (SameText(ClassName(LWindow), CFormClass)) return LWindow;
  for (HWND LWindow : LWindows)
    if (!GetWindow(LWindow, GW_OWNER) && (GetWindowLongW(LWindow, GWL_STYLE) & WS_CAPTION) == WS_CAPTION &&
        ClassName(LWindow) != L"#32770")
      return LWindow;
  return nullptr;
}

HWND TWizardDriver::WaitForMainWindow(int ATimeoutMs) const {
  HWND LResult = nullptr;
  WaitFor([&] { return (LResult = MainWindow()) != nullptr; }, ATimeoutMs);
  return LResult;
}

SIZE TWizardDriver::ClientSize() const {
  RECT LRect{};
  HWND LForm = MainWindow();
  if (!LForm || !GetClientRect(LForm, &LRect)) return SIZE{0, 0};
  return SIZE{LRect.right - LRect.left, LRect.bottom - LRect.top};
}

std::vector<HWND> TWizardDriver::FindControls(const std::wstring& AClass, const std::wstring& AText,
                                              bool AVisibleOnly) const {
  std::vector<HWND> LResult;
  for (HWND LControl : ControlsOfClass(AClass, AVisibleOnly))
    if (Text(LControl) == AText) LResult.push_back(LControl);
  return LResult;
}

HWND TWizardDriver::FindControl(const std::wstring& AClass, const std::wstring& AText, bool AVisibleOnly) const {
  std::vector<HWND> LFound = FindControls(AClass, AText, AVisibleOnly);
  return LFound.empty() ? nullptr : LFound.front();
}

HWND TWizardDriver::WaitForControl(const std::wstring& AClass, const std::wstring& AText, int ATimeoutMs) const {
  HWND LResult = nullptr;
  WaitFor([&] { return (LResult = FindControl(AClass, AText)) != nullptr; }, ATimeoutMs);
  return LResult;
}

HWND TWizardDriver::FindSentence(const std::wstring& AWords) const {
  for (HWND LControl : ControlsOfClass(L"Q3LinkLabel")) {
    std::wstring LWords = Text(LControl);
    for (const wchar_t* LMark : {L"<a>", L"</a>"})
      for (size_t LAt; (LAt = LWords.find(LMark)) != std::wstring::npos;) LWords.erase(LAt, wcslen(LMark));
    if (LWords.find(AWords) != std::wstring::npos) return LControl;
  }
  return nullptr;
}

HWND TWizardDriver::WaitForSentence(const std::wstring& AWords, int ATimeoutMs) const {
  HWND LResult = nullptr;
  WaitFor([&] { return (LResult = FindSentence(AWords)) != nullptr; }, ATimeoutMs);
  return LResult;
}

std::vector<HWND> TWizardDriver::ControlsOfClass(const std::wstring& AClass, bool AVisibleOnly) const {
  std::vector<HWND> LResult;
  for (HWND LControl : Descendants(MainWindow()))
    if (SameText(ClassName(LControl), AClass) && (!AVisibleOnly || IsWindowVisible(LControl)))
      LResult.push_back(LControl);
  return LResult;
}

HWND TWizardDriver::CheckBoxNextTo(const std::wstring& ALabel) const {
  HWND LLabel = FindSentence(ALabel);
  if (!LLabel) return nullptr;
  const int LMiddle = VerticalMiddle(LLabel);
  HWND LResult = nullptr;
  int LBest = INT_MAX;
  for (HWND LControl : ControlsOfClass(L"Button")) {
    if (!IsCheckBox(LControl)) continue;
    int LDistance = std::abs(VerticalMiddle(LControl) - LMiddle);
    if (LDistance < LBest) {
      LBest = LDistance;
      LResult = LControl;
    }
  }
  return LResult;
}

HWND TWizardDriver::FindPopup(const std::wstring& AText) const {
  HWND LForm = MainWindow();
  for (HWND LWindow : TopLevelWindows())
    if (LWindow != LForm && ClassName(LWindow) != L"#32770" && Text(LWindow) == AText) return LWindow;
  return nullptr;
}

HWND TWizardDriver::WaitForPopup(const std::wstring& AText, int ATimeoutMs) const {
  HWND LResult = nullptr;
  WaitFor([&] { return (LResult = FindPopup(AText)) != nullptr; }, ATimeoutMs);
  return LResult;
}

std::vector<std::wstring> TWizardDriver::PopupTexts() const {
  std::vector<std::wstring> LResult;
  HWND LForm = MainWindow();
  for (HWND LWindow : TopLevelWindows())
    if (LWindow != LForm) LResult.push_back(ClassName(LWindow) + L": " + Text(LWindow));
  return LResult;
}

TMessageBoxInfo TWizardDriver::FindMessageBox() const {
  for (HWND LWindow : TopLevelWindows()) {
    // A box becomes visible once its dialog initialisation has set the texts
    // and buttons; a busy machine lets the driver find it before that.
    if (ClassName(LWindow) != L"#32770" || !IsWindowVisible(LWindow)) continue;
    TMessageBoxInfo LInfo;
    LInfo.Handle = LWindow;
    LInfo.Caption = Text(LWindow);
    if (HWND LText = GetDlgItem(LWindow, CMessageBoxTextId)) LInfo.Text = Text(LText);
    return LInfo;
  }
  return TMessageBoxInfo();
}

TMessageBoxInfo TWizardDriver::WaitForMessageBox(int ATimeoutMs) const {
  TMessageBoxInfo LResult;
  WaitFor([&] { return static_cast<bool>(LResult = FindMessageBox()); }, ATimeoutMs);
  return LResult;
}

bool TWizardDriver::PressMessageBoxButton(const TMessageBoxInfo& ABox, int AButtonId, int ATimeoutMs) const {
  HWND LButton = ABox.Handle ? GetDlgItem(ABox.Handle, AButtonId) : nullptr;
  if (!LButton) return false;
  Click(LButton);
  return WaitFor([&] { return !IsWindow(ABox.Handle) || !IsWindowVisible(ABox.Handle); }, ATimeoutMs);
}

void TWizardDriver::Close() const {
  if (HWND LForm = MainWindow()) PostMessageW(LForm, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void TWizardDriver::Click(HWND AControl) {
  if (AControl) PostMessageW(AControl, BM_CLICK, 0, 0);
}

bool TWizardDriver::IsChecked(HWND ACheckBox) {
  DWORD_PTR LResult = 0;
  if (!ACheckBox || !SendMessageTimeoutW(ACheckBox, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, CSendTimeoutMs, &LResult))
    return false;
  return LResult == BST_CHECKED;
}

bool TWizardDriver::SetChecked(HWND ACheckBox, bool AChecked, int ATimeoutMs) {
  if (!ACheckBox) return false;
  if (IsChecked(ACheckBox) != AChecked) Click(ACheckBox);
  return WaitFor([&] { return IsChecked(ACheckBox) == AChecked; }, ATimeoutMs);
}

bool TWizardDriver::PressKeys(const std::wstring& AKeys, HWND AWindow) const {
  // Wine starts Unix programs as it starts its own, but gives no handle to
  // wait on: the shell leaves xdotool's exit status in a file, on the Unix
  // side of the drive that maps the root. xdotool's XTEST events are the X
  // server's own key presses, not messages posted to a window.
  static int LCount = 0;
  const std::wstring LDone =
      L"/tmp/tradewell-keys-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++LCount);
  const std::wstring LDoneHere = L"Z:" + LDone;
  DeleteFileW(LDoneHere.c_str());
  // Wine keeps the X window of each of its windows in this property.
  const auto LXWindow = reinterpret_cast<UINT_PTR>(GetPropW(AWindow ? AWindow : MainWindow(), L"__wine_x11_whole_window"));
  if (!LXWindow) return false;
  std::wstring LCommand = L"/bin/sh -c \"/usr/bin/xdotool windowfocus --sync " + std::to_wstring(LXWindow) +
                          L" key --delay 150 " + AKeys + L"; echo $? >" + LDone + L".part && mv " + LDone + L".part " +
                          LDone + L"\"";
  STARTUPINFOW LStartup{};
  LStartup.cb = sizeof(LStartup);
  PROCESS_INFORMATION LProcess{};
  if (!CreateProcessW(nullptr, LCommand.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &LStartup, &LProcess))
    return false;
  const TScopedKernelHandle LThread(LProcess.hThread), LHandle(LProcess.hProcess);
  if (!WaitFor([&] { return GetFileAttributesW(LDoneHere.c_str()) != INVALID_FILE_ATTRIBUTES; }, 30000)) return false;
  char LStatus[8] = {};
  const TScopedFileHandle LFile(CreateFileW(LDoneHere.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
  DWORD LRead = 0;
  ReadFile(LFile.Get(), LStatus, sizeof(LStatus) - 1, &LRead, nullptr);
  DeleteFileW(LDoneHere.c_str());
  return LStatus[0] == '0';
}

std::wstring TWizardDriver::Text(HWND AWindow) {
  if (!AWindow) return std::wstring();
  DWORD_PTR LLength = 0;
  if (SendMessageTimeoutW(AWindow, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, CSendTimeoutMs, &LLength)) {
    std::wstring LText(LLength + 1, L'\0');
    DWORD_PTR LCopied = 0;
    if (SendMessageTimeoutW(AWindow, WM_GETTEXT, LText.size(), reinterpret_cast<LPARAM>(LText.data()), SMTO_ABORTIFHUNG,
                            CSendTimeoutMs, &LCopied)) {
      LText.resize(std::min<size_t>(LCopied, LLength));
      return LText;
    }
  }
  // A busy process: the text the window manager keeps, without a message.
  wchar_t LBuffer[1024];
  int LCount = InternalGetWindowText(AWindow, LBuffer, static_cast<int>(std::size(LBuffer)));
  return std::wstring(LBuffer, static_cast<size_t>(std::max(LCount, 0)));
}

std::wstring TWizardDriver::ClassName(HWND AWindow) {
  wchar_t LBuffer[256];
  int LCount = GetClassNameW(AWindow, LBuffer, static_cast<int>(std::size(LBuffer)));
  return std::wstring(LBuffer, static_cast<size_t>(std::max(LCount, 0)));
}

bool TWizardDriver::WaitFor(const std::function<bool()>& APredicate, int ATimeoutMs) {
  const auto LDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  for (;;) {
    if (APredicate()) return true;
    if (std::chrono::steady_clock::now() >= LDeadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(CPollMs));
  }
}
