#include "PeCertificates.h"

namespace {

constexpr size_t CNtHeadersOffsetField = 0x3C;
constexpr size_t CFileHeaderSize = 20;
constexpr uint16_t CMagicPe32 = 0x10B;
constexpr uint16_t CMagicPe32Plus = 0x20B;
// Offsets inside the optional header.
constexpr size_t CChecksumField = 64;
constexpr size_t CSecurityEntry = 4;
constexpr size_t CWinCertificateHeader = 8;

uint64_t Align8(uint64_t AValue) { return (AValue + 7) & ~uint64_t(7); }

uint32_t ReadU32(std::string_view AImage, size_t AOffset) {
  if (AOffset > AImage.size() || AImage.size() - AOffset < 4) throw EBrandingError(L"The file is no Windows program.");
  uint32_t LValue = 0;
  for (size_t LByte = 4; LByte-- > 0;) LValue = (LValue << 8) | static_cast<unsigned char>(AImage[AOffset + LByte]);
  return LValue;
}

uint16_t ReadU16(std::string_view AImage, size_t AOffset) {
  if (AOffset > AImage.size() || AImage.size() - AOffset < 2) throw EBrandingError(L"The file is no Windows program.");
  return static_cast<uint16_t>(static_cast<unsigned char>(AImage[AOffset]) |
                               (static_cast<unsigned char>(AImage[AOffset + 1]) << 8));
}

void WriteU32(std::string& AImage, size_t AOffset, uint32_t AValue) {
  for (size_t LByte = 0; LByte < 4; ++LByte) AImage[AOffset + LByte] = static_cast<char>((AValue >> (8 * LByte)) & 0xFF);
}

// Where the fields the placements touch lie in the file.
struct TPeLayout {
  size_t Checksum = 0;
  size_t SecurityEntry = 0;
};

TPeLayout Layout(std::string_view AImage) {
  if (AImage.substr(0, 2) != "MZ") throw EBrandingError(L"The file is no Windows program.");
  const size_t LNtHeaders = ReadU32(AImage, CNtHeadersOffsetField);
  if (ReadU32(AImage, LNtHeaders) != 0x00004550) throw EBrandingError(L"The file is no Windows program.");
  const size_t LOptionalHeader = LNtHeaders + 4 + CFileHeaderSize;
  const uint16_t LMagic = ReadU16(AImage, LOptionalHeader);
  if (LMagic != CMagicPe32 && LMagic != CMagicPe32Plus) throw EBrandingError(L"The file is no Windows program.");
  const size_t LDirectoryCount = LOptionalHeader + (LMagic == CMagicPe32 ? 92 : 108);
  const size_t LDirectory = LDirectoryCount + 4;
  TPeLayout LResult;
  LResult.Checksum = LOptionalHeader + CChecksumField;
  if (ReadU32(AImage, LDirectoryCount) > CSecurityEntry) LResult.SecurityEntry = LDirectory + 8 * CSecurityEntry;
  // Both entries must lie inside the file for the writers below.
  ReadU32(AImage, LResult.Checksum);
  if (LResult.SecurityEntry) ReadU32(AImage, LResult.SecurityEntry + 4);
  return LResult;
}

// The checksum of the image file as the loader's check computes it: 16-bit
// words added with end-around carry, the checksum field itself left out, plus
// the file's length.
uint32_t ImageChecksum(std::string_view AImage, size_t AChecksumField) {
  const auto LByte = [&](size_t AIndex) -> uint32_t {
    if (AIndex >= AImage.size() || (AIndex >= AChecksumField && AIndex < AChecksumField + 4)) return 0;
    return static_cast<unsigned char>(AImage[AIndex]);
  };
  uint64_t LSum = 0;
  for (size_t LOffset = 0; LOffset < AImage.size(); LOffset += 2) {
    LSum += LByte(LOffset) | (LByte(LOffset + 1) << 8);
    LSum = (LSum & 0xFFFF) + (LSum >> 16);
  }
  LSum = (LSum & 0xFFFF) + (LSum >> 16);
  return static_cast<uint32_t>(LSum + AImage.size());
}

void UpdateChecksum(std::string& AImage, const TPeLayout& ALayout) {
  if (ReadU32(AImage, ALayout.Checksum) != 0) WriteU32(AImage, ALayout.Checksum, ImageChecksum(AImage, ALayout.Checksum));
}

} // namespace

std::optional<TCertificateTable> CertificateTable(std::string_view AImage) {
  const TPeLayout LLayout = Layout(AImage);
  if (!LLayout.SecurityEntry) return std::nullopt;
  TCertificateTable LTable{ReadU32(AImage, LLayout.SecurityEntry), ReadU32(AImage, LLayout.SecurityEntry + 4)};
  if (LTable.Offset == 0 || LTable.Size == 0) return std::nullopt;
  return LTable;
}

std::string WithBlockAppended(std::string_view AImage, std::string_view ABlock) {
  const TPeLayout LLayout = Layout(AImage);
  std::string LResult(AImage);
  LResult.append(ABlock);
  UpdateChecksum(LResult, LLayout);
  return LResult;
}

std::string WithBlockInCertificateTable(std::string_view AImage, std::string_view ABlock) {
  const TPeLayout LLayout = Layout(AImage);
  const std::optional<TCertificateTable> LTable = CertificateTable(AImage);
  if (!LTable) throw EBrandingError(L"The program carries no signature to keep.");
  const uint64_t LTableEnd = uint64_t(LTable->Offset) + LTable->Size;
  if (LTableEnd != AImage.size() || LTable->Offset % 8 != 0)
    throw EBrandingError(L"The program's certificate table is not the end of the file, so it cannot hold the branding.");

  // The entries follow each other at 8-byte boundaries; the last one takes the block.
  uint64_t LLast = 0;
  uint32_t LLastLength = 0;
  for (uint64_t LEntry = LTable->Offset; LEntry < LTableEnd; LEntry += Align8(LLastLength)) {
    LLast = LEntry;
    LLastLength = ReadU32(AImage, static_cast<size_t>(LEntry));
    if (LLastLength < CWinCertificateHeader || LLastLength > LTableEnd - LEntry)
      throw EBrandingError(L"The program's certificate table is damaged.");
  }
  const uint64_t LNewLength = uint64_t(LLastLength) + ABlock.size();
  const uint64_t LNewEnd = LLast + Align8(LNewLength);
  if (LNewEnd > UINT32_MAX) throw EBrandingError(L"The branding does not fit into the certificate table.");

  std::string LResult(AImage.substr(0, static_cast<size_t>(LLast + LLastLength)));
  LResult.append(ABlock);
  LResult.resize(static_cast<size_t>(LNewEnd), '\0');
  WriteU32(LResult, static_cast<size_t>(LLast), static_cast<uint32_t>(LNewLength));
  WriteU32(LResult, LLayout.SecurityEntry + 4, static_cast<uint32_t>(LNewEnd - LTable->Offset));
  UpdateChecksum(LResult, LLayout);
  return LResult;
}
