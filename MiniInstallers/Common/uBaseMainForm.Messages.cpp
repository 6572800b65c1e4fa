// How the wizard form's messages reach its event handlers: the form's window
// procedure, its panels' notifications and the keys of the consent controls.
#include "uBaseMainForm.h"

#include <commctrl.h>

namespace {

BOOL CALLBACK SendSysColorChange(HWND AControl, LPARAM) {
  SendMessageW(AControl, WM_SYSCOLORCHANGE, 0, 0);
  return TRUE;
}

// High contrast or the system's colours changed while the wizard shows: every
// colour is asked for anew as it paints (the brushes follow what they are
// asked), so everything is repainted now. The controls hear of it too, as
// the system tells only top-level windows and comctl32's controls keep
// colours of their own.
void RepaintInNewColours(HWND AForm, HWND ABalloon) {
  EnumChildWindows(AForm, &SendSysColorChange, 0);
  RedrawWindow(AForm, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  if (ABalloon) RedrawWindow(ABalloon, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

}  // namespace

LRESULT TfmBaseMainForm::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  return (this->*FWindowProc)(AMsg, AWParam, ALParam);
}

LRESULT TfmBaseMainForm::FormWindowProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  LRESULT LResult = (this->*OriginWndProc)(AMsg, AWParam, ALParam);
  if (AMsg == WM_KILLFOCUS || AMsg == WM_ACTIVATEAPP || AMsg == WM_SYSCOMMAND || AMsg == WM_MOVING) HideBalloon();
  return LResult;
}

LRESULT TfmBaseMainForm::DefaultWindowProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  if (FTaskbar.HandleMessage(AMsg)) return 0;
  switch (AMsg) {
    case WM_CLOSE:
      RunHandler(&TfmBaseMainForm::FormClose);
      return 0;
    case WM_COMMAND:
      OnCommand(reinterpret_cast<HWND>(ALParam), LOWORD(AWParam), HIWORD(AWParam));
      return 0;
    case CAfterFirstPaintMessage:
      RunHandler(&TfmBaseMainForm::AfterFirstPaint);
      return 0;
    case WM_ACTIVATE:
      // As in a dialog: the focus goes back to the control that had it.
      if (LOWORD(AWParam) == WA_INACTIVE) {
        const HWND LFocus = GetFocus();
        if (LFocus && IsChild(Handle(), LFocus)) FLastFocus = LFocus;
      } else if (!HIWORD(AWParam)) {
        RestoreFocus();
      }
      return 0;
    case DM_GETDEFID:
      return DefaultButton();
    case WM_DPICHANGED:
      RunApplicationHandler(this, [&] { ChangeDpi(HIWORD(AWParam), *reinterpret_cast<const RECT*>(ALParam)); });
      return 0;
    case WM_SETTINGCHANGE:
      if (AWParam != SPI_SETHIGHCONTRAST) return DefaultHandler(AMsg, AWParam, ALParam);
      [[fallthrough]];
    case WM_SYSCOLORCHANGE:
      RepaintInNewColours(Handle(), FBalloonHint ? FBalloonHint->Handle() : nullptr);
      return 0;
    default:
      return DefaultHandler(AMsg, AWParam, ALParam);
  }
}

void TfmBaseMainForm::OnCommand(HWND AControl, int AID, int ACode) {
  if (ACode == TLinkLabel::CLinkActivated) {
    switch (AID) {
      case idLblLicenseAgreement: RunHandler(&TfmBaseMainForm::lblLicenseAgreementUnderlineClick); break;
      case idLblPrivacyPolicy: RunHandler(&TfmBaseMainForm::lblPrivacyPolicyUnderlineClick); break;
      case idLlOpenReleaseNotes: RunHandler(&TfmBaseMainForm::llOpenReleaseNotesClick); break;
      default: break;
    }
    return;
  }
  if (ACode != BN_CLICKED && ACode != STN_CLICKED) return;
  switch (AID) {
    // Esc, which the dialog manager turns into IDCANCEL: the close box's question.
    case IDCANCEL: RunHandler(&TfmBaseMainForm::FormClose); break;
    case idBtDownload: RunHandler(&TfmBaseMainForm::btDownloadClick); break;
    case idChkAgreeWithLicense:
    case idChkPrivacyPolicy: RunHandler(&TfmBaseMainForm::chkAgreeWithLicenseClick); break;
    case idLblLicenseAgreement: RunHandler(&TfmBaseMainForm::lblLicenseAgreementClick); break;
    case idLblPrivacyPolicy: RunHandler(&TfmBaseMainForm::lblPrivacyPolicyClick); break;
    case idCancelButton: RunHandler(&TfmBaseMainForm::CancelClick); break;
    case idCancelMargButton: {
      TButton* LSender = AControl == tsProgressMarq.FCancelMargButton.Handle() ? &tsProgressMarq.FCancelMargButton : nullptr;
      RunApplicationHandler(this, [&] { CancelMargueeClick(LSender); });
      break;
    }
    case idBtUpdateUpdateBottom: RunHandler(&TfmBaseMainForm::btUpdateUpdateBottomClick); break;
    case idBtCancelUpdateBottom: RunHandler(&TfmBaseMainForm::btCancelUpdateBottomClick); break;
    default: break;
  }
}

void TfmBaseMainForm::RunHandler(void (TfmBaseMainForm::*AHandler)()) {
  RunApplicationHandler(this, [this, AHandler] { (this->*AHandler)(); });
}

bool TfmBaseMainForm::PanelMessage(TPanel& APanel, UINT AMsg, WPARAM AWParam, LPARAM ALParam, LRESULT& AResult) {
  switch (AMsg) {
    case WM_COMMAND:
      AResult = SendMessageW(Handle(), AMsg, AWParam, ALParam);
      return true;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      auto LDC = reinterpret_cast<HDC>(AWParam);
      auto LControl = reinterpret_cast<HWND>(ALParam);
      if (LControl == ShapeLine) {
        AResult = reinterpret_cast<LRESULT>(FLineBrush.Get());
        return true;
      }
      // The text colour is chosen with the panel's face, so the two always
      // pair: the skin's with the skin's, the system's with the system's.
      SetBkMode(LDC, TRANSPARENT);
      const TWizardText LText =
          LControl == tsUpdate.llOpenReleaseNotes.Handle() ? TWizardText::wtLink : TWizardText::wtText;
      SetTextColor(LDC, WizardTextColor(APanel.Background(), LText));
      AResult = reinterpret_cast<LRESULT>(APanel.Brush());
      return true;
    }
    case WM_LBUTTONDOWN:
      if (&APanel == &tsInput) RunHandler(&TfmBaseMainForm::tsInputMouseDown);
      AResult = 0;
      return true;
    default:
      return false;
  }
}

// Enter in the consent boxes and on the download button (the input page passes
// their characters on).
void TfmBaseMainForm::ControlKey(HWND AControl, wchar_t& AKey) {
  if (AControl == tsInput.btDownload) {
    if (AKey != L'\r') return;
    AKey = 0;
    RunHandler(&TfmBaseMainForm::btDownloadClick);
    return;
  }
  RunApplicationHandler(this, [&] { CommonKeyPress(AControl, AKey); });
}
