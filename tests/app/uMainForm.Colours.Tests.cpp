// The wizard's colours as a user sees them, read from the window's pixels:
// every text stands out from the face it lies on, with the skin and under
// high contrast (forced through the seam, as Wine never reports it), and a
// switch of high contrast while the wizard shows repaints it at once. A CTest
// entry runs these once more in a prefix with a dark system colour scheme
// (tests/support/on-screen.sh with TRADEWELL_SCREEN_COLOURS=dark,
// and TRADEWELL_EXPECTED_SCHEME=dark), where the skin's light faces meet the
// system's light texts. With TRADEWELL_SHOTS_DIR set, the start page under
// high contrast is also saved there as start-high-contrast.png.
#include <windows.h>
#include <commctrl.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PixelCanvas.h"
#include "Q3.Classes.h"
#include "Q3.Handles.h"
#include "Q3.Styles.h"
#include "Q3.Windows.h"
#include "TestNet.h"
#include "WindowRects.h"
#include "uMain.h"

namespace {

class TColoursForm : public TfmMain {
public:
  using TfmBaseMainForm::pcTop;
  using TfmBaseMainForm::prMain;
  using TfmBaseMainForm::tsInput;
  using TfmBaseMainForm::tsMain;
};

constexpr wchar_t CInstall[] = L"TradewellSetup.exe";
constexpr wchar_t CUpdate[] = L"TradewellSetup.exe /update http://127.0.0.1:1/p.exe 3.1.0 0";

// The largest difference of one channel between two colours.
int Distance(COLORREF A, COLORREF B) {
  return std::max({std::abs(GetRValue(A) - GetRValue(B)), std::abs(GetGValue(A) - GetGValue(B)),
                   std::abs(GetBValue(A) - GetBValue(B))});
}

// What the window AForm shows now, its frame included, as its pixels. The
// window is painted first, so what a user would see is what is read.
std::unique_ptr<TPixelCanvas> Grab(HWND AForm) {
  RedrawWindow(AForm, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  RECT LWindow;
  GetWindowRect(AForm, &LWindow);
  auto LCanvas = std::make_unique<TPixelCanvas>(LWindow.right - LWindow.left, LWindow.bottom - LWindow.top);
  TScopedWindowDC LDC(AForm, true);
  BitBlt(LCanvas->DC(), 0, 0, LCanvas->Width(), LCanvas->Height(), LDC.Get(), 0, 0, SRCCOPY);
  return LCanvas;
}

// Where AControl lies in the canvas of its form's whole window.
RECT InWindow(HWND AForm, HWND AControl) {
  RECT LForm, LControl;
  GetWindowRect(AForm, &LForm);
  GetWindowRect(AControl, &LControl);
  OffsetRect(&LControl, -LForm.left, -LForm.top);
  return LControl;
}

// A text as the canvas shows it: the colour most of its rectangle has (its
// face), and how many pixels stand out clearly from that face.
struct TTextInk {
  COLORREF Face;
  int Standing;
};

TTextInk InkOf(const TPixelCanvas& ACanvas, const RECT& ARect) {
  std::map<COLORREF, int> LCounts;
  for (int LY = ARect.top; LY < ARect.bottom; ++LY)
    for (int LX = ARect.left; LX < ARect.right; ++LX) ++LCounts[ACanvas.Pixel(LX, LY)];
  TTextInk LInk{CLR_INVALID, 0};
  int LMost = 0;
  for (const auto& [LColor, LCount] : LCounts)
    if (LCount > LMost) LMost = LCount, LInk.Face = LColor;
  for (const auto& [LColor, LCount] : LCounts)
    if (Distance(LColor, LInk.Face) >= 100) LInk.Standing += LCount;
  return LInk;
}

// The texts that show in AForm now: its visible controls with words, but the
// push buttons, which bring their own face.
std::vector<HWND> VisibleTexts(HWND AForm) {
  std::vector<HWND> LTexts;
  for (HWND LChild : ChildWindows(AForm)) {
    const LONG_PTR LType = GetWindowLongPtrW(LChild, GWL_STYLE) & BS_TYPEMASK;
    wchar_t LClass[32] = {};
    GetClassNameW(LChild, LClass, 32);
    const bool LPush = _wcsicmp(LClass, WC_BUTTONW) == 0 && (LType == BS_PUSHBUTTON || LType == BS_DEFPUSHBUTTON);
    if (IsWindowVisible(LChild) && !LPush && !WindowText(LChild).empty()) LTexts.push_back(LChild);
  }
  return LTexts;
}

// Saves ACanvas as the PNG file AFileName (WIC's encoder).
void SavePng(const TPixelCanvas& ACanvas, const std::wstring& AFileName) {
  TComPtr<IWICImagingFactory> LFactory;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(LFactory.ReleaseAndGetAddressOf())));
  std::vector<BYTE> LRows;
  for (COLORREF LPixel : ACanvas.Pixels())
    LRows.insert(LRows.end(), {GetBValue(LPixel), GetGValue(LPixel), GetRValue(LPixel)});
  const UINT LStride = static_cast<UINT>(ACanvas.Width()) * 3;
  TComPtr<IWICStream> LStream;
  ASSERT_EQ(S_OK, LFactory->CreateStream(LStream.ReleaseAndGetAddressOf()));
  ASSERT_EQ(S_OK, LStream->InitializeFromFilename(AFileName.c_str(), GENERIC_WRITE));
  TComPtr<IWICBitmapEncoder> LEncoder;
  ASSERT_EQ(S_OK, LFactory->CreateEncoder(GUID_ContainerFormatPng, nullptr, LEncoder.ReleaseAndGetAddressOf()));
  ASSERT_EQ(S_OK, LEncoder->Initialize(LStream.Get(), WICBitmapEncoderNoCache));
  TComPtr<IWICBitmapFrameEncode> LFrame;
  ASSERT_EQ(S_OK, LEncoder->CreateNewFrame(LFrame.ReleaseAndGetAddressOf(), nullptr));
  ASSERT_EQ(S_OK, LFrame->Initialize(nullptr));
  ASSERT_EQ(S_OK, LFrame->SetSize(static_cast<UINT>(ACanvas.Width()), static_cast<UINT>(ACanvas.Height())));
  WICPixelFormatGUID LFormat = GUID_WICPixelFormat24bppBGR;
  ASSERT_EQ(S_OK, LFrame->SetPixelFormat(&LFormat));
  ASSERT_TRUE(IsEqualGUID(LFormat, GUID_WICPixelFormat24bppBGR));
  ASSERT_EQ(S_OK, LFrame->WritePixels(static_cast<UINT>(ACanvas.Height()), LStride,
                                      static_cast<UINT>(LRows.size()), LRows.data()));
  ASSERT_EQ(S_OK, LFrame->Commit());
  ASSERT_EQ(S_OK, LEncoder->Commit());
}

class WizardColours : public testing::Test {
protected:
  static void SetUpTestSuite() { InitializeProgram(); }
  void SetUp() override {
    // The run in the dark prefix proves nothing if the scheme did not take.
    if (const char* LScheme = std::getenv("TRADEWELL_EXPECTED_SCHEME"); LScheme && std::string(LScheme) == "dark") {
      ASSERT_EQ(RGB(0, 0, 0), GetSysColor(COLOR_WINDOW));
      ASSERT_EQ(RGB(255, 255, 255), GetSysColor(COLOR_WINDOWTEXT));
      ASSERT_EQ(RGB(0, 0, 0), GetSysColor(COLOR_BTNFACE));
    }
  }
  void TearDown() override { SetHighContrastOverride(std::nullopt); }

  static std::unique_ptr<TColoursForm> Open(const wchar_t* ACommandLine) {
    auto LForm = std::make_unique<TColoursForm>();
    LForm->Create(TMICommandLine::FromCommandLine(ACommandLine));
    LForm->Show();
    ProcessMessages();
    return LForm;
  }
};

struct TState {
  const char* Name;
  const wchar_t* CommandLine;
  void (*Enter)(TColoursForm& AForm);
  // How many texts show at least.
  size_t Texts;
};

const TState CStates[] = {
    {"install start", CInstall, [](TColoursForm&) {}, 3},
    {"update start", CUpdate, [](TColoursForm&) {}, 2},
    {"progress", CInstall,
     [](TColoursForm& AForm) {
       AForm.DownloadProgress(nullptr, 1000, 250);
       AForm.SetProgressText(L"Downloading Tradewell for PrestaShop");
     },
     1},
};

}  // namespace

// Each text the wizard shows, with the skin and under high contrast, stands
// out from the face it lies on; the face is the skin's or, under high
// contrast, the system's.
TEST_F(WizardColours, EveryTextStandsOutFromItsFace) {
  for (bool LHighContrast : {false, true}) {
    SetHighContrastOverride(LHighContrast);
    for (const TState& LState : CStates) {
      SCOPED_TRACE(testing::Message() << LState.Name << (LHighContrast ? ", high contrast" : ", the skin"));
      auto LForm = Open(LState.CommandLine);
      LState.Enter(*LForm);
      const std::unique_ptr<TPixelCanvas> LCanvas = Grab(LForm->Handle());
      const std::vector<HWND> LTexts = VisibleTexts(LForm->Handle());
      EXPECT_GE(LTexts.size(), LState.Texts);
      for (HWND LText : LTexts) {
        const bool LUpper = IsChild(LForm->pcTop.Handle(), LText);
        const COLORREF LFace = LHighContrast ? GetSysColor(LUpper ? COLOR_WINDOW : COLOR_BTNFACE)
                                             : (LUpper ? RGB(255, 255, 255) : RGB(243, 246, 249));
        const TTextInk LInk = InkOf(*LCanvas, InWindow(LForm->Handle(), LText));
        EXPECT_EQ(LFace, LInk.Face) << "behind \"" << Narrow(WindowText(LText)) << "\"";
        EXPECT_GE(LInk.Standing, 15) << "\"" << Narrow(WindowText(LText)) << "\" stands out";
      }
    }
  }
}

// Under high contrast the skin steps aside everywhere a user looks: the
// system's faces above and below, the system's highlight in the bar and the
// system's button face, while the logo keeps its picture.
TEST_F(WizardColours, HighContrastShowsTheSystemsColoursAndKeepsTheLogo) {
  SetHighContrastOverride(true);
  auto LForm = Open(CInstall);
  std::unique_ptr<TPixelCanvas> LCanvas = Grab(LForm->Handle());
  const RECT LLogo = InWindow(LForm->Handle(), LForm->tsMain.iMainLogo.Handle());
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), LCanvas->Pixel(LLogo.left + 1, LLogo.top + 1)) << "behind the logo";
  EXPECT_GE(InkOf(*LCanvas, LLogo).Standing, 100) << "the logo's picture shows";
  const RECT LButton = InWindow(LForm->Handle(), LForm->tsInput.btDownload);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), InkOf(*LCanvas, LButton).Face) << "the system's button";
  if (const wchar_t* LDir = _wgetenv(L"TRADEWELL_SHOTS_DIR"))
    SavePng(*LCanvas, std::wstring(LDir) + L"\\start-high-contrast.png");

  LForm->DownloadProgress(nullptr, 1000, 500);
  LCanvas = Grab(LForm->Handle());
  const RECT LBar = InWindow(LForm->Handle(), LForm->prMain);
  const int LMiddle = (LBar.top + LBar.bottom) / 2;
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), LCanvas->Pixel(LBar.left + (LBar.right - LBar.left) / 4, LMiddle))
      << "the part done";
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), LCanvas->Pixel(LBar.right - 3, LMiddle)) << "the part to do";
}

// High contrast switched on and off while the wizard shows: the system tells
// the form (WM_SETTINGCHANGE, then WM_SYSCOLORCHANGE) and the faces change at
// once, with no other repaint asked.
TEST_F(WizardColours, SwitchingHighContrastRepaintsAtOnce) {
  auto LForm = Open(CInstall);
  const HWND LHeader = LForm->tsMain.lbHeader;
  const auto FaceOf = [&](HWND AControl) {
    const RECT LRect = InWindow(LForm->Handle(), AControl);
    TScopedWindowDC LDC(LForm->Handle(), true);
    TPixelCanvas LCanvas(LRect.right, LRect.bottom);
    BitBlt(LCanvas.DC(), 0, 0, LRect.right, LRect.bottom, LDC.Get(), 0, 0, SRCCOPY);
    return InkOf(LCanvas, LRect);
  };
  EXPECT_EQ(RGB(255, 255, 255), FaceOf(LHeader).Face);
  struct TSwitch {
    bool On;
    UINT Message;
    WPARAM WParam;
    COLORREF Upper, Lower;
  } const LSwitches[] = {
      {true, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_BTNFACE)},
      {false, WM_SYSCOLORCHANGE, 0, RGB(255, 255, 255), RGB(243, 246, 249)},
  };
  for (const TSwitch& LSwitch : LSwitches) {
    SCOPED_TRACE(LSwitch.On ? "on" : "off");
    SetHighContrastOverride(LSwitch.On);
    SendMessageW(LForm->Handle(), LSwitch.Message, LSwitch.WParam, 0);
    const TTextInk LHeading = FaceOf(LHeader), LConsent = FaceOf(LForm->tsInput.lblLicenseAgreement.Handle());
    EXPECT_EQ(LSwitch.Upper, LHeading.Face);
    EXPECT_GE(LHeading.Standing, 15);
    EXPECT_EQ(LSwitch.Lower, LConsent.Face);
    EXPECT_GE(LConsent.Standing, 15);
  }
}
