#pragma once
#include <string>

// Opens ATarget (a web address, a file) with the shell's "open" verb in a
// normally shown window. Returns false, without calling the shell, for an empty
// text; otherwise whether the shell accepted it. Shows no message.
bool ShellOpen(const std::wstring& ATarget);
