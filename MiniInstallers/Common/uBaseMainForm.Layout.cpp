// The wizard form's page switching and layout, its DPI, its progress reports
// and its banners.
#include "uBaseMainForm.h"

#include <commctrl.h>

#include <iterator>

#include "MI.Downloader.h"
#include "Q3.Dpi.h"
#include "Q3.Styles.h"
#include "uInstallManager.h"

namespace {

constexpr UINT CPromoInterval = 10000;

std::unique_ptr<TPromoInfo> GPromotions;

void Place(HWND AWindow, const RECT& ARect) {
  SetWindowPos(AWindow, nullptr, ARect.left, ARect.top, ARect.right - ARect.left, ARect.bottom - ARect.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pages and layout

int TfmBaseMainForm::TopPageHeight(const TTabSheet& APage) {
  return APage.Info().Area == TPageArea::paTop ? APage.Height() : 0;
}

int TfmBaseMainForm::BottomPageHeight(const TTabSheet& APage) {
  if (APage.Info().Area == TPageArea::paBottom) return APage.Height();
  RECT LRect;
  GetClientRect(pcBottom.Handle(), &LRect);
  return LRect.bottom;
}

void TfmBaseMainForm::ShowTopPage(TTabSheet& APage) {
  MakePage(APage);
  if (pcTop.ActivePage && pcTop.ActivePage != &APage) ShowWindow(pcTop.ActivePage->Handle(), SW_HIDE);
  pcTop.ActivePage = &APage;
  ShowWindow(APage.Handle(), SW_SHOW);
  UpdateFormHeight();
}

void TfmBaseMainForm::ShowBottomPage(TTabSheet& APage) {
  MakePage(APage);
  if (pcBottom.ActivePage == &APage) return;
  ShowWindow(pcBottom.Handle(), SW_HIDE);
  try {
    if (pcBottom.ActivePage) ShowWindow(pcBottom.ActivePage->Handle(), SW_HIDE);
    pcBottom.ActivePage = &APage;
    ShowWindow(APage.Handle(), SW_SHOW);
    UpdateFormHeight();
  } catch (...) {
    ShowWindow(pcBottom.Handle(), SW_SHOW);
    throw;
  }
  ShowWindow(pcBottom.Handle(), SW_SHOW);
  ArrangeControls();
  // Keys must not reach controls of a page that is no longer shown (Enter in
  // a hidden consent box would start a second installation).
  FocusFirstControl(APage);
}

void TfmBaseMainForm::FocusFirstControl(const TTabSheet& APage) {
  // Also while the form is not shown yet: its start page's control has the
  // focus once it shows.
  HWND LFirst = GetNextDlgTabItem(APage.Handle(), nullptr, FALSE);
  if (!LFirst || !IsChild(APage.Handle(), LFirst)) LFirst = Handle();
  SetFocus(LFirst);
  FLastFocus = LFirst;
}

void TfmBaseMainForm::RestoreFocus() {
  if (FLastFocus && IsWindow(FLastFocus) && IsWindowVisible(FLastFocus) && IsWindowEnabled(FLastFocus) &&
      IsChild(Handle(), FLastFocus))
    SetFocus(FLastFocus);
  else if (pcBottom.ActivePage)
    FocusFirstControl(*pcBottom.ActivePage);
}

LRESULT TfmBaseMainForm::DefaultButton() {
  const HWND LFocus = GetFocus();
  if (LFocus && IsChild(Handle(), LFocus) &&
      (SendMessageW(LFocus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
    return MAKELRESULT(GetDlgCtrlID(LFocus), DC_HASDEFID);
  if (pcBottom.ActivePage == &tsInput) return MAKELRESULT(idBtDownload, DC_HASDEFID);
  if (pcBottom.ActivePage == &tsUpdateBottom) return MAKELRESULT(idBtUpdateUpdateBottom, DC_HASDEFID);
  return 0;
}

void TfmBaseMainForm::UpdateFormHeight(const RECT* ACentreIn) {
  if (FLayoutDeferred) return;
  RECT LRect;
  int LTop;
  if (pcTop.ActivePage) {
    LTop = TopPageHeight(*pcTop.ActivePage);
  } else {
    GetClientRect(pcTop.Handle(), &LRect);
    LTop = LRect.bottom;
  }
  int LBottom;
  if (pcBottom.ActivePage) {
    LBottom = BottomPageHeight(*pcBottom.ActivePage);
  } else {
    GetClientRect(pnlBottom.Handle(), &LRect);
    LBottom = LRect.bottom;
  }
  SetWindowPos(pcTop.Handle(), nullptr, 0, 0, FFrame.Scale(CClientWidth), LTop, SWP_NOZORDER);
  SetClientHeight(LBottom + LTop, ACentreIn);
}

void TfmBaseMainForm::SetClientHeight(int AHeight, const RECT* ACentreIn) {
  const int LWidth = FFrame.Scale(CClientWidth);
  RECT LRect{0, 0, LWidth, AHeight};
  AdjustWindowRectForDpi(LRect, static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_STYLE)),
                         static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_EXSTYLE)), FFrame.Dpi());
  // Sized and, when asked, centred in one move.
  const UINT LFlags = SWP_NOZORDER | SWP_NOACTIVATE | (ACentreIn ? 0 : SWP_NOMOVE);
  const auto LResize = [&](int AWindowWidth, int AWindowHeight) {
    const RECT LPlace = ACentreIn ? CentredRect(*ACentreIn, AWindowWidth, AWindowHeight) : RECT{};
    SetWindowPos(Handle(), nullptr, LPlace.left, LPlace.top, AWindowWidth, AWindowHeight, LFlags);
  };
  const SIZE LWindow{LRect.right - LRect.left, LRect.bottom - LRect.top};
  LResize(LWindow.cx, LWindow.cy);
  // A frame other than the computed one (a system whose frame keeps another
  // DPI's metrics) is measured and made up for.
  RECT LClient;
  GetClientRect(Handle(), &LClient);
  if (!IsIconic(Handle()) && (LClient.right != LWidth || LClient.bottom != AHeight))
    LResize(LWindow.cx + LWidth - LClient.right, LWindow.cy + AHeight - LClient.bottom);
  ArrangeControls();
}

void TfmBaseMainForm::ArrangeControls() {
  if (FLayoutDeferred) return;
  RECT LClient;
  GetClientRect(Handle(), &LClient);
  RECT LTop;
  GetClientRect(pcTop.Handle(), &LTop);
  const TPageInfo* LBottomPage = pcBottom.ActivePage ? &pcBottom.ActivePage->Info() : nullptr;
  const TWizardLayout LLayout = WizardLayout(LClient.right, LClient.bottom, LTop.bottom, LBottomPage, FFrame.Dpi());

  if (prMain) {
    ShowWindow(prMain, LLayout.Bar == TPageBar::pbMain ? SW_SHOW : SW_HIDE);
    ShowWindow(prMainMarquee, LLayout.Bar == TPageBar::pbMarquee ? SW_SHOW : SW_HIDE);
    // The marquee bar gets its hook, and with it its animation, when it first shows.
    if (LLayout.Bar == TPageBar::pbMarquee) TStyleManager::HookControl(prMainMarquee);
    if (LLayout.Bar != TPageBar::pbNone)
      Place(LLayout.Bar == TPageBar::pbMain ? prMain : prMainMarquee, LLayout.BarRect);
  }
  Place(pnlBottom.Handle(), LLayout.Panel);
  ShowWindow(ShapeLine, LLayout.Line ? SW_SHOW : SW_HIDE);
  Place(ShapeLine, LLayout.LineRect);
  Place(pcBottom.Handle(), LLayout.Pages);
  const RECT LPageRect{0, 0, LLayout.Pages.right - LLayout.Pages.left, LLayout.Pages.bottom - LLayout.Pages.top};
  for (TTabSheet* LPage : AllPages()) {
    if (!LPage->Made()) continue;
    const bool LUpper = LPage->Info().Area == TPageArea::paTop;
    Place(LPage->Handle(), LUpper ? RECT{0, 0, LClient.right, LTop.bottom} : LPageRect);
    if (!LUpper) LPage->Arrange(LLayout);
  }
  // The areas moved with the pages and bars: paint them anew, not from moved
  // pixels. A window not shown yet has nothing painted to renew.
  if (IsWindowVisible(Handle())) RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TfmBaseMainForm::ChangeDpi(int ADpi, const RECT& ASuggested) {
  if (ADpi <= 0) return;
  // A balloon would point where its control was.
  HideBalloon();
  FFrame.SetDpi(ADpi);
  // Every control gets the new font of the kind it had; the old fonts go once
  // no control uses them any more.
  TWizardFonts LOld = std::move(FFonts);
  FFonts.Make(ADpi);
  const HGDIOBJ LOldFonts[] = {LOld.Normal.Get(), LOld.Header.Get(), LOld.Update.Get()};
  const HGDIOBJ LNewFonts[] = {FFonts.Normal.Get(), FFonts.Header.Get(), FFonts.Update.Get()};
  FFrame.SwapFonts(LOldFonts, LNewFonts, std::size(LOldFonts));
  for (TTabSheet* LPage : AllPages())
    if (LPage->Made()) LPage->Layout().SwapFonts(LOldFonts, LNewFonts, std::size(LOldFonts));
  // The suggested rectangle first, so the frame takes the new DPI's metrics
  // before the client is measured against it.
  SetWindowPos(Handle(), nullptr, ASuggested.left, ASuggested.top, ASuggested.right - ASuggested.left,
               ASuggested.bottom - ASuggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  for (TTabSheet* LPage : AllPages())
    if (LPage->Made()) LPage->Place(ADpi);
  UpdateFormHeight();
}

void TfmBaseMainForm::SetProgressText(const std::wstring& AText) {
  // A progress page made later starts with an empty text; the sequence shows
  // its page before it writes.
  if (tsProgress.Made()) SetWindowTextW(tsProgress.lbProgress, AText.c_str());
  if (tsProgressMarq.Made()) SetWindowTextW(tsProgressMarq.lbProgressMarguee, AText.c_str());
}

// ---------------------------------------------------------------------------
// Progress

void TfmBaseMainForm::DownloadProgress(TObject* Sender, int64_t TotalSize, int64_t Readed) {
  if (Readed == -1) {
    auto* LDownloader = dynamic_cast<TDownloader*>(Sender);
    ShowRetrySeconds(LDownloader ? LDownloader->GetRetryTimeout() - LDownloader->GetRetryIndex() : 0);
  } else {
    ShowProgress(TotalSize, Readed);
  }
}

void TfmBaseMainForm::ShowRetrySeconds(int ASeconds) {
  // The page first: a page made by its first showing gets the text too.
  ShowBottomPage(tsProgressMarq);
  FTaskbar.SetState(TTaskbarProgressState::tpsPaused);
  SetProgressText(SafeFormat(L"Unable to connect. Retrying for %d seconds...", {ASeconds}));
  // Read out at the start of a retry window and every 10 seconds after.
  if (FAnnouncedSeconds < 0 || ASeconds > FAnnouncedSeconds || FAnnouncedSeconds - ASeconds >= 10) {
    FAnnouncedSeconds = ASeconds;
    NotifyWinEvent(EVENT_SYSTEM_ALERT, tsProgressMarq.lbProgressMarguee, OBJID_CLIENT, CHILDID_SELF);
  }
  ProcessMessages();
}

void TfmBaseMainForm::ShowProgress(int64_t TotalSize, int64_t Readed) {
  ShowBottomPage(TotalSize == -1 ? static_cast<TTabSheet&>(tsProgressMarq) : tsProgress);
  FAnnouncedSeconds = -1;
  SetProgressText(L"Downloading");
  if (TotalSize == -1) {
    FTaskbar.SetState(TTaskbarProgressState::tpsIndeterminate);
  } else {
    FTaskbar.SetProgress(Readed, TotalSize);
    // The bar's range is 32-bit: larger sizes are shown in coarser units.
    int LShift = 0;
    while ((TotalSize >> LShift) > INT32_MAX) ++LShift;
    SendMessageW(prMain, PBM_SETRANGE32, 0, TotalSize > 0 ? static_cast<LPARAM>(TotalSize >> LShift) : 0);
    SendMessageW(prMain, PBM_SETPOS, Readed > 0 ? static_cast<WPARAM>(Readed >> LShift) : 0, 0);
  }
  ProcessMessages();
}

// ---------------------------------------------------------------------------
// Banners

void TfmBaseMainForm::StartBannerRotation() {
  timerPromo.SetEnabled(false);
  timerPromo.SetInterval(USER_TIMER_MINIMUM);
  if (GPromotions) GPromotions->LastPromoIndex = 0;
  timerPromo.SetEnabled(true);
}

void TfmBaseMainForm::timerPromoTimer() {
  timerPromo.SetInterval(CPromoInterval);
  ShowNextBanner();
}

void TfmBaseMainForm::ShowNextBanner() {
  if (!GPromotions) {
    // The list is kept before it is filled: whatever a failed filling added
    // stays, and the next tick neither fills nor fails again.
    GPromotions = std::make_unique<TPromoInfo>();
    FillPromotions(*GPromotions);
  }
  if (TPromoInfoItem* LPromo = GPromotions->GetNextPromo()) {
    MakePage(tsPromo);
    LPromo->AssignPromo(tsPromo.PromoImage);
    ShowTopPage(tsPromo);
  }
}

void TfmBaseMainForm::StopBannerRotation() {
  timerPromo.SetEnabled(false);
  ShowTopPage(FUpdateMode ? static_cast<TTabSheet&>(tsUpdate) : tsMain);
}
