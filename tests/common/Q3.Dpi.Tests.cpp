#include <gtest/gtest.h>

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
