#pragma once
// The server's own error text in place of a setup package: a first line such as
// "error|The link has expired|". The parse needs nothing of the system; the
// caller reads the file and decodes text that carries no byte-order mark.
// Stateless; any thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The bytes of a download that the parse looks at, from its start; the rest
// cannot hold the first line of an error answer that a dialog could show.
inline constexpr size_t ServerErrorMaxBytes = 8 * 1024;

// Decodes bytes that carry no byte-order mark (the system's ANSI code page).
using TNoMarkDecoder = std::function<std::wstring(std::string_view ABytes)>;

// The error text of the answer ABytes, nothing when it holds none. Only the
// first ServerErrorMaxBytes bytes count. They are decoded by their byte-order
// mark (UTF-8, UTF-16 LE or BE), by ADecodeNoMark without one. The first line
// ends at a carriage return, a line feed or a null character. When it contains
// "error|" (case-sensitive), its first field is the text before the first "|"
// and its second the text up to the next "|" or the line's end: with a first
// field that is "error" in any case once trimmed (codes up to 32) and a second
// that is not empty once trimmed, the second field as it is is the error text.
std::optional<std::wstring> ParseServerError(std::string_view ABytes, const TNoMarkDecoder& ADecodeNoMark);
