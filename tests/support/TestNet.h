#pragma once
// Small helpers shared by the network tests.

#include <cstdint>
#include <string>

// A port on 127.0.0.1 where nothing listens (bound once, then released).
uint16_t UnusedLoopbackPort();

// ASCII text of a wide string, for comparing with bytes seen on the wire.
inline std::string Narrow(const std::wstring& AText) { return std::string(AText.begin(), AText.end()); }
