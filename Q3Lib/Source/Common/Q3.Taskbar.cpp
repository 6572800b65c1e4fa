#include "Q3.Taskbar.h"

#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>

#include "Q3.Handles.h"

namespace {

TBPFLAG Flag(TTaskbarProgressState AState) noexcept {
  switch (AState) {
    case TTaskbarProgressState::tpsIndeterminate: return TBPF_INDETERMINATE;
    case TTaskbarProgressState::tpsNormal: return TBPF_NORMAL;
    case TTaskbarProgressState::tpsError: return TBPF_ERROR;
    case TTaskbarProgressState::tpsPaused: return TBPF_PAUSED;
    default: return TBPF_NOPROGRESS;
  }
}

// The states whose bar shows the value sent last.
bool ShowsValue(TTaskbarProgressState AState) noexcept {
  return AState == TTaskbarProgressState::tpsNormal || AState == TTaskbarProgressState::tpsPaused ||
         AState == TTaskbarProgressState::tpsError;
}

// Failures are dropped on purpose, without a log line: a session without the
// shell's taskbar (another shell, a server core, a shell that is restarting)
// or a shell that refuses a call leaves the program as it is, and the next
// call tries again. Nothing of the program depends on the button.
class TShellTaskbarProgress : public ITaskbarProgress {
public:
  void SetProgressState(HWND AWnd, TTaskbarProgressState AState) noexcept override {
    if (ITaskbarList3* LList = List()) LList->SetProgressState(AWnd, Flag(AState));
  }
  void SetProgressValue(HWND AWnd, uint64_t ACompleted, uint64_t ATotal) noexcept override {
    if (ITaskbarList3* LList = List()) LList->SetProgressValue(AWnd, ACompleted, ATotal);
  }
  void ButtonCreated(HWND) noexcept override { FList.Reset(); }

private:
  ITaskbarList3* List() noexcept {
    if (FList) return FList.Get();
    TComPtr<ITaskbarList3> LList;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(LList.ReleaseAndGetAddressOf()))) ||
        FAILED(LList->HrInit()))
      return nullptr;
    FList = LList;
    return FList.Get();
  }

  TComPtr<ITaskbarList3> FList;
};

}  // namespace

std::unique_ptr<ITaskbarProgress> CreateShellTaskbarProgress() { return std::make_unique<TShellTaskbarProgress>(); }

TTaskbarButton::TTaskbarButton() : FTaskbar(CreateShellTaskbarProgress()) {}

void TTaskbarButton::Attach(HWND AWnd) noexcept {
  FWindow = AWnd;
  FButtonCreatedMessage = RegisterWindowMessageW(L"TaskbarButtonCreated");
  // The shell runs with the user's rights and the program elevated: without
  // this, the message of a restarted shell would never arrive.
  if (FButtonCreatedMessage) ChangeWindowMessageFilterEx(AWnd, FButtonCreatedMessage, MSGFLT_ALLOW, nullptr);
}

void TTaskbarButton::SetTaskbar(std::unique_ptr<ITaskbarProgress> ATaskbar) noexcept { FTaskbar = std::move(ATaskbar); }

void TTaskbarButton::SetState(TTaskbarProgressState AState) noexcept {
  if (AState == FState) return;
  FState = AState;
  FTaskbar->SetProgressState(FWindow, FState);
  // Only a bar with a value keeps it: after an indeterminate one or none the
  // value is sent again.
  if (!ShowsValue(FState)) FValueShown = false;
}

void TTaskbarButton::SetProgress(int64_t AReaded, int64_t ATotal) noexcept {
  const uint64_t LTotal = static_cast<uint64_t>(std::max<int64_t>(ATotal, 0));
  const uint64_t LCompleted = std::min(static_cast<uint64_t>(std::max<int64_t>(AReaded, 0)), LTotal);
  SetState(TTaskbarProgressState::tpsNormal);
  if (FValueShown && LCompleted == FCompleted && LTotal == FTotal) return;
  FCompleted = LCompleted;
  FTotal = LTotal;
  SendValue();
}

bool TTaskbarButton::HandleMessage(UINT AMsg) noexcept {
  if (!FButtonCreatedMessage || AMsg != FButtonCreatedMessage) return false;
  FTaskbar->ButtonCreated(FWindow);
  // The value first: on a new button it switches the bar to normal progress,
  // which the state then turns into what it was.
  if (FValueShown) SendValue();
  if (FState != TTaskbarProgressState::tpsNone) FTaskbar->SetProgressState(FWindow, FState);
  return true;
}

void TTaskbarButton::SendValue() noexcept {
  FTaskbar->SetProgressValue(FWindow, FCompleted, FTotal);
  FValueShown = true;
}
