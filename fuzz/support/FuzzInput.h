#pragma once
// What the fuzz targets share: the fuzzer's bytes turned into the parsers'
// inputs (wide texts as the program holds them, lines for inputs of several
// parts), the UTF-16 code units of a wide text, and the check that stops a run.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Q3.Encodings.h"

// Stops the run as a crash, with the broken expectation and where it is.
#define FUZZ_CHECK(ACondition)                                                                  \
  do {                                                                                          \
    if (!(ACondition)) {                                                                        \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #ACondition, __FILE__, __LINE__); \
      std::abort();                                                                             \
    }                                                                                           \
  } while (false)

inline std::string_view FuzzBytes(const uint8_t* AData, size_t ASize) {
  return std::string_view(reinterpret_cast<const char*>(AData), ASize);
}

// AData read leniently as UTF-8, so that text seeds stay readable and every
// wide text can still be reached: each code point up to U+10FFFF decodes,
// surrogates and overlong forms included, and a byte that starts no sequence
// stands for the character of its own value.
inline std::wstring WideFromFuzzBytes(std::string_view AData) {
  std::wstring LResult;
  size_t LIndex = 0;
  while (LIndex < AData.size()) {
    const auto LLead = static_cast<unsigned char>(AData[LIndex]);
    const int LCount = LLead >= 0xF0 && LLead <= 0xF4 ? 3 : LLead >= 0xE0 ? (LLead < 0xF0 ? 2 : 0) : LLead >= 0xC0 ? 1 : 0;
    char32_t LCode = LLead & (0x3F >> LCount);
    bool LWhole = LCount > 0 && LIndex + LCount < AData.size();
    for (int LNext = 1; LWhole && LNext <= LCount; ++LNext) {
      const auto LByte = static_cast<unsigned char>(AData[LIndex + LNext]);
      LWhole = (LByte & 0xC0) == 0x80;
      LCode = (LCode << 6) | (LByte & 0x3F);
    }
    if (!LWhole || LCode > 0x10FFFF) {
      LResult.push_back(static_cast<wchar_t>(LLead));
      ++LIndex;
      continue;
    }
    LIndex += LCount + 1;
    if (sizeof(wchar_t) == 2 && LCode > 0xFFFF) {
      LResult.push_back(static_cast<wchar_t>(0xD800 + ((LCode - 0x10000) >> 10)));
      LResult.push_back(static_cast<wchar_t>(0xDC00 + ((LCode - 0x10000) & 0x3FF)));
    } else {
      LResult.push_back(static_cast<wchar_t>(LCode));
    }
  }
  return LResult;
}

// AData split at line feeds; a carriage return before one is dropped. An
// empty input has no lines; a last line feed ends the last line.
inline std::vector<std::string_view> FuzzLines(std::string_view AData) {
  std::vector<std::string_view> LResult;
  while (!AData.empty()) {
    size_t LEnd = AData.find('\n');
    std::string_view LLine = AData.substr(0, LEnd);
    if (!LLine.empty() && LLine.back() == '\r') LLine.remove_suffix(1);
    LResult.push_back(LLine);
    AData = LEnd == std::string_view::npos ? std::string_view() : AData.substr(LEnd + 1);
  }
  return LResult;
}

// The UTF-16 code units of AText, as Windows would hold the text.
inline std::u16string UTF16Units(std::wstring_view AText) {
  std::u16string LResult;
  ForEachUTF16Unit(AText, [&LResult](char16_t AUnit) { LResult.push_back(AUnit); });
  return LResult;
}
