// The screen reader's ear used by the wizard's tests: a listener in a process
// of its own hears the events this process raises, and the names it reads
// for them come from this process's objects, across the process boundary.
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Q3.Accessible.h"
#include "Q3.ComObj.h"
#include "Q3.Handles.h"
#include "WinEventListener.h"

namespace {

constexpr DWORD CLiveRegionChanged = 0x8019;

class TWinEventListenerTest : public testing::Test {
protected:
  void SetUp() override {
    FParent.Reset(CreateWindowExW(0, L"STATIC", L"Parent", WS_POPUP | WS_VISIBLE, 10, 10, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr));
    ASSERT_TRUE(FParent);
    FBox = Control(L"BUTTON", L"", BS_AUTOCHECKBOX | WS_TABSTOP, 12);
    FLabel = Control(L"STATIC", L"Installing in 30 seconds", SS_NOTIFY, 13);
  }

  HWND Control(const wchar_t* AClass, const wchar_t* AText, DWORD AStyle, int AId) {
    HWND LControl = CreateWindowExW(0, AClass, AText, WS_CHILD | WS_VISIBLE | AStyle, 10, AId * 10, 200, 20,
                                    FParent.Get(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(AId)), nullptr,
                                    nullptr);
    EXPECT_NE(nullptr, LControl);
    return LControl;
  }

  TComApartmentScope FApartment;
  TScopedWindow FParent;
  HWND FBox = nullptr;
  HWND FLabel = nullptr;
};

bool IsAlert(const TCaughtEvent& AEvent) { return AEvent.Event == EVENT_SYSTEM_ALERT; }

}  // namespace

// An alert this process raises reaches the listener in its process, which
// reads the control's class and id and, through the control's own object,
// the name we gave it.
TEST_F(TWinEventListenerTest, HearsAnAlertRaisedByAnotherProcess) {
  SetAccessibleInfo(FBox, {.Name = L"I agree to the License Agreement"});
  TWinEventListener LListener;
  NotifyWinEvent(EVENT_SYSTEM_ALERT, FBox, OBJID_CLIENT, CHILDID_SELF);
  const std::optional<TCaughtEvent> LAlert = LListener.WaitFor(IsAlert);
  ASSERT_TRUE(LAlert) << "no alert heard";
  EXPECT_EQ(FBox, LAlert->Window);
  EXPECT_EQ(L"Button", LAlert->Class);
  EXPECT_EQ(12, LAlert->ControlId);
  EXPECT_EQ(OBJID_CLIENT, LAlert->ObjectId);
  EXPECT_EQ(S_OK, LAlert->NameResult);
  EXPECT_EQ(L"I agree to the License Agreement", LAlert->Name);
}

// Each kind of event the tests listen for, raised by us or by the system (the
// focus), comes through in the order raised, with the name read from the
// control it concerns.
TEST_F(TWinEventListenerTest, HearsEachKindInOrder) {
  SetAccessibleInfo(FBox, {.Name = L"I agree to the Privacy Policy"});
  TWinEventListener LListener;
  SetFocus(FBox);
  NotifyWinEvent(CLiveRegionChanged, FLabel, OBJID_CLIENT, CHILDID_SELF);
  SetAccessibleInfo(FBox, {.Name = L"I agree to the Privacy Policy, required"});
  NotifyWinEvent(EVENT_SYSTEM_ALERT, FLabel, OBJID_CLIENT, CHILDID_SELF);
  ASSERT_TRUE(LListener.WaitFor(IsAlert));

  struct TExpected {
    DWORD Event;
    HWND Window;
    std::wstring Name;
  } const LExpected[] = {
      {EVENT_OBJECT_FOCUS, FBox, L"I agree to the Privacy Policy, required"},
      {CLiveRegionChanged, FLabel, L"Installing in 30 seconds"},
      {EVENT_OBJECT_NAMECHANGE, FBox, L"I agree to the Privacy Policy, required"},
      {EVENT_SYSTEM_ALERT, FLabel, L"Installing in 30 seconds"},
  };
  std::vector<TCaughtEvent> LCaught = LListener.Stop();
  // The focus may also be raised for the parent, which a screen reader hears
  // as well; the rows here are about the controls.
  std::erase_if(LCaught, [&](const TCaughtEvent& AEvent) { return AEvent.Window == FParent.Get(); });
  ASSERT_EQ(std::size(LExpected), LCaught.size());
  for (size_t LIndex = 0; LIndex < LCaught.size(); ++LIndex) {
    EXPECT_EQ(LExpected[LIndex].Event, LCaught[LIndex].Event) << Describe(LCaught[LIndex]);
    EXPECT_EQ(LExpected[LIndex].Window, LCaught[LIndex].Window) << Describe(LCaught[LIndex]);
    EXPECT_EQ(LExpected[LIndex].Name, LCaught[LIndex].Name) << Describe(LCaught[LIndex]);
  }
}

// A name comes back exactly, whatever characters the listener's file format
// must escape, and however far beyond the ASCII range.
TEST_F(TWinEventListenerTest, NamesComeBackExactly) {
  const std::wstring LNames[] = {L"Tab\there, break\r\nthere", L"C:\\Program Files\\Tradewell\\",
                                 L"Zgadzam si\u0119 \u2014 \u540c\u610f", L""};
  std::vector<HWND> LControls;
  for (const std::wstring& LName : LNames) {
    LControls.push_back(Control(L"STATIC", L"text", 0, 20 + static_cast<int>(LControls.size())));
    SetAccessibleInfo(LControls.back(), {.Name = LName});
  }
  TWinEventListener LListener;
  for (HWND LControl : LControls) NotifyWinEvent(EVENT_SYSTEM_ALERT, LControl, OBJID_CLIENT, CHILDID_SELF);
  ASSERT_TRUE(LListener.WaitFor([&](const TCaughtEvent& AEvent) { return AEvent.Window == LControls.back(); }));
  const std::vector<TCaughtEvent> LCaught = LListener.Stop();
  ASSERT_EQ(std::size(LNames), LCaught.size());
  for (size_t LIndex = 0; LIndex < LCaught.size(); ++LIndex) {
    EXPECT_EQ(LControls[LIndex], LCaught[LIndex].Window);
    EXPECT_EQ(LNames[LIndex], LCaught[LIndex].Name) << Describe(LCaught[LIndex]);
  }
}
