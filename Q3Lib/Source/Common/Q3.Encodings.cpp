/*
 * Converts between wide texts and UTF-8 or UTF-16 bytes, and maps charset labels to code pages.
 * The UTF-8 conversions never fail on malformed input but put U+FFFD in its place: ToUTF8 joins
 * surrogates before AppendUTF8 writes the bytes, and FromUTF8 lets LeadRule decide which bytes may
 * follow a lead. ContentTypeCharset extracts a label in the form that CharsetCodePage accepts.
 */
#include "Q3.Encodings.h"

#include <initializer_list>

#include "Q3.Strings.h"

namespace {

constexpr char32_t CReplacement = 0xFFFD;

void AppendCodePoint(std::wstring& AOut, char32_t ACode) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (ACode > 0xFFFF) {
      // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits, 0x3D, give D83D and the
      // lower ten, 0x200, give DE00.
      AOut.push_back(static_cast<wchar_t>(0xD800 + ((ACode - 0x10000) >> 10)));
      AOut.push_back(static_cast<wchar_t>(0xDC00 + ((ACode - 0x10000) & 0x3FF)));
      return;
    }
  }
  AOut.push_back(static_cast<wchar_t>(ACode));
}

// Writes the shortest form, such as E2 82 AC for U+20AC. It checks nothing, so the caller must
// already have replaced surrogates and values above U+10FFFF.
void AppendUTF8(std::string& AOut, char32_t ACode) {
  if (ACode < 0x80) {
    AOut.push_back(static_cast<char>(ACode));
  } else if (ACode < 0x800) {
    AOut.push_back(static_cast<char>(0xC0 | (ACode >> 6)));
    AOut.push_back(static_cast<char>(0x80 | (ACode & 0x3F)));
  } else if (ACode < 0x10000) {
    AOut.push_back(static_cast<char>(0xE0 | (ACode >> 12)));
    AOut.push_back(static_cast<char>(0x80 | ((ACode >> 6) & 0x3F)));
    AOut.push_back(static_cast<char>(0x80 | (ACode & 0x3F)));
  } else {
    AOut.push_back(static_cast<char>(0xF0 | (ACode >> 18)));
    AOut.push_back(static_cast<char>(0x80 | ((ACode >> 12) & 0x3F)));
    AOut.push_back(static_cast<char>(0x80 | ((ACode >> 6) & 0x3F)));
    AOut.push_back(static_cast<char>(0x80 | (ACode & 0x3F)));
  }
}

bool IsSurrogate(char32_t ACode) { return ACode >= 0xD800 && ACode <= 0xDFFF; }
bool IsHighSurrogate(char32_t ACode) { return ACode >= 0xD800 && ACode <= 0xDBFF; }
bool IsLowSurrogate(char32_t ACode) { return ACode >= 0xDC00 && ACode <= 0xDFFF; }

// The bytes that may follow the lead byte ALead as its first continuation, per
// the table of well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF); the later continuations are always 80..BF.
struct TLeadRule {
  // Zero marks a byte that cannot start a multi-byte sequence.
  int Continuations;
  unsigned char FirstLow;
  unsigned char FirstHigh;
};

// ED must be tested before the E1..EF range that contains it, as its narrower limit keeps
// surrogates out. Stray continuations, C0, C1 and F5 upwards fall through to the zero rule.
TLeadRule LeadRule(unsigned char ALead) {
  if (ALead >= 0xC2 && ALead <= 0xDF) return {1, 0x80, 0xBF};
  if (ALead == 0xE0) return {2, 0xA0, 0xBF};
  if (ALead == 0xED) return {2, 0x80, 0x9F};
  if (ALead >= 0xE1 && ALead <= 0xEF) return {2, 0x80, 0xBF};
  if (ALead == 0xF0) return {3, 0x90, 0xBF};
  if (ALead >= 0xF1 && ALead <= 0xF3) return {3, 0x80, 0xBF};
  if (ALead == 0xF4) return {3, 0x80, 0x8F};
  return {0, 0, 0};
}

std::wstring LowerAscii(std::wstring_view AText) {
  std::wstring LResult(AText);
  // Touches only A to Z, so the result does not depend on the locale.
  for (wchar_t& LChar : LResult)
    if (LChar >= L'A' && LChar <= L'Z') LChar = static_cast<wchar_t>(LChar - L'A' + L'a');
  return LResult;
}

// The decimal number that AText is made of, or -1.
int NumberOf(std::wstring_view AText) {
  // Four digits are enough for the largest number looked up, 1258, and keep the sum from
  // overflowing.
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
  // The first matching prefix decides, even when what follows it is not a number.
  for (std::wstring_view LPrefix : APrefixes)
    if (ALabel.substr(0, LPrefix.size()) == LPrefix) return NumberOf(ALabel.substr(LPrefix.size()));
  return -1;
}

struct TCharsetAlias {
  const wchar_t* Label;
  unsigned CodePage;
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

} // namespace

std::string ToUTF8(std::wstring_view AText) {
  std::string LResult;
  LResult.reserve(AText.size());
  for (size_t LIndex = 0; LIndex < AText.size(); ++LIndex) {
    // A negative 32-bit wchar_t becomes a huge value here, which the range check below replaces.
    auto LCode = static_cast<char32_t>(static_cast<uint32_t>(AText[LIndex]));
    if constexpr (sizeof(wchar_t) == 2) {
      if (IsHighSurrogate(LCode) && LIndex + 1 < AText.size() && IsLowSurrogate(AText[LIndex + 1])) {
        // Also steps over the low half. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        LCode = 0x10000 + ((LCode - 0xD800) << 10) + (static_cast<char32_t>(AText[++LIndex]) - 0xDC00);
      }
    }
    // A surrogate that reaches this line found no partner above.
    if (IsSurrogate(LCode) || LCode > 0x10FFFF) LCode = CReplacement;
    AppendUTF8(LResult, LCode);
  }
  return LResult;
}

std::wstring FromUTF8(std::string_view ABytes) {
  std::wstring LResult;
  LResult.reserve(ABytes.size());
  size_t LIndex = 0;
  while (LIndex < ABytes.size()) {
    const auto LLead = static_cast<unsigned char>(ABytes[LIndex++]);
    if (LLead < 0x80) {
      LResult.push_back(static_cast<wchar_t>(LLead));
      continue;
    }
    const TLeadRule LRule = LeadRule(LLead);
    // Keeps the payload bits of the lead: five, four or three for one, two or three continuations.
    // With none, the value is discarded below.
    char32_t LCode = LLead & (0x3F >> LRule.Continuations);
    int LTaken = 0;
    for (; LTaken < LRule.Continuations && LIndex < ABytes.size(); ++LTaken) {
      const auto LByte = static_cast<unsigned char>(ABytes[LIndex]);
      const unsigned char LLow = LTaken == 0 ? LRule.FirstLow : 0x80;
      const unsigned char LHigh = LTaken == 0 ? LRule.FirstHigh : 0xBF;
      // Leaves the offending byte unread, so it starts the next character: E2 82 41 gives U+FFFD
      // and then "A".
      if (LByte < LLow || LByte > LHigh) break;
      LCode = (LCode << 6) | (LByte & 0x3F);
      ++LIndex;
    }
    AppendCodePoint(LResult, LRule.Continuations > 0 && LTaken == LRule.Continuations ? LCode : CReplacement);
  }
  return LResult;
}

std::wstring FromUTF16(std::string_view ABytes, bool ABigEndian) {
  std::wstring LResult;
  LResult.reserve(ABytes.size() / 2 + 1);
  auto LUnitAt = [&](size_t AIndex) -> char32_t {
    const auto LFirst = static_cast<unsigned char>(ABytes[AIndex]);
    const auto LSecond = static_cast<unsigned char>(ABytes[AIndex + 1]);
    return ABigEndian ? (LFirst << 8) | LSecond : (LSecond << 8) | LFirst;
  };
  // Stops before a last odd byte, which is handled after the loop.
  for (size_t LIndex = 0; LIndex + 1 < ABytes.size(); LIndex += 2) {
    char32_t LUnit = LUnitAt(LIndex);
    if constexpr (sizeof(wchar_t) == 4) {
      // A wide character holds the whole code point of a pair.
      if (IsHighSurrogate(LUnit) && LIndex + 3 < ABytes.size() && IsLowSurrogate(LUnitAt(LIndex + 2))) {
        LUnit = 0x10000 + ((LUnit - 0xD800) << 10) + (LUnitAt(LIndex + 2) - 0xDC00);
        // Skips the low half; the loop itself skips the high one.
        LIndex += 2;
      }
    }
    LResult.push_back(static_cast<wchar_t>(LUnit));
  }
  if (ABytes.size() % 2 != 0) LResult.push_back(static_cast<wchar_t>(CReplacement));
  return LResult;
}

std::wstring ContentTypeCharset(const std::wstring& AContentType) {
  std::wstring_view LRest(AContentType);
  while (!LRest.empty()) {
    size_t LEnd = LRest.find(L';');
    std::wstring_view LParam = TrimBlanks(LRest.substr(0, LEnd));
    // The end needs its own case: npos + 1 wraps to 0, and the loop would see the same text
    // forever.
    LRest = LEnd == std::wstring_view::npos ? std::wstring_view() : LRest.substr(LEnd + 1);
    size_t LEquals = LParam.find(L'=');
    if (LEquals == std::wstring_view::npos || LowerAscii(TrimBlanks(LParam.substr(0, LEquals))) != L"charset")
      continue;
    std::wstring_view LValue = TrimBlanks(LParam.substr(LEquals + 1));
    // The length test keeps a lone quote, which is both front and back, from making size() - 2
    // wrap.
    if (LValue.size() >= 2 && (LValue.front() == L'"' || LValue.front() == L'\'') && LValue.back() == LValue.front())
      LValue = TrimBlanks(LValue.substr(1, LValue.size() - 2));
    // The first charset parameter wins, even if its value is empty. The copy is needed because
    // LValue only views AContentType.
    return std::wstring(LValue);
  }
  return std::wstring();
}

unsigned CharsetCodePage(const std::wstring& ACharset) {
  std::wstring LLabel = LowerAscii(TrimBlanks(ACharset));
  // Compares with the lower-cased label, so table entries must be in lower case.
  for (const TCharsetAlias& LAlias : CCharsetAliases)
    if (LLabel == LAlias.Label) return LAlias.CodePage;
  int LNumber = NumberAfter(LLabel, {L"iso-8859-", L"iso8859-", L"iso_8859-", L"iso8859_"});
  // Most parts sit at 28590 plus their number, so "iso-8859-5" gives 28595. Part 11 maps to the
  // Thai page 874, and part 12 falls through to UTF-8.
  if (LNumber >= 1 && LNumber <= 15 && LNumber != 12) return LNumber == 11 ? 874 : 28590 + LNumber;
  LNumber = NumberAfter(LLabel, {L"windows-", L"cp", L"x-cp"});
  // The number is the code page itself: "cp1251" gives 1251, while "cp866" is out of range and
  // ends as UTF-8.
  if (LNumber >= 1250 && LNumber <= 1258) return static_cast<unsigned>(LNumber);
  return CP_UTF8;
}
