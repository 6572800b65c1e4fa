// The server's error line as the parse reads it from the answer's bytes: the
// fields, the byte-order marks, and bytes that are no error answer at all.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "uServerError.h"

namespace {

// Bytes without a mark as Latin-1, each byte its own character, remembering
// what it was handed.
class TLatin1Decoder {
public:
  // Going through unsigned char keeps bytes from 0x80 up positive: 0xFE becomes U+00FE, where a
  // signed char would be sign-extended to 0xFFFE.
  std::wstring operator()(std::string_view ABytes) {
    FSeen.emplace_back(ABytes);
    std::wstring LResult;
    for (unsigned char LByte : ABytes) LResult.push_back(static_cast<wchar_t>(LByte));
    return LResult;
  }
  const std::vector<std::string>& Seen() const { return FSeen; }

private:
  // One entry per call, so the size also tells how often the decoder ran. The entries are copies
  // because a view would not outlive the bytes it points to.
  std::vector<std::string> FSeen;
};

// The lambda holds ADecoder by reference, so calls are recorded in the caller's object even if the
// callable itself is copied.
std::optional<std::wstring> Parse(const std::string& ABytes, TLatin1Decoder& ADecoder) {
  return ParseServerError(ABytes, [&ADecoder](std::string_view AText) { return ADecoder(AText); });
}

// Expected is nullopt where the bytes are no error answer. Bytes with a null inside need an
// explicit length, since a plain literal would be cut at the first null: "error|before", the null
// and "after|" make 12 + 1 + 6 = 19.
struct TParseCase {
  const char* Name;
  std::string Bytes;
  std::optional<std::wstring> Expected;
};

// GoogleTest finds this overload by argument type and shows the case's name instead of dumping its
// bytes.
void PrintTo(const TParseCase& ACase, std::ostream* AStream) { *AStream << ACase.Name; }

class ParseServerErrorTest : public testing::TestWithParam<TParseCase> {};

// Low byte first: U+041F becomes 1F 04. No mark is added, so a case can put one in front or leave
// it out. A character beyond the basic plane is already two units here and gives four bytes.
std::string Utf16LE(const std::u16string& AText) {
  std::string LResult;
  for (char16_t LUnit : AText) {
    LResult.push_back(static_cast<char>(LUnit & 0xFF));
    LResult.push_back(static_cast<char>(LUnit >> 8));
  }
  return LResult;
}

// High byte first: the letter e becomes 00 65.
std::string Utf16BE(const std::u16string& AText) {
  std::string LResult;
  for (char16_t LUnit : AText) {
    LResult.push_back(static_cast<char>(LUnit >> 8));
    LResult.push_back(static_cast<char>(LUnit & 0xFF));
  }
  return LResult;
}

using std::nullopt;

}  // namespace

TEST_P(ParseServerErrorTest, FirstLineGivesTheText) {
  TLatin1Decoder LDecoder;
  EXPECT_EQ(GetParam().Expected, Parse(GetParam().Bytes, LDecoder));
}

// The UTF-8 mark stands in a literal of its own because a hex escape would otherwise swallow the e
// of "error" as another digit. UTF-16LE text without its mark begins with 65 00, so the null ends
// the line after a single letter and no marker is found.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseServerErrorTest,
    testing::Values(
        TParseCase{"expired link", "error|The link has expired|", L"The link has expired"},
        TParseCase{"no second bar", "error|no closing bar", L"no closing bar"},
        TParseCase{"line feed ends the line", "error|first\n<p>second</p>", L"first"},
        TParseCase{"carriage return ends the line", "error|first\rsecond|", L"first"},
        TParseCase{"blanks kept around the text", " error| spaced text |x", L" spaced text "},
        TParseCase{"more fields", "error|a|b|c", L"a"},
        TParseCase{"empty text", "error||", nullopt},
        TParseCase{"blank text", "error|  \t |", nullopt},
        TParseCase{"capitals do not start it", "ERROR|x", nullopt},
        TParseCase{"but may stand in the first field", "Error |x error|", L"x error"},
        TParseCase{"other first field", "xerror|x", nullopt},
        TParseCase{"only the first line counts", "<html>404</html>\nerror|x|", nullopt},
        TParseCase{"empty", "", nullopt},
        // A null ends the line: the dialog would end the text there.
        TParseCase{"null in the text", std::string("error|before\0after|", 19), L"before"},
        TParseCase{"null before the marker", std::string("\0error|x|", 9), nullopt},
        TParseCase{"binary", std::string("MZ\x90\0\x03\0\0\0\x04\0\0\0\xFF\xFF", 16), nullopt},
        TParseCase{"binary after the marker", "error|\x01\x02\xFE\xFF|", L"\x01\x02\xFE\xFF"},
        TParseCase{"utf-8 mark", "\xEF\xBB\xBF" "error|\xC3\xA9tape|", L"\u00E9tape"},
        TParseCase{"utf-8 mark, bytes that do not decode", "\xEF\xBB\xBF" "error|a\xFF|", L"a\uFFFD"},
        TParseCase{"utf-16le mark", "\xFF\xFE" + Utf16LE(u"error|\u00E9\u041F|"), L"\u00E9\u041F"},
        TParseCase{"utf-16be mark", "\xFE\xFF" + Utf16BE(u"error|ok|"), L"ok"},
        TParseCase{"utf-16 beyond the basic plane", "\xFF\xFE" + Utf16LE(u"error|\U0001F600|"), L"\U0001F600"},
        TParseCase{"utf-16 line break", "\xFF\xFE" + Utf16LE(u"error|one\r\ntwo"), L"one"},
        TParseCase{"utf-16 odd byte", "\xFF\xFE" + Utf16LE(u"error|x") + "\x41", L"x\uFFFD"},
        TParseCase{"utf-16 text without its mark", Utf16LE(u"error|x|"), nullopt}));

// The 6 taken off the expected length is the size of "error|", which uses up part of the
// ServerErrorMaxBytes bytes. Both ASSERT lines must come before the access they guard: the first
// entry of Seen, then the value of LText.
TEST(ParseServerError, OnlyTheFirstBytesAreDecoded) {
  // A first line longer than what is looked at: the text is what fits.
  const std::string LHuge = "error|" + std::string(10 * ServerErrorMaxBytes, 'x');
  TLatin1Decoder LDecoder;
  std::optional<std::wstring> LText = Parse(LHuge, LDecoder);
  ASSERT_EQ(1u, LDecoder.Seen().size());
  EXPECT_EQ(ServerErrorMaxBytes, LDecoder.Seen()[0].size());
  ASSERT_TRUE(LText.has_value());
  EXPECT_EQ(std::wstring(ServerErrorMaxBytes - 6, L'x'), *LText);
}

// The right texts together with an empty Seen show that the parse decodes marked bytes itself, for
// UTF-8 and for big-endian UTF-16.
TEST(ParseServerError, TextWithAMarkIsNotHandedToTheDecoder) {
  TLatin1Decoder LDecoder;
  EXPECT_EQ(std::optional<std::wstring>(L"x"), Parse("\xEF\xBB\xBF" "error|x|", LDecoder));
  EXPECT_EQ(std::optional<std::wstring>(L"y"), Parse("\xFE\xFF" + Utf16BE(u"error|y|"), LDecoder));
  EXPECT_TRUE(LDecoder.Seen().empty());
}
