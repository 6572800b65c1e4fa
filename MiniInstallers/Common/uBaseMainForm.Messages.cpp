// How the wizard form's messages reach its event handlers: the form's window
// procedure, its panels' notifications and the keys of the consent controls.
#include "uBaseMainForm.h"

#include <commctrl.h>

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
    case WM_TIMER:
      switch (AWParam) {
        case tmPromo: RunHandler(&TfmBaseMainForm::timerPromoTimer); break;
        case tmHideHint: RunHandler(&TfmBaseMainForm::timerHideHintTimer); break;
        default: break;
      }
      return 0;
    case WM_COMMAND:
      OnCommand(reinterpret_cast<HWND>(ALParam), LOWORD(AWParam), HIWORD(AWParam));
      return 0;
    case CAfterFirstPaintMessage:
      RunHandler(&TfmBaseMainForm::AfterFirstPaint);
      return 0;
    case WM_DPICHANGED:
      RunApplicationHandler(this, [&] { ChangeDpi(HIWORD(AWParam), *reinterpret_cast<const RECT*>(ALParam)); });
      return 0;
    default:
      return DefaultHandler(AMsg, AWParam, ALParam);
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
      RunApplicationHandler(
          this, [&] { CancelMargueeClick(AControl == FCancelMargButton.Handle() ? &FCancelMargButton : nullptr); });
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
      SetBkMode(LDC, TRANSPARENT);
      SetTextColor(LDC, GetSysColor(LControl == llOpenReleaseNotes ? COLOR_HOTLIGHT : COLOR_WINDOWTEXT));
      AResult = reinterpret_cast<LRESULT>(APanel.Brush());
      return true;
    }
    case WM_SETCURSOR:
      if (!IsLink(reinterpret_cast<HWND>(AWParam))) return false;
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      AResult = TRUE;
      return true;
    case WM_LBUTTONDOWN:
      if (&APanel == &tsInput) RunHandler(&TfmBaseMainForm::tsInputMouseDown);
      AResult = 0;
      return true;
    default:
      return false;
  }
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
