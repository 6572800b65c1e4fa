#include "Q3.StyleFile.h"

#include <algorithm>
#include <bitset>

#include "Q3.Encodings.h"
#include "Q3.Format.h"

namespace {

constexpr unsigned CColorBit(TSkinColor AColor) { return 1u << static_cast<unsigned>(AColor); }
constexpr unsigned CFontBit = 1u << SkinColorCount;

constexpr unsigned CBorder = CColorBit(TSkinColor::Border), CFill = CColorBit(TSkinColor::Fill),
                   CGradients = CColorBit(TSkinColor::Gradient1) | CColorBit(TSkinColor::Gradient2),
                   CText = CColorBit(TSkinColor::Text);

struct TSectionInfo {
  std::string_view Name;
  unsigned Keys;
};

// In the order of TSkinElement.
constexpr TSectionInfo CSections[SkinElementCount] = {
    {"BalloonHint", CBorder | CGradients | CText | CFontBit},
    {"ProgressBar", CBorder | CFill},
    {"ProgressChunk", CBorder | CFill | CGradients},
    {"ProgressChunkVert", CBorder | CFill | CGradients},
    {"Panel", CBorder | CFill | CText | CFontBit},
    {"Button", CBorder | CFill | CText | CFontBit},
    {"ButtonHot", CBorder | CFill | CText},
    {"ButtonPressed", CBorder | CFill | CText},
    {"ButtonDisabled", CBorder | CFill | CText},
    {"Window", CFill | CText},
    {"Link", CText},
};

// In the order of TSkinColor.
constexpr std::string_view CColorKeys[SkinColorCount] = {"Border", "Fill", "Gradient1", "Gradient2", "Text"};

constexpr std::string_view CStyleSection = "Style";

// The keys besides the colours, numbered after them.
constexpr size_t CKeyFontName = SkinColorCount, CKeyFontHeight = SkinColorCount + 1, CKeyFontBold = SkinColorCount + 2,
                 CKeyName = SkinColorCount + 3, CKeyCount = SkinColorCount + 4;

bool SameAscii(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t LIndex = 0; LIndex < A.size(); ++LIndex) {
    char LA = A[LIndex], LB = B[LIndex];
    if (LA >= 'A' && LA <= 'Z') LA = static_cast<char>(LA - 'A' + 'a');
    if (LB >= 'A' && LB <= 'Z') LB = static_cast<char>(LB - 'A' + 'a');
    if (LA != LB) return false;
  }
  return true;
}

std::string_view TrimLine(std::string_view AText) {
  while (!AText.empty() && (AText.front() == ' ' || AText.front() == '\t')) AText.remove_prefix(1);
  while (!AText.empty() && (AText.back() == ' ' || AText.back() == '\t')) AText.remove_suffix(1);
  return AText;
}

// Reads one skin; each line it refuses raises with the line's number.
class TSkinReader {
public:
  TSkin Read(std::string_view ASkin);

private:
  [[noreturn]] void Refuse(std::wstring_view AWhat) const {
    throw EInvalidStyle(Format(L"Invalid style, line %d: %s", {FLine, AWhat}));
  }
  void Section(std::string_view AName);
  void Value(std::string_view AKey, std::string_view AValue);
  TSkinColorValue ColorValue(std::string_view AValue) const;
  int Number(std::string_view AValue, int AMin, int AMax, std::wstring_view AWhat) const;
  std::wstring Text(std::string_view AValue, size_t AMaxLength, std::wstring_view AWhat) const;
  void EndSection();

  TSkin FSkin;
  int FLine = 0;
  // The section being read: none yet, [Style], or an element.
  bool FInStyle = false;
  std::optional<TSkinElement> FElement;
  std::bitset<SkinElementCount> FSeen;
  // The keys met in the present section: the colours (by TSkinColor), then CKeyFontName and on.
  std::bitset<CKeyCount> FKeys;
  TSkinFont FFont;
};

TSkin TSkinReader::Read(std::string_view ASkin) {
  if (ASkin.size() > SkinMaxBytes)
    throw EInvalidStyle(Format(L"Invalid style: %d bytes, more than %d", {static_cast<long long>(ASkin.size()),
                                                                           static_cast<long long>(SkinMaxBytes)}));
  if (ASkin.substr(0, 3) == "\xEF\xBB\xBF") ASkin.remove_prefix(3);
  while (!ASkin.empty()) {
    ++FLine;
    size_t LEnd = ASkin.find('\n');
    std::string_view LLine = ASkin.substr(0, LEnd);
    ASkin = LEnd == std::string_view::npos ? std::string_view() : ASkin.substr(LEnd + 1);
    if (!LLine.empty() && LLine.back() == '\r') LLine.remove_suffix(1);
    for (char LChar : LLine)
      if ((static_cast<unsigned char>(LChar) < 0x20 && LChar != '\t') || LChar == 0x7F) Refuse(L"a control character");
    LLine = TrimLine(LLine);
    if (LLine.empty() || LLine.front() == ';' || LLine.front() == '#') continue;
    if (LLine.front() == '[') {
      if (LLine.back() != ']') Refuse(L"a section name without its closing bracket");
      Section(TrimLine(LLine.substr(1, LLine.size() - 2)));
      continue;
    }
    const size_t LEquals = LLine.find('=');
    if (LEquals == std::string_view::npos) Refuse(L"neither a section nor a key and its value");
    Value(TrimLine(LLine.substr(0, LEquals)), TrimLine(LLine.substr(LEquals + 1)));
  }
  // What the end of the text lacks is told at its last line.
  FLine = std::max(FLine, 1);
  EndSection();
  if (FSkin.Name.empty()) Refuse(L"no [Style] section with the style's Name");
  return std::move(FSkin);
}

void TSkinReader::Section(std::string_view AName) {
  EndSection();
  FKeys.reset();
  FFont = TSkinFont();
  if (SameAscii(AName, CStyleSection)) {
    if (FInStyle || !FSkin.Name.empty() || FSeen.any()) Refuse(L"[Style] is not the first section");
    FInStyle = true;
    return;
  }
  if (!FInStyle) Refuse(L"the file does not start with [Style]");
  for (size_t LIndex = 0; LIndex < SkinElementCount; ++LIndex) {
    if (!SameAscii(AName, CSections[LIndex].Name)) continue;
    if (FSeen[LIndex]) Refuse(L"a section given twice");
    FSeen[LIndex] = true;
    FElement = static_cast<TSkinElement>(LIndex);
    return;
  }
  Refuse(L"an unknown section");
}

void TSkinReader::EndSection() {
  if (FInStyle && !FElement) {
    if (!FKeys[CKeyName]) Refuse(L"[Style] has no Name");
    return;
  }
  if (!FElement) return;
  const bool LName = FKeys[CKeyFontName], LHeight = FKeys[CKeyFontHeight], LBold = FKeys[CKeyFontBold];
  if (!LName && !LHeight && !LBold) return;
  if (!LName || !LHeight) Refuse(L"a font needs both FontName and FontHeight");
  FSkin.Elements[static_cast<size_t>(*FElement)].Font = FFont;
}

void TSkinReader::Value(std::string_view AKey, std::string_view AValue) {
  if (!FInStyle) Refuse(L"a key outside a section");
  if (AValue.empty()) Refuse(L"a key without a value");
  if (!FElement) {
    if (!SameAscii(AKey, "Name")) Refuse(L"an unknown key");
    if (FKeys[CKeyName]) Refuse(L"a key given twice");
    FKeys[CKeyName] = true;
    FSkin.Name = Text(AValue, SkinMaxNameLength, L"the style's name");
    return;
  }
  const unsigned LAllowed = CSections[static_cast<size_t>(*FElement)].Keys;
  auto Claim = [&](size_t ABit) {
    if (FKeys[ABit]) Refuse(L"a key given twice");
    FKeys[ABit] = true;
  };
  for (size_t LIndex = 0; LIndex < SkinColorCount; ++LIndex) {
    if (!SameAscii(AKey, CColorKeys[LIndex])) continue;
    if (!(LAllowed & (1u << LIndex))) Refuse(L"a key that this section does not take");
    Claim(LIndex);
    FSkin.Elements[static_cast<size_t>(*FElement)].Colors[LIndex] = ColorValue(AValue);
    return;
  }
  const bool LFontKey = SameAscii(AKey, "FontName") || SameAscii(AKey, "FontHeight") || SameAscii(AKey, "FontBold");
  if (!LFontKey) Refuse(L"an unknown key");
  if (!(LAllowed & CFontBit)) Refuse(L"a key that this section does not take");
  if (SameAscii(AKey, "FontName")) {
    Claim(CKeyFontName);
    FFont.Name = Text(AValue, SkinMaxFontName, L"the font's name");
  } else if (SameAscii(AKey, "FontHeight")) {
    Claim(CKeyFontHeight);
    FFont.Height = Number(AValue, SkinMinFontHeight, SkinMaxFontHeight, L"the font's height");
  } else {
    Claim(CKeyFontBold);
    if (SameAscii(AValue, "yes")) FFont.Bold = true;
    else if (SameAscii(AValue, "no")) FFont.Bold = false;
    else Refuse(L"FontBold is neither yes nor no");
  }
}

TSkinColorValue TSkinReader::ColorValue(std::string_view AValue) const {
  if (SameAscii(AValue, "default")) return SkinDefaultColor;
  if (AValue.front() == '#') {
    if (AValue.size() != 7) Refuse(L"a colour that is not #RRGGBB");
    unsigned LRGB = 0;
    for (char LChar : AValue.substr(1)) {
      unsigned LDigit;
      if (LChar >= '0' && LChar <= '9') LDigit = static_cast<unsigned>(LChar - '0');
      else if (LChar >= 'A' && LChar <= 'F') LDigit = static_cast<unsigned>(LChar - 'A' + 10);
      else if (LChar >= 'a' && LChar <= 'f') LDigit = static_cast<unsigned>(LChar - 'a' + 10);
      else Refuse(L"a colour that is not #RRGGBB");
      LRGB = LRGB << 4 | LDigit;
    }
    return (LRGB >> 16) | (LRGB & 0x00FF00) | ((LRGB & 0xFF) << 16);
  }
  TSkinColorValue LResult = 0;
  for (int LPart = 0; LPart < 3; ++LPart) {
    const size_t LComma = AValue.find(',');
    if ((LPart < 2) != (LComma != std::string_view::npos)) Refuse(L"a colour that is not R, G, B");
    const std::string_view LNumber = TrimLine(AValue.substr(0, LComma));
    LResult |= static_cast<TSkinColorValue>(Number(LNumber, 0, 255, L"a colour part")) << (8 * LPart);
    AValue = LComma == std::string_view::npos ? std::string_view() : AValue.substr(LComma + 1);
  }
  return LResult;
}

int TSkinReader::Number(std::string_view AValue, int AMin, int AMax, std::wstring_view AWhat) const {
  if (AValue.empty() || AValue.size() > 3) Refuse(Format(L"%s is no number from %d to %d", {AWhat, AMin, AMax}));
  int LResult = 0;
  for (char LChar : AValue) {
    if (LChar < '0' || LChar > '9') Refuse(Format(L"%s is no number from %d to %d", {AWhat, AMin, AMax}));
    LResult = LResult * 10 + (LChar - '0');
  }
  if (LResult < AMin || LResult > AMax) Refuse(Format(L"%s is no number from %d to %d", {AWhat, AMin, AMax}));
  return LResult;
}

std::wstring TSkinReader::Text(std::string_view AValue, size_t AMaxLength, std::wstring_view AWhat) const {
  std::wstring LResult = FromUTF8(AValue);
  // U+FFFD is what bytes that are no UTF-8 decode to.
  if (LResult.find(L'\xFFFD') != std::wstring::npos) Refuse(Format(L"%s is no UTF-8 text", {AWhat}));
  if (LResult.size() > AMaxLength) Refuse(Format(L"%s is longer than %d characters", {AWhat, static_cast<int>(AMaxLength)}));
  return LResult;
}

}  // namespace

std::string_view SkinSectionName(TSkinElement AElement) { return CSections[static_cast<size_t>(AElement)].Name; }

bool SkinColorAllowed(TSkinElement AElement, TSkinColor AColor) {
  return (CSections[static_cast<size_t>(AElement)].Keys & CColorBit(AColor)) != 0;
}

bool SkinFontAllowed(TSkinElement AElement) { return (CSections[static_cast<size_t>(AElement)].Keys & CFontBit) != 0; }

TSkin ParseSkin(std::string_view ASkin) { return TSkinReader().Read(ASkin); }
