#pragma once
// The installed product as its uninstall key tells it, and the window that an
// update asks to close: the installed product's main window and nothing else,
// whatever handle the command line names. Stateless; any
// thread (the wizard asks on the interface thread).

#include <windows.h>
#include <cstdint>
#include <string>

// The installed product's executable: the value "Inno Setup: App Path" of the
// key "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\<AInnoSetupAppID>_is1"
// of HKEY_LOCAL_MACHINE in the 32-bit view, "\" and AExeName. Empty when the
// key or the value is missing.
std::wstring InstalledProductExe(const std::wstring& AInnoSetupAppID, const std::wstring& AExeName);

// The installed product's version: the value "DisplayVersion" of the same key;
// empty when the key or the value is missing.
std::wstring InstalledProductVersion(const std::wstring& AInnoSetupAppID);

// The window handle that the command line's window argument stands for (a
// 32-bit value, also from a 64-bit sender).
HWND WindowOfArgument(int32_t AValue);

// Whether AWindow is a top-level window of another running process whose
// executable is AProductExe (full paths compared without regard to case).
// False for null, HWND_BROADCAST, a handle that names no window, a child
// window, a window of this process, a process whose executable cannot be
// read, and an empty AProductExe.
bool IsProductMainWindow(HWND AWindow, const std::wstring& AProductExe);
