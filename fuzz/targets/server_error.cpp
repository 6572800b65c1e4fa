// The server's error line in any bytes that a download may bring. Input: the
// answer's bytes as they are; bytes without a byte-order mark read as Latin-1.
#include "FuzzInput.h"
#include "Q3.Strings.h"
#include "uServerError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::optional<std::wstring> LText = ParseServerError(FuzzBytes(AData, ASize), [](std::string_view ABytes) {
    std::wstring LResult;
    for (unsigned char LByte : ABytes) LResult.push_back(static_cast<wchar_t>(LByte));
    return LResult;
  });
  if (!LText) return 0;
  FUZZ_CHECK(!TrimText(*LText).empty());
  FUZZ_CHECK(LText->find_first_of(std::wstring_view(L"|\r\n\0", 4)) == std::wstring::npos);
  FUZZ_CHECK(LText->size() < ServerErrorMaxBytes);
  return 0;
}
