// The chain's bound on revocation fetches is a field of the CERT_CHAIN_PARA of
// Windows Vista and later, which the headers declare only on request.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include "MI.PackageTrust.h"

#include <softpub.h>

#include <algorithm>
#include <string_view>

#include "Q3.Crypt.h"
#include "Q3.Handles.h"
#include "Q3.SysUtils.h"
#include "Q3.Strings.h"
#include "TradewellSettings.h"

namespace {

using TScopedChain = TScopedHandle<TNullHandleTraits<PCCERT_CHAIN_CONTEXT, &::CertFreeCertificateChain>>;

// A package that fails a check: the reason goes to the log.
Q3_DECLARE_EXCEPTION(EUntrusted, Exception);

// The chain errors a pinned signer may have: the root is not one the machine
// trusts, or the chain stops before a root.
constexpr DWORD CRootTrustErrors = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN;
// A revocation that cannot be learned (no address in the certificate, no
// answer in time, the machine offline) passes: only a certificate known to be
// revoked fails.
constexpr DWORD CRevocationUnknown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
// All revocation fetches of one check together. The program has just
// downloaded the package, so the network is there; a revocation server that
// does not answer must not hold the setup for long.
constexpr DWORD CRevocationTimeoutMs = 5000;

// What WinVerifyTrust's failures mean, in words for the log.
struct TSignatureFailure {
  LONG Code;
  const wchar_t* Name;
  const wchar_t* Words;
};
constexpr TSignatureFailure CSignatureFailures[] = {
    {TRUST_E_NOSIGNATURE, L"TRUST_E_NOSIGNATURE", L"the file carries no signature"},
    {TRUST_E_BAD_DIGEST, L"TRUST_E_BAD_DIGEST", L"the file's digest does not match its signature: it was changed after signing"},
    {TRUST_E_SUBJECT_FORM_UNKNOWN, L"TRUST_E_SUBJECT_FORM_UNKNOWN", L"the file is of no kind whose signature the system can check"},
    {TRUST_E_NO_SIGNER_CERT, L"TRUST_E_NO_SIGNER_CERT", L"the signature names no signer certificate"},
    {TRUST_E_CERT_SIGNATURE, L"TRUST_E_CERT_SIGNATURE", L"a certificate's signature is not valid"},
    {TRUST_E_COUNTER_SIGNER, L"TRUST_E_COUNTER_SIGNER", L"the signature's time-stamp is not valid"},
    {TRUST_E_TIME_STAMP, L"TRUST_E_TIME_STAMP", L"the signature's time-stamp is not valid"},
    {CERT_E_EXPIRED, L"CERT_E_EXPIRED", L"a certificate is outside its validity period"},
    {CERT_E_WRONG_USAGE, L"CERT_E_WRONG_USAGE", L"the signer's certificate is not valid for code signing"},
    {CERT_E_PURPOSE, L"CERT_E_PURPOSE", L"a certificate is not valid for code signing"},
    {CERT_E_REVOKED, L"CERT_E_REVOKED", L"a certificate of the signer is revoked"},
    {CERT_E_CRITICAL, L"CERT_E_CRITICAL", L"a certificate has a critical extension the system does not know"},
    {TRUST_E_EXPLICIT_DISTRUST, L"TRUST_E_EXPLICIT_DISTRUST", L"a certificate is marked untrusted on this machine"},
    {CRYPT_E_SECURITY_SETTINGS, L"CRYPT_E_SECURITY_SETTINGS", L"the machine's security settings forbid this signature"},
    {CERT_E_UNTRUSTEDROOT, L"CERT_E_UNTRUSTEDROOT", L"the chain ends in a root the machine does not trust"},
    {CERT_E_CHAINING, L"CERT_E_CHAINING", L"the chain stops before a root"},
    {CRYPT_E_FILE_ERROR, L"CRYPT_E_FILE_ERROR", L"the file cannot be read"},
};

// What the error bits of a chain mean.
struct TChainError {
  DWORD Bits;
  const wchar_t* Words;
};
constexpr TChainError CChainErrors[] = {
    {CERT_TRUST_IS_NOT_TIME_VALID, L"a certificate is outside its validity period"},
    {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, L"a certificate is not valid for code signing"},
    {CERT_TRUST_IS_REVOKED, L"the signer's certificate is revoked"},
    {CERT_TRUST_IS_NOT_SIGNATURE_VALID, L"a certificate's signature is not valid"},
    {CERT_TRUST_HAS_WEAK_SIGNATURE, L"a certificate is signed with a weak algorithm"},
    {CERT_TRUST_IS_EXPLICIT_DISTRUST, L"a certificate is marked untrusted on this machine"},
    {CERT_TRUST_IS_UNTRUSTED_ROOT, L"the root is not one the machine trusts"},
    {CERT_TRUST_IS_PARTIAL_CHAIN, L"the chain stops before a root"},
    {CERT_TRUST_IS_CYCLIC, L"the chain runs in a circle"},
    {CERT_TRUST_INVALID_EXTENSION | CERT_TRUST_INVALID_POLICY_CONSTRAINTS | CERT_TRUST_INVALID_BASIC_CONSTRAINTS |
         CERT_TRUST_INVALID_NAME_CONSTRAINTS | CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT |
         CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT | CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT |
         CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT | CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT |
         CERT_TRUST_NO_ISSUANCE_CHAIN_POLICY,
     L"a certificate breaks a constraint of its chain"},
};

int HexDigit(wchar_t AChar) {
  if (AChar >= L'0' && AChar <= L'9') return AChar - L'0';
  if (AChar >= L'a' && AChar <= L'f') return AChar - L'a' + 10;
  if (AChar >= L'A' && AChar <= L'F') return AChar - L'A' + 10;
  return -1;
}

std::wstring SignatureFailureText(LONG AResult) {
  const auto LKnown = std::find_if(std::begin(CSignatureFailures), std::end(CSignatureFailures),
                                   [&](const TSignatureFailure& AFailure) { return AFailure.Code == AResult; });
  if (LKnown != std::end(CSignatureFailures))
    return Format(L"%s (%s, %.8x)", {LKnown->Words, LKnown->Name, static_cast<unsigned long>(AResult)});
  const std::wstring LSystemText = SysErrorMessage(static_cast<DWORD>(AResult));
  return Format(L"%s (WinVerifyTrust %.8x)", {LSystemText.empty() ? L"a failure the system does not name" : LSystemText,
                                              static_cast<unsigned long>(AResult)});
}

std::wstring ChainErrorText(DWORD AErrors) {
  std::wstring LText;
  DWORD LNamed = 0;
  for (const TChainError& LError : CChainErrors) {
    if (!(AErrors & LError.Bits)) continue;
    LText += (LText.empty() ? L"" : L"; ") + std::wstring(LError.Words);
    LNamed |= LError.Bits;
  }
  if (AErrors & ~LNamed) LText += (LText.empty() ? L"" : L"; ") + std::wstring(L"errors the system does not name");
  return LText;
}

std::wstring TimeText(const FILETIME& ATime) {
  SYSTEMTIME LTime{};
  FileTimeToSystemTime(&ATime, &LTime);
  return Format(L"%.4d-%.2d-%.2d %.2d:%.2d:%.2d UTC",
                {static_cast<int>(LTime.wYear), static_cast<int>(LTime.wMonth), static_cast<int>(LTime.wDay),
                 static_cast<int>(LTime.wHour), static_cast<int>(LTime.wMinute), static_cast<int>(LTime.wSecond)});
}

// In lower case, as OpenSSL and the build settings write hashes.
std::wstring Hex(const TPackageSigners::TSha256& AHash) {
  constexpr wchar_t CDigits[] = L"0123456789abcdef";
  std::wstring LHex;
  for (unsigned char LByte : AHash) {
    LHex += CDigits[LByte >> 4];
    LHex += CDigits[LByte & 0x0F];
  }
  return LHex;
}

TPackageSigners::TSha256 Sha256Of(const BYTE* ABytes, DWORD ACount) {
  return SHA256Digest(std::string_view(reinterpret_cast<const char*>(ABytes), ACount));
}

// The SHA-256 of ACert's SubjectPublicKeyInfo in DER. The system re-encodes
// the decoded structure, whose parts it keeps as the certificate's own bytes,
// so the DER is the one inside the certificate.
TPackageSigners::TSha256 KeySha256(PCCERT_CONTEXT ACert) {
  DWORD LSize = 0;
  auto LEncode = [&](void* ABuffer) {
    if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &ACert->pCertInfo->SubjectPublicKeyInfo, 0,
                             nullptr, ABuffer, &LSize))
      throw EUntrusted(Format(L"the signer's public key cannot be read (%s)", {SysErrorMessage(GetLastError())}));
  };
  LEncode(nullptr);
  std::string LDer(LSize, '\0');
  LEncode(LDer.data());
  return Sha256Of(reinterpret_cast<const BYTE*>(LDer.data()), LSize);
}

// A pin that names a certificate, and what of it: its key or all of it.
struct TPinMatch {
  std::wstring Hex;
  const wchar_t* Kind = L"";
};

TPinMatch MatchingPin(PCCERT_CONTEXT ACert, const TPackageSigners& ASigners) {
  if (ASigners.Sha256.empty()) return TPinMatch();
  const std::pair<const wchar_t*, TPackageSigners::TSha256> LHashes[] = {
      {L"key", KeySha256(ACert)}, {L"certificate", Sha256Of(ACert->pbCertEncoded, ACert->cbCertEncoded)}};
  for (const auto& [LKind, LHash] : LHashes)
    if (std::find(ASigners.Sha256.begin(), ASigners.Sha256.end(), LHash) != ASigners.Sha256.end())
      return {Hex(LHash), LKind};
  return TPinMatch();
}

std::wstring SubjectOf(PCCERT_CONTEXT ACert) {
  constexpr DWORD CFlags = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG;
  CERT_NAME_BLOB* LName = &ACert->pCertInfo->Subject;
  DWORD LLength = CertNameToStrW(X509_ASN_ENCODING, LName, CFlags, nullptr, 0);
  std::wstring LResult(LLength, L'\0');
  LLength = CertNameToStrW(X509_ASN_ENCODING, LName, CFlags, LResult.data(), LLength);
  LResult.resize(LLength > 0 ? LLength - 1 : 0);
  return LResult;
}

// Why the signer ASigner, of the subject ASubject, is not the publisher. A pin
// of one of its CAs is named: it is the mistake a publisher makes who wants a
// pin that outlives renewals.
std::wstring NotThePublisher(const CRYPT_PROVIDER_SGNR& ASigner, const std::wstring& ASubject,
                             const TPackageSigners& ASigners) {
  for (DWORD I = 1; I < ASigner.csCertChain; ++I) {
    PCCERT_CONTEXT LIssuer = ASigner.pasCertChain[I].pCert;
    if (LIssuer && !MatchingPin(LIssuer, ASigners).Hex.empty())
      return Format(L"\"%s\" is not the publisher: a pin names \"%s\", a CA of its chain, and a pin must name the "
                    L"signer's own key or certificate",
                    {ASubject, SubjectOf(LIssuer)});
  }
  return Format(L"\"%s\" is not the publisher: no pin names its key or certificate%s",
                {ASubject, ASigners.Subject.empty() ? L"" : L", and the publisher's subject is another"});
}

// The state of one WinVerifyTrust verification, closed with the object.
class TTrustState {
public:
  TTrustState(HANDLE AFile, const std::wstring& AFileName) : FFileName(AFileName) {
    FFileInfo.cbStruct = sizeof(FFileInfo);
    FFileInfo.pcwszFilePath = FFileName.c_str();
    FFileInfo.hFile = AFile;
    FTrustData.cbStruct = sizeof(FTrustData);
    FTrustData.dwUIChoice = WTD_UI_NONE;
    FTrustData.fdwRevocationChecks = WTD_REVOKE_NONE;
    FTrustData.dwUnionChoice = WTD_CHOICE_FILE;
    FTrustData.pFile = &FFileInfo;
    FTrustData.dwStateAction = WTD_STATEACTION_VERIFY;
    // Revocation is the chain check's, which asks only for a signer that is
    // the publisher.
    FTrustData.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID LAction = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    FVerifyResult = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &LAction, &FTrustData);
  }
  ~TTrustState() {
    FTrustData.dwStateAction = WTD_STATEACTION_CLOSE;
    GUID LAction = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &LAction, &FTrustData);
  }
  TTrustState(const TTrustState&) = delete;
  TTrustState& operator=(const TTrustState&) = delete;

  LONG Result() const noexcept { return FVerifyResult; }

  // The signer as the system verified it, owned by the state, with its
  // certificate first in pasCertChain; raises EUntrusted when the system kept
  // no signer certificate.
  const CRYPT_PROVIDER_SGNR& Signer() const {
    CRYPT_PROVIDER_DATA* LProvider = WTHelperProvDataFromStateData(FTrustData.hWVTStateData);
    CRYPT_PROVIDER_SGNR* LSigner = LProvider ? WTHelperGetProvSignerFromChain(LProvider, 0, FALSE, 0) : nullptr;
    if (!LSigner || LSigner->csCertChain == 0 || !LSigner->pasCertChain[0].pCert)
      throw EUntrusted(L"the signature names no signer certificate");
    return *LSigner;
  }

private:
  std::wstring FFileName;
  WINTRUST_FILE_INFO FFileInfo{};
  WINTRUST_DATA FTrustData{};
  LONG FVerifyResult = 0;
};

// Fills ATrust's signer, pin and reason for a package that passes; raises
// EUntrusted, with the reason, for one that does not.
void Verify(HANDLE AFile, const std::wstring& AFileName, const TPackageSigners& ASigners,
            const TPackageTrustSystem& ASystem, TPackageTrust& ATrust) {
  TTrustState LState(AFile, AFileName);
  // Windows itself refuses a chain to a root it does not trust; only a pinned
  // signer may pass then, which the chain check below decides.
  const LONG LResult = LState.Result();
  const bool LRootOnly = LResult == CERT_E_UNTRUSTEDROOT || LResult == CERT_E_CHAINING;
  if (LResult != ERROR_SUCCESS && !LRootOnly) throw EUntrusted(L"the signature is refused: " + SignatureFailureText(LResult));
  const CRYPT_PROVIDER_SGNR& LSigner = LState.Signer();
  PCCERT_CONTEXT LCert = LSigner.pasCertChain[0].pCert;
  ATrust.Signer = SubjectOf(LCert);

  const TPinMatch LPin = MatchingPin(LCert, ASigners);
  ATrust.Pin = LPin.Hex;
  const bool LPinned = !LPin.Hex.empty();
  const bool LSubjectMatches =
      !LPinned && !ASigners.Subject.empty() &&
      CompareStringOrdinal(ATrust.Signer.c_str(), -1, ASigners.Subject.c_str(), -1, TRUE) == CSTR_EQUAL;
  if (!LPinned && !LSubjectMatches) throw EUntrusted(NotThePublisher(LSigner, ATrust.Signer, ASigners));

  // A time-stamp proves that the signature was made while the certificate was
  // valid: a package signed then stays good after the certificate expires.
  const std::optional<FILETIME> LTime = ASystem.SignatureTime(LSigner);
  const std::wstring LWhen = LTime ? L"at its time-stamp, " + TimeText(*LTime) : std::wstring(L"now");
  const DWORD LErrors = ASystem.ChainErrors(LCert, LTime ? &*LTime : nullptr);
  const DWORD LRefusing = LErrors & ~(CRevocationUnknown | (LPinned ? CRootTrustErrors : 0));
  if (LRefusing)
    throw EUntrusted(Format(L"the chain of \"%s\" is not valid %s: %s (status %.8x)",
                            {ATrust.Signer, LWhen, ChainErrorText(LRefusing), LErrors}));
  if (LRootOnly && !LPinned)
    throw EUntrusted(Format(L"the chain of \"%s\" is refused: %s", {ATrust.Signer, SignatureFailureText(LResult)}));
  const wchar_t* LRevocation = (LErrors & CRevocationUnknown) ? L"; its revocation is not known" : L"";
  ATrust.Reason = LPinned ? Format(L"signed by \"%s\", pinned %s %s, valid %s%s",
                                   {ATrust.Signer, LPin.Kind, LPin.Hex, LWhen, LRevocation})
                          : Format(L"signed by the publisher \"%s\" under a trusted root, valid %s%s",
                                   {ATrust.Signer, LWhen, LRevocation});
}

}  // namespace

TPackageSigners TPackageSigners::Parse(const std::wstring& ASha256List, const std::wstring& ASubject) {
  TPackageSigners LResult;
  LResult.Subject = TrimText(ASubject);
  size_t LStart = 0;
  while (LStart <= ASha256List.size()) {
    size_t LEnd = ASha256List.find(L';', LStart);
    if (LEnd == std::wstring::npos) LEnd = ASha256List.size();
    const std::wstring LEntry = TrimText(ASha256List.substr(LStart, LEnd - LStart));
    LStart = LEnd + 1;
    if (LEntry.empty()) continue;
    TSha256 LHash{};
    bool LValid = LEntry.size() == 2 * LHash.size();
    for (size_t I = 0; LValid && I < LHash.size(); ++I) {
      const int LHigh = HexDigit(LEntry[2 * I]);
      const int LLow = HexDigit(LEntry[2 * I + 1]);
      LValid = LHigh >= 0 && LLow >= 0;
      LHash[I] = static_cast<unsigned char>(LHigh * 16 + LLow);
    }
    if (!LValid) throw EArgumentException(Format(L"'%s' is not a SHA-256 hash of 64 hexadecimal digits", {LEntry}));
    LResult.Sha256.push_back(LHash);
  }
  return LResult;
}

TPackageSigners ProductPackageSigners() {
  return TPackageSigners::Parse(TRADEWELL_PACKAGE_SIGNER_SHA256, TRADEWELL_PACKAGE_SIGNER_SUBJECT);
}

std::optional<FILETIME> SignatureTimeStamp(const CRYPT_PROVIDER_SGNR& ASigner) {
  if (ASigner.csCounterSigners == 0) return std::nullopt;
  return ASigner.sftVerifyAsOf;
}

DWORD MachineChainErrors(PCCERT_CONTEXT ASigner, const FILETIME* ATime) {
  LPSTR LUsages[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
  CERT_CHAIN_PARA LPara{};
  LPara.cbSize = sizeof(LPara);
  LPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  LPara.RequestedUsage.Usage.cUsageIdentifier = 1;
  LPara.RequestedUsage.Usage.rgpszUsageIdentifier = LUsages;
  LPara.dwUrlRetrievalTimeout = CRevocationTimeoutMs;
  // The machine's engine: a root that only the user's own store holds does
  // not make a package trusted for a setup that runs with administrator
  // rights. Only the signer's own revocation is asked, of the addresses its
  // certificate names; no issuer is fetched (the signature carries its chain),
  // so a signature cannot send the elevated setup to further addresses.
  constexpr DWORD CFlags = CERT_CHAIN_REVOCATION_CHECK_END_CERT | CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT |
                           CERT_CHAIN_DISABLE_AIA | CERT_CHAIN_DISABLE_AUTH_ROOT_AUTO_UPDATE;
  PCCERT_CHAIN_CONTEXT LChain = nullptr;
  if (!CertGetCertificateChain(HCCE_LOCAL_MACHINE, ASigner, const_cast<FILETIME*>(ATime), ASigner->hCertStore, &LPara,
                               CFlags, nullptr, &LChain))
    throw EUntrusted(Format(L"the signer's chain cannot be built (%s)", {SysErrorMessage(GetLastError())}));
  const TScopedChain LOwner(LChain);
  return LChain->TrustStatus.dwErrorStatus;
}

TPackageTrust CheckPackageTrust(HANDLE AFile, const std::wstring& AFileName, const TPackageSigners& ASigners,
                                const TPackageTrustSystem& ASystem) {
  TPackageTrust LTrust;
  try {
    Verify(AFile, AFileName, ASigners, ASystem, LTrust);
    LTrust.Trusted = true;
  } catch (const Exception& E) {
    LTrust.Reason = E.Message();
  }
  return LTrust;
}
