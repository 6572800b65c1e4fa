// The two percent-encodings of query components, decoded again, and the
// address parse and resolution that a redirect's Location goes through.
// Input: the text to encode; its first line is also a base address and the
// second a reference resolved against it.
#include <vector>

#include "FuzzInput.h"
#include "Q3.URI.h"

namespace {

int HexValue(wchar_t AChar) {
  if (AChar >= L'0' && AChar <= L'9') return AChar - L'0';
  if (AChar >= L'A' && AChar <= L'F') return AChar - L'A' + 10;
  return -1;
}

// The bytes of an encoded text: "%" and two upper-case hexadecimal digits for
// a byte, any other character (ASCII) for itself.
std::string PercentDecoded(const std::wstring& AText) {
  std::string LResult;
  for (size_t LIndex = 0; LIndex < AText.size(); ++LIndex) {
    FUZZ_CHECK(static_cast<uint32_t>(AText[LIndex]) > 0x20 && static_cast<uint32_t>(AText[LIndex]) < 0x7F);
    if (AText[LIndex] != L'%') {
      LResult.push_back(static_cast<char>(AText[LIndex]));
      continue;
    }
    FUZZ_CHECK(LIndex + 2 < AText.size());
    const int LHigh = HexValue(AText[LIndex + 1]);
    const int LLow = HexValue(AText[LIndex + 2]);
    FUZZ_CHECK(LHigh >= 0 && LLow >= 0);
    LResult.push_back(static_cast<char>(LHigh * 16 + LLow));
    LIndex += 2;
  }
  return LResult;
}

bool IsUnreserved(wchar_t AChar) {
  return (AChar >= L'A' && AChar <= L'Z') || (AChar >= L'a' && AChar <= L'z') || (AChar >= L'0' && AChar <= L'9') ||
         AChar == L'-' || AChar == L'.' || AChar == L'_' || AChar == L'~';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string_view LInput = FuzzBytes(AData, ASize);
  const std::wstring LText = WideFromFuzzBytes(LInput);
  const std::string LUTF8 = ToUTF8(LText);

  const std::wstring LComponent = URLEncodeComponent(LText);
  for (wchar_t LChar : LComponent) FUZZ_CHECK(IsUnreserved(LChar) || LChar == L'%');
  FUZZ_CHECK(PercentDecoded(LComponent) == LUTF8);

  // The query form keeps "%" as it is, so only a text without one comes back whole.
  const std::wstring LQuery = PercentEncodeQuery(LText);
  FUZZ_CHECK(LQuery.find_first_of(L"\"#'<> ") == std::wstring::npos);
  if (LText.find(L'%') == std::wstring::npos) FUZZ_CHECK(PercentDecoded(LQuery) == LUTF8);

  const std::vector<std::string_view> LLines = FuzzLines(LInput);
  if (LLines.size() >= 2) {
    const std::wstring LBase = WideFromFuzzBytes(LLines[0]);
    const std::wstring LResolved = ResolveURI(LBase, WideFromFuzzBytes(LLines[1]));
    FUZZ_CHECK(LResolved.find(L'#') == std::wstring::npos);
    TURI LAddress(LResolved);
    LAddress.AddParameter(WideFromFuzzBytes(LLines[1]), LBase);
    FUZZ_CHECK(LAddress.ToString().size() >= LAddress.Host().size());
  }
  return 0;
}
