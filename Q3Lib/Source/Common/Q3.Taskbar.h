#pragma once
// The progress a window shows on its taskbar button (the shell's
// ITaskbarList3), and the seam it goes through, so that a test can record the
// calls instead. Interface thread only: the shell's object is apartment
// threaded and lives in the calling thread's apartment, which the caller keeps.

#include <windows.h>

#include <cstdint>
#include <memory>

// What a taskbar button shows, as ITaskbarList3 names it (TBPF_*).
enum class TTaskbarProgressState { tpsNone, tpsIndeterminate, tpsNormal, tpsError, tpsPaused };

// Where a button's progress goes. Raises nothing: the button's progress
// repeats what the window itself shows, so a call that fails changes nothing
// the user needs.
class ITaskbarProgress {
public:
  virtual ~ITaskbarProgress() = default;
  // ITaskbarList3::SetProgressState for the button of AWnd.
  virtual void SetProgressState(HWND AWnd, TTaskbarProgressState AState) noexcept = 0;
  // ITaskbarList3::SetProgressValue: ACompleted of ATotal done.
  virtual void SetProgressValue(HWND AWnd, uint64_t ACompleted, uint64_t ATotal) noexcept = 0;
  // The shell has made the button of AWnd anew (it started again): what was
  // bound to the button before is stale.
  virtual void ButtonCreated(HWND AWnd) noexcept = 0;
};

// The shell's taskbar: the TaskbarList object, created and initialised on the
// first call that needs it (again after ButtonCreated, and on the next call
// after a failure); every failure is dropped.
std::unique_ptr<ITaskbarProgress> CreateShellTaskbarProgress();

// The progress on the taskbar button of one top-level window. It sends a state
// or a value only when it changes, and the whole of it again when the shell
// tells the window that its button was made anew. Starts with none shown.
class TTaskbarButton {
public:
  // The button shows through the shell's taskbar until SetTaskbar.
  TTaskbarButton();

  // Binds the button to AWnd, the caller's top-level window, and lets the
  // shell's "TaskbarButtonCreated" message through to it, which Windows would
  // hold back from an elevated window.
  void Attach(HWND AWnd) noexcept;
  // Test seam: the calls go to ATaskbar from now on.
  void SetTaskbar(std::unique_ptr<ITaskbarProgress> ATaskbar) noexcept;

  // Shows AState. Normal, paused and error progress show the value set last;
  // after an indeterminate state or none it is sent again with the next one.
  void SetState(TTaskbarProgressState AState) noexcept;
  // Shows normal progress, AReaded of ATotal (negative values count as 0).
  void SetProgress(int64_t AReaded, int64_t ATotal) noexcept;

  // True for the shell's "TaskbarButtonCreated" message of the bound window,
  // after which the button shows again what it showed before.
  bool HandleMessage(UINT AMsg) noexcept;

private:
  void SendValue() noexcept;

  std::unique_ptr<ITaskbarProgress> FTaskbar;
  HWND FWindow = nullptr;
  UINT FButtonCreatedMessage = 0;
  TTaskbarProgressState FState = TTaskbarProgressState::tpsNone;
  uint64_t FCompleted = 0;
  uint64_t FTotal = 0;
  bool FValueShown = false;
};
