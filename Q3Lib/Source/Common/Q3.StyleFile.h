#pragma once
// The skin format: a small UTF-8 text that names a style and gives the
// colours and fonts of the elements the painting code asks about. It needs no
// system, so it also builds natively for the fuzzing tree. Stateless; any
// thread.
//
//   ; a comment line (also "#")
//   [Style]
//   Name = q3Basic
//   [ProgressBar]
//   Border = 194, 200, 205
//   Fill = #E6E9ED
//
// Lines end with LF or CRLF; blanks around names, keys and values are dropped;
// blank lines and comment lines are skipped. The file starts with the section
// [Style] holding Name; every other section is one element (SkinSectionName)
// and appears at most once; it takes only the keys of its element
// (SkinKeyAllowed), each at most once. Section names and keys are compared
// without regard to ASCII case. Anything else is refused rather than ignored,
// so a typing error in a skin shows the day it is made: an unknown section or
// key, a line outside a section, a missing value, a bad colour, number or
// switch, a byte that is no UTF-8, a control character, a text over
// SkinMaxBytes.
//
// Values: a colour is "R, G, B" (each 0 to 255) or "#RRGGBB", or "default"
// (the caller's own default colour); FontName is a face name of at most
// SkinMaxFontName characters, FontHeight a character height in pixels at 96
// dpi from SkinMinFontHeight to SkinMaxFontHeight, FontBold "yes" or "no". An
// element that has a font gives FontName and FontHeight; FontBold is "no"
// when left out. The style name has at most SkinMaxNameLength characters.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Q3.Exceptions.h"

// A skin that cannot be read.
Q3_DECLARE_EXCEPTION(EInvalidStyle, Exception);

// The elements a skin describes, one section each.
enum class TSkinElement : int {
  BalloonHint,
  ProgressBar,
  ProgressChunk,
  ProgressChunkVert,
  Panel,
  Button,
  ButtonHot,
  ButtonPressed,
  ButtonDisabled,
  Window,
  Link,
};
inline constexpr size_t SkinElementCount = 11;

// The colours of an element, one key each.
enum class TSkinColor : int { Border, Fill, Gradient1, Gradient2, Text };
inline constexpr size_t SkinColorCount = 5;

// A colour as 0x00BBGGRR (the layout of the system's COLORREF), or
// SkinDefaultColor, the value of "default" (the same value as the system's
// clDefault).
using TSkinColorValue = uint32_t;
inline constexpr TSkinColorValue SkinDefaultColor = 0x20000040;

inline constexpr size_t SkinMaxBytes = 64 * 1024;
inline constexpr size_t SkinMaxNameLength = 64;
inline constexpr size_t SkinMaxFontName = 31;
inline constexpr int SkinMinFontHeight = 6;
inline constexpr int SkinMaxFontHeight = 72;

// A font of an element; Height in pixels at 96 dpi.
struct TSkinFont {
  std::wstring Name;
  int Height = 0;
  bool Bold = false;

  bool operator==(const TSkinFont&) const = default;
};

// What a skin says about one element: each colour it gives, and its font.
struct TSkinElementStyle {
  std::array<std::optional<TSkinColorValue>, SkinColorCount> Colors;
  std::optional<TSkinFont> Font;

  // The colour AColor, when the skin gives it.
  std::optional<TSkinColorValue> Color(TSkinColor AColor) const { return Colors[static_cast<size_t>(AColor)]; }
};

// A read skin.
struct TSkin {
  std::wstring Name;
  std::array<TSkinElementStyle, SkinElementCount> Elements;

  const TSkinElementStyle& Element(TSkinElement AElement) const { return Elements[static_cast<size_t>(AElement)]; }
};

// The section name of AElement ("BalloonHint", "ProgressChunkVert", ...).
std::string_view SkinSectionName(TSkinElement AElement);
// True when the section of AElement takes the colour key AColor ("Border",
// "Fill", "Gradient1", "Gradient2", "Text").
bool SkinColorAllowed(TSkinElement AElement, TSkinColor AColor);
// True when the section of AElement takes the font keys.
bool SkinFontAllowed(TSkinElement AElement);

// Reads the skin text ASkin (see above; a UTF-8 byte-order mark is allowed).
// Raises EInvalidStyle, naming the line, for anything the format refuses.
TSkin ParseSkin(std::string_view ASkin);
