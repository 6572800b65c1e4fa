// The consent balloon: its painting, read back pixel by pixel from a memory
// canvas, and where it goes beside its control.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "PixelCanvas.h"
#include "Q3.Classes.h"
#include "Q3.Dpi.h"
#include "Q3.Handles.h"
#include "Q3.Styles.h"
#include "uBaseMainForm.Balloon.h"

// Rectangles compare and print by their edges; found through the type's own
// (global) namespace.
static bool operator==(const RECT& A, const RECT& B) {
  return A.left == B.left && A.top == B.top && A.right == B.right && A.bottom == B.bottom;
}
static void PrintTo(const RECT& ARect, std::ostream* AStream) {
  *AStream << "{" << ARect.left << ", " << ARect.top << ", " << ARect.right << ", " << ARect.bottom << "}";
}

namespace {

constexpr COLORREF CGreen = RGB(0, 255, 0);
constexpr COLORREF CUnpainted = RGB(255, 0, 255);
// The colours of the test skins.
constexpr COLORREF CStyleBorder = RGB(200, 0, 0);
constexpr COLORREF CStyleTop = RGB(0, 0, 200);
constexpr COLORREF CStyleBottom = RGB(0, 200, 200);
constexpr COLORREF CStyleText = RGB(255, 255, 0);

constexpr char CStyledSkin[] =
    "[Style]\nName = BalloonStyled\n"
    "[BalloonHint]\nBorder = 200, 0, 0\nGradient1 = 0, 0, 200\nGradient2 = #00C8C8\nText = 255, 255, 0\n";
// Answers its default for two colours and nothing for a third.
constexpr char CPartialSkin[] =
    "[Style]\nName = BalloonPartial\n"
    "[BalloonHint]\nBorder = default\nGradient1 = 0, 0, 200\nText = default\n";

int ChannelDistance(COLORREF A, COLORREF B) {
  return std::max({std::abs(GetRValue(A) - GetRValue(B)), std::abs(GetGValue(A) - GetGValue(B)),
                   std::abs(GetBValue(A) - GetBValue(B))});
}

// The colour a vertical gradient from ATop to ABottom over AHeight rows has in
// row AY.
COLORREF GradientAt(COLORREF ATop, COLORREF ABottom, int AY, int AHeight) {
  auto Channel = [&](BYTE AFrom, BYTE ATo) { return static_cast<BYTE>(AFrom + (ATo - AFrom) * AY / AHeight); };
  return RGB(Channel(GetRValue(ATop), GetRValue(ABottom)), Channel(GetGValue(ATop), GetGValue(ABottom)),
             Channel(GetBValue(ATop), GetBValue(ABottom)));
}

// A memory canvas, all CUnpainted at first, that finds the painted runs and
// the ink of text.
class TCanvas : public TPixelCanvas {
public:
  TCanvas(int AWidth, int AHeight) : TPixelCanvas(AWidth, AHeight, CUnpainted) {}

  RECT Client() const { return {0, 0, Width(), Height()}; }
  // The pixels of row AY from AFrom on that are not green: the first one and
  // how many follow it without a gap (0 when there is none).
  std::pair<int, int> PaintedRun(int AY, int AFrom = 0) const {
    int LStart = AFrom;
    while (LStart < Width() && Pixel(LStart, AY) == CGreen) ++LStart;
    int LEnd = LStart;
    while (LEnd < Width() && Pixel(LEnd, AY) != CGreen) ++LEnd;
    return {LStart, LEnd - LStart};
  }
  // The bounding rectangle of the text in AArea: the pixels that stand out
  // from a gradient of ATop to ABottom over the canvas's height; empty when
  // there are none.
  RECT Ink(const RECT& AArea, COLORREF ATop, COLORREF ABottom) const {
    RECT LInk{Width(), Height(), 0, 0};
    for (int LY = AArea.top; LY < AArea.bottom; ++LY)
      for (int LX = AArea.left; LX < AArea.right; ++LX) {
        if (ChannelDistance(Pixel(LX, LY), GradientAt(ATop, ABottom, LY, Height())) < 60) continue;
        LInk = {std::min<LONG>(LInk.left, LX), std::min<LONG>(LInk.top, LY), std::max<LONG>(LInk.right, LX + 1),
                std::max<LONG>(LInk.bottom, LY + 1)};
      }
    return LInk;
  }
};

double CentreX(const RECT& ARect) { return (ARect.left + ARect.right) / 2.0; }

// Where the ink of AText in AFont lands when its line, measured as one line,
// is centred in AArea. Fonts put their ink inside the measured line in their
// own way (under Wine the ink is narrower than the measure), so the line is
// drawn once at the origin of a canvas of its own to see where.
RECT CentredLineInk(HFONT AFont, const std::wstring& AText, const RECT& AArea) {
  TCanvas LCanvas(600, 80);
  SelectObject(LCanvas.DC(), AFont);
  SetBkMode(LCanvas.DC(), TRANSPARENT);
  SetTextColor(LCanvas.DC(), RGB(0, 0, 0));
  RECT LLine{};
  DrawTextW(LCanvas.DC(), AText.c_str(), -1, &LLine, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  DrawTextW(LCanvas.DC(), AText.c_str(), -1, &LLine, DT_SINGLELINE | DT_NOPREFIX);
  RECT LInk = LCanvas.Ink(LCanvas.Client(), CUnpainted, CUnpainted);
  OffsetRect(&LInk, AArea.left + (AArea.right - AArea.left - LLine.right) / 2,
             AArea.top + (AArea.bottom - AArea.top - LLine.bottom) / 2);
  return LInk;
}

TScopedGdiObject TahomaFont(int ADpi, int AWeight) {
  return TScopedGdiObject(CreateFontW(-ScaleForDpi(11, ADpi), 0, 0, 0, AWeight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                      DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
}

// The colours of a hint that no style draws: the system's of tooltips, read
// when a test runs (the prefix's colour scheme decides them).
struct TSystemHintColors {
  COLORREF Border = GetSysColor(COLOR_WINDOWFRAME);
  COLORREF Body = GetSysColor(COLOR_INFOBK);
  COLORREF Text = GetSysColor(COLOR_INFOTEXT);
};

// Paints a TQ3BalloonHint on memory canvases under a style chosen by the test;
// the default look and the services come back after each test.
class BalloonPaint : public testing::Test {
protected:
  static void SetUpTestSuite() {
    TStyleManager::LoadFromBytes(CStyledSkin, sizeof(CStyledSkin) - 1);
    TStyleManager::LoadFromBytes(CPartialSkin, sizeof(CPartialSkin) - 1);
  }
  void SetUp() override { UseStyle(L"BalloonStyled", true); }
  void TearDown() override {
    UseStyle(L"Windows", true);
    SetHighContrastOverride(std::nullopt);
  }

  static void UseStyle(const wchar_t* AName, bool AServicesEnabled) {
    ASSERT_TRUE(TStyleManager::TrySetStyle(AName, false));
    TStyleManager::SetStyleServicesEnabled(AServicesEnabled);
  }

  THintWindow Window(const TCanvas& ACanvas, bool APopAbove, const std::wstring& ATitle,
                     const std::wstring& ADescription, int ADpi = 96) {
    FFont = TahomaFont(ADpi, FW_NORMAL);
    FBold = TahomaFont(ADpi, FW_BOLD);
    THintWindow LWindow;
    LWindow.Canvas = ACanvas.DC();
    LWindow.ClientRect = ACanvas.Client();
    LWindow.PopAbove = APopAbove;
    LWindow.Title = ATitle;
    LWindow.Description = ADescription;
    LWindow.Font = static_cast<HFONT>(FFont.Get());
    LWindow.TitleFont = static_cast<HFONT>(FBold.Get());
    LWindow.Dpi = ADpi;
    return LWindow;
  }

  TQ3BalloonHint FHint;
  TScopedGdiObject FFont, FBold;
};

struct TShapeCase {
  bool PopAbove;
  int Dpi;
};

void PrintTo(const TShapeCase& ACase, std::ostream* AStream) {
  *AStream << (ACase.PopAbove ? "above" : "below") << " at " << ACase.Dpi << " dpi";
}

class BalloonShape : public BalloonPaint, public testing::WithParamInterface<TShapeCase> {};

}  // namespace

TEST_P(BalloonShape, TailBodyFrameAndTransparentKey) {
  const auto [LAbove, LDpi] = GetParam();
  constexpr int W = 160, H = 60;
  const int LTail = ScaleForDpi(10, LDpi);
  TCanvas LCanvas(W, H);
  THintWindow LWindow = Window(LCanvas, LAbove, L"", L"", LDpi);
  FHint.PaintHint(LWindow);

  const int LBodyTop = LAbove ? 0 : LTail, LBodyBottom = LAbove ? H - LTail : H;
  const int LSquareLeft = (W - LTail) / 2;
  // The tail's rows, from its base at the body to its tip.
  const int LBase = LAbove ? LBodyBottom : LBodyTop - 1, LTip = LAbove ? H - 2 : 0, LStep = LAbove ? 1 : -1;
  int LPreviousWidth = LTail + 1;
  for (int LY = LBase; LY != LTip; LY += LStep) {
    SCOPED_TRACE(LY);
    const auto [LStart, LWidth] = LCanvas.PaintedRun(LY);
    // Its vertical edge is the square's left side, and it narrows towards
    // the tip: up below the control, down above it.
    EXPECT_EQ(LSquareLeft, LStart);
    EXPECT_LE(LWidth, LPreviousWidth);
    EXPECT_GT(LWidth, 0);
    EXPECT_EQ(0, LCanvas.PaintedRun(LY, LStart + LWidth).second) << "one tail only";
    // Framed on both edges, the slanted one included.
    EXPECT_EQ(CStyleBorder, LCanvas.Pixel(LStart, LY));
    EXPECT_EQ(CStyleBorder, LCanvas.Pixel(LStart + LWidth - 1, LY));
    if (LWidth >= 4) {
      EXPECT_NE(CStyleBorder, LCanvas.Pixel(LStart + 1, LY));
    }
    LPreviousWidth = LWidth;
  }
  EXPECT_GE(LCanvas.PaintedRun(LBase).second, LTail - 2);
  EXPECT_LE(LCanvas.PaintedRun(LTip).second, 2);

  // Transparent around body and tail.
  for (const POINT LPoint : {POINT{0, LTip}, POINT{W - 1, LTip}, POINT{LSquareLeft - 1, (LBase + LTip) / 2},
                             POINT{LSquareLeft + LTail - 1, LTip}})
    EXPECT_EQ(CGreen, LCanvas.Pixel(LPoint.x, LPoint.y)) << LPoint.x << "," << LPoint.y;
  // Square corners, framed; the frame opens where the tail joins the body.
  for (const POINT LPoint : {POINT{0, LBodyTop}, POINT{W - 1, LBodyTop}, POINT{0, LBodyBottom - 1},
                             POINT{W - 1, LBodyBottom - 1}, POINT{W / 2, 0}, POINT{W / 2, H - 1}})
    if (LPoint.y >= LBodyTop && LPoint.y < LBodyBottom) {
      EXPECT_EQ(CStyleBorder, LCanvas.Pixel(LPoint.x, LPoint.y)) << LPoint.x << "," << LPoint.y;
    }
  const int LJoin = LAbove ? LBodyBottom - 1 : LBodyTop;
  EXPECT_EQ(CStyleBorder, LCanvas.Pixel(LSquareLeft - 2, LJoin));
  EXPECT_NE(CStyleBorder, LCanvas.Pixel(LSquareLeft + 2, LJoin));
  EXPECT_EQ(CStyleBorder, LCanvas.Pixel(LSquareLeft + LTail + 2, LJoin));

  // The gradient runs over the whole client rectangle, top to bottom.
  for (const int LY : {LBodyTop + 1, LBodyBottom - 2})
    EXPECT_LE(ChannelDistance(GradientAt(CStyleTop, CStyleBottom, LY, H), LCanvas.Pixel(W / 3, LY)), 2) << LY;
}

INSTANTIATE_TEST_SUITE_P(Placements, BalloonShape,
                         testing::Values(TShapeCase{false, 96}, TShapeCase{true, 96}, TShapeCase{false, 144},
                                         TShapeCase{true, 144}));

TEST_F(BalloonPaint, StandardStyleIsAPlainFramedBox) {
  TCanvas LCanvas(100, 40);
  THintWindow LWindow = Window(LCanvas, false, L"", L"");
  LWindow.Style = THintStyle::bhsStandard;
  FHint.PaintHint(LWindow);
  for (const POINT LPoint : {POINT{0, 0}, POINT{99, 0}, POINT{0, 39}, POINT{99, 39}, POINT{50, 0}})
    EXPECT_EQ(CStyleBorder, LCanvas.Pixel(LPoint.x, LPoint.y)) << LPoint.x << "," << LPoint.y;
  EXPECT_LE(ChannelDistance(GradientAt(CStyleTop, CStyleBottom, 1, 40), LCanvas.Pixel(50, 1)), 2);
}

namespace {

struct TColourCase {
  const char* Name;
  const wchar_t* Style;
  bool ServicesEnabled;
  // Which colours are the style's; the others are the system's of tooltips.
  bool StyleBorder, StyleTop, StyleBottom, StyleText;
  bool HighContrast = false;
};

void PrintTo(const TColourCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

class BalloonColours : public BalloonPaint, public testing::WithParamInterface<TColourCase> {};

}  // namespace

TEST_P(BalloonColours, StyleColoursReplaceTheSystemsOnlyWhenAnswered) {
  const TColourCase& LCase = GetParam();
  const TSystemHintColors LSystem;
  const COLORREF LBorder = LCase.StyleBorder ? CStyleBorder : LSystem.Border,
                 LTop = LCase.StyleTop ? CStyleTop : LSystem.Body, LBottom = LCase.StyleBottom ? CStyleBottom : LSystem.Body,
                 LText = LCase.StyleText ? CStyleText : LSystem.Text;
  UseStyle(LCase.Style, LCase.ServicesEnabled);
  SetHighContrastOverride(LCase.HighContrast);
  constexpr int W = 120, H = 50;
  TCanvas LCanvas(W, H);
  THintWindow LWindow = Window(LCanvas, false, L"", L"WWW");
  FHint.PaintHint(LWindow);
  EXPECT_EQ(LBorder, LCanvas.Pixel(0, 10));
  EXPECT_EQ(LBorder, LCanvas.Pixel(W - 1, H - 1));
  EXPECT_LE(ChannelDistance(GradientAt(LTop, LBottom, 11, H), LCanvas.Pixel(2, 11)), 2);
  EXPECT_LE(ChannelDistance(GradientAt(LTop, LBottom, H - 2, H), LCanvas.Pixel(2, H - 2)), 2);
  // The text's strongest pixel is the text colour.
  const RECT LInk = LCanvas.Ink({2, 12, W - 2, H - 2}, LTop, LBottom);
  ASSERT_LT(LInk.left, LInk.right);
  int LBest = 255;
  for (int LY = LInk.top; LY < LInk.bottom; ++LY)
    for (int LX = LInk.left; LX < LInk.right; ++LX)
      LBest = std::min(LBest, ChannelDistance(LText, LCanvas.Pixel(LX, LY)));
  EXPECT_LE(LBest, 8);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, BalloonColours,
    testing::Values(TColourCase{"TheStyleAnswersAll", L"BalloonStyled", true, true, true, true, true},
                    TColourCase{"DefaultAndMissingAnswers", L"BalloonPartial", true, false, true, false, false},
                    TColourCase{"ServicesOff", L"BalloonStyled", false, false, false, false, false},
                    TColourCase{"NoCustomStyle", L"Windows", true, false, false, false, false},
                    TColourCase{"HighContrast", L"BalloonStyled", true, false, false, false, false, true}));

TEST_F(BalloonPaint, DescriptionAloneIsCentredInTheWholeBody) {
  constexpr int W = 200, H = 50;
  const std::wstring LText = L"Please accept License agreement";
  for (const bool LAbove : {false, true}) {
    SCOPED_TRACE(LAbove);
    TCanvas LCanvas(W, H);
    THintWindow LWindow = Window(LCanvas, LAbove, L"", LText);
    FHint.PaintHint(LWindow);
    const RECT LBody{0, LAbove ? 0 : 10, W, LAbove ? H - 10 : H};
    EXPECT_EQ(CentredLineInk(LWindow.Font, LText, LBody),
              LCanvas.Ink({2, LBody.top + 2, W - 2, LBody.bottom - 2}, CStyleTop, CStyleBottom));
  }
}

TEST_F(BalloonPaint, BoldTitleInTheUpperHalfDescriptionInTheLowerHalf) {
  constexpr int W = 160, H = 70;
  const std::wstring LText = L"Wide Words";
  TCanvas LCanvas(W, H);
  THintWindow LWindow = Window(LCanvas, false, LText, LText);
  FHint.PaintHint(LWindow);
  const int LMiddle = 10 + (H - 10) / 2;
  const RECT LTitle = LCanvas.Ink({2, 12, W - 2, LMiddle}, CStyleTop, CStyleBottom);
  const RECT LDescription = LCanvas.Ink({2, LMiddle, W - 2, H - 2}, CStyleTop, CStyleBottom);
  EXPECT_EQ(CentredLineInk(LWindow.TitleFont, LText, {0, 10, W, LMiddle}), LTitle);
  EXPECT_EQ(CentredLineInk(LWindow.Font, LText, {0, LMiddle, W, H}), LDescription);
  EXPECT_GT(LTitle.right - LTitle.left, LDescription.right - LDescription.left) << "the title is bold";
}

TEST_F(BalloonPaint, CanvasSettingsComeBack) {
  for (const bool LServices : {true, false}) {
    for (const bool LClipped : {false, true}) {
      SCOPED_TRACE(testing::Message() << "services " << LServices << ", clipped " << LClipped);
      TStyleManager::SetStyleServicesEnabled(LServices);
      TCanvas LCanvas(120, 50);
      const HGDIOBJ LFont = GetStockObject(ANSI_FIXED_FONT);
      SelectObject(LCanvas.DC(), LFont);
      SetTextColor(LCanvas.DC(), RGB(1, 2, 3));
      SetBkMode(LCanvas.DC(), OPAQUE);
      TScopedGdiObject LClip(CreateRectRgn(5, 6, 70, 40));
      SelectClipRgn(LCanvas.DC(), LClipped ? static_cast<HRGN>(LClip.Get()) : nullptr);

      THintWindow LWindow = Window(LCanvas, false, L"Title", L"Description");
      FHint.PaintHint(LWindow);

      EXPECT_EQ(LFont, GetCurrentObject(LCanvas.DC(), OBJ_FONT));
      EXPECT_EQ(RGB(1, 2, 3), GetTextColor(LCanvas.DC()));
      EXPECT_EQ(OPAQUE, GetBkMode(LCanvas.DC()));
      TScopedGdiObject LAfter(CreateRectRgn(0, 0, 0, 0));
      ASSERT_EQ(LClipped ? 1 : 0, GetClipRgn(LCanvas.DC(), static_cast<HRGN>(LAfter.Get())));
      if (LClipped) {
        RECT LBox;
        GetRgnBox(static_cast<HRGN>(LAfter.Get()), &LBox);
        EXPECT_EQ((RECT{5, 6, 70, 40}), LBox);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Placement

namespace {

struct TPlacementCase {
  const char* Name;
  RECT Control, WorkArea;
  RECT Bounds;
  bool PopAbove;
};

void PrintTo(const TPlacementCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

class PlaceHintTest : public testing::TestWithParam<TPlacementCase> {};

}  // namespace

TEST_P(PlaceHintTest, BelowUnlessThereIsNoRoomCentredAndInsideTheWorkArea) {
  const TPlacementCase& LCase = GetParam();
  const THintPlacement LPlacement = PlaceHint(LCase.Control, {100, 40}, LCase.WorkArea);
  EXPECT_EQ(LCase.Bounds, LPlacement.Bounds);
  EXPECT_EQ(LCase.PopAbove, LPlacement.PopAbove);
}

constexpr RECT CScreen{0, 0, 1280, 1024};

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceHintTest,
    testing::Values(
        TPlacementCase{"Below", {200, 100, 213, 113}, CScreen, {156, 113, 256, 153}, false},
        TPlacementCase{"JustFitsBelow", {200, 971, 213, 984}, CScreen, {156, 984, 256, 1024}, false},
        TPlacementCase{"AboveWithoutRoomBelow", {200, 972, 213, 985}, CScreen, {156, 932, 256, 972}, true},
        TPlacementCase{"KeptRightOfTheLeftEdge", {0, 100, 13, 113}, CScreen, {0, 113, 100, 153}, false},
        TPlacementCase{"KeptLeftOfTheRightEdge", {1267, 100, 1280, 113}, CScreen, {1180, 113, 1280, 153}, false},
        TPlacementCase{"SecondMonitor", {1290, 780, 1303, 793}, {1280, 0, 2560, 800}, {1280, 740, 1380, 780}, true}));

// ---------------------------------------------------------------------------
// The window

TEST(BalloonWindow, SizedToItsTextPlacedAtTheControlAndPaintedThroughItsWindow) {
  MONITORINFO LMonitor{};
  LMonitor.cbSize = sizeof(LMonitor);
  TScopedWindow LControl(CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 300, 200, 13, 13, nullptr,
                                         nullptr, nullptr, nullptr));
  ASSERT_TRUE(LControl);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(LControl.Get(), MONITOR_DEFAULTTONEAREST), &LMonitor));
  TQ3BalloonHint LHint;
  const std::wstring LText = L"Please accept License agreement";
  LHint.SetDescription(LText);
  const int LDpi = DpiOfWindow(LControl.Get());
  const TScopedGdiObject LFont = TahomaFont(LDpi, FW_NORMAL);
  const SIZE LTextSize = TextExtent(static_cast<HFONT>(LFont.Get()), LText);

  struct {
    int ControlTop;
    bool PopAbove;
  } LCases[] = {{200, false}, {LMonitor.rcWork.bottom - 20, true}};
  for (const auto& LCase : LCases) {
    SCOPED_TRACE(LCase.ControlTop);
    SetWindowPos(LControl.Get(), nullptr, 300, LCase.ControlTop, 13, 13, SWP_NOZORDER | SWP_NOACTIVATE);
    LHint.ShowHint(LControl.Get());
    LHint.HideHint();
    EXPECT_EQ(LCase.PopAbove, LHint.PopAbove());
    RECT LBalloon;
    GetWindowRect(LHint.Handle(), &LBalloon);
    EXPECT_EQ(LText, WindowText(LHint.Handle()));
    EXPECT_EQ(LTextSize.cx + 2 * ScaleForDpi(10, LDpi), LBalloon.right - LBalloon.left);
    EXPECT_EQ(LTextSize.cy + 2 * ScaleForDpi(8, LDpi) + ScaleForDpi(10, LDpi), LBalloon.bottom - LBalloon.top);
    EXPECT_NEAR(306.5, CentreX(LBalloon), 1.0);
    EXPECT_EQ(LCase.PopAbove ? LCase.ControlTop : LCase.ControlTop + 13,
              LCase.PopAbove ? LBalloon.bottom : LBalloon.top);

    // The window paints through the same painter, with its own font: the
    // tail on the control's side, the text centred in the body.
    const int LWidth = LBalloon.right - LBalloon.left, LHeight = LBalloon.bottom - LBalloon.top;
    const int LTail = ScaleForDpi(10, LDpi);
    TCanvas LCanvas(LWidth, LHeight);
    SendMessageW(LHint.Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(LCanvas.DC()), PRF_CLIENT);
    const int LTailRow = LCase.PopAbove ? LHeight - LTail / 2 : LTail / 2;
    EXPECT_EQ(CGreen, LCanvas.Pixel(0, LTailRow));
    EXPECT_EQ((LWidth - LTail) / 2, LCanvas.PaintedRun(LTailRow).first);
    const RECT LBody{0, LCase.PopAbove ? 0 : LTail, LWidth, LCase.PopAbove ? LHeight - LTail : LHeight};
    const TSystemHintColors LSystem;
    EXPECT_EQ(CentredLineInk(static_cast<HFONT>(LFont.Get()), LText, LBody),
              LCanvas.Ink({2, LBody.top + 2, LWidth - 2, LBody.bottom - 2}, LSystem.Body, LSystem.Body));
  }
}

// The delay, timed by the hint's own timer: a hint hidden within it never
// shows, and a shown one appears once it has passed. The pop-up's class is
// this test's own, so no other suite's search for the wizard's balloon meets it.
TEST(BalloonWindow, ShowsOnceItsDelayHasPassedUnlessHiddenBefore) {
  constexpr UINT CDelay = 150;
  TScopedWindow LControl(CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 300, 200, 13, 13, nullptr,
                                         nullptr, nullptr, nullptr));
  ASSERT_TRUE(LControl);
  TCustomBalloonHint LHint(L"Q3TestDelayedHint");
  LHint.SetDescription(L"Delayed");
  LHint.SetDelay(CDelay);
  auto Visible = [&LHint] { return LHint.Handle() && IsWindowVisible(LHint.Handle()); };
  TScopedKernelHandle LNever(CreateEventW(nullptr, TRUE, FALSE, nullptr));

  LHint.ShowHint(LControl.Get());
  EXPECT_TRUE(LHint.Showing()) << "waiting for its delay";
  EXPECT_FALSE(Visible());
  LHint.HideHint();
  EXPECT_FALSE(LHint.Showing());
  WaitDispatching(LNever.Get(), 4 * CDelay);
  EXPECT_FALSE(Visible()) << "hidden within its delay, it never shows";

  const DWORD LStart = GetTickCount();
  LHint.ShowHint(LControl.Get());
  while (!Visible() && GetTickCount() - LStart < 10000) WaitDispatching(LNever.Get(), 10);
  ASSERT_TRUE(Visible());
  // The tick count may run up to one of its steps behind the timer.
  EXPECT_GE(GetTickCount() - LStart, CDelay - 20) << "not before its delay";
  EXPECT_TRUE(LHint.Showing());
  LHint.HideHint();
  EXPECT_FALSE(Visible());
  EXPECT_FALSE(LHint.Showing());
}
