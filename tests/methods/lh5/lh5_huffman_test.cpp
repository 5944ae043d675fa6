// The LH5 code builder on its own (Lh5CodeBuilder): lengths capped at 16
// bits, canonical left-aligned codes, alphabets of fewer than two symbols,
// and complete codes for every alphabet the blocks use.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "methods/lh5/lh5_huffman.h"
#include "support/lh5_stream_builder.h"

namespace pressor::test {
namespace {

struct BuiltCode {
  unsigned root;
  std::vector<uint8_t> lengths;
  std::vector<uint16_t> codes;
};

BuiltCode Build(std::vector<uint16_t> freq) {
  const size_t n = freq.size();
  freq.resize(2 * n);
  BuiltCode b{0, std::vector<uint8_t>(n), std::vector<uint16_t>(n)};
  const auto builder = std::make_unique<lh5::Lh5CodeBuilder>();
  b.root = builder->BuildHuffmanCode(static_cast<unsigned>(n), freq.data(), b.lengths.data(),
                                     b.codes.data());
  return b;
}

// The code space used, in units of 2^-16: 65536 for a complete code.
uint32_t Kraft(const std::vector<uint8_t>& lengths) {
  uint32_t sum = 0;
  for (uint8_t l : lengths)
    if (l) sum += 1u << (16 - l);
  return sum;
}

TEST(Lh5CodeBuilder, FibonacciFrequenciesAreCappedAt16Bits) {
  // A chain of 20 leaves 1..19 deep; the five below depth 15 are folded into
  // 16 by taking leaves down from lengths 15 and 14.
  std::vector<uint16_t> fib = {1, 1};
  while (fib.size() < 20)
    fib.push_back(static_cast<uint16_t>(fib[fib.size() - 1] + fib[fib.size() - 2]));
  const BuiltCode b = Build(fib);
  EXPECT_EQ(b.root, 20u + 18u);
  EXPECT_EQ(b.lengths, (std::vector<uint8_t>{16, 16, 16, 16, 16, 16, 15, 13, 12, 11,
                                             10, 9,  8,  7,  6,  5,  4,  3,  2,  1}));
  EXPECT_EQ(Kraft(b.lengths), 65536u);
}

TEST(Lh5CodeBuilder, CodesAreCanonicalAndLeftAligned) {
  // Lengths 3 3 2 1 (see ZeroRunOf19): codes 110, 111, 10, 0.
  const BuiltCode b = Build({1, 1, 1, 2});
  EXPECT_EQ(b.lengths, (std::vector<uint8_t>{3, 3, 2, 1}));
  EXPECT_EQ(b.codes, (std::vector<uint16_t>{0xC000, 0xE000, 0x8000, 0x0000}));
}

TEST(Lh5CodeBuilder, FewerThanTwoSymbols) {
  struct Case {
    const char* name;
    std::vector<uint16_t> freq;
    unsigned root;
  } cases[] = {{"none", {0, 0, 0, 0}, 0}, {"one", {0, 0, 5, 0}, 2}};
  for (const auto& c : cases) {
    const BuiltCode b = Build(c.freq);
    EXPECT_EQ(b.root, c.root) << c.name;
    EXPECT_EQ(b.codes[c.root], 0) << c.name;
    EXPECT_EQ(b.lengths, std::vector<uint8_t>(4, 0)) << c.name;
  }
}

TEST(Lh5CodeBuilder, EveryAlphabetStaysCompleteWithin16Bits) {
  std::mt19937 rng(5);
  for (unsigned n : {14u, 19u, 510u}) {
    for (int round = 0; round < 200; ++round) {
      std::vector<uint16_t> freq(n);
      // Skewed counts that fit a block (sum below 65536), many zero.
      uint32_t total = 0;
      for (auto& f : freq) {
        const unsigned shift = rng() % 12;
        f = rng() % 3 == 0 ? 0 : static_cast<uint16_t>(1 + (rng() % 4 << shift) / 8);
        total += f;
      }
      if (total >= 65536) continue;
      int used = 0;
      for (auto f : freq) used += f != 0;
      const BuiltCode b = Build(freq);
      if (used < 2) continue;
      for (size_t s = 0; s < n; ++s) {
        ASSERT_LE(b.lengths[s], 16);
        ASSERT_EQ(b.lengths[s] != 0, freq[s] != 0);
      }
      ASSERT_EQ(Kraft(b.lengths), 65536u) << "n " << n << " round " << round;
      // Codes are the canonical ones for these lengths.
      const CanonicalCode canon = MakeCanonical(b.lengths);
      for (size_t s = 0; s < n; ++s)
        if (b.lengths[s]) {
          ASSERT_EQ(b.codes[s], canon.code[s] << (16 - b.lengths[s]));
        }
    }
  }
}

}  // namespace
}  // namespace pressor::test
