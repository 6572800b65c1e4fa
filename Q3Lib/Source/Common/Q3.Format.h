#pragma once
// The printf-style formatter that every text of the system goes through: one
// argument type, Format, which raises on a mismatch, and SafeFormat, which never
// does. Stateless; any thread. It needs nothing of the system but the
// user's currency format (Q3.Format.Win).

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// One argument of a formatted text: a 32- or 64-bit integer, a floating-point
// number, a text or a pointer. Texts are borrowed: the value must outlive the
// Format call, which the temporaries of a call expression do.
class TVarRec {
public:
  enum class TKind { Integer, Int64, Extended, String, Pointer };

  TVarRec(int AValue) : FKind(TKind::Integer), FInt(AValue) {}
  // long has 32 bits on Windows, 64 on the 64-bit Unix builds.
  TVarRec(long AValue) : FKind(sizeof(long) == 4 ? TKind::Integer : TKind::Int64), FInt(AValue) {}
  TVarRec(unsigned AValue) : FKind(TKind::Int64), FInt(AValue) {}
  TVarRec(unsigned long AValue) : FKind(TKind::Int64), FInt(AValue) {}
  TVarRec(long long AValue) : FKind(TKind::Int64), FInt(AValue) {}
  TVarRec(unsigned long long AValue) : FKind(TKind::Int64), FInt(static_cast<int64_t>(AValue)) {}
  TVarRec(double AValue) : FKind(TKind::Extended), FFloat(AValue) {}
  TVarRec(const wchar_t* AValue) : FKind(TKind::String), FText(AValue ? AValue : L"") {}
  TVarRec(const std::wstring& AValue) : FKind(TKind::String), FText(AValue) {}
  TVarRec(std::wstring_view AValue) : FKind(TKind::String), FText(AValue) {}
  TVarRec(const void* AValue) : FKind(TKind::Pointer), FPtr(AValue) {}
  TVarRec(bool) = delete;        // no placeholder takes a Boolean
  TVarRec(const char*) = delete; // texts are UTF-16

  TKind Kind() const noexcept { return FKind; }
  int64_t AsInt() const noexcept { return FInt; }
  double AsFloat() const noexcept { return FFloat; }
  std::wstring_view AsText() const noexcept { return FText; }
  const void* AsPointer() const noexcept { return FPtr; }

private:
  TKind FKind;
  int64_t FInt = 0;
  double FFloat = 0;
  std::wstring_view FText;
  const void* FPtr = nullptr;
};

using TFormatArgs = std::initializer_list<TVarRec>;

// The largest width or precision; a larger one makes the format malformed.
inline constexpr int MaxFieldSize = 4096;

// printf-style formatting, any thread: %[index:][-][width][.precision]type and
// %% for a percent sign. Index, width and precision may be "*", taken from the
// next argument (an integer); placeholders after "%1:s" go on from index 2.
// Width and precision are at most MaxFieldSize (a negative width from "*", which
// aligns left, at least -MaxFieldSize). Types (either case): d u x on integers (x upper-case hexadecimal; u and x show
// an Integer as 32 bits, an Int64 as 64; precision = minimum digits), p on
// pointers and integers (8 hexadecimal digits), s on texts (precision = maximum
// length), e f g n m on floating-point numbers (defaults: e and g 15 significant
// digits, f and n 2 decimals, m the user's currency format; at most 18). Ties
// round away from zero on the 15 digits a double holds. Numbers use "." and
// "," whatever the user's locale, so texts for machines come out the same
// everywhere; only m follows the locale. Width pads with blanks on the left, or
// on the right after "-". Raises EConvertError "Format '%s' invalid or
// incompatible with argument" for a placeholder that does not match its
// argument or a malformed format (a width or precision beyond MaxFieldSize
// among them), and "No argument for format '%s'" when the arguments run out.
std::wstring Format(std::wstring_view AFormat, TFormatArgs AArgs);

// Format of AFormat with AArgs, or AFormat itself unchanged when formatting
// raises an Exception (a placeholder that does not match, too few arguments).
std::wstring SafeFormat(std::wstring_view AFormat, TFormatArgs AArgs);
