// The walk the wizard's tests make through each page, on a small window whose
// Tab ring holds what a page holds: a check box and a link named by us,
// controls Tab passes over, and a button inside a nested panel.
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <string>

#include "Q3.Accessible.h"
#include "Q3.ComObj.h"
#include "Q3.Handles.h"
#include "ScreenReaderWalk.h"

namespace {

class TScreenReaderWalkTest : public testing::Test {
protected:
  void SetUp() override {
    FForm.Reset(CreateWindowExW(WS_EX_CONTROLPARENT, L"STATIC", L"Form", WS_POPUP | WS_VISIBLE, 10, 10, 400, 300,
                                nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(FForm);
  }

  HWND Control(HWND AParent, const wchar_t* AClass, const wchar_t* AText, DWORD AStyle, int AId, DWORD AExStyle = 0) {
    HWND LControl = CreateWindowExW(AExStyle, AClass, AText, WS_CHILD | AStyle, 10, AId * 20, 200, 18, AParent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(AId)), nullptr, nullptr);
    EXPECT_NE(nullptr, LControl);
    return LControl;
  }

  TComApartmentScope FApartment;
  TScopedWindow FForm;
};

}  // namespace

// Tab order is creation order among the visible, enabled tab stops, into
// nested control parents, once round; each name is what the control's object
// answers: ours where we gave one, the window text otherwise.
TEST_F(TScreenReaderWalkTest, ReadsTheTabRingOnceInOrder) {
  HWND LBox = Control(FForm.Get(), L"BUTTON", L"", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 1);
  SetAccessibleInfo(LBox, {.Name = L"I agree to the License Agreement"});
  HWND LLink = Control(FForm.Get(), L"STATIC", L"<a>License Agreement</a>", WS_VISIBLE | WS_TABSTOP | SS_NOTIFY, 2);
  SetAccessibleInfo(LLink, {.Name = L"License Agreement", .Role = ROLE_SYSTEM_LINK});
  Control(FForm.Get(), L"STATIC", L"A label Tab passes", WS_VISIBLE, 3);
  Control(FForm.Get(), L"BUTTON", L"Hidden", WS_TABSTOP, 4);
  Control(FForm.Get(), L"BUTTON", L"Disabled", WS_VISIBLE | WS_TABSTOP | WS_DISABLED, 5);
  HWND LPanel = Control(FForm.Get(), L"STATIC", L"", WS_VISIBLE, 6, WS_EX_CONTROLPARENT);
  Control(LPanel, L"BUTTON", L"Cancel", WS_VISIBLE | WS_TABSTOP, 0);
  Control(FForm.Get(), L"BUTTON", L"Proceed to Installation", WS_VISIBLE | WS_TABSTOP, 8);

  struct TExpected {
    const wchar_t* Class;
    int ControlId;
    const wchar_t* Name;
  } const LExpected[] = {
      {L"Button", 1, L"I agree to the License Agreement"},
      {L"Static", 2, L"License Agreement"},
      {L"Button", 0, L"Cancel"},
      {L"Button", 8, L"Proceed to Installation"},
  };
  const std::vector<TWalkedControl> LWalk = WalkInTabOrder(FForm.Get());
  ASSERT_EQ(std::size(LExpected), LWalk.size()) << Describe(LWalk);
  for (size_t LIndex = 0; LIndex < LWalk.size(); ++LIndex) {
    EXPECT_EQ(LExpected[LIndex].Class, LWalk[LIndex].Class) << Describe(LWalk);
    EXPECT_EQ(LExpected[LIndex].ControlId, LWalk[LIndex].ControlId) << Describe(LWalk);
    EXPECT_EQ(LExpected[LIndex].Name, LWalk[LIndex].Name) << Describe(LWalk);
  }
  EXPECT_EQ(ROLE_SYSTEM_LINK, LWalk[1].Role);
}

// A window that Tab cannot enter gives an empty walk, not its labels or itself.
TEST_F(TScreenReaderWalkTest, NothingToReachIsAnEmptyWalk) {
  Control(FForm.Get(), L"STATIC", L"Downloading", WS_VISIBLE, 1);
  Control(FForm.Get(), L"BUTTON", L"Disabled", WS_VISIBLE | WS_TABSTOP | WS_DISABLED, 2);
  EXPECT_EQ(L"", Describe(WalkInTabOrder(FForm.Get())));
}
