#include "Q3.Accessible.h"

#include <commctrl.h>
#include <oleacc.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "Q3.Handles.h"
#include "Q3.SysUtils.h"
#include "Q3.Windows.h"

namespace {

constexpr UINT_PTR CAccessibleSubclassId = 0x51334163;

// What a control and the objects its clients hold share. The control's thread
// writes it; a client's call may read it on another thread (a free-threaded
// client in our process), hence the lock.
struct TAccessibleState {
  explicit TAccessibleState(HWND AControl) : Control(AControl) {}
  const HWND Control;
  std::mutex Lock;
  TAccessibleInfo Info;
};

using TSharedState = std::shared_ptr<TAccessibleState>;

// The message that runs the default action on the control's thread; registered,
// so that it meets none of the control's own messages.
UINT DefaultActionMessage() {
  static const UINT LMessage = RegisterWindowMessageW(L"Q3.Accessible.DoDefaultAction");
  return LMessage;
}

bool IsSelf(const VARIANT& AChild) { return AChild.vt == VT_I4 && AChild.lVal == CHILDID_SELF; }

HRESULT TextAnswer(const std::wstring& AText, BSTR* AResult) {
  *AResult = SysAllocStringLen(AText.data(), static_cast<UINT>(AText.size()));
  return *AResult ? S_OK : E_OUTOFMEMORY;
}

// The client-area object of a control: our answers where the info has one,
// the system proxy's everywhere else. Free-threaded: it holds no thread's
// state but the shared info, and the proxy, which the system made for any caller.
class TAccessibleObject final : public IAccessible, public IOleWindow {
public:
  TAccessibleObject(TSharedState AState, TComPtr<IAccessible> AProxy)
      : FState(std::move(AState)), FProxy(std::move(AProxy)) {}
  TAccessibleObject(const TAccessibleObject&) = delete;
  TAccessibleObject& operator=(const TAccessibleObject&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIid, void** AObject) override {
    if (!AObject) return E_POINTER;
    if (IsEqualIID(AIid, IID_IUnknown) || IsEqualIID(AIid, IID_IDispatch) || IsEqualIID(AIid, IID_IAccessible))
      *AObject = static_cast<IAccessible*>(this);
    else if (IsEqualIID(AIid, IID_IOleWindow))
      *AObject = static_cast<IOleWindow*>(this);
    else {
      *AObject = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++FReferences; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG LLeft = --FReferences;
    if (LLeft == 0) delete this;
    return LLeft;
  }

  // IDispatch: a late-bound caller would reach the proxy's answers, not ours,
  // through the proxy's type information; clients of this interface call it
  // directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* ACount) override {
    if (!ACount) return E_POINTER;
    *ACount = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible: ours
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT AChild, BSTR* AName) override {
    if (!AName) return E_POINTER;
    if (!IsSelf(AChild)) return FProxy->get_accName(AChild, AName);
    std::lock_guard LLock(FState->Lock);
    return TextAnswer(FState->Info.Name, AName);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT AChild, VARIANT* ARole) override {
    if (!ARole) return E_POINTER;
    const long LRole = IsSelf(AChild) ? Role() : 0;
    if (LRole == 0) return FProxy->get_accRole(AChild, ARole);
    ARole->vt = VT_I4;
    ARole->lVal = LRole;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT AChild, VARIANT* AState) override {
    if (!AState) return E_POINTER;
    const HRESULT LResult = FProxy->get_accState(AChild, AState);
    if (SUCCEEDED(LResult) && AState->vt == VT_I4 && IsSelf(AChild) && Role() == ROLE_SYSTEM_LINK)
      AState->lVal |= STATE_SYSTEM_LINKED;
    return LResult;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT AChild, BSTR* AAction) override {
    if (!AAction) return E_POINTER;
    if (IsSelf(AChild)) {
      std::lock_guard LLock(FState->Lock);
      if (!FState->Info.DefaultAction.empty()) return TextAnswer(FState->Info.DefaultAction, AAction);
    }
    return FProxy->get_accDefaultAction(AChild, AAction);
  }
  // The caller (a screen reader, often in another process) waits for this
  // call: an action that opens a window or asks a question would hold it
  // there, so the action is posted to the control and runs from its queue.
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT AChild) override {
    if (IsSelf(AChild)) {
      std::lock_guard LLock(FState->Lock);
      if (FState->Info.DoDefaultAction) {
        if (PostMessageW(FState->Control, DefaultActionMessage(), 0, 0)) return S_OK;
        return HRESULT_FROM_WIN32(GetLastError());
      }
    }
    return FProxy->accDoDefaultAction(AChild);
  }

  // IAccessible: the proxy's
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** AParent) override { return FProxy->get_accParent(AParent); }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* ACount) override { return FProxy->get_accChildCount(ACount); }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT AChild, IDispatch** AObject) override {
    return FProxy->get_accChild(AChild, AObject);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT AChild, BSTR* AValue) override {
    return FProxy->get_accValue(AChild, AValue);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT AChild, BSTR* AText) override {
    return FProxy->get_accDescription(AChild, AText);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT AChild, BSTR* AText) override {
    return FProxy->get_accHelp(AChild, AText);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* AFile, VARIANT AChild, LONG* ATopic) override {
    return FProxy->get_accHelpTopic(AFile, AChild, ATopic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT AChild, BSTR* AText) override {
    return FProxy->get_accKeyboardShortcut(AChild, AText);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* AChild) override { return FProxy->get_accFocus(AChild); }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* AChildren) override {
    return FProxy->get_accSelection(AChildren);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG AFlags, VARIANT AChild) override {
    return FProxy->accSelect(AFlags, AChild);
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* ALeft, LONG* ATop, LONG* AWidth, LONG* AHeight,
                                        VARIANT AChild) override {
    return FProxy->accLocation(ALeft, ATop, AWidth, AHeight, AChild);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG ADirection, VARIANT AStart, VARIANT* AEnd) override {
    return FProxy->accNavigate(ADirection, AStart, AEnd);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG ALeft, LONG ATop, VARIANT* AChild) override {
    return FProxy->accHitTest(ALeft, ATop, AChild);
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT AChild, BSTR AName) override {
    return FProxy->put_accName(AChild, AName);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT AChild, BSTR AValue) override {
    return FProxy->put_accValue(AChild, AValue);
  }

  // IOleWindow: how WindowFromAccessibleObject finds the control (of an event,
  // say) without walking up the parents.
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* AWindow) override {
    if (!AWindow) return E_POINTER;
    *AWindow = FState->Control;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

private:
  ~TAccessibleObject() = default;

  long Role() {
    std::lock_guard LLock(FState->Lock);
    return FState->Info.Role;
  }

  std::atomic<ULONG> FReferences{1};
  const TSharedState FState;
  const TComPtr<IAccessible> FProxy;
};

// The answer to WM_GETOBJECT for the client area; 0 (the system's own answer)
// when the proxy cannot be made.
LRESULT ClientObject(const TSharedState& AState, WPARAM AWParam) {
  TComPtr<IAccessible> LProxy;
  if (FAILED(CreateStdAccessibleObject(AState->Control, OBJID_CLIENT, IID_IAccessible,
                                       reinterpret_cast<void**>(LProxy.ReleaseAndGetAddressOf()))))
    return 0;
  const auto LObject = TComPtr<IAccessible>::Attach(new TAccessibleObject(AState, std::move(LProxy)));
  const LRESULT LResult = LresultFromObject(IID_IAccessible, AWParam, LObject.Get());
  return FAILED(static_cast<HRESULT>(LResult)) ? 0 : LResult;
}

LRESULT CALLBACK AccessibleProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam, UINT_PTR AID, DWORD_PTR AData) {
  auto* LState = reinterpret_cast<TSharedState*>(AData);
  if (AMsg == WM_NCDESTROY) {
    RemoveWindowSubclass(AWnd, &AccessibleProc, AID);
    delete LState;
    return DefSubclassProc(AWnd, AMsg, AWParam, ALParam);
  }
  if (AMsg == WM_GETOBJECT && static_cast<DWORD>(ALParam) == static_cast<DWORD>(OBJID_CLIENT)) {
    LRESULT LResult = 0;
    RunApplicationHandler(LState->get(), [&] { LResult = ClientObject(*LState, AWParam); });
    if (LResult) return LResult;
  } else if (AMsg != 0 && AMsg == DefaultActionMessage()) {
    std::function<void()> LAction;
    {
      std::lock_guard LLock((*LState)->Lock);
      LAction = (*LState)->Info.DoDefaultAction;
    }
    if (LAction) RunApplicationHandler(LState->get(), LAction);
    return 0;
  }
  return DefSubclassProc(AWnd, AMsg, AWParam, ALParam);
}

}  // namespace

void SetAccessibleInfo(HWND AControl, TAccessibleInfo AInfo) {
  DWORD_PTR LData = 0;
  if (GetWindowSubclass(AControl, &AccessibleProc, CAccessibleSubclassId, &LData)) {
    TAccessibleState& LState = **reinterpret_cast<TSharedState*>(LData);
    bool LRenamed = false;
    {
      std::lock_guard LLock(LState.Lock);
      LRenamed = LState.Info.Name != AInfo.Name;
      LState.Info = std::move(AInfo);
    }
    if (LRenamed) NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, AControl, OBJID_CLIENT, CHILDID_SELF);
    return;
  }
  auto LState = std::make_unique<TSharedState>(std::make_shared<TAccessibleState>(AControl));
  (*LState)->Info = std::move(AInfo);
  if (!SetWindowSubclass(AControl, &AccessibleProc, CAccessibleSubclassId, reinterpret_cast<DWORD_PTR>(LState.get())))
    RaiseLastOSError(ERROR_INVALID_WINDOW_HANDLE);
  static_cast<void>(LState.release());
}
