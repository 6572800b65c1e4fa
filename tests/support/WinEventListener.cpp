#include "WinEventListener.h"

#include <atomic>

#include "Q3.Encodings.h"
#include "Q3.Format.h"
#include "Q3.SysUtils.h"

namespace {

// The listener's Windows path, from the build tree's folder of test programs.
const wchar_t* ListenerExe() { return TRADEWELL_WIN_EVENT_LISTENER_EXE; }

// Dispatches this thread's messages until AHandle is signalled or ATimeoutMs
// has passed; returns whether it was signalled.
bool ServeUntil(HANDLE AHandle, DWORD ATimeoutMs) {
  const ULONGLONG LDeadline = GetTickCount64() + ATimeoutMs;
  for (;;) {
    MSG LMsg;
    while (PeekMessageW(&LMsg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&LMsg);
      DispatchMessageW(&LMsg);
    }
    const ULONGLONG LNow = GetTickCount64();
    if (LNow >= LDeadline) return WaitForSingleObject(AHandle, 0) == WAIT_OBJECT_0;
    const DWORD LWait = MsgWaitForMultipleObjects(AHandle ? 1 : 0, &AHandle, FALSE,
                                                  static_cast<DWORD>(LDeadline - LNow), QS_ALLINPUT);
    if (AHandle && LWait == WAIT_OBJECT_0) return true;
  }
}

std::wstring Unescaped(const std::wstring& AText) {
  std::wstring LResult;
  for (size_t LIndex = 0; LIndex < AText.size(); ++LIndex) {
    if (AText[LIndex] != L'\\' || LIndex + 1 == AText.size()) {
      LResult += AText[LIndex];
      continue;
    }
    switch (AText[++LIndex]) {
      case L't': LResult += L'\t'; break;
      case L'n': LResult += L'\n'; break;
      case L'r': LResult += L'\r'; break;
      default: LResult += AText[LIndex];
    }
  }
  return LResult;
}

std::optional<TCaughtEvent> ParseLine(const std::wstring& ALine) {
  std::vector<std::wstring> LFields;
  size_t LStart = 0;
  while (LFields.size() < 8) {
    const size_t LTab = ALine.find(L'\t', LStart);
    if (LTab == std::wstring::npos) return std::nullopt;
    LFields.push_back(ALine.substr(LStart, LTab - LStart));
    LStart = LTab + 1;
  }
  LFields.push_back(ALine.substr(LStart));
  TCaughtEvent LEvent;
  LEvent.Event = wcstoul(LFields[0].c_str(), nullptr, 16);
  LEvent.Window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoul(LFields[1].c_str(), nullptr, 16)));
  LEvent.ObjectId = wcstol(LFields[2].c_str(), nullptr, 10);
  LEvent.ChildId = wcstol(LFields[3].c_str(), nullptr, 10);
  LEvent.Class = LFields[4];
  LEvent.ControlId = static_cast<int>(wcstol(LFields[5].c_str(), nullptr, 10));
  LEvent.NameResult = static_cast<HRESULT>(wcstoul(LFields[6].c_str(), nullptr, 16));
  LEvent.Role = wcstol(LFields[7].c_str(), nullptr, 10);
  LEvent.Name = Unescaped(LFields[8]);
  return LEvent;
}

}  // namespace

TWinEventListener::TWinEventListener(DWORD AProcessId) {
  static std::atomic<unsigned> GCount{0};
  FOutput = FFolder.Path() + L"\\events.txt";
  const std::wstring LReadyName = L"Local\\Q3.WinEventListener." + std::to_wstring(GetCurrentProcessId()) + L"." +
                                  std::to_wstring(++GCount);
  TScopedKernelHandle LReady(CreateEventW(nullptr, TRUE, FALSE, LReadyName.c_str()));
  if (!LReady) RaiseLastOSError();
  std::wstring LCommand = L"\"" + std::wstring(ListenerExe()) + L"\" \"" + FOutput + L"\" " + LReadyName + L" " +
                          std::to_wstring(AProcessId) + L" " + std::to_wstring(GetCurrentProcessId());
  STARTUPINFOW LStartup{};
  LStartup.cb = sizeof(LStartup);
  PROCESS_INFORMATION LInfo{};
  if (!CreateProcessW(nullptr, LCommand.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &LStartup, &LInfo))
    RaiseLastOSError();
  TScopedKernelHandle LThread(LInfo.hThread);
  FProcess.Reset(LInfo.hProcess);
  FThreadId = LInfo.dwThreadId;
  // Hooked is not yet heard: under Wine a thread learns of hooks set since it
  // last took a message from its queue only when it takes the next one, and
  // raises events to no one until then. So the probe goes out again, with a
  // message of our own taken between, until the listener has heard it.
  const ULONGLONG LDeadline = GetTickCount64() + 30000;
  const HANDLE LHandles[] = {LReady.Get(), FProcess.Get()};
  DWORD LWait = WAIT_TIMEOUT;
  while (LWait == WAIT_TIMEOUT && GetTickCount64() < LDeadline) {
    NotifyWinEvent(EVENT_OBJECT_HELPCHANGE, GetDesktopWindow(), OBJID_CLIENT, static_cast<LONG>(GetCurrentProcessId()));
    PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
    ServeUntil(nullptr, 20);
    LWait = WaitForMultipleObjects(2, LHandles, FALSE, 0);
  }
  if (LWait != WAIT_OBJECT_0) {
    DWORD LExit = 0;
    GetExitCodeProcess(FProcess.Get(), &LExit);
    TerminateProcess(FProcess.Get(), 1);
    throw EOSError(ERROR_TIMEOUT, L"the event listener heard nothing (exit code " + std::to_wstring(LExit) + L")");
  }
}

TWinEventListener::~TWinEventListener() {
  if (FProcess && WaitForSingleObject(FProcess.Get(), 0) == WAIT_TIMEOUT) Stop();
}

std::vector<TCaughtEvent> TWinEventListener::Events() const {
  std::vector<TCaughtEvent> LEvents;
  TScopedFileHandle LFile(CreateFileW(FOutput.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  if (!LFile) return LEvents;
  std::string LBytes(GetFileSize(LFile.Get(), nullptr), '\0');
  DWORD LRead = 0;
  ReadFile(LFile.Get(), LBytes.data(), static_cast<DWORD>(LBytes.size()), &LRead, nullptr);
  LBytes.resize(LRead);
  // A line the listener is still writing has no line break yet; without any
  // break at all, nothing is whole (npos + 1 is 0).
  LBytes.erase(LBytes.rfind('\n') + 1);
  const std::wstring LText = FromUTF8(LBytes);
  size_t LStart = 0;
  for (size_t LEnd; (LEnd = LText.find(L'\n', LStart)) != std::wstring::npos; LStart = LEnd + 1)
    if (std::optional<TCaughtEvent> LEvent = ParseLine(LText.substr(LStart, LEnd - LStart)))
      LEvents.push_back(std::move(*LEvent));
  return LEvents;
}

std::optional<TCaughtEvent> TWinEventListener::WaitFor(const std::function<bool(const TCaughtEvent&)>& AAccepts,
                                                       int ATimeoutMs) {
  const ULONGLONG LDeadline = GetTickCount64() + static_cast<ULONGLONG>(ATimeoutMs);
  for (;;) {
    for (const TCaughtEvent& LEvent : Events())
      if (AAccepts(LEvent)) return LEvent;
    if (GetTickCount64() >= LDeadline) return std::nullopt;
    ServeUntil(nullptr, 10);
  }
}

std::vector<TCaughtEvent> TWinEventListener::Stop() {
  PostThreadMessageW(FThreadId, WM_QUIT, 0, 0);
  if (!ServeUntil(FProcess.Get(), 30000)) TerminateProcess(FProcess.Get(), 1);
  WaitForSingleObject(FProcess.Get(), 5000);
  return Events();
}

std::string Describe(const TCaughtEvent& AEvent) {
  return ToUTF8(Format(L"event %x on %s#%d, object %d/%d: name '%s', role %d (result %x)",
                       {static_cast<unsigned long>(AEvent.Event), AEvent.Class, AEvent.ControlId,
                        static_cast<int>(AEvent.ObjectId), static_cast<int>(AEvent.ChildId), AEvent.Name,
                        static_cast<int>(AEvent.Role), static_cast<unsigned long>(AEvent.NameResult)}));
}
