#include "uBaseMainForm.Sheets.h"

#include <commctrl.h>

#include <algorithm>

#include "MI.WizardLook.h"
#include "Q3.Dpi.h"
#include "Q3.Format.h"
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

// Where AControl's text ends, a blank after it, in its parent's coordinates.
int AfterText(HWND AControl) {
  const auto LFont = reinterpret_cast<HFONT>(SendMessageW(AControl, WM_GETFONT, 0, 0));
  return RectInParent(AControl).left + StaticTextExtent(AControl, CUnboundedWidth).cx +
         TextExtent(LFont, L" ", AControl).cx;
}

bool IsShown(HWND AControl) { return (GetWindowLongPtrW(AControl, GWL_STYLE) & WS_VISIBLE) != 0; }

HFONT FontOf(const TScopedGdiObject& AFont) { return static_cast<HFONT>(AFont.Get()); }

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
    return 1;
  }
  LRESULT LResult = 0;
  if (FEvents->PanelMessage(*this, AMsg, AWParam, ALParam, LResult)) return LResult;
  return DefaultHandler(AMsg, AWParam, ALParam);
}

void TWizardFonts::Make(int ADpi) {
  Normal = MakeFont(CWizardFontFace, 11, FW_NORMAL, ADpi);
  Link = MakeFont(CWizardFontFace, 11, FW_NORMAL, ADpi, true);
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

// Links show the hand cursor (the form's PanelMessage).
HWND TControlLayout::AddLabel(HWND AParent, const std::wstring& AText, int AID, POINT ADesign, HFONT AFont,
                              HWND AFollows) {
  HWND LLabel = Add(AParent, L"STATIC", AText, SS_NOPREFIX | SS_NOTIFY, AID, RECT{ADesign.x, ADesign.y, 0, CLabelHeight},
                    AFont, TControlFit::cfTextSize);
  FDesigns.back().Follows = AFollows;
  return LLabel;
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
      const SIZE LText = StaticTextExtent(LDesign.Control, LToText ? CUnboundedWidth : LWidth);
      // A label as large as its text keeps a pixel to spare on the right.
      if (LToText) LWidth = LText.cx + 1;
      LHeight = std::max<int>(LHeight, LText.cy);
    }
    const int LLeft = Scale(LDesign.Design.left);
    const RECT LPlace{LDesign.Follows ? std::max(LLeft, AfterText(LDesign.Follows)) : LLeft, Scale(LDesign.Design.top),
                      LWidth, LHeight};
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
  llOpenReleaseNotes = FLayout.Add(Handle(), L"STATIC", L"Click here to see what's new", SS_NOPREFIX | SS_NOTIFY,
                                   idLlOpenReleaseNotes, RECT{285, 74, 300, 13}, FontOf(AContext.Fonts.Link),
                                   TControlFit::cfTextHeight);
}

void TPromoSheet::CreateControls(const TPageContext&) {
  FLayout.AddImage(PromoImage, Handle(), RECT{1, 0, 610, 175});
}

void TInputSheet::CreateControls(const TPageContext& AContext) {
  const HFONT LFont = FontOf(AContext.Fonts.Normal);
  const HFONT LLink = FontOf(AContext.Fonts.Link);
  chkAgreeWithLicense = FLayout.Add(Handle(), L"BUTTON", L"", BS_AUTOCHECKBOX | WS_TABSTOP, idChkAgreeWithLicense,
                                    RECT{115, 158, 16, 16}, LFont);
  lblLicenseAgreement = FLayout.AddLabel(Handle(), L"I agree with the terms and conditions of", idLblLicenseAgreement,
                                         POINT{137, 160}, LFont);
  // Each link ends the sentence of the label before it.
  lblLicenseAgreementUnderline = FLayout.AddLabel(Handle(), L"License Agreement", idLblLicenseAgreementUnderline,
                                                  POINT{332, 160}, LLink, lblLicenseAgreement);
  chkPrivacyPolicy = FLayout.Add(Handle(), L"BUTTON", L"", BS_AUTOCHECKBOX | WS_TABSTOP, idChkPrivacyPolicy,
                                 RECT{115, 178, 16, 16}, LFont);
  lblPrivacyPolicy = FLayout.AddLabel(Handle(), L"I give permission to store and process my personal data",
                                      idLblPrivacyPolicy, POINT{137, 181}, LFont);
  lblPrivacyPolicyUnderline = FLayout.AddLabel(Handle(), L"(Privacy Policy)", idLblPrivacyPolicyUnderline,
                                               POINT{408, 181}, LLink, lblPrivacyPolicy);
  btDownload = AddButton(FLayout, Handle(), L"Proceed to Installation", WS_TABSTOP, idBtDownload,
                         RECT{220, 250, 200, 37}, LFont);
  for (HWND LControl : {chkAgreeWithLicense, chkPrivacyPolicy, btDownload})
    SetWindowSubclass(LControl, &KeySubclassProc, 1, reinterpret_cast<DWORD_PTR>(&AContext.Events));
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
      AddButton(FLayout, Handle(), L"Cancel", 0, idCancelMargButton, RECT{0, 0, CCancelWidth, 37}, LFont));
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
                                           SafeFormat(L"Install (%s will be closed)", {AContext.ProductType}), 0,
                                           idBtUpdateUpdateBottom, RECT{152, 30, 220, 28}, LFont));
  btCancelUpdateBottom.SetHandle(
      AddButton(FLayout, Handle(), L"Cancel", 0, idBtCancelUpdateBottom, RECT{380, 30, CCancelWidth, 28}, LFont));
}
