#pragma once
// The cryptography of the analytics identity on the system's providers: the
// AES step of the client id, MD5 digests and Base64. No state; every routine
// runs on any thread.

#include <array>
#include <string>
#include <string_view>

#include "Q3.SysUtils.h"

// A call into the system's cryptography failed; the message names the call and
// its status code.
Q3_DECLARE_EXCEPTION(ECryptError, Exception);

class TCrypt {
public:
  // AES-CBC of AStr under AKey with AIV, as Base64 (standard alphabet, "="
  // padding, one line). The three texts are taken as bytes of the ANSI code
  // page and extended with zero bytes: the key to a multiple of 32, the IV and
  // the data to a multiple of 16 (an empty text becomes one whole block of
  // zeros); nothing else pads the data. AKey's character count picks the key
  // size: up to 16 AES-128, up to 24 AES-192, beyond AES-256, each on the
  // leading bytes of the key. The first 16 IV bytes start the chain. The key
  // bytes are wiped afterwards. Raises ECryptError when the provider fails.
  static std::wstring Encrypt(const std::wstring& AStr, const std::wstring& AKey, const std::wstring& AIV);
};

// The MD5 digest of ABytes as 32 lower-case hexadecimal digits. Raises
// ECryptError when the provider fails.
std::wstring MD5Hex(std::string_view ABytes);

// The SHA-256 digest of ABytes. Raises ECryptError when the provider fails.
std::array<unsigned char, 32> SHA256Digest(std::string_view ABytes);

// ABytes in Base64 with the standard alphabet, "=" padding and no line breaks;
// empty for no bytes.
std::wstring EncodeBase64(std::string_view ABytes);
// The bytes of a Base64 text. Raises EConvertError when AText is not Base64.
std::string DecodeBase64(const std::wstring& AText);
