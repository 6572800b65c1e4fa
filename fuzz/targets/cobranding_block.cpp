// The branding block's search over any file. Input: the file's bytes. The
// result is checked against the plain definition: the bytes between the last
// two occurrences of the marker (overlapping ones included), when there are two
// and the payload is not beyond the largest size.
#include <algorithm>
#include <vector>

#include "FuzzInput.h"
#include "uCobrandingBlock.h"

namespace {

class TBytesSource : public TCobrandingSource {
public:
  explicit TBytesSource(std::string_view ABytes) : FBytes(ABytes) {}
  uint64_t Size() override { return FBytes.size(); }
  size_t ReadAt(uint64_t AOffset, void* ABuffer, size_t ACount) override {
    FUZZ_CHECK(AOffset <= FBytes.size());
    const std::string_view LPart = FBytes.substr(static_cast<size_t>(AOffset), ACount);
    std::copy(LPart.begin(), LPart.end(), static_cast<char*>(ABuffer));
    return LPart.size();
  }

private:
  std::string_view FBytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string_view LFile = FuzzBytes(AData, ASize);
  const std::string_view LMarker = CobrandingMarker();
  std::vector<size_t> LOccurrences;
  for (size_t LAt = LFile.find(LMarker); LAt != std::string_view::npos; LAt = LFile.find(LMarker, LAt + 1))
    LOccurrences.push_back(LAt);

  TBytesSource LSource(LFile);
  TMemoryStream LOutput;
  const bool LFound = ExtractCobrandingBlock(LSource, LOutput);
  if (LOccurrences.size() < 2) {
    FUZZ_CHECK(!LFound);
    FUZZ_CHECK(LOutput.Size() == 0);
    return 0;
  }
  const size_t LStart = LOccurrences[LOccurrences.size() - 2] + LMarker.size();
  const size_t LEnd = LOccurrences.back();
  const std::string_view LPayload = LStart < LEnd ? LFile.substr(LStart, LEnd - LStart) : std::string_view();
  FUZZ_CHECK(LFound == (LPayload.size() <= CobrandingMaxPayload));
  FUZZ_CHECK(LOutput.Bytes() == (LFound ? LPayload : std::string_view()));
  FUZZ_CHECK(LOutput.Bytes().find(LMarker) == std::string_view::npos);
  return 0;
}
