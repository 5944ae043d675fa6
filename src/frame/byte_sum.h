// The plain byte sum that entries carry as their checksum.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pressor {

// The sum of n bytes, modulo 2^32. Runs of 256 bytes with a fixed count are
// summed in 16-bit lanes by a loop the compiler turns into vector code (the
// longest run whose sum fits 16 bits, so that the lanes are folded seldom);
// the rest one by one.
inline uint32_t ByteSum(const uint8_t* p, size_t n) {
  constexpr size_t kRun = 256;
  uint32_t sum = 0;
  size_t i = 0;
  for (; n - i >= kRun; i += kRun) {
    uint16_t run = 0;  // at most 256 * 255
    for (size_t j = 0; j < kRun; ++j) run = static_cast<uint16_t>(run + p[i + j]);
    sum += run;
  }
  for (; i < n; ++i) sum += p[i];
  return sum;
}

}  // namespace pressor
