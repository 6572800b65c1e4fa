// The charset of a Content-Type and its code page, and UTF-8 and UTF-16 both
// ways. Input: any bytes, read as a Content-Type value, as UTF-8 and as UTF-16.
#include <vector>

#include "FuzzInput.h"

namespace {

bool IsKnownCodePage(unsigned ACodePage) {
  return ACodePage == CP_UTF8 || ACodePage == CP_UTF16LE || ACodePage == CP_UTF16BE || ACodePage == 20127 ||
         ACodePage == 20866 || ACodePage == 21866 || ACodePage == 874 || (ACodePage >= 28591 && ACodePage <= 28605) ||
         (ACodePage >= 1250 && ACodePage <= 1258);
}

std::u16string UnitsOfBytes(std::string_view ABytes, bool ABigEndian) {
  std::u16string LResult;
  for (size_t LIndex = 0; LIndex + 1 < ABytes.size(); LIndex += 2) {
    const auto LFirst = static_cast<unsigned char>(ABytes[LIndex]);
    const auto LSecond = static_cast<unsigned char>(ABytes[LIndex + 1]);
    LResult.push_back(static_cast<char16_t>(ABigEndian ? (LFirst << 8) | LSecond : (LSecond << 8) | LFirst));
  }
  if (ABytes.size() % 2 != 0) LResult.push_back(u'\xFFFD');
  return LResult;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string_view LBytes = FuzzBytes(AData, ASize);
  const std::wstring LContentType = WideFromFuzzBytes(LBytes);
  const std::wstring LCharset = ContentTypeCharset(LContentType);
  FUZZ_CHECK(LContentType.find(LCharset) != std::wstring::npos);
  FUZZ_CHECK(IsKnownCodePage(CharsetCodePage(LCharset)));
  FUZZ_CHECK(IsKnownCodePage(CharsetCodePage(LContentType)));

  // What FromUTF8 makes of any bytes is a text that UTF-8 carries unchanged.
  const std::wstring LDecoded = FromUTF8(LBytes);
  const std::string LEncoded = ToUTF8(LDecoded);
  FUZZ_CHECK(FromUTF8(LEncoded) == LDecoded);
  if (LDecoded.find(L'\xFFFD') == std::wstring::npos) FUZZ_CHECK(LEncoded == LBytes);
  FUZZ_CHECK(LEncoded.size() <= 3 * LBytes.size());

  // UTF-16 bytes come back as the very code units they hold.
  for (bool LBigEndian : {false, true})
    FUZZ_CHECK(UTF16Units(FromUTF16(LBytes, LBigEndian)) == UnitsOfBytes(LBytes, LBigEndian));
  // Any wide text has a UTF-8 form that decodes to it, a surrogate (which
  // has no partner in a text of whole code points) replaced.
  const std::wstring LWide = WideFromFuzzBytes(LBytes);
  const std::wstring LBack = FromUTF8(ToUTF8(LWide));
  FUZZ_CHECK(LBack.size() == LWide.size());
  for (size_t LIndex = 0; LIndex < LWide.size(); ++LIndex) {
    const bool LSurrogate = LWide[LIndex] >= 0xD800 && LWide[LIndex] <= 0xDFFF;
    FUZZ_CHECK(LBack[LIndex] == (LSurrogate ? L'\xFFFD' : LWide[LIndex]));
  }
  return 0;
}
