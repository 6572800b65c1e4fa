#pragma once
// The loopback addresses that test-style build trees bake into the product
// (the test, demo and bench presets point every address at 127.0.0.1, each at
// ports of its own), taken apart so a harness serves what the product asks for.

#include <cstdint>
#include <optional>
#include <string>

struct TLoopbackAddress {
  uint16_t Port = 0;
  // The path and query, "/" when the address has none; ASCII, as sent.
  std::string Path;
};

// The port and path of "http://127.0.0.1:<port>[<path>]"; nothing for any other
// address (another scheme or host, no port, a port out of range).
std::optional<TLoopbackAddress> LoopbackAddress(const std::wstring& AUrl);
