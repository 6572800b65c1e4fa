#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Q3.Dpi.h"
#include "Q3.LinkLabel.h"
#include "Q3.Windows.h"

namespace {

// A parent that records the notifications of its link control.
class TRecordingParent : public TQ3Window {
public:
  TRecordingParent() {
    CreateHandle({.Class = L"Q3TestLinkParent", .Style = WS_POPUP, .Width = 600, .Height = 200});
    FFont = MakeFont(L"Tahoma", 11, FW_NORMAL, 96);
  }
  std::vector<WORD> Codes;
  HFONT Font() const { return static_cast<HFONT>(FFont.Get()); }

protected:
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override {
    if (AMsg == WM_COMMAND) Codes.push_back(HIWORD(AWParam));
    return DefaultHandler(AMsg, AWParam, ALParam);
  }

private:
  TScopedGdiObject FFont;
};

struct TLinkFixture {
  explicit TLinkFixture(const std::wstring& AMarkup, int AWidth = 500) {
    Link.Create(Parent.Handle(), AMarkup, WS_TABSTOP, 7, RECT{0, 0, AWidth, 40});
    SendMessageW(Link.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(Parent.Font()), FALSE);
  }
  // The client point at AX, in the middle of the first line.
  void Press(int AX) {
    const LPARAM LAt = MAKELPARAM(AX, 6);
    SendMessageW(Link.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, LAt);
    SendMessageW(Link.Handle(), WM_LBUTTONUP, 0, LAt);
  }
  int WidthOf(const std::wstring& AText) { return TextExtent(Parent.Font(), AText, Link.Handle()).cx; }

  TRecordingParent Parent;
  TLinkLabel Link;
};

}  // namespace

// The markup goes from what is shown and read; the link's words stand apart,
// wherever the sentence puts them.
TEST(TLinkLabel, SplitsTheSentenceAroundItsLink) {
  struct TCase {
    const wchar_t* Markup;
    const wchar_t* Plain;
    const wchar_t* Link;
  } const LCases[] = {
      {L"I agree with the <a>License Agreement</a>", L"I agree with the License Agreement", L"License Agreement"},
      {L"J'accepte la <a>licence</a> du produit", L"J'accepte la licence du produit", L"licence"},
      {L"<a>Click here to see what's new</a>", L"Click here to see what's new", L"Click here to see what's new"},
      {L"No link at all", L"No link at all", L""},
  };
  for (const TCase& LCase : LCases) {
    TLinkFixture LFixture(LCase.Markup);
    EXPECT_EQ(LCase.Plain, LFixture.Link.PlainText());
    EXPECT_EQ(LCase.Link, LFixture.Link.LinkText());
  }
  TLinkFixture LFixture(L"old");
  SetWindowTextW(LFixture.Link.Handle(), L"new <a>words</a>");
  EXPECT_EQ(L"new words", LFixture.Link.PlainText());
}

// A click on the words tells the parent at once (the box beside them
// toggles); a click on the link, Enter and Space activate the link.
TEST(TLinkLabel, TellsWordsFromTheLink) {
  TLinkFixture LFixture(L"Read the <a>License Agreement</a> first");
  const int LLinkStart = 1 + LFixture.WidthOf(L"Read the ");
  LFixture.Press(3);
  LFixture.Press(LLinkStart + 5);
  LFixture.Press(LLinkStart + LFixture.WidthOf(L"License Agreement ") + 5);
  SendMessageW(LFixture.Link.Handle(), WM_KEYDOWN, VK_RETURN, 0);
  SendMessageW(LFixture.Link.Handle(), WM_KEYDOWN, VK_SPACE, 0);
  SendMessageW(LFixture.Link.Handle(), WM_KEYDOWN, 'A', 0);
  const std::vector<WORD> LExpected{STN_CLICKED, TLinkLabel::CLinkActivated, STN_CLICKED, TLinkLabel::CLinkActivated,
                                    TLinkLabel::CLinkActivated};
  EXPECT_EQ(LExpected, LFixture.Parent.Codes);
  EXPECT_EQ(LFixture.Link.Handle(), GetFocus()) << "a click on the link gives it the focus";
}

// Enter belongs to the link while it has the focus, not to the default button.
TEST(TLinkLabel, WantsEnterFromTheDialogManager) {
  TLinkFixture LFixture(L"a <a>b</a>");
  MSG LEnter{LFixture.Link.Handle(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  MSG LTab{LFixture.Link.Handle(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
  EXPECT_TRUE(SendMessageW(LFixture.Link.Handle(), WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&LEnter)) &
              DLGC_WANTMESSAGE);
  EXPECT_FALSE(SendMessageW(LFixture.Link.Handle(), WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(&LTab)) &
               DLGC_WANTMESSAGE);
}

// One line when the width allows, wrapped between words when it does not, a
// word wider than the line on a line of its own; the pixel on either side is
// the focus rectangle's.
TEST(TLinkLabel, MeasuresItsWrappedSentence) {
  TLinkFixture LFixture(L"I give permission to store <a>(Privacy Policy)</a>");
  const SIZE LOneLine = LFixture.Link.IdealSize(0x7FFF);
  const int LLine = LOneLine.cy;
  EXPECT_EQ(2 + LFixture.WidthOf(L"I give permission to store ") + LFixture.WidthOf(L"(Privacy Policy)"), LOneLine.cx);
  const SIZE LWrapped = LFixture.Link.IdealSize(LFixture.WidthOf(L"I give permission to store") + 2);
  EXPECT_EQ(2 * LLine, LWrapped.cy);
  EXPECT_EQ(2 + LFixture.WidthOf(L"I give permission to store"), LWrapped.cx);
  const SIZE LNarrow = LFixture.Link.IdealSize(5);
  EXPECT_EQ(7 * LLine, LNarrow.cy) << "each word on its own line";
}
