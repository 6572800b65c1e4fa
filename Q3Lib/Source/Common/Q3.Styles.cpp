#include "Q3.Styles.h"

#include <commctrl.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Q3.Graphics.h"
#include "Q3.Handles.h"
#include "Q3.Logs.h"
#include "Q3.Windows.h"

static_assert(clDefault == SkinDefaultColor, "the skin's default colour is the engine's");

namespace {

// The name of the default look, which every program has.
constexpr wchar_t CDefaultStyleName[] = L"Windows";
// The raw-data resource of the skin a program carries.
constexpr wchar_t CProgramSkinResource[] = L"Q3_SKIN";
// The subclass id of a control's hook, one per control.
constexpr UINT_PTR CHookSubclassId = 0x51335348;

bool SameText(const std::wstring& A, const std::wstring& B) {
  return CompareStringOrdinal(A.c_str(), static_cast<int>(A.size()), B.c_str(), static_cast<int>(B.size()), TRUE) ==
         CSTR_EQUAL;
}

// The registered styles, the active one, the switch of the services and the
// hook classes. Created on first use, which also registers the skin that the
// program file carries; a program without one simply has no style of its own.
struct TStyleRegistry {
  TStyleRegistry() {
    const std::string_view LSkin = ResourceBytes(nullptr, CProgramSkinResource);
    if (LSkin.empty()) return;
    try {
      Add(ParseSkin(LSkin));
    } catch (const EInvalidStyle& E) {
      Log::e(L"The program's skin %s is not registered: %s", {CProgramSkinResource, E.Message()});
    }
  }

  const std::wstring& Add(TSkin ASkin) {
    if (SameText(ASkin.Name, CDefaultStyleName))
      throw EInvalidStyle(Format(L"Invalid style: '%s' is the name of the default look", {ASkin.Name}));
    for (TSkin& LStyle : Styles) {
      if (!SameText(LStyle.Name, ASkin.Name)) continue;
      LStyle = std::move(ASkin);
      return LStyle.Name;
    }
    // The active style is kept by index, so adding never invalidates it.
    Styles.push_back(std::move(ASkin));
    return Styles.back().Name;
  }

  const TSkin* ActiveSkin() const { return Active < 0 ? nullptr : &Styles[static_cast<size_t>(Active)]; }

  std::vector<TSkin> Styles;
  // The index of the active style in Styles; -1 for the default look.
  int Active = -1;
  bool ServicesEnabled = true;
  std::vector<std::pair<std::wstring, TStyleHookClass>> Hooks;
};

TStyleRegistry& Registry() {
  static TStyleRegistry LRegistry;
  return LRegistry;
}

TSkinElement SkinElementOf(TStyleElement AElement) {
  switch (AElement) {
    case TStyleElement::seBalloonHint: return TSkinElement::BalloonHint;
    case TStyleElement::seProgressBar: return TSkinElement::ProgressBar;
    case TStyleElement::seProgressChunk: return TSkinElement::ProgressChunk;
    case TStyleElement::seProgressChunkVert: return TSkinElement::ProgressChunkVert;
    case TStyleElement::sePanel: return TSkinElement::Panel;
    case TStyleElement::seButton: return TSkinElement::Button;
    case TStyleElement::seButtonHot: return TSkinElement::ButtonHot;
    case TStyleElement::seButtonPressed: return TSkinElement::ButtonPressed;
    case TStyleElement::seButtonDisabled: return TSkinElement::ButtonDisabled;
    case TStyleElement::seWindow: return TSkinElement::Window;
    case TStyleElement::seLink: return TSkinElement::Link;
  }
  return TSkinElement::Panel;
}

TSkinColor SkinColorOf(TElementColor AColor) {
  switch (AColor) {
    case TElementColor::ecBorderColor: return TSkinColor::Border;
    case TElementColor::ecFillColor: return TSkinColor::Fill;
    case TElementColor::ecGradientColor1: return TSkinColor::Gradient1;
    case TElementColor::ecGradientColor2: return TSkinColor::Gradient2;
    case TElementColor::ecTextColor: return TSkinColor::Text;
  }
  return TSkinColor::Fill;
}

// A colour the skin gives that stands for itself (not "default").
std::optional<COLORREF> PlainColor(const TSkinElementStyle& AStyle, TSkinColor AColor) {
  const std::optional<TSkinColorValue> LValue = AStyle.Color(AColor);
  if (!LValue || *LValue == SkinDefaultColor) return std::nullopt;
  return static_cast<COLORREF>(*LValue);
}

class TSkinStyleServices final : public TCustomStyleServices {
public:
  std::wstring Name() const override {
    const TSkin* LSkin = Registry().ActiveSkin();
    return LSkin ? LSkin->Name : CDefaultStyleName;
  }

  bool Enabled() const override { return Registry().ServicesEnabled && Registry().ActiveSkin(); }

  // The skins are drawn with GDI alone, which every system the program runs
  // on has; only the user's need of high contrast makes them step aside.
  bool Available() const override { return Enabled() && !HighContrastActive(); }

  bool GetElementColor(TStyleElement AElement, TElementColor AColor, COLORREF& AValue) const override {
    const TSkin* LSkin = Registry().ActiveSkin();
    if (!LSkin) return false;
    const std::optional<TSkinColorValue> LValue = LSkin->Element(SkinElementOf(AElement)).Color(SkinColorOf(AColor));
    if (!LValue) return false;
    AValue = static_cast<COLORREF>(*LValue);
    return true;
  }

  bool GetElementFont(TStyleElement AElement, TStyleFont& AValue) const override {
    const TSkin* LSkin = Registry().ActiveSkin();
    if (!LSkin) return false;
    const std::optional<TSkinFont>& LFont = LSkin->Element(SkinElementOf(AElement)).Font;
    if (!LFont) return false;
    AValue = *LFont;
    return true;
  }

  void DrawElement(HDC ADC, TStyleElement AElement, const RECT& ARect) const override {
    const TSkin* LSkin = Registry().ActiveSkin();
    if (!LSkin || ARect.right <= ARect.left || ARect.bottom <= ARect.top) return;
    const TSkinElementStyle& LStyle = LSkin->Element(SkinElementOf(AElement));
    const std::optional<COLORREF> LTop = PlainColor(LStyle, TSkinColor::Gradient1),
                                  LBottom = PlainColor(LStyle, TSkinColor::Gradient2),
                                  LFill = PlainColor(LStyle, TSkinColor::Fill),
                                  LBorder = PlainColor(LStyle, TSkinColor::Border);
    if (LTop && LBottom)
      FillVerticalGradient(ADC, ARect, *LTop, *LBottom);
    else if (LFill)
      FillSolid(ADC, ARect, *LFill);
    if (LBorder) {
      TScopedGdiObject LBrush(CreateSolidBrush(*LBorder));
      FrameRect(ADC, &ARect, static_cast<HBRUSH>(LBrush.Get()));
    }
  }
};

LRESULT CALLBACK HookProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam, UINT_PTR AID, DWORD_PTR AData) {
  auto* LHook = reinterpret_cast<TStyleHook*>(AData);
  if (AMsg == WM_NCDESTROY) {
    // The hook goes with its window, while the window is still there for what
    // the hook releases; the control's own last message follows.
    RemoveWindowSubclass(AWnd, &HookProc, AID);
    std::unique_ptr<TStyleHook>(LHook).reset();
    return DefSubclassProc(AWnd, AMsg, AWParam, ALParam);
  }
  LRESULT LResult = 0;
  RunApplicationHandler(LHook, [&] { LResult = LHook->WndProc(AMsg, AWParam, ALParam); });
  return LResult;
}

}  // namespace

TCustomStyleServices& StyleServices() {
  static TSkinStyleServices LServices;
  return LServices;
}

namespace {

std::optional<bool>& HighContrastOverride() {
  static std::optional<bool> LForced;
  return LForced;
}

}  // namespace

bool HighContrastActive() {
  if (const std::optional<bool>& LForced = HighContrastOverride()) return *LForced;
  HIGHCONTRASTW LContrast{};
  LContrast.cbSize = sizeof(LContrast);
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(LContrast), &LContrast, 0) &&
         (LContrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

void SetHighContrastOverride(std::optional<bool> AForced) { HighContrastOverride() = AForced; }

// ---------------------------------------------------------------------------
// TStyleHook

LRESULT TStyleHook::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) { return CallDefault(AMsg, AWParam, ALParam); }

LRESULT TStyleHook::CallDefault(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  return DefSubclassProc(FControl, AMsg, AWParam, ALParam);
}

// ---------------------------------------------------------------------------
// TStyleManager

void TStyleManager::LoadFromResource(HMODULE AModule, const wchar_t* AName) {
  const std::string_view LSkin = ResourceBytes(AModule, AName);
  if (LSkin.empty()) {
    const std::wstring LName =
        IS_INTRESOURCE(AName) ? Format(L"#%d", {static_cast<int>(reinterpret_cast<ULONG_PTR>(AName))}) : std::wstring(AName);
    throw EInvalidStyle(Format(L"Style resource %s not found", {LName}));
  }
  LoadFromBytes(LSkin.data(), LSkin.size());
}

std::wstring TStyleManager::LoadFromBytes(const void* ASkin, size_t ASize) {
  return Registry().Add(ParseSkin(std::string_view(static_cast<const char*>(ASkin), ASize)));
}

bool TStyleManager::TrySetStyle(const std::wstring& AName, bool AShowErrorDialog) {
  TStyleRegistry& LRegistry = Registry();
  if (SameText(AName, CDefaultStyleName)) {
    LRegistry.Active = -1;
    return true;
  }
  for (size_t LIndex = 0; LIndex < LRegistry.Styles.size(); ++LIndex) {
    if (!SameText(LRegistry.Styles[LIndex].Name, AName)) continue;
    LRegistry.Active = static_cast<int>(LIndex);
    return true;
  }
  if (AShowErrorDialog) ShowErrorMessage(Format(L"Style '%s' not found", {AName}).c_str());
  return false;
}

void TStyleManager::RegisterStyleHook(const wchar_t* AControlClass, TStyleHookClass AHookClass) {
  for (auto& [LClass, LHookClass] : Registry().Hooks) {
    if (!SameText(LClass, AControlClass)) continue;
    LHookClass = AHookClass;
    return;
  }
  Registry().Hooks.emplace_back(AControlClass, AHookClass);
}

void TStyleManager::HookControl(HWND AControl) {
  if (!StyleServices().Enabled()) return;
  if (HookOf(AControl)) return;
  wchar_t LClassName[256];
  const int LLength = GetClassNameW(AControl, LClassName, 256);
  if (LLength <= 0) return;
  const std::wstring LClass(LClassName, static_cast<size_t>(LLength));
  for (const auto& [LRegistered, LHookClass] : Registry().Hooks) {
    if (!SameText(LRegistered, LClass)) continue;
    std::unique_ptr<TStyleHook> LHook = LHookClass(AControl);
    if (!SetWindowSubclass(AControl, &HookProc, CHookSubclassId, reinterpret_cast<DWORD_PTR>(LHook.get())))
      RaiseLastOSError(ERROR_INVALID_WINDOW_HANDLE);
    static_cast<void>(LHook.release());
    InvalidateRect(AControl, nullptr, TRUE);
    return;
  }
}

TStyleHook* TStyleManager::HookOf(HWND AControl) {
  DWORD_PTR LHook = 0;
  if (!GetWindowSubclass(AControl, &HookProc, CHookSubclassId, &LHook)) return nullptr;
  return reinterpret_cast<TStyleHook*>(LHook);
}

void TStyleManager::SetStyleServicesEnabled(bool AEnabled) { Registry().ServicesEnabled = AEnabled; }
