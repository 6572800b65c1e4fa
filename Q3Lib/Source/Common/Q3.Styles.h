#pragma once
// The style engine: skins of our own small text format, carried in the program
// file as resources and registered by their style names; the active style's
// colours, fonts and element drawing for the code that paints; and style hooks,
// objects that the engine attaches to controls of a registered window class
// while a custom style is active. Interface thread only.

#include <windows.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "Q3.StyleFile.h"
#include "Q3.SysUtils.h"

// EInvalidStyle, a skin that cannot be read, comes with the skin format
// (Q3.StyleFile).

// The elements of a style that painting code asks about.
enum class TStyleElement {
  // The balloon hint: border, two gradient colours, text.
  seBalloonHint,
  // A progress bar's frame (border, fill) and its chunk, horizontal and vertical.
  seProgressBar,
  seProgressChunk,
  seProgressChunkVert,
  // Panels and push buttons: face, border, text.
  sePanel,
  seButton,
  // A push button under the mouse, pressed, and disabled.
  seButtonHot,
  seButtonPressed,
  seButtonDisabled,
  // The face of a window's content, which a system calls the window colour,
  // and the text on it.
  seWindow,
  // The text of a link, on whichever face it lies.
  seLink,
};

// A font of an element: face name, character height in pixels at 96 dpi, and
// whether it is bold.
using TStyleFont = TSkinFont;

// The colours of an element.
enum class TElementColor { ecBorderColor, ecFillColor, ecGradientColor1, ecGradientColor2, ecTextColor };

// The special value a style answers for a colour it leaves at the caller's default.
inline constexpr COLORREF clDefault = 0x20000040;

// The style services of the active style. Without a custom style (or with the
// services switched off) Enabled is false and the painting code uses its own
// defaults.
class TCustomStyleServices {
public:
  virtual ~TCustomStyleServices() = default;
  // The active style's name ("Windows" when no custom style is active).
  virtual std::wstring Name() const = 0;
  // True while a custom style is active and its services are switched on.
  virtual bool Enabled() const = 0;
  // True when the style answers requests at all: Enabled, and the system's
  // high contrast is off (HighContrastActive), since a high-contrast user
  // needs the system's own colours and drawing everywhere.
  virtual bool Available() const = 0;
  // The colour AColor of AElement in AValue; false when the style does not
  // answer. An answer may still be clDefault.
  virtual bool GetElementColor(TStyleElement AElement, TElementColor AColor, COLORREF& AValue) const = 0;
  // The font of AElement in AValue; false when the style gives none.
  virtual bool GetElementFont(TStyleElement AElement, TStyleFont& AValue) const = 0;
  // Draws AElement into ARect on ADC, without clipping of its own: the
  // element's gradient (top to bottom) or fill, then its one-pixel border,
  // each when the style gives it. Nothing for the default look.
  virtual void DrawElement(HDC ADC, TStyleElement AElement, const RECT& ARect) const = 0;
};

// The services of the style active now; valid for the rest of the process.
TCustomStyleServices& StyleServices();

// True while the system's high contrast is on (SPI_GETHIGHCONTRAST with
// HCF_HIGHCONTRASTON), asked anew on each call so that a switch while the
// program runs counts at once; or what SetHighContrastOverride forces.
bool HighContrastActive();
// Test seam: from now on HighContrastActive answers *AForced; nullopt hands
// the question back to the system.
void SetHighContrastOverride(std::optional<bool> AForced);

// A hook the engine attaches to one control window of a registered class. It
// sees the control's messages before the control does (WndProc); the engine
// destroys it with the window.
class TStyleHook {
public:
  explicit TStyleHook(HWND AControl) : FControl(AControl) {}
  TStyleHook(const TStyleHook&) = delete;
  TStyleHook& operator=(const TStyleHook&) = delete;
  virtual ~TStyleHook() = default;

  HWND Control() const noexcept { return FControl; }
  // Handles one message of the control; the base passes it on unchanged
  // (CallDefault).
  virtual LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam);

protected:
  // The control's own processing of a message.
  LRESULT CallDefault(UINT AMsg, WPARAM AWParam, LPARAM ALParam);

private:
  HWND FControl;
};

// Makes the hook of a control.
using TStyleHookClass = std::unique_ptr<TStyleHook> (*)(HWND AControl);

// The styles of the process. The first use of the engine registers the skin
// that the program file carries as the raw-data resource "Q3_SKIN" (a program
// without it has no style of its own; one that is no valid skin is logged and
// left out). The default look is the style "Windows", always there and active
// at first.
class TStyleManager {
public:
  // Registers the style held by the raw-data resource AName of AModule (null:
  // the program file) under the style name the skin declares. Raises
  // EInvalidStyle when the resource is missing or is no valid skin.
  static void LoadFromResource(HMODULE AModule, const wchar_t* AName);
  // Registers the style of the skin text ASkin (copied) and returns its style
  // name; a name registered before (compared without regard to case) takes
  // the newer definition, also while it is active. Raises EInvalidStyle when
  // ASkin is no valid skin or names itself "Windows".
  static std::wstring LoadFromBytes(const void* ASkin, size_t ASize);
  // Makes the registered style AName (compared without regard to case; the
  // default look is "Windows") the active one and returns true. When no
  // style of that name is registered the look stays as it is, false is
  // returned and, with AShowErrorDialog, "Style '%s' not found" (with the
  // name) is shown in an error box ("   Error", no owner) that returns once
  // answered.
  static bool TrySetStyle(const std::wstring& AName, bool AShowErrorDialog = true);
  // From now on, while a custom style is active, controls of window class
  // AControlClass (compared without regard to case) get a hook of AHookClass
  // when the engine first handles their window (HookControl); a class
  // registered again takes the newer hook class.
  static void RegisterStyleHook(const wchar_t* AControlClass, TStyleHookClass AHookClass);
  // Attaches the registered hook to AControl if a custom style is active and
  // the control has none yet; nothing otherwise.
  static void HookControl(HWND AControl);
  // The hook attached to AControl, or null; borrowed, valid until the
  // control's window is destroyed.
  static TStyleHook* HookOf(HWND AControl);
  // Switches the style services on and off (Enabled); on by default.
  static void SetStyleServicesEnabled(bool AEnabled);
};
