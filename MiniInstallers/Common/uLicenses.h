#pragma once
// The agreement viewer: where the texts of the License Agreement and the
// Privacy Policy come from (the vendor's server, asked once per run, or the
// copies built into the program), and the modal window that shows them.
// Interface thread only.

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "Q3.Exceptions.h"
#include "Q3.Handles.h"

// A built-in text that the program does not carry.
Q3_DECLARE_EXCEPTION(EResNotFound, Exception);

// Class-level operations only.
class TLicenses {
public:
  TLicenses() = delete;

  // The longest answer of the server taken as a text, in bytes; a longer one
  // counts as a failed fetch.
  static constexpr size_t MaxServerTextSize = 1024 * 1024;

  // Show their document modally over the main form and return once its window
  // is closed. The first showing asks the server through the redirector (on a
  // worker thread, while the calling thread dispatches its messages under the
  // wait cursor) and keeps the text for the rest of the run; a blank answer or
  // a failed fetch gives the built-in text. A call made while a fetch for
  // either document runs does nothing. Raise EResNotFound when the built-in
  // text is needed and missing, and what building the window raises.
  static void ShowLicenseAgreement();
  static void ShowPrivacyPolicy();
};

// The built-in document AName, a raw-data resource of the program looked up
// without regard to case, as TextFromLines gives it. Raises EResNotFound when
// the program has no such resource.
std::wstring BuiltInText(const wchar_t* AName);

// The lines of ABytes joined again with CR LF after every line, the last one
// included (empty bytes give an empty text). Lines end at CR LF, CR or LF. The
// bytes are decoded as their byte-order mark says (UTF-8, UTF-16 LE or BE; the
// mark is dropped), without one from the system's ANSI code page.
std::wstring TextFromLines(std::string_view ABytes);

// The window that shows one agreement: its heading, the text in a read-only box
// that scrolls, and "OK" on a panel at the bottom. Built at run time and owned
// by this object, which frees it.
class TAgreementForm {
public:
  // Builds the hidden window: owned by the main form (ApplicationMainForm) and
  // centred on it, scaled by the main form's DPI (the screen's without one),
  // no larger than the work area of the main form's monitor and inside it.
  // Raises EOSError when a window cannot be created.
  TAgreementForm();
  ~TAgreementForm();
  TAgreementForm(const TAgreementForm&) = delete;
  TAgreementForm& operator=(const TAgreementForm&) = delete;

  // Builds the window, shows AText (turned into plain lines by PlainText) under
  // ACaption modally and frees the window once it is closed by "OK", Enter,
  // Esc or the close box. The main form is disabled meanwhile; messages are
  // dispatched. Raises what building the window raises.
  static void ShowAgreement(const std::wstring& ACaption, const std::wstring& AText);

  // AText with the light markup of the server's pages turned into lines, each
  // step over the whole text, exact and case-sensitive: "<br/> " becomes a line
  // break, then "<p>" two, then "</p>" goes. Every line break (CR LF, CR, LF)
  // comes out as CR LF, as the text box shows them.
  static std::wstring PlainText(const std::wstring& AText);

private:
  class TFormWindow;
  class TBottomPanel;

  void SetCaption(const std::wstring& ACaption);
  void SetText(const std::wstring& AText);
  // Shows the window and dispatches messages until it is closed.
  void ShowModal();
  // Ends the modal showing (the window stays until this object goes).
  void Close();
  // Places the panel, the button, the heading and the text box in the client area.
  void ArrangeControls();
  int Scale(int AValue) const;

  int FDpi = 96;
  TScopedGdiObject FFont, FBoldFont;
  // Set when the window is closed.
  TScopedKernelHandle FClosed;
  std::unique_ptr<TFormWindow> FForm;
  HWND FLabel = nullptr;
  HWND FMemo = nullptr;
  std::unique_ptr<TBottomPanel> FPanel;
  HWND FOkButton = nullptr;
};
