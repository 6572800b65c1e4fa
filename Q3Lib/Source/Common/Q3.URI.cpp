#include "Q3.URI.h"

#include <windows.h>

TURI::TURI(const std::wstring& AText) {
  std::wstring LRest = AText;
  size_t LSchemeEnd = LRest.find(L"://");
  if (LSchemeEnd != std::wstring::npos) {
    FScheme = LRest.substr(0, LSchemeEnd);
    LRest.erase(0, LSchemeEnd + 3);
  }
  size_t LQuery = LRest.find(L'?');
  if (LQuery != std::wstring::npos) {
    FRawQuery = LRest.substr(LQuery + 1);
    LRest.erase(LQuery);
  }
  size_t LPathStart = LRest.find(L'/');
  FHost = LRest.substr(0, LPathStart);
  if (LPathStart != std::wstring::npos) FPath = LRest.substr(LPathStart);
}

TURI& TURI::AddParameter(const std::wstring& AName, const std::wstring& AValue) {
  FParams.emplace_back(AName, AValue);
  return *this;
}

std::wstring TURI::ToString() const {
  std::wstring LResult;
  if (!FScheme.empty()) LResult = FScheme + L"://";
  LResult += FHost + FPath;
  std::wstring LQuery = FRawQuery;
  for (const auto& [LName, LValue] : FParams) {
    if (!LQuery.empty()) LQuery += L'&';
    LQuery += URLEncodeComponent(LName) + L'=' + URLEncodeComponent(LValue);
  }
  if (!LQuery.empty()) LResult += L'?' + LQuery;
  return LResult;
}

std::wstring URLEncodeComponent(const std::wstring& AText) {
  static constexpr wchar_t LHex[] = L"0123456789ABCDEF";
  std::wstring LResult;
  for (unsigned char LByte : ToUTF8(AText)) {
    bool LUnreserved = (LByte >= 'A' && LByte <= 'Z') || (LByte >= 'a' && LByte <= 'z') ||
                       (LByte >= '0' && LByte <= '9') || LByte == '-' || LByte == '.' || LByte == '_' ||
                       LByte == '~';
    if (LUnreserved) {
      LResult += static_cast<wchar_t>(LByte);
    } else {
      LResult += L'%';
      LResult += LHex[LByte >> 4];
      LResult += LHex[LByte & 15];
    }
  }
  return LResult;
}

std::string ToUTF8(const std::wstring& AText) {
  if (AText.empty()) return std::string();
  int LSize = WideCharToMultiByte(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), nullptr, 0, nullptr, nullptr);
  std::string LResult(static_cast<size_t>(LSize), '\0');
  WideCharToMultiByte(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), LResult.data(), LSize, nullptr, nullptr);
  return LResult;
}

std::wstring FromUTF8(const std::string& AText) {
  if (AText.empty()) return std::wstring();
  int LSize = MultiByteToWideChar(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), nullptr, 0);
  std::wstring LResult(static_cast<size_t>(LSize), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), LResult.data(), LSize);
  return LResult;
}
