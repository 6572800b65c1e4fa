#pragma once
// Whether a downloaded setup package comes from the publisher: its Authenticode
// signature, the signer's certificate chain at the signature's time, and the
// publisher pinned by the build (the signer's own key or certificate, or a
// subject). No state; every routine runs on any thread.

#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The publishers whose packages may run.
struct TPackageSigners {
  using TSha256 = std::array<unsigned char, 32>;

  // Pins of the signer's own certificate, each either the SHA-256 of its
  // SubjectPublicKeyInfo (the DER the certificate holds: a renewed
  // certificate of the same key keeps the pin) or of the whole certificate
  // (DER). A package passes when its signer matches one of them, even without
  // a root the machine trusts. A pin of a CA of the chain matches nothing: it
  // would accept every customer of that CA.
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
  // The signer's subject ("CN=..., O=..., C=..."); empty when the signature
  // names no signer.
  std::wstring Signer;
  // The pin the signer matched, in lower-case hexadecimal, also when its chain
  // then refused it; empty when no pin names the signer.
  std::wstring Pin;
};

// The time a signature's time-stamp vouches for: the verification time the
// system set for ASigner (sftVerifyAsOf) when it found a countersigner; none
// for a signature without a time-stamp.
std::optional<FILETIME> SignatureTimeStamp(const CRYPT_PROVIDER_SGNR& ASigner);

// The error status (CERT_TRUST_* bits of the whole chain) of the chain the
// machine's engine builds for ASigner, for code signing, at ATime (nullptr:
// now), from the machine's stores and the certificates the signature carries.
// The revocation of ASigner itself is asked of the addresses its certificate
// names, within 5 seconds in all; no issuer certificate is fetched. A
// revocation that cannot be learned sets CERT_TRUST_REVOCATION_STATUS_UNKNOWN
// (and CERT_TRUST_IS_OFFLINE_REVOCATION when no answer came). Raises an
// Exception when the engine builds no chain. Blocks its thread while it asks.
DWORD MachineChainErrors(PCCERT_CONTEXT ASigner, const FILETIME* ATime);

// What the verdict asks of the system besides the signature itself: the time
// at which the signer's chain is judged and that chain's status. Tests replace
// them, since no time-stamp authority nor revocation list can be reached there.
struct TPackageTrustSystem {
  std::function<std::optional<FILETIME>(const CRYPT_PROVIDER_SGNR& ASigner)> SignatureTime = SignatureTimeStamp;
  std::function<DWORD(PCCERT_CONTEXT ASigner, const FILETIME* ATime)> ChainErrors = MachineChainErrors;
};

// Checks the package AFileName through AFile, a handle the caller holds open
// for reading (the system hashes through it, so what is checked is what that
// handle reads; AFileName only names it). Trusted when the system finds the
// signature intact, the signer is one of ASigners, and the signer's chain is
// valid for code signing (time, usage, signatures; a root the machine does
// not trust is allowed only for a pinned signer) at the signature's time-stamp,
// or now without one, and its certificate is not revoked (a revocation that
// cannot be learned passes). The chain is built, and revocation asked, only
// for a signer that is one of ASigners. Never raises: a failure of the
// system's calls makes the package untrusted, and says so in Reason.
TPackageTrust CheckPackageTrust(HANDLE AFile, const std::wstring& AFileName, const TPackageSigners& ASigners,
                                const TPackageTrustSystem& ASystem = TPackageTrustSystem());
