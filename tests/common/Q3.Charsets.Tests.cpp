// Text in bytes: UTF-8 both ways, UTF-16 bytes, encoding into a code page, and
// the charsets of HTTP bodies (the Content-Type parse, the label table and decoding).
#include <gmock/gmock.h>

#include "Q3.Charsets.h"

namespace {

// Cuts each wide character down to one byte, which keeps the text only for ASCII. That is enough
// for the labels and header values passed here; ToUTF8 is the real conversion.
std::string Narrow(const std::wstring& AText) { return std::string(AText.begin(), AText.end()); }

TEST(TCharsets, ContentTypeCharset_FindsTheParameterUnquoted) {
  // The parameter name matches in any case but only as a whole, so xcharset finds nothing. Blanks
  // and either kind of quote go, while the value keeps its case. A missing parameter and an empty
  // one both give an empty string, which CharsetCodePage turns into UTF-8.
  const std::pair<const wchar_t*, const char*> CCases[] = {
      {L"text/html; charset=windows-1251", "windows-1251"},
      {L"text/html;charset=\"KOI8-R\"", "KOI8-R"},
      {L"text/plain; format=flowed; CharSet = 'utf-8' ", "utf-8"},
      {L"text/plain; charset=\"\"", ""},
      {L"text/plain", ""},
      {L"", ""},
      {L"text/plain; xcharset=koi8-r", ""},
  };
  for (const auto& [LContentType, LExpected] : CCases)
    EXPECT_EQ(Narrow(ContentTypeCharset(LContentType)), LExpected) << Narrow(LContentType);
}

TEST(TCharsets, CharsetCodePage_KnowsLabelsAndAliases) {
  // An unlisted label falls back to UTF-8 instead of failing, and so does windows-1259, one past
  // the last page of that family. Plain utf-16 counts as little-endian here; a byte order mark can
  // still overrule that in DecodeContent.
  const std::pair<const wchar_t*, UINT> CCases[] = {
      {L"utf-8", CP_UTF8},       {L"UTF8", CP_UTF8},        {L"", CP_UTF8},
      {L"x-unknown", CP_UTF8},   {L"utf-16", CP_UTF16LE},   {L"UTF-16LE", CP_UTF16LE},
      {L"utf-16be", CP_UTF16BE}, {L"US-ASCII", 20127},      {L"iso-8859-1", 28591},
      {L"latin1", 28591},        {L"ISO_8859-2", 28592},    {L"iso-8859-5", 28595},
      {L"iso-8859-15", 28605},   {L"latin9", 28605},        {L"windows-1250", 1250},
      {L"Windows-1258", 1258},   {L"cp1251", 1251},         {L"windows-1259", CP_UTF8},
      {L"koi8-r", 20866},        {L"KOI8-U", 21866},        {L" \"ignored\" ", CP_UTF8},
  };
  for (const auto& [LLabel, LCodePage] : CCases) EXPECT_EQ(CharsetCodePage(LLabel), LCodePage) << Narrow(LLabel);
}

struct TDecodeCase {
  const char* Name;
  // Bytes holding a zero need the constructor with a length: from a bare literal, 1F 04 20 00
  // would lose its last byte.
  std::string Bytes;
  const wchar_t* ContentType;
  std::wstring Expected;
};

TEST(TCharsets, DecodeContent_UsesTheDeclaredCharset) {
  // One word in two code pages: byte F0 is U+041F in koi8-r but U+0440 in windows-1251, so a
  // mixed-up page gives wrong letters, not an error.
  const std::wstring CPrivet = L"\u041F\u0440\u0438\u0432\u0435\u0442";
  // Marks are dropped from the result, and FE FF turns plain utf-16 to big-endian, so 04 1F reads
  // as U+041F. Of 41 00 42 the first two bytes give A and the leftover one becomes U+FFFD.
  const TDecodeCase CCases[] = {
      {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", L"text/html; charset=windows-1251", CPrivet},
      {"cp1251 alias", "\xCF\xF0\xE8\xE2\xE5\xF2", L"text/html; charset=cp1251", CPrivet},
      {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", L"text/plain; charset=\"koi8-r\"", CPrivet},
      {"iso-8859-2", "\xA3\xF3\x64\xBC", L"text/plain; charset=ISO-8859-2", L"\u0141\u00F3d\u017A"},
      {"latin1", "caf\xE9", L"text/plain; charset=latin1", L"caf\u00E9"},
      {"windows-1252", "\x80 5", L"text/plain; charset=windows-1252", L"\u20AC 5"},
      {"utf-8 by default", "\xD0\x9F\xE2\x82\xAC", L"text/html", L"\u041F\u20AC"},
      {"unknown as utf-8", "\xD0\x9F", L"text/html; charset=x-mystery", L"\u041F"},
      {"utf-8 bom dropped", "\xEF\xBB\xBFok", L"text/plain; charset=utf-8", L"ok"},
      {"invalid utf-8", "a\xFF" "b", L"text/plain", L"a\uFFFD" L"b"},
      {"utf-16le", std::string("\x1F\x04\x20\x00", 4), L"text/plain; charset=utf-16le", L"\u041F "},
      {"utf-16 with bom", std::string("\xFF\xFE\x41\x00", 4), L"text/plain; charset=utf-16", L"A"},
      {"utf-16 big-endian bom", std::string("\xFE\xFF\x04\x1F", 4), L"text/plain; charset=utf-16", L"\u041F"},
      {"utf-16be", std::string("\x04\x1F\x00\x41", 4), L"text/plain; charset=UTF-16BE", L"\u041FA"},
      {"utf-16 odd byte", std::string("\x41\x00\x42", 3), L"text/plain; charset=utf-16", L"A\uFFFD"},
      {"empty", "", L"text/plain; charset=koi8-r", L""},
  };
  for (const TDecodeCase& LCase : CCases) {
    SCOPED_TRACE(LCase.Name);
    EXPECT_TRUE(DecodeContent(LCase.Bytes, LCase.ContentType) == LCase.Expected);
  }
}

TEST(TCharsets, DecodeText_TakesThePlaceholdersForTheSystemsCodePages) {
  // "Caf\xE9" is no UTF-8: decoded as such, the last byte would become U+FFFD.
  const std::string LBytes = "Caf\xE9 \x82";
  // What these two stand for depends on the machine, so the expected text is worked out at run
  // time by the system itself.
  for (UINT LPlaceholder : {static_cast<UINT>(CP_ACP), static_cast<UINT>(CP_OEMCP)}) {
    SCOPED_TRACE(LPlaceholder);
    wchar_t LExpected[16] = {};
    // With an explicit byte count no terminator is written or counted, so LLength is exactly the
    // text's length. Zero means failure and ends the test below.
    const int LLength = MultiByteToWideChar(LPlaceholder, 0, LBytes.data(), static_cast<int>(LBytes.size()), LExpected, 16);
    ASSERT_GT(LLength, 0);
    EXPECT_TRUE(DecodeText(LBytes, LPlaceholder) == std::wstring(LExpected, LLength));
    EXPECT_EQ(std::wstring::npos, DecodeText(LBytes, LPlaceholder).find(L'\uFFFD'));
  }
}

TEST(TCharsets, UTF8_RoundTripsEveryPlane) {
  // The cases cover sequences of one to four bytes; U+1F600 is also a surrogate pair on the wide
  // side. The embedded zero must not end the text. Literals are split where the next letter would
  // be read as another hex digit.
  const std::pair<std::wstring, std::string> CCases[] = {
      {L"", ""},
      {L"ascii", "ascii"},
      {L"Gr\u00FC\u00DFe \u20AC", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
      {L"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [LText, LBytes] : CCases) {
    EXPECT_EQ(ToUTF8(LText), LBytes);
    EXPECT_TRUE(FromUTF8(LBytes) == LText) << LBytes;
  }
}

TEST(TCharsets, FromUTF8_KeepsTheByteOrderMarkAndReplacesWhatDoesNotDecode) {
  // DecodeContent drops this mark, whereas the plain conversion hands it on as U+FEFF.
  EXPECT_TRUE(FromUTF8("\xEF\xBB\xBFok") == L"\uFEFFok");
  EXPECT_TRUE(FromUTF8("a\xFF" "b") == L"a\uFFFD" L"b");
}

TEST(TCharsets, FromUTF8_OneReplacementForEachMaximalPartThatDoesNotDecode) {
  // E2 82 begins a valid sequence, so both bytes share one replacement. After E0 the next byte
  // must be at least A0, so in E0 80 AF no two bytes belong together and each is replaced alone.
  const std::pair<std::string, std::wstring> CCases[] = {
      {"\xE2\x82", L"\uFFFD"},                          // cut short at the end
      {"\xE2\x82" "A", L"\uFFFD" L"A"},                  // cut short before a character
      {"\xF0\x9F\x98" "\xF0\x9F\x98\x80", L"\uFFFD\U0001F600"},
      {"\xC0\xAF", L"\uFFFD\uFFFD"},                    // overlong form
      {"\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\x80\xBF", L"\uFFFD\uFFFD"},                    // continuations alone
      {"\xF8\x88\x80\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", L"\uFFFF\U0010FFFF"}, // the last code points are fine
  };
  // The bytes are printed escaped, since most of these inputs are not valid text.
  for (const auto& [LBytes, LText] : CCases) EXPECT_TRUE(FromUTF8(LBytes) == LText) << testing::PrintToString(LBytes);
}

TEST(TCharsets, ToUTF8_ASurrogateWithoutItsPartnerBecomesTheReplacement) {
  EXPECT_EQ(ToUTF8(L"a\xD800" L"b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(ToUTF8(L"\xDC00"), "\xEF\xBF\xBD");
  // The halves of U+1F600 in the wrong order are two lone surrogates, each replaced by its own
  // three bytes; the next line joins them in the right order.
  EXPECT_EQ(ToUTF8(std::wstring{L'\xDE00', L'\xD83D'}), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(ToUTF8(std::wstring{L'\xD83D', L'\xDE00'}), "\xF0\x9F\x98\x80");
}

TEST(TCharsets, FromUTF16_ReadsEitherOrderAndKeepsWhatItIsGiven) {
  // The flag is true for big-endian: without it 3D D8 reads as D83D, the first half of the pair.
  EXPECT_TRUE(FromUTF16(std::string("\x41\x00\x3D\xD8\x00\xDE", 6), false) == L"A\U0001F600");
  EXPECT_TRUE(FromUTF16(std::string("\x00\x41\xD8\x3D\xDE\x00", 6), true) == L"A\U0001F600");
  // No mark is looked for, a lone surrogate stays, an odd byte is replaced.
  EXPECT_TRUE(FromUTF16(std::string("\xFF\xFE\x00\xD8\x41", 5), false) == std::wstring({L'\xFEFF', L'\xD800', L'\xFFFD'}));
  EXPECT_TRUE(FromUTF16("", true).empty());
}

} // namespace
