#pragma once
// Text in bytes without the system's help: UTF-8 both ways, UTF-16 bytes, the
// charset that a Content-Type declares and the code page of a charset label.
// Wide texts are UTF-16 on Windows and UTF-32 where wchar_t has 32 bits (the
// sanitizer and fuzzing builds); every routine here takes either. Stateless;
// any thread.

#include <cstdint>
#include <string>
#include <string_view>

// Code pages by their Windows numbers. CP_UTF8 is the system's own constant
// where windows.h is present (it defines the same value).
#ifndef CP_UTF8
#define CP_UTF8 65001
#endif
// The UTF-16 forms, which MultiByteToWideChar does not decode.
inline constexpr unsigned CP_UTF16LE = 1200;
inline constexpr unsigned CP_UTF16BE = 1201;

// AText as UTF-8. A surrogate without its partner (or, with 32-bit wchar_t, a
// value that is no code point) becomes U+FFFD.
std::string ToUTF8(std::wstring_view AText);
// UTF-8 bytes as a wide text; each maximal part of a sequence that does not
// decode becomes one U+FFFD, and a byte-order mark stays in the text.
std::wstring FromUTF8(std::string_view ABytes);
// UTF-16 bytes in the given order as a wide text; a byte-order mark is not
// looked for and stays, a last odd byte becomes U+FFFD. A surrogate without its
// partner is kept as it is.
std::wstring FromUTF16(std::string_view ABytes, bool ABigEndian);

// Calls AUnit with each UTF-16 code unit of AText, in order: the characters of
// a wide text as Windows holds them, also where wchar_t has 32 bits (then a
// character above U+FFFF gives its surrogate pair and a value that is no code
// point gives U+FFFD).
template <class TUnitSink>
void ForEachUTF16Unit(std::wstring_view AText, TUnitSink&& AUnit) {
  for (wchar_t LChar : AText) {
    if constexpr (sizeof(wchar_t) == 2) {
      AUnit(static_cast<char16_t>(LChar));
    } else {
      const auto LCode = static_cast<uint32_t>(LChar);
      if (LCode <= 0xFFFF) {
        AUnit(static_cast<char16_t>(LCode));
      } else if (LCode <= 0x10FFFF) {
        AUnit(static_cast<char16_t>(0xD800 + ((LCode - 0x10000) >> 10)));
        AUnit(static_cast<char16_t>(0xDC00 + ((LCode - 0x10000) & 0x3FF)));
      } else {
        AUnit(u'\xFFFD');
      }
    }
  }
}

// The charset parameter of a Content-Type value, blanks and quotes stripped:
// "text/html; charset=\"KOI8-R\"" gives "KOI8-R". Empty when none is declared.
std::wstring ContentTypeCharset(const std::wstring& AContentType);

// The code page of a charset label, compared without regard to case: UTF-8,
// UTF-16 (LE, BE), US-ASCII, ISO-8859-1 to -15, Windows-1250 to -1258, KOI8-R
// and KOI8-U, with their common aliases (utf8, latin1, cp1251, ...). CP_UTF8 for
// an empty label and for one it does not know.
unsigned CharsetCodePage(const std::wstring& ACharset);
