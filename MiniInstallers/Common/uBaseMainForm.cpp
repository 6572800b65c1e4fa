// The wizard form's creation: its window, frame and start pages, the analytics
// of its life and its logo.
#include "uBaseMainForm.h"

#include <commctrl.h>

#include "KV.GoogleAnalytics.h"
#include "MI.Environment.h"
#include "Q3.Accessible.h"
#include "Q3.Dpi.h"
#include "Q3.Styles.h"
#include "uHardwareID.h"
#include "uInstallManager.h"
#include "uInstallerCobranding.h"
#include "uStartupMarks.h"

TfmBaseMainForm::TfmBaseMainForm() : timerPromo([this] { timerPromoTimer(); }, USER_TIMER_MINIMUM) {}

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

void TfmBaseMainForm::Create(const TMICommandLine& AArgs) {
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
  FFrame.SetDpi(DpiOfWindow(Handle()));
  FFonts.Make(FFrame.Dpi());
  FTaskbar.Attach(Handle());
  EnableDialogNavigation();
  CreateFrame();
  StartupMark(smWindowAndControls);
  // The pages FormCreate shows size the window once, when it is done: every
  // resize of a window costs the system a round of messages to all controls.
  FLayoutDeferred = true;
  FormCreate(AArgs);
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
  // Only then: the session's page hit goes out without a screen size, as
  // the window did not exist for it.
  TQ3GoogleAnalytics4::SetMainFormWindow(Handle());
  StartupMark(smTracker);
  FClientIdThread->Start();
}

void TfmBaseMainForm::AfterFirstPaint() {
  StartMachineIdentity();
  LoadLogo();
  StartupMark(smLogos);
}

void TfmBaseMainForm::CreateFrame() {
  pcTop.Create(*this, Handle(), TWizardColor::wcUpperArea, WS_VISIBLE | WS_CLIPCHILDREN);
  pnlBottom.Create(*this, Handle(), TWizardColor::wcLowerArea, WS_VISIBLE | WS_CLIPCHILDREN);
  ShapeLine = FFrame.Add(pnlBottom.Handle(), L"STATIC", L"", 0, 0, RECT{0, 0, CClientWidth, 1},
                         static_cast<HFONT>(FFonts.Normal.Get()));
  pcBottom.Create(*this, pnlBottom.Handle(), TWizardColor::wcLowerArea, WS_VISIBLE | WS_CLIPCHILDREN);
}

void TfmBaseMainForm::MakePage(TTabSheet& APage) {
  if (APage.Made()) return;
  const bool LProgress = &APage == &tsProgress || &APage == &tsProgressMarq;
  if (LProgress && !prMain) {
    const HFONT LFont = static_cast<HFONT>(FFonts.Normal.Get());
    prMainMarquee = FFrame.Add(Handle(), PROGRESS_CLASSW, L"", PBS_MARQUEE, idPrMainMarquee,
                               RECT{0, 0, CClientWidth, CBarHeight}, LFont);
    SendMessageW(prMainMarquee, PBM_SETMARQUEE, TRUE, 30);
    SetAccessibleInfo(prMainMarquee, {.Name = L"Progress"});
    prMain = FFrame.Add(Handle(), PROGRESS_CLASSW, L"", 0, idPrMain, RECT{0, 0, CClientWidth, CBarHeight}, LFont);
    TStyleManager::HookControl(prMain);
    SetAccessibleInfo(prMain, {.Name = L"Download progress"});
  }
  const bool LTop = APage.Info().Area == TPageArea::paTop;
  APage.Make({*this, LTop ? pcTop.Handle() : pcBottom.Handle(), FFrame.Dpi(), FFonts, ProductFullName(),
              MIEnvironment().ProductType(), FArgs.VersionCaption()});
  if (!FLogo.Empty()) {
    if (&APage == &tsMain) tsMain.iMainLogo.SetPicture(FLogo);
    if (&APage == &tsUpdate) tsUpdate.Image2.SetPicture(FLogo);
  }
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

  std::wstring LTitle;
  if (FUpdateMode) {
    ShowTopPage(tsUpdate);
    ShowBottomPage(tsUpdateBottom);
    LTitle = L"Update - " + ProductFullName();
  } else {
    ShowBottomPage(tsInput);
    ShowTopPage(tsMain);
    LTitle = ProductFullName() + L" Installation";
  }
  SetWindowTextW(Handle(), LTitle.c_str());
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
    if (LPage->Made()) ShowWindow(LPage->Handle(), SW_HIDE);
}

std::array<TTabSheet*, 7> TfmBaseMainForm::AllPages() {
  return {&tsMain, &tsUpdate, &tsPromo, &tsInput, &tsProgress, &tsProgressMarq, &tsUpdateBottom};
}

void TfmBaseMainForm::ApplyVisualStyle() { TStyleManager::TrySetStyle(L"q3Basic"); }

void TfmBaseMainForm::LoadLogo() {
  // A reseller's logo that cannot be shown leaves the wizard's own.
  FLogo = InstallerCobranding().LogoPicture();
  if (FLogo.Empty()) FLogo = TPngImage::FromResource(nullptr, L"WELCOME");
  // Both logo images show the same picture: it is decoded once.
  if (tsMain.Made()) tsMain.iMainLogo.SetPicture(FLogo);
  if (tsUpdate.Made()) tsUpdate.Image2.SetPicture(FLogo);
}

void TfmBaseMainForm::FillPromotions(TPromoInfo& APromotions) { APromotions.AddItems(10); }
