// The skin format: what a valid skin gives, and every kind of text it refuses
// with the line that breaks it.
#include <gtest/gtest.h>

#include <string>

#include "Q3.StyleFile.h"

namespace {

// Packs red into the lowest byte, green into the next and blue into the third, so RGBValue(1, 2,
// 3) is 0x030201. The parts are not masked: each has to be 0 to 255, or it would run into its
// neighbour.
constexpr TSkinColorValue RGBValue(unsigned AR, unsigned AG, unsigned AB) { return AR | AG << 8 | AB << 16; }

// Keeps the optional, so a test can tell a colour the skin leaves out (nullopt) from one it sets
// to "default" (SkinDefaultColor).
std::optional<TSkinColorValue> ColorOf(const TSkin& ASkin, TSkinElement AElement, TSkinColor AColor) {
  return ASkin.Element(AElement).Color(AColor);
}

TEST(SkinFile, AValidSkinGivesItsNameColoursAndFonts) {
  // One text mixes the freedoms the format allows: a byte order mark, both comment signs, CRLF and
  // LF line ends, padding around names and values, keys and hex digits in either case, and a last
  // line with no line end.
  const TSkin LSkin = ParseSkin(
      "\xEF\xBB\xBF; a comment\r\n"
      "# another\r\n"
      "[ style ]\r\n"
      "  name =  q3Basic  \r\n"
      "\r\n"
      "[BalloonHint]\n"
      "Border = 118, 118, 118\n"
      "gradient1=#FFffFF\n"
      "Gradient2 = 227,228,239\n"
      "Text = default\n"
      "FontName = Tahoma\n"
      "FontHeight = 11\n"
      "FontBold = YES\n"
      "[ProgressChunk]\n"
      "Fill = #1E78CE\n"
      "[Button]\n"
      "FontName = MS Sans Serif\n"
      "FontHeight = 8");
  EXPECT_EQ(L"q3Basic", LSkin.Name);
  EXPECT_EQ(RGBValue(118, 118, 118), ColorOf(LSkin, TSkinElement::BalloonHint, TSkinColor::Border));
  EXPECT_EQ(RGBValue(255, 255, 255), ColorOf(LSkin, TSkinElement::BalloonHint, TSkinColor::Gradient1));
  EXPECT_EQ(RGBValue(227, 228, 239), ColorOf(LSkin, TSkinElement::BalloonHint, TSkinColor::Gradient2));
  // The word "default" is stored as a value of its own. The chunk's Border further down has no key
  // at all and gives nullopt.
  EXPECT_EQ(SkinDefaultColor, ColorOf(LSkin, TSkinElement::BalloonHint, TSkinColor::Text));
  EXPECT_EQ(RGBValue(0x1E, 0x78, 0xCE), ColorOf(LSkin, TSkinElement::ProgressChunk, TSkinColor::Fill));
  EXPECT_EQ(std::nullopt, ColorOf(LSkin, TSkinElement::ProgressChunk, TSkinColor::Border));
  EXPECT_EQ(std::nullopt, ColorOf(LSkin, TSkinElement::Panel, TSkinColor::Fill));
  EXPECT_EQ((TSkinFont{L"Tahoma", 11, true}), LSkin.Element(TSkinElement::BalloonHint).Font);
  // Button has no FontBold line, so bold falls back to false. BalloonHint's "YES" shows that the
  // answer is read in any case.
  EXPECT_EQ((TSkinFont{L"MS Sans Serif", 8, false}), LSkin.Element(TSkinElement::Button).Font);
  EXPECT_EQ(std::nullopt, LSkin.Element(TSkinElement::Panel).Font);
}

TEST(SkinFile, NamesAndFontNamesAreUTF8) {
  // The bytes C3 BC are the two-byte form of U+00FC, and each of the two font characters takes
  // three bytes. A reader that widened byte by byte would give more characters than the expected
  // strings hold.
  const TSkin LSkin = ParseSkin("[Style]\nName = Gr\xC3\xBCn\n[Panel]\nFontName = \xE5\xAE\x8B\xE4\xBD\x93\nFontHeight = 12\n");
  EXPECT_EQ(L"Gr\u00FCn", LSkin.Name);
  EXPECT_EQ(L"\u5B8B\u4F53", LSkin.Element(TSkinElement::Panel).Font->Name);
}

TEST(SkinFile, EverySectionTakesTheKeysOfItsElement) {
  // Each element with each colour key it takes, and the font where it has one.
  for (size_t LIndex = 0; LIndex < SkinElementCount; ++LIndex) {
    // The cast needs the elements to be numbered from 0 without gaps up to SkinElementCount.
    const auto LElement = static_cast<TSkinElement>(LIndex);
    std::string LText = "[Style]\nName = x\n[" + std::string(SkinSectionName(LElement)) + "]\n";
    // Indexed by TSkinColor, so the order has to follow that enumeration. A colour added there
    // needs its key here too, as the unfilled entry would be a null pointer.
    const char* LKeys[SkinColorCount] = {"Border", "Fill", "Gradient1", "Gradient2", "Text"};
    // The blue part is the colour's own index, so a value stored under the wrong key shows:
    // Gradient1 has index 2 and is written as 1, 2, 2.
    for (size_t LColor = 0; LColor < SkinColorCount; ++LColor)
      if (SkinColorAllowed(LElement, static_cast<TSkinColor>(LColor)))
        LText += std::string(LKeys[LColor]) + " = 1, 2, " + std::to_string(LColor) + "\n";
    // Name and height go in together because a section that gives one without the other is
    // refused.
    if (SkinFontAllowed(LElement)) LText += "FontName = Tahoma\nFontHeight = 11\n";
    const TSkin LSkin = ParseSkin(LText);
    // Goes over every colour again, including those left out of the text, which have to come back
    // as nullopt.
    for (size_t LColor = 0; LColor < SkinColorCount; ++LColor) {
      const bool LAllowed = SkinColorAllowed(LElement, static_cast<TSkinColor>(LColor));
      EXPECT_EQ(LAllowed ? std::optional(RGBValue(1, 2, static_cast<unsigned>(LColor))) : std::nullopt,
                ColorOf(LSkin, LElement, static_cast<TSkinColor>(LColor)))
          << SkinSectionName(LElement) << " " << LKeys[LColor];
    }
    EXPECT_EQ(SkinFontAllowed(LElement), LSkin.Element(LElement).Font.has_value()) << SkinSectionName(LElement);
  }
}

struct TInvalidSkin {
  // Doubles as the test's name suffix, so it has to be unique among the cases and made of letters,
  // digits or underscores.
  const char* What;
  // A std::string and not a char pointer, because one case holds a NUL byte that would cut a C
  // string short.
  std::string Text;
  // The line the message names.
  int Line;
};

// Found by GoogleTest when it prints the parameter; a failure then shows the case's name instead
// of the raw bytes of the struct.
void PrintTo(const TInvalidSkin& ACase, std::ostream* AStream) { *AStream << ACase.What; }

class InvalidSkins : public testing::TestWithParam<TInvalidSkin> {};

TEST_P(InvalidSkins, AreRefusedNamingTheLine) {
  try {
    ParseSkin(GetParam().Text);
    FAIL() << "accepted";
  } catch (const EInvalidStyle& E) {
    EXPECT_NE(std::wstring::npos, E.Message().find(L"line " + std::to_wstring(GetParam().Line) + L":"))
        << std::string(E.what());
  }
}

const std::string CHead = "[Style]\nName = x\n";

INSTANTIATE_TEST_SUITE_P(
    SkinFile, InvalidSkins,
    testing::Values(
        TInvalidSkin{"Empty", "", 1},
        TInvalidSkin{"OnlyComments", "; nothing\n", 1},
        TInvalidSkin{"NoStyleSection", "[Panel]\nFill = 1, 2, 3\n", 1},
        TInvalidSkin{"StyleNotFirst", "Name = x\n", 1},
        TInvalidSkin{"StyleWithoutName", "[Style]\n[Panel]\n", 2},
        TInvalidSkin{"StyleTwice", CHead + "[Style]\n", 3},
        TInvalidSkin{"StyleAfterAnElement", CHead + "[Panel]\n[Style]\n", 4},
        TInvalidSkin{"EmptyName", "[Style]\nName =\n", 2},
        TInvalidSkin{"NameTooLong", "[Style]\nName = " + std::string(65, 'n') + "\n", 2},
        TInvalidSkin{"NameNotUTF8", "[Style]\nName = Gr\xFCn\n", 2},
        TInvalidSkin{"UnknownStyleKey", CHead + "Author = me\n", 3},
        TInvalidSkin{"UnknownSection", CHead + "[Menu]\n", 3},
        TInvalidSkin{"SectionTwice", CHead + "[Panel]\n[panel]\n", 4},
        TInvalidSkin{"UnclosedSection", CHead + "[Panel\n", 3},
        TInvalidSkin{"UnknownKey", CHead + "[Panel]\nShadow = 1, 2, 3\n", 4},
        TInvalidSkin{"KeyTheSectionDoesNotTake", CHead + "[BalloonHint]\nFill = 1, 2, 3\n", 4},
        TInvalidSkin{"FontWhereNone", CHead + "[ProgressBar]\nFontName = Tahoma\n", 4},
        TInvalidSkin{"KeyTwice", CHead + "[Panel]\nFill = 1, 2, 3\nfill = 1, 2, 3\n", 5},
        TInvalidSkin{"NoEquals", CHead + "[Panel]\nFill 1, 2, 3\n", 4},
        TInvalidSkin{"NoValue", CHead + "[Panel]\nFill = \n", 4},
        TInvalidSkin{"ColourPartAbove255", CHead + "[Panel]\nFill = 256, 0, 0\n", 4},
        TInvalidSkin{"ColourPartNegative", CHead + "[Panel]\nFill = -1, 0, 0\n", 4},
        TInvalidSkin{"TwoColourParts", CHead + "[Panel]\nFill = 1, 2\n", 4},
        TInvalidSkin{"FourColourParts", CHead + "[Panel]\nFill = 1, 2, 3, 4\n", 4},
        TInvalidSkin{"EmptyColourPart", CHead + "[Panel]\nFill = 1, , 3\n", 4},
        TInvalidSkin{"ColourName", CHead + "[Panel]\nFill = red\n", 4},
        TInvalidSkin{"ShortHex", CHead + "[Panel]\nFill = #12345\n", 4},
        TInvalidSkin{"BadHexDigit", CHead + "[Panel]\nFill = #12345G\n", 4},
        TInvalidSkin{"FontWithoutHeight", CHead + "[Panel]\nFontName = Tahoma\n", 4},
        TInvalidSkin{"FontWithoutName", CHead + "[Panel]\nFontHeight = 11\n[Button]\n", 5},
        TInvalidSkin{"FontHeightTooSmall", CHead + "[Panel]\nFontName = Tahoma\nFontHeight = 5\n", 5},
        TInvalidSkin{"FontHeightTooLarge", CHead + "[Panel]\nFontName = Tahoma\nFontHeight = 73\n", 5},
        TInvalidSkin{"FontHeightNotANumber", CHead + "[Panel]\nFontName = Tahoma\nFontHeight = 1e3\n", 5},
        TInvalidSkin{"FontBoldNeitherYesNorNo", CHead + "[Panel]\nFontBold = true\n", 4},
        TInvalidSkin{"FontNameTooLong", CHead + "[Panel]\nFontName = " + std::string(32, 'f') + "\n", 4},
        TInvalidSkin{"NulByte", CHead + std::string("[Panel]\0\n", 9), 3},
        TInvalidSkin{"LoneCarriageReturn", CHead + "[Panel]\rFill = 1, 2, 3\n", 3},
        TInvalidSkin{"Delete", CHead + "[Panel]\x7F\n", 3}),
    [](const testing::TestParamInfo<TInvalidSkin>& AInfo) { return std::string(AInfo.param.What); });

TEST(SkinFile, ATextOverTheCapIsRefusedUnread) {
  // Blank lines fill the text up to exactly SkinMaxBytes. They are valid, so the one added for the
  // second parse can be refused for nothing but the length.
  const std::string LAtCap = CHead + std::string(SkinMaxBytes - CHead.size(), '\n');
  EXPECT_EQ(L"x", ParseSkin(LAtCap).Name);
  EXPECT_THROW(ParseSkin(LAtCap + "\n"), EInvalidStyle);
}

}  // namespace
