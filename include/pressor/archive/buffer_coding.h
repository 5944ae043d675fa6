// One call to code a buffer in memory with a built-in method, the way the
// archive writer and the expansion code each entry:
//
//   pressor::Encoded coded = pressor::Encode(plain, {.method = pressor::kMethodLh5});
//   std::vector<uint8_t> back = pressor::Decode(coded.data, {.method = pressor::kMethodLh5,
//       .size = plainSize, .checksum = coded.checksum});
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <pressor/archive/format.h>

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

struct EncodeOptions {
  uint8_t method = kMethodLh5;  // kMethodRle, kMethodLzh or kMethodLh5
  int32_t key = 0;              // nonzero: the output is masked with it, as in a locked archive
  // true: EUnableToCompress as soon as the output would outgrow the input
  // (an archive then stores the data instead); false: the whole output.
  bool mustShrink = true;
};

struct Encoded {
  std::vector<uint8_t> data;  // the coded bytes
  uint32_t checksum = 0;      // byte sum of the plain data, for Decode
};

// Codes plain (at most 2,147,483,647 bytes: the format's sizes are signed
// 32-bit; Exception beyond). EUnableToCompress as above.
Encoded Encode(std::span<const uint8_t> plain, const EncodeOptions& options = {});

struct DecodeOptions {
  uint8_t method = kMethodLh5;  // the method the data were coded with
  int32_t key = 0;              // the key they were masked with; 0 for none
  int32_t size = 0;             // the plain size to produce
  uint32_t checksum = 0;        // the plain data's byte sum (Encoded::checksum)
};

// Decodes coded into exactly options.size bytes whose sum is
// options.checksum: EBadChecksum otherwise (EInvalidKey with a key: masked
// data that do not come out right were masked with another key),
// EInvalidHeader for a negative size.
std::vector<uint8_t> Decode(std::span<const uint8_t> coded, const DecodeOptions& options);

}  // namespace pressor

#pragma GCC visibility pop
