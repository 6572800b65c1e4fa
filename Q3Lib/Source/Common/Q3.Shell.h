#pragma once
// Handing programs and addresses to the Windows shell: as the caller itself
// (ShellOpen), or with the desktop user's rights, so that what an elevated
// caller starts never runs with the caller's own token.

#include <windows.h>
#include <shldisp.h>

#include <functional>
#include <string>

#include "Q3.Handles.h"

// Opens ATarget (a web address, a file) with the shell's "open" verb in a
// normally shown window. Returns false, without calling the shell, for an empty
// text; otherwise whether the shell accepted it. Shows no message.
bool ShellOpen(const std::wstring& ATarget);

// One start with the desktop user's rights: AFile (a program; for the desktop's
// shell also a document or a web address), its parameters (empty: none) and
// the folder it starts in. The folder is always given: the caller's current
// folder (often a downloads folder) would be first in the child's DLL search.
struct TUnelevatedStart {
  std::wstring File;
  std::wstring Parameters;
  std::wstring Folder;
};

// The ways to the desktop user's rights, in the order they are tried. Each
// starts what it is given and returns an empty text when the start was handed
// over, otherwise why not (a text for the log). Neither falls back to the
// caller's own token. The product uses SystemUnelevatedRoutes; a test supplies
// its own.
struct TUnelevatedRoutes {
  // Through the desktop's shell: StartThroughDesktopShell.
  std::function<std::wstring(const TUnelevatedStart&)> DesktopShell;
  // With the token of the desktop shell's process: StartWithShellProcessToken.
  std::function<std::wstring(const TUnelevatedStart&)> ShellProcessToken;
};

// The routes of the running system; the object lives for the process.
const TUnelevatedRoutes& SystemUnelevatedRoutes();

// Starts the program AStart.File with the desktop user's rights: through the
// desktop's shell (the child is the shell's, with the shell's token and
// environment), else with the token of the desktop shell's process, else not
// at all. Returns whether a route took the start (whether the program then
// runs is its own business, as with a double click). Logs, in English, a
// warning "The desktop's shell cannot start <file> (<reason>)" when the first
// route fails, then either "<file> started with the token of the desktop's
// shell process" or a warning that it is not started and why. Blocks while the
// routes work; runs COM in the calling thread (a single-threaded apartment
// unless the thread already has one).
bool ShellExecuteUnelevated(const TUnelevatedStart& AStart,
                            const TUnelevatedRoutes& ARoutes = SystemUnelevatedRoutes());

// Opens the web address ATarget with the desktop user's rights, in the system
// folder: through the desktop's shell, else with the token of the desktop
// shell's process running the system's URL handler (rundll32 with
// "url.dll,FileProtocolHandler", which hands the address to the user's
// browser), else not at all. False, without asking any route, for an empty
// text; otherwise as ShellExecuteUnelevated, whose log lines name ATarget.
bool ShellOpenUnelevated(const std::wstring& ATarget, const TUnelevatedRoutes& ARoutes = SystemUnelevatedRoutes());

// ---------------------------------------------------------------------------
// The desktop's shell

// The automation object of the shell that owns the desktop (the desktop
// window's own folder view, in the desktop shell's process). Null when the
// desktop has no shell window. Raises EOleSysError when a COM call on the way
// fails. The calling thread must have COM initialised; the object belongs to
// its apartment.
TComPtr<IShellDispatch2> DesktopShellDispatch();

// How StartThroughDesktopShell reaches the desktop's shell: DesktopShellDispatch,
// or a stand-in of a test.
using TDesktopShellLocator = TComPtr<IShellDispatch2> (*)();

// The first route: asks the desktop's shell to open AStart.File with its
// parameters, in AStart.Folder, with the "open" verb and a normally shown
// window. Empty when the shell took the request; otherwise why it could not be
// asked ("the desktop has no shell window", or the failed COM call). Opens and
// closes a COM apartment around the calls when the thread has none.
std::wstring StartThroughDesktopShell(const TUnelevatedStart& AStart,
                                      TDesktopShellLocator ALocator = &DesktopShellDispatch);

// ---------------------------------------------------------------------------
// The desktop shell's process

// The process that owns the desktop's shell window (GetShellWindow) of the
// calling thread's desktop; 0 when there is none.
DWORD DesktopShellProcessId();

// Which process StartWithShellProcessToken takes the token of:
// DesktopShellProcessId, or a stand-in of a test. 0: none.
using TShellProcessLocator = DWORD (*)();

// Why the token of AUser in session ATokenSession does not stand for the user
// of the desktop in session AOwnSession (the caller's); empty when it does. A
// token of another session belongs to no process of this desktop; one of the
// system, local service or network service account is no desktop user, even
// where such a process owns the shell window (a replacement shell run as a
// service), because the product would then run with a service's rights. An
// elevated token of a user counts: the shell runs with it, so the user's
// desktop does.
std::wstring DesktopUserRefusal(PSID AUser, DWORD ATokenSession, DWORD AOwnSession);

// The second route: starts the program AStart.File (a full path, searched
// nowhere) with AStart.Parameters, in AStart.Folder, with a primary copy of
// the token of the process ALocator names, through CreateProcessWithTokenW.
// Empty when the process was created; otherwise why not: no shell process, one
// that cannot be opened or whose token does not stand for the desktop user
// (DesktopUserRefusal), or the failed call. The child inherits no handle and
// gets the token user's own environment; its handles are closed at once. The
// caller needs the impersonation privilege, which an elevated administrator
// and the system account hold.
std::wstring StartWithShellProcessToken(const TUnelevatedStart& AStart,
                                        TShellProcessLocator ALocator = &DesktopShellProcessId);
