#include "MI.PackageTrust.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>

#include "Q3.Crypt.h"
#include "Q3.Handles.h"
#include "Q3.SysUtils.h"
#include "Q3.Strings.h"
#include "TradewellSettings.h"

namespace {

using TScopedChain = TScopedHandle<TNullHandleTraits<PCCERT_CHAIN_CONTEXT, &::CertFreeCertificateChain>>;

// A package that fails a check: the reason goes to the log.
Q3_DECLARE_EXCEPTION(EUntrusted, Exception);

// The chain errors a pinned certificate may have: the root is not one the
// machine trusts, or the chain stops before a root.
constexpr DWORD CRootTrustErrors = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN;

int HexDigit(wchar_t AChar) {
  if (AChar >= L'0' && AChar <= L'9') return AChar - L'0';
  if (AChar >= L'a' && AChar <= L'f') return AChar - L'a' + 10;
  if (AChar >= L'A' && AChar <= L'F') return AChar - L'A' + 10;
  return -1;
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

// The state of one WinVerifyTrust verification, closed with the object.
class TTrustState {
public:
  TTrustState(HANDLE AFile, const std::wstring& AFileName) : FFileName(AFileName) {
    FFile.cbStruct = sizeof(FFile);
    FFile.pcwszFilePath = FFileName.c_str();
    FFile.hFile = AFile;
    FData.cbStruct = sizeof(FData);
    FData.dwUIChoice = WTD_UI_NONE;
    FData.fdwRevocationChecks = WTD_REVOKE_NONE;
    FData.dwUnionChoice = WTD_CHOICE_FILE;
    FData.pFile = &FFile;
    FData.dwStateAction = WTD_STATEACTION_VERIFY;
    FData.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID LAction = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    FResult = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &LAction, &FData);
  }
  ~TTrustState() {
    FData.dwStateAction = WTD_STATEACTION_CLOSE;
    GUID LAction = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &LAction, &FData);
  }
  TTrustState(const TTrustState&) = delete;
  TTrustState& operator=(const TTrustState&) = delete;

  LONG Result() const noexcept { return FResult; }

  // The signer's certificate, owned by the state; raises EUntrusted when the
  // system kept none.
  PCCERT_CONTEXT SignerCertificate() const {
    CRYPT_PROVIDER_DATA* LProvider = WTHelperProvDataFromStateData(FData.hWVTStateData);
    CRYPT_PROVIDER_SGNR* LSigner = LProvider ? WTHelperGetProvSignerFromChain(LProvider, 0, FALSE, 0) : nullptr;
    if (!LSigner || LSigner->csCertChain == 0 || !LSigner->pasCertChain[0].pCert)
      throw EUntrusted(L"the signature names no signer certificate");
    return LSigner->pasCertChain[0].pCert;
  }

private:
  std::wstring FFileName;
  WINTRUST_FILE_INFO FFile{};
  WINTRUST_DATA FData{};
  LONG FResult = 0;
};

// The signer's chain as the machine builds it now for code signing, from the
// machine's stores and the certificates the signature carries.
TScopedChain SignerChain(PCCERT_CONTEXT ASigner) {
  LPSTR LUsages[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
  CERT_CHAIN_PARA LPara{};
  LPara.cbSize = sizeof(LPara);
  LPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  LPara.RequestedUsage.Usage.cUsageIdentifier = 1;
  LPara.RequestedUsage.Usage.rgpszUsageIdentifier = LUsages;
  PCCERT_CHAIN_CONTEXT LChain = nullptr;
  // The machine's engine: a root that only the user's own store holds does
  // not make a package trusted for a setup that runs with administrator rights.
  if (!CertGetCertificateChain(HCCE_LOCAL_MACHINE, ASigner, nullptr, ASigner->hCertStore, &LPara,
                               CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL | CERT_CHAIN_DISABLE_AUTH_ROOT_AUTO_UPDATE,
                               nullptr, &LChain))
    throw EUntrusted(Format(L"the signer's chain cannot be built (%s)", {SysErrorMessage(GetLastError())}));
  return TScopedChain(LChain);
}

// The first certificate of AChain whose hash is pinned, as hex; empty for none.
std::wstring PinnedCertificate(PCCERT_CHAIN_CONTEXT AChain, const TPackageSigners& ASigners) {
  if (ASigners.Sha256.empty() || AChain->cChain == 0) return std::wstring();
  const CERT_SIMPLE_CHAIN* LSimple = AChain->rgpChain[0];
  for (DWORD I = 0; I < LSimple->cElement; ++I) {
    PCCERT_CONTEXT LCert = LSimple->rgpElement[I]->pCertContext;
    const TPackageSigners::TSha256 LHash =
        SHA256Digest(std::string_view(reinterpret_cast<const char*>(LCert->pbCertEncoded), LCert->cbCertEncoded));
    if (std::find(ASigners.Sha256.begin(), ASigners.Sha256.end(), LHash) == ASigners.Sha256.end()) continue;
    std::wstring LHex;
    for (unsigned char LByte : LHash) LHex += Format(L"%.2x", {static_cast<unsigned>(LByte)});
    return LHex;
  }
  return std::wstring();
}

std::wstring Verify(HANDLE AFile, const std::wstring& AFileName, const TPackageSigners& ASigners) {
  TTrustState LState(AFile, AFileName);
  // Windows itself refuses a chain to a root it does not trust; only a pinned
  // certificate may pass then, which the chain check below decides.
  const LONG LResult = LState.Result();
  const bool LRootOnly = LResult == CERT_E_UNTRUSTEDROOT || LResult == CERT_E_CHAINING;
  if (LResult != ERROR_SUCCESS && !LRootOnly)
    throw EUntrusted(Format(L"the signature is not intact (WinVerifyTrust %.8x)", {static_cast<unsigned long>(LResult)}));
  PCCERT_CONTEXT LSigner = LState.SignerCertificate();
  const std::wstring LSubject = SubjectOf(LSigner);
  TScopedChain LChain = SignerChain(LSigner);
  const DWORD LErrors = LChain.Get()->TrustStatus.dwErrorStatus;

  const std::wstring LPin = PinnedCertificate(LChain.Get(), ASigners);
  if (!LPin.empty()) {
    if (LErrors & ~CRootTrustErrors)
      throw EUntrusted(Format(L"the chain of \"%s\" is not valid (status %.8x)", {LSubject, LErrors}));
    return Format(L"signed by \"%s\", pinned certificate %s", {LSubject, LPin});
  }
  const bool LSubjectMatches =
      !ASigners.Subject.empty() &&
      CompareStringOrdinal(LSubject.c_str(), -1, ASigners.Subject.c_str(), -1, TRUE) == CSTR_EQUAL;
  if (!LSubjectMatches) throw EUntrusted(Format(L"\"%s\" is not the publisher", {LSubject}));
  if (LErrors != CERT_TRUST_NO_ERROR || LRootOnly)
    throw EUntrusted(Format(L"the chain of \"%s\" does not end in a trusted root (status %.8x, WinVerifyTrust %.8x)",
                            {LSubject, LErrors, static_cast<unsigned long>(LResult)}));
  return Format(L"signed by the publisher \"%s\" under a trusted root", {LSubject});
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

TPackageTrust CheckPackageTrust(HANDLE AFile, const std::wstring& AFileName, const TPackageSigners& ASigners) {
  try {
    return {true, Verify(AFile, AFileName, ASigners)};
  } catch (const Exception& E) {
    return {false, E.Message()};
  }
}
