#pragma once
// What assistive technology learns about a control: its name, and where the
// system's own answer is wrong or thin, its role and its default action. The
// control answers WM_GETOBJECT for its client area with an object of ours that
// wraps the system's standard proxy for it (CreateStdAccessibleObject): ours
// are the name, the role when given (and the linked state that goes with the
// link role) and the default action when given; everything else (location,
// parent, children, focus, the state the control's styles give) is the
// proxy's. Nothing is loaded or created before assistive technology first
// asks: the accessibility library loads on the first WM_GETOBJECT.

#include <windows.h>
// The ROLE_SYSTEM_ values a caller names.
#include <oleacc.h>

#include <functional>
#include <string>

struct TAccessibleInfo {
  // What a screen reader reads for the control, in place of its window text.
  std::wstring Name{};
  // A ROLE_SYSTEM_ value; 0 keeps the proxy's role. ROLE_SYSTEM_LINK also
  // adds STATE_SYSTEM_LINKED to the proxy's state, as clients expect of links.
  long Role = 0;
  // The verb a screen reader offers ("Open"); empty keeps the proxy's.
  std::wstring DefaultAction{};
  // What the verb does; empty keeps the proxy's. It runs on the control's
  // thread, from its message queue, after the client's call has returned.
  std::function<void()> DoDefaultAction{};
};

// Makes AControl answer assistive technology with AInfo; a later call
// replaces the info, also for the objects clients already hold, and raises
// EVENT_OBJECT_NAMECHANGE when the name differs from the one set before. The
// info goes with the control (WM_NCDESTROY), and objects that clients still
// hold then answer with the last info. Raises EOSError when AControl is not a
// window of the calling thread. Interface thread (the control's) only.
void SetAccessibleInfo(HWND AControl, TAccessibleInfo AInfo);
