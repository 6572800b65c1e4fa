// The text helpers with arbitrary texts. Input: a text on the first line, an
// old and a new pattern on the next two (missing lines are empty).
#include <algorithm>
#include <vector>

#include "FuzzInput.h"
#include "Q3.Strings.h"

namespace {

bool IsTrimmed(wchar_t AChar) { return static_cast<uint32_t>(AChar) <= 32; }

// ReplaceAll worked out another way: a scan that compares at each position.
std::wstring ReplacedByScan(const std::wstring& AText, const std::wstring& AOld, const std::wstring& ANew) {
  if (AOld.empty()) return AText;
  std::wstring LResult;
  size_t LIndex = 0;
  while (LIndex < AText.size()) {
    if (AText.compare(LIndex, AOld.size(), AOld) == 0) {
      LResult += ANew;
      LIndex += AOld.size();
    } else {
      LResult += AText[LIndex++];
    }
  }
  return LResult;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string_view LInput = FuzzBytes(AData, ASize);
  std::vector<std::wstring> LParts;
  for (std::string_view LLine : FuzzLines(LInput)) LParts.push_back(WideFromFuzzBytes(LLine));
  LParts.resize(std::max<size_t>(LParts.size(), 3));
  const std::wstring& LText = LParts[0];
  const std::wstring LWhole = WideFromFuzzBytes(LInput);

  for (const std::wstring* LSubject : {&LText, &LWhole}) {
    const std::wstring LTrimmed = TrimText(*LSubject);
    FUZZ_CHECK(LTrimmed.empty() || (!IsTrimmed(LTrimmed.front()) && !IsTrimmed(LTrimmed.back())));
    FUZZ_CHECK(LSubject->find(LTrimmed) != std::wstring::npos);
    FUZZ_CHECK(TrimText(LTrimmed) == LTrimmed);
    const std::wstring_view LBlankless = TrimBlanks(*LSubject);
    FUZZ_CHECK(LBlankless.empty() || (LBlankless.front() != L' ' && LBlankless.front() != L'\t' &&
                                      LBlankless.back() != L' ' && LBlankless.back() != L'\t'));
    FUZZ_CHECK(LTrimmed.size() <= LBlankless.size());
  }

  FUZZ_CHECK(ReplaceAll(LText, LParts[1], LParts[2]) == ReplacedByScan(LText, LParts[1], LParts[2]));
  FUZZ_CHECK(ReplaceAll(LText, LParts[1], LParts[1]) == LText);

  const std::wstring LJoined = JoinNonEmpty(LText, LParts[1], LParts[2]);
  if (LText.empty()) FUZZ_CHECK(LJoined == LParts[2]);
  else if (LParts[2].empty()) FUZZ_CHECK(LJoined == LText);
  else FUZZ_CHECK(LJoined == LText + LParts[1] + LParts[2]);
  return 0;
}
