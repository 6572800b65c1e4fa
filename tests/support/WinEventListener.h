#pragma once
// What a screen reader in another process hears: starts the listener program
// (listener/WinEventListener.cpp) for the events of one process, waits until
// it is hooked, and reads back what it caught. The listener asks each event's
// object its name while the event is fresh, as a screen reader does, so the
// process that raised the event must serve its messages meanwhile: every wait
// here dispatches the calling thread's messages. Test thread only.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Q3.Handles.h"
#include "TempFolder.h"

// One event as the listener caught it.
struct TCaughtEvent {
  DWORD Event = 0;
  HWND Window = nullptr;
  LONG ObjectId = 0;
  LONG ChildId = 0;
  std::wstring Class;
  int ControlId = 0;
  // How asking the event's object its name went; Name and Role are known
  // only when it succeeded (Role -1: the object gave none). They are what the
  // object answered when the listener asked, which is once the raising
  // thread served its messages after the event, not necessarily at the event.
  HRESULT NameResult = E_FAIL;
  long Role = -1;
  std::wstring Name;
};

class TWinEventListener {
public:
  // Starts the listener for the events of process AProcessId's windows (this
  // one by default; 0: all but the listener's) and returns once it hears
  // what this thread raises. Raises EOSError when it cannot start or hears
  // nothing within 30 s.
  explicit TWinEventListener(DWORD AProcessId = GetCurrentProcessId());
  TWinEventListener(const TWinEventListener&) = delete;
  TWinEventListener& operator=(const TWinEventListener&) = delete;
  // Stops the listener if Stop did not.
  ~TWinEventListener();

  // The events caught so far, in the order they were raised.
  std::vector<TCaughtEvent> Events() const;
  // Waits, serving this thread's messages, until an event AAccepts has been
  // caught (one caught before the call counts); returns the first such
  // event, or nothing after ATimeoutMs.
  std::optional<TCaughtEvent> WaitFor(const std::function<bool(const TCaughtEvent&)>& AAccepts,
                                      int ATimeoutMs = 20000);
  // Stops the listener, serving this thread's messages until it has ended,
  // and returns every event it caught.
  std::vector<TCaughtEvent> Stop();

private:
  TTempFolder FFolder;
  std::wstring FOutput;
  TScopedKernelHandle FProcess;
  DWORD FThreadId = 0;
};

// For failure messages: "alert 0x1234 Button#12 'I agree'" and so on.
std::string Describe(const TCaughtEvent& AEvent);
