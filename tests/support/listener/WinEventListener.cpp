// The screen reader's ear, for tests: a process of its own that hooks the
// events assistive technology listens to, out of context as a screen reader
// does, and writes one line per event to a file, flushed as it comes:
//   <event>\t<window>\t<object id>\t<child id>\t<class>\t<control id>\t<result>\t<role>\t<name>
// event, window and result in hexadecimal; result is the HRESULT of asking the
// object its name (AccessibleObjectFromEvent, then get_accName), role -1 when
// it has none; tab, line breaks and backslashes in the name escaped (\t \n \r \\).
//   win_event_listener.exe OUTPUT READY-EVENT PROCESS-ID STARTER-ID
// PROCESS-ID: the process whose windows' events count (0: every process but
// this). The named event READY-EVENT is set when the listener first hears the
// starter's probe (EVENT_OBJECT_HELPCHANGE for the desktop window, with the
// starter's process id as the child id), which is not written. The listener
// ends on WM_QUIT to its thread, or when the process STARTER-ID ends, so that
// a test that crashed leaves no listener behind.
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <deque>
#include <string>

#include "Q3.ComObj.h"
#include "Q3.Encodings.h"
#include "Q3.Handles.h"

namespace {

constexpr DWORD CProbe = EVENT_OBJECT_HELPCHANGE;
// Out of what assistive technology hears, the events the tests listen for;
// and the starter's probe.
constexpr DWORD CEvents[] = {EVENT_SYSTEM_ALERT, EVENT_OBJECT_FOCUS, EVENT_OBJECT_NAMECHANGE,
                             0x8019 /* EVENT_OBJECT_LIVEREGIONCHANGED */, CProbe};

struct TRaised {
  DWORD Event;
  HWND Window;
  LONG ObjectId;
  LONG ChildId;
};

HANDLE GOutput = INVALID_HANDLE_VALUE;
DWORD GProcess = 0;
DWORD GStarter = 0;
HANDLE GReady = nullptr;
std::deque<TRaised> GQueue;
bool GDraining = false;

std::wstring Escaped(const std::wstring& AText) {
  std::wstring LResult;
  for (const wchar_t LChar : AText) {
    switch (LChar) {
      case L'\t': LResult += L"\\t"; break;
      case L'\n': LResult += L"\\n"; break;
      case L'\r': LResult += L"\\r"; break;
      case L'\\': LResult += L"\\\\"; break;
      default: LResult += LChar;
    }
  }
  return LResult;
}

void Write(const TRaised& AEvent) {
  long LRole = -1;
  std::wstring LName;
  TComPtr<IAccessible> LObject;
  VARIANT LChild;
  VariantInit(&LChild);
  HRESULT LResult = AccessibleObjectFromEvent(AEvent.Window, static_cast<DWORD>(AEvent.ObjectId),
                                      static_cast<DWORD>(AEvent.ChildId), LObject.ReleaseAndGetAddressOf(), &LChild);
  if (SUCCEEDED(LResult) && LObject) {
    BSTR LText = nullptr;
    LResult = LObject->get_accName(LChild, &LText);
    if (LText) LName.assign(LText, SysStringLen(LText));
    SysFreeString(LText);
    TOleVariant LRoleValue;
    if (SUCCEEDED(LObject->get_accRole(LChild, LRoleValue.ReleaseAndGetAddressOf())) && LRoleValue.Get().vt == VT_I4)
      LRole = LRoleValue.Get().lVal;
  }
  VariantClear(&LChild);
  wchar_t LClass[256] = L"";
  GetClassNameW(AEvent.Window, LClass, 256);
  wchar_t LHead[128];
  swprintf(LHead, 128, L"%04lx\t%08lx\t%ld\t%ld\t", AEvent.Event,
           static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(AEvent.Window)), AEvent.ObjectId, AEvent.ChildId);
  wchar_t LMiddle[64];
  swprintf(LMiddle, 64, L"\t%d\t%08lx\t%ld\t", AEvent.Window ? GetDlgCtrlID(AEvent.Window) : 0,
           static_cast<unsigned long>(LResult), LRole);
  const std::string LLine = ToUTF8(LHead + std::wstring(LClass) + LMiddle + Escaped(LName) + L"\n");
  DWORD LWritten = 0;
  WriteFile(GOutput, LLine.data(), static_cast<DWORD>(LLine.size()), &LWritten, nullptr);
}

// Asking an object its name is a call into its process, during which this
// thread serves its messages and so may be told of the next event: that one
// waits its turn, and the lines keep the events' order.
void CALLBACK OnEvent(HWINEVENTHOOK, DWORD AEvent, HWND AWindow, LONG AObjectId, LONG AChildId, DWORD, DWORD) {
  if (AEvent == CProbe) {
    if (AWindow == GetDesktopWindow() && static_cast<DWORD>(AChildId) == GStarter) SetEvent(GReady);
    return;
  }
  DWORD LProcess = 0;
  if (GProcess && (!GetWindowThreadProcessId(AWindow, &LProcess) || LProcess != GProcess)) return;
  GQueue.push_back({AEvent, AWindow, AObjectId, AChildId});
  if (GDraining) return;
  GDraining = true;
  while (!GQueue.empty()) {
    const TRaised LEvent = GQueue.front();
    GQueue.pop_front();
    Write(LEvent);
  }
  GDraining = false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    std::fputs("usage: win_event_listener OUTPUT READY-EVENT PROCESS-ID STARTER-ID\n", stderr);
    return 2;
  }
  TComApartmentScope LApartment;
  TScopedFileHandle LOutput(CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!LOutput) return 3;
  GOutput = LOutput.Get();
  GProcess = wcstoul(argv[3], nullptr, 10);
  GStarter = wcstoul(argv[4], nullptr, 10);
  TScopedKernelHandle LStarter(OpenProcess(SYNCHRONIZE, FALSE, GStarter));
  TScopedKernelHandle LReady(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]));
  if (!LStarter || !LReady) return 4;
  GReady = LReady.Get();
  std::deque<TScopedHandle<TNullHandleTraits<HWINEVENTHOOK, &::UnhookWinEvent>>> LHooks;
  for (const DWORD LEvent : CEvents) {
    // Wine 8 delivers nothing to a hook given a process: OnEvent picks.
    LHooks.emplace_back(SetWinEventHook(LEvent, LEvent, nullptr, &OnEvent, 0, 0,
                                        WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS));
    if (!LHooks.back()) return 5;
  }
  MSG LMsg;
  HANDLE LStarterHandle = LStarter.Get();
  for (;;) {
    while (PeekMessageW(&LMsg, nullptr, 0, 0, PM_REMOVE)) {
      if (LMsg.message == WM_QUIT) return 0;
      DispatchMessageW(&LMsg);
    }
    if (MsgWaitForMultipleObjects(1, &LStarterHandle, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) return 0;
  }
}
