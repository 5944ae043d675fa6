// What the fuzz targets share: running one method's encoder through a
// coding frame and its decoder through the component, the output every
// decoder must give, and the check that turns a broken promise into a crash
// the fuzzer reports.
//
// A target catches pressor::Exception (the clear errors that bad input is
// allowed to give) and nothing else: any other exception escapes and aborts,
// as does a failed FUZZ_CHECK.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/format.h>
#include <pressor/archive/pressor.h>
#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "archive/little_endian.h"
#include "archive/method_table.h"
#include "frame/coding_frame.h"

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace pressor::fuzz {

using Bytes = std::vector<uint8_t>;

// A private folder for the files a target writes, removed at exit.
class FuzzFolder {
 public:
  FuzzFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pressor-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~FuzzFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Sizes taken from an input are cut to this, so that one run stays short.
// (A run also ends when its decoder reaches past the end of its input, so a
// short input ends early whatever it claims.)
inline constexpr int32_t kMaxFuzzSize = 1 << 16;

// RLE has no size of its own: two input bytes (0x94 n) give at most 254
// output bytes.
inline constexpr int64_t kRleOutputPerInputByte = 127;

// The most an entry may write for a claimed size over n coded bytes: its
// claim, exactly, for every method but a custom one.
inline int64_t OutputBound(uint8_t method, int64_t claimed, int64_t codedBytes) {
  const int64_t claim = claimed > 0 ? claimed : 0;
  return method == kMethodCustom ? std::max<int64_t>(codedBytes, 0) : claim;
}

// Runs one built-in method's encoder over a frame, with the output limit
// lifted, so that the whole coded form is seen.
inline Bytes Encode(uint8_t method, const uint8_t* data, size_t size, int32_t key) {
  MemoryStream source(Bytes(data, data + size));
  MemoryStream dest;
  CodingFrame frame(dest, source, static_cast<int32_t>(size), pmCompress, key, false, {},
                    CodingFrame::kNoOutputLimit);
  if (const MethodCoders* coders = FindMethodCoders(method)) coders->encode(frame);
  frame.Finish();
  return dest.Data();
}

// Decodes as the component does (TPressor::CodeStream, expand mode).
inline Bytes Decode(uint8_t method, const uint8_t* data, size_t size, int32_t destSize, int32_t key,
                    TDestsizeRule rule, TShowProgressEvent progress = {}) {
  TPressor c;
  c.Key = key;
  c.OnShowProgress = std::move(progress);
  MemoryStream source(Bytes(data, data + size));
  MemoryStream dest;
  uint32_t checksum = 0;
  c.CodeStream(dest, source, static_cast<int32_t>(size), destSize, method, checksum, pmExpand,
               key != 0, rule);
  return dest.Data();
}

inline uint32_t ByteSum(const Bytes& bytes) {
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  return sum;
}

// The raw-stream decoder targets. Input: one flags byte (bit 0: a progress
// handler cancels the run at its second chunk; bit 1: decode a prefix,
// dsPrefix, rather than an entry, dsExact), a little-endian 32-bit size
// (cut to kMaxFuzzSize; negative sizes stay), then the coded stream. A run
// gives exactly its size (at most that for a prefix), or fails with
// EBadChecksum when it runs short, past its size or past its input.
inline int DecodeTarget(uint8_t method, const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t flags = data[0];
  auto destSize = static_cast<int32_t>(LoadLE32(data + 1));
  if (destSize > kMaxFuzzSize) destSize %= kMaxFuzzSize + 1;
  const TDestsizeRule rule = flags & 2 ? dsPrefix : dsExact;
  data += 5;
  size -= 5;
  int chunks = 0;
  TShowProgressEvent progress;
  if (flags & 1)
    progress = [&chunks](int32_t& percentage) {
      if (++chunks == 2) percentage = -1;
    };
  try {
    const auto written = static_cast<int64_t>(
        Decode(method, data, size, destSize, 0, rule, std::move(progress)).size());
    if (destSize < 0) {  // no bound: RLE runs to the end of its input, the others give nothing
      const int64_t most =
          method == kMethodRle ? static_cast<int64_t>(size) * kRleOutputPerInputByte : 0;
      FUZZ_CHECK(written <= most);
    } else if (rule == dsExact || method != kMethodRle) {
      FUZZ_CHECK(written == destSize);
    } else {
      FUZZ_CHECK(written <= destSize);
    }
  } catch (const Exception&) {
    // A bad table or a size that does not hold: the clear errors that bad
    // input may give.
  }
  return 0;
}

// The same per method, for tables of targets.
inline int RleDecodeTarget(const uint8_t* data, size_t size) {
  return DecodeTarget(kMethodRle, data, size);
}
inline int LzhDecodeTarget(const uint8_t* data, size_t size) {
  return DecodeTarget(kMethodLzh, data, size);
}
inline int Lh5DecodeTarget(const uint8_t* data, size_t size) {
  return DecodeTarget(kMethodLh5, data, size);
}

// The round-trip targets. Input: one flags byte (bit 0: code with a key), a
// little-endian 32-bit key (0 counts as 1 when bit 0 is set), then the plain
// data. Decoding gives the data back at exactly their size, and the bounded
// run of the component either gives the same bytes (so the encoder gives
// the same bytes twice) or refuses with EUnableToCompress exactly when they
// would not be smaller; then a second unbounded run must match the first.
inline int RoundTripTarget(uint8_t method, const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  int32_t key = 0;
  if (data[0] & 1) {
    key = static_cast<int32_t>(LoadLE32(data + 1));
    if (key == 0) key = 1;
  }
  data += 5;
  size -= 5;
  const Bytes plain(data, data + size);
  const Bytes coded = Encode(method, data, size, key);
  const Bytes decoded =
      Decode(method, coded.data(), coded.size(), static_cast<int32_t>(size), key, dsExact);
  FUZZ_CHECK(decoded == plain);

  TPressor component;
  component.Key = key;
  MemoryStream source(plain), dest;
  uint32_t checksum = 0;
  try {
    component.CodeStream(dest, source, static_cast<int32_t>(size), 0, method, checksum, pmCompress,
                         false);
    FUZZ_CHECK(dest.Data() == coded);
    FUZZ_CHECK(checksum == ByteSum(plain));
  } catch (const EUnableToCompress&) {
    FUZZ_CHECK(coded.size() > size);
    FUZZ_CHECK(Encode(method, data, size, key) == coded);
  }
  return 0;
}

}  // namespace pressor::fuzz
