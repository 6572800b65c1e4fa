#pragma once
// Cross-process automation of a running TradewellSetup.exe (or any Win32 GUI
// process) for end-to-end tests: start or attach, find its windows and controls
// by class and text, click, read texts, check states and sizes, answer its
// message boxes and wait for its exit code.
//
//   TWizardDriver LWizard = TWizardDriver::Start(ProductExe(), L"", {{L"TRADEWELL_STANDIN_LOG", LLog}});
//   HWND LForm = LWizard.WaitForMainWindow(30000);
//   LWizard.SetChecked(LWizard.CheckBoxNextTo(L"I agree with the terms and conditions of"), true);
//   TWizardDriver::Click(LWizard.WaitForControl(L"Button", L"Proceed to Installation", 5000));
//   TMessageBoxInfo LBox = LWizard.WaitForMessageBox(60000);
//   LWizard.PressMessageBoxButton(LBox, IDOK);
//   std::optional<DWORD> LExit = LWizard.WaitForExit(60000);
//
// Every wait polls with a bound and returns what it found (null, nullopt or
// false on time-out); nothing sleeps for a fixed time. Clicks and close
// requests are posted, so a click that opens a modal loop in the wizard never
// blocks the driver. All calls run on the test's thread.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Q3.Handles.h"

using TEnvironmentOverrides = std::vector<std::pair<std::wstring, std::wstring>>;

// One message box (dialog class "#32770") as read when it was found.
struct TMessageBoxInfo {
  HWND Handle = nullptr;
  std::wstring Caption;
  // The text of the Static with ID 65535, as shown.
  std::wstring Text;
  explicit operator bool() const noexcept { return Handle != nullptr; }
};

class TWizardDriver {
public:
  // Main window class of the wizard form; preferred among the process's windows.
  static constexpr const wchar_t* CFormClass = L"TfmMain";
  static constexpr int CPollMs = 25;

  // Starts "AExe" AArguments with the test's environment plus AEnvironment
  // (replacing variables of the same name). Throws std::runtime_error when the
  // process cannot be created.
  static TWizardDriver Start(const std::wstring& AExe, const std::wstring& AArguments = L"",
                             const TEnvironmentOverrides& AEnvironment = {});
  // Drives a process that someone else started (the stand-in starts the wizard
  // in update mode). Throws std::runtime_error when it cannot be opened.
  static TWizardDriver Attach(DWORD AProcessId);

  TWizardDriver(TWizardDriver&&) noexcept = default;
  TWizardDriver& operator=(TWizardDriver&&) noexcept = default;
  // Terminates the process if it still runs, so no scenario leaves it behind.
  ~TWizardDriver();

  DWORD ProcessId() const noexcept { return FProcessId; }
  bool IsRunning() const;
  // Exit code once the process has ended; nullopt after ATimeoutMs.
  std::optional<DWORD> WaitForExit(int ATimeoutMs) const;
  // Ends the process (exit code 255) and waits for it; nothing when it has ended.
  void Terminate();

  // Visible top-level windows of the process, in z-order.
  std::vector<HWND> TopLevelWindows() const;
  // The form: the visible top-level window of class CFormClass, or else the
  // first visible, unowned, captioned window that is not a dialog box.
  HWND MainWindow() const;
  HWND WaitForMainWindow(int ATimeoutMs) const;
  // Client size of the form; {0, 0} without one.
  SIZE ClientSize() const;

  // Descendants of the form (any depth) of class AClass (case-insensitive)
  // whose text is exactly AText; visible ones only unless AVisibleOnly is false.
  std::vector<HWND> FindControls(const std::wstring& AClass, const std::wstring& AText, bool AVisibleOnly = true) const;
  // The first of FindControls, or null.
  HWND FindControl(const std::wstring& AClass, const std::wstring& AText, bool AVisibleOnly = true) const;
  HWND WaitForControl(const std::wstring& AClass, const std::wstring& AText, int ATimeoutMs) const;
  // The visible sentence control (a sentence with a link) whose words, its
  // markup left out, contain AWords.
  HWND FindSentence(const std::wstring& AWords) const;
  HWND WaitForSentence(const std::wstring& AWords, int ATimeoutMs) const;
  // Descendants of class AClass, whatever their text.
  std::vector<HWND> ControlsOfClass(const std::wstring& AClass, bool AVisibleOnly = true) const;
  // The visible check box whose vertical middle is nearest to that of the
  // visible Static labelled ALabel (check boxes that carry no caption of their
  // own); null when either is missing.
  HWND CheckBoxNextTo(const std::wstring& ALabel) const;

  // Visible top-level windows of the process other than the form and dialog
  // boxes (balloons, pop-ups) whose text is exactly AText.
  HWND FindPopup(const std::wstring& AText) const;
  HWND WaitForPopup(const std::wstring& AText, int ATimeoutMs) const;
  // Texts of every visible pop-up, for failure messages.
  std::vector<std::wstring> PopupTexts() const;

  // The visible message box of the process, or an empty info.
  TMessageBoxInfo FindMessageBox() const;
  TMessageBoxInfo WaitForMessageBox(int ATimeoutMs) const;
  // Posts a click to button AButtonId (IDOK 1, IDYES 6, IDNO 7) of the box and
  // waits up to ATimeoutMs for the box to go away; false when it stays.
  bool PressMessageBoxButton(const TMessageBoxInfo& ABox, int AButtonId, int ATimeoutMs = 10000) const;

  // Asks the form to close as its close box does (WM_SYSCOMMAND SC_CLOSE, posted).
  void Close() const;

  // Posts BM_CLICK to a button or check box.
  static void Click(HWND AControl);
  // BM_GETCHECK == BST_CHECKED.
  static bool IsChecked(HWND ACheckBox);
  // Clicks the box if its state differs and waits for the new state; false when
  // it does not change within ATimeoutMs.
  static bool SetChecked(HWND ACheckBox, bool AChecked, int ATimeoutMs = 5000);
  // Presses AKeys (xdotool's key names, separated by blanks) on the X
  // server's keyboard, as a user does, once the X server has given the input
  // focus to AWindow (null: the main window; Wine gives it as it activates a
  // window, a moment after the activation). True when the keys went out.
  bool PressKeys(const std::wstring& AKeys, HWND AWindow = nullptr) const;
  // The window's text (WM_GETTEXT, bounded so a hung process cannot block).
  static std::wstring Text(HWND AWindow);
  static std::wstring ClassName(HWND AWindow);
  // Polls APredicate every CPollMs until it holds; false after ATimeoutMs.
  static bool WaitFor(const std::function<bool()>& APredicate, int ATimeoutMs);

private:
  TWizardDriver(TScopedKernelHandle AProcess, DWORD AProcessId) noexcept;

  TScopedKernelHandle FProcess;
  DWORD FProcessId = 0;
};
