#include "Q3.Shell.h"

#include <windows.h>
#include <exdisp.h>
#include <servprov.h>
#include <shellapi.h>
#include <shlguid.h>
#include <shlobj.h>

#include <new>

#include "Q3.ComObj.h"
#include "Q3.Logs.h"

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

std::wstring CurrentFolder() {
  DWORD LSize = GetCurrentDirectoryW(0, nullptr);
  std::wstring LFolder(LSize, L'\0');
  LSize = GetCurrentDirectoryW(LSize, LFolder.data());
  LFolder.resize(LSize);
  return LFolder;
}

// Hands the start to the desktop's shell. Returns an empty text when the shell
// took it, otherwise why it could not be asked.
std::wstring StartThroughDesktopShell(const std::wstring& AFile, const std::wstring& AParameters,
                                      TDesktopShellLocator ALocator) {
  // Declared first so that every COM object below is released before the
  // apartment it lives in closes.
  TComApartmentScope LApartment;
  try {
    TComPtr<IShellDispatch2> LShell = ALocator();
    if (!LShell) return L"the desktop has no shell window";
    TBStr LFile(AFile);
    TOleVariant LParameters = AParameters.empty() ? TOleVariant() : TextVariant(AParameters);
    // The shell's own current folder would be the folder of its process; the
    // caller's keeps relative paths in AParameters meaning what they meant.
    TOleVariant LFolder = TextVariant(CurrentFolder());
    OleCheck(LShell->ShellExecute(LFile.Get(), LParameters.Get(), LFolder.Get(), TextVariant(L"open").Get(),
                                  IntegerVariant(SW_SHOWNORMAL)),
             L"IShellDispatch2.ShellExecute");
    return std::wstring();
  } catch (const EOleSysError& E) {
    return E.Message();
  }
}

// True when the desktop's shell took the start; otherwise logs why the child
// starts with the caller's rights and returns false.
bool TryDesktopShell(const std::wstring& AFile, const std::wstring& AParameters, TDesktopShellLocator ALocator) {
  const std::wstring LReason = StartThroughDesktopShell(AFile, AParameters, ALocator);
  if (LReason.empty()) return true;
  Log::w(L"The desktop's shell cannot start %s (%s): it starts with the setup's rights", {AFile, LReason});
  return false;
}

}  // namespace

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

bool ShellExecuteUnelevated(const std::wstring& AFile, const std::wstring& AParameters,
                            const std::function<void()>& AStartWithOwnRights, TDesktopShellLocator ALocator) {
  if (TryDesktopShell(AFile, AParameters, ALocator)) return true;
  AStartWithOwnRights();
  return false;
}

bool ShellOpenUnelevated(const std::wstring& ATarget, TDesktopShellLocator ALocator) {
  if (ATarget.empty()) return false;
  return TryDesktopShell(ATarget, std::wstring(), ALocator) || ShellOpen(ATarget);
}
