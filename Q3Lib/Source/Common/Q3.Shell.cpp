#include "Q3.Shell.h"

#include <windows.h>
#include <exdisp.h>
#include <servprov.h>
#include <shellapi.h>
#include <shlguid.h>
#include <shlobj.h>

#include <new>
#include <utility>
#include <vector>

#include "Q3.ComObj.h"
#include "Q3.Logs.h"
#include "Q3.SysUtils.h"

// shellapi.h maps the name to ShellExecuteW, which would hide the method of
// IShellDispatch2 that shldisp.h declared before it; the API is called by its
// wide name here.
#undef ShellExecute

bool ShellOpen(const std::wstring& ATarget) {
  if (ATarget.empty()) return false;
  HINSTANCE LResult = ShellExecuteW(nullptr, L"open", ATarget.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(LResult) > 32;
}

namespace {

// The interface AIID of AObject, queried into a new owner.
template <class T>
TComPtr<T> QueryInterfaceOf(IUnknown* AObject, REFIID AIID, const wchar_t* AContext) {
  TComPtr<T> LResult;
  OleCheck(AObject->QueryInterface(AIID, reinterpret_cast<void**>(LResult.ReleaseAndGetAddressOf())), AContext);
  return LResult;
}

TOleVariant TextVariant(const std::wstring& AText) {
  TOleVariant LResult;
  VARIANT* LSlot = LResult.ReleaseAndGetAddressOf();
  V_BSTR(LSlot) = SysAllocStringLen(AText.data(), static_cast<UINT>(AText.size()));
  if (!V_BSTR(LSlot)) throw std::bad_alloc();
  V_VT(LSlot) = VT_BSTR;
  return LResult;
}

// Integers and "nothing" own no memory: plain VARIANTs need no clearing.
VARIANT IntegerVariant(LONG AValue) {
  VARIANT LResult;
  VariantInit(&LResult);
  V_VT(&LResult) = VT_I4;
  V_I4(&LResult) = AValue;
  return LResult;
}

VARIANT EmptyVariant() {
  VARIANT LResult;
  VariantInit(&LResult);
  return LResult;
}

// The system folder: the current folder of what we start that has no folder
// of its own.
std::wstring SystemFolder() {
  wchar_t LFolder[MAX_PATH] = {};
  const UINT LLength = GetSystemDirectoryW(LFolder, MAX_PATH);
  if (LLength == 0 || LLength >= MAX_PATH) RaiseLastOSError();
  return std::wstring(LFolder, LLength);
}

// The reason text of a system call that failed, from GetLastError().
std::wstring CallFailed(const wchar_t* ACall) {
  const DWORD LError = GetLastError();
  return Format(L"%s failed: %s (%u)", {ACall, SysErrorMessage(LError), LError});
}

// The information AClass of AToken, in a buffer of its own size; empty when it
// cannot be read.
std::vector<BYTE> TokenInformation(HANDLE AToken, TOKEN_INFORMATION_CLASS AClass) {
  DWORD LSize = 0;
  GetTokenInformation(AToken, AClass, nullptr, 0, &LSize);
  std::vector<BYTE> LBuffer(LSize);
  if (LSize == 0 || !GetTokenInformation(AToken, AClass, LBuffer.data(), LSize, &LSize)) return {};
  return LBuffer;
}

// The routes in order: AShellStart for the desktop's shell, ATokenStart for the
// token of its process. The log lines name AName.
bool StartUnelevated(const std::wstring& AName, const TUnelevatedStart& AShellStart,
                     const TUnelevatedStart& ATokenStart, const TUnelevatedRoutes& ARoutes) {
  const std::wstring LShellReason = ARoutes.DesktopShell(AShellStart);
  if (LShellReason.empty()) return true;
  Log::w(L"The desktop's shell cannot start %s (%s)", {AName, LShellReason});
  const std::wstring LTokenReason = ARoutes.ShellProcessToken(ATokenStart);
  if (LTokenReason.empty()) {
    Log::i(L"%s started with the token of the desktop's shell process", {AName});
    return true;
  }
  Log::w(L"%s is not started: the token of the desktop's shell process cannot start it either (%s), "
         L"and the setup's own rights are never passed on",
         {AName, LTokenReason});
  return false;
}

}  // namespace

const TUnelevatedRoutes& SystemUnelevatedRoutes() {
  static const TUnelevatedRoutes LRoutes{
      [](const TUnelevatedStart& AStart) { return StartThroughDesktopShell(AStart); },
      [](const TUnelevatedStart& AStart) { return StartWithShellProcessToken(AStart); }};
  return LRoutes;
}

bool ShellExecuteUnelevated(const TUnelevatedStart& AStart, const TUnelevatedRoutes& ARoutes) {
  return StartUnelevated(AStart.File, AStart, AStart, ARoutes);
}

bool ShellOpenUnelevated(const std::wstring& ATarget, const TUnelevatedRoutes& ARoutes) {
  if (ATarget.empty()) return false;
  const std::wstring LSystem = SystemFolder();
  // A process needs a program to open an address: the system's URL handler
  // hands it to the user's browser as a click on a link does. Explorer could
  // too, but started while no shell runs (this route's very case) it makes
  // itself the desktop's shell. The handler takes the rest of its command line
  // as the address, so it goes unquoted; a web address holds no blank.
  const TUnelevatedStart LHandler{LSystem + L"\\rundll32.exe", L"url.dll,FileProtocolHandler " + ATarget, LSystem};
  return StartUnelevated(ATarget, {ATarget, std::wstring(), LSystem}, LHandler, ARoutes);
}

// ---------------------------------------------------------------------------
// The desktop's shell

TComPtr<IShellDispatch2> DesktopShellDispatch() {
  TComPtr<IShellWindows> LWindows;
  OleCheck(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                            reinterpret_cast<void**>(LWindows.ReleaseAndGetAddressOf())),
           L"ShellWindows");
  VARIANT LDesktopFolder = IntegerVariant(CSIDL_DESKTOP);
  VARIANT LNoRoot = EmptyVariant();
  LONG LWindow = 0;
  TComPtr<IDispatch> LDesktop;
  // S_FALSE, with no object: no shell window shows the desktop.
  const HRESULT LFound = LWindows->FindWindowSW(&LDesktopFolder, &LNoRoot, SWC_DESKTOP, &LWindow, SWFO_NEEDDISPATCH,
                                                LDesktop.ReleaseAndGetAddressOf());
  OleCheck(LFound, L"IShellWindows.FindWindowSW");
  if (LFound != S_OK || !LDesktop) return nullptr;

  auto LProvider = QueryInterfaceOf<IServiceProvider>(LDesktop.Get(), IID_IServiceProvider, L"IServiceProvider");
  TComPtr<IShellBrowser> LBrowser;
  OleCheck(LProvider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser,
                                   reinterpret_cast<void**>(LBrowser.ReleaseAndGetAddressOf())),
           L"IServiceProvider.QueryService(SID_STopLevelBrowser)");
  TComPtr<IShellView> LView;
  OleCheck(LBrowser->QueryActiveShellView(LView.ReleaseAndGetAddressOf()), L"IShellBrowser.QueryActiveShellView");
  TComPtr<IDispatch> LBackground;
  OleCheck(LView->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch,
                                reinterpret_cast<void**>(LBackground.ReleaseAndGetAddressOf())),
           L"IShellView.GetItemObject(SVGIO_BACKGROUND)");
  auto LFolderView =
      QueryInterfaceOf<IShellFolderViewDual>(LBackground.Get(), IID_IShellFolderViewDual, L"IShellFolderViewDual");
  TComPtr<IDispatch> LApplication;
  OleCheck(LFolderView->get_Application(LApplication.ReleaseAndGetAddressOf()),
           L"IShellFolderViewDual.Application");
  return QueryInterfaceOf<IShellDispatch2>(LApplication.Get(), IID_IShellDispatch2, L"IShellDispatch2");
}

std::wstring StartThroughDesktopShell(const TUnelevatedStart& AStart, TDesktopShellLocator ALocator) {
  // Declared first so that every COM object below is released before the
  // apartment it lives in closes.
  TComApartmentScope LApartment;
  try {
    TComPtr<IShellDispatch2> LShell = ALocator();
    if (!LShell) return L"the desktop has no shell window";
    TBStr LFile(AStart.File);
    TOleVariant LParameters = AStart.Parameters.empty() ? TOleVariant() : TextVariant(AStart.Parameters);
    OleCheck(LShell->ShellExecute(LFile.Get(), LParameters.Get(), TextVariant(AStart.Folder).Get(),
                                  TextVariant(L"open").Get(), IntegerVariant(SW_SHOWNORMAL)),
             L"IShellDispatch2.ShellExecute");
    return std::wstring();
  } catch (const EOleSysError& E) {
    return E.Message();
  }
}

// ---------------------------------------------------------------------------
// The desktop shell's process

DWORD DesktopShellProcessId() {
  const HWND LShell = GetShellWindow();
  DWORD LProcessId = 0;
  if (!LShell || !GetWindowThreadProcessId(LShell, &LProcessId)) return 0;
  return LProcessId;
}

std::wstring DesktopUserRefusal(PSID AUser, DWORD ATokenSession, DWORD AOwnSession) {
  if (ATokenSession != AOwnSession)
    return Format(L"its process runs in session %u, the setup in session %u", {ATokenSession, AOwnSession});
  static const std::pair<WELL_KNOWN_SID_TYPE, const wchar_t*> CServiceAccounts[] = {
      {WinLocalSystemSid, L"the system account"},
      {WinLocalServiceSid, L"the local service account"},
      {WinNetworkServiceSid, L"the network service account"}};
  for (const auto& [LKind, LName] : CServiceAccounts)
    if (IsWellKnownSid(AUser, LKind)) return Format(L"its process runs as %s, not as a desktop user", {LName});
  return std::wstring();
}

std::wstring StartWithShellProcessToken(const TUnelevatedStart& AStart, TShellProcessLocator ALocator) {
  const DWORD LProcessId = ALocator();
  if (!LProcessId) return L"the desktop has no shell window";
  TScopedKernelHandle LProcess(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, LProcessId));
  if (!LProcess) return CallFailed(L"OpenProcess");
  // The open handle keeps the id from passing to a new process: if the shell
  // window still belongs to it now, the process opened is the shell's, not one
  // that took the id of a shell that had just ended.
  if (ALocator() != LProcessId) return L"the desktop's shell window changed hands";

  HANDLE LHandle = nullptr;
  if (!OpenProcessToken(LProcess.Get(), TOKEN_QUERY | TOKEN_DUPLICATE, &LHandle))
    return CallFailed(L"OpenProcessToken");
  TScopedKernelHandle LShellToken(LHandle);
  const std::vector<BYTE> LUser = TokenInformation(LShellToken.Get(), TokenUser);
  const std::vector<BYTE> LSession = TokenInformation(LShellToken.Get(), TokenSessionId);
  if (LUser.empty() || LSession.size() < sizeof(DWORD)) return CallFailed(L"GetTokenInformation");
  DWORD LOwnSession = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &LOwnSession)) return CallFailed(L"ProcessIdToSessionId");
  const std::wstring LRefusal = DesktopUserRefusal(reinterpret_cast<const TOKEN_USER*>(LUser.data())->User.Sid,
                                                   *reinterpret_cast<const DWORD*>(LSession.data()), LOwnSession);
  if (!LRefusal.empty()) return LRefusal;

  // CreateProcessWithTokenW documents three rights; the platform's own sample
  // of this start found by experiment that the secondary-logon service behind
  // it also needs the two adjust rights.
  constexpr DWORD CPrimaryRights =
      TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID;
  if (!DuplicateTokenEx(LShellToken.Get(), CPrimaryRights, nullptr, SecurityImpersonation, TokenPrimary, &LHandle))
    return CallFailed(L"DuplicateTokenEx");
  TScopedKernelHandle LPrimary(LHandle);

  // CreateProcessWithTokenW may write into the command line: a copy of its own.
  std::wstring LCommandLine = L"\"" + AStart.File + L"\"";
  if (!AStart.Parameters.empty()) LCommandLine += L" " + AStart.Parameters;
  STARTUPINFOW LStartup{};
  LStartup.cb = sizeof(LStartup);
  PROCESS_INFORMATION LInfo{};
  // No logon flag: the desktop user is logged on, with the profile loaded. No
  // environment: the service builds the token user's own, not the setup's.
  // The application name is the full path, so no search decides the program.
  // The function inherits no handle (the startup information names none), and
  // the child gets the default error mode rather than the setup's.
  if (!CreateProcessWithTokenW(LPrimary.Get(), 0, AStart.File.c_str(), LCommandLine.data(), CREATE_DEFAULT_ERROR_MODE,
                               nullptr, AStart.Folder.c_str(), &LStartup, &LInfo))
    return CallFailed(L"CreateProcessWithTokenW");
  TScopedKernelHandle LChild(LInfo.hProcess);
  TScopedKernelHandle LChildThread(LInfo.hThread);
  return std::wstring();
}
