#pragma once
// The wizard's pages as objects: the containers they and the form's areas
// are made of, the controls of a window as designed at 96 dpi and placed at
// the window's DPI, the form's fonts, and the seven pages, each owning its
// controls, its row of the page table and its captions. A page is made the
// first time the form shows it. Interface thread only.

#include <windows.h>

#include <string>
#include <vector>

#include "Q3.Controls.h"
#include "Q3.Handles.h"
#include "Q3.LinkLabel.h"
#include "MI.WizardLook.h"
#include "Q3.Windows.h"
#include "uBaseMainForm.Pages.h"

class TPanel;

// Where a panel hands what its form handles: its controls' notifications,
// colour requests, cursor questions and its own clicks, and the keys its
// controls pass on. Interface thread.
class IPanelEvents {
public:
  // A message of APanel; true when handled, with the result in AResult.
  virtual bool PanelMessage(TPanel& APanel, UINT AMsg, WPARAM AWParam, LPARAM ALParam, LRESULT& AResult) = 0;
  // A character typed in AControl, a control that passes its keys on; the
  // handler sets AKey to 0 when it took the key.
  virtual void ControlKey(HWND AControl, wchar_t& AKey) = 0;

protected:
  ~IPanelEvents() = default;
};

// A container window: one of the form's areas, or a page of an area. It
// paints its background colour and hands the rest to its IPanelEvents.
class TPanel : public TQ3Window {
public:
  // Creates the container as a child of AParent (visible when AStyle says so),
  // filled with ABackground; AEvents is borrowed and outlives the panel.
  // Raises EOSError on failure.
  void Create(IPanelEvents& AEvents, HWND AParent, TWizardColor ABackground, DWORD AStyle);
  // The background brush; owned by the panel.
  HBRUSH Brush() { return FBrush.Get(); }
  // The wizard colour the panel is filled with.
  TWizardColor Background() const noexcept { return FBrush.Color(); }
  // AControl, a child that draws no focus of its own (a check box without a
  // caption), gets a focus rectangle around it while it has the focus.
  void RingFocus(HWND AControl);

protected:
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;

private:
  static LRESULT CALLBACK RingSubclassProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam, UINT_PTR AID,
                                           DWORD_PTR AData);
  RECT RingRect(HWND AControl) const;

  IPanelEvents* FEvents = nullptr;
  TWizardBrush FBrush{TWizardColor::wcLowerArea};
  std::vector<HWND> FRinged;
};

// An area whose pages change only under program control.
class TPageControl : public TPanel {
public:
  // The page shown; null until the first is.
  class TTabSheet* ActivePage = nullptr;
};

// The form's fonts at a DPI: the text (the links underline it), the install
// header and the update heading.
struct TWizardFonts {
  TScopedGdiObject Normal, Header, Update;
  void Make(int ADpi);
};

// How a control sizes at its window's DPI: its design size scaled, or a label
// at least as tall as its text needs at its width, or as large as its text.
enum class TControlFit { cfFixed, cfTextHeight, cfTextSize };

// The controls of one window as designed at 96 dpi: made at their places
// scaled to the window's DPI, and placed again when texts or the DPI change.
class TControlLayout {
public:
  // The DPI the controls are made and placed at.
  void SetDpi(int ADpi) noexcept { FDpi = ADpi; }
  int Dpi() const noexcept { return FDpi; }
  int Scale(int AValue) const;
  // A control at its design place, in AFont. Raises EOSError on failure.
  HWND Add(HWND AParent, const wchar_t* AClass, const std::wstring& AText, DWORD AStyle, int AID, RECT ADesign,
           HFONT AFont, TControlFit AFit = TControlFit::cfFixed);
  // A single-line label as large as its text.
  HWND AddLabel(HWND AParent, const std::wstring& AText, int AID, POINT ADesign, HFONT AFont);
  // A sentence with its link (TLinkLabel) at its design place, a tab stop.
  void AddLink(TLinkLabel& ALink, HWND AParent, const std::wstring& AMarkup, int AID, RECT ADesign, HFONT AFont,
               TControlFit AFit);
  // An image control at its design place; it shows its picture at the DPI.
  void AddImage(TImage& AImage, HWND AParent, RECT ADesign);
  // Places and sizes every control by its design at the DPI, labels fitted
  // to their present texts. A control already there is not moved.
  void Place();
  // Every control in AOld[i] gets ANew[i] (a DPI change's new fonts).
  void SwapFonts(const HGDIOBJ* AOld, const HGDIOBJ* ANew, size_t ACount);
  // Where Place put AControl's bottom edge.
  int BottomOf(HWND AControl) const;

private:
  struct TDesign {
    HWND Control;
    // Left, top, width, height at 96 dpi.
    RECT Design;
    TControlFit Fit;
    TImage* Image;
    TLinkLabel* Link;
    // Where it was put last: left, top, width, height.
    RECT Placed;
  };
  int FDpi = 96;
  std::vector<TDesign> FDesigns;
};

// What a page is made with: where its events go, its area, the DPI and the
// fonts, and the texts its captions are formatted with.
struct TPageContext {
  IPanelEvents& Events;
  HWND Area;
  int Dpi;
  const TWizardFonts& Fonts;
  // The product's full name and type, and the update's version caption.
  std::wstring ProductFullName;
  std::wstring ProductType;
  std::wstring VersionCaption;
};

// A page of a page control whose tabs are hidden; its row of the page table
// says where it shows and how it sizes its area.
class TTabSheet : public TPanel {
public:
  explicit TTabSheet(TWizardPage APage) : Page(APage) {}
  const TWizardPage Page;
  const TPageInfo& Info() const { return PageInfo(Page); }

  // Makes the page, hidden, with its controls and captions, unless it is made.
  void Make(const TPageContext& AContext);
  bool Made() const noexcept { return Handle() != nullptr; }
  // The height the page gives its area by its row's rule.
  int Height() const;
  // Places the controls at ADpi (labels fitted to their texts).
  virtual void Place(int ADpi);
  // The layout's say on the page: the Cancel buttons' column and the width
  // left to the text beside them.
  virtual void Arrange(const TWizardLayout&) {}
  TControlLayout& Layout() noexcept { return FLayout; }

protected:
  virtual void CreateControls(const TPageContext& AContext) = 0;
  TControlLayout FLayout;
};

// The install mode's welcome page: the logo and the header.
class TMainSheet : public TTabSheet {
public:
  TMainSheet() : TTabSheet(wpMain) {}
  TImage iMainLogo;
  HWND lbHeader = nullptr;

protected:
  void CreateControls(const TPageContext& AContext) override;
};

// The update mode's announcement: the heading, the logo and the what's-new link.
class TUpdateSheet : public TTabSheet {
public:
  TUpdateSheet() : TTabSheet(wpUpdate) {}
  HWND lUpdateMainLabel = nullptr;
  TLinkLabel llOpenReleaseNotes;
  TImage Image2;

protected:
  void CreateControls(const TPageContext& AContext) override;
};

// The banner page.
class TPromoSheet : public TTabSheet {
public:
  TPromoSheet() : TTabSheet(wpPromo) {}
  TImage PromoImage;

protected:
  void CreateControls(const TPageContext& AContext) override;
};

// The install mode's input page: two consents, each a box named by its
// sentence and the sentence with its link beside it, and the button that
// starts the installation.
class TInputSheet : public TTabSheet {
public:
  TInputSheet() : TTabSheet(wpInput) {}
  HWND chkAgreeWithLicense = nullptr, chkPrivacyPolicy = nullptr;
  TLinkLabel lblLicenseAgreement, lblPrivacyPolicy;
  HWND btDownload = nullptr;
  bool Checked(HWND ABox) const;

protected:
  void CreateControls(const TPageContext& AContext) override;

private:
  // Enter in the boxes and on the button goes to the form, not to the dialog
  // manager.
  static LRESULT CALLBACK KeySubclassProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam, UINT_PTR AID,
                                          DWORD_PTR AData);
};

// The progress page with a known size: the text and Cancel beside it.
class TProgressSheet : public TTabSheet {
public:
  TProgressSheet() : TTabSheet(wpProgress) {}
  HWND lbProgress = nullptr;
  TButton FCancelButton;
  void Arrange(const TWizardLayout& ALayout) override;

protected:
  void CreateControls(const TPageContext& AContext) override;
};

// The progress page without a known size: the text and Cancel below it.
class TProgressMarqSheet : public TTabSheet {
public:
  TProgressMarqSheet() : TTabSheet(wpProgressMarq) {}
  HWND lbProgressMarguee = nullptr;
  TButton FCancelMargButton;
  // Cancel 30 pixels (scaled) below the text, however tall the text is.
  void Place(int ADpi) override;
  void Arrange(const TWizardLayout& ALayout) override;

protected:
  void CreateControls(const TPageContext& AContext) override;
};

// The update mode's input page: Install and Cancel.
class TUpdateBottomSheet : public TTabSheet {
public:
  TUpdateBottomSheet() : TTabSheet(wpUpdateBottom) {}
  TButton btUpdateUpdateBottom, btCancelUpdateBottom;

protected:
  void CreateControls(const TPageContext& AContext) override;
};
