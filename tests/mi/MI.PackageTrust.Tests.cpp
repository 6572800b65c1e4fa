// The signature check of setup packages, on programs signed at build time with
// this tree's test certificates (scripts/signing.sh: the publisher, whose CA
// the machine does not trust, two more certificates of the publisher's key
// that must not pass, and an unrelated stranger). Under Wine the system checks
// only the digest, so these cases show the digest check, the chain check of
// our own and the pins; the time-stamp and the revocation verdict go through
// the check's seam, since neither a time-stamp authority nor a revocation list
// can be reached here.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "MI.PackageFolder.h"
#include "MI.PackageTrust.h"
#include "Q3.Handles.h"
#include "Q3.SysUtils.h"
#include "TempFolder.h"
#include "TestTree.h"

namespace {

std::wstring Fixture(const std::wstring& AName) { return BuildTreeFolder() + L"\\trust-fixtures\\" + AName; }
std::wstring SigningFile(const std::wstring& AName) { return BuildTreeFolder() + L"\\signing\\" + AName; }

// The hex SHA-256 that signing.sh wrote for a certificate ("publisher", "ca",
// "stranger", "publisher-expired", "publisher-server") or, with ".spki" after
// the name, for its SubjectPublicKeyInfo.
std::wstring PinOf(const std::wstring& AName) {
  std::string LText = ReadTestFile(SigningFile(AName + L".sha256"));
  while (!LText.empty() && (LText.back() == '\n' || LText.back() == '\r')) LText.pop_back();
  return std::wstring(LText.begin(), LText.end());
}

std::wstring Upper(std::wstring AText) {
  for (wchar_t& LChar : AText) LChar = static_cast<wchar_t>(towupper(LChar));
  return AText;
}

// The offset of the first byte of the first section's raw data.
size_t FirstSectionOffset(const std::string& AImage) {
  auto LRead32 = [&](size_t AOffset) { return *reinterpret_cast<const uint32_t*>(AImage.data() + AOffset); };
  auto LRead16 = [&](size_t AOffset) { return *reinterpret_cast<const uint16_t*>(AImage.data() + AOffset); };
  const size_t LPe = LRead32(0x3C);
  const size_t LSections = LPe + 4 + 20 + LRead16(LPe + 4 + 16);
  return LRead32(LSections + 20);
}

constexpr wchar_t CPublisherSubject[] = L"CN=Tradewell Test Publisher, O=Tradewell Test, C=DE";
constexpr wchar_t CStrangerSubject[] = L"CN=Stranger Test Publisher, O=Stranger Test, C=DE";

FILETIME UtcDay(WORD AYear, WORD AMonth, WORD ADay) {
  SYSTEMTIME LDay{};
  LDay.wYear = AYear;
  LDay.wMonth = AMonth;
  LDay.wDay = ADay;
  FILETIME LResult{};
  SystemTimeToFileTime(&LDay, &LResult);
  return LResult;
}

bool SameTime(const std::optional<FILETIME>& A, const std::optional<FILETIME>& B) {
  if (!A || !B) return A.has_value() == B.has_value();
  return CompareFileTime(&*A, &*B) == 0;
}

// The verdict on the file APath, read through a held handle as the sequence does.
TPackageTrust Check(const std::wstring& APath, const TPackageSigners& ASigners) {
  TScopedFileHandle LFile = HoldPackage(APath);
  EXPECT_TRUE(LFile) << "cannot open " << testing::PrintToString(APath) << ": " << GetLastError();
  return CheckPackageTrust(LFile.Get(), APath, ASigners);
}

class PackageTrust : public testing::Test {
protected:
  void SetUp() override {
    for (const wchar_t* LName :
         {L"unsigned.exe", L"publisher.exe", L"stranger.exe", L"publisher-expired.exe", L"publisher-server.exe"})
      ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Fixture(LName).c_str()))
          << "build the trust_fixtures target first: " << testing::PrintToString(Fixture(LName));
    ASSERT_EQ(64u, PinOf(L"publisher").size());
    ASSERT_EQ(64u, PinOf(L"publisher.spki").size());
    std::string LSigned = ReadTestFile(Fixture(L"publisher.exe"));
    FTruncated = FFolder.WriteFile(L"truncated.exe", LSigned.substr(0, LSigned.size() / 2));
    LSigned[FirstSectionOffset(LSigned) + 0x100] ^= 0x01;
    FTampered = FFolder.WriteFile(L"tampered.exe", LSigned);
  }

  TTempFolder FFolder;
  std::wstring FTampered;
  std::wstring FTruncated;
};

// A verdict and the words its reason must hold: the log is where a publisher
// or a support engineer learns why a package was refused.
struct TTrustCase {
  const char* Name;
  std::wstring File;
  TPackageSigners Signers;
  bool Trusted;
  std::wstring Reason;
};

void ExpectVerdicts(const std::vector<TTrustCase>& ACases) {
  for (const TTrustCase& LCase : ACases) {
    const TPackageTrust LTrust = Check(LCase.File, LCase.Signers);
    EXPECT_EQ(LCase.Trusted, LTrust.Trusted) << LCase.Name << ": " << testing::PrintToString(LTrust.Reason);
    EXPECT_NE(std::wstring::npos, LTrust.Reason.find(LCase.Reason))
        << LCase.Name << ": " << testing::PrintToString(LTrust.Reason) << " does not hold "
        << testing::PrintToString(LCase.Reason);
  }
}

// Adds the tree's test CA to the machine's trusted roots for the scope, and
// takes it out again. The store is written when it is closed, and a process
// reads the roots once: the CA counts in processes started afterwards. Wine
// keeps the store in the registry, where a deletion through the store does
// not last, so the key goes too.
class TTrustedTestRoot {
public:
  TTrustedTestRoot() : FDer(ReadTestFile(SigningFile(L"ca.der"))) {
    HCERTSTORE LStore = OpenRoot();
    PCCERT_CONTEXT LAdded = nullptr;
    FAdded = LStore && CertAddEncodedCertificateToStore(LStore, X509_ASN_ENCODING, Der(), DerSize(),
                                                        CERT_STORE_ADD_REPLACE_EXISTING, &LAdded);
    if (FAdded) {
      BYTE LHash[20];
      DWORD LSize = sizeof(LHash);
      CertGetCertificateContextProperty(LAdded, CERT_SHA1_HASH_PROP_ID, LHash, &LSize);
      for (BYTE LByte : LHash) FKey += Format(L"%.2X", {static_cast<unsigned>(LByte)});
      CertFreeCertificateContext(LAdded);
    }
    if (LStore) CertCloseStore(LStore, 0);
  }
  ~TTrustedTestRoot() {
    if (!FAdded) return;
    if (HCERTSTORE LStore = OpenRoot()) {
      PCCERT_CONTEXT LCa = CertCreateCertificateContext(X509_ASN_ENCODING, Der(), DerSize());
      if (PCCERT_CONTEXT LFound = CertFindCertificateInStore(LStore, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, LCa, nullptr))
        CertDeleteCertificateFromStore(LFound);
      CertFreeCertificateContext(LCa);
      CertCloseStore(LStore, 0);
    }
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\" + FKey).c_str());
  }
  TTrustedTestRoot(const TTrustedTestRoot&) = delete;
  TTrustedTestRoot& operator=(const TTrustedTestRoot&) = delete;
  bool Added() const { return FAdded; }

private:
  static HCERTSTORE OpenRoot() {
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  }
  const BYTE* Der() const { return reinterpret_cast<const BYTE*>(FDer.data()); }
  DWORD DerSize() const { return static_cast<DWORD>(FDer.size()); }

  std::string FDer;
  bool FAdded = false;
  std::wstring FKey;
};

constexpr wchar_t CTrustedRootChildVar[] = L"TRADEWELL_TEST_TRUSTED_ROOT_CHILD";

bool IsTrustedRootChild() { return GetEnvironmentVariableW(CTrustedRootChildVar, nullptr, 0) > 0; }

}  // namespace

TEST_F(PackageTrust, PinnedSignerPassesWithoutATrustedRootAndNothingElseDoes) {
  const std::wstring LKey = PinOf(L"publisher.spki");
  const std::wstring LCertificate = PinOf(L"publisher");
  const TPackageSigners LPinned = TPackageSigners::Parse(LKey, L"");
  // The key pins come from OpenSSL's encoding of the key; that they match shows
  // that the system's encoding of it is the same.
  ExpectVerdicts({
      {"pinned by its key", Fixture(L"publisher.exe"), LPinned, true, L"pinned key " + LKey},
      {"pinned by its certificate", Fixture(L"publisher.exe"), TPackageSigners::Parse(LCertificate, L""), true,
       L"pinned certificate " + LCertificate},
      {"pin in upper case", Fixture(L"publisher.exe"), TPackageSigners::Parse(Upper(LKey), L""), true, L"pinned key"},
      {"pin one of several", Fixture(L"publisher.exe"),
       TPackageSigners::Parse(PinOf(L"stranger") + L"; " + Upper(LKey) + L" ;", L""), true, L"pinned key"},
      {"certificate pin of the publisher's CA", Fixture(L"publisher.exe"), TPackageSigners::Parse(PinOf(L"ca"), L""),
       false, L"a pin names \"CN=Tradewell Test Root CA, O=Tradewell Test, C=DE\", a CA of its chain"},
      {"key pin of the publisher's CA", Fixture(L"publisher.exe"), TPackageSigners::Parse(PinOf(L"ca.spki"), L""),
       false, L"a CA of its chain"},
      {"unsigned", Fixture(L"unsigned.exe"), LPinned, false,
       L"the signature is refused: the file carries no signature (TRUST_E_NOSIGNATURE, 800B0100)"},
      {"first half of a signed package", FTruncated, LPinned, false, L"the signature is refused: "},
      {"signed, then one byte of code flipped", FTampered, LPinned, false,
       L"the signature is refused: the file's digest does not match its signature: it was changed after signing "
       L"(TRUST_E_BAD_DIGEST, 80096010)"},
      {"signed by another publisher", Fixture(L"stranger.exe"), LPinned, false,
       std::wstring(L"\"") + CStrangerSubject + L"\" is not the publisher: no pin names its key or certificate"},
      {"pin of another publisher's key", Fixture(L"publisher.exe"), TPackageSigners::Parse(PinOf(L"stranger.spki"), L""),
       false, L"is not the publisher"},
      {"no pins at all", Fixture(L"publisher.exe"), TPackageSigners{}, false, L"is not the publisher"},
      {"expired certificate of the pinned key", Fixture(L"publisher-expired.exe"), LPinned, false,
       L"outside its validity period"},
      {"expired certificate, pinned itself", Fixture(L"publisher-expired.exe"),
       TPackageSigners::Parse(PinOf(L"publisher-expired"), L""), false, L"outside its validity period"},
      {"server authentication certificate of the pinned key", Fixture(L"publisher-server.exe"), LPinned, false,
       L"not valid for code signing"},
      {"server authentication certificate, pinned itself", Fixture(L"publisher-server.exe"),
       TPackageSigners::Parse(PinOf(L"publisher-server"), L""), false, L"not valid for code signing"},
      {"another certificate of the key under a certificate pin", Fixture(L"publisher-expired.exe"),
       TPackageSigners::Parse(LCertificate, L""), false, L"is not the publisher"},
  });
}

TEST_F(PackageTrust, VerdictNamesTheSignerAndThePinItMatched) {
  const std::wstring LKey = PinOf(L"publisher.spki");
  const std::wstring LCertificate = PinOf(L"publisher");
  struct TCase {
    const char* Name;
    std::wstring File;
    std::wstring Pins;
    std::wstring Signer;
    std::wstring Pin;
  };
  const TCase LCases[] = {
      {"by its key", Fixture(L"publisher.exe"), LKey, CPublisherSubject, LKey},
      {"by its certificate, pinned in upper case", Fixture(L"publisher.exe"), Upper(LCertificate), CPublisherSubject,
       LCertificate},
      {"refused by its chain", Fixture(L"publisher-expired.exe"), LKey, CPublisherSubject, LKey},
      {"another publisher", Fixture(L"stranger.exe"), LKey, CStrangerSubject, L""},
      {"no signature", Fixture(L"unsigned.exe"), LKey, L"", L""},
  };
  for (const TCase& LCase : LCases) {
    const TPackageTrust LTrust = Check(LCase.File, TPackageSigners::Parse(LCase.Pins, L""));
    EXPECT_EQ(LCase.Signer, LTrust.Signer) << LCase.Name;
    EXPECT_EQ(LCase.Pin, LTrust.Pin) << LCase.Name;
  }
}

TEST_F(PackageTrust, ChainIsJudgedAtTheTimeStampAndARevokedSignerFails) {
  struct TCase {
    const char* Name;
    std::wstring File;
    std::optional<FILETIME> Stamp;
    DWORD AddedErrors;
    bool Built;
    bool Trusted;
    std::wstring Reason;
  };
  const FILETIME LWhileValid = UtcDay(2021, 6, 1);
  const FILETIME LAfterExpiry = UtcDay(2023, 3, 1);
  const TCase LCases[] = {
      {"expired since, time-stamped while valid", Fixture(L"publisher-expired.exe"), LWhileValid, 0, true, true,
       L"valid at its time-stamp, 2021-06-01 00:00:00 UTC"},
      {"time-stamped after it expired", Fixture(L"publisher-expired.exe"), LAfterExpiry, 0, true, false,
       L"is not valid at its time-stamp, 2023-03-01 00:00:00 UTC: a certificate is outside its validity period"},
      {"expired, no time-stamp: judged now", Fixture(L"publisher-expired.exe"), std::nullopt, 0, true, false,
       L"is not valid now: a certificate is outside its validity period"},
      {"time-stamped before its certificate was made", Fixture(L"publisher.exe"), LWhileValid, 0, true, false,
       L"outside its validity period"},
      // The machine's engine asks the revocation; these certificates name no
      // address to ask, which passes.
      {"valid now, no time-stamp", Fixture(L"publisher.exe"), std::nullopt, 0, true, true,
       L"valid now; its revocation is not known"},
      {"revoked", Fixture(L"publisher.exe"), std::nullopt, CERT_TRUST_IS_REVOKED, true, false,
       L"is not valid now: the signer's certificate is revoked"},
      {"revoked, time-stamped while valid", Fixture(L"publisher-expired.exe"), LWhileValid, CERT_TRUST_IS_REVOKED, true,
       false, L"the signer's certificate is revoked"},
      {"revocation server offline", Fixture(L"publisher.exe"), std::nullopt,
       CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION, true, true,
       L"its revocation is not known"},
      {"another publisher: no chain, no revocation asked", Fixture(L"stranger.exe"), std::nullopt, 0, false, false,
       L"is not the publisher"},
  };
  const TPackageSigners LPinned = TPackageSigners::Parse(PinOf(L"publisher.spki"), L"");
  for (const TCase& LCase : LCases) {
    int LBuilt = 0;
    std::optional<FILETIME> LBuiltAt;
    TPackageTrustSystem LSystem;
    LSystem.SignatureTime = [&](const CRYPT_PROVIDER_SGNR&) { return LCase.Stamp; };
    LSystem.ChainErrors = [&](PCCERT_CONTEXT ASigner, const FILETIME* ATime) {
      ++LBuilt;
      LBuiltAt = ATime ? std::optional<FILETIME>(*ATime) : std::nullopt;
      return MachineChainErrors(ASigner, ATime) | LCase.AddedErrors;
    };
    TScopedFileHandle LFile = HoldPackage(LCase.File);
    ASSERT_TRUE(LFile) << LCase.Name;
    const TPackageTrust LTrust = CheckPackageTrust(LFile.Get(), LCase.File, LPinned, LSystem);
    EXPECT_EQ(LCase.Trusted, LTrust.Trusted) << LCase.Name << ": " << testing::PrintToString(LTrust.Reason);
    EXPECT_NE(std::wstring::npos, LTrust.Reason.find(LCase.Reason))
        << LCase.Name << ": " << testing::PrintToString(LTrust.Reason);
    EXPECT_EQ(LCase.Built ? 1 : 0, LBuilt) << LCase.Name;
    if (LCase.Built) {
      EXPECT_TRUE(SameTime(LCase.Stamp, LBuiltAt)) << LCase.Name;
    }
  }
}

TEST(PackageTrustTime, TheSignatureTimeIsTheTimeStampsOnlyWhenACountersignerVouchesForIt) {
  CRYPT_PROVIDER_SGNR LSigner{};
  LSigner.cbStruct = sizeof(LSigner);
  LSigner.sftVerifyAsOf = UtcDay(2021, 6, 1);
  EXPECT_FALSE(SignatureTimeStamp(LSigner).has_value()) << "no countersigner: the system's time, not a stamp";
  LSigner.csCounterSigners = 1;
  EXPECT_TRUE(SameTime(UtcDay(2021, 6, 1), SignatureTimeStamp(LSigner)));
}

// Not a test of its own: the cases under a trusted root, in a process that
// starts after the root was added (the system reads the roots once per process).
TEST_F(PackageTrust, ChildUnderTrustedRoot) {
  if (!IsTrustedRootChild()) GTEST_SKIP() << "runs only as the child of PublisherSubjectPassesOnlyUnderATrustedRoot";
  const TPackageSigners LSubject = TPackageSigners::Parse(L"", CPublisherSubject);
  ExpectVerdicts({
      {"subject under a trusted root", Fixture(L"publisher.exe"), LSubject, true,
       std::wstring(L"signed by the publisher \"") + CPublisherSubject + L"\" under a trusted root, valid now"},
      {"subject in other case", Fixture(L"publisher.exe"), TPackageSigners::Parse(L"", Upper(CPublisherSubject)), true,
       L"under a trusted root"},
      {"another publisher's subject", Fixture(L"publisher.exe"), TPackageSigners::Parse(L"", CStrangerSubject), false,
       L"and the publisher's subject is another"},
      {"subject of the signer of another chain", Fixture(L"stranger.exe"), LSubject, false, L"is not the publisher"},
      {"signed, then tampered, right subject", FTampered, LSubject, false, L"(TRUST_E_BAD_DIGEST, 80096010)"},
      {"expired, right subject", Fixture(L"publisher-expired.exe"), LSubject, false, L"outside its validity period"},
      {"server authentication, right subject", Fixture(L"publisher-server.exe"), LSubject, false,
       L"not valid for code signing"},
      {"pin of the trusted CA", Fixture(L"publisher.exe"), TPackageSigners::Parse(PinOf(L"ca"), L""), false,
       L"a CA of its chain"},
  });
}

TEST_F(PackageTrust, PublisherSubjectPassesOnlyUnderATrustedRoot) {
  ExpectVerdicts({
      {"subject without a trusted root", Fixture(L"publisher.exe"), TPackageSigners::Parse(L"", CPublisherSubject),
       false, L"the root is not one the machine trusts"},
  });
  TTrustedTestRoot LRoot;
  ASSERT_TRUE(LRoot.Added()) << GetLastError();
  TTempFolder LOutput;
  const std::wstring LLog = LOutput.Path() + L"\\child.log";
  EXPECT_EQ(0u, RunTestInChild(L"PackageTrust.ChildUnderTrustedRoot", CTrustedRootChildVar, LLog)) << ReadTestFile(LLog);
}

TEST(PackageSigners, ParsesHashesInEitherCaseAndRefusesAnythingElse) {
  const std::wstring LHash = L"00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
  const TPackageSigners LTwo = TPackageSigners::Parse(L" " + LHash + L" ;;" + std::wstring(64, L'0') + L";", L"  CN=X ");
  ASSERT_EQ(2u, LTwo.Sha256.size());
  EXPECT_EQ(0x00, LTwo.Sha256[0][0]);
  EXPECT_EQ(0xFF, LTwo.Sha256[0][31]);
  EXPECT_EQ(0xAA, LTwo.Sha256[0][26]);
  EXPECT_EQ(L"CN=X", LTwo.Subject);
  EXPECT_TRUE(TPackageSigners::Parse(L" ; ", L"").Sha256.empty());
  for (const std::wstring& LBad : {LHash.substr(1), LHash + L"0", L"g" + LHash.substr(1), std::wstring(L"sha256")})
    EXPECT_THROW(TPackageSigners::Parse(LBad, L""), EArgumentException) << testing::PrintToString(LBad);
}

TEST(PackageSigners, ProductPinsTheKeyOfTheTreesPublisher) {
  const TPackageSigners LProduct = ProductPackageSigners();
  EXPECT_EQ(TPackageSigners::Parse(PinOf(L"publisher.spki"), L"").Sha256, LProduct.Sha256);
}
