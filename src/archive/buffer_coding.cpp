// Encode and Decode: a component with the key, memory streams, and the same
// coding runs the archive writer and the expansion use.
#include <pressor/archive/buffer_coding.h>

#include <limits>
#include <string>

#include <pressor/archive/pressor.h>
#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>

namespace pressor {

namespace {

std::vector<uint8_t> Copy(std::span<const uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

// Coding runs count bytes in int32_t, so a longer buffer throws here instead of turning negative
// in the cast.
int32_t SizeOf(std::span<const uint8_t> bytes) {
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw Exception("buffer of " + std::to_string(bytes.size()) +
                    " bytes: larger than 2,147,483,647 bytes");
  return static_cast<int32_t>(bytes.size());
}

}  // namespace

Encoded Encode(std::span<const uint8_t> plain, const EncodeOptions& options) {
  TPressor c;
  c.Key = options.key;
  // Measured before Copy, so an oversized buffer fails without being duplicated first.
  const int32_t size = SizeOf(plain);
  MemoryStream source(Copy(plain)), dest;
  Encoded result;
  // With mustShrink unset, destSize -1 makes CodeStream lift the output limit, so a result longer
  // than the input still comes back whole.
  result.checksum = c.CodeStream(dest, source,
                                 {.sourceSize = size,
                                  .destSize = options.mustShrink ? 0 : -1,
                                  .method = options.method,
                                  .mode = pmCompress})
                        .checksum;
  result.data = std::move(dest.Data());
  return result;
}

// For stored data options.size must equal coded.size(): 10 bytes with size 12 throw EBadChecksum.
// A negative size throws EInvalidHeader.
std::vector<uint8_t> Decode(std::span<const uint8_t> coded, const DecodeOptions& options) {
  TPressor c;
  c.Key = options.key;
  const int32_t size = SizeOf(coded);
  MemoryStream source(Copy(coded)), dest;
  const uint8_t method = options.method;
  // method can be any value up to 255, so the index is checked first; ExpandStream only hands the
  // id to an OnExpand handler.
  const std::string id(method < MethodIdTable.size() ? MethodIdTable[method] : "");
  // A nonzero key sets the lock, which makes ExpandStream treat the input as keyed.
  c.ExpandStream(dest, source,
                 {.packedSize = size,
                  .size = options.size,
                  .checksum = options.checksum,
                  .method = method,
                  .compressId = id,
                  .lock = options.key != 0 ? kLockMasked : 0});
  return std::move(dest.Data());
}

}  // namespace pressor
