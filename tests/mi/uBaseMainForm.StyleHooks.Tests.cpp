// The marquee painter: the chunk's steps over a cycle, its timer, comctl32's
// own animation kept off, and a normal bar painted as the base hook paints it.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "PixelCanvas.h"
#include "Q3.Classes.h"
#include "Q3.Handles.h"
#include "Q3.Styles.h"
#include "uBaseMainForm.StyleHooks.h"

namespace {

constexpr COLORREF CFrameFill = RGB(200, 210, 220), CChunk = RGB(1, 130, 250), CChunkVert = RGB(250, 130, 1);

const std::string CTestSkin =
    "[Style]\n"
    "Name = Test.Marquee\n"
    "[ProgressBar]\n"
    "Border = 10, 20, 30\n"
    "Fill = 200, 210, 220\n"
    "[ProgressChunk]\n"
    "Fill = 1, 130, 250\n"
    "[ProgressChunkVert]\n"
    "Fill = 250, 130, 1\n";

struct TGeometryCase {
  int Length;
  TMarqueeGeometry Expected;
};

void PrintTo(const TGeometryCase& ACase, std::ostream* AStream) { *AStream << ACase.Length << " px"; }

class MarqueeGeometryTest : public testing::TestWithParam<TGeometryCase> {};

// A progress bar on a hidden parent, and the style active, for one test.
class MarqueeHook : public testing::Test {
protected:
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX LControls{sizeof(LControls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&LControls);
    TStyleManager::LoadFromBytes(CTestSkin.data(), CTestSkin.size());
    TStyleManager::RegisterStyleHook(PROGRESS_CLASSW, &TProgressBarStyleHookMarquee::Create);
  }
  void SetUp() override {
    ASSERT_TRUE(TStyleManager::TrySetStyle(L"Test.Marquee", false));
    FParent.Reset(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 700, 700, nullptr, nullptr, nullptr, nullptr));
  }
  void TearDown() override {
    SetHighContrastOverride(std::nullopt);
    ASSERT_TRUE(TStyleManager::TrySetStyle(L"Windows", false));
  }

  HWND AddBar(DWORD AStyle, int AWidth, int AHeight) {
    FBars.emplace_back(CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | AStyle, 0, 0, AWidth, AHeight,
                                       FParent.Get(), nullptr, nullptr, nullptr));
    return FBars.back().Get();
  }
  // The hook the engine attaches to ABar.
  static TProgressBarStyleHookMarquee& Hooked(HWND ABar) {
    TStyleManager::HookControl(ABar);
    auto* LHook = dynamic_cast<TProgressBarStyleHookMarquee*>(TStyleManager::HookOf(ABar));
    if (!LHook) throw Exception(L"the bar has no marquee hook");
    return *LHook;
  }

  TScopedWindow FParent;
  std::vector<TScopedWindow> FBars;
};

// The columns of row AY that show AColor, as [first, last + 1); {0, 0} for none.
std::pair<int, int> Span(const TPixelCanvas& ACanvas, int AY, COLORREF AColor) {
  int LFirst = -1, LEnd = 0;
  for (int LX = 0; LX < ACanvas.Width(); ++LX) {
    if (ACanvas.Pixel(LX, AY) != AColor) continue;
    if (LFirst < 0) LFirst = LX;
    LEnd = LX + 1;
  }
  return LFirst < 0 ? std::pair(0, 0) : std::pair(LFirst, LEnd);
}

// Counts the WM_TIMER messages of a window by id, into the map given as data.
LRESULT CALLBACK CountTimers(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam, UINT_PTR, DWORD_PTR AData) {
  if (AMsg == WM_TIMER) ++(*reinterpret_cast<std::map<UINT_PTR, int>*>(AData))[AWParam];
  return DefSubclassProc(AWnd, AMsg, AWParam, ALParam);
}

}  // namespace

TEST_P(MarqueeGeometryTest, StepCountAndBackFollowTheLength) {
  const TMarqueeGeometry LGeometry = MarqueeGeometry(GetParam().Length);
  EXPECT_EQ(GetParam().Expected.Step, LGeometry.Step);
  EXPECT_EQ(GetParam().Expected.Count, LGeometry.Count);
  EXPECT_EQ(GetParam().Expected.Back, LGeometry.Back);
}

INSTANTIATE_TEST_SUITE_P(
    Marquee, MarqueeGeometryTest,
    testing::Values(TGeometryCase{630, {12, 6, 60}}, TGeometryCase{600, {12, 6, 60}}, TGeometryCase{649, {12, 6, 60}},
                    TGeometryCase{650, {13, 6, 65}}, TGeometryCase{200, {4, 20, 76}}, TGeometryCase{50, {1, 80, 79}},
                    // Shorter than 50: one pixel a tick instead of standing still.
                    TGeometryCase{49, {1, 80, 79}}, TGeometryCase{0, {1, 80, 79}},
                    TGeometryCase{2000, {40, 2, 40}}, TGeometryCase{2050, {41, 1, 0}},
                    TGeometryCase{4050, {81, 0, 0}}));

TEST_F(MarqueeHook, ABarOf630PixelsCyclesIn56StepsOf12Pixels) {
  // The frame's border leaves 630 pixels of bar.
  const HWND LBar = AddBar(PBS_MARQUEE, 632, 10);
  TProgressBarStyleHookMarquee& LHook = Hooked(LBar);
  for (int LCycle = 0; LCycle < 2; ++LCycle) {
    for (int LStep = 0; LStep < 56; ++LStep) {
      ASSERT_EQ(LStep, LHook.Step());
      TPixelCanvas LCanvas(632, 10);
      LHook.Paint(LCanvas.DC());
      const int LLeft = LStep * 12 - 60;
      const std::pair<int, int> LExpected(std::max(LLeft, 0), std::min(LLeft + 80, 632));
      ASSERT_EQ(LExpected, Span(LCanvas, 5, CChunk)) << "step " << LStep;
      EXPECT_EQ(LExpected, Span(LCanvas, 1, CChunk)) << "the chunk spans the bar's height";
      EXPECT_EQ(RGB(10, 20, 30), LCanvas.Pixel(300, 0)) << "the frame's top border stays";
    }
  }
  EXPECT_EQ(0, LHook.Step());
}

// Only the wizard's kind of marquee bar, a horizontal one, is animated here.
TEST_F(MarqueeHook, AVerticalMarqueeBarIsPaintedAsTheBaseHookPaintsIt) {
  const HWND LBar = AddBar(PBS_MARQUEE | PBS_VERTICAL, 10, 302);
  TProgressBarStyleHook LBase(LBar);
  TProgressBarStyleHookMarquee LMarquee(LBar);
  TPixelCanvas LByBase(10, 302), LByMarquee(10, 302);
  LBase.Paint(LByBase.DC());
  LMarquee.Paint(LByMarquee.DC());
  EXPECT_EQ(LByBase.Pixels(), LByMarquee.Pixels());
  EXPECT_EQ(0, LMarquee.Step());
  EXPECT_FALSE(LMarquee.TimerEnabled());
}

TEST_F(MarqueeHook, TheTimerRunsOnlyFromAMarqueeBarAndStopsForGoodOnceTheBarIsHidden) {
  EXPECT_FALSE(Hooked(AddBar(0, 200, 10)).TimerEnabled()) << "a normal bar has no timer";

  const HWND LBar = AddBar(PBS_MARQUEE, 200, 10);
  TProgressBarStyleHookMarquee& LHook = Hooked(LBar);
  ASSERT_TRUE(LHook.TimerEnabled());
  LHook.TimerTick();
  LHook.TimerTick();
  EXPECT_EQ(2, LHook.Step()) << "each tick paints one step";

  ShowWindow(LBar, SW_HIDE);
  LHook.TimerTick();
  EXPECT_FALSE(LHook.TimerEnabled());
  EXPECT_EQ(2, LHook.Step());

  ShowWindow(LBar, SW_SHOWNA);
  EXPECT_FALSE(LHook.TimerEnabled()) << "the timer stays off";
  EXPECT_EQ(2, LHook.Step());
  TPixelCanvas LCanvas(200, 10);
  SendMessageW(LBar, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(LCanvas.DC()), PRF_CLIENT);
  EXPECT_EQ(3, LHook.Step()) << "from now on only a repaint moves the chunk";
}

TEST_F(MarqueeHook, OnlyTheHooksTimerAnimatesTheBar) {
  const HWND LBar = AddBar(PBS_MARQUEE, 200, 10);
  SendMessageW(LBar, PBM_SETMARQUEE, TRUE, 30);
  TProgressBarStyleHookMarquee& LHook = Hooked(LBar);
  SendMessageW(LBar, PBM_SETMARQUEE, TRUE, 30);
  std::map<UINT_PTR, int> LTicks;
  SetWindowSubclass(LBar, &CountTimers, 7, reinterpret_cast<DWORD_PTR>(&LTicks));
  // Three ticks of the hook's 100 ms timer: comctl32's 30 ms one would have
  // ticked on the bar several times meanwhile.
  TScopedKernelHandle LNever(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  for (DWORD LStart = GetTickCount(); LHook.Step() < 3 && GetTickCount() - LStart < 10000;)
    WaitDispatching(LNever.Get(), 50);
  RemoveWindowSubclass(LBar, &CountTimers, 7);
  EXPECT_GE(LHook.Step(), 3) << "the hook's timer moves the chunk";
  EXPECT_EQ(0u, LTicks.size()) << "comctl32's own animation stays off";
  EXPECT_NE(0, GetWindowLongPtrW(LBar, GWL_STYLE) & PBS_MARQUEE) << "the bar keeps its marquee style";
}

// Under high contrast the chunk goes on moving with the hook's timer, in the
// system's highlight on the system's window colour, whatever visual theme
// the system would draw comctl32's bar with.
TEST_F(MarqueeHook, UnderHighContrastTheChunkMovesInTheSystemsHighlight) {
  const HWND LBar = AddBar(PBS_MARQUEE, 200, 10);
  TProgressBarStyleHookMarquee& LHook = Hooked(LBar);
  SetHighContrastOverride(true);
  LHook.TimerTick();
  EXPECT_TRUE(LHook.TimerEnabled());
  SendMessageW(LBar, PBM_SETMARQUEE, TRUE, 30);
  std::map<UINT_PTR, int> LTicks;
  SetWindowSubclass(LBar, &CountTimers, 7, reinterpret_cast<DWORD_PTR>(&LTicks));
  TScopedKernelHandle LNever(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  for (DWORD LStart = GetTickCount(); LHook.Step() < 4 && GetTickCount() - LStart < 10000;)
    WaitDispatching(LNever.Get(), 50);
  RemoveWindowSubclass(LBar, &CountTimers, 7);
  EXPECT_EQ(0u, LTicks.size()) << "comctl32's own animation stays off";

  TPixelCanvas LCanvas(200, 10);
  const int LStep = LHook.Step();
  LHook.Paint(LCanvas.DC());
  const TMarqueeGeometry LGeometry = MarqueeGeometry(198);
  const int LLeft = LStep * LGeometry.Step - LGeometry.Back;
  EXPECT_EQ(std::pair(std::max(LLeft, 0), std::min(LLeft + 80, 200)),
            Span(LCanvas, 5, GetSysColor(COLOR_HIGHLIGHT)));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), LCanvas.Pixel(190, 5)) << "the rest of the bar";
  EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), LCanvas.Pixel(195, 0)) << "the frame's border";
  const std::vector<COLORREF> LPixels = LCanvas.Pixels();
  EXPECT_EQ(0, std::count(LPixels.begin(), LPixels.end(), CChunk)) << "nothing of the skin";
}

TEST_F(MarqueeHook, ANormalBarIsPaintedExactlyAsTheBaseHookPaintsIt) {
  for (DWORD LStyle : {DWORD{0}, DWORD{PBS_VERTICAL}}) {
    const bool LVertical = LStyle != 0;
    const int LWidth = LVertical ? 10 : 634, LHeight = LVertical ? 300 : 10;
    const HWND LBar = AddBar(LStyle, LWidth, LHeight);
    SendMessageW(LBar, PBM_SETRANGE32, 0, 1000);
    SendMessageW(LBar, PBM_SETPOS, 370, 0);
    TProgressBarStyleHook LBase(LBar);
    TProgressBarStyleHookMarquee LMarquee(LBar);
    TPixelCanvas LByBase(LWidth, LHeight), LByMarquee(LWidth, LHeight);
    LBase.Paint(LByBase.DC());
    LMarquee.Paint(LByMarquee.DC());
    EXPECT_EQ(LByBase.Pixels(), LByMarquee.Pixels()) << (LVertical ? "vertical" : "horizontal");
    const POINT LDone = LVertical ? POINT{5, LHeight - 2} : POINT{2, 5}, LRest = LVertical ? POINT{5, 2} : POINT{LWidth - 2, 5};
    EXPECT_EQ(LVertical ? CChunkVert : CChunk, LByMarquee.Pixel(LDone.x, LDone.y)) << "the part done shows";
    EXPECT_EQ(CFrameFill, LByMarquee.Pixel(LRest.x, LRest.y)) << "the rest is the frame's";
    EXPECT_EQ(0, LMarquee.Step());
    EXPECT_FALSE(LMarquee.TimerEnabled());
  }
}
