#include "Q3.Charsets.h"

#include <climits>
#include <initializer_list>
#include <string_view>

#include "Q3.Utils.h"

namespace {

std::wstring LowerAscii(std::wstring_view AText) {
  std::wstring LResult(AText);
  for (wchar_t& LChar : LResult)
    if (LChar >= L'A' && LChar <= L'Z') LChar = static_cast<wchar_t>(LChar - L'A' + L'a');
  return LResult;
}

// The decimal number that AText is made of, or -1.
int NumberOf(std::wstring_view AText) {
  if (AText.empty() || AText.size() > 4) return -1;
  int LResult = 0;
  for (wchar_t LChar : AText) {
    if (LChar < L'0' || LChar > L'9') return -1;
    LResult = LResult * 10 + (LChar - L'0');
  }
  return LResult;
}

// The number after the first of APrefixes that ALabel starts with, or -1.
int NumberAfter(std::wstring_view ALabel, std::initializer_list<std::wstring_view> APrefixes) {
  for (std::wstring_view LPrefix : APrefixes)
    if (ALabel.substr(0, LPrefix.size()) == LPrefix) return NumberOf(ALabel.substr(LPrefix.size()));
  return -1;
}

struct TCharsetAlias {
  const wchar_t* Label;
  UINT CodePage;
};

// Labels that the numbered families below do not cover.
constexpr TCharsetAlias CCharsetAliases[] = {
    {L"utf-8", CP_UTF8},          {L"utf8", CP_UTF8},           {L"unicode-1-1-utf-8", CP_UTF8},
    {L"utf-16", CP_UTF16LE},      {L"utf-16le", CP_UTF16LE},    {L"utf16", CP_UTF16LE},
    {L"unicode", CP_UTF16LE},     {L"ucs-2", CP_UTF16LE},       {L"utf-16be", CP_UTF16BE},
    {L"unicodefffe", CP_UTF16BE}, {L"us-ascii", 20127},         {L"ascii", 20127},
    {L"ansi_x3.4-1968", 20127},   {L"us", 20127},               {L"latin1", 28591},
    {L"l1", 28591},               {L"latin2", 28592},           {L"l2", 28592},
    {L"latin3", 28593},           {L"latin4", 28594},           {L"cyrillic", 28595},
    {L"greek", 28597},            {L"hebrew", 28598},           {L"latin5", 28599},
    {L"latin9", 28605},           {L"koi8-r", 20866},           {L"koi8", 20866},
    {L"cskoi8r", 20866},          {L"koi8-u", 21866},           {L"koi8-ru", 21866},
};

std::wstring DecodeUTF16(const std::string& ABytes, bool ABigEndian) {
  size_t LStart = 0;
  if (ABytes.size() >= 2) {
    auto LFirst = static_cast<unsigned char>(ABytes[0]);
    auto LSecond = static_cast<unsigned char>(ABytes[1]);
    if (LFirst == 0xFF && LSecond == 0xFE) { ABigEndian = false; LStart = 2; }
    else if (LFirst == 0xFE && LSecond == 0xFF) { ABigEndian = true; LStart = 2; }
  }
  std::wstring LResult;
  LResult.reserve((ABytes.size() - LStart) / 2 + 1);
  for (size_t LIndex = LStart; LIndex + 1 < ABytes.size(); LIndex += 2) {
    auto LLow = static_cast<unsigned char>(ABytes[LIndex + (ABigEndian ? 1 : 0)]);
    auto LHigh = static_cast<unsigned char>(ABytes[LIndex + (ABigEndian ? 0 : 1)]);
    LResult.push_back(static_cast<wchar_t>(LLow | (LHigh << 8)));
  }
  if ((ABytes.size() - LStart) % 2 != 0) LResult.push_back(L'\xFFFD');
  return LResult;
}

// ABytes of a code page that MultiByteToWideChar decodes, as they are.
std::wstring WideFromBytes(std::string_view ABytes, UINT ACodePage) {
  if (ABytes.empty() || ABytes.size() > INT_MAX) return std::wstring();
  int LSize = static_cast<int>(ABytes.size());
  int LLength = MultiByteToWideChar(ACodePage, 0, ABytes.data(), LSize, nullptr, 0);
  std::wstring LResult(static_cast<size_t>(LLength > 0 ? LLength : 0), L'\0');
  if (LLength > 0) MultiByteToWideChar(ACodePage, 0, ABytes.data(), LSize, LResult.data(), LLength);
  return LResult;
}

} // namespace

std::wstring ContentTypeCharset(const std::wstring& AContentType) {
  std::wstring_view LRest(AContentType);
  while (!LRest.empty()) {
    size_t LEnd = LRest.find(L';');
    std::wstring_view LParam = TrimBlanks(LRest.substr(0, LEnd));
    LRest = LEnd == std::wstring_view::npos ? std::wstring_view() : LRest.substr(LEnd + 1);
    size_t LEquals = LParam.find(L'=');
    if (LEquals == std::wstring_view::npos || LowerAscii(TrimBlanks(LParam.substr(0, LEquals))) != L"charset")
      continue;
    std::wstring_view LValue = TrimBlanks(LParam.substr(LEquals + 1));
    if (LValue.size() >= 2 && (LValue.front() == L'"' || LValue.front() == L'\'') && LValue.back() == LValue.front())
      LValue = TrimBlanks(LValue.substr(1, LValue.size() - 2));
    return std::wstring(LValue);
  }
  return std::wstring();
}

UINT CharsetCodePage(const std::wstring& ACharset) {
  std::wstring LLabel = LowerAscii(TrimBlanks(ACharset));
  for (const TCharsetAlias& LAlias : CCharsetAliases)
    if (LLabel == LAlias.Label) return LAlias.CodePage;
  int LNumber = NumberAfter(LLabel, {L"iso-8859-", L"iso8859-", L"iso_8859-", L"iso8859_"});
  if (LNumber >= 1 && LNumber <= 15 && LNumber != 12) return LNumber == 11 ? 874 : 28590 + LNumber;
  LNumber = NumberAfter(LLabel, {L"windows-", L"cp", L"x-cp"});
  if (LNumber >= 1250 && LNumber <= 1258) return static_cast<UINT>(LNumber);
  return CP_UTF8;
}

std::wstring DecodeText(const std::string& ABytes, UINT ACodePage) {
  if (ACodePage == CP_UTF16LE || ACodePage == CP_UTF16BE) return DecodeUTF16(ABytes, ACodePage == CP_UTF16BE);
  // The placeholders are no code pages of their own: IsValidCodePage refuses them.
  if (ACodePage == CP_ACP) ACodePage = GetACP();
  if (ACodePage == CP_OEMCP) ACodePage = GetOEMCP();
  if (ACodePage != CP_UTF8 && !IsValidCodePage(ACodePage)) ACodePage = CP_UTF8;
  std::string_view LBytes(ABytes);
  if (ACodePage == CP_UTF8 && LBytes.substr(0, 3) == "\xEF\xBB\xBF") LBytes.remove_prefix(3);
  return WideFromBytes(LBytes, ACodePage);
}

std::wstring DecodeContent(const std::string& ABytes, const std::wstring& AContentType) {
  return DecodeText(ABytes, CharsetCodePage(ContentTypeCharset(AContentType)));
}

std::string EncodeText(std::wstring_view AText, UINT ACodePage) {
  if (AText.empty() || AText.size() > INT_MAX) return std::string();
  int LSize = static_cast<int>(AText.size());
  int LLength = WideCharToMultiByte(ACodePage, 0, AText.data(), LSize, nullptr, 0, nullptr, nullptr);
  std::string LResult(static_cast<size_t>(LLength > 0 ? LLength : 0), '\0');
  if (LLength > 0) WideCharToMultiByte(ACodePage, 0, AText.data(), LSize, LResult.data(), LLength, nullptr, nullptr);
  return LResult;
}

std::string ToUTF8(std::wstring_view AText) { return EncodeText(AText, CP_UTF8); }

std::wstring FromUTF8(std::string_view ABytes) { return WideFromBytes(ABytes, CP_UTF8); }
