// Test helpers: run one method over a byte vector through the coding frame,
// exactly as archive entries are coded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pressor/archive/types.h>

namespace pressor {
class CodingFrame;
}

namespace pressor::test {

using Bytes = std::vector<uint8_t>;

struct Coded {
  Bytes data;
  uint32_t checksum = 0;
};

// Compress mode: throws EUnableToCompress when the output would outgrow the input.
Coded Encode(uint8_t method, const Bytes& input, int32_t key = 0);
// Expand mode; keyedInput unmasks with key. Under dsExact (the rule of
// archive entries) the output is exactly destSize bytes or EBadChecksum is
// raised; a negative destSize sets no bound (RLE).
Coded Decode(uint8_t method, const Bytes& coded, int32_t destSize, int32_t key = 0,
             bool keyedInput = false, TDestsizeRule rule = dsExact);

// Runs a method's encoder directly on a frame without the compress-mode
// output limit, to see its whole output even when it does not shrink.
Bytes EncodeUnbounded(uint8_t method, const Bytes& input);

// Runs the encoder of method (RLE, LZH or LH5; anything else codes nothing)
// over frame, without Finish.
void RunEncoder(uint8_t method, CodingFrame& frame);

// a followed by b.
template <typename T>
std::vector<T> Cat(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes FromHex(const std::string& hex);
std::string ToHex(const Bytes& bytes);
Bytes Repeat(uint8_t byte, size_t count);
// Deterministic pseudo-random bytes.
Bytes RandomBytes(size_t count, uint32_t seed);
// Deterministic English-like text.
Bytes SampleText(size_t count, uint32_t seed = 1);

}  // namespace pressor::test
