#include "ScreenReaderWalk.h"

#include <oleacc.h>

#include "Q3.ComObj.h"
#include "Q3.Format.h"
#include "Q3.Handles.h"

namespace {

TWalkedControl Read(HWND AControl) {
  TWalkedControl LControl;
  LControl.Window = AControl;
  wchar_t LClass[256] = L"";
  GetClassNameW(AControl, LClass, 256);
  LControl.Class = LClass;
  LControl.ControlId = GetDlgCtrlID(AControl);
  LControl.Name = L"<no object>";
  TComPtr<IAccessible> LObject;
  if (FAILED(AccessibleObjectFromWindow(AControl, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(LObject.ReleaseAndGetAddressOf()))) ||
      !LObject)
    return LControl;
  VARIANT LSelf;
  LSelf.vt = VT_I4;
  LSelf.lVal = CHILDID_SELF;
  BSTR LName = nullptr;
  LControl.Name = SUCCEEDED(LObject->get_accName(LSelf, &LName)) && LName ? std::wstring(LName, SysStringLen(LName))
                                                                         : std::wstring();
  SysFreeString(LName);
  TOleVariant LRole;
  if (SUCCEEDED(LObject->get_accRole(LSelf, LRole.ReleaseAndGetAddressOf())) && LRole.Get().vt == VT_I4)
    LControl.Role = LRole.Get().lVal;
  return LControl;
}

}  // namespace

std::vector<TWalkedControl> WalkInTabOrder(HWND AWindow) {
  std::vector<TWalkedControl> LControls;
  HWND LFirst = GetNextDlgTabItem(AWindow, nullptr, FALSE);
  // Without any tab stop Wine answers null; Windows may answer with a
  // control that is no tab stop, which Tab would not reach.
  if (!LFirst || !(GetWindowLongW(LFirst, GWL_STYLE) & WS_TABSTOP)) return LControls;
  for (HWND LControl = LFirst; LControl;) {
    LControls.push_back(Read(LControl));
    LControl = GetNextDlgTabItem(AWindow, LControl, FALSE);
    // Round again, or stuck on one; a guard against a ring that never closes.
    if (LControl == LFirst || LControl == LControls.back().Window || LControls.size() > 256) break;
  }
  return LControls;
}

std::wstring Describe(const std::vector<TWalkedControl>& AControls) {
  std::wstring LText;
  for (const TWalkedControl& LControl : AControls)
    LText += Format(L"%s#%d '%s' role %d\n", {LControl.Class, LControl.ControlId, LControl.Name,
                                                static_cast<int>(LControl.Role)});
  return LText;
}
