#pragma once
// A window read the way a screen reader reads it as the user tabs through it:
// each control that Tab reaches (visible, enabled, a tab stop; through nested
// panels that are control parents), from the first until Tab comes round
// again, with the name and role its accessible object gives. Works on a
// window of this process or of another; the owner of the window must serve
// its messages meanwhile (for another process's, it does of itself; for our
// own, the object is asked on this thread). Test thread only.

#include <windows.h>

#include <string>
#include <vector>

struct TWalkedControl {
  HWND Window = nullptr;
  std::wstring Class;
  int ControlId = 0;
  // What AccessibleObjectFromWindow(OBJID_CLIENT) answers for the control:
  // "<no object>" when it gave none, Role -1 when the object gave no role.
  std::wstring Name;
  long Role = -1;
};

// The controls of AWindow in Tab order; empty when Tab reaches none.
std::vector<TWalkedControl> WalkInTabOrder(HWND AWindow);

// For comparisons and failure messages: one "Class#id 'Name' role" per line.
std::wstring Describe(const std::vector<TWalkedControl>& AControls);
