#pragma once
// Text in bytes and back: UTF-8 (what the wire and hashing use), the charset
// that a Content-Type declares, its Windows code page, and the decoding of a
// body's bytes into UTF-16. Stateless; any thread.

#include <windows.h>
#include <string>
#include <string_view>

// Code pages of the UTF-16 forms, which MultiByteToWideChar does not decode.
inline constexpr UINT CP_UTF16LE = 1200;
inline constexpr UINT CP_UTF16BE = 1201;

// The charset parameter of a Content-Type value, blanks and quotes stripped:
// "text/html; charset=\"KOI8-R\"" gives "KOI8-R". Empty when none is declared.
std::wstring ContentTypeCharset(const std::wstring& AContentType);

// The code page of a charset label, compared without regard to case: UTF-8,
// UTF-16 (LE, BE), US-ASCII, ISO-8859-1 to -15, Windows-1250 to -1258, KOI8-R
// and KOI8-U, with their common aliases (utf8, latin1, cp1251, ...). CP_UTF8 for
// an empty label and for one it does not know.
UINT CharsetCodePage(const std::wstring& ACharset);

// ABytes decoded from ACodePage. A byte-order mark of the encoding is dropped
// (for UTF-16 it also decides the byte order); bytes that do not decode become
// U+FFFD. CP_ACP and CP_OEMCP stand for the system's ANSI and OEM code pages;
// a code page that the system does not have decodes as UTF-8.
std::wstring DecodeText(const std::string& ABytes, UINT ACodePage);

// ABytes decoded with the charset that AContentType declares, UTF-8 when it
// declares none or one that is not known.
std::wstring DecodeContent(const std::string& ABytes, const std::wstring& AContentType);

// AText in the bytes of ACodePage (CP_UTF8, CP_ACP or any other the system
// has); a character the code page lacks becomes its default character.
std::string EncodeText(std::wstring_view AText, UINT ACodePage);

// AText as UTF-8.
std::string ToUTF8(std::wstring_view AText);
// UTF-8 bytes as UTF-16; bytes that do not decode become U+FFFD, and a
// byte-order mark stays in the text (DecodeText drops it).
std::wstring FromUTF8(std::string_view ABytes);
