#pragma once
// Where a reseller's branding block lies in a file: the payload between the two
// markers nearest the file's end. The search needs nothing of the system; the
// caller hands it the file through TCobrandingSource (the program reads its own
// executable, the fuzzer a buffer). Stateless; any thread, one source at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The 22 bytes of "@CobrandingCheckPoint@", compared byte for byte. The program
// holds this text once, here, as the reader's constant: every other user takes
// it from this function, so no second copy lands in the executable that an
// unbranded file's search would take for a block. The view lives as long as
// the program.
std::string_view CobrandingMarker() noexcept;

// The largest payload that ExtractCobrandingBlock copies out (4 MiB). A
// reseller's logo takes a few kilobytes; a longer payload is not a block the
// program reads.
inline constexpr uint64_t CobrandingMaxPayload = 4 * 1024 * 1024;

// The file the search reads, at any offset. Implementations may raise errors of
// the system's hierarchy (a failed read), which the search lets through.
class TCobrandingSource {
public:
  virtual ~TCobrandingSource() = default;
  // The file's length in bytes.
  virtual uint64_t Size() = 0;
  // Reads up to ACount bytes at AOffset into ABuffer (owned by the caller) and
  // returns how many it read: fewer than ACount only at the end of the file.
  virtual size_t ReadAt(uint64_t AOffset, void* ABuffer, size_t ACount) = 0;
};

// Bytes with a position, as the logo and the payload are held. Writing puts the
// bytes at the position, overwriting what lies there and growing the stream
// when it runs past the end (a gap left by a position beyond the end reads as
// zeros); the position then follows the bytes written. One thread at a time.
class TMemoryStream {
public:
  size_t Size() const noexcept { return FBytes.size(); }
  size_t Position() const noexcept { return FPosition; }
  void SetPosition(size_t APosition) noexcept { FPosition = APosition; }
  // Copies ACount bytes from AData (owned by the caller) in at the position.
  void Write(const void* AData, size_t ACount);
  // All bytes from the start, whatever the position; valid until the next Write.
  std::string_view Bytes() const noexcept { return FBytes; }

private:
  std::string FBytes;
  size_t FPosition = 0;
};

// Searches AFile backwards from its end in blocks of 1024 bytes; at every "@" it
// reads 22 bytes at that place (running into the block after it where needed)
// and compares them with the marker. The occurrence nearest the end is the end
// marker, the next one the start marker, and the search stops there. When both
// were found, the bytes after the start marker up to the end marker are written
// to AOutput (at its position) and the result is true. One occurrence alone, or
// a payload longer than CobrandingMaxPayload, is no block: false, and AOutput
// stays as it was. Two markers that share their "@" enclose an empty payload.
bool ExtractCobrandingBlock(TCobrandingSource& AFile, TMemoryStream& AOutput);
