/*
 * Splits, prints, percent-encodes and resolves addresses as plain text, without checking that they
 * are well formed. A TURI keeps the query it was given apart from parameters added later, because
 * the first is printed as written and the others are encoded. Both public encoders share one byte
 * loop and differ in the bytes they keep. Resolution strips fragments, sorts the reference by its
 * first characters, and cleans the path of dot segments without touching the query.
 */
#include "Q3.URI.h"

#include <algorithm>

#include "Q3.Encodings.h"
#include "Q3.Strings.h"

namespace {

// "scheme:" at the start of an address (RFC 3986 section 3.1).
bool HasScheme(std::wstring_view AText) {
  size_t LColon = AText.find(L':');
  if (LColon == 0 || LColon == std::wstring_view::npos || AText.find_first_of(L"/?#") < LColon) return false;
  for (size_t LIndex = 0; LIndex < LColon; ++LIndex) {
    wchar_t LChar = AText[LIndex];
    bool LAlpha = (LChar >= L'a' && LChar <= L'z') || (LChar >= L'A' && LChar <= L'Z');
    bool LOther = (LChar >= L'0' && LChar <= L'9') || LChar == L'+' || LChar == L'-' || LChar == L'.';
    if (!LAlpha && (LIndex == 0 || !LOther)) return false;
  }
  return true;
}

// RFC 3986 section 5.2.4 for an absolute path.
std::wstring RemoveDotSegments(std::wstring_view APath) {
  if (!APath.empty() && APath.front() == L'/') APath.remove_prefix(1);
  std::vector<std::wstring_view> LSegments;
  for (;;) {
    size_t LSlash = APath.find(L'/');
    std::wstring_view LSegment = APath.substr(0, LSlash);
    bool LLast = LSlash == std::wstring_view::npos;
    if (LSegment == L"..") {
      if (!LSegments.empty()) LSegments.pop_back();
      // A path that ends in a dot segment names a directory, so an empty last segment keeps the
      // closing slash: "/a/b/.." becomes "/a/".
      if (LLast) LSegments.emplace_back();
    } else if (LSegment == L".") {
      if (LLast) LSegments.emplace_back();
    } else {
      LSegments.push_back(LSegment);
    }
    if (LLast) break;
    APath.remove_prefix(LSlash + 1);
  }
  std::wstring LResult;
  for (std::wstring_view LSegment : LSegments) {
    LResult += L'/';
    LResult += LSegment;
  }
  return LResult.empty() ? std::wstring(L"/") : LResult;
}

// The UTF-8 bytes of AText, those that AKeep refuses as "%" and two upper-case
// hexadecimal digits.
template <class TKeep>
std::wstring PercentEncoded(const std::wstring& AText, TKeep AKeep) {
  static constexpr wchar_t CHex[] = L"0123456789ABCDEF";
  std::wstring LResult;
  // LByte must be unsigned: as a negative char, a byte above 0x7F would index outside CHex. U+00E9
  // is the bytes C3 A9 and gives "%C3%A9".
  for (unsigned char LByte : ToUTF8(AText)) {
    if (AKeep(LByte)) {
      LResult += static_cast<wchar_t>(LByte);
    } else {
      LResult += L'%';
      LResult += CHex[LByte >> 4];
      LResult += CHex[LByte & 15];
    }
  }
  return LResult;
}

// APathAndQuery with its path freed of dot segments.
std::wstring NormalisePathAndQuery(std::wstring_view APathAndQuery) {
  size_t LQuery = APathAndQuery.find(L'?');
  // Only the part before "?" is cleaned, so "/a/../b?p=../c" becomes "/b?p=../c".
  std::wstring LResult = RemoveDotSegments(APathAndQuery.substr(0, LQuery));
  if (LQuery != std::wstring_view::npos) LResult += APathAndQuery.substr(LQuery);
  return LResult;
}

} // namespace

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

// "%" is encoded as well, so text that is already encoded gets encoded twice: "%20" becomes
// "%2520". PercentEncodeQuery leaves it alone.
std::wstring URLEncodeComponent(const std::wstring& AText) {
  return PercentEncoded(AText, [](unsigned char AByte) {
    return (AByte >= 'A' && AByte <= 'Z') || (AByte >= 'a' && AByte <= 'z') || (AByte >= '0' && AByte <= '9') ||
           AByte == '-' || AByte == '.' || AByte == '_' || AByte == '~';
  });
}

std::wstring PercentEncodeQuery(const std::wstring& AText) {
  return PercentEncoded(AText, [](unsigned char AByte) {
    return AByte >= 0x21 && AByte <= 0x7E && AByte != '"' && AByte != '#' && AByte != '\'' && AByte != '<' &&
           AByte != '>';
  });
}

std::wstring ResolveURI(const std::wstring& ABase, const std::wstring& AReference) {
  std::wstring_view LReference = WithoutFragment(TrimBlanks(AReference));
  if (HasScheme(LReference)) return std::wstring(LReference);
  std::wstring_view LBase = WithoutFragment(ABase);
  size_t LSchemeEnd = LBase.find(L"://");
  // Without "://" in the base there is no origin to resolve against, so the reference is returned
  // as it stands, less blanks and fragment.
  if (LSchemeEnd == std::wstring_view::npos) return std::wstring(LReference);
  // Must be tested before the single slash below, which "//host/x" would also match. The base
  // gives only its scheme and colon.
  if (LReference.substr(0, 2) == L"//") return std::wstring(LBase.substr(0, LSchemeEnd + 1)) + std::wstring(LReference);
  // The host ends at the first "/" or "?", or at the end of the text, where min turns npos into
  // the size.
  size_t LPathStart = std::min(LBase.find_first_of(L"/?", LSchemeEnd + 3), LBase.size());
  std::wstring LOrigin(LBase.substr(0, LPathStart));
  std::wstring_view LPathAndQuery = LBase.substr(LPathStart);
  std::wstring_view LBasePath = LPathAndQuery.substr(0, LPathAndQuery.find(L'?'));
  if (LReference.empty()) return LOrigin + NormalisePathAndQuery(LPathAndQuery);
  if (LReference.front() == L'/') return LOrigin + NormalisePathAndQuery(LReference);
  if (LReference.front() == L'?') return LOrigin + RemoveDotSegments(LBasePath) + std::wstring(LReference);
  size_t LLastSlash = LBasePath.rfind(L'/');
  std::wstring LMerged = LLastSlash == std::wstring_view::npos ? std::wstring(L"/")
                                                               : std::wstring(LBasePath.substr(0, LLastSlash + 1));
  LMerged += LReference;
  return LOrigin + NormalisePathAndQuery(LMerged);
}

std::wstring_view WithoutFragment(std::wstring_view AText) { return AText.substr(0, AText.find(L'#')); }
