#include "BrandingPayload.h"

#include <algorithm>

#include "Q3.Crypt.h"
#include "Q3.Encodings.h"
#include "uCobrandingBlock.h"

namespace {

constexpr std::string_view CPngSignature("\x89PNG\r\n\x1A\n", 8);
constexpr size_t CLogoLineLength = 76;

bool IsBlank(std::string_view AText) { return AText.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::string Element(std::string_view AIndent, std::string_view AName, std::string_view AContent) {
  std::string LResult(AIndent);
  LResult.append("<").append(AName).append(">").append(AContent).append("</").append(AName).append(">\r\n");
  return LResult;
}

// AText as the element AName holds it; a blank value is refused.
std::string RequiredText(std::string_view AText, std::string_view AName) {
  if (IsBlank(AText)) throw EBrandingError(L"The " + FromUTF8(AName) + L" must not be blank.");
  return XmlEscaped(AText, AName);
}

} // namespace

std::string Base64Lines(std::string_view ABytes, size_t ALineLength) {
  const std::wstring LText = EncodeBase64(ABytes);
  std::string LResult;
  for (size_t LStart = 0; LStart < LText.size(); LStart += ALineLength) {
    const size_t LCount = std::min(ALineLength, LText.size() - LStart);
    // The Base64 alphabet is ASCII, so narrowing is a plain copy.
    LResult.append(LText.begin() + LStart, LText.begin() + LStart + LCount).append("\r\n");
  }
  return LResult;
}

std::string XmlEscaped(std::string_view AText, std::string_view AWhat) {
  std::string LResult;
  for (char LChar : AText) {
    switch (LChar) {
      case '&': LResult += "&amp;"; break;
      case '<': LResult += "&lt;"; break;
      case '>': LResult += "&gt;"; break;
      case '"': LResult += "&quot;"; break;
      default:
        if (static_cast<unsigned char>(LChar) < 0x20 && LChar != '\t' && LChar != '\n' && LChar != '\r')
          throw EBrandingError(L"The " + FromUTF8(AWhat) + L" holds a control character, which XML cannot carry.");
        LResult.push_back(LChar);
    }
  }
  return LResult;
}

std::string BrandingPayload(const TBrandingValues& AValues) {
  std::string LResult = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<cobranding>\r\n";
  LResult += Element("  ", "company_name", RequiredText(AValues.CompanyName, "company_name"));
  LResult += Element("  ", "cobrand_id", RequiredText(AValues.CobrandId, "cobrand_id"));
  if (!AValues.CompanyUrl.empty())
    LResult += Element("  ", "company_url", RequiredText(AValues.CompanyUrl, "company_url"));
  if (!AValues.Logo.empty()) {
    if (AValues.Logo.compare(0, CPngSignature.size(), CPngSignature) != 0)
      throw EBrandingError(L"The logo is no PNG file.");
    LResult += "  <files>\r\n";
    LResult += Element("    ", "about_logo", "\r\n" + Base64Lines(AValues.Logo, CLogoLineLength) + "    ");
    LResult += "  </files>\r\n";
  }
  LResult += "</cobranding>\r\n";
  return LResult;
}

std::string BrandingBlock(std::string_view APayload) {
  if (APayload.size() > CobrandingMaxPayload)
    throw EBrandingError(L"The branding takes " + std::to_wstring(APayload.size()) +
                         L" bytes; the setup program reads at most " + std::to_wstring(CobrandingMaxPayload) +
                         L" (a smaller logo fits).");
  const std::string_view LMarker = CobrandingMarker();
  std::string LResult(LMarker);
  LResult.append(APayload).append(LMarker);
  if (LResult.find(LMarker, 1) != LResult.size() - LMarker.size())
    throw EBrandingError(L"A text holds the marker \"" + FromUTF8(LMarker) + L"\", which would cut the block short.");
  return LResult;
}
