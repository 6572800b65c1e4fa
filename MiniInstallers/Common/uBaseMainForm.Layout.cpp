// The wizard form's pages and layout, its progress reports and its banners.
#include "uBaseMainForm.h"

#include <commctrl.h>

#include "MI.Downloader.h"
#include "Q3.Dpi.h"
#include "Q3.Styles.h"
#include "uInstallManager.h"

namespace {

constexpr UINT CPromoInterval = 10000;

std::unique_ptr<TPromoInfo> GPromotions;

bool IsShown(HWND AControl) { return (GetWindowLongPtrW(AControl, GWL_STYLE) & WS_VISIBLE) != 0; }

// The control's rectangle in the client coordinates of its parent.
RECT RectInParent(HWND AControl) {
  RECT LRect;
  GetWindowRect(AControl, &LRect);
  MapWindowPoints(HWND_DESKTOP, GetParent(AControl), reinterpret_cast<POINT*>(&LRect), 2);
  return LRect;
}

void Place(HWND AWindow, const RECT& ARect) {
  SetWindowPos(AWindow, nullptr, ARect.left, ARect.top, ARect.right - ARect.left, ARect.bottom - ARect.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

TPromoInfo* PromotionList() { return GPromotions.get(); }

// ---------------------------------------------------------------------------
// Pages and layout

int TfmBaseMainForm::PageHeightOf(const TTabSheet& APage) const {
  const TPageInfo& LInfo = PageInfo(APage.Page);
  HWND LBelow = LInfo.Below ? GetDlgItem(APage.Handle(), LInfo.Below) : nullptr;
  return PageHeight(
      LInfo, LBelow && IsShown(LBelow),
      [&](int AControlID) { return static_cast<int>(RectInParent(GetDlgItem(APage.Handle(), AControlID)).bottom); },
      FDpi);
}

int TfmBaseMainForm::TopPageHeight(const TTabSheet& APage) {
  return PageInfo(APage.Page).Area == TPageArea::paTop ? PageHeightOf(APage) : 0;
}

int TfmBaseMainForm::BottomPageHeight(const TTabSheet& APage) {
  if (PageInfo(APage.Page).Area == TPageArea::paBottom) return PageHeightOf(APage);
  RECT LRect;
  GetClientRect(pcBottom.Handle(), &LRect);
  return LRect.bottom;
}

void TfmBaseMainForm::FillPromotions(TPromoInfo& APromotions) { APromotions.AddItems(10); }

void TfmBaseMainForm::ShowTopPage(TTabSheet& APage) {
  if (!APage.Handle()) EnsureAllControls();
  if (pcTop.ActivePage && pcTop.ActivePage != &APage) ShowWindow(pcTop.ActivePage->Handle(), SW_HIDE);
  pcTop.ActivePage = &APage;
  ShowWindow(APage.Handle(), SW_SHOW);
  UpdateFormHeight();
}

void TfmBaseMainForm::ShowBottomPage(TTabSheet& APage) {
  if (!APage.Handle()) EnsureAllControls();
  if (pcBottom.ActivePage == &APage) return;
  ShowWindow(pcBottom.Handle(), SW_HIDE);
  try {
    // Keys must not reach controls of a page that is no longer shown (Enter in
    // a hidden consent box would start a second installation).
    if (pcBottom.ActivePage && IsChild(pcBottom.ActivePage->Handle(), GetFocus())) SetFocus(Handle());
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
  SetWindowPos(pcTop.Handle(), nullptr, 0, 0, Scale(CClientWidth), LTop, SWP_NOZORDER);
  SetClientHeight(LBottom + LTop, ACentreIn);
}

void TfmBaseMainForm::SetClientHeight(int AHeight, const RECT* ACentreIn) {
  const int LWidth = Scale(CClientWidth);
  RECT LRect{0, 0, LWidth, AHeight};
  AdjustWindowRectForDpi(LRect, static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_STYLE)),
                         static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_EXSTYLE)), FDpi);
  // Sized and, when asked, centred in one move.
  const UINT LFlags = SWP_NOZORDER | SWP_NOACTIVATE | (ACentreIn ? 0 : SWP_NOMOVE);
  const auto LResize = [&](int AWindowWidth, int AWindowHeight) {
    const int LLeft = ACentreIn ? ACentreIn->left + (ACentreIn->right - ACentreIn->left - AWindowWidth) / 2 : 0;
    const int LTop = ACentreIn ? ACentreIn->top + (ACentreIn->bottom - ACentreIn->top - AWindowHeight) / 2 : 0;
    SetWindowPos(Handle(), nullptr, LLeft, LTop, AWindowWidth, AWindowHeight, LFlags);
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
  const TPageInfo* LBottomPage = pcBottom.ActivePage ? &PageInfo(pcBottom.ActivePage->Page) : nullptr;
  const TWizardLayout LLayout = WizardLayout(LClient.right, LClient.bottom, LTop.bottom, LBottomPage, FDpi);

  ShowWindow(prMain, LLayout.Bar == TPageBar::pbMain ? SW_SHOW : SW_HIDE);
  ShowWindow(prMainMarquee, LLayout.Bar == TPageBar::pbMarquee ? SW_SHOW : SW_HIDE);
  // The marquee bar gets its hook, and with it its animation, when it first shows.
  if (LLayout.Bar == TPageBar::pbMarquee) TStyleManager::HookControl(prMainMarquee);
  if (LLayout.Bar != TPageBar::pbNone) Place(LLayout.Bar == TPageBar::pbMain ? prMain : prMainMarquee, LLayout.BarRect);
  Place(pnlBottom.Handle(), LLayout.Panel);
  ShowWindow(ShapeLine, LLayout.Line ? SW_SHOW : SW_HIDE);
  Place(ShapeLine, LLayout.LineRect);
  Place(pcBottom.Handle(), LLayout.Pages);
  for (TTabSheet* LPage : {&tsMain, &tsUpdate, &tsPromo})
    Place(LPage->Handle(), RECT{0, 0, LClient.right, LTop.bottom});
  const RECT LPageRect{0, 0, LLayout.Pages.right - LLayout.Pages.left, LLayout.Pages.bottom - LLayout.Pages.top};
  for (TTabSheet* LPage : {&tsInput, &tsProgress, &tsProgressMarq, &tsUpdateBottom}) Place(LPage->Handle(), LPageRect);
  // Until the progress controls exist (Create's pcAfterFirstPaint), the rest waits for them.
  if (!prMain) return;

  // The Cancel buttons keep their tops; the progress text beside the first
  // keeps to the space left of it, since overlapping controls do not paint
  // reliably.
  for (const TButton* LButton : {&FCancelButton, &FCancelMargButton})
    SetWindowPos(LButton->Handle(), nullptr, LLayout.CancelLeft, RectInParent(LButton->Handle()).top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT LText;
  GetClientRect(lbProgress, &LText);
  SetWindowPos(lbProgress, nullptr, 0, 0, LLayout.ProgressTextWidth, LText.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The areas moved with the pages and bars: paint them anew, not from moved pixels.
  RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TfmBaseMainForm::SetProgressText(const std::wstring& AText) {
  // Labels made later start out empty; the download makes them before it writes.
  if (!lbProgress) return;
  SetWindowTextW(lbProgress, AText.c_str());
  SetWindowTextW(lbProgressMarguee, AText.c_str());
}

void TfmBaseMainForm::DownloadProgress(TObject* Sender, int64_t TotalSize, int64_t Readed) {
  if (Readed == -1) {
    ShowBottomPage(tsProgressMarq);
    FTaskbar.SetState(TTaskbarProgressState::tpsPaused);
    auto* LDownloader = dynamic_cast<TDownloader*>(Sender);
    int LLeft = LDownloader ? LDownloader->GetRetryTimeout() - LDownloader->GetRetryIndex() : 0;
    SetProgressText(SafeFormat(L"Unable to connect. Retrying for %d seconds...", {LLeft}));
  } else {
    SetProgressText(L"Downloading");
    if (TotalSize == -1) {
      ShowBottomPage(tsProgressMarq);
      FTaskbar.SetState(TTaskbarProgressState::tpsIndeterminate);
    } else {
      ShowBottomPage(tsProgress);
      FTaskbar.SetProgress(Readed, TotalSize);
      // The bar's range is 32-bit: larger sizes are shown in coarser units.
      int LShift = 0;
      while ((TotalSize >> LShift) > INT32_MAX) ++LShift;
      SendMessageW(prMain, PBM_SETRANGE32, 0, TotalSize > 0 ? static_cast<LPARAM>(TotalSize >> LShift) : 0);
      SendMessageW(prMain, PBM_SETPOS, Readed > 0 ? static_cast<WPARAM>(Readed >> LShift) : 0, 0);
    }
  }
  ProcessMessages();
}

// ---------------------------------------------------------------------------
// Banners

void TfmBaseMainForm::StartBannerRotation() {
  KillTimer(Handle(), tmPromo);
  FPromoInterval = USER_TIMER_MINIMUM;
  if (GPromotions) GPromotions->LastPromoIndex = 0;
  SetTimer(Handle(), tmPromo, FPromoInterval, nullptr);
}

void TfmBaseMainForm::timerPromoTimer() {
  FPromoInterval = CPromoInterval;
  SetTimer(Handle(), tmPromo, FPromoInterval, nullptr);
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
    LPromo->AssignPromo(PromoImage);
    ShowTopPage(tsPromo);
  }
}

void TfmBaseMainForm::StopBannerRotation() {
  KillTimer(Handle(), tmPromo);
  ShowTopPage(FUpdateMode ? tsUpdate : tsMain);
}
