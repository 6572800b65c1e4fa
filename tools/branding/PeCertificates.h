#pragma once
// Where the branding tool puts a block in an executable: after its last byte,
// or inside its Authenticode certificate table so that the signature stays
// valid. The image is read from bytes, PE32 or PE32+; nothing of the system is
// needed. Both placements set the image's checksum right for the new bytes
// when it carries one (a signing tool writes it; a linker mostly leaves 0).
// Stateless; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "BrandingPayload.h"

// The certificate table as the security entry of the data directory gives it:
// a file offset and a length in bytes.
struct TCertificateTable {
  uint32_t Offset = 0;
  uint32_t Size = 0;
};

// The certificate table of AImage; nothing for an unsigned image. Raises
// EBrandingError when AImage is no PE image.
std::optional<TCertificateTable> CertificateTable(std::string_view AImage);

// AImage with ABlock after its last byte. A signed image loses its signature
// that way: Windows sees no signature in a file with bytes after the table.
std::string WithBlockAppended(std::string_view AImage, std::string_view ABlock);

// AImage with ABlock at the end of the last certificate of its table: that
// certificate's length and the table's grow by the block, zeros pad the table
// to the 8-byte boundary it keeps, and the signed digest, which leaves the
// table out, stays valid. Raises EBrandingError for an unsigned image, for a
// table that is not the end of the file or whose entries do not add up.
std::string WithBlockInCertificateTable(std::string_view AImage, std::string_view ABlock);
