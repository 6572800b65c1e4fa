#pragma once
// Handing programs and addresses to the Windows shell: as the caller itself
// (ShellOpen), or through the desktop's own shell process, so that what starts
// runs with the desktop user's rights rather than those of an elevated caller.

#include <windows.h>
#include <shldisp.h>

#include <functional>
#include <string>

#include "Q3.Handles.h"

// Opens ATarget (a web address, a file) with the shell's "open" verb in a
// normally shown window. Returns false, without calling the shell, for an empty
// text; otherwise whether the shell accepted it. Shows no message.
bool ShellOpen(const std::wstring& ATarget);

// The automation object of the shell that owns the desktop (the desktop
// window's own folder view, in the desktop shell's process). Null when the
// desktop has no shell window. Raises EOleSysError when a COM call on the way
// fails. The calling thread must have COM initialised; the object belongs to
// its apartment.
TComPtr<IShellDispatch2> DesktopShellDispatch();

// How the unelevated starts reach the desktop's shell: DesktopShellDispatch,
// or a stand-in of a test.
using TDesktopShellLocator = TComPtr<IShellDispatch2> (*)();

// Asks the desktop's shell to start AFile (a program, a document, a web
// address) with AParameters (empty: none) and the "open" verb, in a normally
// shown window and the caller's current folder. The child is the shell's, so
// it gets the desktop user's token and environment, not the caller's.
// Returns true when the shell took the request (whether the program then
// starts is the shell's business, as with a double click). When the desktop
// has no shell to take it, or COM fails on the way, it writes one warning line
// to the log that names AFile, the reason, and that the child starts with the
// setup's rights; then it calls AStartWithOwnRights, which starts the child the
// caller's own way, and returns false. Raises only what AStartWithOwnRights
// raises. Blocks while the shell works; runs COM in the calling thread (a
// single-threaded apartment unless the thread already has one).
bool ShellExecuteUnelevated(const std::wstring& AFile, const std::wstring& AParameters,
                            const std::function<void()>& AStartWithOwnRights,
                            TDesktopShellLocator ALocator = &DesktopShellDispatch);

// ShellOpen through the desktop's shell: false, without calling any shell, for
// an empty text; true when the desktop's shell took it; otherwise, after the
// log line of ShellExecuteUnelevated, ShellOpen's result. Same thread rules.
bool ShellOpenUnelevated(const std::wstring& ATarget, TDesktopShellLocator ALocator = &DesktopShellDispatch);
