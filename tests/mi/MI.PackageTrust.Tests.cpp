// The signature check of setup packages, on programs signed at build time with
// this tree's test certificates (scripts/signing.sh: the publisher, whose CA
// the machine does not trust, and an unrelated stranger). Under Wine the
// system checks only the digest, so these cases show the digest check, the
// chain check of our own and the pins.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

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

// The hex SHA-256 that signing.sh wrote for a certificate ("publisher", "ca", "stranger").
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

// The verdict on the file APath, read through a held handle as the sequence does.
TPackageTrust Check(const std::wstring& APath, const TPackageSigners& ASigners) {
  TScopedFileHandle LFile = HoldPackage(APath);
  EXPECT_TRUE(LFile) << "cannot open " << testing::PrintToString(APath) << ": " << GetLastError();
  return CheckPackageTrust(LFile.Get(), APath, ASigners);
}

class PackageTrust : public testing::Test {
protected:
  void SetUp() override {
    for (const wchar_t* LName : {L"unsigned.exe", L"publisher.exe", L"stranger.exe"})
      ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Fixture(LName).c_str()))
          << "build the trust_fixtures target first: " << testing::PrintToString(Fixture(LName));
    ASSERT_EQ(64u, PinOf(L"publisher").size());
    std::string LSigned = ReadTestFile(Fixture(L"publisher.exe"));
    FTruncated = FFolder.WriteFile(L"truncated.exe", LSigned.substr(0, LSigned.size() / 2));
    LSigned[FirstSectionOffset(LSigned) + 0x100] ^= 0x01;
    FTampered = FFolder.WriteFile(L"tampered.exe", LSigned);
  }

  TTempFolder FFolder;
  std::wstring FTampered;
  std::wstring FTruncated;
};

struct TTrustCase {
  const char* Name;
  std::wstring File;
  TPackageSigners Signers;
  bool Trusted;
};

void ExpectVerdicts(const std::vector<TTrustCase>& ACases) {
  for (const TTrustCase& LCase : ACases) {
    const TPackageTrust LTrust = Check(LCase.File, LCase.Signers);
    EXPECT_EQ(LCase.Trusted, LTrust.Trusted) << LCase.Name << ": " << testing::PrintToString(LTrust.Reason);
    EXPECT_FALSE(LTrust.Reason.empty()) << LCase.Name;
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

TEST_F(PackageTrust, PinnedCertificatePassesWithoutATrustedRootAndNothingElseDoes) {
  const std::wstring LPublisher = PinOf(L"publisher");
  const std::wstring LStranger = PinOf(L"stranger");
  const TPackageSigners LPinned = TPackageSigners::Parse(LPublisher, L"");
  ExpectVerdicts({
      {"signed by the pinned publisher", Fixture(L"publisher.exe"), LPinned, true},
      {"pin in upper case", Fixture(L"publisher.exe"), TPackageSigners::Parse(Upper(LPublisher), L""), true},
      {"pin one of several", Fixture(L"publisher.exe"),
       TPackageSigners::Parse(LStranger + L"; " + Upper(LPublisher) + L" ;", L""), true},
      {"pin of the publisher's CA", Fixture(L"publisher.exe"), TPackageSigners::Parse(PinOf(L"ca"), L""), true},
      {"unsigned", Fixture(L"unsigned.exe"), LPinned, false},
      {"signed by another publisher", Fixture(L"stranger.exe"), LPinned, false},
      {"pin of another publisher", Fixture(L"publisher.exe"), TPackageSigners::Parse(LStranger, L""), false},
      {"signed, then one byte of code flipped", FTampered, LPinned, false},
      {"first half of a signed package", FTruncated, LPinned, false},
      {"no pins at all", Fixture(L"publisher.exe"), TPackageSigners{}, false},
  });
}

// Not a test of its own: the cases under a trusted root, in a process that
// starts after the root was added (the system reads the roots once per process).
TEST_F(PackageTrust, ChildUnderTrustedRoot) {
  if (!IsTrustedRootChild()) GTEST_SKIP() << "runs only as the child of PublisherSubjectPassesOnlyUnderATrustedRoot";
  ExpectVerdicts({
      {"subject under a trusted root", Fixture(L"publisher.exe"), TPackageSigners::Parse(L"", CPublisherSubject), true},
      {"subject in other case", Fixture(L"publisher.exe"), TPackageSigners::Parse(L"", Upper(CPublisherSubject)), true},
      {"another publisher's subject", Fixture(L"publisher.exe"),
       TPackageSigners::Parse(L"", L"CN=Stranger Test Publisher, O=Stranger Test, C=DE"), false},
      {"subject of the signer of another chain", Fixture(L"stranger.exe"), TPackageSigners::Parse(L"", CPublisherSubject),
       false},
      {"signed, then tampered, right subject", FTampered, TPackageSigners::Parse(L"", CPublisherSubject), false},
  });
}

TEST_F(PackageTrust, PublisherSubjectPassesOnlyUnderATrustedRoot) {
  ExpectVerdicts({
      {"subject without a trusted root", Fixture(L"publisher.exe"), TPackageSigners::Parse(L"", CPublisherSubject),
       false},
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

TEST(PackageSigners, ProductPinsTheTreesPublisher) {
  const TPackageSigners LProduct = ProductPackageSigners();
  EXPECT_EQ(TPackageSigners::Parse(PinOf(L"publisher"), L"").Sha256, LProduct.Sha256);
}
