// The skin format with any bytes. Input: the skin file's bytes as they are. A
// refused skin must be refused with EInvalidStyle; a read one must keep the
// format's limits, and written out again it must read back the same.
#include <string>

#include "FuzzInput.h"
#include "Q3.StyleFile.h"

namespace {

// Written picks a key here with the index it uses for Colors, so the order must follow TSkinColor.
constexpr const char* CColorKeys[SkinColorCount] = {"Border", "Fill", "Gradient1", "Gradient2", "Text"};

void CheckLimits(const TSkin& ASkin) {
  FUZZ_CHECK(!ASkin.Name.empty() && ASkin.Name.size() <= SkinMaxNameLength);
  for (size_t LIndex = 0; LIndex < SkinElementCount; ++LIndex) {
    const auto LElement = static_cast<TSkinElement>(LIndex);
    const TSkinElementStyle& LStyle = ASkin.Element(LElement);
    for (size_t LColor = 0; LColor < SkinColorCount; ++LColor) {
      const std::optional<TSkinColorValue> LValue = LStyle.Colors[LColor];
      if (!LValue) continue;
      // A color that is absent passes on any element; one that is present must be of a kind the
      // element takes.
      FUZZ_CHECK(SkinColorAllowed(LElement, static_cast<TSkinColor>(LColor)));
      FUZZ_CHECK(*LValue <= 0xFFFFFF || *LValue == SkinDefaultColor);
    }
    if (!LStyle.Font) continue;
    FUZZ_CHECK(SkinFontAllowed(LElement));
    FUZZ_CHECK(!LStyle.Font->Name.empty() && LStyle.Font->Name.size() <= SkinMaxFontName);
    FUZZ_CHECK(LStyle.Font->Height >= SkinMinFontHeight && LStyle.Font->Height <= SkinMaxFontHeight);
  }
}

// ASkin in the format, one way of the several the reader takes.
std::string Written(const TSkin& ASkin) {
  std::string LText = "[Style]\nName = " + ToUTF8(ASkin.Name) + "\n";
  for (size_t LIndex = 0; LIndex < SkinElementCount; ++LIndex) {
    const TSkinElementStyle& LStyle = ASkin.Elements[LIndex];
    // The header is written even for an element with no color and no font, so the reader has to
    // accept an empty section.
    LText += "[" + std::string(SkinSectionName(static_cast<TSkinElement>(LIndex))) + "]\n";
    for (size_t LColor = 0; LColor < SkinColorCount; ++LColor) {
      const std::optional<TSkinColorValue> LValue = LStyle.Colors[LColor];
      if (!LValue) continue;
      LText += std::string(CColorKeys[LColor]) + " = ";
      // The lowest byte goes first: 0x00FF80 becomes "128,255,0". The last part needs no mask
      // because CheckLimits has already held the value to 0xFFFFFF, and the default marker is told
      // apart before the split.
      LText += *LValue == SkinDefaultColor ? std::string("default")
                                           : std::to_string(*LValue & 0xFF) + "," + std::to_string(*LValue >> 8 & 0xFF) +
                                                 "," + std::to_string(*LValue >> 16);
      LText += "\n";
    }
    if (LStyle.Font)
      LText += "FontName = " + ToUTF8(LStyle.Font->Name) + "\nFontHeight = " + std::to_string(LStyle.Font->Height) +
               "\nFontBold = " + (LStyle.Font->Bold ? "yes" : "no") + "\n";
  }
  return LText;
}

// Colors and fonts are compared as optionals, so a value that was lost or gained on the way counts
// as a difference too.
bool Same(const TSkin& A, const TSkin& B) {
  if (A.Name != B.Name) return false;
  for (size_t LIndex = 0; LIndex < SkinElementCount; ++LIndex)
    if (A.Elements[LIndex].Colors != B.Elements[LIndex].Colors || A.Elements[LIndex].Font != B.Elements[LIndex].Font)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  TSkin LSkin;
  try {
    LSkin = ParseSkin(FuzzBytes(AData, ASize));
  } catch (const EInvalidStyle& E) {
    // Only this exception type counts as a refusal; any other leaves the function and ends the
    // fuzz run as a crash.
    FUZZ_CHECK(E.Message().starts_with(L"Invalid style"));
    return 0;
  }
  FUZZ_CHECK(ASize <= SkinMaxBytes);
  CheckLimits(LSkin);
  // This second parse stands outside the try, so a refusal of the rewritten text is a failure, not
  // a normal end.
  FUZZ_CHECK(Same(LSkin, ParseSkin(Written(LSkin))));
  return 0;
}
