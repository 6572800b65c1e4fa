// What assistive technology reads from a control that carries its own
// accessible info, asked the way a screen reader asks (AccessibleObjectFromWindow),
// next to what the system's proxy answers for an identical control without it.
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Q3.Accessible.h"
#include "Q3.ComObj.h"
#include "Q3.Handles.h"
#include "WinEventListener.h"

namespace {

VARIANT Self() {
  VARIANT LChild;
  LChild.vt = VT_I4;
  LChild.lVal = CHILDID_SELF;
  return LChild;
}

TComPtr<IAccessible> ClientObjectOf(HWND AControl) {
  TComPtr<IAccessible> LObject;
  EXPECT_EQ(S_OK, AccessibleObjectFromWindow(AControl, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                             reinterpret_cast<void**>(LObject.ReleaseAndGetAddressOf())));
  return LObject;
}

// The system's own object for AControl, which ours must not hide.
TComPtr<IAccessible> ProxyOf(HWND AControl) {
  TComPtr<IAccessible> LObject;
  EXPECT_EQ(S_OK, CreateStdAccessibleObject(AControl, OBJID_CLIENT, IID_IAccessible,
                                            reinterpret_cast<void**>(LObject.ReleaseAndGetAddressOf())));
  return LObject;
}

std::wstring NameOf(IAccessible* AObject) {
  BSTR LName = nullptr;
  if (FAILED(AObject->get_accName(Self(), &LName)) || !LName) return L"<none>";
  std::wstring LResult(LName, SysStringLen(LName));
  SysFreeString(LName);
  return LResult;
}

long RoleOf(IAccessible* AObject) {
  TOleVariant LRole;
  if (FAILED(AObject->get_accRole(Self(), LRole.ReleaseAndGetAddressOf())) || LRole.Get().vt != VT_I4) return -1;
  return LRole.Get().lVal;
}

long StateOf(IAccessible* AObject) {
  TOleVariant LState;
  if (FAILED(AObject->get_accState(Self(), LState.ReleaseAndGetAddressOf())) || LState.Get().vt != VT_I4) return -1;
  return LState.Get().lVal;
}

void DispatchPending() {
  MSG LMsg;
  while (PeekMessageW(&LMsg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&LMsg);
}

// A hidden dialog-like window with controls made on demand; two of each kind
// so that one can carry our info and its twin show what the proxy answers.
class TAccessibleInfoTest : public testing::Test {
protected:
  void SetUp() override {
    FParent.Reset(CreateWindowExW(0, L"STATIC", L"Parent", WS_POPUP, 10, 10, 300, 200, nullptr, nullptr, nullptr,
                                  nullptr));
    ASSERT_TRUE(FParent);
  }

  HWND Control(const wchar_t* AClass, const wchar_t* AText, DWORD AStyle, int AId) {
    HWND LControl = CreateWindowExW(0, AClass, AText, WS_CHILD | WS_VISIBLE | AStyle, 20, 30 + AId * 3, 120, 20,
                                    FParent.Get(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(AId)), nullptr,
                                    nullptr);
    EXPECT_NE(nullptr, LControl);
    return LControl;
  }
  HWND CheckBox(int AId) { return Control(L"BUTTON", L"", BS_AUTOCHECKBOX | WS_TABSTOP, AId); }
  HWND Label(int AId) { return Control(L"STATIC", L"<a>License Agreement</a>", SS_NOTIFY, AId); }

  TComApartmentScope FApartment;
  TScopedWindow FParent;
};

}  // namespace

// A screen reader reads the name we set, not the window text (a check box
// made without text has none, a link the markup around its words); the role
// is ours when set and the proxy's otherwise.
TEST_F(TAccessibleInfoTest, NameAndRoleAreOursWhereSet) {
  struct TCase {
    HWND Control;
    HWND Twin;
    TAccessibleInfo Info;
  } const LCases[] = {
      {CheckBox(1), CheckBox(2), {.Name = L"I agree to the License Agreement"}},
      {Label(3), Label(4), {.Name = L"License Agreement", .Role = ROLE_SYSTEM_LINK}},
      {Label(5), Label(6), {.Name = L"Tradewell for PrestaShop", .Role = ROLE_SYSTEM_GRAPHIC}},
  };
  for (const TCase& LCase : LCases) {
    SetAccessibleInfo(LCase.Control, LCase.Info);
    const TComPtr<IAccessible> LObject = ClientObjectOf(LCase.Control);
    ASSERT_TRUE(LObject);
    EXPECT_EQ(LCase.Info.Name, NameOf(LObject.Get()));
    const long LProxyRole = RoleOf(ProxyOf(LCase.Twin).Get());
    EXPECT_NE(-1, LProxyRole);
    EXPECT_EQ(LCase.Info.Role ? LCase.Info.Role : LProxyRole, RoleOf(LObject.Get())) << LCase.Info.Name;
  }
}

// A link is also marked linked, beside what the proxy reports for the
// control's styles (focusable, and so on); other roles keep the proxy's state.
TEST_F(TAccessibleInfoTest, StateAddsLinkedForTheLinkRoleOnly) {
  struct TCase {
    long Role;
    long Added;
  } const LCases[] = {{ROLE_SYSTEM_LINK, STATE_SYSTEM_LINKED}, {ROLE_SYSTEM_GRAPHIC, 0}, {0, 0}};
  int LId = 10;
  for (const TCase& LCase : LCases) {
    HWND LControl = Label(LId++);
    const long LProxyState = StateOf(ProxyOf(Label(LId++)).Get());
    ASSERT_NE(-1, LProxyState);
    EXPECT_EQ(0, LProxyState & STATE_SYSTEM_LINKED) << "the proxy of a static control does not mark it";
    SetAccessibleInfo(LControl, {.Name = L"Privacy Policy", .Role = LCase.Role});
    EXPECT_EQ(LProxyState | LCase.Added, StateOf(ClientObjectOf(LControl).Get())) << LCase.Role;
  }
}

// The default action is offered under our verb and runs on the control's
// thread once its queue is served, not inside the client's call, which
// returns at once.
TEST_F(TAccessibleInfoTest, DefaultActionRunsFromTheControlsQueue) {
  HWND LLink = Label(1);
  int LRuns = 0;
  DWORD LThread = 0;
  SetAccessibleInfo(LLink, {.Name = L"License Agreement",
                            .Role = ROLE_SYSTEM_LINK,
                            .DefaultAction = L"Open",
                            .DoDefaultAction = [&] {
                              ++LRuns;
                              LThread = GetCurrentThreadId();
                            }});
  const TComPtr<IAccessible> LObject = ClientObjectOf(LLink);
  ASSERT_TRUE(LObject);
  BSTR LVerb = nullptr;
  ASSERT_EQ(S_OK, LObject->get_accDefaultAction(Self(), &LVerb));
  EXPECT_EQ(std::wstring(L"Open"), std::wstring(LVerb, SysStringLen(LVerb)));
  SysFreeString(LVerb);

  EXPECT_EQ(S_OK, LObject->accDoDefaultAction(Self()));
  EXPECT_EQ(0, LRuns) << "ran inside the client's call";
  DispatchPending();
  EXPECT_EQ(1, LRuns);
  EXPECT_EQ(GetCurrentThreadId(), LThread);
}

// Without an action of ours the proxy's stands, for the verb and for the call.
TEST_F(TAccessibleInfoTest, DefaultActionIsTheProxysWhereNotSet) {
  HWND LBox = CheckBox(1);
  SetAccessibleInfo(LBox, {.Name = L"I agree"});
  const TComPtr<IAccessible> LProxy = ProxyOf(CheckBox(2));
  const TComPtr<IAccessible> LObject = ClientObjectOf(LBox);
  BSTR LProxyVerb = nullptr;
  BSTR LVerb = nullptr;
  const HRESULT LProxyResult = LProxy->get_accDefaultAction(Self(), &LProxyVerb);
  EXPECT_EQ(LProxyResult, LObject->get_accDefaultAction(Self(), &LVerb));
  EXPECT_EQ(LProxyVerb ? std::wstring(LProxyVerb) : L"", LVerb ? std::wstring(LVerb) : L"");
  SysFreeString(LProxyVerb);
  SysFreeString(LVerb);
  EXPECT_EQ(LProxy->accDoDefaultAction(Self()), LObject->accDoDefaultAction(Self()));
}

// What we do not answer is the proxy's: where the control lies on the screen,
// its parent, and the window behind the object.
TEST_F(TAccessibleInfoTest, TheProxyAnswersTheRest) {
  HWND LBox = CheckBox(1);
  SetAccessibleInfo(LBox, {.Name = L"I agree", .Role = ROLE_SYSTEM_CHECKBUTTON});
  const TComPtr<IAccessible> LObject = ClientObjectOf(LBox);
  ASSERT_TRUE(LObject);
  RECT LRect;
  GetWindowRect(LBox, &LRect);
  LONG LLeft = 0, LTop = 0, LWidth = 0, LHeight = 0;
  ASSERT_EQ(S_OK, LObject->accLocation(&LLeft, &LTop, &LWidth, &LHeight, Self()));
  EXPECT_EQ(LRect.left, LLeft);
  EXPECT_EQ(LRect.top, LTop);
  EXPECT_EQ(LRect.right - LRect.left, LWidth);
  EXPECT_EQ(LRect.bottom - LRect.top, LHeight);
  TComPtr<IDispatch> LParent;
  EXPECT_EQ(S_OK, LObject->get_accParent(LParent.ReleaseAndGetAddressOf()));
  EXPECT_TRUE(LParent);
  HWND LWindow = nullptr;
  EXPECT_EQ(S_OK, WindowFromAccessibleObject(LObject.Get(), &LWindow));
  EXPECT_EQ(LBox, LWindow);
}

// Set again, the info changes for the objects clients already hold too.
TEST_F(TAccessibleInfoTest, SetAgainChangesHeldObjects) {
  HWND LLabel = Label(1);
  SetAccessibleInfo(LLabel, {.Name = L"Installing in 30 seconds"});
  const TComPtr<IAccessible> LObject = ClientObjectOf(LLabel);
  ASSERT_TRUE(LObject);
  SetAccessibleInfo(LLabel, {.Name = L"Installing in 20 seconds", .Role = ROLE_SYSTEM_STATICTEXT});
  EXPECT_EQ(L"Installing in 20 seconds", NameOf(LObject.Get()));
  EXPECT_EQ(ROLE_SYSTEM_STATICTEXT, RoleOf(LObject.Get()));
  EXPECT_EQ(L"Installing in 20 seconds", NameOf(ClientObjectOf(LLabel).Get()));
}

// A screen reader in another process is told of a new name, once per change:
// not when the info is first given, nor when it is given again with the same
// name. The alert at the end marks where the events of the case end.
TEST_F(TAccessibleInfoTest, SetAgainAnnouncesANewNameOnly) {
  HWND LLabel = Label(1);
  TWinEventListener LListener;
  SetAccessibleInfo(LLabel, {.Name = L"Installing in 30 seconds"});
  SetAccessibleInfo(LLabel, {.Name = L"Installing in 30 seconds", .Role = ROLE_SYSTEM_STATICTEXT});
  SetAccessibleInfo(LLabel, {.Name = L"Installing in 20 seconds", .Role = ROLE_SYSTEM_STATICTEXT});
  NotifyWinEvent(EVENT_SYSTEM_ALERT, LLabel, OBJID_CLIENT, CHILDID_SELF);
  ASSERT_TRUE(LListener.WaitFor([](const TCaughtEvent& AEvent) { return AEvent.Event == EVENT_SYSTEM_ALERT; }));
  const std::vector<TCaughtEvent> LCaught = LListener.Stop();
  ASSERT_EQ(2u, LCaught.size());
  EXPECT_EQ(static_cast<DWORD>(EVENT_OBJECT_NAMECHANGE), LCaught[0].Event);
  EXPECT_EQ(LLabel, LCaught[0].Window);
  EXPECT_EQ(OBJID_CLIENT, LCaught[0].ObjectId);
  EXPECT_EQ(L"Installing in 20 seconds", LCaught[0].Name);
}

// A client may hold the object past the control: it still answers the last
// name, and what the info holds goes when the last client lets go; while
// the control lives, clients that let go change nothing for the next one.
TEST_F(TAccessibleInfoTest, TheObjectAndItsInfoGoWithTheLastHolder) {
  HWND LLink = Label(1);
  auto LToken = std::make_shared<int>(0);
  const std::weak_ptr<int> LWatch = LToken;
  SetAccessibleInfo(LLink, {.Name = L"Privacy Policy", .DoDefaultAction = [LToken] {}});
  LToken.reset();
  ClientObjectOf(LLink);
  EXPECT_FALSE(LWatch.expired()) << "gone with a client while the control lives";
  TComPtr<IAccessible> LObject = ClientObjectOf(LLink);
  ASSERT_TRUE(LObject);
  EXPECT_EQ(L"Privacy Policy", NameOf(LObject.Get()));

  DestroyWindow(LLink);
  EXPECT_FALSE(LWatch.expired()) << "gone while a client holds the object";
  EXPECT_EQ(L"Privacy Policy", NameOf(LObject.Get()));
  LObject.Reset();
  EXPECT_TRUE(LWatch.expired()) << "kept after the last client let go";
}

// Only a window of the calling thread can be given an info.
TEST_F(TAccessibleInfoTest, RefusesWhatIsNotAWindow) {
  EXPECT_THROW(SetAccessibleInfo(nullptr, {.Name = L"x"}), EOSError);
}
