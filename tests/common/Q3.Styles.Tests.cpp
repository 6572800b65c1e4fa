// The style engine: registering and switching styles, what the active style
// answers and draws, hooks attached to controls by window class, and the
// progress bar painted by its hook.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PixelCanvas.h"
#include "Q3.Handles.h"
#include "Q3.StyleHooks.h"
#include "Q3.Styles.h"
#include "Q3.Windows.h"

namespace {

// The same numbers as in the progress sections of CTestSkin; change both together. They differ
// from each other and from the canvas's magenta, so a pixel's colour tells which part painted it.
constexpr COLORREF CFrameBorder = RGB(10, 20, 30), CFrameFill = RGB(200, 210, 220), CChunk = RGB(1, 130, 250),
                   CChunkVert = RGB(250, 130, 1);

// The gaps matter as much as the values: ButtonHot has no Border or Text, ButtonPressed no Text
// and ButtonDisabled no Border, which tests the fallback to Button. Panel is missing altogether,
// and Button has no font.
const std::string CTestSkin =
    "[Style]\n"
    "Name = Test.Engine\n"
    "[BalloonHint]\n"
    "Border = 118, 118, 118\n"
    "Gradient1 = 255, 255, 255\n"
    "Gradient2 = 0, 0, 0\n"
    "Text = default\n"
    "FontName = Tahoma\n"
    "FontHeight = 11\n"
    "FontBold = yes\n"
    "[ProgressBar]\n"
    "Border = 10, 20, 30\n"
    "Fill = 200, 210, 220\n"
    "[ProgressChunk]\n"
    "Fill = 1, 130, 250\n"
    "[ProgressChunkVert]\n"
    "Fill = 250, 130, 1\n"
    "[Button]\n"
    "Fill = 240, 240, 240\n"
    "Border = 100, 100, 100\n"
    "Text = 0, 0, 255\n"
    "[ButtonHot]\n"
    "Fill = 220, 235, 250\n"
    "[ButtonPressed]\n"
    "Fill = 200, 220, 245\n"
    "Border = 0, 80, 150\n"
    "[ButtonDisabled]\n"
    "Fill = 245, 245, 245\n"
    "Text = 160, 160, 160\n"
    "[Window]\n"
    "Fill = 250, 251, 252\n";

// Each test starts and ends with the default look and the services on.
class StyleEngine : public testing::Test {
protected:
  // The fixtures derived from this one inherit it, so it runs once for each of their suites and
  // registers the same skin again, which replaces the earlier definition.
  static void SetUpTestSuite() {
    // Registers the progress bar's window class, without which CreateWindowExW could not make the
    // bars below.
    INITCOMMONCONTROLSEX LControls{sizeof(LControls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&LControls);
    TStyleManager::LoadFromBytes(CTestSkin.data(), CTestSkin.size());
  }
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Style, services switch and high-contrast override belong to the whole process, not to the
  // fixture. Resetting them before and after a test keeps one that stops halfway from changing the
  // next.
  static void Reset() {
    SetHighContrastOverride(std::nullopt);
    TStyleManager::SetStyleServicesEnabled(true);
    ASSERT_TRUE(TStyleManager::TrySetStyle(L"Windows", false));
  }
  // ASSERT_TRUE needs a function that returns void. On failure it leaves just this helper; the
  // calling test is marked as failed but goes on.
  static void Activate() { ASSERT_TRUE(TStyleManager::TrySetStyle(L"Test.Engine", false)); }
};

TEST_F(StyleEngine, ARegisteredStyleBecomesActiveByItsNameInAnyCase) {
  EXPECT_EQ(L"Windows", StyleServices().Name());
  // The default look is a style with a name, yet it counts as neither enabled nor available.
  EXPECT_FALSE(StyleServices().Enabled());
  EXPECT_FALSE(StyleServices().Available());

  // The lookup ignores case, while Name() gives the spelling from the skin and not the one asked
  // for.
  EXPECT_TRUE(TStyleManager::TrySetStyle(L"TEST.engine", false));
  EXPECT_EQ(L"Test.Engine", StyleServices().Name());
  EXPECT_TRUE(StyleServices().Enabled());
  EXPECT_TRUE(StyleServices().Available());

  // Turning the services off keeps the chosen style and its name, but the style no longer answers
  // as enabled or available.
  TStyleManager::SetStyleServicesEnabled(false);
  EXPECT_EQ(L"Test.Engine", StyleServices().Name());
  EXPECT_FALSE(StyleServices().Enabled());
  EXPECT_FALSE(StyleServices().Available());
}

// A failed switch must not fall back to the default look, so the test starts from an active style;
// starting from "Windows" would hide such a fallback.
TEST_F(StyleEngine, AnUnknownNameLeavesTheLookAsItIs) {
  Activate();
  EXPECT_FALSE(TStyleManager::TrySetStyle(L"nope", false));
  EXPECT_EQ(L"Test.Engine", StyleServices().Name());
  EXPECT_TRUE(StyleServices().Enabled());
}

TEST_F(StyleEngine, TheActiveStyleAnswersTheColoursAndFontsItGives) {
  struct TCase {
    TStyleElement Element;
    TElementColor Color;
    bool Answered;
    // Expected when Answered is true; otherwise the value passed in has to survive.
    COLORREF Value;
  };
  // The balloon's text colour is "default" in the skin and counts as answered, with clDefault. Its
  // fill is not in the skin, so that question gets false.
  const TCase LCases[] = {
      {TStyleElement::seBalloonHint, TElementColor::ecBorderColor, true, RGB(118, 118, 118)},
      {TStyleElement::seBalloonHint, TElementColor::ecGradientColor1, true, RGB(255, 255, 255)},
      {TStyleElement::seBalloonHint, TElementColor::ecGradientColor2, true, RGB(0, 0, 0)},
      {TStyleElement::seBalloonHint, TElementColor::ecTextColor, true, clDefault},
      {TStyleElement::seBalloonHint, TElementColor::ecFillColor, false, 0},
      {TStyleElement::seProgressChunk, TElementColor::ecFillColor, true, CChunk},
      {TStyleElement::sePanel, TElementColor::ecTextColor, false, 0},
      {TStyleElement::seWindow, TElementColor::ecFillColor, true, RGB(250, 251, 252)},
  };
  // The pass without a style has to come first, since Activate() is not undone inside the loop.
  for (bool LActive : {false, true}) {
    if (LActive) Activate();
    for (const TCase& LCase : LCases) {
      // A marker that RGB cannot produce, as its top byte is not zero. If it is still there after
      // a refusal, the call left the output alone.
      COLORREF LValue = 0x12345678;
      EXPECT_EQ(LActive && LCase.Answered, StyleServices().GetElementColor(LCase.Element, LCase.Color, LValue))
          << static_cast<int>(LCase.Element) << "/" << static_cast<int>(LCase.Color);
      EXPECT_EQ(LActive && LCase.Answered ? LCase.Value : 0x12345678, LValue);
    }
  }
  TStyleFont LFont;
  // Relies on the loop's second pass having left the test style active.
  EXPECT_TRUE(StyleServices().GetElementFont(TStyleElement::seBalloonHint, LFont));
  EXPECT_EQ((TStyleFont{L"Tahoma", 11, true}), LFont);
  EXPECT_FALSE(StyleServices().GetElementFont(TStyleElement::seButton, LFont));
}

TEST_F(StyleEngine, RegistrationRefusesWhatIsNoStyleOfItsOwn) {
  // The first text is well formed and refused for its name alone, which is the default look's in
  // another case. The second has a good name and fails on its last line.
  const std::string LDefaultName = "[Style]\nName = windows\n", LBroken = "[Style]\nName = x\n[Panel]\nFill = red\n";
  EXPECT_THROW(TStyleManager::LoadFromBytes(LDefaultName.data(), LDefaultName.size()), EInvalidStyle);
  EXPECT_THROW(TStyleManager::LoadFromBytes(LBroken.data(), LBroken.size()), EInvalidStyle);
  EXPECT_THROW(TStyleManager::LoadFromResource(nullptr, L"NO_SUCH_SKIN"), EInvalidStyle);
  // The broken skin's name was read before the bad colour, so this shows that a refused skin
  // leaves nothing registered.
  EXPECT_FALSE(TStyleManager::TrySetStyle(L"x", false));
  EXPECT_FALSE(TStyleManager::TrySetStyle(L"q3Basic", false)) << "this program carries no skin";
}

TEST_F(StyleEngine, AStyleRegisteredAgainTakesTheNewerDefinitionEvenWhileActive) {
  // The two names differ in case alone, which makes the second text a new definition of the first
  // style. Other tests do not use this name, so leaving it registered does not disturb them.
  const std::string LFirst = "[Style]\nName = Test.Again\n[Panel]\nFill = 1, 1, 1\n",
                    LSecond = "[Style]\nName = test.again\n[Panel]\nFill = 2, 2, 2\n";
  EXPECT_EQ(L"Test.Again", TStyleManager::LoadFromBytes(LFirst.data(), LFirst.size()));
  ASSERT_TRUE(TStyleManager::TrySetStyle(L"Test.Again", false));
  EXPECT_EQ(L"test.again", TStyleManager::LoadFromBytes(LSecond.data(), LSecond.size()));
  COLORREF LFill = 0;
  // There is no TrySetStyle after the second load: the active style itself has to take the new
  // fill and the new spelling of its name.
  ASSERT_TRUE(StyleServices().GetElementColor(TStyleElement::sePanel, TElementColor::ecFillColor, LFill));
  EXPECT_EQ(RGB(2, 2, 2), LFill);
  EXPECT_EQ(L"test.again", StyleServices().Name());
}

TEST_F(StyleEngine, DrawElementPaintsGradientOrFillThenBorder) {
  // A fresh canvas is magenta, RGB(255, 0, 255), in all its 20 x 10 = 200 pixels, so any drawing
  // shows up as a change.
  TPixelCanvas LDefault(20, 10);
  StyleServices().DrawElement(LDefault.DC(), TStyleElement::seProgressBar, RECT{0, 0, 20, 10});
  EXPECT_EQ(std::vector<COLORREF>(200, RGB(255, 0, 255)), LDefault.Pixels()) << "the default look draws nothing";

  Activate();
  TPixelCanvas LBar(20, 10);
  // Right and bottom are exclusive, as usual for a RECT: {2, 2, 18, 8} covers x 2 to 17 and y 2 to
  // 7. That puts the far corner at (17, 7) and makes (18, 8) the first pixel outside.
  StyleServices().DrawElement(LBar.DC(), TStyleElement::seProgressBar, RECT{2, 2, 18, 8});
  EXPECT_EQ(RGB(255, 0, 255), LBar.Pixel(1, 1)) << "nothing outside the rectangle";
  for (POINT LBorder : {POINT{2, 2}, POINT{17, 2}, POINT{2, 7}, POINT{17, 7}, POINT{9, 2}, POINT{2, 5}})
    EXPECT_EQ(CFrameBorder, LBar.Pixel(LBorder.x, LBorder.y)) << LBorder.x << "," << LBorder.y;
  // These two pixels are the inner corners next to the border, so they also show that the border
  // is one pixel wide.
  EXPECT_EQ(CFrameFill, LBar.Pixel(3, 3));
  EXPECT_EQ(CFrameFill, LBar.Pixel(16, 6));
  EXPECT_EQ(RGB(255, 0, 255), LBar.Pixel(18, 8));

  // The tall shape makes the direction of the gradient visible. An even run from 255 to 0 over 40
  // rows drops about 6.4 a row, near 249 in row 1 and 13 in row 38; the limits 240 and 15 leave
  // room for rounding.
  TPixelCanvas LBalloon(10, 40);
  StyleServices().DrawElement(LBalloon.DC(), TStyleElement::seBalloonHint, RECT{0, 0, 10, 40});
  EXPECT_EQ(RGB(118, 118, 118), LBalloon.Pixel(0, 20));
  EXPECT_GT(GetGValue(LBalloon.Pixel(5, 1)), 240) << "light at the top";
  EXPECT_LT(GetGValue(LBalloon.Pixel(5, 38)), 15) << "dark at the bottom";
}

// ---------------------------------------------------------------------------
// Hooks

constexpr UINT WM_PROBE = WM_APP + 11;
// The hook is registered under another spelling, "q3.tests.HOOKED", so the tests also cover that
// class names are matched in any case.
constexpr wchar_t CHookedClass[] = L"Q3.Tests.Hooked";

// Kept outside the hooks so that the counts can still be read after a hook has gone with its
// window.
struct THookRecord {
  int Created = 0;
  int Destroyed = 0;
  std::vector<UINT> Messages;
} GHooks;

class TRecordingHook : public TStyleHook {
public:
  explicit TRecordingHook(HWND AControl) : TStyleHook(AControl) { ++GHooks.Created; }
  ~TRecordingHook() override { ++GHooks.Destroyed; }
  // The factory handed to RegisterStyleHook; HookControl leads to it when a window of the
  // registered class needs a hook.
  static std::unique_ptr<TStyleHook> Create(HWND AControl) { return std::make_unique<TRecordingHook>(AControl); }
  // Answers the probe itself and passes the rest to the base class, which is how the control still
  // gets its other messages.
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override {
    if (AMsg == WM_PROBE) {
      GHooks.Messages.push_back(AMsg);
      // A nonzero WPARAM asks for the failure. The message is recorded before the throw, so the
      // record holds failed probes as well.
      if (AWParam) throw EConvertError(L"thrown by the hook");
      return 42;
    }
    return TStyleHook::WndProc(AMsg, AWParam, ALParam);
  }
};

// The control's own answer is 7 and the hook's is 42, so the result of a probe tells which of the
// two handled it.
LRESULT CALLBACK PlainProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  return AMsg == WM_PROBE ? 7 : DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
}

// Returns an owner, so the window is destroyed when the test's variable goes out of scope. Several
// tests call this with the same class name, so registering the class has to stand repetition.
TScopedWindow PlainWindow(const wchar_t* AClass) {
  RegisterWindowClass(AClass, &PlainProc, nullptr);
  return TScopedWindow(
      CreateWindowExW(0, AClass, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, ModuleInstance(), nullptr));
}

std::vector<std::wstring> GErrors;

class StyleHooks : public StyleEngine {
protected:
  // The base class goes first so that the default look is in place. The records are then emptied,
  // because they are globals and still hold what the previous test left.
  void SetUp() override {
    StyleEngine::SetUp();
    GHooks = THookRecord();
    GErrors.clear();
    TStyleManager::RegisterStyleHook(L"q3.tests.HOOKED", &TRecordingHook::Create);
    // The lambda captures nothing and writes to the global GErrors.
    SetApplicationExceptionHandler([](void*, const Exception& E) { GErrors.push_back(E.Message()); });
  }
  void TearDown() override {
    // The handler is taken away before the base class resets the style.
    SetApplicationExceptionHandler(nullptr);
    StyleEngine::TearDown();
  }
};

TEST_F(StyleHooks, AControlOfARegisteredClassGetsOneHookWhileAStyleIsActive) {
  TScopedWindow LControl = PlainWindow(CHookedClass);
  TStyleManager::HookControl(LControl.Get());
  EXPECT_EQ(nullptr, TStyleManager::HookOf(LControl.Get())) << "the default look hooks nothing";
  // With no hook in the way the probe reaches PlainProc, which gives 7.
  EXPECT_EQ(7, SendMessageW(LControl.Get(), WM_PROBE, 0, 0));

  Activate();
  // The attempt made under the default look left no hook behind, so the control is offered again,
  // and twice, to show that a second call adds no second hook.
  TStyleManager::HookControl(LControl.Get());
  TStyleManager::HookControl(LControl.Get());
  EXPECT_EQ(1, GHooks.Created);
  ASSERT_NE(nullptr, TStyleManager::HookOf(LControl.Get()));
  EXPECT_EQ(LControl.Get(), TStyleManager::HookOf(LControl.Get())->Control());
  EXPECT_EQ(42, SendMessageW(LControl.Get(), WM_PROBE, 0, 0)) << "the hook sees the message first";
  EXPECT_EQ(std::vector<UINT>{WM_PROBE}, GHooks.Messages);
  EXPECT_EQ(L"", WindowText(LControl.Get()));
  // WM_SETTEXT is not handled by the recording hook, so the new text can arrive only if the base
  // class forwards the message.
  SetWindowTextW(LControl.Get(), L"passed on");
  EXPECT_EQ(L"passed on", WindowText(LControl.Get())) << "what the hook leaves reaches the control";

  // Destroying the window is all the cleanup there is: the test does not remove the hook, and its
  // destructor has to have run by the next line.
  LControl.Reset();
  EXPECT_EQ(1, GHooks.Destroyed) << "the hook goes with its window";
}

TEST_F(StyleHooks, AControlOfAnotherClassGetsNone) {
  Activate();
  TScopedWindow LOther = PlainWindow(L"Q3.Tests.NotHooked");
  TStyleManager::HookControl(LOther.Get());
  EXPECT_EQ(nullptr, TStyleManager::HookOf(LOther.Get()));
  // Created is checked besides HookOf, so a hook that was built and then dropped would show too.
  EXPECT_EQ(0, GHooks.Created);
}

TEST_F(StyleHooks, AnErrorOfAHookGoesToTheExceptionEvent) {
  Activate();
  TScopedWindow LControl = PlainWindow(CHookedClass);
  TStyleManager::HookControl(LControl.Get());
  // WPARAM 1 makes the hook throw. The exception must not leave the window procedure and unwind
  // through the system's message call, so the sender gets 0 and the handler gets the error.
  EXPECT_EQ(0, SendMessageW(LControl.Get(), WM_PROBE, 1, 0));
  EXPECT_EQ(std::vector<std::wstring>{L"thrown by the hook"}, GErrors);
  EXPECT_EQ(42, SendMessageW(LControl.Get(), WM_PROBE, 0, 0)) << "the hook goes on";
}

// ---------------------------------------------------------------------------
// The progress bar's hook

struct TBarCase {
  const char* Name;
  // Progress bar style bits added to the child window's; PBS_VERTICAL also swaps the bar's width
  // and height.
  DWORD Style;
  // Counted in the range 0 to 50 that the test sets.
  int Position;
  // The part done inside the 1-pixel frame of a 102 x 12 bar: 100 x 10 inside.
  RECT Done;
};

void PrintTo(const TBarCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

// Takes the parameter through WithParamInterface because StyleEngine already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class ProgressBarHook : public StyleEngine, public testing::WithParamInterface<TBarCase> {};

TEST_P(ProgressBarHook, PaintsFrameAndThePartDoneInTheStylesColours) {
  const TBarCase& LCase = GetParam();
  const bool LVertical = (LCase.Style & PBS_VERTICAL) != 0;
  // A frame of one pixel leaves 100 x 10 inside, or 10 x 100 when vertical.
  const int LWidth = LVertical ? 12 : 102, LHeight = LVertical ? 102 : 12;
  TStyleManager::RegisterStyleHook(PROGRESS_CLASSW, &TProgressBarStyleHook::Create);
  TScopedWindow LParent(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr));
  TScopedWindow LBar(CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | LCase.Style, 0, 0, LWidth,
                                     LHeight, LParent.Get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(LBar);
  // Fifty steps over 100 inner pixels make two pixels a step, so the expected rectangles come out
  // whole.
  SendMessageW(LBar.Get(), PBM_SETRANGE32, 0, 50);
  SendMessageW(LBar.Get(), PBM_SETPOS, LCase.Position, 0);
  Activate();
  // The hook is attached after the range and position were set, so it cannot have seen those
  // messages and has to get the values from the control.
  TStyleManager::HookControl(LBar.Get());
  ASSERT_NE(nullptr, TStyleManager::HookOf(LBar.Get()));

  TPixelCanvas LCanvas(LWidth, LHeight);
  // Has the bar paint into the canvas, so the test does not depend on anything being visible on
  // the screen.
  SendMessageW(LBar.Get(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(LCanvas.DC()), PRF_CLIENT);
  const COLORREF LChunk = LVertical ? CChunkVert : CChunk;
  // Compares all 102 x 12 = 1224 pixels, so one left magenta fails as well. ASSERT_EQ stops at the
  // first wrong pixel instead of reporting each of them.
  for (int LY = 0; LY < LHeight; ++LY) {
    for (int LX = 0; LX < LWidth; ++LX) {
      const bool LBorder = LX == 0 || LY == 0 || LX == LWidth - 1 || LY == LHeight - 1;
      const bool LDone = LX >= LCase.Done.left && LX < LCase.Done.right && LY >= LCase.Done.top && LY < LCase.Done.bottom;
      // The border is decided first; an inner pixel then belongs to the part done or to the
      // background fill.
      ASSERT_EQ(LBorder ? CFrameBorder : LDone ? LChunk : CFrameFill, LCanvas.Pixel(LX, LY)) << LX << "," << LY;
    }
  }

  // The hook stays attached here. It has to notice on the next paint that the services are off and
  // leave the drawing to the control.
  TStyleManager::SetStyleServicesEnabled(false);
  TPixelCanvas LOwn(LWidth, LHeight);
  SendMessageW(LBar.Get(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(LOwn.DC()), PRF_CLIENT);
  EXPECT_NE(CFrameBorder, LOwn.Pixel(0, 0)) << "without the services the control paints itself";
}

// Position 20 gives 40 pixels, x 1 to 40, hence right = 41. The vertical bar at 10 gives 20 pixels
// counted up from the inner bottom at 101, hence top = 81. An empty RECT contains no pixel, so the
// marquee bar, though set to 20, has to show just frame and fill.
INSTANTIATE_TEST_SUITE_P(
    StyleEngine, ProgressBarHook,
    testing::Values(TBarCase{"Empty", 0, 0, RECT{}}, TBarCase{"Part", 0, 20, RECT{1, 1, 41, 11}},
                    TBarCase{"Full", 0, 50, RECT{1, 1, 101, 11}},
                    TBarCase{"VerticalFromTheBottom", PBS_VERTICAL, 10, RECT{1, 81, 11, 101}},
                    TBarCase{"MarqueeHasNoPosition", PBS_MARQUEE, 20, RECT{}}),
    [](const testing::TestParamInfo<TBarCase>& AInfo) { return std::string(AInfo.param.Name); });

// ---------------------------------------------------------------------------
// The push button's hook

std::vector<WPARAM> GCommands;

// A button reports a click to its parent as WM_COMMAND, with its id in the low word of WPARAM and
// the notification code in the high word; the whole value is kept.
LRESULT CALLBACK CommandRecorder(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  if (AMsg == WM_COMMAND) GCommands.push_back(AWParam);
  return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
}

struct TButtonCase {
  const char* Name;
  // Brings the button into the state under test. It is a plain function pointer, so the lambdas
  // given for it cannot capture anything.
  void (*SetState)(HWND AButton);
  // What the state has to show, including colours it takes over from the normal button.
  COLORREF Face, Border, Text;
};

void PrintTo(const TButtonCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

class ButtonHook : public StyleEngine, public testing::WithParamInterface<TButtonCase> {
protected:
  void SetUp() override {
    StyleEngine::SetUp();
    GCommands.clear();
    TStyleManager::RegisterStyleHook(WC_BUTTONW, &TButtonStyleHook::Create);
    RegisterWindowClass(L"Q3.Tests.ButtonParent", &CommandRecorder, nullptr);
    FParent.Reset(CreateWindowExW(0, L"Q3.Tests.ButtonParent", L"", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr,
                                  ModuleInstance(), nullptr));
  }
  // The bare handle owns nothing: the button is a child and is destroyed together with FParent.
  HWND AddButton(DWORD AStyle, const wchar_t* AText) {
    // For a child window the menu argument carries the control's id. The 77 is what comes back in
    // WM_COMMAND.
    return CreateWindowExW(0, WC_BUTTONW, AText, WS_CHILD | WS_VISIBLE | AStyle, 0, 0, 120, 30, FParent.Get(),
                           reinterpret_cast<HMENU>(INT_PTR{77}), nullptr, nullptr);
  }
  // Destroyed with the fixture, which is after TearDown, so hooked buttons are still alive when
  // the default look is put back.
  TScopedWindow FParent;
};

// The pixels of AColor in the canvas.
int CountOf(const TPixelCanvas& ACanvas, COLORREF AColor) {
  int LCount = 0;
  // The comparison is made first and adds 1 or 0. Only exact matches count, so the blended edge
  // pixels of smoothed text are left out.
  for (COLORREF LPixel : ACanvas.Pixels()) LCount += LPixel == AColor;
  return LCount;
}

TEST_P(ButtonHook, PaintsTheStatesFaceBorderAndTextAndLeavesTheRestToTheButton) {
  const TButtonCase& LCase = GetParam();
  const HWND LButton = AddButton(BS_PUSHBUTTON, L"&Proceed");
  Activate();
  TStyleManager::HookControl(LButton);
  ASSERT_NE(nullptr, TStyleManager::HookOf(LButton));
  // Comes after the hook is attached because the hot state is brought about by a mouse message,
  // which a later hook would have missed.
  LCase.SetState(LButton);

  TPixelCanvas LCanvas(120, 30);
  SendMessageW(LButton, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(LCanvas.DC()), PRF_CLIENT);
  EXPECT_EQ(LCase.Border, LCanvas.Pixel(0, 0));
  EXPECT_EQ(LCase.Border, LCanvas.Pixel(119, 29));
  // Just inside the frame and far from the centred text, so this pixel shows the plain face.
  EXPECT_EQ(LCase.Face, LCanvas.Pixel(2, 2));
  EXPECT_GT(CountOf(LCanvas, LCase.Text), 20) << "the text in the state's colour";
  EXPECT_EQ(0, CountOf(LCanvas, RGB(255, 0, 255))) << "every pixel painted";

  EXPECT_EQ(L"&Proceed", WindowText(LButton));
  // The Disabled case would otherwise ignore the click; for the other cases this changes nothing.
  EnableWindow(LButton, TRUE);
  SendMessageW(LButton, BM_CLICK, 0, 0);
  // Comparing the whole list also catches a click that is reported twice.
  EXPECT_EQ(std::vector<WPARAM>{MAKEWPARAM(77, BN_CLICKED)}, GCommands) << "BM_CLICK still clicks";
}

// Pressed gives its own face and border but takes the normal text, 0, 0, 255. Disabled gives face
// and text but takes the normal border, 100, 100, 100.
INSTANTIATE_TEST_SUITE_P(
    StyleEngine, ButtonHook,
    testing::Values(
        TButtonCase{"Normal", [](HWND) {}, RGB(240, 240, 240), RGB(100, 100, 100), RGB(0, 0, 255)},
        // A state that gives no border or text takes the normal button's.
        TButtonCase{"Hot", [](HWND AButton) { SendMessageW(AButton, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5)); },
                    RGB(220, 235, 250), RGB(100, 100, 100), RGB(0, 0, 255)},
        TButtonCase{"Pressed", [](HWND AButton) { SendMessageW(AButton, BM_SETSTATE, TRUE, 0); }, RGB(200, 220, 245),
                    RGB(0, 80, 150), RGB(0, 0, 255)},
        TButtonCase{"Disabled", [](HWND AButton) { EnableWindow(AButton, FALSE); }, RGB(245, 245, 245),
                    RGB(100, 100, 100), RGB(160, 160, 160)}),
    [](const testing::TestParamInfo<TButtonCase>& AInfo) { return std::string(AInfo.param.Name); });

// A high-contrast user needs the system's drawing: while it is on, the
// active style answers nothing, buttons paint themselves and bars take the
// system's colours; once it is off they are the style's again, with no new
// hook.
TEST_F(ButtonHook, HighContrastMakesTheStyleStepAsideAndComeBack) {
  TStyleManager::RegisterStyleHook(PROGRESS_CLASSW, &TProgressBarStyleHook::Create);
  const HWND LButton = AddButton(BS_PUSHBUTTON, L"Proceed");
  TScopedWindow LBar(CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 40, 102, 12, FParent.Get(),
                                     nullptr, nullptr, nullptr));
  Activate();
  TStyleManager::HookControl(LButton);
  TStyleManager::HookControl(LBar.Get());
  const auto Paint = [](HWND AControl, TPixelCanvas& ACanvas) {
    SendMessageW(AControl, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(ACanvas.DC()), PRF_CLIENT);
  };
  // High contrast goes on first and off second, with the same two hooks throughout, so the second
  // pass proves that the style comes back without hooking again.
  for (bool LHighContrast : {true, false}) {
    SCOPED_TRACE(LHighContrast ? "high contrast on" : "high contrast off");
    SetHighContrastOverride(LHighContrast);
    EXPECT_TRUE(StyleServices().Enabled()) << "the style stays the active one";
    // This is where Enabled and Available part: the first says that a style is chosen, the second
    // that it may be used for drawing now.
    EXPECT_EQ(!LHighContrast, StyleServices().Available());
    TPixelCanvas LButtonCanvas(120, 30), LBarCanvas(102, 12);
    Paint(LButton, LButtonCanvas);
    Paint(LBar.Get(), LBarCanvas);
    EXPECT_EQ(!LHighContrast, CountOf(LButtonCanvas, RGB(100, 100, 100)) > 0) << "the style's button border";
    EXPECT_EQ(!LHighContrast, CountOf(LButtonCanvas, RGB(240, 240, 240)) > 0) << "the style's button face";
    EXPECT_EQ(!LHighContrast, CountOf(LBarCanvas, CFrameFill) > 0) << "the style's bar";
    if (LHighContrast) {
      EXPECT_GT(CountOf(LButtonCanvas, GetSysColor(COLOR_BTNFACE)), 100) << "the system's button face";
      // Row 0 is the bar's frame and row 6 its inside. No position was set, so x = 50 lies in the
      // part not done and shows the background.
      EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), LBarCanvas.Pixel(50, 0)) << "the bar's frame in system colours";
      EXPECT_EQ(GetSysColor(COLOR_WINDOW), LBarCanvas.Pixel(50, 6));
    }
  }
}

TEST_F(ButtonHook, ACheckBoxPaintsItself) {
  // A check box has the same window class as a push button, so the class registration applies to
  // it as well and the button's style bits have to make the difference.
  const HWND LBox = AddButton(BS_AUTOCHECKBOX, L"");
  Activate();
  TStyleManager::HookControl(LBox);
  TPixelCanvas LCanvas(120, 30);
  SendMessageW(LBox, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(LCanvas.DC()), PRF_CLIENT);
  // Neither the style's button face nor its button border may appear in the picture.
  EXPECT_EQ(0, CountOf(LCanvas, RGB(240, 240, 240)));
  EXPECT_EQ(0, CountOf(LCanvas, RGB(100, 100, 100)));
}

}  // namespace
