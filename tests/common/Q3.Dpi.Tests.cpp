#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "Q3.Dpi.h"

// Lengths of the design at the DPIs of 100 % to 200 %: exact multiples stay
// exact, and half pixels go to the even neighbour.
TEST(ScaleForDpi, ScalesAndRoundsHalvesToEven) {
  struct TCase {
    int Value, Dpi, Expected;
  } const LCases[] = {
      {0, 144, 0},     {634, 96, 634},  {1, 96, 1},      {634, 144, 951}, {470, 144, 705}, {100, 192, 200},
      {11, 144, 16},   {13, 144, 20},   {37, 144, 56},   {135, 144, 202}, {185, 144, 278}, {23, 144, 34},
      {3, 144, 4},     {5, 144, 8},     {-3, 144, -4},   {-5, 144, -8},   {11, 120, 14},   {11, 168, 19},
  };
  for (const TCase& LCase : LCases)
    EXPECT_EQ(LCase.Expected, ScaleForDpi(LCase.Value, LCase.Dpi)) << LCase.Value << " at " << LCase.Dpi << " dpi";
}

// Centred in its area whatever the remainder: an even one splits evenly; an
// odd one, positive or negative, puts the rectangle half a pixel left of and
// above the centre; areas at negative coordinates (monitors left of and above
// the primary one) follow the same rule.
TEST(CentredRect, SplitsTheRemainderAndRoundsTowardsTheTopLeft) {
  struct TCase {
    const char* Name;
    RECT Area;
    int Width, Height;
    RECT Expected;
  } const LCases[] = {
      {"even remainders", {0, 0, 100, 50}, 20, 10, {40, 20, 60, 30}},
      {"odd remainders", {0, 0, 101, 51}, 20, 10, {40, 20, 60, 30}},
      {"as large as the area", {5, 6, 25, 16}, 20, 10, {5, 6, 25, 16}},
      {"even overhang", {0, 0, 100, 50}, 120, 70, {-10, -10, 110, 60}},
      {"odd overhang", {0, 0, 100, 50}, 121, 71, {-11, -11, 110, 60}},
      {"odd overhang of one", {0, 0, 100, 50}, 101, 51, {-1, -1, 100, 50}},
      {"negative area, odd remainders", {-1280, -200, -1179, -149}, 20, 10, {-1240, -180, -1220, -170}},
      {"negative area, odd overhang", {-1280, -200, -1180, -150}, 121, 71, {-1291, -211, -1170, -140}},
      {"a window larger than its owner", {100, 100, 735, 571}, 800, 700, {17, -15, 817, 685}},
  };
  for (const TCase& LCase : LCases) {
    const RECT LRect = CentredRect(LCase.Area, LCase.Width, LCase.Height);
    EXPECT_TRUE(EqualRect(&LCase.Expected, &LRect))
        << LCase.Name << ": {" << LRect.left << ", " << LRect.top << ", " << LRect.right << ", " << LRect.bottom << "}";
  }
}

// The font as asked for, its height scaled like every other size.
TEST(MakeFont, GivesTheFaceWeightAndUnderlineAtTheDpi) {
  struct TCase {
    const wchar_t* Face;
    int Height, Weight, Dpi;
    bool Underline;
    LONG ExpectedHeight;
  } const LCases[] = {
      {L"Tahoma", 11, FW_NORMAL, 96, false, -11},
      {L"Tahoma", 11, FW_BOLD, 144, false, -16},
      {L"Tahoma", 23, FW_BOLD, 144, false, -34},
      {L"Tahoma", 11, FW_NORMAL, 120, true, -14},
      {L"Arial", 18, FW_BOLD, 192, false, -36},
  };
  for (const TCase& LCase : LCases) {
    const TScopedGdiObject LFont = MakeFont(LCase.Face, LCase.Height, LCase.Weight, LCase.Dpi, LCase.Underline);
    LOGFONTW LLog{};
    ASSERT_EQ(static_cast<int>(sizeof(LLog)), GetObjectW(LFont.Get(), sizeof(LLog), &LLog));
    EXPECT_EQ(std::wstring(LCase.Face), LLog.lfFaceName);
    EXPECT_EQ(LCase.ExpectedHeight, LLog.lfHeight) << LCase.Height << " at " << LCase.Dpi << " dpi";
    EXPECT_EQ(LCase.Weight, LLog.lfWeight);
    EXPECT_EQ(LCase.Underline, LLog.lfUnderline != 0);
  }
}
