#include "Q3.LinkLabel.h"

#include <algorithm>

#include "Q3.Accessible.h"
#include "Q3.Graphics.h"
#include "Q3.SysUtils.h"

namespace {

constexpr std::wstring_view COpen = L"<a>", CClose = L"</a>";
// Room for the focus rectangle around the link.
constexpr int CMargin = 1;

SIZE Extent(HDC ADC, const wchar_t* AText, size_t ALength) {
  SIZE LSize{};
  if (!GetTextExtentPoint32W(ADC, AText, static_cast<int>(ALength), &LSize)) RaiseLastOSError();
  return LSize;
}

}  // namespace

void TLinkLabel::Create(HWND AParent, const std::wstring& AMarkup, DWORD AStyle, int AID, RECT APlace) {
  CreateHandle({.Class = L"Q3LinkLabel",
                .Style = WS_CHILD | WS_VISIBLE | AStyle,
                .Text = AMarkup.c_str(),
                .Left = APlace.left,
                .Top = APlace.top,
                .Width = APlace.right,
                .Height = APlace.bottom,
                .Parent = AParent,
                .ID = AID});
  SetMarkup(AMarkup);
}

std::wstring TLinkLabel::LinkText() const {
  for (const TRun& LRun : FRuns)
    if (LRun.Link) return LRun.Text;
  return {};
}

void TLinkLabel::SetMarkup(const std::wstring& AMarkup) {
  FRuns.clear();
  const size_t LOpen = AMarkup.find(COpen);
  const size_t LClose = LOpen == std::wstring::npos ? std::wstring::npos : AMarkup.find(CClose, LOpen);
  if (LClose == std::wstring::npos) {
    FRuns.push_back({AMarkup, false});
  } else {
    FRuns.push_back({AMarkup.substr(0, LOpen), false});
    FRuns.push_back({AMarkup.substr(LOpen + COpen.size(), LClose - LOpen - COpen.size()), true});
    FRuns.push_back({AMarkup.substr(LClose + CClose.size()), false});
  }
  std::erase_if(FRuns, [](const TRun& ARun) { return ARun.Text.empty(); });
  FPlain.clear();
  for (const TRun& LRun : FRuns) FPlain += LRun.Text;
  FPlacedWidth = -1;
  if (!Handle()) return;
  InvalidateRect(Handle(), nullptr, TRUE);
  // A screen reader reads the link by its own words; the sentence is the
  // name of the box beside it.
  const std::wstring LLink = LinkText();
  if (LLink.empty()) {
    SetAccessibleInfo(Handle(), {.Name = FPlain});
  } else {
    SetAccessibleInfo(Handle(), {.Name = LLink,
                                 .Role = ROLE_SYSTEM_LINK,
                                 .DefaultAction = L"Jump",
                                 .DoDefaultAction = [this] { Notify(CLinkActivated); }});
  }
}

void TLinkLabel::SetFont(HFONT AFont) {
  FFont = AFont;
  FPlacedWidth = -1;
  LOGFONTW LFont{};
  FLinkFont.Reset();
  if (AFont && GetObjectW(AFont, sizeof(LFont), &LFont)) {
    LFont.lfUnderline = TRUE;
    FLinkFont.Reset(CreateFontIndirectW(&LFont));
  }
}

// Words go on the line while they fit; a word wider than the line gets a line
// of its own. The blanks after a word belong to it but do not count against
// the width. A piece is the part of a run on one line.
std::vector<TLinkLabel::TPiece> TLinkLabel::Lay(HDC ADC, int AWidth) const {
  std::vector<TPiece> LPieces;
  int LX = CMargin, LY = 0, LLine = 0;
  for (size_t R = 0; R < FRuns.size(); ++R) {
    const std::wstring& LText = FRuns[R].Text;
    const HGDIOBJ LFont = FRuns[R].Link && FLinkFont ? FLinkFont.Get() : FFont;
    TScopedSelection LSelected(ADC, LFont ? LFont : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW LMetrics{};
    GetTextMetricsW(ADC, &LMetrics);
    LLine = std::max<int>(LLine, LMetrics.tmHeight);
    for (size_t LStart = 0; LStart < LText.size();) {
      size_t LWordEnd = LText.find(L' ', LStart);
      if (LWordEnd == std::wstring::npos) LWordEnd = LText.size();
      size_t LEnd = LText.find_first_not_of(L' ', LWordEnd);
      if (LEnd == std::wstring::npos) LEnd = LText.size();
      const int LWord = Extent(ADC, LText.data() + LStart, LWordEnd - LStart).cx;
      if (LX > CMargin && LX + LWord + CMargin > AWidth) {
        LX = CMargin;
        LY += LLine;
      }
      const int LWithBlanks = Extent(ADC, LText.data() + LStart, LEnd - LStart).cx;
      // The words of a run on one line are drawn as one piece, as the
      // renderer spaces them.
      if (!LPieces.empty() && LPieces.back().Run == R && LPieces.back().Place.top == LY) {
        LPieces.back().Place.right = LX + LWord;
        LPieces.back().Length = LEnd - LPieces.back().Start;
      } else {
        LPieces.push_back({RECT{LX, LY, LX + LWord, LY + LMetrics.tmHeight}, R, LStart, LEnd - LStart});
      }
      LX += LWithBlanks;
      LStart = LEnd;
    }
  }
  return LPieces;
}

SIZE TLinkLabel::IdealSize(int AMaxWidth) const {
  TScopedWindowDC LDC(Handle());
  SIZE LSize{0, 0};
  for (const TPiece& LPiece : Lay(LDC.Get(), AMaxWidth)) {
    LSize.cx = std::max<LONG>(LSize.cx, LPiece.Place.right + CMargin);
    LSize.cy = std::max<LONG>(LSize.cy, LPiece.Place.bottom);
  }
  if (LSize.cy == 0) {
    TScopedSelection LSelected(LDC.Get(), FFont ? FFont : GetStockObject(DEFAULT_GUI_FONT));
    LSize.cy = Extent(LDC.Get(), L" ", 1).cy;
  }
  return LSize;
}

void TLinkLabel::Paint(HDC ADC) {
  RECT LClient;
  GetClientRect(Handle(), &LClient);
  // The parent owns the brush it answers; the answer also sets the text colour.
  const auto LBrush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(Handle()), WM_CTLCOLORSTATIC,
                                                            reinterpret_cast<WPARAM>(ADC),
                                                            reinterpret_cast<LPARAM>(Handle())));
  FillRect(ADC, &LClient, LBrush ? LBrush : GetSysColorBrush(COLOR_BTNFACE));
  SetBkMode(ADC, TRANSPARENT);
  const bool LFocused = GetFocus() == Handle();
  for (const TPiece& LPiece : Placed(ADC)) {
    const TRun& LRun = FRuns[LPiece.Run];
    const HGDIOBJ LFont = LRun.Link && FLinkFont ? FLinkFont.Get() : FFont;
    TScopedSelection LSelected(ADC, LFont ? LFont : GetStockObject(DEFAULT_GUI_FONT));
    ExtTextOutW(ADC, LPiece.Place.left, LPiece.Place.top, 0, nullptr, LRun.Text.data() + LPiece.Start,
                static_cast<UINT>(LPiece.Length), nullptr);
    if (!LRun.Link || !LFocused) continue;
    // A focus rectangle around each line of the link.
    const RECT LAround{LPiece.Place.left - CMargin, LPiece.Place.top, LPiece.Place.right + CMargin, LPiece.Place.bottom};
    DrawFocusRect(ADC, &LAround);
  }
}

const std::vector<TLinkLabel::TPiece>& TLinkLabel::Placed(HDC ADC) {
  RECT LClient;
  GetClientRect(Handle(), &LClient);
  if (FPlacedWidth == LClient.right) return FPlaced;
  if (ADC) {
    FPlaced = Lay(ADC, LClient.right);
  } else {
    TScopedWindowDC LDC(Handle());
    FPlaced = Lay(LDC.Get(), LClient.right);
  }
  FPlacedWidth = LClient.right;
  return FPlaced;
}

bool TLinkLabel::OverLink(POINT AClient) {
  for (const TPiece& LPiece : Placed())
    if (FRuns[LPiece.Run].Link && PtInRect(&LPiece.Place, AClient)) return true;
  return false;
}

void TLinkLabel::Notify(WORD ACode) {
  SendMessageW(GetParent(Handle()), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(Handle()), ACode),
               reinterpret_cast<LPARAM>(Handle()));
}

bool TLinkLabel::MouseMessage(UINT AMsg, LPARAM ALParam) {
  const POINT LPoint{static_cast<short>(LOWORD(ALParam)), static_cast<short>(HIWORD(ALParam))};
  switch (AMsg) {
    case WM_LBUTTONDOWN:
      FPressedOnLink = OverLink(LPoint);
      if (FPressedOnLink) SetFocus(Handle());
      else Notify(STN_CLICKED);
      return true;
    case WM_LBUTTONUP: {
      const bool LActivate = FPressedOnLink && OverLink(LPoint);
      FPressedOnLink = false;
      if (LActivate) Notify(CLinkActivated);
      return true;
    }
    default:
      return false;
  }
}

bool TLinkLabel::OverLinkNow() {
  POINT LPoint;
  GetCursorPos(&LPoint);
  ScreenToClient(Handle(), &LPoint);
  return OverLink(LPoint);
}

LRESULT TLinkLabel::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  LRESULT LResult = 0;
  if (OwnPaintMessage(Handle(), AMsg, AWParam, [this](HDC ADC) { Paint(ADC); }, LResult)) return LResult;
  if (MouseMessage(AMsg, ALParam)) return 0;
  switch (AMsg) {
    case WM_SETFONT:
      SetFont(reinterpret_cast<HFONT>(AWParam));
      if (LOWORD(ALParam)) InvalidateRect(Handle(), nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(FFont);
    case WM_SETTEXT:
      LResult = DefaultHandler(AMsg, AWParam, ALParam);
      SetMarkup(WindowText(Handle()));
      return LResult;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(Handle(), nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE:
      // Enter opens the link instead of pressing the default button.
      if (ALParam) {
        const auto* LMsg = reinterpret_cast<const MSG*>(ALParam);
        if ((LMsg->message == WM_KEYDOWN || LMsg->message == WM_CHAR) && LMsg->wParam == VK_RETURN)
          return DLGC_WANTMESSAGE;
      }
      return 0;
    case WM_KEYDOWN:
      if (AWParam != VK_RETURN && AWParam != VK_SPACE) break;
      Notify(CLinkActivated);
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(ALParam) != HTCLIENT || !OverLinkNow()) break;
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      return TRUE;
    default:
      break;
  }
  return DefaultHandler(AMsg, AWParam, ALParam);
}
