/*
 * Builds the adaptive Huffman tree, rebuilds it from halved counts, and derives each position's
 * bit code from it. The tree must be initialised before any count or code is taken, and codes are
 * recomputed from the root after a rebuild.
 */
#include "methods/rle_lzh/lzh_model.h"

#include <algorithm>
#include <cassert>

namespace pressor::lzh {

void InitHuffModel(HuffModel& m) {
  for (int s = 0; s < kSymbolCount; ++s) {
    m.HuffFreq[s] = 1;
    m.HuffSon[s] = static_cast<int16_t>(s + kTreeSize);
    m.HuffParent[s + kTreeSize] = static_cast<int16_t>(s);
  }
  for (int i = 0, j = kSymbolCount; j < kTreeSize; i += 2, ++j) {
    m.HuffFreq[j] = static_cast<uint16_t>(m.HuffFreq[i] + m.HuffFreq[i + 1]);
    m.HuffSon[j] = static_cast<int16_t>(i);
    m.HuffParent[i] = m.HuffParent[i + 1] = static_cast<int16_t>(j);
  }
  std::fill_n(m.HuffFreq + kTreeSize, kFreqSentinels, 0xFFFF);
  m.HuffParent[kRoot] = 0;
}

void RebuildHuffTree(HuffModel& m) {
  uint16_t* const freq = m.HuffFreq;
  int16_t* const son = m.HuffSon;

  // Gather the leaves in their order, with halved frequencies (rounded up).
  int j = 0;
  for (int i = 0; i < kTreeSize; ++i) {
    if (son[i] >= kTreeSize) {
      // Rounding up keeps a count of 1 at 1, so no leaf reaches zero. Writing in place is safe
      // because j never passes i.
      freq[j] = static_cast<uint16_t>((freq[i] + 1) / 2);
      son[j] = son[i];
      ++j;
    }
  }
  // Join pairs in order; each new node goes after every entry of equal
  // frequency, which keeps the order non-decreasing.
  for (int i = 0; j < kTreeSize; i += 2, ++j) {
    const auto f = static_cast<uint16_t>(freq[i] + freq[i + 1]);
    freq[j] = f;
    // The scan stops at i + 1 at the latest, since f exceeds either child's count. Child pairs
    // already joined therefore stay put and their indices remain valid; with counts 1, 1, 1, 3 the
    // sum 2 lands at position 3.
    int k = j - 1;
    while (freq[k] > f) --k;
    ++k;
    std::copy_backward(freq + k, freq + j, freq + j + 1);
    std::copy_backward(son + k, son + j, son + j + 1);
    freq[k] = f;
    son[k] = static_cast<int16_t>(i);
  }
  for (int p = 0; p < kTreeSize; ++p) {
    const int a = son[p];
    m.HuffParent[a] = static_cast<int16_t>(p);
    // A leaf has one parent entry; a + 1 would belong to another symbol.
    if (a < kTreeSize) m.HuffParent[a + 1] = static_cast<int16_t>(p);
  }
}

void CodeBelow(const HuffModel& m, HuffCodes& codes, int v) {
  const int a = m.HuffSon[v];
  const int length = codes.Length[v];
  assert(a < kTreeSize && length < 31);  // codes stay far below 32 bits
  codes.Bits[a] = codes.Bits[v];
  // At length 2 the right child adds 0x20000000, the third bit from the top.
  codes.Bits[a + 1] = codes.Bits[v] | (0x80000000u >> length);
  codes.Length[a] = codes.Length[a + 1] = static_cast<uint8_t>(length + 1);
  RecodeBelow(m, codes, a);
  RecodeBelow(m, codes, a + 1);
}

void CodeAllPositions(const HuffModel& m, HuffCodes& codes) {
  codes.Bits[kRoot] = 0;
  codes.Length[kRoot] = 0;
  CodeBelow(m, codes, kRoot);
}

}  // namespace pressor::lzh
