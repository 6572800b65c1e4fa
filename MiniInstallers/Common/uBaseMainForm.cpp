#include "uBaseMainForm.h"

#include <commctrl.h>

#include "KV.GoogleAnalytics.h"
#include "MI.Downloader.h"
#include "MI.Environment.h"
#include "Q3.Charsets.h"
#include "Q3.Classes.h"
#include "Q3.Utils.h"
#include "uBaseMainForm.Internal.h"
#include "uHardwareID.h"
#include "uInstallManager.h"
#include "uLog.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

using namespace FormInternal;

namespace {

constexpr wchar_t CPageClass[] = L"Q3Page";
constexpr int CClientWidth = 634;
constexpr int CLabelHeight = 13;
constexpr COLORREF CBottomColor = RGB(243, 246, 249);
constexpr COLORREF CLineColor = RGB(194, 200, 205);
constexpr COLORREF CTopColor = RGB(255, 255, 255);

constexpr UINT_PTR CTimerPromo = 1;
constexpr UINT CPromoInterval = 10000;


TfmBaseMainForm* GMainForm = nullptr;
std::unique_ptr<TPromoInfo> GPromotions;

TfmBaseMainForm* FormOf(HWND AWnd) {
  return reinterpret_cast<TfmBaseMainForm*>(GetWindowLongPtrW(AWnd, GWLP_USERDATA));
}

int ControlTop(HWND AControl) {
  RECT LRect;
  GetWindowRect(AControl, &LRect);
  MapWindowPoints(HWND_DESKTOP, GetParent(AControl), reinterpret_cast<POINT*>(&LRect), 2);
  return LRect.top;
}

int ControlLeft(HWND AControl) {
  RECT LRect;
  GetWindowRect(AControl, &LRect);
  MapWindowPoints(HWND_DESKTOP, GetParent(AControl), reinterpret_cast<POINT*>(&LRect), 2);
  return LRect.left;
}

int ControlHeight(HWND AControl) {
  RECT LRect;
  GetWindowRect(AControl, &LRect);
  return LRect.bottom - LRect.top;
}

}  // namespace

TPromoInfo* PromotionList() { return GPromotions.get(); }

namespace FormInternal {

HINSTANCE Instance() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

void RegisterWindowClass(const wchar_t* AName, WNDPROC AProc, HBRUSH ABackground) {
  WNDCLASSEXW LClass{};
  LClass.cbSize = sizeof(LClass);
  LClass.lpfnWndProc = AProc;
  LClass.hInstance = Instance();
  LClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  LClass.hbrBackground = ABackground;
  LClass.lpszClassName = AName;
  if (!RegisterClassExW(&LClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) RaiseLastOSError();
}

std::wstring WindowText(HWND AWnd) {
  std::wstring LText(static_cast<size_t>(GetWindowTextLengthW(AWnd)) + 1, L'\0');
  LText.resize(static_cast<size_t>(GetWindowTextW(AWnd, LText.data(), static_cast<int>(LText.size()))));
  return LText;
}

}  // namespace FormInternal

// ---------------------------------------------------------------------------
// Creation

TfmBaseMainForm::TfmBaseMainForm() = default;

TfmBaseMainForm::~TfmBaseMainForm() {
  // FormDestroy: the balloon goes first.
  FBalloonHint.reset();
  ReportToAnalytics([](TGoogleAnalyticTracker& ATracker) { ATracker.SendEvent(atClose, L"Mini Installer"); });
  if (GMainForm == this) {
    SetMessageFilter(nullptr);
    GMainForm = nullptr;
  }
  if (FHandle) DestroyWindow(FHandle);
}

int TfmBaseMainForm::Scale(int AValue) const { return MulDiv(AValue, FDpi, 96); }

void TfmBaseMainForm::Create(const TMICommandLine& AArgs) {
  HDC LScreen = GetDC(nullptr);
  FDpi = GetDeviceCaps(LScreen, LOGPIXELSY);
  ReleaseDC(nullptr, LScreen);

  auto MakeFont = [this](int AHeight, int AWeight, bool AUnderline) {
    return TScopedGdiObject(CreateFontW(-Scale(AHeight), 0, 0, 0, AWeight, FALSE, AUnderline, FALSE, DEFAULT_CHARSET,
                                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                        DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
  };
  FFont = MakeFont(11, FW_NORMAL, false);
  FLinkFont = MakeFont(11, FW_NORMAL, true);
  FHeaderFont = MakeFont(23, FW_BOLD, false);
  FUpdateFont = MakeFont(18, FW_BOLD, false);
  FTopBrush.Reset(CreateSolidBrush(CTopColor));
  FBottomBrush.Reset(CreateSolidBrush(CBottomColor));
  FLineBrush.Reset(CreateSolidBrush(CLineColor));

  const std::wstring LClassName = ClassNameOf(*this);
  RegisterWindowClass(LClassName.c_str(), &FormProc, GetSysColorBrush(COLOR_BTNFACE));
  RegisterWindowClass(CPageClass, &PageProc, nullptr);
  FHandle = CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_APPWINDOW, LClassName.c_str(), L"",
                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, CW_USEDEFAULT,
                            CW_USEDEFAULT, Scale(CClientWidth), Scale(400), nullptr, nullptr, Instance(), this);
  if (!FHandle) RaiseLastOSError();
  GMainForm = this;
  SetMessageFilter(&DialogMessageFilter);
  CreateControls();
  FormCreate(AArgs);

  RECT LWindow, LWork;
  GetWindowRect(FHandle, &LWindow);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &LWork, 0);
  int LWidth = LWindow.right - LWindow.left, LHeight = LWindow.bottom - LWindow.top;
  SetWindowPos(FHandle, nullptr, LWork.left + (LWork.right - LWork.left - LWidth) / 2,
               LWork.top + (LWork.bottom - LWork.top - LHeight) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void TfmBaseMainForm::Show() {
  ShowWindow(FHandle, SW_SHOWNORMAL);
  UpdateWindow(FHandle);
}

HWND TfmBaseMainForm::AddControl(HWND AParent, const wchar_t* AClass, const std::wstring& AText, DWORD AStyle, int AID,
                                 int ALeft, int ATop, int AWidth, int AHeight, HFONT AFont) {
  HWND LControl = CreateWindowExW(0, AClass, AText.c_str(), WS_CHILD | WS_VISIBLE | AStyle, Scale(ALeft), Scale(ATop),
                                  Scale(AWidth), Scale(AHeight), AParent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(AID)), Instance(), nullptr);
  if (!LControl) RaiseLastOSError();
  SendMessageW(LControl, WM_SETFONT, reinterpret_cast<WPARAM>(AFont), FALSE);
  return LControl;
}

// An auto-sized single-line label; links notify clicks and show the hand cursor.
HWND TfmBaseMainForm::AddLabel(HWND AParent, const std::wstring& AText, int AID, int ALeft, int ATop, HFONT AFont) {
  HDC LDC = GetDC(FHandle);
  HGDIOBJ LOld = SelectObject(LDC, AFont);
  SIZE LSize{};
  GetTextExtentPoint32W(LDC, AText.c_str(), static_cast<int>(AText.size()), &LSize);
  SelectObject(LDC, LOld);
  ReleaseDC(FHandle, LDC);
  HWND LLabel = AddControl(AParent, L"STATIC", AText, SS_NOPREFIX | SS_NOTIFY, AID, ALeft, ATop, 0, 0, AFont);
  SetWindowPos(LLabel, nullptr, 0, 0, LSize.cx + 1, std::max<int>(LSize.cy, Scale(CLabelHeight)),
               SWP_NOMOVE | SWP_NOZORDER);
  return LLabel;
}

void TfmBaseMainForm::CreatePage(TPageControl& AOwner, TTabSheet& APage) {
  APage.Handle = CreateWindowExW(WS_EX_CONTROLPARENT, CPageClass, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 10, 10,
                                 AOwner.Handle, nullptr, Instance(), this);
  if (!APage.Handle) RaiseLastOSError();
}

void TfmBaseMainForm::CreateControls() {
  auto Container = [this](HWND AParent) {
    HWND LWindow = CreateWindowExW(WS_EX_CONTROLPARENT, CPageClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                                   0, 10, 10, AParent, nullptr, Instance(), this);
    if (!LWindow) RaiseLastOSError();
    return LWindow;
  };
  const HFONT LFont = static_cast<HFONT>(FFont.Get());
  const HFONT LLink = static_cast<HFONT>(FLinkFont.Get());

  pcTop.Handle = Container(FHandle);
  CreatePage(pcTop, tsMain);
  iMainLogo.Create(tsMain.Handle, Scale(40), Scale(40), Scale(172), Scale(50), CTopColor);
  lbHeader = AddLabel(tsMain.Handle, L"", idLbHeader, 285, 25, static_cast<HFONT>(FHeaderFont.Get()));
  CreatePage(pcTop, tsUpdate);
  lUpdateMainLabel = AddControl(tsUpdate.Handle, L"STATIC", L"", SS_NOPREFIX, idLUpdateMainLabel, 285, 25, 300, 36,
                                static_cast<HFONT>(FUpdateFont.Get()));
  Image2.Create(tsUpdate.Handle, Scale(40), Scale(40), Scale(172), Scale(50), CTopColor);
  llOpenReleaseNotes = AddControl(tsUpdate.Handle, L"STATIC", L"Click here to see what's new", SS_NOPREFIX | SS_NOTIFY,
                                  idLlOpenReleaseNotes, 285, 74, 300, 13, LLink);
  CreatePage(pcTop, tsPromo);
  PromoImage.Create(tsPromo.Handle, Scale(1), 0, Scale(610), Scale(175), CTopColor);

  prMainMarquee = AddControl(FHandle, PROGRESS_CLASSW, L"", PBS_MARQUEE, idPrMainMarquee, 0, 0, CClientWidth, 10, LFont);
  SendMessageW(prMainMarquee, PBM_SETMARQUEE, TRUE, 30);
  prMain = AddControl(FHandle, PROGRESS_CLASSW, L"", 0, idPrMain, 0, 0, CClientWidth, 10, LFont);

  pnlBottom = Container(FHandle);
  ShapeLine = AddControl(pnlBottom, L"STATIC", L"", 0, 0, 0, 0, CClientWidth, 1, LFont);
  pcBottom.Handle = Container(pnlBottom);

  CreatePage(pcBottom, tsInput);
  chkAgreeWithLicense = AddControl(tsInput.Handle, L"BUTTON", L"", BS_AUTOCHECKBOX | WS_TABSTOP, idChkAgreeWithLicense,
                                   115, 158, 16, 16, LFont);
  lblLicenseAgreement = AddLabel(tsInput.Handle, L"I agree with the terms and conditions of", idLblLicenseAgreement,
                                 137, 160, LFont);
  lblLicenseAgreementUnderline =
      AddLabel(tsInput.Handle, L"License Agreement", idLblLicenseAgreementUnderline, 332, 160, LLink);
  chkPrivacyPolicy =
      AddControl(tsInput.Handle, L"BUTTON", L"", BS_AUTOCHECKBOX | WS_TABSTOP, idChkPrivacyPolicy, 115, 178, 16, 16, LFont);
  lblPrivacyPolicy = AddLabel(tsInput.Handle, L"I give permission to store and process my personal data",
                              idLblPrivacyPolicy, 137, 181, LFont);
  lblPrivacyPolicyUnderline =
      AddLabel(tsInput.Handle, L"(Privacy Policy)", idLblPrivacyPolicyUnderline, 408, 181, LLink);
  btDownload = AddControl(tsInput.Handle, L"BUTTON", L"Proceed to Installation", BS_PUSHBUTTON | WS_TABSTOP,
                          idBtDownload, 220, 250, 200, 37, LFont);

  CreatePage(pcBottom, tsProgress);
  lbProgress = AddControl(tsProgress.Handle, L"STATIC", L"", SS_NOPREFIX, idLbProgress, 10, 30,
                          CClientWidth - 20, CLabelHeight, LFont);
  FCancelButton.SetHandle(AddControl(tsProgress.Handle, L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP,
                                     idCancelButton, 0, 0, 108, 37, LFont));

  CreatePage(pcBottom, tsProgressMarq);
  lbProgressMarguee = AddControl(tsProgressMarq.Handle, L"STATIC", L"", SS_NOPREFIX, idLbProgressMarguee,
                                 10, 30, CClientWidth - 20, CLabelHeight, LFont);
  FCancelMargButton.SetHandle(
      AddControl(tsProgressMarq.Handle, L"BUTTON", L"Cancel", BS_PUSHBUTTON, idCancelMargButton, 0, 0, 108, 37, LFont));

  CreatePage(pcBottom, tsUpdateBottom);
  btUpdateUpdateBottom.SetHandle(AddControl(tsUpdateBottom.Handle, L"BUTTON", L"", BS_PUSHBUTTON,
                                            idBtUpdateUpdateBottom, 152, 30, 220, 28, LFont));
  btCancelUpdateBottom.SetHandle(AddControl(tsUpdateBottom.Handle, L"BUTTON", L"Cancel", BS_PUSHBUTTON,
                                            idBtCancelUpdateBottom, 380, 30, 108, 28, LFont));

  for (HWND LBox : {chkAgreeWithLicense, chkPrivacyPolicy, btDownload})
    SetWindowSubclass(LBox, &KeySubclassProc, 1, reinterpret_cast<DWORD_PTR>(this));
  for (TTabSheet* LPage : {&tsMain, &tsUpdate, &tsPromo, &tsInput, &tsProgress, &tsProgressMarq, &tsUpdateBottom})
    SetWindowLongPtrW(LPage->Handle, GWLP_ID, reinterpret_cast<LONG_PTR>(LPage));
}

void TfmBaseMainForm::FormCreate(const TMICommandLine& AArgs) {
  FNeedExitConfirmation = true;

  // Created first, so its session start keeps the default client id; analytics
  // is fire and forget, and the wizard works without it.
  ReportToAnalytics([this](TGoogleAnalyticTracker& ATracker) { ATracker.SetClientId(BuildAnalyticsClientId(FHardwareId)); });
  TQ3GoogleAnalytics4::SetMainFormWindow(FHandle);

  FBalloonHint = std::make_unique<TQ3BalloonHint>(FHandle);
  FBalloonHint->SetDelay(150);
  FBalloonHint->HideHint();

  RECT LClient;
  GetClientRect(FHandle, &LClient);
  auto Centre = [&](TButton& AButton, int ATop) {
    int LWidth = Scale(108);
    SetWindowPos(AButton.Handle(), nullptr, (LClient.right - LWidth) / 2, ATop, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  };
  Centre(FCancelButton, Scale(30));
  // The button shares its top with the progress text, which keeps to the space
  // left of it: overlapping controls do not paint reliably.
  SetWindowPos(lbProgress, nullptr, 0, 0, ControlLeft(FCancelButton.Handle()) - ControlLeft(lbProgress) - Scale(8),
               ControlHeight(lbProgress), SWP_NOMOVE | SWP_NOZORDER);
  Centre(FCancelMargButton, ControlTop(lbProgressMarguee) + ControlHeight(lbProgressMarguee) + Scale(30));

  FArgs = AArgs;
  FUpdateMode = FArgs.IsUpdateMode();

  SetApplicationExceptionHandler(&TExceptionHandler::OnException);

  SetWindowLongPtrW(lbHeader, GWL_STYLE, GetWindowLongPtrW(lbHeader, GWL_STYLE) | SS_NOPREFIX);

  HidePageTabs();

  OriginWndProc = FWindowProc;
  FWindowProc = &TfmBaseMainForm::FormWindowProc;

  SetProgressText(L"");

  LoadLogo(iMainLogo);
  LoadLogo(Image2);

  SetWindowTextW(lUpdateMainLabel,
                 Format(L"%s %s is available for download", {ProductFullName(), FArgs.VersionCaption()}).c_str());

  if (FUpdateMode) {
    ShowTopPage(tsUpdate);
    ShowBottomPage(tsUpdateBottom);
    FTitle = L"Update - " + ProductFullName();
  } else {
    ShowBottomPage(tsInput);
    ShowTopPage(tsMain);
    FTitle = ProductFullName() + L" Installation";
  }
  SetWindowTextW(FHandle, FTitle.c_str());

  const std::wstring LProductType = MIEnvironment().ProductType();
  std::wstring LHeader = SafeFormat(L"%s Setup Wizard", {LProductType});
  SetWindowTextW(lbHeader, LHeader.c_str());
  HDC LDC = GetDC(lbHeader);
  HGDIOBJ LOld = SelectObject(LDC, FHeaderFont.Get());
  SIZE LSize{};
  GetTextExtentPoint32W(LDC, LHeader.c_str(), static_cast<int>(LHeader.size()), &LSize);
  SelectObject(LDC, LOld);
  ReleaseDC(lbHeader, LDC);
  SetWindowPos(lbHeader, nullptr, 0, 0, LSize.cx + 1, LSize.cy, SWP_NOMOVE | SWP_NOZORDER);
  SetWindowTextW(btUpdateUpdateBottom.Handle(), SafeFormat(L"Install (%s will be closed)", {LProductType}).c_str());

  ReportToAnalytics([](TGoogleAnalyticTracker& ATracker) { ATracker.SendEvent(atOpen, L"Mini Installer"); });
}

void TfmBaseMainForm::HidePageTabs() {
  for (TPageControl* LControl : {&pcTop, &pcBottom}) LControl->ActivePage = nullptr;
  for (TTabSheet* LPage : {&tsMain, &tsUpdate, &tsPromo, &tsInput, &tsProgress, &tsProgressMarq, &tsUpdateBottom})
    ShowWindow(LPage->Handle, SW_HIDE);
}

void TfmBaseMainForm::LoadLogo(TImage& AImage) {
  // Both logo images show the same picture: it is decoded once.
  if (FBuiltInLogo.Empty()) FBuiltInLogo = TPngImage::FromResource(nullptr, L"WELCOME");
  AImage.SetPicture(FBuiltInLogo);
}

// ---------------------------------------------------------------------------
// Pages and layout

int TfmBaseMainForm::TopPageHeight(const TTabSheet& APage) {
  if (&APage == &tsMain || &APage == &tsUpdate) return Scale(135);
  if (&APage == &tsPromo) return Scale(185);
  return 0;
}

int TfmBaseMainForm::BottomPageHeight(const TTabSheet& APage) {
  auto Below = [](HWND AControl, int AMargin) { return ControlTop(AControl) + ControlHeight(AControl) + AMargin; };
  if (&APage == &tsInput) return Below(btDownload, Scale(48));
  if (&APage == &tsProgress)
    return GetWindowLongPtrW(FCancelButton.Handle(), GWL_STYLE) & WS_VISIBLE ? Below(FCancelButton.Handle(), Scale(40))
                                                                            : Below(lbProgress, Scale(40));
  if (&APage == &tsProgressMarq)
    return GetWindowLongPtrW(FCancelMargButton.Handle(), GWL_STYLE) & WS_VISIBLE
               ? Below(FCancelMargButton.Handle(), Scale(40))
               : Below(lbProgressMarguee, Scale(40));
  if (&APage == &tsUpdateBottom) return Below(btCancelUpdateBottom.Handle(), Scale(40));
  RECT LRect;
  GetClientRect(pcBottom.Handle, &LRect);
  return LRect.bottom;
}

void TfmBaseMainForm::FillPromotions(TPromoInfo& APromotions) { APromotions.AddItems(10); }

void TfmBaseMainForm::ShowTopPage(TTabSheet& APage) {
  if (pcTop.ActivePage && pcTop.ActivePage != &APage) ShowWindow(pcTop.ActivePage->Handle, SW_HIDE);
  pcTop.ActivePage = &APage;
  ShowWindow(APage.Handle, SW_SHOW);
  UpdateFormHeight();
}

void TfmBaseMainForm::ShowBottomPage(TTabSheet& APage) {
  if (pcBottom.ActivePage == &APage) return;
  ShowWindow(pcBottom.Handle, SW_HIDE);
  try {
    // Keys must not reach controls of a page that is no longer shown (Enter in
    // a hidden consent box would start a second installation).
    if (pcBottom.ActivePage && IsChild(pcBottom.ActivePage->Handle, GetFocus())) SetFocus(FHandle);
    if (pcBottom.ActivePage) ShowWindow(pcBottom.ActivePage->Handle, SW_HIDE);
    pcBottom.ActivePage = &APage;
    ShowWindow(APage.Handle, SW_SHOW);
    UpdateFormHeight();
  } catch (...) {
    ShowWindow(pcBottom.Handle, SW_SHOW);
    throw;
  }
  ShowWindow(pcBottom.Handle, SW_SHOW);
  ShowWindow(prMain, &APage == &tsProgress ? SW_SHOW : SW_HIDE);
  ShowWindow(prMainMarquee, &APage == &tsProgressMarq ? SW_SHOW : SW_HIDE);
  ShowWindow(ShapeLine, &APage != &tsProgress && &APage != &tsProgressMarq ? SW_SHOW : SW_HIDE);
  ArrangeControls();
}

void TfmBaseMainForm::UpdateFormHeight() {
  int LTop = pcTop.ActivePage ? TopPageHeight(*pcTop.ActivePage) : 0;
  RECT LRect;
  GetClientRect(pcTop.Handle, &LRect);
  if (!pcTop.ActivePage) LTop = LRect.bottom;
  int LBottom;
  if (pcBottom.ActivePage) {
    LBottom = BottomPageHeight(*pcBottom.ActivePage);
  } else {
    GetClientRect(pnlBottom, &LRect);
    LBottom = LRect.bottom;
  }
  SetWindowPos(pcTop.Handle, nullptr, 0, 0, Scale(CClientWidth), LTop, SWP_NOZORDER);
  SetClientHeight(LBottom + LTop);
}

void TfmBaseMainForm::SetClientHeight(int AHeight) {
  RECT LRect{0, 0, Scale(CClientWidth), AHeight};
  AdjustWindowRectEx(&LRect, static_cast<DWORD>(GetWindowLongPtrW(FHandle, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(FHandle, GWL_EXSTYLE)));
  SetWindowPos(FHandle, nullptr, 0, 0, LRect.right - LRect.left, LRect.bottom - LRect.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ArrangeControls();
}

void TfmBaseMainForm::ArrangeControls() {
  RECT LClient;
  GetClientRect(FHandle, &LClient);
  RECT LTop;
  GetClientRect(pcTop.Handle, &LTop);
  const int LWidth = LClient.right;
  int LY = LTop.bottom;
  for (HWND LBar : {prMainMarquee, prMain}) {
    if (GetWindowLongPtrW(LBar, GWL_STYLE) & WS_VISIBLE) {
      SetWindowPos(LBar, nullptr, 0, LY, LWidth, Scale(10), SWP_NOZORDER | SWP_NOACTIVATE);
      LY += Scale(10);
    }
  }
  const int LPanelHeight = std::max<int>(0, LClient.bottom - LY);
  SetWindowPos(pnlBottom, nullptr, 0, LY, LWidth, LPanelHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  const int LLine = GetWindowLongPtrW(ShapeLine, GWL_STYLE) & WS_VISIBLE ? 1 : 0;
  SetWindowPos(ShapeLine, nullptr, 0, 0, LWidth, 1, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(pcBottom.Handle, nullptr, 0, LLine, LWidth, LPanelHeight - LLine, SWP_NOZORDER | SWP_NOACTIVATE);
  for (TTabSheet* LPage : {&tsMain, &tsUpdate, &tsPromo})
    SetWindowPos(LPage->Handle, nullptr, 0, 0, LWidth, LTop.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
  for (TTabSheet* LPage : {&tsInput, &tsProgress, &tsProgressMarq, &tsUpdateBottom})
    SetWindowPos(LPage->Handle, nullptr, 0, 0, LWidth, LPanelHeight - LLine, SWP_NOZORDER | SWP_NOACTIVATE);
  // The areas moved with the pages and bars: paint them anew, not from moved pixels.
  RedrawWindow(FHandle, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TfmBaseMainForm::SetProgressText(const std::wstring& AText) {
  SetWindowTextW(lbProgress, AText.c_str());
  SetWindowTextW(lbProgressMarguee, AText.c_str());
}

void TfmBaseMainForm::DownloadProgress(TObject* Sender, int64_t TotalSize, int64_t Readed) {
  if (Readed == -1) {
    ShowBottomPage(tsProgressMarq);
    auto* LDownloader = dynamic_cast<TDownloader*>(Sender);
    int LLeft = LDownloader ? LDownloader->GetRetryTimeout() - LDownloader->GetRetryIndex() : 0;
    SetProgressText(SafeFormat(L"Unable to connect. Retrying for %d seconds...", {LLeft}));
  } else {
    SetProgressText(L"Downloading");
    if (TotalSize == -1) {
      ShowBottomPage(tsProgressMarq);
    } else {
      ShowBottomPage(tsProgress);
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
  KillTimer(FHandle, CTimerPromo);
  FPromoInterval = USER_TIMER_MINIMUM;
  if (GPromotions) GPromotions->LastPromoIndex = 0;
  SetTimer(FHandle, CTimerPromo, FPromoInterval, nullptr);
}

void TfmBaseMainForm::timerPromoTimer() {
  FPromoInterval = CPromoInterval;
  SetTimer(FHandle, CTimerPromo, FPromoInterval, nullptr);
  ShowNextBanner();
}

void TfmBaseMainForm::ShowNextBanner() {
  if (!GPromotions) {
    auto LPromotions = std::make_unique<TPromoInfo>();
    FillPromotions(*LPromotions);
    GPromotions = std::move(LPromotions);
  }
  if (TPromoInfoItem* LPromo = GPromotions->GetNextPromo()) {
    LPromo->AssignPromo(PromoImage);
    ShowTopPage(tsPromo);
  }
}

void TfmBaseMainForm::StopBannerRotation() {
  KillTimer(FHandle, CTimerPromo);
  ShowTopPage(FUpdateMode ? tsUpdate : tsMain);
}

// ---------------------------------------------------------------------------
// Window procedures

LRESULT TfmBaseMainForm::FormWindowProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  LRESULT LResult = (this->*OriginWndProc)(AMsg, AWParam, ALParam);
  if (AMsg == WM_KILLFOCUS || AMsg == WM_ACTIVATEAPP || AMsg == WM_SYSCOMMAND || AMsg == WM_MOVING) HideBalloon();
  return LResult;
}

LRESULT TfmBaseMainForm::DefaultWindowProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  switch (AMsg) {
    case WM_CLOSE:
      RunHandler(&TfmBaseMainForm::FormClose);
      return 0;
    case WM_TIMER:
      if (AWParam == CTimerPromo) RunHandler(&TfmBaseMainForm::timerPromoTimer);
      else if (AWParam == CTimerHideHint) RunHandler(&TfmBaseMainForm::timerHideHintTimer);
      else if (AWParam == TQ3BalloonHint::DelayTimerID && FBalloonHint) FBalloonHint->DelayElapsed();
      return 0;
    case WM_COMMAND:
      OnCommand(reinterpret_cast<HWND>(ALParam), LOWORD(AWParam), HIWORD(AWParam));
      return 0;
    default:
      return DefWindowProcW(FHandle, AMsg, AWParam, ALParam);
  }
}

void TfmBaseMainForm::OnCommand(HWND AControl, int AID, int ACode) {
  if (ACode != BN_CLICKED && ACode != STN_CLICKED) return;
  switch (AID) {
    case idBtDownload: RunHandler(&TfmBaseMainForm::btDownloadClick); break;
    case idChkAgreeWithLicense:
    case idChkPrivacyPolicy: RunHandler(&TfmBaseMainForm::chkAgreeWithLicenseClick); break;
    case idLblLicenseAgreement: RunHandler(&TfmBaseMainForm::lblLicenseAgreementClick); break;
    case idLblPrivacyPolicy: RunHandler(&TfmBaseMainForm::lblPrivacyPolicyClick); break;
    case idLblLicenseAgreementUnderline: RunHandler(&TfmBaseMainForm::lblLicenseAgreementUnderlineClick); break;
    case idLblPrivacyPolicyUnderline: RunHandler(&TfmBaseMainForm::lblPrivacyPolicyUnderlineClick); break;
    case idCancelButton: RunHandler(&TfmBaseMainForm::CancelClick); break;
    case idCancelMargButton:
      RunApplicationHandler(this, [&] { CancelMargueeClick(AControl == FCancelMargButton.Handle() ? &FCancelMargButton : nullptr); });
      break;
    case idBtUpdateUpdateBottom: RunHandler(&TfmBaseMainForm::btUpdateUpdateBottomClick); break;
    case idBtCancelUpdateBottom: RunHandler(&TfmBaseMainForm::btCancelUpdateBottomClick); break;
    case idLlOpenReleaseNotes: RunHandler(&TfmBaseMainForm::llOpenReleaseNotesClick); break;
    default: break;
  }
}

void TfmBaseMainForm::RunHandler(void (TfmBaseMainForm::*AHandler)()) {
  RunApplicationHandler(this, [this, AHandler] { (this->*AHandler)(); });
}

bool TfmBaseMainForm::IsLink(HWND AControl) const {
  return AControl == lblLicenseAgreementUnderline || AControl == lblPrivacyPolicyUnderline ||
         AControl == llOpenReleaseNotes;
}

bool TfmBaseMainForm::DialogMessageFilter(MSG& AMsg) {
  return GMainForm && IsDialogMessageW(GMainForm->Handle(), &AMsg);
}

LRESULT CALLBACK TfmBaseMainForm::FormProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  if (AMsg == WM_NCCREATE) {
    auto* LCreate = reinterpret_cast<CREATESTRUCTW*>(ALParam);
    auto* LForm = static_cast<TfmBaseMainForm*>(LCreate->lpCreateParams);
    LForm->FHandle = AWnd;
    SetWindowLongPtrW(AWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(LForm));
  }
  TfmBaseMainForm* LForm = FormOf(AWnd);
  if (!LForm) return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
  LRESULT LResult = 0;
  RunApplicationHandler(LForm, [&] { LResult = (LForm->*LForm->FWindowProc)(AMsg, AWParam, ALParam); });
  return LResult;
}

LRESULT CALLBACK TfmBaseMainForm::PageProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  if (AMsg == WM_NCCREATE) {
    auto* LCreate = reinterpret_cast<CREATESTRUCTW*>(ALParam);
    SetWindowLongPtrW(AWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(LCreate->lpCreateParams));
  }
  TfmBaseMainForm* LForm = FormOf(AWnd);
  if (!LForm) return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
  switch (AMsg) {
    case WM_COMMAND:
      return SendMessageW(LForm->FHandle, AMsg, AWParam, ALParam);
    case WM_ERASEBKGND: {
      RECT LRect;
      GetClientRect(AWnd, &LRect);
      bool LTop = AWnd == LForm->tsMain.Handle || AWnd == LForm->tsUpdate.Handle || AWnd == LForm->tsPromo.Handle ||
                  AWnd == LForm->pcTop.Handle;
      FillRect(reinterpret_cast<HDC>(AWParam), &LRect,
               static_cast<HBRUSH>(LTop ? LForm->FTopBrush.Get() : LForm->FBottomBrush.Get()));
      return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      auto LDC = reinterpret_cast<HDC>(AWParam);
      auto LControl = reinterpret_cast<HWND>(ALParam);
      bool LTop = AWnd == LForm->tsMain.Handle || AWnd == LForm->tsUpdate.Handle;
      if (LControl == LForm->ShapeLine) return reinterpret_cast<LRESULT>(LForm->FLineBrush.Get());
      SetBkMode(LDC, TRANSPARENT);
      SetTextColor(LDC, GetSysColor(LControl == LForm->llOpenReleaseNotes ? COLOR_HOTLIGHT : COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(LTop ? LForm->FTopBrush.Get() : LForm->FBottomBrush.Get());
    }
    case WM_SETCURSOR:
      if (LForm->IsLink(reinterpret_cast<HWND>(AWParam))) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
      if (AWnd == LForm->tsInput.Handle) LForm->RunHandler(&TfmBaseMainForm::tsInputMouseDown);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
}

// Enter in the consent boxes and on the download button is handled here, not by
// the dialog manager.
LRESULT CALLBACK TfmBaseMainForm::KeySubclassProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam, UINT_PTR,
                                                  DWORD_PTR AData) {
  auto* LForm = reinterpret_cast<TfmBaseMainForm*>(AData);
  if (AMsg == WM_GETDLGCODE && ALParam) {
    auto* LMsg = reinterpret_cast<MSG*>(ALParam);
    if ((LMsg->message == WM_KEYDOWN || LMsg->message == WM_CHAR) && LMsg->wParam == VK_RETURN)
      return DLGC_WANTMESSAGE | DefSubclassProc(AWnd, AMsg, AWParam, ALParam);
  }
  if (AMsg == WM_CHAR) {
    if (AWnd == LForm->btDownload) {
      if (AWParam == L'\r') {
        LForm->RunHandler(&TfmBaseMainForm::btDownloadClick);
        return 0;
      }
    } else {
      wchar_t LKey = static_cast<wchar_t>(AWParam);
      RunApplicationHandler(LForm, [&] { LForm->CommonKeyPress(AWnd, LKey); });
      if (!LKey) return 0;
    }
  }
  return DefSubclassProc(AWnd, AMsg, AWParam, ALParam);
}
