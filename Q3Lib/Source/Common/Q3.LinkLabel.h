#pragma once
// A sentence with a link inside it, as one control: the sentence is a text
// with one "<a>...</a>" part, so a translation can put the link wherever its
// word order wants it. The words wrap at the control's width; the link is
// underlined and a tab stop of its own; Enter or Space on it, or a click,
// activates it. Interface thread only.

#include <windows.h>

#include <string>
#include <vector>

#include "Q3.Handles.h"
#include "Q3.Windows.h"

// The link control. Its window text is the sentence with its markup. It takes
// its background brush and its text colour (of the words and of the link
// alike) from its parent's answer to WM_CTLCOLORSTATIC, as a static control
// does, and its font from WM_SETFONT (the link in that font underlined). It
// tells its parent through WM_COMMAND with its control id:
// CLinkActivated when the link is activated, STN_CLICKED when a click lands
// on the words outside the link. Assistive technology reads it as a link
// named by the link's words.
class TLinkLabel : public TQ3Window {
public:
  static constexpr WORD CLinkActivated = 0x0100;

  // Creates the control as a child of AParent. Raises EOSError on failure.
  void Create(HWND AParent, const std::wstring& AMarkup, DWORD AStyle, int AID, RECT APlace);

  // The sentence without its markup, and the link's words.
  const std::wstring& PlainText() const noexcept { return FPlain; }
  std::wstring LinkText() const;
  // The size the sentence needs wrapped at AMaxWidth (one line when it fits),
  // with the pixel around the link that its focus rectangle takes.
  SIZE IdealSize(int AMaxWidth) const;

protected:
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;

private:
  struct TRun {
    std::wstring Text;
    bool Link;
  };
  // The part of a run on one line, in client coordinates.
  struct TPiece {
    RECT Place;
    size_t Run;
    size_t Start, Length;
  };

  void SetMarkup(const std::wstring& AMarkup);
  void SetFont(HFONT AFont);
  std::vector<TPiece> Lay(HDC ADC, int AWidth) const;
  // The pieces at the control's present width, laid out on ADC (null: the
  // control's own) when the text, the font or the width changed since; the
  // painting and the mouse's hit tests share them.
  const std::vector<TPiece>& Placed(HDC ADC = nullptr);
  void Paint(HDC ADC);
  bool OverLink(POINT AClient);
  // Whether the mouse pointer is over the link now.
  bool OverLinkNow();
  // The clicks; true when AMsg was one.
  bool MouseMessage(UINT AMsg, LPARAM ALParam);
  void Notify(WORD ACode);

  std::vector<TRun> FRuns;
  std::wstring FPlain;
  HFONT FFont = nullptr;
  TScopedGdiObject FLinkFont;
  bool FPressedOnLink = false;
  std::vector<TPiece> FPlaced;
  // The client width FPlaced is laid out for; -1: none.
  int FPlacedWidth = -1;
};
