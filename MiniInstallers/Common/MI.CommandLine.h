#pragma once
// The mode the program runs in and the arguments of update mode, decided once
// from the command line. Update mode: /update <package address> <version> <window>.

#include <windows.h>

#include <string>
#include <vector>

class TMICommandLine {
public:
  // AArgs: the arguments after the program name.
  static TMICommandLine Parse(const std::vector<std::wstring>& AArgs);
  // Splits a whole command line (program name first) by the Windows quoting rules.
  static TMICommandLine FromCommandLine(const wchar_t* ACommandLine);

  // At least four arguments and the first begins with "/update" in any case.
  bool IsUpdateMode() const { return FIsUpdateMode; }
  // Update mode's download address: the second argument with
  // "&mini_installer=1" appended unless it already contains exactly that.
  std::wstring UpdatePackageUrl() const;
  // The third argument as given (read in either mode).
  const std::wstring& NewVersion() const { return FNewVersion; }
  // "v" + the version, or empty for an empty or "unknown" (any case) version.
  std::wstring VersionCaption() const;
  // The product's main window to receive the close request; null when the
  // fourth argument is not a non-zero integer (or in install mode).
  HWND ProductWindow() const { return FProductWindow; }

private:
  bool FIsUpdateMode = false;
  std::wstring FPackageUrl;
  std::wstring FNewVersion;
  HWND FProductWindow = nullptr;
};
