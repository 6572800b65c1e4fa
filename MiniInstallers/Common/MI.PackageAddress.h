#pragma once
// Where a setup package may be downloaded from. The install-mode address is a
// build setting; an update's address comes from the command line, which any
// program of the user can write, and the package then runs elevated: it must
// name the publisher's own download server. Stateless; any thread.

#include <string>

// Why the package address AUrl (a redirect's target included) is not on the
// download server of APackageUrl, the build's own package address, in words
// for the user; empty when it is. It must be an https address with the same
// host and port as APackageUrl and no user name or password; a plain http
// address passes only when APackageUrl itself is an http address on a
// loopback host (the test and demo builds).
std::wstring PackageAddressRefusal(const std::wstring& AUrl, const std::wstring& APackageUrl);
