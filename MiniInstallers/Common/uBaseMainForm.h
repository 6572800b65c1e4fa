#pragma once
// The wizard form: the program's only window. An upper area of header pages
// (welcome, update announcement, banners), two thin progress bars and a lower
// area of input and progress pages. It shows what the install sequence
// (MI.InstallSequence) reports and owns the ways out of the program.
// Everything here runs on the interface thread.

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "MI.CommandLine.h"
#include "MI.InstallSequence.h"
#include "Q3.Graphics.h"
#include "Q3.Handles.h"
#include "Q3.Shell.h"
#include "Q3.Taskbar.h"
#include "Q3.Timer.h"
#include "Q3.Windows.h"
#include "uBaseMainForm.Balloon.h"
#include "uBaseMainForm.Sheets.h"

class TClientIdThread;
class TPromoInfo;
struct TClientIdResult;

// Posted by Show to the form's window: what waits for the first paint
// (AfterFirstPaint) runs from the message loop, after the messages that are
// sent to the window.
constexpr UINT CAfterFirstPaintMessage = WM_APP + 1;

// The form. Every operation runs on the interface thread; the sequence's
// waits dispatch the thread's messages, so the form's events (cancel buttons,
// timers, the close box) run inside them.
class TfmBaseMainForm : public TQ3Window, private IPanelEvents, private IInstallObserver {
public:
  TfmBaseMainForm();
  // FormDestroy: waits for the machine identity (WaitForMachineIdentity),
  // releases the balloon, reports the form's close to analytics and destroys
  // the window.
  ~TfmBaseMainForm() override;

  // Creates the window and runs FormCreate with the process's mode; the
  // window stays hidden until Show. Only the start pages of the process's
  // mode are made; every other page is made the first time it shows. Raises
  // what creating windows raises.
  void Create(const TMICommandLine& AArgs);
  // Shows the window created by Create and paints it at once. The analytics
  // tracker, the machine identity worker that Create made and the logo
  // images' pictures follow from the message loop (CAfterFirstPaintMessage),
  // so none of them holds the window back.
  void Show();
  // Returns once the machine identity worker has handed over the client id
  // and the open report has been queued (starting the worker if Show has
  // not), dispatching the thread's messages meanwhile (the hand-over comes
  // through them); at once when it already has. Whatever the wizard reports
  // later follows the open report.
  void WaitForMachineIdentity();

  // The sequence.

  // Runs the whole install or update from the download of AUrl to the start
  // of the installed product (TInstallSequence, which reports here);
  // AWireCancelButtons lets the Cancel buttons stop the download. After a
  // failure the start pages show with the warning answered; after success or
  // a cancel the program's message loop ends (exit code 0) once this returns.
  void DownloadAndInstall(const std::wstring& AUrl, bool AWireCancelButtons);
  // The sequence's package path (TInstallSequence::MakeTempSetupFileName).
  std::wstring MakeTempSetupFileName();
  static bool IsSetupProgram(const std::wstring& AFileName) { return TInstallSequence::IsSetupProgram(AFileName); }
  static void ReadServerError(const std::wstring& AFileName, std::wstring& AErrorStr) {
    TInstallSequence::ReadServerError(AFileName, AErrorStr);
  }
  // Starts the installed product (TInstallSequence::StartInstalledProduct)
  // with this form's ProductExeName.
  void StartInstalledProduct(const TUnelevatedRoutes& ARoutes = SystemUnelevatedRoutes());
  // Ends a failed or cancelled sequence: the start pages again, and AMessage
  // in a warning (returns once it is answered); an empty AMessage closes the
  // form without a question, which ends the program.
  void ReturnToStartPage(const std::wstring& AMessage);

  // The downloader's progress receiver (see TOnProgressEvent); Sender,
  // borrowed, is the reporting TDownloader or null. Dispatches the waiting
  // messages once.
  void DownloadProgress(TObject* Sender, int64_t TotalSize, int64_t Readed);
  // Shows APage, a page of pcTop or pcBottom respectively (the form's own,
  // made if it is not yet), and sizes the form to the active pages.
  void ShowTopPage(TTabSheet& APage);
  void ShowBottomPage(TTabSheet& APage);
  // The text above the progress bars, on both progress pages.
  void SetProgressText(const std::wstring& AText);
  // The first banner shows at once, then a new one every 10 seconds, until
  // StopBannerRotation shows the mode's header page again.
  void StartBannerRotation();
  void StopBannerRotation();

  // The sequence the form runs, for its test seams.
  TInstallSequence& Sequence() noexcept { return FSequence; }
  // Test seam: the taskbar button's progress goes to ATaskbar (the form owns
  // it) rather than to the shell's taskbar.
  void SetTaskbar(std::unique_ptr<ITaskbarProgress> ATaskbar) noexcept { FTaskbar.SetTaskbar(std::move(ATaskbar)); }

  // The mode fixed by Create, and whether a Cancel button stopped the download.
  bool UpdateMode() const { return FUpdateMode; }
  bool CancelPressed() const { return FCancelPressed; }

protected:
  // The height of pcTop for an upper page (0 for a lower one), and the client
  // height the lower area needs for a lower page (the area's present height
  // for an upper one), by the page table's rules.
  virtual int TopPageHeight(const TTabSheet& APage);
  virtual int BottomPageHeight(const TTabSheet& APage);
  // Fills the new promotion list of the run; the base adds 10 banners.
  virtual void FillPromotions(TPromoInfo& APromotions);
  // The product's full name, and the file name of its installed executable.
  virtual std::wstring ProductFullName() = 0;
  virtual std::wstring ProductExeName() = 0;

  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;

  // The areas, the bars and the line between them, and the pages.
  TPageControl pcTop;
  TMainSheet tsMain;
  TUpdateSheet tsUpdate;
  TPromoSheet tsPromo;
  HWND prMainMarquee = nullptr, prMain = nullptr;
  TPanel pnlBottom;
  HWND ShapeLine = nullptr;
  TPageControl pcBottom;
  TInputSheet tsInput;
  TProgressSheet tsProgress;
  TProgressMarqSheet tsProgressMarq;
  TUpdateBottomSheet tsUpdateBottom;

private:
  // Event handlers.
  void FormCreate(const TMICommandLine& AArgs);
  void FormClose();
  void btDownloadClick();
  void CommonKeyPress(HWND ABox, wchar_t& AKey);
  void chkAgreeWithLicenseClick();
  void lblLicenseAgreementClick();
  void lblPrivacyPolicyClick();
  void lblLicenseAgreementUnderlineClick();
  void lblPrivacyPolicyUnderlineClick();
  void tsInputMouseDown();
  void CancelClick();
  void CancelMargueeClick(TButton* ASender);
  void btUpdateUpdateBottomClick();
  void btCancelUpdateBottomClick();
  void llOpenReleaseNotesClick();
  void timerPromoTimer();

  // Form-internal operations.
  // ACentreIn (null: the window stays where it is) also centres the window
  // in that rectangle of the screen.
  void UpdateFormHeight(const RECT* ACentreIn = nullptr);
  void ShowNextBanner();
  // The balloon stays until the box is ticked or the user turns elsewhere
  // (HideBalloon's callers); a screen reader hears it as an alert.
  void ShowBalloon(HWND AControl, const std::wstring& AText);
  void HideBalloon();
  // The text beside consent box ABox was clicked: toggles the box, unless the
  // click only closes the balloon.
  void ConsentTextClick(HWND ABox);
  bool ValidateConsents();
  bool ConfirmCancel();
  void HidePageTabs();
  // Switches to the wizard's skin (an error box when it is missing; the
  // default look stays then); pages hook their controls as they are made.
  void ApplyVisualStyle();
  // The reseller's logo, or the built-in one, in both logo images.
  void LoadLogo();
  // CAfterFirstPaintMessage: StartMachineIdentity, then LoadLogo.
  void AfterFirstPaint();
  // Once: the analytics tracker (its session start) and the machine identity
  // worker.
  void StartMachineIdentity();
  // The machine identity worker's hand-over: the client id into the tracker,
  // then the open report.
  void ClientIdReady(const TClientIdResult& AResult);
  LRESULT FormWindowProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam);
  LRESULT DefaultWindowProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam);

  // The window: its areas, bars and line.
  void CreateFrame();
  // Makes APage (and, for a progress page, the bars) unless it is made.
  void MakePage(TTabSheet& APage);
  void ArrangeControls();
  // The focus on APage's first control (the form itself when it has none),
  // and the focus the form gives back when it is activated again.
  void FocusFirstControl(const TTabSheet& APage);
  void RestoreFocus();
  // DM_GETDEFID: the push button Enter presses, the focused one or the page's.
  LRESULT DefaultButton();
  // WM_DPICHANGED: the form at ADpi, with new fonts, every control placed
  // anew, the page heights measured again and the window in ASuggested's
  // place at the size the client needs.
  void ChangeDpi(int ADpi, const RECT& ASuggested);
  void OnCommand(HWND AControl, int AID, int ACode);
  bool PanelMessage(TPanel& APanel, UINT AMsg, WPARAM AWParam, LPARAM ALParam, LRESULT& AResult) override;
  void ControlKey(HWND AControl, wchar_t& AKey) override;
  void SetClientHeight(int AHeight, const RECT* ACentreIn);
  int ConfirmDialog(const std::wstring& AText);
  void WarningDialog(const std::wstring& AText);
  void RunHandler(void (TfmBaseMainForm::*AHandler)());
  // Every page of both page controls, made or not.
  std::array<TTabSheet*, 7> AllPages();

  // What the sequence reports (IInstallObserver).
  void ShowPage(TSequencePage APage) override;
  void ShowText(const std::wstring& AText) override { SetProgressText(AText); }
  void ShowProgress(int64_t TotalSize, int64_t Readed) override;
  void ShowRetrySeconds(int ASeconds) override;
  bool CancelRequested() override { return FCancelPressed; }

  // Fields of the form.
  bool FCancelPressed = false;
  bool FUpdateMode = false;
  LRESULT (TfmBaseMainForm::*OriginWndProc)(UINT, WPARAM, LPARAM) = nullptr;
  // Made by FormCreate, started by Show; kept until the form goes.
  std::unique_ptr<TClientIdThread> FClientIdThread;
  bool FNeedExitConfirmation = false;
  std::unique_ptr<TQ3BalloonHint> FBalloonHint;
  TInstallSequence FSequence{*this};

  LRESULT (TfmBaseMainForm::*FWindowProc)(UINT, WPARAM, LPARAM) = &TfmBaseMainForm::DefaultWindowProc;
  TMICommandLine FArgs;
  TWizardFonts FFonts;
  // The frame's controls (the line and the bars), made at the window's DPI.
  TControlLayout FFrame;
  // The logo both logo images show, once decoded; pages made later get it.
  TPngImage FLogo;
  TTaskbarButton FTaskbar;
  TWizardBrush FLineBrush{TWizardColor::wcLine};
  TTimer timerPromo;
  // The control that had the focus when the form was last deactivated.
  HWND FLastFocus = nullptr;
  // The retry countdown's last announced value (-1: none since data came).
  int FAnnouncedSeconds = -1;
  // While Create runs FormCreate: UpdateFormHeight and ArrangeControls wait
  // for the one layout at its end.
  bool FLayoutDeferred = false;
};
