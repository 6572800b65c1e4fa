#pragma once
// Text in bytes through the system's code pages: the decoding of a body's bytes
// into UTF-16 by the charset it declares.
// UTF-8, UTF-16 and the charset labels need no system and are in Q3.Encodings,
// included here. Stateless; any thread.

#include <windows.h>
#include <string>

#include "Q3.Encodings.h"

// ABytes decoded from ACodePage. A byte-order mark of the encoding is dropped
// (for UTF-16 it also decides the byte order); bytes that do not decode become
// U+FFFD. CP_ACP and CP_OEMCP stand for the system's ANSI and OEM code pages;
// a code page that the system does not have decodes as UTF-8.
std::wstring DecodeText(const std::string& ABytes, UINT ACodePage);

// ABytes decoded with the charset that AContentType declares, UTF-8 when it
// declares none or one that is not known.
std::wstring DecodeContent(const std::string& ABytes, const std::wstring& AContentType);
