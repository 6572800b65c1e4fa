/*
 * Decides whether downloaded bytes are an error answer and extracts its message. The bytes are cut
 * to the limit, decoded by their mark or the caller's decoder, reduced to the first line and split
 * at the bars. A failed check yields nullopt.
 */
#include "uServerError.h"

#include "Q3.Encodings.h"
#include "Q3.Strings.h"

namespace {

// Folds only A to Z and only in AText, so ALower must already be lower-case.
bool SameTextAscii(std::wstring_view AText, std::wstring_view ALower) {
  if (AText.size() != ALower.size()) return false;
  for (size_t LIndex = 0; LIndex < AText.size(); ++LIndex) {
    wchar_t LChar = AText[LIndex];
    if (LChar >= L'A' && LChar <= L'Z') LChar = static_cast<wchar_t>(LChar - L'A' + L'a');
    if (LChar != ALower[LIndex]) return false;
  }
  return true;
}

std::wstring DecodeByMark(std::string_view ABytes, const TNoMarkDecoder& ADecodeNoMark) {
  if (ABytes.substr(0, 3) == "\xEF\xBB\xBF") return FromUTF8(ABytes.substr(3));
  if (ABytes.substr(0, 2) == "\xFF\xFE") return FromUTF16(ABytes.substr(2), false);
  if (ABytes.substr(0, 2) == "\xFE\xFF") return FromUTF16(ABytes.substr(2), true);
  return ADecodeNoMark(ABytes);
}

} // namespace

std::optional<std::wstring> ParseServerError(std::string_view ABytes, const TNoMarkDecoder& ADecodeNoMark) {
  const std::wstring LText = DecodeByMark(ABytes.substr(0, ServerErrorMaxBytes), ADecodeNoMark);
  // A null ends the text as the line breaks do: the dialog that shows the
  // message would stop there, and the hint after it with it.
  const std::wstring_view LLine = std::wstring_view(LText).substr(0, LText.find_first_of(std::wstring_view(L"\r\n\0", 3)));
  // A match also guarantees a bar, so LFirst below is never npos.
  if (LLine.find(L"error|") == std::wstring_view::npos) return std::nullopt;
  const size_t LFirst = LLine.find(L'|');
  const size_t LSecond = LLine.find(L'|', LFirst + 1);
  const std::wstring LKind(LLine.substr(0, LFirst));
  // For "error|Expired|" the bars are at 5 and 13, giving 13 - 5 - 1 = 7 characters from position
  // 6.
  const std::wstring LMessage(
      LLine.substr(LFirst + 1, LSecond == std::wstring_view::npos ? std::wstring_view::npos : LSecond - LFirst - 1));
  if (!SameTextAscii(TrimText(LKind), L"error") || TrimText(LMessage).empty()) return std::nullopt;
  return LMessage;
}
