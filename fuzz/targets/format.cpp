// The formatter with any format text and up to six arguments of any kind.
// Input: the format on the first line, then one argument a line, its kind in
// the first character: i (integer), l (64-bit integer), f (floating-point
// number), s (text), p (pointer); anything else is a text.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <vector>

#include "FuzzInput.h"
#include "Q3.Exceptions.h"
#include "Q3.Format.h"

namespace {

int64_t IntegerOf(std::string_view AText) {
  int64_t LValue = 0;
  std::from_chars(AText.data(), AText.data() + AText.size(), LValue);
  return LValue;
}

TVarRec ArgumentOf(std::string_view ALine, std::vector<std::wstring>& ATexts) {
  const char LKind = ALine.empty() ? 's' : ALine.front();
  const std::string_view LValue = ALine.empty() ? ALine : ALine.substr(1);
  switch (LKind) {
    case 'i': return TVarRec(static_cast<int>(IntegerOf(LValue)));
    case 'l': return TVarRec(static_cast<long long>(IntegerOf(LValue)));
    case 'f': return TVarRec(std::strtod(std::string(LValue).c_str(), nullptr));
    case 'p': return TVarRec(reinterpret_cast<const void*>(static_cast<uintptr_t>(IntegerOf(LValue))));
    default: break;
  }
  ATexts.push_back(WideFromFuzzBytes(LValue));
  return TVarRec(ATexts.back());
}

// An argument list is a braced list, so each count has its call.
std::wstring FormatWith(std::wstring_view AFormat, const std::vector<TVarRec>& A, bool ASafe) {
  auto LCall = [&](TFormatArgs AArgs) { return ASafe ? SafeFormat(AFormat, AArgs) : Format(AFormat, AArgs); };
  switch (A.size()) {
    case 0: return LCall({});
    case 1: return LCall({A[0]});
    case 2: return LCall({A[0], A[1]});
    case 3: return LCall({A[0], A[1], A[2]});
    case 4: return LCall({A[0], A[1], A[2], A[3]});
    case 5: return LCall({A[0], A[1], A[2], A[3], A[4]});
    default: return LCall({A[0], A[1], A[2], A[3], A[4], A[5]});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::vector<std::string_view> LLines = FuzzLines(FuzzBytes(AData, ASize));
  if (LLines.empty()) return 0;
  const std::wstring LFormat = WideFromFuzzBytes(LLines[0]);
  constexpr size_t CMaxArguments = 6;
  std::vector<std::wstring> LTexts;
  LTexts.reserve(CMaxArguments);  // the arguments borrow these texts
  std::vector<TVarRec> LArgs;
  size_t LLongestText = 0;
  for (size_t LIndex = 1; LIndex < LLines.size() && LArgs.size() < CMaxArguments; ++LIndex) {
    LArgs.push_back(ArgumentOf(LLines[LIndex], LTexts));
    if (!LTexts.empty()) LLongestText = std::max(LLongestText, LTexts.back().size());
  }

  std::optional<std::wstring> LText;
  try {
    LText = FormatWith(LFormat, LArgs, false);
  } catch (const EConvertError&) {
    // A format that does not fit its arguments: the one error Format raises.
  }
  // Each placeholder takes at least two characters of the format and gives at
  // most a field, a text or a number's few hundred characters.
  if (LText) FUZZ_CHECK(LText->size() <= LFormat.size() * (MaxFieldSize + LLongestText + 400));
  const std::wstring LSafe = FormatWith(LFormat, LArgs, true);
  FUZZ_CHECK(LSafe == (LText ? *LText : LFormat));
  return 0;
}
