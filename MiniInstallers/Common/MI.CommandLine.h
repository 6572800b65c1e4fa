#pragma once
// The mode the program runs in and the arguments of update mode, decided once
// from the command line. Update mode: /update <package address> <version> <window>.
// Nothing here calls the system: the shell's splitter would load the shell's
// libraries before the window is painted.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TMICommandLine {
public:
  // AArgs: the arguments after the program name.
  static TMICommandLine Parse(const std::vector<std::wstring>& AArgs);
  // Splits a whole command line (program name first) by the Windows quoting rules.
  static TMICommandLine FromCommandLine(const wchar_t* ACommandLine);
  // The arguments after the program name as the shell's CommandLineToArgvW
  // splits them: blanks and tabs separate outside quotes; 2n backslashes and a
  // quote give n backslashes and open or close a quoted part, 2n+1 give n and a
  // literal quote; other backslashes stay; inside a quoted part three quotes
  // in a row give one literal quote. The program name ends at the next blank,
  // or when it starts with a quote at the next quote, whatever comes before.
  static std::vector<std::wstring> Split(std::wstring_view ACommandLine);

  // At least four arguments and the first begins with "/update" in any case.
  bool IsUpdateMode() const { return FIsUpdateMode; }
  // Update mode's download address: the second argument with
  // "&mini_installer=1" appended unless it already contains exactly that.
  std::wstring UpdatePackageUrl() const;
  // "v" + the third argument (read in either mode), or empty for an empty or
  // "unknown" (any case) one.
  std::wstring VersionCaption() const;
  // The fourth argument as a decimal 32-bit integer with an optional sign: the
  // handle of the product's main window as the product wrote it. 0 for any
  // other text (one beyond 32 bits included) and in install mode. Nothing here
  // says that such a window exists or is the product's.
  int32_t ProductWindow() const { return FProductWindow; }

private:
  bool FIsUpdateMode = false;
  std::wstring FPackageUrl;
  std::wstring FNewVersion;
  int32_t FProductWindow = 0;
};
