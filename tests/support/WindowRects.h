#pragma once
// Where a test finds a child window, and how it names a rectangle in a
// failure message.

#include <windows.h>

#include <string>
#include <vector>

inline BOOL CALLBACK CollectChildWindow(HWND AChild, LPARAM AList) {
  reinterpret_cast<std::vector<HWND>*>(AList)->push_back(AChild);
  return TRUE;
}

// Every descendant of AParent, parents before their children.
inline std::vector<HWND> ChildWindows(HWND AParent) {
  std::vector<HWND> LResult;
  EnumChildWindows(AParent, &CollectChildWindow, reinterpret_cast<LPARAM>(&LResult));
  return LResult;
}

// AChild's rectangle in the client coordinates of its parent.
inline RECT RectInParent(HWND AChild) {
  RECT LRect;
  GetWindowRect(AChild, &LRect);
  MapWindowPoints(HWND_DESKTOP, GetParent(AChild), reinterpret_cast<POINT*>(&LRect), 2);
  return LRect;
}

// "{left, top, right, bottom}".
inline std::string RectText(const RECT& ARect) {
  return "{" + std::to_string(ARect.left) + ", " + std::to_string(ARect.top) + ", " + std::to_string(ARect.right) +
         ", " + std::to_string(ARect.bottom) + "}";
}
