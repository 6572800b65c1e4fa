#include <gmock/gmock.h>

#include <string>

#include "Q3.Crypt.h"

namespace {

struct TEncryptCase {
  const wchar_t* Name;
  const wchar_t* Str;
  const wchar_t* Key;
  const wchar_t* IV;
  const wchar_t* Expected;
};

// Expected answers computed on the build host with OpenSSL 3.0, independently of
// the code under test: each text as ASCII bytes, zero-extended (key to a multiple
// of 32, IV and data to a multiple of 16, an empty text to one whole block), key
// cut to 16/24/32 bytes by the key's character count, then
//   openssl enc -aes-<bits>-cbc -K <key hex> -iv <first 16 IV bytes hex> -nopad | base64
const TEncryptCase CEncryptCases[] = {
    {L"Key16Data16_Aes128OneBlock", L"Exactly 16 chars", L"Sixteen byte key", L"0123456789abcdef",
     L"udtqV9L5jFSNwGG9cZSSZw=="},
    {L"Key16Data17_Aes128TwoBlocks", L"Seventeen letters", L"Sixteen byte key", L"0123456789abcdef",
     L"Zj/uAeO0NMc/J1qS7mTJ1QNI5Yh/kiaqri+7FhLiQKA="},
    {L"Key17Data16_Aes192", L"Exactly 16 chars", L"Seventeen chars!!", L"0123456789abcdef",
     L"0z/3A8s5Wq8rhCrQKfJT0g=="},
    {L"Key17Data17_Aes192TwoBlocks", L"Seventeen letters", L"Seventeen chars!!", L"0123456789abcdef",
     L"f1VhwFD7T5OYfvhyO/RerPVYKQxQZRfyrdduLb+C6ug="},
    {L"Key24_StillAes192", L"Exactly 16 chars", L"Twenty-five characters..", L"0123456789abcdef",
     L"EvBiYQ2Ebd0YuCn1ls9gew=="},
    {L"Key25Data16_Aes256", L"Exactly 16 chars", L"Twenty-five characters...", L"0123456789abcdef",
     L"bjr7zqRW39TMy/GoZ6r8Tw=="},
    {L"Key25Data17_Aes256TwoBlocks", L"Seventeen letters", L"Twenty-five characters...", L"0123456789abcdef",
     L"wXNJyHR2jEz6INpEm0zI359oM9XfO23HHBkCYHhsqs4="},
    // The client id's shape: a 32-digit hash as key, a 32-digit hash as data.
    {L"Key32Data32_ClientIdShape", L"0123456789abcdef0123456789abcdef", L"d41d8cd98f00b204e9800998ecf8427e",
     L"TestClientIdIV16", L"FwF9RW3niKvDN+wSfyYjhOMr9rZEtXBH4SSIYmc/sbs="},
    // An empty key is 32 zero bytes used as AES-128; empty data one zero block.
    {L"EmptyKeyEmptyData_ZeroKeyOneBlock", L"", L"", L"0123456789abcdef", L"FPX+dGlm8pJlHCKIu/9GCQ=="},
    {L"EmptyIV_ZeroIV", L"", L"", L"", L"ZulL1O+KLDuITPpZyjQrLg=="},
    {L"ShortTexts_ZeroExtended", L"x", L"k", L"short iv", L"AyFg5Nad7CE1s/MqGYCprA=="},
    // Only the first 16 IV bytes and the first 32 key bytes count.
    {L"LongIV_First16Bytes", L"Exactly 16 chars", L"Sixteen byte key", L"0123456789abcdefXYZW",
     L"udtqV9L5jFSNwGG9cZSSZw=="},
    {L"Key40_First32Bytes", L"Exactly 16 chars", L"A key of forty characters for AES-256 !!", L"0123456789abcdef",
     L"tg2XJmJT5b3G0BWHJloKNw=="},
    {L"Key40_TailIgnored", L"Exactly 16 chars", L"A key of forty characters for AES-256 ??", L"0123456789abcdef",
     L"tg2XJmJT5b3G0BWHJloKNw=="},
};

class TCryptEncrypt : public testing::TestWithParam<TEncryptCase> {};

std::string CaseName(const testing::TestParamInfo<TEncryptCase>& AInfo) {
  std::wstring LName = AInfo.param.Name;
  return std::string(LName.begin(), LName.end());
}

}  // namespace

TEST_P(TCryptEncrypt, MatchesIndependentlyComputedCipherText) {
  const TEncryptCase& LCase = GetParam();
  EXPECT_EQ(LCase.Expected, TCrypt::Encrypt(LCase.Str, LCase.Key, LCase.IV));
}

INSTANTIATE_TEST_SUITE_P(KnownAnswers, TCryptEncrypt, testing::ValuesIn(CEncryptCases), CaseName);

// Each call starts its own chain from the IV given, whatever ran before (Wine
// keeps the chaining state in a key object, so a shared one would drift).
TEST(TCryptEncryptRepeat, EveryCallStartsFromItsOwnIV) {
  for (int LRound = 0; LRound < 3; ++LRound) {
    EXPECT_EQ(L"Zj/uAeO0NMc/J1qS7mTJ1QNI5Yh/kiaqri+7FhLiQKA=",
              TCrypt::Encrypt(L"Seventeen letters", L"Sixteen byte key", L"0123456789abcdef"));
    EXPECT_EQ(L"FPX+dGlm8pJlHCKIu/9GCQ==", TCrypt::Encrypt(L"", L"", L"0123456789abcdef"));
  }
}

TEST(MD5Hex, GivesTheDigestsOfRfc1321) {
  const std::pair<const char*, const wchar_t*> LCases[] = {
      {"", L"d41d8cd98f00b204e9800998ecf8427e"},
      {"a", L"0cc175b9c0f1b6a831c399e269772661"},
      {"abc", L"900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       L"57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [LInput, LDigest] : LCases) EXPECT_EQ(LDigest, MD5Hex(LInput)) << LInput;
}

TEST(SHA256Digest, GivesTheDigestsOfFips180) {
  const std::pair<const char*, const char*> LCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& [LInput, LDigest] : LCases) {
    std::string LHex;
    for (unsigned char LByte : SHA256Digest(LInput)) {
      LHex += "0123456789abcdef"[LByte >> 4];
      LHex += "0123456789abcdef"[LByte & 15];
    }
    EXPECT_EQ(LDigest, LHex) << LInput;
  }
}

TEST(Base64, EncodesAndDecodesTheVectorsOfRfc4648) {
  const std::pair<const char*, const wchar_t*> LCases[] = {
      {"", L""},         {"f", L"Zg=="},         {"fo", L"Zm8="},         {"foo", L"Zm9v"},
      {"foob", L"Zm9vYg=="}, {"fooba", L"Zm9vYmE="}, {"foobar", L"Zm9vYmFy"},
  };
  for (const auto& [LBytes, LText] : LCases) {
    EXPECT_EQ(LText, EncodeBase64(LBytes)) << LBytes;
    EXPECT_EQ(LBytes, DecodeBase64(LText)) << LBytes;
  }
}

TEST(Base64, LongInputStaysOnOneLine) {
  std::wstring LText = EncodeBase64(std::string(300, '\xA5'));
  EXPECT_EQ(400u, LText.size());
  EXPECT_EQ(std::wstring::npos, LText.find_first_of(L"\r\n"));
  EXPECT_EQ(std::string(300, '\xA5'), DecodeBase64(LText));
}

TEST(Base64, DecodingTextThatIsNotBase64Raises) {
  EXPECT_THROW(DecodeBase64(L"not*base64!"), EConvertError);
}
