#pragma once
// The wizard form: the program's only window. An upper area of header pages
// (welcome, update announcement, banners), two thin progress bars and a lower
// area of input and progress pages; the install/update sequence runs from it.
// Everything here runs on the interface thread.

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MI.CommandLine.h"
#include "MI.PackageFolder.h"
#include "Q3.Controls.h"
#include "Q3.Handles.h"
#include "Q3.Shell.h"
#include "Q3.Taskbar.h"
#include "Q3.Windows.h"
#include "uBaseMainForm.Balloon.h"
#include "uBaseMainForm.Pages.h"

class TClientIdThread;
class TDownloader;
class TPromoInfo;
struct TClientIdResult;
class TfmBaseMainForm;

// The timers of the wizard, all on the form's window.
enum TWizardTimerID : UINT_PTR {
  // The banner rotation.
  tmPromo = 1,
  // Hides the consent balloon after a while.
  tmHideHint = 2,
};

// Posted by Show to the form's window: what waits for the first paint
// (AfterFirstPaint) runs from the message loop, after the messages that are
// sent to the window.
constexpr UINT CAfterFirstPaintMessage = WM_APP + 1;

// A container window of the form: one of its areas, or a page of an area. It
// paints its background colour and hands its controls' notifications, colour
// requests, cursor questions and its own clicks to the form.
class TPanel : public TQ3Window {
public:
  // Creates the container as a child of AParent (visible when AStyle says so),
  // filled with ABackground. Raises EOSError on failure.
  void Create(TfmBaseMainForm& AForm, HWND AParent, TWizardColor ABackground, DWORD AStyle);
  // The background brush; owned by the panel.
  HBRUSH Brush() { return FBrush.Get(); }

protected:
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;

private:
  TfmBaseMainForm* FForm = nullptr;
  TWizardBrush FBrush{TWizardColor::wcLowerArea};
};

// A page of a page control whose tabs are hidden; its row of the page table
// says where it shows and how it sizes its area.
class TTabSheet : public TPanel {
public:
  explicit TTabSheet(TWizardPage APage) : Page(APage) {}
  const TWizardPage Page;
};

// An area whose pages change only under program control.
class TPageControl : public TPanel {
public:
  // The page shown; null until the first is.
  TTabSheet* ActivePage = nullptr;
};

// The form. Every operation runs on the interface thread; those of the
// sequence dispatch the thread's messages while they wait, so the form's
// events (cancel buttons, timers, the close box) run inside them.
class TfmBaseMainForm : public TQ3Window {
public:
  TfmBaseMainForm();
  // FormDestroy: waits for the machine identity (WaitForMachineIdentity),
  // releases the balloon, reports the form's close to analytics and destroys
  // the window.
  ~TfmBaseMainForm() override;

  // Creates the window and its controls and runs FormCreate with the
  // process's mode; the window stays hidden until Show. Raises what creating
  // windows and pictures raises. With pcAfterFirstPaint only the start pages
  // of the process's mode are made before the first paint; the other mode's,
  // the banner page, the bars and the two progress pages follow after it (or
  // when the wizard first needs them), so that the window shows sooner.
  enum class TPageCreation { pcNow, pcAfterFirstPaint };
  void Create(const TMICommandLine& AArgs, TPageCreation APages = TPageCreation::pcNow);
  // Shows the window created by Create and paints it at once. The analytics
  // tracker, the machine identity worker that Create made and the logo
  // images' pictures follow from the message loop (CAfterFirstPaintMessage),
  // so none of them holds the window back.
  void Show();
  // Interface thread. Returns once the machine identity worker has handed
  // over the client id and the open report has been queued (starting the
  // worker if Show has not), dispatching the thread's messages meanwhile (the
  // hand-over comes through them); at once when it already has. Whatever the
  // wizard reports later follows the open report.
  void WaitForMachineIdentity();

  // The sequence.

  // Interface thread. Runs the whole install or update from the download of
  // AUrl to the start of the installed product; AWireCancelButtons lets the
  // Cancel buttons stop the download. Returns only after a failure, with the
  // warning answered and the start pages shown; after success or a cancel the
  // process ends inside. A package folder that cannot be made, held or
  // trusted ends it with MakeTempSetupFileName's refusal in the warning,
  // before anything is downloaded.
  void DownloadAndInstall(const std::wstring& AUrl, bool AWireCancelButtons);
  // Interface thread. A fresh package path "kv_<hex>\kv_<hex>.exe" in the
  // system's temporary folder: the folder is created for administrators
  // only, held and checked (TPackageFolder, kept in the form until the
  // sequence ends, which deletes both); the file is not created. Raises
  // EPackageFolder with a sentence for the user when the folder cannot be
  // made, held or trusted.
  std::wstring MakeTempSetupFileName();
  // Any thread. True when AFileName is a 32-bit Windows program, the only kind
  // of package the sequence runs; false for any other file, or one that
  // cannot be read.
  static bool IsSetupProgram(const std::wstring& AFileName);
  // Any thread. Replaces AErrorStr (the caller's slot) with the server's own
  // error text when the first line of AFileName is "error|<text>|";
  // otherwise, and on any error while reading, AErrorStr stays as it is.
  static void ReadServerError(const std::wstring& AFileName, std::wstring& AErrorStr);
  // Interface thread. Starts the installed product found through its
  // uninstall key, if it is there, in its own folder and with the desktop
  // user's rights (ShellExecuteUnelevated, through ARoutes; a test supplies
  // its own), and lets it run; never with the setup's rights. Reports only to
  // the log.
  void StartInstalledProduct(const TUnelevatedRoutes& ARoutes = SystemUnelevatedRoutes());
  // Interface thread. Ends a failed or cancelled sequence: the start pages
  // again, and AMessage in a warning (returns once it is answered); an empty
  // AMessage closes the form, which ends the process.
  void ReturnToStartPage(const std::wstring& AMessage);

  // Interface thread. The downloader's progress receiver (see
  // TOnProgressEvent); Sender, borrowed, is the reporting TDownloader or null.
  // Dispatches the waiting messages once.
  void DownloadProgress(TObject* Sender, int64_t TotalSize, int64_t Readed);
  // Interface thread. Shows APage, a page of pcTop or pcBottom respectively
  // (the form's own), and sizes the form to the active pages.
  void ShowTopPage(TTabSheet& APage);
  void ShowBottomPage(TTabSheet& APage);
  // Interface thread. The text above the progress bars, on both progress pages.
  void SetProgressText(const std::wstring& AText);
  // Interface thread. The first banner shows at once, then a new one every 10
  // seconds, until StopBannerRotation shows the mode's header page again.
  void StartBannerRotation();
  void StopBannerRotation();

  // Test seam: the retry tick of the downloaders the sequence creates (default
  // TDownloader::DefaultRetryTickInterval); the product keeps the default.
  void SetRetryTickInterval(UINT AMilliseconds) noexcept { FRetryTickInterval = AMilliseconds; }
  // Test seam: runs with the package path once the package has passed its
  // checks, just before its setup starts; the product sets none.
  void SetBeforeSetupStart(std::function<void(const std::wstring& AFileName)> AHook) {
    FBeforeSetupStart = std::move(AHook);
  }
  // Test seam: what package folders are made, held and checked with
  // (borrowed; it outlives the form); the product keeps the system's own.
  void SetPackageFolderSystem(TPackageFolderSystem& ASystem) noexcept { FPackageFolderSystem = &ASystem; }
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

  // Components, named as the form designer names them.
  TPageControl pcTop;
  TTabSheet tsMain{wpMain}, tsUpdate{wpUpdate}, tsPromo{wpPromo};
  TImage iMainLogo, Image2, PromoImage;
  HWND lbHeader = nullptr, lUpdateMainLabel = nullptr, llOpenReleaseNotes = nullptr;
  HWND prMainMarquee = nullptr, prMain = nullptr;
  TPanel pnlBottom;
  HWND ShapeLine = nullptr;
  TPageControl pcBottom;
  TTabSheet tsInput{wpInput}, tsProgress{wpProgress}, tsProgressMarq{wpProgressMarq}, tsUpdateBottom{wpUpdateBottom};
  HWND chkAgreeWithLicense = nullptr, chkPrivacyPolicy = nullptr;
  HWND lblLicenseAgreement = nullptr, lblLicenseAgreementUnderline = nullptr;
  HWND lblPrivacyPolicy = nullptr, lblPrivacyPolicyUnderline = nullptr;
  HWND btDownload = nullptr, lbProgress = nullptr, lbProgressMarguee = nullptr;
  TButton FCancelButton, FCancelMargButton, btUpdateUpdateBottom, btCancelUpdateBottom;

private:
  friend class TPanel;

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
  void timerHideHintTimer();

  // Form-internal operations.
  // ACentreIn (null: the window stays where it is) also centres the window
  // in that rectangle of the screen.
  void UpdateFormHeight(const RECT* ACentreIn = nullptr);
  void ShowNextBanner();
  void ShowBalloon(HWND AControl, const std::wstring& AText);
  void HideBalloon();
  // The text beside consent box ABox was clicked: toggles the box, unless the
  // click only closes the balloon.
  void ConsentTextClick(HWND ABox);
  bool ValidateConsents();
  bool ConfirmCancel();
  void HidePageTabs();
  // Every page of both page controls, made or not.
  std::array<TTabSheet*, 7> AllPages();
  // Switches to the wizard's skin (an error box when it is missing; the
  // default look stays then) and hooks the normal progress bar and the push
  // buttons through the style engine; the marquee bar is hooked when it is
  // first shown.
  void ApplyVisualStyle();
  // The hooks of ApplyVisualStyle for the controls made so far.
  void HookControls();
  // The texts of the mode pages made so far: the update heading and button,
  // the install header.
  void CaptionPages();
  // The reseller's logo, or the built-in one, in iMainLogo and Image2.
  void LoadLogo();
  // CAfterFirstPaintMessage: StartMachineIdentity, then LoadLogo.
  void AfterFirstPaint();
  // Once: the analytics tracker (its session start) and the machine identity
  // worker.
  void StartMachineIdentity();
  // The machine identity worker's hand-over: the hash cached, the client id
  // into the tracker, then the open report.
  void ClientIdReady(const TClientIdResult& AResult);
  LRESULT FormWindowProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam);
  LRESULT DefaultWindowProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam);

  // How a control sizes at the form's DPI: its design size scaled, or a label
  // at least as tall as its text needs at its width, or as large as its text.
  enum class TControlFit { cfFixed, cfTextHeight, cfTextSize };
  // A control as designed: its place and size at 96 dpi, and how it sizes.
  struct TControlDesign {
    HWND Control;
    int Left, Top, Width, Height;
    TControlFit Fit;
    // The image control, for an image; it shows its picture at the form's DPI.
    TImage* Image;
    // The label whose line this label continues, or null: it starts no
    // closer than a blank after that label's text.
    HWND Follows;
    // Where PlaceControls (or the creation) put it last: left, top, width,
    // height. A control already there is not moved again.
    RECT Placed;
  };

  // Window plumbing.
  // The two areas, their page controls and the line between them.
  void CreateFrame();
  // The install mode's start pages (logo and header; consents and button).
  void CreateInstallPages();
  // The update mode's start pages (heading, logo and link; two buttons).
  void CreateUpdatePages();
  // The banner page, both bars and both progress pages with their controls.
  void CreateProgressControls();
  // Once, when Create left some for later: makes them hidden, hooks, captions
  // and places them.
  void EnsureAllControls();
  void ArrangeControls();
  // Creates a control at its design place (96 dpi) scaled to the form's DPI,
  // and keeps its design for PlaceControls. Raises EOSError on failure.
  HWND AddControl(HWND AParent, const wchar_t* AClass, const std::wstring& AText, DWORD AStyle, int AID, int ALeft,
                  int ATop, int AWidth, int AHeight, HFONT AFont, TControlFit AFit = TControlFit::cfFixed);
  // A single-line label as large as its text, continuing the line of
  // AFollows (null: none); links notify clicks.
  HWND AddLabel(HWND AParent, const std::wstring& AText, int AID, int ALeft, int ATop, HFONT AFont,
                HWND AFollows = nullptr);
  void AddImage(TImage& AImage, HWND AParent, int ALeft, int ATop, int AWidth, int AHeight);
  // The DPI parts (uBaseMainForm.Dpi.cpp). The form's fonts at FDpi.
  void MakeFonts();
  // Places and sizes every control by its design at FDpi, labels fitted to
  // their present texts; the Cancel button of the indeterminate page 30
  // pixels (scaled) below the label above it.
  void PlaceControls();
  // WM_DPICHANGED: the form at ADpi, with new fonts, every control placed
  // anew, the page heights measured again and the window in ASuggested's
  // place at the size the client needs.
  void ChangeDpi(int ADpi, const RECT& ASuggested);
  void CreatePage(TPageControl& AOwner, TTabSheet& APage);
  void OnCommand(HWND AControl, int AID, int ACode);
  // A message of one of the form's panels; true when handled, with the result
  // in AResult.
  bool PanelMessage(TPanel& APanel, UINT AMsg, WPARAM AWParam, LPARAM ALParam, LRESULT& AResult);
  bool IsLink(HWND AControl) const;
  // The height of APage by its rule, measured on the form's controls.
  int PageHeightOf(const TTabSheet& APage) const;
  void SetClientHeight(int AHeight, const RECT* ACentreIn = nullptr);
  int Scale(int AValue) const;
  int ConfirmDialog(const std::wstring& AText);
  void WarningDialog(const std::wstring& AText);
  void RunHandler(void (TfmBaseMainForm::*AHandler)());
  static LRESULT CALLBACK KeySubclassProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam, UINT_PTR AID,
                                          DWORD_PTR AData);

  // Fields of the form.
  bool FCancelPressed = false;
  bool FUpdateMode = false;
  LRESULT (TfmBaseMainForm::*OriginWndProc)(UINT, WPARAM, LPARAM) = nullptr;
  // Made by FormCreate, started by Show; kept until the form goes.
  std::unique_ptr<TClientIdThread> FClientIdThread;
  bool FNeedExitConfirmation = false;
  std::unique_ptr<TDownloader> FDownloader;
  // The package folder of the running sequence; the close box releases it,
  // which removes the package and the folder, when it ends the program
  // mid-download.
  std::unique_ptr<TPackageFolder> FPackageFolder;
  TPackageFolderSystem* FPackageFolderSystem = &TPackageFolderSystem::Windows();
  std::unique_ptr<TQ3BalloonHint> FBalloonHint;

  LRESULT (TfmBaseMainForm::*FWindowProc)(UINT, WPARAM, LPARAM) = &TfmBaseMainForm::DefaultWindowProc;
  TMICommandLine FArgs;
  // The window's DPI, which every size of the design is scaled to.
  int FDpi = 96;
  TScopedGdiObject FFont, FLinkFont, FHeaderFont, FUpdateFont;
  std::vector<TControlDesign> FDesign;
  TTaskbarButton FTaskbar;
  TWizardBrush FLineBrush{TWizardColor::wcLine};
  UINT FPromoInterval = 0;
  UINT FRetryTickInterval;
  std::function<void(const std::wstring&)> FBeforeSetupStart;
  std::wstring FTitle;
  // While Create runs FormCreate: UpdateFormHeight and ArrangeControls wait
  // for the one layout at its end.
  bool FLayoutDeferred = false;
};

// The promotion list of the run, created by the first banner step; null before.
// The list belongs to the form's module. Interface thread.
TPromoInfo* PromotionList();
