#include <pressor/archive/payload.h>

#include <algorithm>
#include <limits>

#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "archive/archive_magic.h"

namespace pressor {
namespace {

// The most the eight texts can take: a length byte and 255 bytes each.
constexpr size_t kMaxTextsSize = kPayloadTextCount * 256;

}  // namespace

std::optional<Payload> ReadPayload(const std::string& hostPath) {
  try {
    FileStream file(hostPath, FileStream::Mode::kRead);
    return ReadPayload(file);
  } catch (const Exception&) {
    return std::nullopt;
  }
}

std::optional<Payload> ReadPayload(Stream& file) {
  try {
    const int64_t size = file.Size();
    if (size < static_cast<int64_t>(kPayloadTrailerSize) ||
        size > std::numeric_limits<int32_t>::max())
      return std::nullopt;

    Payload payload;
    payload.ExeSize = static_cast<int32_t>(size);
    payload.ArchiveEnd = payload.ExeSize - static_cast<int32_t>(kPayloadTrailerSize);

    uint8_t trailer[kPayloadTrailerSize];
    file.Seek(payload.ArchiveEnd);
    file.ReadExact(trailer, sizeof trailer);
    if (trailer[3] != kPayloadMark) return std::nullopt;
    // 256 * b1 is a signed 16-bit value: from 0x80 on it would be negative,
    // which no writer produces.
    if (trailer[1] >= 0x80) return std::nullopt;
    const int32_t n = (trailer[0] + 256 * trailer[1]) * 10 + trailer[2];
    // A file that opens with the archive magic is a plain archive, not a
    // launcher, whatever its last four bytes are: an entry's data may well
    // end in bytes that read as a trailer.
    std::array<uint8_t, 5> head{};
    file.Seek(0);
    if (file.Read(head.data(), head.size()) == head.size() && head == ArchiveMagic())
      return std::nullopt;

    // The texts lie between the separator and the trailer; read that span
    // (at most the texts' largest size) in one go.
    const int64_t textsStart = int64_t{n} + 1;
    if (textsStart > payload.ArchiveEnd) return std::nullopt;
    std::vector<uint8_t> texts(
        static_cast<size_t>(std::min<int64_t>(payload.ArchiveEnd - textsStart, kMaxTextsSize)));
    file.Seek(textsStart);
    file.ReadExact(texts.data(), texts.size());

    size_t pos = 0;
    for (std::string& text : payload.PayloadTexts) {
      if (pos >= texts.size()) return std::nullopt;
      const size_t length = texts[pos++];
      if (length > texts.size() - pos) return std::nullopt;
      text.assign(reinterpret_cast<const char*>(texts.data() + pos), length);
      pos += length;
    }
    payload.ArchiveStart = static_cast<int32_t>(textsStart + static_cast<int64_t>(pos));
    return payload;
  } catch (const Exception&) {
    return std::nullopt;  // an unreadable file carries no payload we can use
  }
}

std::vector<uint8_t> PayloadTrailer(int32_t n) {
  if (n < 0 || n > kMaxPayloadOffset)
    throw Exception("Payload offset " + std::to_string(n) +
                    " is beyond the trailer's reach (0 to " + std::to_string(kMaxPayloadOffset) +
                    ")");
  const int32_t q = n / 10;
  return {static_cast<uint8_t>(q & 0xFF), static_cast<uint8_t>(q >> 8),
          static_cast<uint8_t>(n % 10), kPayloadMark};
}

void WritePayloadTexts(Stream& out, const std::array<std::string, kPayloadTextCount>& texts) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    if (text.size() > 255)
      throw Exception("Payload text " + std::to_string(i + 1) + " is " +
                      std::to_string(text.size()) + " bytes long; at most 255 fit");
    bytes.push_back(static_cast<uint8_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  out.Write(bytes.data(), bytes.size());
}

}  // namespace pressor
