// The wizard form's creation: its window, fonts, areas, pages and controls.
#include "uBaseMainForm.h"

#include <commctrl.h>

#include "KV.GoogleAnalytics.h"
#include "MI.Downloader.h"
#include "MI.Environment.h"
#include "Q3.Dpi.h"
#include "Q3.Styles.h"
#include "Q3.Utils.h"
#include "uHardwareID.h"
#include "uInstallManager.h"
#include "uInstallerCobranding.h"
#include "uStartupMarks.h"

namespace {

constexpr wchar_t CPageClass[] = L"Q3Page";
constexpr int CLabelHeight = 13;

}  // namespace

// ---------------------------------------------------------------------------
// Panels

void TPanel::Create(TfmBaseMainForm& AForm, HWND AParent, TWizardColor ABackground, DWORD AStyle) {
  FForm = &AForm;
  FBrush = TWizardBrush(ABackground);
  CreateHandle({.Class = CPageClass, .ExStyle = WS_EX_CONTROLPARENT, .Style = WS_CHILD | AStyle, .Width = 10,
                .Height = 10, .Parent = AParent});
}

LRESULT TPanel::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  if (AMsg == WM_ERASEBKGND) {
    RECT LRect;
    GetClientRect(Handle(), &LRect);
    FillRect(reinterpret_cast<HDC>(AWParam), &LRect, Brush());
    return 1;
  }
  LRESULT LResult = 0;
  if (FForm->PanelMessage(*this, AMsg, AWParam, ALParam, LResult)) return LResult;
  return DefaultHandler(AMsg, AWParam, ALParam);
}

// ---------------------------------------------------------------------------
// Creation

TfmBaseMainForm::TfmBaseMainForm() : FRetryTickInterval(TDownloader::DefaultRetryTickInterval) {}

TfmBaseMainForm::~TfmBaseMainForm() {
  // The open report precedes the close report, and the worker's hand-over
  // must not meet a form that is gone.
  try {
    WaitForMachineIdentity();
  } catch (const Exception&) {
    // The worker's handle could not be waited on: the thread object's own
    // destructor waits for it.
  }
  // FormDestroy: the balloon goes first.
  FBalloonHint.reset();
  ReportToAnalytics([](TGoogleAnalyticTracker& ATracker) { ATracker.SendEvent(atClose, L"Mini Installer"); });
  DestroyHandle();
}

int TfmBaseMainForm::Scale(int AValue) const { return ScaleForDpi(AValue, FDpi); }

void TfmBaseMainForm::Create(const TMICommandLine& AArgs, TPageCreation APages) {
  // The window is made on the monitor it is centred on below, so that it has
  // that monitor's DPI from the start; the pages give it its size.
  RECT LWork;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &LWork, 0);
  const std::wstring LClassName = ClassNameOf(*this);
  CreateHandle({.Class = LClassName.c_str(),
                .Background = GetSysColorBrush(COLOR_BTNFACE),
                .ExStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW,
                .Style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN,
                .Left = LWork.left,
                .Top = LWork.top,
                .Width = CClientWidth,
                .Height = 400});
  FDpi = DpiOfWindow(Handle());
  MakeFonts();
  FTaskbar.Attach(Handle());
  EnableDialogNavigation();
  CreateFrame();
  const bool LAll = APages == TPageCreation::pcNow;
  if (LAll || !AArgs.IsUpdateMode()) CreateInstallPages();
  if (LAll || AArgs.IsUpdateMode()) CreateUpdatePages();
  if (LAll) CreateProgressControls();
  StartupMark(smWindowAndControls);
  // The pages FormCreate shows size the window once, when it is done: every
  // resize of a window costs the system a round of messages to all controls.
  FLayoutDeferred = true;
  FormCreate(AArgs);
  // The labels fit the texts FormCreate gave them.
  PlaceControls();
  FLayoutDeferred = false;
  UpdateFormHeight(&LWork);
  StartupMark(smFormCreated);
}

void TfmBaseMainForm::Show() {
  ShowWindow(Handle(), SW_SHOWNORMAL);
  UpdateWindow(Handle());
  StartupMark(smFirstPaint);
  PostMessageW(Handle(), CAfterFirstPaintMessage, 0, 0);
}

void TfmBaseMainForm::StartMachineIdentity() {
  if (FClientIdThread->Started()) return;
  // The tracker is created first, so its session start keeps the default
  // client id; analytics is fire and forget, and the wizard works without it.
  // Nothing is sent before: the page hit, kv_app_info and kv_open keep their
  // order. The libraries of the tracker and of the queries load after the
  // first paint, not while the window is made.
  ReportToAnalytics([](TGoogleAnalyticTracker&) {});
  // Only then: the session's page hit went out as before the window existed,
  // without a screen size.
  TQ3GoogleAnalytics4::SetMainFormWindow(Handle());
  StartupMark(smTracker);
  FClientIdThread->Start();
}

void TfmBaseMainForm::AfterFirstPaint() {
  EnsureAllControls();
  StartMachineIdentity();
  LoadLogo();
  StartupMark(smLogos);
}

HWND TfmBaseMainForm::AddControl(HWND AParent, const wchar_t* AClass, const std::wstring& AText, DWORD AStyle, int AID,
                                 int ALeft, int ATop, int AWidth, int AHeight, HFONT AFont, TControlFit AFit) {
  HWND LControl = CreateWindowExW(0, AClass, AText.c_str(), WS_CHILD | WS_VISIBLE | AStyle, Scale(ALeft), Scale(ATop),
                                  Scale(AWidth), Scale(AHeight), AParent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(AID)), ModuleInstance(), nullptr);
  if (!LControl) RaiseLastOSError();
  SendMessageW(LControl, WM_SETFONT, reinterpret_cast<WPARAM>(AFont), FALSE);
  FDesign.push_back({LControl, ALeft, ATop, AWidth, AHeight, AFit, nullptr, nullptr,
                     RECT{Scale(ALeft), Scale(ATop), Scale(AWidth), Scale(AHeight)}});
  return LControl;
}

// Links show the hand cursor (PanelMessage).
HWND TfmBaseMainForm::AddLabel(HWND AParent, const std::wstring& AText, int AID, int ALeft, int ATop, HFONT AFont,
                               HWND AFollows) {
  HWND LLabel = AddControl(AParent, L"STATIC", AText, SS_NOPREFIX | SS_NOTIFY, AID, ALeft, ATop, 0, CLabelHeight,
                           AFont, TControlFit::cfTextSize);
  FDesign.back().Follows = AFollows;
  return LLabel;
}

void TfmBaseMainForm::AddImage(TImage& AImage, HWND AParent, int ALeft, int ATop, int AWidth, int AHeight) {
  AImage.Create(AParent, Scale(ALeft), Scale(ATop), Scale(AWidth), Scale(AHeight));
  AImage.SetDpi(FDpi);
  FDesign.push_back({AImage.Handle(), ALeft, ATop, AWidth, AHeight, TControlFit::cfFixed, &AImage, nullptr,
                     RECT{Scale(ALeft), Scale(ATop), Scale(AWidth), Scale(AHeight)}});
}

void TfmBaseMainForm::CreatePage(TPageControl& AOwner, TTabSheet& APage) {
  APage.Create(*this, AOwner.Handle(), PageInfo(APage.Page).Background, WS_CLIPSIBLINGS);
}

void TfmBaseMainForm::CreateFrame() {
  pcTop.Create(*this, Handle(), TWizardColor::wcUpperArea, WS_VISIBLE | WS_CLIPCHILDREN);
  pnlBottom.Create(*this, Handle(), TWizardColor::wcLowerArea, WS_VISIBLE | WS_CLIPCHILDREN);
  ShapeLine = AddControl(pnlBottom.Handle(), L"STATIC", L"", 0, 0, 0, 0, CClientWidth, 1, static_cast<HFONT>(FFont.Get()));
  pcBottom.Create(*this, pnlBottom.Handle(), TWizardColor::wcLowerArea, WS_VISIBLE | WS_CLIPCHILDREN);
}

void TfmBaseMainForm::CreateUpdatePages() {
  const HFONT LFont = static_cast<HFONT>(FFont.Get());
  CreatePage(pcTop, tsUpdate);
  // Wrapped, and as tall as its two lines need rather than 36 pixels, which
  // cut the second one in half.
  lUpdateMainLabel = AddControl(tsUpdate.Handle(), L"STATIC", L"", SS_NOPREFIX, idLUpdateMainLabel, 285, 25, 300, 36,
                                static_cast<HFONT>(FUpdateFont.Get()), TControlFit::cfTextHeight);
  AddImage(Image2, tsUpdate.Handle(), 40, 40, 172, 50);
  llOpenReleaseNotes =
      AddControl(tsUpdate.Handle(), L"STATIC", L"Click here to see what's new", SS_NOPREFIX | SS_NOTIFY,
                 idLlOpenReleaseNotes, 285, 74, 300, 13, static_cast<HFONT>(FLinkFont.Get()), TControlFit::cfTextHeight);
  CreatePage(pcBottom, tsUpdateBottom);
  btUpdateUpdateBottom.SetHandle(AddControl(tsUpdateBottom.Handle(), L"BUTTON", L"", BS_PUSHBUTTON,
                                            idBtUpdateUpdateBottom, 152, 30, 220, 28, LFont));
  btCancelUpdateBottom.SetHandle(AddControl(tsUpdateBottom.Handle(), L"BUTTON", L"Cancel", BS_PUSHBUTTON,
                                            idBtCancelUpdateBottom, 380, 30, CCancelWidth, 28, LFont));
}

void TfmBaseMainForm::CreateInstallPages() {
  const HFONT LFont = static_cast<HFONT>(FFont.Get());
  const HFONT LLink = static_cast<HFONT>(FLinkFont.Get());
  CreatePage(pcTop, tsMain);
  AddImage(iMainLogo, tsMain.Handle(), 40, 40, 172, 50);
  lbHeader = AddLabel(tsMain.Handle(), L"", idLbHeader, 285, 25, static_cast<HFONT>(FHeaderFont.Get()));

  CreatePage(pcBottom, tsInput);
  chkAgreeWithLicense = AddControl(tsInput.Handle(), L"BUTTON", L"", BS_AUTOCHECKBOX | WS_TABSTOP,
                                   idChkAgreeWithLicense, 115, 158, 16, 16, LFont);
  lblLicenseAgreement = AddLabel(tsInput.Handle(), L"I agree with the terms and conditions of",
                                 idLblLicenseAgreement, 137, 160, LFont);
  // Each link ends the sentence of the label before it.
  lblLicenseAgreementUnderline = AddLabel(tsInput.Handle(), L"License Agreement", idLblLicenseAgreementUnderline, 332,
                                          160, LLink, lblLicenseAgreement);
  chkPrivacyPolicy = AddControl(tsInput.Handle(), L"BUTTON", L"", BS_AUTOCHECKBOX | WS_TABSTOP, idChkPrivacyPolicy,
                                115, 178, 16, 16, LFont);
  lblPrivacyPolicy = AddLabel(tsInput.Handle(), L"I give permission to store and process my personal data",
                              idLblPrivacyPolicy, 137, 181, LFont);
  lblPrivacyPolicyUnderline = AddLabel(tsInput.Handle(), L"(Privacy Policy)", idLblPrivacyPolicyUnderline, 408, 181,
                                       LLink, lblPrivacyPolicy);
  btDownload = AddControl(tsInput.Handle(), L"BUTTON", L"Proceed to Installation", BS_PUSHBUTTON | WS_TABSTOP,
                          idBtDownload, 220, 250, 200, 37, LFont);
  for (HWND LBox : {chkAgreeWithLicense, chkPrivacyPolicy, btDownload})
    SetWindowSubclass(LBox, &KeySubclassProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

void TfmBaseMainForm::CreateProgressControls() {
  const HFONT LFont = static_cast<HFONT>(FFont.Get());
  CreatePage(pcTop, tsPromo);
  AddImage(PromoImage, tsPromo.Handle(), 1, 0, 610, 175);

  prMainMarquee =
      AddControl(Handle(), PROGRESS_CLASSW, L"", PBS_MARQUEE, idPrMainMarquee, 0, 0, CClientWidth, CBarHeight, LFont);
  SendMessageW(prMainMarquee, PBM_SETMARQUEE, TRUE, 30);
  prMain = AddControl(Handle(), PROGRESS_CLASSW, L"", 0, idPrMain, 0, 0, CClientWidth, CBarHeight, LFont);

  // The Cancel buttons get their tops here; the layout centres them.
  CreatePage(pcBottom, tsProgress);
  lbProgress = AddControl(tsProgress.Handle(), L"STATIC", L"", SS_NOPREFIX, idLbProgress, CProgressTextLeft, 30,
                          CClientWidth - 2 * CProgressTextLeft, CLabelHeight, LFont, TControlFit::cfTextHeight);
  FCancelButton.SetHandle(AddControl(tsProgress.Handle(), L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP,
                                     idCancelButton, 0, 30, CCancelWidth, 37, LFont));

  CreatePage(pcBottom, tsProgressMarq);
  lbProgressMarguee =
      AddControl(tsProgressMarq.Handle(), L"STATIC", L"", SS_NOPREFIX, idLbProgressMarguee, CProgressTextLeft, 30,
                 CClientWidth - 2 * CProgressTextLeft, CLabelHeight, LFont, TControlFit::cfTextHeight);
  FCancelMargButton.SetHandle(AddControl(tsProgressMarq.Handle(), L"BUTTON", L"Cancel", BS_PUSHBUTTON,
                                         idCancelMargButton, 0, 0, CCancelWidth, 37, LFont));
}

void TfmBaseMainForm::EnsureAllControls() {
  if (prMain) return;
  if (!tsMain.Handle()) CreateInstallPages();
  if (!tsUpdate.Handle()) CreateUpdatePages();
  CreateProgressControls();
  HookControls();
  CaptionPages();
  // The pages just made show until hidden; the active ones stay.
  for (TTabSheet* LPage : AllPages())
    if (LPage != pcTop.ActivePage && LPage != pcBottom.ActivePage) ShowWindow(LPage->Handle(), SW_HIDE);
  PlaceControls();
  ArrangeControls();
}

void TfmBaseMainForm::FormCreate(const TMICommandLine& AArgs) {
  FNeedExitConfirmation = true;

  // The derived client id needs the WMI queries, which would hold the window
  // back: a worker computes it once the window has been painted, and the open
  // report follows its hand-over (StartMachineIdentity, ClientIdReady).
  FClientIdThread = std::make_unique<TClientIdThread>(
      TClientIdSources(), [this](const TClientIdResult& AResult) { ClientIdReady(AResult); });
  SetApplicationMainForm(Handle());

  FBalloonHint = std::make_unique<TQ3BalloonHint>();
  FBalloonHint->SetDelay(150);
  FBalloonHint->HideHint();

  ApplyVisualStyle();

  FArgs = AArgs;
  FUpdateMode = FArgs.IsUpdateMode();

  HidePageTabs();

  OriginWndProc = FWindowProc;
  FWindowProc = &TfmBaseMainForm::FormWindowProc;

  SetProgressText(L"");

  StartupMark(smStyle);

  CaptionPages();

  if (FUpdateMode) {
    ShowTopPage(tsUpdate);
    ShowBottomPage(tsUpdateBottom);
    FTitle = L"Update - " + ProductFullName();
  } else {
    ShowBottomPage(tsInput);
    ShowTopPage(tsMain);
    FTitle = ProductFullName() + L" Installation";
  }
  SetWindowTextW(Handle(), FTitle.c_str());
}

void TfmBaseMainForm::CaptionPages() {
  const std::wstring LProductType = MIEnvironment().ProductType();
  if (tsUpdate.Handle()) {
    SetWindowTextW(lUpdateMainLabel,
                   Format(L"%s %s is available for download", {ProductFullName(), FArgs.VersionCaption()}).c_str());
    SetWindowTextW(btUpdateUpdateBottom.Handle(),
                   SafeFormat(L"Install (%s will be closed)", {LProductType}).c_str());
  }
  if (tsMain.Handle())
    SetWindowTextW(lbHeader, SafeFormat(L"%s Setup Wizard", {LProductType}).c_str());
}

void TfmBaseMainForm::ClientIdReady(const TClientIdResult& AResult) {
  if (AResult.ClientId)
    ReportToAnalytics([&](TGoogleAnalyticTracker& ATracker) { ATracker.SetClientId(*AResult.ClientId); });
  ReportToAnalytics([](TGoogleAnalyticTracker& ATracker) { ATracker.SendEvent(atOpen, L"Mini Installer"); });
  StartupMark(smIdentity);
}

void TfmBaseMainForm::WaitForMachineIdentity() {
  if (!FClientIdThread) return;
  // A form that was never shown has not started it yet.
  StartMachineIdentity();
  if (FClientIdThread->IsWorking()) WaitDispatching(FClientIdThread->Handle());
}

void TfmBaseMainForm::HidePageTabs() {
  for (TPageControl* LControl : {&pcTop, &pcBottom}) LControl->ActivePage = nullptr;
  for (TTabSheet* LPage : AllPages())
    if (LPage->Handle()) ShowWindow(LPage->Handle(), SW_HIDE);
}

std::array<TTabSheet*, 7> TfmBaseMainForm::AllPages() {
  return {&tsMain, &tsUpdate, &tsPromo, &tsInput, &tsProgress, &tsProgressMarq, &tsUpdateBottom};
}

void TfmBaseMainForm::ApplyVisualStyle() {
  TStyleManager::TrySetStyle(L"q3Basic");
  HookControls();
}

void TfmBaseMainForm::HookControls() {
  // Controls not made yet have no handle, which the style engine passes over.
  for (HWND LControl : {btDownload, btUpdateUpdateBottom.Handle(), btCancelUpdateBottom.Handle(), prMain,
                        FCancelButton.Handle(), FCancelMargButton.Handle()})
    TStyleManager::HookControl(LControl);
}

void TfmBaseMainForm::LoadLogo() {
  // A reseller's logo that cannot be shown leaves the wizard's own.
  TPngImage LPicture = InstallerCobranding().LogoPicture();
  if (LPicture.Empty()) LPicture = TPngImage::FromResource(nullptr, L"WELCOME");
  // Both logo images show the same picture: it is decoded once.
  iMainLogo.SetPicture(LPicture);
  Image2.SetPicture(LPicture);
}
