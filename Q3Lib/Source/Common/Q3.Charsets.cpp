#include "Q3.Charsets.h"

#include <climits>
#include <string_view>

namespace {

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

std::wstring DecodeText(const std::string& ABytes, UINT ACodePage) {
  std::string_view LBytes(ABytes);
  if (ACodePage == CP_UTF16LE || ACodePage == CP_UTF16BE) {
    bool LBigEndian = ACodePage == CP_UTF16BE;
    if (LBytes.substr(0, 2) == "\xFF\xFE") { LBigEndian = false; LBytes.remove_prefix(2); }
    else if (LBytes.substr(0, 2) == "\xFE\xFF") { LBigEndian = true; LBytes.remove_prefix(2); }
    return FromUTF16(LBytes, LBigEndian);
  }
  // The placeholders are no code pages of their own: IsValidCodePage refuses them.
  if (ACodePage == CP_ACP) ACodePage = GetACP();
  if (ACodePage == CP_OEMCP) ACodePage = GetOEMCP();
  if (ACodePage == CP_UTF8 || !IsValidCodePage(ACodePage)) {
    if (LBytes.substr(0, 3) == "\xEF\xBB\xBF") LBytes.remove_prefix(3);
    return FromUTF8(LBytes);
  }
  return WideFromBytes(LBytes, ACodePage);
}

std::wstring DecodeContent(const std::string& ABytes, const std::wstring& AContentType) {
  return DecodeText(ABytes, CharsetCodePage(ContentTypeCharset(AContentType)));
}
