#pragma once
// A reseller's branding: company name, reseller id, web address and logo, read
// once from the branding block at the end of the program's own executable
// (uCobrandingBlock). An executable without a block is the vendor's edition:
// every value stays empty. Interface thread.

#include <cstdint>
#include <string>

#include "Q3.Graphics.h"
#include "Q3.SysUtils.h"
#include "uCobrandingBlock.h"

// The largest logo, in pixels each way, that the wizard decodes. A reseller's
// logo is 172 x 50; the pixels of a much larger one, which a few kilobytes of
// PNG can announce, would not fit into the memory of a 32-bit process.
inline constexpr uint32_t CobrandingMaxLogoSide = 1024;

class TInstallerCobranding : public TObject {
public:
  // Reads the block of the running program's executable (by its full path).
  TInstallerCobranding();
  // Reads the block of the file AFileName the same way: opened for reading with
  // writers shut out or, when someone writes to it already, in place beside
  // that writer; no copy of it is made. No block, or a payload that is no
  // well-formed "cobranding" document (or holds a document type declaration),
  // leaves the values empty, silently. Any error while reading (a file that
  // cannot be read, lack of memory, a payload element of interest that is empty
  // or holds more than one text) keeps what was read before it and is logged as
  // a warning: "The branding block cannot be read from <file>: <class>:
  // <message>".
  // Raises nothing. Needs COM's XML parser, in an apartment of the calling
  // thread (made for the reading when the thread has none).
  explicit TInstallerCobranding(const std::wstring& AFileName);
  TInstallerCobranding(const TInstallerCobranding&) = delete;
  TInstallerCobranding& operator=(const TInstallerCobranding&) = delete;

  // Both the company name and the reseller id are known.
  bool IsExist() const noexcept { return !FCompanyName.empty() && !FCobranderId.empty(); }
  const std::wstring& CompanyName() const noexcept { return FCompanyName; }
  const std::wstring& CompanyUrl() const noexcept { return FCompanyUrl; }
  const std::wstring& CobranderId() const noexcept { return FCobranderId; }
  // The logo file's bytes as the block carries them (not checked; the wizard
  // shows them as a PNG picture), position 0 after loading. Owned by this
  // object; readers may move the position, nothing writes to it.
  TMemoryStream& AboutLogo() noexcept { return FAboutLogo; }

  // The reseller's logo as the wizard shows it: AboutLogo decoded as a PNG
  // picture. Empty when the branding does not exist or carries no logo, and
  // when the logo is refused, which is logged as a warning:
  //   "The branding logo is ignored: it has no PNG header" (no IHDR first),
  //   "The branding logo is ignored: its PNG header gives <w> x <h> pixels,
  //    more than 1024 x 1024" (seen in the header, before anything is decoded),
  //   "The branding logo cannot be decoded: <class>: <message>" (any error of
  //    the decoding, lack of memory included).
  // Raises nothing. Any thread that may use COM, as TPngImage::FromBytes.
  TPngImage LogoPicture() const noexcept;

private:
  void Load(const std::wstring& AFileName);
  void ReadPayload(std::string_view APayload);

  std::wstring FCompanyUrl;
  std::wstring FCompanyName;
  TMemoryStream FAboutLogo;
  std::wstring FCobranderId;
};

// The branding of this run, read from the program's executable on the first
// call (the wizard form's creation) and kept until the process ends; owned by
// this module. Interface thread.
TInstallerCobranding& InstallerCobranding();
