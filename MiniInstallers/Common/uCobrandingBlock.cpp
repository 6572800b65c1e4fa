#include "uCobrandingBlock.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

// An array initialised from the literal, so the literal is not stored apart
// from it. External linkage, because the debugging information of a constant
// with internal linkage carries its value as a second copy of the text.
extern const char CCobrandingMarker[];
const char CCobrandingMarker[] = "@CobrandingCheckPoint@";

namespace {

constexpr size_t CMarkerLength = sizeof(CCobrandingMarker) - 1;
static_assert(CMarkerLength == 22);

constexpr size_t CBlockSize = 1024;
constexpr size_t CCopyChunk = 64 * 1024;

bool IsMarkerAt(TCobrandingSource& AFile, uint64_t AOffset) {
  std::array<char, CMarkerLength> LCandidate;
  return AFile.ReadAt(AOffset, LCandidate.data(), CMarkerLength) == CMarkerLength &&
         std::memcmp(LCandidate.data(), CCobrandingMarker, CMarkerLength) == 0;
}

} // namespace

std::string_view CobrandingMarker() noexcept { return std::string_view(CCobrandingMarker, CMarkerLength); }

void TMemoryStream::Write(const void* AData, size_t ACount) {
  if (ACount == 0) return;
  if (FBytes.size() < FPosition + ACount) FBytes.resize(FPosition + ACount, '\0');
  std::memcpy(FBytes.data() + FPosition, AData, ACount);
  FPosition += ACount;
}

bool ExtractCobrandingBlock(TCobrandingSource& AFile, TMemoryStream& AOutput) {
  std::optional<uint64_t> LEndMarker;
  std::optional<uint64_t> LPayload;
  std::vector<char> LBlock(CBlockSize);
  for (uint64_t LBlockEnd = AFile.Size(); LBlockEnd > 0 && !LPayload;) {
    const uint64_t LBlockStart = LBlockEnd > CBlockSize ? LBlockEnd - CBlockSize : 0;
    const size_t LLength = static_cast<size_t>(LBlockEnd - LBlockStart);
    // A file that shrank under the search holds no block the search can trust.
    if (AFile.ReadAt(LBlockStart, LBlock.data(), LLength) != LLength) return false;
    for (size_t LIndex = LLength; LIndex-- > 0;) {
      if (LBlock[LIndex] != CCobrandingMarker[0] || !IsMarkerAt(AFile, LBlockStart + LIndex)) continue;
      if (!LEndMarker) {
        LEndMarker = LBlockStart + LIndex;
        continue;
      }
      LPayload = LBlockStart + LIndex + CMarkerLength;
      break;
    }
    LBlockEnd = LBlockStart;
  }
  if (!LPayload) return false;
  const uint64_t LLength = *LEndMarker > *LPayload ? *LEndMarker - *LPayload : 0;
  if (LLength > CobrandingMaxPayload) return false;

  std::string LBytes(static_cast<size_t>(LLength), '\0');
  for (size_t LDone = 0; LDone < LBytes.size();) {
    const size_t LRead = AFile.ReadAt(*LPayload + LDone, LBytes.data() + LDone, std::min(CCopyChunk, LBytes.size() - LDone));
    if (LRead == 0) return false;
    LDone += LRead;
  }
  AOutput.Write(LBytes.data(), LBytes.size());
  return true;
}
