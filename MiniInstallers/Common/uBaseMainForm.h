#pragma once
// The wizard form: the program's only window. An upper area of header pages
// (welcome, update announcement, banners), two thin progress bars and a lower
// area of input and progress pages; the install/update sequence runs from it.
// Everything here runs on the interface thread.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "MI.CommandLine.h"
#include "Q3.Controls.h"
#include "Q3.Handles.h"

class TDownloader;
class TPromoInfo;

// Control identifiers, so that assistive technology and test drivers can find
// the controls whose window text does not name them (the check boxes).
enum TWizardControlID : int {
  idChkAgreeWithLicense = 1001,
  idChkPrivacyPolicy,
  idLblLicenseAgreement,
  idLblLicenseAgreementUnderline,
  idLblPrivacyPolicy,
  idLblPrivacyPolicyUnderline,
  idBtDownload,
  idLbProgress,
  idCancelButton,
  idLbProgressMarguee,
  idCancelMargButton,
  idBtUpdateUpdateBottom,
  idBtCancelUpdateBottom,
  idLbHeader,
  idLUpdateMainLabel,
  idLlOpenReleaseNotes,
  idPrMain,
  idPrMainMarquee,
};

// A page of a page control whose tabs are hidden: a container window.
struct TTabSheet {
  HWND Handle = nullptr;
};

struct TPageControl {
  HWND Handle = nullptr;
  TTabSheet* ActivePage = nullptr;
};

// The balloon that points at a missing consent: a pop-up whose window text is
// its description. Shown after a short delay; hidden on request.
class TQ3BalloonHint {
public:
  explicit TQ3BalloonHint(HWND ATimerWindow);
  ~TQ3BalloonHint();
  TQ3BalloonHint(const TQ3BalloonHint&) = delete;
  TQ3BalloonHint& operator=(const TQ3BalloonHint&) = delete;

  void SetDescription(const std::wstring& AText);
  void SetDelay(UINT AMilliseconds) { FDelay = AMilliseconds; }
  // Shows the balloon below AControl, its tail pointing at the control's middle.
  void ShowHint(HWND AControl);
  void HideHint();
  bool Showing() const;
  HWND Handle() const { return FWindow.Get(); }
  // The form forwards its delay-timer tick here.
  void DelayElapsed();

  static constexpr UINT_PTR DelayTimerID = 3;

private:
  static LRESULT CALLBACK WindowProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam);
  void Paint(HDC ADC);

  TScopedWindow FWindow;
  TScopedGdiObject FFont;
  HWND FTimerWindow;
  UINT FDelay = 0;
  bool FPending = false;
};

class TfmBaseMainForm {
public:
  TfmBaseMainForm();
  virtual ~TfmBaseMainForm();
  TfmBaseMainForm(const TfmBaseMainForm&) = delete;
  TfmBaseMainForm& operator=(const TfmBaseMainForm&) = delete;

  // Creates the window and runs FormCreate with the process's mode.
  void Create(const TMICommandLine& AArgs);
  HWND Handle() const { return FHandle; }
  void Show();

  // The sequence: see the definitions for the steps.
  void DownloadAndInstall(const std::wstring& AUrl, bool AWireCancelButtons);
  std::wstring MakeTempSetupFileName();
  static void ReadServerError(const std::wstring& AFileName, std::wstring& AErrorStr);
  void StartInstalledProduct();
  void ReturnToStartPage(const std::wstring& AMessage);

  // The downloader's progress receiver; Sender is the TDownloader.
  void DownloadProgress(TObject* Sender, int64_t TotalSize, int64_t Readed);
  void ShowTopPage(TTabSheet& APage);
  void ShowBottomPage(TTabSheet& APage);
  void SetProgressText(const std::wstring& AText);
  void StartBannerRotation();
  void StopBannerRotation();

  bool UpdateMode() const { return FUpdateMode; }
  bool CancelPressed() const { return FCancelPressed; }

protected:
  virtual int TopPageHeight(const TTabSheet& APage);
  virtual int BottomPageHeight(const TTabSheet& APage);
  virtual void FillPromotions(TPromoInfo& APromotions);
  virtual std::wstring ProductFullName() = 0;
  virtual std::wstring ProductExeName() = 0;

  // Components, named as the form designer names them.
  TPageControl pcTop;
  TTabSheet tsMain, tsUpdate, tsPromo;
  TImage iMainLogo, Image2, PromoImage;
  HWND lbHeader = nullptr, lUpdateMainLabel = nullptr, llOpenReleaseNotes = nullptr;
  HWND prMainMarquee = nullptr, prMain = nullptr;
  HWND pnlBottom = nullptr, ShapeLine = nullptr;
  TPageControl pcBottom;
  TTabSheet tsInput, tsProgress, tsProgressMarq, tsUpdateBottom;
  HWND chkAgreeWithLicense = nullptr, chkPrivacyPolicy = nullptr;
  HWND lblLicenseAgreement = nullptr, lblLicenseAgreementUnderline = nullptr;
  HWND lblPrivacyPolicy = nullptr, lblPrivacyPolicyUnderline = nullptr;
  HWND btDownload = nullptr, lbProgress = nullptr, lbProgressMarguee = nullptr;
  TButton FCancelButton, FCancelMargButton, btUpdateUpdateBottom, btCancelUpdateBottom;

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
  void timerHideHintTimer();

  // Form-internal operations.
  void UpdateFormHeight();
  void ShowNextBanner();
  void ShowBalloon(HWND AControl, const std::wstring& AText);
  void HideBalloon();
  bool ValidateConsents();
  bool ConfirmCancel();
  void HidePageTabs();
  void LoadLogo(TImage& AImage);
  LRESULT FormWindowProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam);
  LRESULT DefaultWindowProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam);

  // Window plumbing.
  void CreateControls();
  void ArrangeControls();
  HWND AddControl(HWND AParent, const wchar_t* AClass, const std::wstring& AText, DWORD AStyle, int AID, int ALeft,
                  int ATop, int AWidth, int AHeight, HFONT AFont);
  HWND AddLabel(HWND AParent, const std::wstring& AText, int AID, int ALeft, int ATop, HFONT AFont);
  void CreatePage(TPageControl& AOwner, TTabSheet& APage);
  void OnCommand(HWND AControl, int AID, int ACode);
  bool IsLink(HWND AControl) const;
  void SetClientHeight(int AHeight);
  int Scale(int AValue) const;
  int ConfirmDialog(const std::wstring& AText);
  void WarningDialog(const std::wstring& AText);
  void RunHandler(void (TfmBaseMainForm::*AHandler)());
  static LRESULT CALLBACK FormProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam);
  static LRESULT CALLBACK PageProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam);
  static LRESULT CALLBACK KeySubclassProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam, UINT_PTR AID,
                                          DWORD_PTR AData);
  static bool DialogMessageFilter(MSG& AMsg);

  // Fields of the form.
  bool FCancelPressed = false;
  bool FUpdateMode = false;
  LRESULT (TfmBaseMainForm::*OriginWndProc)(UINT, WPARAM, LPARAM) = nullptr;
  std::wstring FHardwareId;
  bool FNeedExitConfirmation = false;
  std::unique_ptr<TDownloader> FDownloader;
  std::unique_ptr<TQ3BalloonHint> FBalloonHint;

  HWND FHandle = nullptr;
  LRESULT (TfmBaseMainForm::*FWindowProc)(UINT, WPARAM, LPARAM) = &TfmBaseMainForm::DefaultWindowProc;
  TMICommandLine FArgs;
  int FDpi = 96;
  TScopedGdiObject FFont, FLinkFont, FHeaderFont, FUpdateFont;
  TScopedGdiObject FTopBrush, FBottomBrush, FLineBrush;
  UINT FPromoInterval = 0;
  std::wstring FTitle;
  TPngImage FBuiltInLogo;
};

// The promotion list of the run, created by the first banner step.
TPromoInfo* PromotionList();
