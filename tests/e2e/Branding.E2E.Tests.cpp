// A reseller's copy of the real TradewellSetup.exe, branded with the branding
// tool: the start page's logo shows the reseller's picture (a solid magenta
// 172 x 50 PNG, tests/e2e/fixtures/reseller-logo.png, or one of 1024 x 1024),
// read from the screen of the virtual desktop; the vendor's program, a
// branding without a logo, a logo that is no picture or fails to decode and
// one that announces more than 1024 x 1024 pixels show the built-in one.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "E2EWizardScenario.h"
#include "PixelCanvas.h"
#include "Q3.Graphics.h"
#include "Q3.Handles.h"
#include "Q3.Windows.h"
#include "TempFolder.h"
#include "TestPictures.h"
#include "WizardDriver.h"

namespace {

using namespace E2EWizard;

constexpr COLORREF CMagenta = RGB(255, 0, 255);
constexpr int CLogoWidth = 172;
constexpr int CLogoHeight = 50;
// GDI's blending may round a channel one step either way.
constexpr int CTolerance = 2;

// The colours of a screen area, top-down rows.
struct TScreenArea {
  int Width = 0;
  int Height = 0;
  std::vector<COLORREF> Pixels;
};

// What the screen shows at AWindow's place (the window must be unobscured).
TScreenArea CaptureWindow(HWND AWindow) {
  RECT LRect;
  GetWindowRect(AWindow, &LRect);
  TPixelCanvas LCanvas(LRect.right - LRect.left, LRect.bottom - LRect.top);
  TScopedWindowDC LScreen(nullptr);
  BitBlt(LCanvas.DC(), 0, 0, LCanvas.Width(), LCanvas.Height(), LScreen.Get(), LRect.left, LRect.top, SRCCOPY);
  return TScreenArea{LCanvas.Width(), LCanvas.Height(), LCanvas.Pixels()};
}

bool Near(COLORREF A, COLORREF B) {
  return std::abs(GetRValue(A) - GetRValue(B)) <= CTolerance && std::abs(GetGValue(A) - GetGValue(B)) <= CTolerance &&
         std::abs(GetBValue(A) - GetBValue(B)) <= CTolerance;
}

// How many pixels of the 172 x 50 logo area disagree with APicture where it
// is opaque (where it is not, the page shows through).
int MismatchesWithPicture(const TScreenArea& AArea, const TPngImage& APicture) {
  if (AArea.Width < APicture.Width() || AArea.Height < APicture.Height()) return APicture.Width() * APicture.Height();
  int LResult = 0;
  for (int LY = 0; LY < APicture.Height(); ++LY)
    for (int LX = 0; LX < APicture.Width(); ++LX) {
      const uint32_t LPixel = APicture.Pixels()[LY * APicture.Width() + LX];
      if ((LPixel >> 24) != 0xFF) continue;
      const COLORREF LExpected = RGB((LPixel >> 16) & 0xFF, (LPixel >> 8) & 0xFF, LPixel & 0xFF);
      if (!Near(LExpected, AArea.Pixels[LY * AArea.Width + LX])) ++LResult;
    }
  return LResult;
}

int MagentaPixels(const TScreenArea& AArea) {
  int LResult = 0;
  for (COLORREF LPixel : AArea.Pixels) LResult += LPixel == CMagenta;
  return LResult;
}

// The built-in logo, from the product's own resources.
TPngImage BuiltInLogo() {
  TScopedLibrary LProduct(LoadLibraryExW(E2E_PRODUCT_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  return TPngImage::FromResource(LProduct.Get(), L"WELCOME");
}

std::wstring Quoted(const std::wstring& AText) { return L"\"" + AText + L"\""; }

// Runs the branding tool with AArguments; its exit code, or nullopt when it
// could not start or did not end within a minute.
std::optional<DWORD> RunBrandingTool(const std::wstring& AArguments) {
  return E2EMachine::RunAndWait(Quoted(E2E_BRANDING_TOOL) + L" " + AArguments, 60000);
}

// The program the wizard runs from.
enum class TProgram {
  Vendors,
  // Branded with the reseller's magenta PNG.
  ResellersLogo,
  BrandedWithoutLogo,
  // Branded with a file that starts like a PNG and is none.
  LogoThatIsNoPicture,
  // Branded with a magenta PNG of 1024 x 1024 pixels, the largest shown.
  LogoOfTheLargestSize,
  // Branded with a PNG of 20000 x 20000 pixels in about 300 KB, whose pixels
  // would not fit into the program's memory.
  LogoTooLarge,
  // Branded with the header of a 172 x 50 PNG and no pixels: decoding fails.
  LogoThatFailsToDecode,
};

struct TBrandingCase {
  const char* Name;
  TProgram Program;
  // Whether the start page shows the reseller's logo; the built-in one otherwise.
  bool ShowsResellersLogo;
};

void PrintTo(const TBrandingCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

const TBrandingCase CBrandingCases[] = {
    {"VendorsProgram", TProgram::Vendors, false},
    {"ResellersLogo", TProgram::ResellersLogo, true},
    {"BrandedWithoutLogo", TProgram::BrandedWithoutLogo, false},
    {"LogoThatIsNoPicture", TProgram::LogoThatIsNoPicture, false},
    {"LogoOfTheLargestSize", TProgram::LogoOfTheLargestSize, true},
    {"LogoTooLarge", TProgram::LogoTooLarge, false},
    {"LogoThatFailsToDecode", TProgram::LogoThatFailsToDecode, false},
};

class BrandingE2E : public E2EWizardScenario, public testing::WithParamInterface<TBrandingCase> {
protected:
  // The program of AProgram; a branded one is a copy of the product in the
  // test's folder, made by the tool.
  std::wstring Program(TProgram AProgram) {
    std::wstring LLogo;
    switch (AProgram) {
      case TProgram::Vendors: return E2E_PRODUCT_EXE;
      case TProgram::ResellersLogo: LLogo = L" --logo " + Quoted(E2E_RESELLER_LOGO); break;
      case TProgram::BrandedWithoutLogo: break;
      case TProgram::LogoThatIsNoPicture:
        LLogo = L" --logo " + Quoted(FFolder.WriteFile(L"logo.png", std::string("\x89PNG\r\n\x1A\nno picture", 18)));
        break;
      case TProgram::LogoOfTheLargestSize:
        LLogo = L" --logo " + Quoted(FFolder.WriteFile(L"logo.png", SolidPng(1024, 1024, 0xFF00FF)));
        break;
      case TProgram::LogoTooLarge:
        LLogo = L" --logo " + Quoted(FFolder.WriteFile(L"logo.png", SolidPng(20000, 20000, 0xFF00FF)));
        break;
      case TProgram::LogoThatFailsToDecode:
        LLogo = L" --logo " + Quoted(FFolder.WriteFile(L"logo.png", SolidPng(172, 50, 0xFF00FF, false)));
        break;
    }
    const std::wstring LExe = FFolder.Path() + L"\\TradewellSetup.exe";
    EXPECT_EQ(std::optional<DWORD>(0), RunBrandingTool(L"--name \"Example Reseller Ltd\" --id R-1234" + LLogo + L" " +
                                                        Quoted(E2E_PRODUCT_EXE) + L" " + Quoted(LExe)))
        << "the branding tool failed";
    return LExe;
  }

  TTempFolder FFolder;
};

TEST_P(BrandingE2E, TheStartPageShowsTheLogoOfTheBranding) {
  const TBrandingCase& LCase = GetParam();
  const TPngImage LBuiltIn = BuiltInLogo();
  ASSERT_EQ(CLogoWidth, LBuiltIn.Width());
  ASSERT_EQ(CLogoHeight, LBuiltIn.Height());
  ASSERT_NO_FATAL_FAILURE(StartWizardFrom(Program(LCase.Program)));
  ASSERT_NE(nullptr, FWizard->WaitForControl(L"Button", CProceed, CStepMs)) << "no start page";
  const std::vector<HWND> LLogos = FWizard->ControlsOfClass(L"Q3Image");
  ASSERT_EQ(1u, LLogos.size()) << "the start page shows one picture, the logo";

  // Polled until the page has been painted.
  TScreenArea LArea;
  const bool LShown = TWizardDriver::WaitFor(
      [&] {
        LArea = CaptureWindow(LLogos[0]);
        return LCase.ShowsResellersLogo ? MagentaPixels(LArea) == CLogoWidth * CLogoHeight
                                        : MismatchesWithPicture(LArea, LBuiltIn) == 0;
      },
      CStepMs);
  EXPECT_TRUE(LShown) << LArea.Width << " x " << LArea.Height << " logo area: " << MagentaPixels(LArea)
                      << " magenta pixels, " << MismatchesWithPicture(LArea, LBuiltIn)
                      << " opaque pixels unlike the built-in logo";
  if (!LCase.ShowsResellersLogo) {
    EXPECT_EQ(0, MagentaPixels(LArea));
  }
  ASSERT_NO_FATAL_FAILURE(ExitWizard());
}

INSTANTIATE_TEST_SUITE_P(Programs, BrandingE2E, testing::ValuesIn(CBrandingCases),
                         [](const testing::TestParamInfo<TBrandingCase>& AInfo) { return AInfo.param.Name; });

}  // namespace
