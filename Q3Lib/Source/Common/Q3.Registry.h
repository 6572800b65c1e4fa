#pragma once
// Reading the registry: a key opened into its owner, and the text of a string
// value. Stateless; any thread.

#include <windows.h>
#include <optional>
#include <string>

#include "Q3.Handles.h"
#include "Q3.SysUtils.h"

// A registry value that exists in the wrong form, or cannot be read.
Q3_DECLARE_EXCEPTION(ERegistryException, Exception);

// ASubKey of ARoot opened with AAccess (KEY_READ, with KEY_WOW64_32KEY for the
// 32-bit view); an empty owner when the key is missing or may not be opened.
TScopedRegKey OpenRegistryKey(HKEY ARoot, const std::wstring& ASubKey, REGSAM AAccess = KEY_READ);

// The text of the value AValueName under ASubKey of ARoot (opened with AAccess)
// when it is a string: REG_SZ, or REG_EXPAND_SZ as stored, its variables not
// expanded; up to its first null, with or without one stored. Nothing when the
// key cannot be opened, or the value is missing or of another type.
std::optional<std::wstring> ReadRegistryString(HKEY ARoot, const std::wstring& ASubKey,
                                               const std::wstring& AValueName, REGSAM AAccess = KEY_READ);
