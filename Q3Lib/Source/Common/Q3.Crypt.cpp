/*
 * Runs AES-CBC and digests on the CNG provider and Base64 on the CryptoAPI string functions.
 * Encrypt turns its texts into zero-extended byte blocks, encrypts them and hands the result to
 * EncodeBase64, while both digest functions share Digest. Each operation opens its own algorithm
 * provider and releases it through scoped handles, so calls share no state. Failing CNG calls go
 * through CheckStatus and become ECryptError.
 */
#include "Q3.Crypt.h"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <vector>

#include "Q3.Handles.h"

namespace {

// Has its own traits because closing a provider takes a flags argument besides the handle, unlike
// the one-argument destroy functions below.
struct TAlgorithmTraits {
  using Handle = BCRYPT_ALG_HANDLE;
  static Handle NullHandle() noexcept { return nullptr; }
  static bool IsValid(Handle H) noexcept { return H != nullptr; }
  static void Close(Handle H) noexcept { ::BCryptCloseAlgorithmProvider(H, 0); }
};
using TScopedAlgorithm = TScopedHandle<TAlgorithmTraits>;

using TScopedKey = TScopedHandle<TNullHandleTraits<BCRYPT_KEY_HANDLE, &::BCryptDestroyKey>>;

using TScopedHash = TScopedHandle<TNullHandleTraits<BCRYPT_HASH_HANDLE, &::BCryptDestroyHash>>;

// BCRYPT_SUCCESS accepts every non-negative status, so informational codes pass too.
void CheckStatus(NTSTATUS AStatus, const wchar_t* ACall) {
  if (!BCRYPT_SUCCESS(AStatus))
    throw ECryptError(Format(L"%s failed (status %.8x)", {ACall, static_cast<unsigned long>(AStatus)}));
}

// mingw-w64 has no pseudo-handles for the algorithms: open the provider.
TScopedAlgorithm OpenAlgorithm(const wchar_t* AAlgorithm) {
  BCRYPT_ALG_HANDLE LHandle = nullptr;
  CheckStatus(BCryptOpenAlgorithmProvider(&LHandle, AAlgorithm, nullptr, 0), L"BCryptOpenAlgorithmProvider");
  return TScopedAlgorithm(LHandle);
}

// The bytes of AText in the ANSI code page, zero-extended to a whole number of
// ABlock-byte blocks, at least one.
std::vector<unsigned char> ZeroExtendedAnsi(const std::wstring& AText, size_t ABlock) {
  // WideCharToMultiByte treats a zero length as an error, so an empty text skips it. With no
  // output buffer, the call only returns the byte count needed.
  int LSize = AText.empty() ? 0
                            : WideCharToMultiByte(CP_ACP, 0, AText.data(), static_cast<int>(AText.size()), nullptr, 0,
                                                  nullptr, nullptr);
  size_t LBytes = static_cast<size_t>(LSize);
  // Rounds up to whole blocks: with ABlock 16, 16 bytes give one block, 17 give (17 + 15) / 16 =
  // 2, and no bytes give one.
  size_t LBlocks = LBytes == 0 ? 1 : (LBytes + ABlock - 1) / ABlock;
  std::vector<unsigned char> LResult(LBlocks * ABlock, 0);
  if (LSize > 0)
    WideCharToMultiByte(CP_ACP, 0, AText.data(), static_cast<int>(AText.size()),
                        reinterpret_cast<char*>(LResult.data()), LSize, nullptr, nullptr);
  return LResult;
}

// Overwrites a buffer of secret bytes when the scope ends, on every path.
class TWipeOnExit {
public:
  explicit TWipeOnExit(std::vector<unsigned char>& ABytes) noexcept : FBytes(ABytes) {}
  TWipeOnExit(const TWipeOnExit&) = delete;
  TWipeOnExit& operator=(const TWipeOnExit&) = delete;
  // SecureZeroMemory is not optimised away, as a plain memset just before the buffer is freed
  // could be.
  ~TWipeOnExit() { SecureZeroMemory(FBytes.data(), FBytes.size()); }

private:
  // A reference, so the vector must outlive this object and must not reallocate meanwhile: only
  // the buffer it holds at the end is wiped.
  std::vector<unsigned char>& FBytes;
};

}  // namespace

std::wstring TCrypt::Encrypt(const std::wstring& AStr, const std::wstring& AKey, const std::wstring& AIV) {
  std::vector<unsigned char> LKey = ZeroExtendedAnsi(AKey, 32);
  // Declared after LKey and therefore destroyed before it, while the buffer still exists.
  TWipeOnExit LWipeKey(LKey);
  std::vector<unsigned char> LIV = ZeroExtendedAnsi(AIV, 16);
  std::vector<unsigned char> LData = ZeroExtendedAnsi(AStr, 16);
  // LKey has at least 32 bytes, so every size chosen here stays inside it. A key of 20 single-byte
  // characters selects 24 bytes, the last four of them zero.
  ULONG LKeySize = AKey.size() <= 16 ? 16 : AKey.size() <= 24 ? 24 : 32;

  TScopedAlgorithm LAlgorithm = OpenAlgorithm(BCRYPT_AES_ALGORITHM);
  // Must come before the key is generated, because a key takes its chaining mode from the provider
  // at creation.
  CheckStatus(BCryptSetProperty(LAlgorithm.Get(), BCRYPT_CHAINING_MODE,
                                reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                                sizeof(BCRYPT_CHAIN_MODE_CBC), 0),
              L"BCryptSetProperty");
  // A key object of its own for every call: Wine keeps the chaining state in
  // the key object and would ignore the IV of a later call on a shared one.
  BCRYPT_KEY_HANDLE LKeyHandle = nullptr;
  CheckStatus(BCryptGenerateSymmetricKey(LAlgorithm.Get(), &LKeyHandle, nullptr, 0, LKey.data(), LKeySize, 0),
              L"BCryptGenerateSymmetricKey");
  // Declared after LAlgorithm, so the key is destroyed before its provider is closed.
  TScopedKey LKeyObject(LKeyHandle);

  std::vector<unsigned char> LCipher(LData.size());
  ULONG LWritten = 0;
  // Without a padding flag the input must be whole blocks, which ZeroExtendedAnsi ensures, and the
  // output has the same length. CNG updates the IV buffer during the call, so it gets the local
  // copy.
  CheckStatus(BCryptEncrypt(LKeyObject.Get(), LData.data(), static_cast<ULONG>(LData.size()), nullptr, LIV.data(), 16,
                            LCipher.data(), static_cast<ULONG>(LCipher.size()), &LWritten, 0),
              L"BCryptEncrypt");
  return EncodeBase64(std::string_view(reinterpret_cast<const char*>(LCipher.data()), LWritten));
}

namespace {

// The digest of ABytes with the hash algorithm AAlgorithm into ADigest, whose
// size must be the algorithm's digest size.
void Digest(const wchar_t* AAlgorithm, std::string_view ABytes, unsigned char* ADigest, ULONG ASize) {
  TScopedAlgorithm LAlgorithm = OpenAlgorithm(AAlgorithm);
  BCRYPT_HASH_HANDLE LHashHandle = nullptr;
  CheckStatus(BCryptCreateHash(LAlgorithm.Get(), &LHashHandle, nullptr, 0, nullptr, 0, 0), L"BCryptCreateHash");
  TScopedHash LHash(LHashHandle);
  // Finishing a hash that was fed nothing yields the digest of the empty message, so no call is
  // needed for empty input.
  if (!ABytes.empty())
    CheckStatus(BCryptHashData(LHash.Get(), reinterpret_cast<PUCHAR>(const_cast<char*>(ABytes.data())),
                               static_cast<ULONG>(ABytes.size()), 0),
                L"BCryptHashData");
  CheckStatus(BCryptFinishHash(LHash.Get(), ADigest, ASize, 0), L"BCryptFinishHash");
}

}  // namespace

std::wstring MD5Hex(std::string_view ABytes) {
  unsigned char LDigest[16];
  Digest(BCRYPT_MD5_ALGORITHM, ABytes, LDigest, sizeof(LDigest));
  static constexpr wchar_t LHex[] = L"0123456789abcdef";
  std::wstring LResult;
  LResult.reserve(32);
  for (unsigned char LByte : LDigest) {
    // High half first: 0x3A becomes "3" and then "a".
    LResult += LHex[LByte >> 4];
    LResult += LHex[LByte & 15];
  }
  return LResult;
}

std::array<unsigned char, 32> SHA256Digest(std::string_view ABytes) {
  std::array<unsigned char, 32> LDigest{};
  Digest(BCRYPT_SHA256_ALGORITHM, ABytes, LDigest.data(), static_cast<ULONG>(LDigest.size()));
  return LDigest;
}

std::wstring EncodeBase64(std::string_view ABytes) {
  if (ABytes.empty()) return std::wstring();
  const DWORD LFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  auto* LData = reinterpret_cast<const BYTE*>(ABytes.data());
  DWORD LLength = 0;
  // The size query counts the terminating null, while the second call reports the length without
  // it; three bytes give 5 and then 4, and the final resize drops the extra character.
  if (!CryptBinaryToStringW(LData, static_cast<DWORD>(ABytes.size()), LFlags, nullptr, &LLength)) RaiseLastOSError();
  std::wstring LResult(LLength, L'\0');
  if (!CryptBinaryToStringW(LData, static_cast<DWORD>(ABytes.size()), LFlags, LResult.data(), &LLength))
    RaiseLastOSError();
  LResult.resize(LLength);
  return LResult;
}

std::string DecodeBase64(const std::wstring& AText) {
  if (AText.empty()) return std::string();
  DWORD LLength = 0;
  // The first pass validates the text and obtains the byte count; the second decodes into the
  // buffer of that size.
  if (!CryptStringToBinaryW(AText.data(), static_cast<DWORD>(AText.size()), CRYPT_STRING_BASE64, nullptr, &LLength,
                            nullptr, nullptr))
    throw EConvertError(Format(L"'%s' is not valid Base64", {AText}));
  std::string LResult(LLength, '\0');
  if (!CryptStringToBinaryW(AText.data(), static_cast<DWORD>(AText.size()), CRYPT_STRING_BASE64,
                            reinterpret_cast<BYTE*>(LResult.data()), &LLength, nullptr, nullptr))
    throw EConvertError(Format(L"'%s' is not valid Base64", {AText}));
  LResult.resize(LLength);
  return LResult;
}
