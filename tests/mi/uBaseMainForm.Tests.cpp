// The wizard form's parts that need no window: the page table and its layout,
// the check of a downloaded package and the server's error line.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "Q3.Handles.h"
#include "Q3.Utils.h"
#include "TempFolder.h"
#include "uBaseMainForm.h"
#include "uBaseMainForm.Pages.h"

namespace {

// Size is kept beside the pointer because a sample may contain zero bytes, as the UTF-16 one does.
struct TServerErrorCase {
  const char* Bytes;
  size_t Size;
  const wchar_t* Expected;
};

// gtest finds this overload by the argument's type and uses it to show the bytes, inner zeros
// included, when a case fails.
void PrintTo(const TServerErrorCase& ACase, std::ostream* AStream) {
  *AStream << testing::PrintToString(std::string(ACase.Bytes, ACase.Size));
}

// Takes off only the zero the compiler appends; zeros inside the literal still count. It is a
// macro because a function taking a pointer would lose the array's size.
#define CASE(text, expected) TServerErrorCase{text, sizeof(text) - 1, expected}
constexpr wchar_t CGeneric[] = L"Unable to download installer.";

class ReadServerErrorTest : public testing::TestWithParam<TServerErrorCase> {};

}  // namespace

TEST_P(ReadServerErrorTest, FirstLineDecidesTheMessage) {
  TTempFolder LFolder;
  const std::wstring LFile = LFolder.Path() + L"\\kv_1234.exe";
  LFolder.WriteFile(L"kv_1234.exe", std::string(GetParam().Bytes, GetParam().Size));
  // The slot starts with the general message, so a case that expects CGeneric shows that
  // ReadServerError left it alone.
  std::wstring LSlot = CGeneric;
  TfmBaseMainForm::ReadServerError(LFile, LSlot);
  EXPECT_EQ(GetParam().Expected, LSlot);
}

// Blanks before the word "error" are accepted, but not between it and the bar, and an empty or
// blank message keeps the slot. The last sample has 20 bytes: two of byte order mark and nine
// UTF-16 characters. The literals are split after the mark because the e of "error" would
// otherwise be read as another hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadServerErrorTest,
    testing::Values(CASE("error|The link has expired|", L"The link has expired"),
                    CASE("error|The link has expired|\r\nmore", L"The link has expired"),
                    CASE("error|no closing bar", L"no closing bar"),
                    CASE("error|ended by a line feed\n<p>more</p>", L"ended by a line feed"),
                    CASE(" error| spaced text |x", L" spaced text "), CASE("error |x|", CGeneric),
                    CASE("error||", CGeneric), CASE("error|   |", CGeneric), CASE("ERROR|x", CGeneric),
                    CASE("xerror|x", CGeneric), CASE("<html>404</html>\nerror|x|", CGeneric), CASE("", CGeneric),
                    CASE("\xEF\xBB\xBF" "error|\xC3\xA9tape|", L"\u00e9tape"),
                    CASE("\xFF\xFE" "e\0r\0r\0o\0r\0|\0o\0k\0|\0", L"ok")));

TEST(ReadServerError, MissingFileKeepsTheSlot) {
  std::wstring LSlot = CGeneric;
  TfmBaseMainForm::ReadServerError(L"C:\\does\\not\\exist.exe", LSlot);
  EXPECT_EQ(CGeneric, LSlot);
}

// ---------------------------------------------------------------------------
// The page table

namespace {

// The controls as the form places them at 96 dpi: bottom edges in their pages.
const std::map<int, int> CBottoms96 = {
    {idBtDownload, 250 + 37},       {idCancelButton, 30 + 37},       {idLbProgress, 30 + 13},
    {idCancelMargButton, 73 + 37},  {idLbProgressMarguee, 30 + 13},  {idBtCancelUpdateBottom, 30 + 28},
};

// The same at 144 dpi: each top and height scaled, the label one line of the
// scaled font (19 pixels) in a scaled height of 20.
const std::map<int, int> CBottoms144 = {
    {idBtDownload, 375 + 56},       {idCancelButton, 45 + 56},       {idLbProgress, 45 + 20},
    {idCancelMargButton, 110 + 56}, {idLbProgressMarguee, 45 + 20},  {idBtCancelUpdateBottom, 45 + 42},
};

int BottomAt96(int AControlID) { return CBottoms96.at(AControlID); }
int BottomAt144(int AControlID) { return CBottoms144.at(AControlID); }

struct THeightCase {
  TWizardPage Page;
  bool BelowVisible;
  int Dpi;
  int Expected;
};

void PrintTo(const THeightCase& ACase, std::ostream* AStream) {
  *AStream << "page " << ACase.Page << (ACase.BelowVisible ? " with" : " without") << " its control at "
           << ACase.Dpi << " dpi";
}

class PageHeightTest : public testing::TestWithParam<THeightCase> {};

}  // namespace

TEST_P(PageHeightTest, FollowsThePagesRule) {
  const THeightCase& LCase = GetParam();
  const TPageInfo& LInfo = PageInfo(LCase.Page);
  // Makes sure the lookup returned the row of the page asked for, before its height is judged.
  EXPECT_EQ(LCase.Page, LInfo.Page);
  EXPECT_EQ(LCase.Expected, PageHeight(LInfo, LCase.BelowVisible, &BottomAt96, LCase.Dpi));
}

// At 144 dpi only the fixed parts grow: wpPromo goes from 185 to 277.5, rounded to 278. The bottom
// edges come from BottomAt96 unscaled, so wpProgressMarq gives 73 + 37 + 60 = 170, where 60 is the
// gap of 40 times 1.5.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageHeightTest,
    testing::Values(THeightCase{wpMain, true, 96, 135}, THeightCase{wpUpdate, false, 96, 135},
                    THeightCase{wpPromo, true, 96, 185}, THeightCase{wpPromo, true, 144, 278},
                    // Below the button plus 48; nothing else counts.
                    THeightCase{wpInput, true, 96, 335}, THeightCase{wpInput, false, 96, 335},
                    // Below the Cancel button plus 40, or below the label when it is hidden.
                    THeightCase{wpProgress, true, 96, 107}, THeightCase{wpProgress, false, 96, 83},
                    THeightCase{wpProgressMarq, true, 96, 150}, THeightCase{wpProgressMarq, false, 96, 83},
                    THeightCase{wpProgressMarq, true, 144, 170},
                    THeightCase{wpUpdateBottom, true, 96, 98}, THeightCase{wpUpdateBottom, false, 96, 98}));

TEST(PageTable, StatesGiveTheClientHeightsOfTheWizard) {
  struct TState {
    TWizardPage Top, Bottom;
    bool CancelVisible;
    int Dpi;
    int ClientHeight;
  };
  const TState LStates[] = {
      {wpMain, wpInput, true, 96, 470},           {wpUpdate, wpUpdateBottom, true, 96, 233},
      {wpPromo, wpProgress, true, 96, 292},       {wpPromo, wpProgressMarq, true, 96, 335},
      {wpPromo, wpProgressMarq, false, 96, 268},
      // 150 %: the install start is the design's 470 scaled; the others, whose
      // parts round one by one, lie up to two pixels off theirs.
      {wpMain, wpInput, true, 144, 705},          {wpUpdate, wpUpdateBottom, true, 144, 349},
      {wpPromo, wpProgress, true, 144, 439},      {wpPromo, wpProgressMarq, true, 144, 504},
      {wpPromo, wpProgressMarq, false, 144, 403},
  };
  for (const TState& LState : LStates) {
    SCOPED_TRACE(testing::Message() << "pages " << LState.Top << " and " << LState.Bottom << " at " << LState.Dpi
                                    << " dpi");
    EXPECT_EQ(TPageArea::paTop, PageInfo(LState.Top).Area);
    EXPECT_EQ(TPageArea::paBottom, PageInfo(LState.Bottom).Area);
    const TControlBottom LBottoms = LState.Dpi == 96 ? TControlBottom(&BottomAt96) : TControlBottom(&BottomAt144);
    EXPECT_EQ(LState.ClientHeight,
              PageHeight(PageInfo(LState.Top), LState.CancelVisible, LBottoms, LState.Dpi) +
                  PageHeight(PageInfo(LState.Bottom), LState.CancelVisible, LBottoms, LState.Dpi));
  }
}

TEST(PageTable, AreasHaveTheirColours) {
  for (TWizardPage LPage : {wpMain, wpUpdate, wpPromo})
    EXPECT_EQ(TWizardColor::wcUpperArea, PageInfo(LPage).Background) << LPage;
  for (TWizardPage LPage : {wpInput, wpProgress, wpProgressMarq, wpUpdateBottom})
    EXPECT_EQ(TWizardColor::wcLowerArea, PageInfo(LPage).Background) << LPage;
}

namespace {

// BarRect and Panel are in client coordinates, while Pages is relative to the panel: a panel from
// 195 to 292 holds pages from 0 to 97.
struct TLayoutCase {
  const char* Name;
  // Null: no lower page yet.
  const TPageInfo* Bottom;
  int ClientHeight;
  int TopHeight;
  TPageBar Bar;
  RECT BarRect, Panel, Pages;
};

void PrintTo(const TLayoutCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

// RECT has neither a comparison nor a printer; comparing texts supplies both, and a failure shows
// the four edges.
std::string Text(const RECT& ARect) {
  return "{" + std::to_string(ARect.left) + ", " + std::to_string(ARect.top) + ", " + std::to_string(ARect.right) +
         ", " + std::to_string(ARect.bottom) + "}";
}

class WizardLayoutTest : public testing::TestWithParam<TLayoutCase> {};

}  // namespace

TEST_P(WizardLayoutTest, PlacesTheBarOrTheLineAndThePanel) {
  const TLayoutCase& LCase = GetParam();
  const TWizardLayout LLayout = WizardLayout(634, LCase.ClientHeight, LCase.TopHeight, LCase.Bottom, 96);
  EXPECT_EQ(LCase.Bar, LLayout.Bar);
  EXPECT_EQ(LCase.Bar == TPageBar::pbNone, LLayout.Line) << "the line shows exactly when no bar does";
  EXPECT_EQ(Text(LCase.BarRect), Text(LLayout.BarRect));
  EXPECT_EQ(Text(LCase.Panel), Text(LLayout.Panel));
  // Expected in every case, also when a bar is shown; visibility is decided by Line and not by an
  // empty rectangle.
  EXPECT_EQ(Text(RECT{0, 0, 634, 1}), Text(LLayout.LineRect));
  EXPECT_EQ(Text(LCase.Pages), Text(LLayout.Pages));
}

// A bar takes 10 pixels below the top page: with a top height of 185 it covers 185 to 195 and the
// panel starts at 195. Without a bar its rectangle is empty, the panel starts directly at the top
// height, and the pages start at 1 to leave the line's pixel free. For wpInput the panel is 470 -
// 135 = 335 high.
INSTANTIATE_TEST_SUITE_P(
    Pages, WizardLayoutTest,
    testing::Values(
        TLayoutCase{"Input", &PageInfo(wpInput), 470, 135, TPageBar::pbNone, {0, 135, 0, 135}, {0, 135, 634, 470},
                    {0, 1, 634, 335}},
        TLayoutCase{"Progress", &PageInfo(wpProgress), 292, 185, TPageBar::pbMain, {0, 185, 634, 195},
                    {0, 195, 634, 292}, {0, 0, 634, 97}},
        TLayoutCase{"ProgressMarquee", &PageInfo(wpProgressMarq), 335, 185, TPageBar::pbMarquee,
                    {0, 185, 634, 195}, {0, 195, 634, 335}, {0, 0, 634, 140}},
        TLayoutCase{"UpdateBottom", &PageInfo(wpUpdateBottom), 233, 135, TPageBar::pbNone, {0, 135, 0, 135},
                    {0, 135, 634, 233}, {0, 1, 634, 98}},
        TLayoutCase{"NoPageYet", nullptr, 400, 135, TPageBar::pbNone, {0, 135, 0, 135}, {0, 135, 634, 400},
                    {0, 1, 634, 265}}),
    [](const testing::TestParamInfo<TLayoutCase>& AInfo) { return std::string(AInfo.param.Name); });

TEST(WizardLayout, CentresTheCancelButtonsOnTheClientWidth) {
  for (int LWidth : {634, 628, 951}) {
    for (int LDpi : {96, 144}) {
      const TWizardLayout LLayout = WizardLayout(LWidth, 400, 185, &PageInfo(wpProgress), LDpi);
      const int LButton = MulDiv(108, LDpi, 96);
      // Comparing doubled values allows either rounding of a half pixel. A width of 951 leaves 951
      // - 108 = 843, so both 421 and 422 are centred.
      EXPECT_LE(std::abs(2 * LLayout.CancelLeft + LButton - LWidth), 1) << LWidth << " at " << LDpi << " dpi";
      // The 10 is the left edge of the text and the 8 its gap to the button. Each is scaled by
      // itself, to 15 and 12 at 144 dpi, so that rounding matches.
      EXPECT_EQ(LLayout.CancelLeft - MulDiv(10, LDpi, 96) - MulDiv(8, LDpi, 96), LLayout.ProgressTextWidth)
          << "the progress text ends 8 pixels left of the button";
    }
  }
  // One absolute value beside the relative checks: (634 - 108) / 2 = 263.
  EXPECT_EQ(263, WizardLayout(634, 400, 185, &PageInfo(wpProgress), 96).CancelLeft);
}

// ---------------------------------------------------------------------------
// The package check

namespace {

// Gives an empty string when the file cannot be opened or read; the test treats that as a missing
// sample.
std::string FileBytes(const std::wstring& APath) {
  TScopedFileHandle LFile(
      CreateFileW(APath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!LFile) return std::string();
  std::string LBytes(GetFileSize(LFile.Get(), nullptr), '\0');
  DWORD LRead = 0;
  ReadFile(LFile.Get(), LBytes.data(), static_cast<DWORD>(LBytes.size()), &LRead, nullptr);
  // Cuts the buffer to what was really read, so a short read leaves no zeros at the end.
  LBytes.resize(LRead);
  return LBytes;
}

// This test program: a 32-bit Windows program.
std::string ThirtyTwoBitProgram() {
  // The positive sample is the running test program itself, so its case holds only while the tests
  // are built for 32 bits.
  wchar_t LPath[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, LPath, MAX_PATH);
  return FileBytes(LPath);
}

// The prefix's 64-bit Notepad (a 32-bit process reaches the native system folder as sysnative).
std::string SixtyFourBitProgram() { return FileBytes(L"C:\\windows\\sysnative\\notepad.exe"); }

// An MZ header and code, with no newer header behind it.
std::string DosProgram() {
  std::string LBytes(512, '\xC3');
  // Clearing the first 64 bytes also zeroes the offset at 0x3C, which is what makes the file have
  // no newer header. The fields below must be set after this.
  LBytes.replace(0, 0x40, std::string(0x40, '\0'));
  LBytes[0] = 'M';
  LBytes[1] = 'Z';
  // A paragraph is 16 bytes, so 4 of them make the 0x40 bytes of header cleared above.
  LBytes[8] = 4;      // header paragraphs
  LBytes[0x18] = 0x40;  // relocation table offset
  return LBytes;
}

// A DOS stub whose new header is a 16-bit Windows (NE) one.
std::string SixteenBitProgram() {
  std::string LBytes(1024, '\0');
  LBytes[0] = 'M';
  LBytes[1] = 'Z';
  LBytes[8] = 4;
  LBytes[0x18] = 0x40;
  // The cast is needed because 0x80 does not fit a signed char. The three bytes after it stay
  // zero, so the little-endian offset reads as 0x80.
  LBytes[0x3C] = static_cast<char>(0x80);  // offset of the new header
  LBytes[0x80] = 'N';
  LBytes[0x81] = 'E';
  LBytes[0x80 + 0x36] = 2;  // target: Windows
  return LBytes;
}

std::string HtmlPage() { return "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>"; }

// A function of its own so that the test can recognise this case by its address.
std::string EmptyFile() { return std::string(); }

struct TPackageCase {
  const char* Name;
  // A function instead of the bytes, so that a sample is read when its test runs and not while the
  // cases are being registered.
  std::string (*Bytes)();
  bool Expected;
};

void PrintTo(const TPackageCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

class IsSetupProgramTest : public testing::TestWithParam<TPackageCase> {};

}  // namespace

TEST_P(IsSetupProgramTest, OnlyA32BitWindowsProgramIsAPackage) {
  const std::string LBytes = GetParam().Bytes();
  // A sample file that could not be read also comes back empty. It would be refused like an empty
  // package, and a case expecting false would pass without having tested its kind.
  if (GetParam().Bytes != &EmptyFile) {
    ASSERT_FALSE(LBytes.empty()) << "no sample of this kind on this machine";
  }
  TTempFolder LFolder;
  const std::wstring LFile = LFolder.WriteFile(L"kv_1234.exe", LBytes);
  EXPECT_EQ(GetParam().Expected, TfmBaseMainForm::IsSetupProgram(LFile));
}

INSTANTIATE_TEST_SUITE_P(
    Files, IsSetupProgramTest,
    testing::Values(TPackageCase{"ThirtyTwoBitProgram", &ThirtyTwoBitProgram, true},
                    TPackageCase{"SixtyFourBitProgram", &SixtyFourBitProgram, false},
                    TPackageCase{"DosProgram", &DosProgram, false},
                    TPackageCase{"SixteenBitProgram", &SixteenBitProgram, false},
                    TPackageCase{"HtmlPage", &HtmlPage, false}, TPackageCase{"EmptyFile", &EmptyFile, false}),
    [](const testing::TestParamInfo<TPackageCase>& AInfo) { return std::string(AInfo.param.Name); });

TEST(IsSetupProgram, MissingFileIsNoPackage) {
  // A path that cannot be opened has to give a plain false, as a file of the wrong kind does.
  EXPECT_FALSE(TfmBaseMainForm::IsSetupProgram(L"C:\\does\\not\\exist.exe"));
}
