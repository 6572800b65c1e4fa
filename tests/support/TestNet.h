#pragma once
// Small helpers shared by the network tests.

#include <cstdint>
#include <string>

// A port on 127.0.0.1 where nothing listens: held bound, without listening, by
// this process until it ends, so connections to it are refused and no other
// program can take it. The same port on every call. Any thread.
uint16_t UnusedLoopbackPort();

// ASCII text of a wide string, for comparing with bytes seen on the wire.
inline std::string Narrow(const std::wstring& AText) { return std::string(AText.begin(), AText.end()); }
