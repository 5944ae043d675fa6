// What the fuzz targets share: running one method through a coding frame,
// the output bounds every decoder must keep, and the check that turns a
// broken promise into a crash the fuzzer reports.
//
// A target catches pressor::Exception (the clear errors that bad input is
// allowed to give) and nothing else: any other exception escapes and aborts,
// as does a failed FUZZ_CHECK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "archive/format.h"
#include "archive/little_endian.h"
#include "archive/pressor.h"
#include "frame/coding_frame.h"
#include "methods/lh5/lh5.h"
#include "methods/rle_lzh/lzh.h"
#include "methods/rle_lzh/rle.h"
#include "platform/exception.h"
#include "platform/stream.h"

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

// Sizes taken from an input are cut to this, so that one run stays short:
// a decoder pads a short stream with zero bits for as long as it is asked.
inline constexpr int32_t kMaxFuzzSize = 1 << 16;

// How far past the size it was given a decoder may write: the rest of its
// last match (LZH matches are at most 60 bytes, LH5 matches 256).
inline constexpr int64_t kLzhOverrun = 59;
inline constexpr int64_t kLh5Overrun = 255;
// RLE has no size: two input bytes (0x94 n) give at most 254 output bytes.
inline constexpr int64_t kRleOutputPerInputByte = 127;

// The most a decoder may write for a claimed size over n coded bytes.
inline int64_t OutputBound(uint8_t method, int64_t claimed, int64_t codedBytes) {
  const int64_t claim = claimed > 0 ? claimed : 0;
  switch (method) {
    case kMethodStored:
      return codedBytes > 0 ? codedBytes : 0;
    case kMethodRle:
      return (codedBytes > 0 ? codedBytes : 0) * kRleOutputPerInputByte;
    case kMethodLzh:
      return claim + kLzhOverrun;
    case kMethodLh5:
      return claim + kLh5Overrun;
    default:
      return 0;
  }
}

// Runs one built-in method's encoder or decoder over a frame. The output
// limit is lifted when compressing, so that the whole coded form is seen.
inline Bytes RunMethod(uint8_t method, TCProcessMode mode, const uint8_t* data, size_t size,
                       int32_t destSize, int32_t key, TShowProgressEvent progress = {}) {
  MemoryStream source(Bytes(data, data + size));
  MemoryStream dest;
  CodingFrame frame(dest, source, static_cast<int32_t>(size), mode, key, key != 0,
                    std::move(progress), mode == pmCompress ? CodingFrame::kNoOutputLimit : -1);
  const bool compress = mode == pmCompress;
  switch (method) {
    case kMethodRle:
      compress ? RleEncode(frame) : RleDecode(frame);
      break;
    case kMethodLzh:
      compress ? LzhEncode(frame) : LzhDecode(frame, destSize);
      break;
    case kMethodLh5:
      compress ? Lh5Encode(frame) : Lh5Decode(frame, destSize);
      break;
    default:
      break;
  }
  frame.Finish();
  return dest.Data();
}

inline uint32_t ByteSum(const Bytes& bytes) {
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  return sum;
}

// The raw-stream decoder targets. Input: one flags byte (bit 0: a progress
// handler cancels the run at its second chunk), a little-endian 32-bit size
// (cut to kMaxFuzzSize; negative sizes stay), then the coded stream.
inline int DecodeTarget(uint8_t method, const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t flags = data[0];
  auto destSize = static_cast<int32_t>(LoadLE32(data + 1));
  if (destSize > kMaxFuzzSize) destSize %= kMaxFuzzSize + 1;
  data += 5;
  size -= 5;
  int chunks = 0;
  TShowProgressEvent progress;
  if (flags & 1)
    progress = [&chunks](int32_t& percentage) {
      if (++chunks == 2) percentage = -1;
    };
  try {
    const Bytes out = RunMethod(method, pmExpand, data, size, destSize, 0, progress);
    const auto written = static_cast<int64_t>(out.size());
    FUZZ_CHECK(written <= OutputBound(method, destSize, static_cast<int64_t>(size)));
    if (method != kMethodRle) FUZZ_CHECK(written >= destSize);
  } catch (const Exception&) {
    // A bad table: the clear error that bad input may give.
  }
  return 0;
}

// The round-trip targets. Input: one flags byte (bit 0: code with a key), a
// little-endian 32-bit key (0 counts as 1 when bit 0 is set), then the plain
// data. Encoding twice gives the same bytes, decoding gives the data back,
// and the bounded run of the component either gives the same bytes or
// refuses with EUnableToCompress exactly when they would not be smaller.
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
  const Bytes coded = RunMethod(method, pmCompress, data, size, 0, key);
  FUZZ_CHECK(RunMethod(method, pmCompress, data, size, 0, key) == coded);
  const Bytes decoded =
      RunMethod(method, pmExpand, coded.data(), coded.size(), static_cast<int32_t>(size), key);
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
  }
  return 0;
}

}  // namespace pressor::fuzz
