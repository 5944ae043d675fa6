// The adaptive Huffman model of LZH: its invariants through updates and
// rebuilds, counting along the walked path, the search for where a grown
// count moves, and the codes the encoder keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "lzh_test_helpers.h"
#include "methods/rle_lzh/lzh_model.h"

namespace pressor::test {
namespace {

using namespace lzh;

// Sibling order, sums, links, and every symbol at exactly one leaf.
void ExpectConsistent(const HuffModel& m) {
  for (int i = 0; i < kTreeSize; ++i) ASSERT_LE(m.HuffFreq[i], m.HuffFreq[i + 1]) << i;
  ASSERT_EQ(m.HuffFreq[kTreeSize], 0xFFFF);
  ASSERT_EQ(m.HuffParent[kRoot], 0);
  uint32_t leafSum = 0;
  for (int p = 0; p < kTreeSize; ++p) {
    const int a = m.HuffSon[p];
    if (a >= kTreeSize) {
      ASSERT_LT(a - kTreeSize, kSymbolCount);
      ASSERT_EQ(m.HuffParent[a], p);
      leafSum += m.HuffFreq[p];
    } else {
      ASSERT_EQ(a % 2, 0);
      ASSERT_LT(a + 1, p);
      ASSERT_EQ(m.HuffParent[a], p);
      ASSERT_EQ(m.HuffParent[a + 1], p);
      ASSERT_EQ(m.HuffFreq[p], m.HuffFreq[a] + m.HuffFreq[a + 1]) << p;
    }
  }
  ASSERT_EQ(leafSum, m.HuffFreq[kRoot]);
}

TEST(LzhModel, InitialCodesAreEightAndNineBits) {
  HuffModel m;
  InitHuffModel(m);
  ExpectConsistent(m);
  for (int s = 0; s < kSymbolCount; ++s) EXPECT_EQ(Depth(m, s), s < 116 ? 9 : 8) << s;
}

TEST(LzhModel, RebuildsAtThe32455thSymbol) {
  HuffModel m;
  InitHuffModel(m);
  std::mt19937 rng(1);
  for (int n = 1; n < 32455; ++n) UpdateHuffModel(m, static_cast<int>(rng() % kSymbolCount));
  EXPECT_EQ(m.HuffFreq[kRoot], 0x8000);
  uint32_t halved = 0;
  for (int p = 0; p < kTreeSize; ++p)
    if (m.HuffSon[p] >= kTreeSize) halved += (m.HuffFreq[p] + 1u) / 2;
  UpdateHuffModel(m, 0);
  EXPECT_EQ(m.HuffFreq[kRoot], halved + 1);
  ExpectConsistent(m);
}

TEST(LzhModel, StaysConsistentThroughManyRebuilds) {
  HuffModel m;
  InitHuffModel(m);
  std::mt19937 rng(2);
  for (int n = 0; n < 400000; ++n) {
    // Mostly a few symbols, sometimes any: exchanges at every level.
    const int s =
        rng() % 4 ? static_cast<int>(rng() % 8) * 40 : static_cast<int>(rng() % kSymbolCount);
    UpdateHuffModel(m, s);
    if (m.HuffFreq[kRoot] == 0x8000 || n % 50000 == 0) {
      ExpectConsistent(m);
      if (HasFatalFailure()) return;
    }
  }
}

// The decoder counts along the path its walk came down; the result must be
// the model that counting along the parent links gives, at every step and
// across rebuilds.
TEST(LzhModel, CountingAlongTheWalkedPathMatchesCountingByParents) {
  HuffModel byParents{}, alongPath{};
  InitHuffModel(byParents);
  InitHuffModel(alongPath);
  std::mt19937 rng(3);
  for (int n = 0; n < 100000; ++n) {
    const int s =
        rng() % 4 ? static_cast<int>(rng() % 8) * 40 : static_cast<int>(rng() % kSymbolCount);
    int16_t path[kTreeSize];
    int depth = 0;
    for (int k = alongPath.HuffParent[s + kTreeSize]; k != kRoot; k = alongPath.HuffParent[k])
      path[depth++] = static_cast<int16_t>(k);
    std::reverse(path, path + depth);
    UpdateHuffModel(byParents, s);
    UpdateHuffModelAlong(alongPath, s, path, depth);
    ASSERT_EQ(std::memcmp(&byParents, &alongPath, sizeof(HuffModel)), 0) << "symbol " << n;
  }
}

// The search for where a grown count moves to reads eight counts at a time;
// it must stop where a search over one at a time does, at every start and
// lane, on runs of equal counts and up to the sentinel.
TEST(LzhModel, SearchAlongTheOrderStopsAtTheFirstCountNotBelow) {
  HuffModel m{};
  InitHuffModel(m);
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    // Sorted counts with runs of equal ones, as the tree keeps them.
    uint16_t count = 1;
    for (int p = 0; p < kTreeSize; ++p) {
      if (rng() % 3 == 0) count = static_cast<uint16_t>(count + rng() % 40);
      m.HuffFreq[p] = std::min<uint16_t>(count, kFreqLimit);
    }
    for (int from = 0; from < kTreeSize; ++from) {
      for (const int step : {0, 1, 2, 41}) {
        const auto k = static_cast<uint16_t>(std::min(m.HuffFreq[from] + step, int{kFreqLimit}));
        int expected = from;
        while (k > m.HuffFreq[expected]) ++expected;
        ASSERT_EQ(FirstAtLeast(m.HuffFreq, from, k), expected) << "from " << from << " k " << k;
      }
    }
  }
}

// The encoder's kept codes must be the paths from the root at every step:
// checked for the symbol just counted at each step, and for every position
// at each rebuild and now and then. The counting itself must be the same as
// without codes.
void ExpectCodesArePaths(const HuffModel& m, const HuffCodes& codes, int position) {
  uint32_t bits = 0;
  int length = 0;
  for (int k = position; k != kRoot; k = m.HuffParent[k]) {
    bits = (bits >> 1) | (static_cast<uint32_t>(k & 1) << 31);
    ++length;
  }
  ASSERT_EQ(codes.Length[position], length) << "position " << position;
  ASSERT_EQ(codes.Bits[position], bits) << "position " << position;
}

TEST(LzhModel, KeptCodesAreThePathsFromTheRoot) {
  HuffModel plain{}, coded{};
  HuffCodes codes{};
  InitHuffModel(plain);
  InitHuffModel(coded);
  CodeAllPositions(coded, codes);
  std::mt19937 rng(4);
  for (int n = 0; n < 200000; ++n) {
    // Mostly a few symbols, sometimes any: moves of leaves and of subtrees.
    const int s =
        rng() % 4 ? static_cast<int>(rng() % 8) * 40 : static_cast<int>(rng() % kSymbolCount);
    const bool rebuilds = coded.HuffFreq[kRoot] == kFreqLimit;
    UpdateHuffModel(plain, s);
    UpdateHuffModel(coded, codes, s);
    ASSERT_EQ(std::memcmp(&plain, &coded, sizeof(HuffModel)), 0) << "symbol " << n;
    ExpectCodesArePaths(coded, codes, coded.HuffParent[s + kTreeSize]);
    if (rebuilds || n % 997 == 0)
      for (int p = 0; p < kTreeSize; ++p) ExpectCodesArePaths(coded, codes, p);
    if (HasFatalFailure()) return;
  }
}

// Nine symbols whose counts grow like Fibonacci numbers, each just above the
// weight of the subtree two steps below it, stack up one level each above the
// 305 symbols seen once.
TEST(LzhModel, SkewedCountsGiveCodesLongerThan16Bits) {
  HuffModel m;
  InitHuffModel(m);
  int weights[9] = {200};
  for (int k = 1, below2 = 305, below1 = 505; k < 9; ++k) {
    weights[k] = below2 + 1;
    below2 = below1;
    below1 += weights[k];
  }
  HuffCodes codes{};
  CodeAllPositions(m, codes);
  for (int step = 1; step < weights[8]; ++step)
    for (int k = 0; k < 9; ++k)
      if (step < weights[k]) UpdateHuffModel(m, codes, k);
  ASSERT_LT(m.HuffFreq[kRoot], kFreqLimit);
  int deepest = 0;
  for (int s = 0; s < kSymbolCount; ++s) deepest = std::max(deepest, Depth(m, s));
  ExpectConsistent(m);
  EXPECT_GT(deepest, 16);
  for (int p = 0; p < kTreeSize; ++p) ExpectCodesArePaths(m, codes, p);
}

}  // namespace
}  // namespace pressor::test
