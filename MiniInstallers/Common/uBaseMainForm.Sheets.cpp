#include "uBaseMainForm.Sheets.h"

#include <commctrl.h>

#include <algorithm>

#include "MI.WizardLook.h"
#include "Q3.Accessible.h"
#include "Q3.Dpi.h"
#include "Q3.Format.h"
#include "Q3.Graphics.h"
#include "Q3.Styles.h"

namespace {

constexpr wchar_t CPageClass[] = L"Q3Page";
constexpr int CLabelHeight = 13;
// Wide enough for any single line of the form.
constexpr int CUnboundedWidth = 0x7FFF;

// The control's rectangle in the client coordinates of its parent.
RECT RectInParent(HWND AControl) {
  RECT LRect;
  GetWindowRect(AControl, &LRect);
  MapWindowPoints(HWND_DESKTOP, GetParent(AControl), reinterpret_cast<POINT*>(&LRect), 2);
  return LRect;
}

bool IsShown(HWND AControl) { return (GetWindowLongPtrW(AControl, GWL_STYLE) & WS_VISIBLE) != 0; }

HFONT FontOf(const TScopedGdiObject& AFont) { return static_cast<HFONT>(AFont.Get()); }

void NameImage(const TImage& AImage, const std::wstring& AName) {
  SetAccessibleInfo(AImage.Handle(), {.Name = AName, .Role = ROLE_SYSTEM_GRAPHIC});
}

// A push button, hooked by the style engine (which passes it over without a style).
HWND AddButton(TControlLayout& ALayout, HWND AParent, const std::wstring& AText, DWORD AStyle, int AID, RECT ADesign,
               HFONT AFont) {
  HWND LButton = ALayout.Add(AParent, L"BUTTON", AText, BS_PUSHBUTTON | AStyle, AID, ADesign, AFont);
  TStyleManager::HookControl(LButton);
  return LButton;
}

}  // namespace

// ---------------------------------------------------------------------------
// Panels and fonts

void TPanel::RingFocus(HWND AControl) {
  FRinged.push_back(AControl);
  SetWindowSubclass(AControl, &RingSubclassProc, 2, reinterpret_cast<DWORD_PTR>(this));
}

RECT TPanel::RingRect(HWND AControl) const {
  RECT LRect = RectInParent(AControl);
  const int LGap = ScaleForDpi(2, DpiOfWindow(Handle()));
  InflateRect(&LRect, LGap, LGap);
  return LRect;
}

// The ring lies on the panel, outside the control: the panel repaints it,
// and the control over it, as the focus comes and goes.
LRESULT CALLBACK TPanel::RingSubclassProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam, UINT_PTR,
                                          DWORD_PTR AData) {
  const LRESULT LResult = DefSubclassProc(AWnd, AMsg, AWParam, ALParam);
  if (AMsg == WM_SETFOCUS || AMsg == WM_KILLFOCUS) {
    const auto* LPanel = reinterpret_cast<const TPanel*>(AData);
    const RECT LRing = LPanel->RingRect(AWnd);
    RedrawWindow(LPanel->Handle(), &LRing, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
  return LResult;
}

void TPanel::Create(IPanelEvents& AEvents, HWND AParent, TWizardColor ABackground, DWORD AStyle) {
  FEvents = &AEvents;
  FBrush = TWizardBrush(ABackground);
  CreateHandle({.Class = CPageClass, .ExStyle = WS_EX_CONTROLPARENT, .Style = WS_CHILD | AStyle, .Width = 10,
                .Height = 10, .Parent = AParent});
}

LRESULT TPanel::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  if (AMsg == WM_ERASEBKGND) {
    RECT LRect;
    GetClientRect(Handle(), &LRect);
    FillRect(reinterpret_cast<HDC>(AWParam), &LRect, Brush());
    for (HWND LControl : FRinged)
      if (GetFocus() == LControl) {
        const RECT LRing = RingRect(LControl);
        DrawFocusRect(reinterpret_cast<HDC>(AWParam), &LRing);
      }
    return 1;
  }
  LRESULT LResult = 0;
  if (FEvents->PanelMessage(*this, AMsg, AWParam, ALParam, LResult)) return LResult;
  return DefaultHandler(AMsg, AWParam, ALParam);
}

void TWizardFonts::Make(int ADpi) {
  Normal = MakeFont(CWizardFontFace, 11, FW_NORMAL, ADpi);
  Header = MakeFont(CWizardFontFace, 23, FW_BOLD, ADpi);
  Update = MakeFont(CWizardFontFace, 18, FW_BOLD, ADpi);
}

// ---------------------------------------------------------------------------
// TControlLayout

int TControlLayout::Scale(int AValue) const { return ScaleForDpi(AValue, FDpi); }

HWND TControlLayout::Add(HWND AParent, const wchar_t* AClass, const std::wstring& AText, DWORD AStyle, int AID,
                         RECT ADesign, HFONT AFont, TControlFit AFit) {
  const RECT LPlaced{Scale(ADesign.left), Scale(ADesign.top), Scale(ADesign.right), Scale(ADesign.bottom)};
  HWND LControl = CreateWindowExW(0, AClass, AText.c_str(), WS_CHILD | WS_VISIBLE | AStyle, LPlaced.left, LPlaced.top,
                                  LPlaced.right, LPlaced.bottom, AParent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(AID)), ModuleInstance(), nullptr);
  if (!LControl) RaiseLastOSError();
  SendMessageW(LControl, WM_SETFONT, reinterpret_cast<WPARAM>(AFont), FALSE);
  FDesigns.push_back({LControl, ADesign, AFit, nullptr, nullptr, LPlaced});
  return LControl;
}

HWND TControlLayout::AddLabel(HWND AParent, const std::wstring& AText, int AID, POINT ADesign, HFONT AFont) {
  return Add(AParent, L"STATIC", AText, SS_NOPREFIX, AID, RECT{ADesign.x, ADesign.y, 0, CLabelHeight}, AFont,
             TControlFit::cfTextSize);
}

void TControlLayout::AddLink(TLinkLabel& ALink, HWND AParent, const std::wstring& AMarkup, int AID, RECT ADesign,
                             HFONT AFont, TControlFit AFit) {
  const RECT LPlaced{Scale(ADesign.left), Scale(ADesign.top), Scale(ADesign.right), Scale(ADesign.bottom)};
  ALink.Create(AParent, AMarkup, WS_TABSTOP, AID, LPlaced);
  SendMessageW(ALink.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(AFont), FALSE);
  FDesigns.push_back({ALink.Handle(), ADesign, AFit, nullptr, &ALink, LPlaced});
}

void TControlLayout::AddImage(TImage& AImage, HWND AParent, RECT ADesign) {
  const RECT LPlaced{Scale(ADesign.left), Scale(ADesign.top), Scale(ADesign.right), Scale(ADesign.bottom)};
  AImage.Create(AParent, LPlaced.left, LPlaced.top, LPlaced.right, LPlaced.bottom);
  AImage.SetDpi(FDpi);
  FDesigns.push_back({AImage.Handle(), ADesign, TControlFit::cfFixed, &AImage, nullptr, LPlaced});
}

void TControlLayout::Place() {
  for (TDesign& LDesign : FDesigns) {
    int LWidth = Scale(LDesign.Design.right);
    int LHeight = Scale(LDesign.Design.bottom);
    if (LDesign.Fit != TControlFit::cfFixed) {
      const bool LToText = LDesign.Fit == TControlFit::cfTextSize;
      const int LWrap = LToText ? CUnboundedWidth : LWidth;
      const SIZE LText = LDesign.Link ? LDesign.Link->IdealSize(LWrap) : StaticTextExtent(LDesign.Control, LWrap);
      // A label as large as its text keeps a pixel to spare on the right.
      if (LToText) LWidth = LText.cx + 1;
      LHeight = std::max<int>(LHeight, LText.cy);
    }
    const RECT LPlace{Scale(LDesign.Design.left), Scale(LDesign.Design.top), LWidth, LHeight};
    // Each move costs the control a round of messages; most controls are
    // where they were made.
    if (!EqualRect(&LPlace, &LDesign.Placed)) {
      SetWindowPos(LDesign.Control, nullptr, LPlace.left, LPlace.top, LWidth, LHeight, SWP_NOZORDER | SWP_NOACTIVATE);
      LDesign.Placed = LPlace;
    }
    if (LDesign.Image) LDesign.Image->SetDpi(FDpi);
  }
}

void TControlLayout::SwapFonts(const HGDIOBJ* AOld, const HGDIOBJ* ANew, size_t ACount) {
  for (const TDesign& LDesign : FDesigns) {
    const auto LFont = reinterpret_cast<HGDIOBJ>(SendMessageW(LDesign.Control, WM_GETFONT, 0, 0));
    for (size_t I = 0; I < ACount; ++I)
      if (LFont && LFont == AOld[I]) SendMessageW(LDesign.Control, WM_SETFONT, reinterpret_cast<WPARAM>(ANew[I]), FALSE);
  }
}

int TControlLayout::BottomOf(HWND AControl) const {
  for (const TDesign& LDesign : FDesigns)
    if (LDesign.Control == AControl) return LDesign.Placed.top + LDesign.Placed.bottom;
  return 0;
}

// ---------------------------------------------------------------------------
// TTabSheet

void TTabSheet::Make(const TPageContext& AContext) {
  if (Made()) return;
  // Made hidden: the form shows it.
  Create(AContext.Events, AContext.Area, Info().Background, WS_CLIPSIBLINGS);
  FLayout.SetDpi(AContext.Dpi);
  CreateControls(AContext);
  Place(AContext.Dpi);
}

int TTabSheet::Height() const {
  const TPageInfo& LInfo = Info();
  HWND LBelow = LInfo.Below ? GetDlgItem(Handle(), LInfo.Below) : nullptr;
  return PageHeight(
      LInfo, LBelow && IsShown(LBelow),
      [&](int AControlID) { return static_cast<int>(RectInParent(GetDlgItem(Handle(), AControlID)).bottom); },
      FLayout.Dpi());
}

void TTabSheet::Place(int ADpi) {
  FLayout.SetDpi(ADpi);
  FLayout.Place();
}

// ---------------------------------------------------------------------------
// The pages

void TMainSheet::CreateControls(const TPageContext& AContext) {
  FLayout.AddImage(iMainLogo, Handle(), RECT{40, 40, 172, 50});
  NameImage(iMainLogo, AContext.ProductFullName);
  lbHeader = FLayout.AddLabel(Handle(), SafeFormat(L"%s Setup Wizard", {AContext.ProductType}), idLbHeader,
                              POINT{285, 25}, FontOf(AContext.Fonts.Header));
}

void TUpdateSheet::CreateControls(const TPageContext& AContext) {
  // Wrapped, and as tall as its lines need.
  lUpdateMainLabel = FLayout.Add(
      Handle(), L"STATIC",
      Format(L"%s %s is available for download", {AContext.ProductFullName, AContext.VersionCaption}), SS_NOPREFIX,
      idLUpdateMainLabel, RECT{285, 25, 300, 36}, FontOf(AContext.Fonts.Update), TControlFit::cfTextHeight);
  FLayout.AddImage(Image2, Handle(), RECT{40, 40, 172, 50});
  NameImage(Image2, AContext.ProductFullName);
  // The link's focus rectangle takes a pixel on either side.
  FLayout.AddLink(llOpenReleaseNotes, Handle(), L"<a>Click here to see what's new</a>", idLlOpenReleaseNotes,
                  RECT{284, 74, 302, 13}, FontOf(AContext.Fonts.Normal), TControlFit::cfTextHeight);
}

void TPromoSheet::CreateControls(const TPageContext&) {
  FLayout.AddImage(PromoImage, Handle(), RECT{1, 0, 610, 175});
}

void TInputSheet::CreateControls(const TPageContext& AContext) {
  const HFONT LFont = FontOf(AContext.Fonts.Normal);
  // Each box has no caption of its own; assistive technology reads it with
  // its whole sentence.
  chkAgreeWithLicense = FLayout.Add(Handle(), L"BUTTON", L"", BS_AUTOCHECKBOX | WS_TABSTOP, idChkAgreeWithLicense,
                                    RECT{115, 158, 16, 16}, LFont);
  // Each sentence starts a pixel to the left of its design place, the room
  // its link's focus rectangle takes.
  FLayout.AddLink(lblLicenseAgreement, Handle(), L"I agree with the terms and conditions of <a>License Agreement</a>",
                  idLblLicenseAgreement, RECT{136, 160, 0, CLabelHeight}, LFont, TControlFit::cfTextSize);
  chkPrivacyPolicy = FLayout.Add(Handle(), L"BUTTON", L"", BS_AUTOCHECKBOX | WS_TABSTOP, idChkPrivacyPolicy,
                                 RECT{115, 178, 16, 16}, LFont);
  FLayout.AddLink(lblPrivacyPolicy, Handle(),
                  L"I give permission to store and process my personal data <a>(Privacy Policy)</a>",
                  idLblPrivacyPolicy, RECT{136, 181, 0, CLabelHeight}, LFont, TControlFit::cfTextSize);
  btDownload = AddButton(FLayout, Handle(), L"Proceed to Installation", WS_TABSTOP | BS_DEFPUSHBUTTON, idBtDownload,
                         RECT{220, 250, 200, 37}, LFont);
  for (HWND LControl : {chkAgreeWithLicense, chkPrivacyPolicy, btDownload})
    SetWindowSubclass(LControl, &KeySubclassProc, 1, reinterpret_cast<DWORD_PTR>(&AContext.Events));
  RingFocus(chkAgreeWithLicense);
  RingFocus(chkPrivacyPolicy);
  SetAccessibleInfo(chkAgreeWithLicense, {.Name = lblLicenseAgreement.PlainText()});
  SetAccessibleInfo(chkPrivacyPolicy, {.Name = lblPrivacyPolicy.PlainText()});
}

bool TInputSheet::Checked(HWND ABox) const { return SendMessageW(ABox, BM_GETCHECK, 0, 0) == BST_CHECKED; }

LRESULT CALLBACK TInputSheet::KeySubclassProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam, UINT_PTR,
                                              DWORD_PTR AData) {
  if (AMsg == WM_GETDLGCODE && ALParam) {
    auto* LMsg = reinterpret_cast<MSG*>(ALParam);
    if ((LMsg->message == WM_KEYDOWN || LMsg->message == WM_CHAR) && LMsg->wParam == VK_RETURN)
      return DLGC_WANTMESSAGE | DefSubclassProc(AWnd, AMsg, AWParam, ALParam);
  }
  if (AMsg == WM_CHAR) {
    wchar_t LKey = static_cast<wchar_t>(AWParam);
    reinterpret_cast<IPanelEvents*>(AData)->ControlKey(AWnd, LKey);
    if (!LKey) return 0;
  }
  return DefSubclassProc(AWnd, AMsg, AWParam, ALParam);
}

void TProgressSheet::CreateControls(const TPageContext& AContext) {
  const HFONT LFont = FontOf(AContext.Fonts.Normal);
  lbProgress = FLayout.Add(Handle(), L"STATIC", L"", SS_NOPREFIX, idLbProgress,
                           RECT{CProgressTextLeft, 30, CClientWidth - 2 * CProgressTextLeft, CLabelHeight}, LFont,
                           TControlFit::cfTextHeight);
  // The layout centres it.
  FCancelButton.SetHandle(
      AddButton(FLayout, Handle(), L"Cancel", WS_TABSTOP, idCancelButton, RECT{0, 30, CCancelWidth, 37}, LFont));
}

// The Cancel button keeps its top; the progress text beside it keeps to the
// space left of it, since overlapping controls do not paint reliably.
void TProgressSheet::Arrange(const TWizardLayout& ALayout) {
  SetWindowPos(FCancelButton.Handle(), nullptr, ALayout.CancelLeft, RectInParent(FCancelButton.Handle()).top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT LText;
  GetClientRect(lbProgress, &LText);
  SetWindowPos(lbProgress, nullptr, 0, 0, ALayout.ProgressTextWidth, LText.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TProgressMarqSheet::CreateControls(const TPageContext& AContext) {
  const HFONT LFont = FontOf(AContext.Fonts.Normal);
  lbProgressMarguee = FLayout.Add(Handle(), L"STATIC", L"", SS_NOPREFIX, idLbProgressMarguee,
                                  RECT{CProgressTextLeft, 30, CClientWidth - 2 * CProgressTextLeft, CLabelHeight},
                                  LFont, TControlFit::cfTextHeight);
  FCancelMargButton.SetHandle(
      AddButton(FLayout, Handle(), L"Cancel", WS_TABSTOP, idCancelMargButton, RECT{0, 0, CCancelWidth, 37}, LFont));
}

void TProgressMarqSheet::Place(int ADpi) {
  TTabSheet::Place(ADpi);
  // Its left edge is the layout's (Arrange centres it).
  SetWindowPos(FCancelMargButton.Handle(), nullptr, 0, FLayout.BottomOf(lbProgressMarguee) + FLayout.Scale(30), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TProgressMarqSheet::Arrange(const TWizardLayout& ALayout) {
  SetWindowPos(FCancelMargButton.Handle(), nullptr, ALayout.CancelLeft, RectInParent(FCancelMargButton.Handle()).top,
               0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TUpdateBottomSheet::CreateControls(const TPageContext& AContext) {
  const HFONT LFont = FontOf(AContext.Fonts.Normal);
  btUpdateUpdateBottom.SetHandle(AddButton(FLayout, Handle(),
                                           SafeFormat(L"Install (%s will be closed)", {AContext.ProductType}),
                                           WS_TABSTOP | BS_DEFPUSHBUTTON, idBtUpdateUpdateBottom,
                                           RECT{152, 30, 220, 28}, LFont));
  btCancelUpdateBottom.SetHandle(AddButton(FLayout, Handle(), L"Cancel", WS_TABSTOP, idBtCancelUpdateBottom,
                                           RECT{380, 30, CCancelWidth, 28}, LFont));
}
