// The agreement window: built at run time, laid out again whenever it is
// sized, shown modally over the main form.
#include "uLicenses.h"

#include <algorithm>

#include "MI.WizardLook.h"
#include "Q3.Classes.h"
#include "Q3.Dpi.h"
#include "Q3.Strings.h"
#include "Q3.Windows.h"

namespace {

// Sizes at 96 dpi.
constexpr int CFormWidth = 800;
constexpr int CFormHeight = 700;
constexpr int CPanelHeight = 77;
constexpr int CButtonWidth = 75;
constexpr int CButtonMarginTop = 20;
constexpr int CButtonMarginRight = 40;
constexpr int CButtonMarginBottom = 20;
constexpr int CLabelMarginTop = 20;
constexpr int CLabelMarginSide = 40;
constexpr int CLabelMarginBottom = 3;
constexpr int CLabelHeight = 27;
constexpr int CMemoMarginTopBottom = 20;
constexpr int CMemoMarginSide = 40;
// The toolkit's default font, as the wizard's controls have it.
constexpr int CFontHeight = 11;

// ADesignWidth x ADesignHeight centred on AOwner (the work area without one),
// shrunk to the work area of its monitor where it is larger and kept inside it,
// so that the caption and "OK" stay reachable.
RECT CentredBounds(HWND AOwner, int ADesignWidth, int ADesignHeight) {
  const HMONITOR LMonitor =
      AOwner ? MonitorFromWindow(AOwner, MONITOR_DEFAULTTONEAREST) : MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO LInfo{};
  LInfo.cbSize = sizeof(LInfo);
  GetMonitorInfoW(LMonitor, &LInfo);
  const RECT LWork = LInfo.rcWork;
  const int LWidth = std::min<int>(ADesignWidth, LWork.right - LWork.left);
  const int LHeight = std::min<int>(ADesignHeight, LWork.bottom - LWork.top);
  RECT LCentre = LWork;
  if (AOwner) GetWindowRect(AOwner, &LCentre);
  const RECT LCentred = CentredRect(LCentre, LWidth, LHeight);
  const int LLeft = std::max<int>(LWork.left, std::min<int>(LCentred.left, LWork.right - LWidth));
  const int LTop = std::max<int>(LWork.top, std::min<int>(LCentred.top, LWork.bottom - LHeight));
  return {LLeft, LTop, LLeft + LWidth, LTop + LHeight};
}

HWND AddControl(HWND AParent, const wchar_t* AClass, DWORD AStyle, DWORD AExStyle, int AID, const TScopedGdiObject& AFont) {
  HWND LControl = CreateWindowExW(AExStyle, AClass, L"", WS_CHILD | WS_VISIBLE | AStyle, 0, 0, 0, 0, AParent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(AID)), ModuleInstance(), nullptr);
  if (!LControl) RaiseLastOSError();
  SendMessageW(LControl, WM_SETFONT, reinterpret_cast<WPARAM>(AFont.Get()), FALSE);
  return LControl;
}

void Place(HWND AControl, int ALeft, int ATop, int AWidth, int AHeight) {
  SetWindowPos(AControl, nullptr, ALeft, ATop, std::max(AWidth, 0), std::max(AHeight, 0),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// ---------------------------------------------------------------------------
// The windows

// The top-level window. Closing it in any way (the close box, "OK", Enter,
// Esc) ends the modal showing; the window itself stays until the form goes.
class TAgreementForm::TFormWindow : public TQ3Window {
public:
  explicit TFormWindow(TAgreementForm& AOwner) : FOwner(AOwner) {}

  void Create(HWND AOwner, const RECT& ABounds) {
    // Composited: the whole window is painted off screen, so sizing it does not flicker.
    CreateHandle({.Class = L"TAgreementForm",
                  .Background = GetSysColorBrush(COLOR_BTNFACE),
                  .ExStyle = WS_EX_COMPOSITED | WS_EX_CONTROLPARENT,
                  .Style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX,
                  .Left = ABounds.left,
                  .Top = ABounds.top,
                  .Width = ABounds.right - ABounds.left,
                  .Height = ABounds.bottom - ABounds.top,
                  .Parent = AOwner});
    EnableDialogNavigation();
  }

protected:
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override {
    switch (AMsg) {
      case WM_SIZE:
        FOwner.ArrangeControls();
        return 0;
      case WM_CLOSE:
        FOwner.Close();
        return 0;
      case WM_COMMAND:
        if (LOWORD(AWParam) == IDOK || LOWORD(AWParam) == IDCANCEL) FOwner.Close();
        return 0;
      case WM_CTLCOLORSTATIC:
        // Read-only, the text box would take the window's grey; it keeps the colours of text to read.
        if (reinterpret_cast<HWND>(ALParam) == FOwner.FMemo) {
          const auto LDC = reinterpret_cast<HDC>(AWParam);
          SetTextColor(LDC, GetSysColor(COLOR_WINDOWTEXT));
          SetBkColor(LDC, GetSysColor(COLOR_WINDOW));
          return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
      default:
        break;
    }
    return DefaultHandler(AMsg, AWParam, ALParam);
  }

  // Enter and Esc close the window wherever the focus is, as a dialog's OK: the
  // text box is read-only and has no use for them.
  bool PreTranslateMessage(MSG& AMsg) override {
    if (AMsg.message == WM_KEYDOWN && (AMsg.wParam == VK_RETURN || AMsg.wParam == VK_ESCAPE)) {
      FOwner.Close();
      return true;
    }
    return TQ3Window::PreTranslateMessage(AMsg);
  }

private:
  TAgreementForm& FOwner;
};

// The bottom panel: the face of the wizard's lower panel, behind the button
// too; the button's click goes on to the window.
class TAgreementForm::TBottomPanel : public TQ3Window {
public:
  void Create(HWND AParent) {
    CreateHandle({.Class = L"TAgreementPanel", .ExStyle = WS_EX_CONTROLPARENT, .Style = WS_CHILD | WS_VISIBLE,
                  .Parent = AParent});
  }

protected:
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override {
    switch (AMsg) {
      case WM_ERASEBKGND: {
        RECT LRect;
        GetClientRect(Handle(), &LRect);
        FillRect(reinterpret_cast<HDC>(AWParam), &LRect, FBrush.Get());
        return 1;
      }
      case WM_CTLCOLORBTN:
        return reinterpret_cast<LRESULT>(FBrush.Get());
      case WM_COMMAND:
        return SendMessageW(GetParent(Handle()), AMsg, AWParam, ALParam);
      default:
        return DefaultHandler(AMsg, AWParam, ALParam);
    }
  }

private:
  TWizardBrush FBrush{TWizardColor::wcLowerArea};
};

// ---------------------------------------------------------------------------
// TAgreementForm

TAgreementForm::TAgreementForm() : FClosed(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!FClosed) RaiseLastOSError();
  const HWND LOwner = ApplicationMainForm();
  FDpi = DpiOfWindow(LOwner);
  FFont = MakeFont(CWizardFontFace, CFontHeight, FW_NORMAL, FDpi);
  FBoldFont = MakeFont(CWizardFontFace, CFontHeight, FW_BOLD, FDpi);

  FForm = std::make_unique<TFormWindow>(*this);
  FForm->Create(LOwner, CentredBounds(LOwner, Scale(CFormWidth), Scale(CFormHeight)));
  // Made in tab order: the button first, so it has the focus when the window shows.
  FPanel = std::make_unique<TBottomPanel>();
  FPanel->Create(FForm->Handle());
  FOkButton = AddControl(FPanel->Handle(), L"BUTTON", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, IDOK, FFont);
  SetWindowTextW(FOkButton, L"OK");
  FLabel = AddControl(FForm->Handle(), L"STATIC", SS_NOPREFIX, 0, 0, FBoldFont);
  FMemo = AddControl(FForm->Handle(), L"EDIT", WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                     WS_EX_CLIENTEDGE, 0, FFont);
  // The server's text may be longer than an edit box takes by default.
  SendMessageW(FMemo, EM_SETLIMITTEXT, 0, 0);
  ArrangeControls();
}

TAgreementForm::~TAgreementForm() = default;

void TAgreementForm::ShowAgreement(const std::wstring& ACaption, const std::wstring& AText) {
  TAgreementForm LForm;
  LForm.SetCaption(ACaption);
  LForm.SetText(AText);
  LForm.ShowModal();
}

std::wstring TAgreementForm::PlainText(const std::wstring& AText) {
  const std::wstring LText =
      ReplaceAll(ReplaceAll(ReplaceAll(AText, L"<br/> ", L"\r\n"), L"<p>", L"\r\n\r\n"), L"</p>", L"");
  std::wstring LResult;
  LResult.reserve(LText.size());
  for (size_t I = 0; I < LText.size(); ++I) {
    if (LText[I] == L'\r' || LText[I] == L'\n') {
      LResult.append(L"\r\n");
      if (LText[I] == L'\r' && I + 1 < LText.size() && LText[I + 1] == L'\n') ++I;
    } else {
      LResult.push_back(LText[I]);
    }
  }
  return LResult;
}

void TAgreementForm::SetCaption(const std::wstring& ACaption) {
  SetWindowTextW(FForm->Handle(), ACaption.c_str());
  SetWindowTextW(FLabel, ACaption.c_str());
}

void TAgreementForm::SetText(const std::wstring& AText) { SetWindowTextW(FMemo, PlainText(AText).c_str()); }

void TAgreementForm::ShowModal() {
  // The owner takes no input while the window shows, and gets it back before the
  // window goes, so that the activation returns to it.
  struct TOwnerDisabled {
    HWND Owner;
    bool WasDisabled;
    ~TOwnerDisabled() {
      if (Owner && !WasDisabled) EnableWindow(Owner, TRUE);
    }
  };
  const HWND LOwner = GetWindow(FForm->Handle(), GW_OWNER);
  const TOwnerDisabled LDisabled{LOwner, LOwner && EnableWindow(LOwner, FALSE)};
  ShowWindow(FForm->Handle(), SW_SHOWNORMAL);
  SetFocus(FOkButton);
  WaitDispatching(FClosed.Get());
}

void TAgreementForm::Close() { SetEvent(FClosed.Get()); }

void TAgreementForm::ArrangeControls() {
  // The window is sized once before its controls exist.
  if (!FMemo) return;
  RECT LClient;
  GetClientRect(FForm->Handle(), &LClient);
  const int LWidth = LClient.right;
  const int LHeight = LClient.bottom;
  const int LPanelHeight = Scale(CPanelHeight);
  Place(FPanel->Handle(), 0, LHeight - LPanelHeight, LWidth, LPanelHeight);
  Place(FOkButton, LWidth - Scale(CButtonMarginRight) - Scale(CButtonWidth), Scale(CButtonMarginTop),
        Scale(CButtonWidth), LPanelHeight - Scale(CButtonMarginTop) - Scale(CButtonMarginBottom));
  Place(FLabel, Scale(CLabelMarginSide), Scale(CLabelMarginTop), LWidth - 2 * Scale(CLabelMarginSide),
        Scale(CLabelHeight));
  const int LMemoTop =
      Scale(CLabelMarginTop) + Scale(CLabelHeight) + Scale(CLabelMarginBottom) + Scale(CMemoMarginTopBottom);
  Place(FMemo, Scale(CMemoMarginSide), LMemoTop, LWidth - 2 * Scale(CMemoMarginSide),
        LHeight - LPanelHeight - Scale(CMemoMarginTopBottom) - LMemoTop);
}

int TAgreementForm::Scale(int AValue) const { return ScaleForDpi(AValue, FDpi); }
