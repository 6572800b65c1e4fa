#pragma once
// The branding block that the branding tool writes: markers around a UTF-8 XML
// document with the reseller's texts and logo, as the setup program's reader
// (MiniInstallers/Common/uInstallerCobranding) takes it. Stateless; any
// thread.

#include <string>
#include <string_view>

#include "Q3.Exceptions.h"

// A value or a file that cannot go into a block; the message says which and why.
Q3_DECLARE_EXCEPTION(EBrandingError, Exception);

// What a block carries; texts in UTF-8. CompanyUrl and Logo may be empty (the
// block then has no such element).
struct TBrandingValues {
  std::string CompanyName;
  std::string CobrandId;
  std::string CompanyUrl;
  // The logo file's bytes, a PNG picture.
  std::string Logo;
};

// ABytes in Base64 (standard alphabet, "=" padding), a CR LF after every
// ALineLength characters and after the last line; empty for no bytes.
std::string Base64Lines(std::string_view ABytes, size_t ALineLength);

// AText (UTF-8) with the characters that XML markup uses written as
// references. Raises EBrandingError (naming AWhat) for a character that XML 1.0
// cannot carry: a control character other than tab, line feed and carriage return.
std::string XmlEscaped(std::string_view AText, std::string_view AWhat);

// The document: an XML declaration of UTF-8, then "cobranding" with
// "company_name", "cobrand_id", "company_url" (when given) and "files" with
// "about_logo" (when a logo is given, Base64 wrapped at 76 characters).
// Raises EBrandingError when the company name or the reseller id is blank (the
// reader would stop at it), when the logo is no PNG file, or for a text XML
// cannot carry.
std::string BrandingPayload(const TBrandingValues& AValues);

// The marker, APayload and the marker again. Raises EBrandingError when the
// marker occurs anywhere in between (the reader would take it for the start of
// the block) or when the payload is longer than the reader accepts.
std::string BrandingBlock(std::string_view APayload);
