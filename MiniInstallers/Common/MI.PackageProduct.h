#pragma once
// Whether a downloaded setup package is this product's, and not older than the
// installation it would replace: a package the publisher signed years ago, with
// a flaw fixed since, carries a valid signature too. The package's version
// resource tells (Inno Setup writes the application's name and version there).
// Stateless; any thread.

#include <optional>
#include <string>

// The verdict on one package, with the reason in words for the log.
struct TPackageProduct {
  bool Accepted = false;
  std::wstring Reason;
};

// Checks the version resource of the package AFileName (a file nobody else
// can change while it is checked): its ProductName must equal AProductName,
// and when AInstalledVersion is not empty its ProductVersion must not be
// older than it (both values without the blanks around them). Never raises: an unreadable resource refuses the package.
TPackageProduct CheckPackageProduct(const std::wstring& AFileName, const std::wstring& AProductName,
                                    const std::wstring& AInstalledVersion);

// Compares two dotted version texts part by part as numbers ("3.10" is newer
// than "3.9"; a missing part counts as 0, so "3.1" equals "3.1.0"): negative
// when AVersion is older than AOther, 0 when equal, positive when newer. Each
// part is read up to its first character that is no digit ("3.1.0-beta" is
// 3.1.0). Returns nothing when either text does not begin with a digit.
std::optional<int> CompareVersionTexts(const std::wstring& AVersion, const std::wstring& AOther);
