/*
 * Builds the byte buffers that the benchmarks encode and decode. Text and binary data grow piece
 * by piece until they hold at least n bytes and are then cut to n, so the last piece may be
 * partial; random data is sized first and filled in place. These three seed their own mt19937 with
 * a constant, so the result depends on n alone and not on earlier calls. Machine code comes from
 * the running executable instead, with random bytes as its fallback.
 */
#include "bench_data.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

namespace pressor::bench {

Bytes TextData(size_t n) {
  static const char* const kWords[] = {
      "the",   "archive", "setup", "program",   "install", "window", "file",     "of", "and",
      "to",    "expand",  "drive", "temporary", "data",    "method", "progress", "a",  "is",
      "Press", "Ok",      "bytes", "directory", "user",    "system", "version",  "in", "for"};
  std::mt19937 rng(1);
  Bytes out;
  while (out.size() < n) {
    const char* w = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), w, w + std::strlen(w));
    // The second draw happens only when the first gives no line break, so about 1 separator in 12
    // is a break and 11 in 108 a comma.
    out.push_back(rng() % 12 == 0 ? '\n' : rng() % 9 == 0 ? ',' : ' ');
  }
  out.resize(n);
  return out;
}

Bytes BinaryData(size_t n) {
  std::mt19937 rng(2);
  Bytes out;
  while (out.size() < n) {
    switch (rng() % 4) {
      case 0:
        for (int i = 0; i < 16; ++i) {
          const uint32_t v = 0x00401000u + (rng() % 256) * 16;
          for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
        }
        break;
      case 1: {
        static const uint8_t kOps[] = {0x55, 0x8B, 0xEC, 0x83, 0xC4, 0xE8, 0x89, 0x45, 0xFC, 0xC3};
        for (int i = 0; i < 48; ++i) out.push_back(kOps[rng() % std::size(kOps)]);
        break;
      }
      case 2:
        out.insert(out.end(), rng() % 64, 0);
        break;
      default:
        for (int i = 0; i < 24; ++i) out.push_back(static_cast<uint8_t>('A' + rng() % 26));
        break;
    }
  }
  out.resize(n);
  return out;
}

Bytes MachineCode(size_t n) {
  std::ifstream f("/proc/self/exe", std::ios::binary);
  Bytes out(std::istreambuf_iterator<char>(f), {});
  // An executable that cannot be read leaves the buffer empty, with nothing to repeat, so random
  // bytes keep the promised length.
  if (out.empty()) return RandomData(n);
  while (out.size() < n) out.insert(out.end(), out.begin(), out.end());
  out.resize(n);
  return out;
}

Bytes RandomData(size_t n) {
  std::mt19937 rng(3);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

}  // namespace pressor::bench
