#pragma once
// Small pictures that the picture and control tests decode and draw, and PNG
// files of any size made on the spot for the branding tests.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

// A 3 x 1 RGBA PNG: (255, 0, 0, 128), (10, 20, 30, 255), (200, 100, 50, 0).
inline constexpr unsigned char CThreePixels[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x03, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1B, 0xE0, 0x14, 0xB4, 0x00, 0x00, 0x00, 0x15, 0x49,
    0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0xF8, 0xCF, 0xC0, 0xD0, 0xC0, 0x25, 0x22, 0xF7, 0xFF, 0x44, 0x8A, 0x11, 0x03,
    0x00, 0x1B, 0xBC, 0x04, 0x19, 0x6E, 0x6C, 0xA5, 0x41, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42,
    0x60, 0x82};

namespace TestPng {

inline void AppendBigEndian(std::string& ATo, uint32_t AValue) {
  for (int LShift = 24; LShift >= 0; LShift -= 8) ATo.push_back(static_cast<char>((AValue >> LShift) & 0xFF));
}

// A chunk: its data's length, the type, the data and the CRC-32 of type and data.
inline std::string Chunk(const char* AType, const std::string& AData) {
  const std::string LBody = std::string(AType, 4) + AData;
  uint32_t LCrc = 0xFFFFFFFF;
  for (char LByte : LBody) {
    LCrc ^= static_cast<uint8_t>(LByte);
    for (int LBit = 0; LBit < 8; ++LBit) LCrc = (LCrc >> 1) ^ (0xEDB88320 & (0 - (LCrc & 1)));
  }
  std::string LResult;
  AppendBigEndian(LResult, static_cast<uint32_t>(AData.size()));
  LResult += LBody;
  AppendBigEndian(LResult, ~LCrc);
  return LResult;
}

// ACount zero bytes as a zlib stream: one deflate block of fixed codes, a zero
// and then copies of 258 bytes from one back, so a picture of hundreds of
// millions of pixels takes a few hundred kilobytes, as a hostile one would.
inline std::string Zeros(uint64_t ACount) {
  std::string LResult("\x78\x01", 2);
  uint32_t LBits = 0;
  int LBitCount = 0;
  // Deflate's bit order: the fields from their low bit, the codes from their high one.
  const auto LField = [&](uint32_t AValue, int ALength) {
    for (int LBit = 0; LBit < ALength; ++LBit) {
      LBits |= ((AValue >> LBit) & 1) << LBitCount;
      if (++LBitCount == 8) {
        LResult.push_back(static_cast<char>(LBits));
        LBits = 0;
        LBitCount = 0;
      }
    }
  };
  const auto LCode = [&](uint32_t ACode, int ALength) {
    for (int LBit = ALength - 1; LBit >= 0; --LBit) LField((ACode >> LBit) & 1, 1);
  };
  LField(1, 1);  // the last block
  LField(1, 2);  // fixed codes
  uint64_t LLeft = ACount;
  if (LLeft > 0) {
    LCode(0x30, 8);  // the literal 0
    --LLeft;
  }
  for (; LLeft >= 258; LLeft -= 258) {
    LCode(0xC5, 8);  // length 258
    LCode(0, 5);     // distance 1
  }
  for (; LLeft > 0; --LLeft) LCode(0x30, 8);
  LCode(0, 7);  // end of block
  if (LBitCount > 0) LResult.push_back(static_cast<char>(LBits));
  // Adler-32 of zeros: the sum stays 1, the sum of sums grows by 1 a byte.
  AppendBigEndian(LResult, static_cast<uint32_t>((ACount % 65521) << 16 | 1));
  return LResult;
}

}  // namespace TestPng

// A PNG of AWidth x AHeight opaque pixels of the colour ARgb (0xRRGGBB), one
// bit a pixel through a palette. With APixels false the file holds no image
// data: its header gives the size, and decoding it fails.
inline std::string SolidPng(uint32_t AWidth, uint32_t AHeight, uint32_t ARgb, bool APixels = true) {
  std::string LHeader;
  TestPng::AppendBigEndian(LHeader, AWidth);
  TestPng::AppendBigEndian(LHeader, AHeight);
  // Bit depth 1, palette colours, deflate, adaptive filtering, not interlaced.
  LHeader += std::string("\x01\x03\x00\x00\x00", 5);
  const std::string LPalette{static_cast<char>(ARgb >> 16), static_cast<char>(ARgb >> 8), static_cast<char>(ARgb)};
  std::string LResult = std::string("\x89PNG\r\n\x1A\n", 8) + TestPng::Chunk("IHDR", LHeader) +
                        TestPng::Chunk("PLTE", LPalette);
  // Each row: filter type 0, then palette entry 0 for every pixel.
  if (APixels) LResult += TestPng::Chunk("IDAT", TestPng::Zeros(uint64_t{AHeight} * (1 + (AWidth + 7) / 8)));
  return LResult + TestPng::Chunk("IEND", "");
}
