#pragma once
// Whether a downloaded setup package comes from the publisher: its Authenticode
// signature, the signer's certificate chain, and the publisher pinned by the
// build (a certificate hash or a subject). No state; every routine runs on any
// thread.

#include <windows.h>

#include <array>
#include <string>
#include <vector>

// The publishers whose packages may run.
struct TPackageSigners {
  using TSha256 = std::array<unsigned char, 32>;

  // SHA-256 of DER certificates: a package passes when any certificate of its
  // signer's chain is one of them, even without a root the machine trusts.
  std::vector<TSha256> Sha256;
  // The signer's subject as the system writes it, most specific part first
  // ("CN=..., O=..., C=..."), compared without regard to case; empty for none.
  // A package passes by it only when its chain ends in a root the machine
  // trusts.
  std::wstring Subject;

  // The pins from their written form: ASha256List holds hashes of 64
  // hexadecimal digits in either case, separated by ";" (blanks around them
  // and empty entries are ignored). Raises EArgumentException for an entry
  // that is no such hash.
  static TPackageSigners Parse(const std::wstring& ASha256List, const std::wstring& ASubject);
};

// The publishers of this product, from the build settings.
TPackageSigners ProductPackageSigners();

// The verdict on one package, with the reason in words for the log.
struct TPackageTrust {
  bool Trusted = false;
  std::wstring Reason;
};

// Checks the package AFileName through AFile, a handle the caller holds open
// for reading (the system hashes through it, so what is checked is what that
// handle reads; AFileName only names it). Trusted when the system finds the
// signature intact, the signer's chain is valid now for code signing (time,
// usage, signatures; a root the machine does not trust is allowed only for a
// pinned certificate) and the signer is one of ASigners. Never raises: a
// failure of the system's calls makes the package untrusted, and says so in
// Reason. Checks nothing online (no revocation, no certificate fetches).
TPackageTrust CheckPackageTrust(HANDLE AFile, const std::wstring& AFileName, const TPackageSigners& ASigners);
