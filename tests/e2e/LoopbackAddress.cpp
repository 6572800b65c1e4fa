/*
 * Takes a loopback URL apart by plain text checks, each refusal giving nullopt, so callers get a
 * port from 1 to 65535 with a path, or nothing.
 */
#include "LoopbackAddress.h"

#include <algorithm>
#include <cwctype>

std::optional<TLoopbackAddress> LoopbackAddress(const std::wstring& AUrl) {
  const std::wstring LPrefix = L"http://127.0.0.1:";
  if (AUrl.compare(0, LPrefix.size(), LPrefix) != 0) return std::nullopt;
  const size_t LSlash = std::min(AUrl.find(L'/', LPrefix.size()), AUrl.size());
  const std::wstring LPort = AUrl.substr(LPrefix.size(), LSlash - LPrefix.size());
  // Five digits at most keep stoul from overflowing; 99999 passes here and falls to the range
  // check.
  if (LPort.empty() || LPort.size() > 5 || !std::all_of(LPort.begin(), LPort.end(), ::iswdigit)) return std::nullopt;
  const unsigned long LNumber = std::stoul(LPort);
  if (LNumber == 0 || LNumber > 65535) return std::nullopt;
  TLoopbackAddress LResult;
  LResult.Port = static_cast<uint16_t>(LNumber);
  LResult.Path = LSlash == AUrl.size() ? std::string("/") : std::string(AUrl.begin() + LSlash, AUrl.end());
  return LResult;
}
