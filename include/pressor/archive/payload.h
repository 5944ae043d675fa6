// The payload a launcher carries behind its program image:
//
//   0       program image (N bytes, not interpreted)
//   N       separator byte (skipped, never read)
//   N + 1   eight texts, each a length byte L (0-255) and L bytes, no terminator
//   A       the archive, up to the trailer
//   S - 4   trailer b0 b1 b2 'L': N = (b0 + 256 * b1) * 10 + b2
//
// b0/b1 hold N div 10 as a signed 16-bit number and b2 its remainder, which
// the reader adds whatever it is (0-255): payloads begin no later than
// 327,679 when b2 holds N mod 10.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

class Stream;

inline constexpr uint8_t kPayloadMark = 'L';
inline constexpr size_t kPayloadTrailerSize = 4;
inline constexpr size_t kPayloadTextCount = 8;
inline constexpr int32_t kMaxPayloadOffset = 32767 * 10 + 9;

struct Payload {
  // Texts 1 to 8 at indexes 0 to 7, in file order, bytes as stored.
  std::array<std::string, kPayloadTextCount> PayloadTexts;
  int32_t ExeSize = 0;       // S, the size of the whole file
  int32_t ArchiveStart = 0;  // A, the byte after text 8
  int32_t ArchiveEnd = 0;    // S - 4, the trailer's position
};

// Reads the payload of the file at hostPath. Nothing when the file carries
// none: it cannot be read, is shorter than the trailer, the trailer's mark is
// not "L", b1 is 0x80 or more, the file opens with the archive magic (a
// plain archive), N lies past the trailer, the texts run into the
// trailer, or the file is larger than a signed 32-bit size.
std::optional<Payload> ReadPayload(const std::string& hostPath);
// The same for a file already open as a stream (its position is left
// anywhere).
std::optional<Payload> ReadPayload(Stream& file);

// The trailer for a payload at offset n; throws Exception when n is negative
// or beyond kMaxPayloadOffset.
std::vector<uint8_t> PayloadTrailer(int32_t n);

// Writes the eight texts, each as its length byte and its bytes; throws
// Exception, before writing anything, for a text over 255 bytes.
void WritePayloadTexts(Stream& out, const std::array<std::string, kPayloadTextCount>& texts);

}  // namespace pressor

#pragma GCC visibility pop
