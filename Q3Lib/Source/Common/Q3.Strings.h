#pragma once
// String helpers with fixed rules that need nothing of the system: trimming,
// replacing and joining. Stateless; any thread; they raise nothing of their own.

#include <string>
#include <string_view>

// AText without blanks and tabs at both ends: the optional white space around
// the values of HTTP headers and parameters.
std::wstring_view TrimBlanks(std::wstring_view AText);
// AText without the characters of code 32 or lower at both ends (blanks, tabs,
// line breaks, other control characters); a non-breaking space stays.
std::wstring TrimText(const std::wstring& AText);
// Every occurrence of AOldPattern (case-sensitive, left to right, no overlaps)
// replaced by ANewPattern. An empty AOldPattern changes nothing.
std::wstring ReplaceAll(const std::wstring& AText, const std::wstring& AOldPattern, const std::wstring& ANewPattern);
// AFirst + ASeparator + ASecond when both are non-empty, AFirst alone when only
// it is, else ASecond.
std::wstring JoinNonEmpty(const std::wstring& AFirst, const std::wstring& ASeparator, const std::wstring& ASecond);
