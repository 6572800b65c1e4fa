// The arguments of the command line, read for the mode and update mode's
// values. Input: one argument a line (the Windows splitter of the system cuts
// the command line; what the program makes of the pieces is its own).
#include <vector>

#include "FuzzInput.h"
#include "MI.CommandLine.h"

namespace {

// The fourth argument's number worked out another way: a sign, ASCII digits
// only, and a value inside 32 bits; otherwise 0.
int32_t ExpectedWindow(const std::wstring& AText) {
  std::wstring_view LDigits(AText);
  const bool LNegative = !LDigits.empty() && LDigits.front() == L'-';
  if (!LDigits.empty() && (LDigits.front() == L'-' || LDigits.front() == L'+')) LDigits.remove_prefix(1);
  if (LDigits.empty()) return 0;
  for (wchar_t LChar : LDigits)
    if (LChar < L'0' || LChar > L'9') return 0;
  while (LDigits.size() > 1 && LDigits.front() == L'0') LDigits.remove_prefix(1);
  if (LDigits.size() > 10) return 0;
  int64_t LValue = 0;
  for (wchar_t LChar : LDigits) LValue = LValue * 10 + (LChar - L'0');
  if (LNegative) LValue = -LValue;
  return LValue < INT32_MIN || LValue > INT32_MAX ? 0 : static_cast<int32_t>(LValue);
}

bool StartsWithUpdate(const std::wstring& AText) {
  static constexpr wchar_t CWord[] = L"/update";
  if (AText.size() < 7) return false;
  for (size_t LIndex = 0; LIndex < 7; ++LIndex) {
    wchar_t LChar = AText[LIndex];
    if (LChar >= L'A' && LChar <= L'Z') LChar = static_cast<wchar_t>(LChar + (L'a' - L'A'));
    if (LChar != CWord[LIndex]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  std::vector<std::wstring> LArgs;
  for (std::string_view LLine : FuzzLines(FuzzBytes(AData, ASize))) LArgs.push_back(WideFromFuzzBytes(LLine));
  const TMICommandLine LParsed = TMICommandLine::Parse(LArgs);
  const bool LUpdate = LArgs.size() >= 4 && StartsWithUpdate(LArgs[0]);
  FUZZ_CHECK(LParsed.IsUpdateMode() == LUpdate);
  FUZZ_CHECK(LParsed.ProductWindow() == (LUpdate ? ExpectedWindow(LArgs[3]) : 0));
  const std::wstring LCaption = LParsed.VersionCaption();
  FUZZ_CHECK(LCaption.empty() || (LArgs.size() >= 3 && LCaption == L"v" + LArgs[2]));
  if (LUpdate) {
    const std::wstring LUrl = LParsed.UpdatePackageUrl();
    FUZZ_CHECK(LUrl.find(L"&mini_installer=1") != std::wstring::npos);
    FUZZ_CHECK(LUrl == LArgs[1] || LUrl == LArgs[1] + L"&mini_installer=1");
  }
  return 0;
}
