// What the LZH tests share: sample data of the shapes that stress the match
// finder (runs, skewed bytes), a slice of bytes, and the depth of a symbol's
// leaf in the adaptive model, which is the length of its code.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>

#include "methods/rle_lzh/lzh_model.h"
#include "support/coding.h"

namespace pressor::test {

inline Bytes Slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// Runs of random bytes of random lengths, up to several windows long.
inline Bytes Runs(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < count) {
    const size_t n = rng() % 8 == 0 ? rng() % 9000 : 1 + rng() % 70;
    out.insert(out.end(), std::min(n, count - out.size()), static_cast<uint8_t>(rng()));
  }
  return out;
}

// Bytes 0..23 drawn with halving probabilities.
inline Bytes Skewed(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(count);
  for (auto& b : out) {
    uint32_t x = rng() | 1u << 23;
    b = static_cast<uint8_t>(__builtin_ctz(x));
  }
  return out;
}

inline int Depth(const lzh::HuffModel& m, int symbol) {
  using namespace lzh;
  int depth = 0;
  for (int k = m.HuffParent[symbol + kTreeSize]; k != kRoot; k = m.HuffParent[k]) ++depth;
  return depth;
}

}  // namespace pressor::test
