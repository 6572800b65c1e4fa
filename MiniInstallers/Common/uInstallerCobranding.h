#pragma once
// A reseller's branding: company name, reseller id, web address and logo, read
// once from the branding block at the end of the program's own executable
// (uCobrandingBlock). An executable without a block is the vendor's edition:
// every value stays empty. Interface thread.

#include <string>

#include "Q3.SysUtils.h"
#include "uCobrandingBlock.h"

class TInstallerCobranding : public TObject {
public:
  // Reads the block of the running program's executable (by its full path).
  TInstallerCobranding();
  // Reads the block of the file AFileName the same way: opened for reading with
  // writers shut out, or when that fails a fresh temporary copy of it (deleted
  // again whatever happens). Nothing is reported: a file that cannot be read,
  // no block, a payload that is no well-formed "cobranding" document (or holds
  // a document type declaration) leave the values empty; a payload element of
  // interest that is empty or holds more than one text keeps what was read
  // before it. Needs COM's XML parser, in an apartment of the calling thread
  // (made for the reading when the thread has none).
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
