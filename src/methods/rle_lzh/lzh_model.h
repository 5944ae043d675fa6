// The adaptive Huffman model of the LZH method, shared by its encoder and its
// decoder, and the method's fixed parameters.
//
// One code covers literal bytes (symbols 0..255) and match lengths 3..60
// (symbols 256..313). The tree is kept in sibling order: the positions
// 0..626 have non-decreasing frequencies, the root is position 626, and the
// two children of an internal node sit at v and v + 1 (v even), so an odd
// position is reached by a 1 bit. After every symbol the leaf's frequency and
// those of its ancestors grow by one, exchanging positions where the order
// would break; when the root reaches 0x8000 the tree is rebuilt from halved
// frequencies, so every count stays within 16 bits.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace pressor::lzh {

inline constexpr int kWindowSize = 4096;
inline constexpr int kWindowMask = kWindowSize - 1;
inline constexpr int kMaxMatch = 60;  // longest match, and the encoder's look-ahead
inline constexpr int kThreshold = 2;  // matches of this length or less are never sent
inline constexpr int kFirstWritePos = kWindowSize - kMaxMatch;  // 4036
inline constexpr int kSymbolCount = 256 - kThreshold + kMaxMatch;
inline constexpr int kTreeSize = 2 * kSymbolCount - 1;  // positions 0..626
inline constexpr int kRoot = kTreeSize - 1;
inline constexpr uint16_t kFreqLimit = 0x8000;
// Symbol of a match of length n.
inline constexpr int kMatchSymbolBase = 256 - (kThreshold + 1);

static_assert(kSymbolCount == 314 && kTreeSize == 627 && kFirstWritePos == 4036);
static_assert(kMatchSymbolBase + kThreshold + 1 == 256 && kMatchSymbolBase + kMaxMatch == 313);

inline constexpr int kFreqSentinels = 8;

struct HuffModel {
  // Frequencies of the positions; entries 627.. are sentinels that stay
  // 0xFFFF, the first ending every search along the order, the others there
  // for the searches that read eight at a time.
  uint16_t HuffFreq[kTreeSize + kFreqSentinels];
  // A value of 627 or more is a leaf holding symbol value - 627; a smaller
  // value v is an internal node with the children v (0 bit) and v + 1 (1 bit).
  int16_t HuffSon[kTreeSize + 1];
  // Parent of each position (0 for the root); entry 627 + s is the position
  // of the leaf of symbol s.
  int16_t HuffParent[kTreeSize + kSymbolCount + 1];
};

// The encoder's copy of every position's code, kept up to date as it counts:
// the bits from the root down, left-aligned in 32 bits, and their number.
// Sending a symbol then reads its code instead of walking up to the root.
struct HuffCodes {
  uint32_t Bits[kTreeSize];
  uint8_t Length[kTreeSize];
};

void InitHuffModel(HuffModel& model);
// Halves the frequencies and builds the tree anew; only UpdateHuffModel calls it.
void RebuildHuffTree(HuffModel& model);
// The codes of all positions, from the root down.
void CodeAllPositions(const HuffModel& model, HuffCodes& codes);
// The codes of the positions below the inner node at position v, whose own
// code is right.
void CodeBelow(const HuffModel& model, HuffCodes& codes, int v);
// CodeBelow where position v holds an inner node; a leaf has nothing below.
// Inline, so that the common move of two leaves makes no call.
inline void RecodeBelow(const HuffModel& model, HuffCodes& codes, int v) {
  if (model.HuffSon[v] < kTreeSize) CodeBelow(model, codes, v);
}

// The first position from `from` on whose frequency is k or more; the
// sentinel at 627 ends the search. Where the compiler has vectors, eight
// frequencies at a time: the search is mostly a few steps long, and one step
// of eight avoids the mispredicted end of a loop over one each.
inline int FirstAtLeast(const uint16_t* freq, int from, uint16_t k) {
#if defined(__GNUC__)
  if constexpr (std::endian::native == std::endian::little) {
    using Lanes = uint16_t __attribute__((vector_size(16)));
    using Bytes = uint8_t __attribute__((vector_size(8)));
    const Lanes key = Lanes{} + k;
    for (int l = from;; l += 8) {
      Lanes f;
      std::memcpy(&f, freq + l, sizeof f);
      // One byte a lane, all ones where the frequency is k or more.
      const Bytes atLeast = __builtin_convertvector(f >= key, Bytes);
      uint64_t mask;
      std::memcpy(&mask, &atLeast, sizeof mask);
      if (mask != 0) return l + std::countr_zero(mask) / 8;
    }
  }
#endif
  while (k > freq[from]) ++from;
  return from;
}

// One step of counting: the position c has just grown to frequency k, which
// is more than its right neighbour's. Moves c behind the last position of
// lower frequency (the root never gets here) and returns that position,
// where the count now stands.
inline int MoveUp(HuffModel& m, int c, uint16_t k) {
  uint16_t* const freq = m.HuffFreq;
  int16_t* const son = m.HuffSon;
  int16_t* const parent = m.HuffParent;
  const int l = FirstAtLeast(freq, c + 1, k) - 1;
  freq[c] = freq[l];
  freq[l] = k;
  const int a = son[c];
  parent[a] = static_cast<int16_t>(l);
  if (a < kTreeSize) parent[a + 1] = static_cast<int16_t>(l);
  const int b = son[l];
  son[l] = static_cast<int16_t>(a);
  parent[b] = static_cast<int16_t>(c);
  if (b < kTreeSize) parent[b + 1] = static_cast<int16_t>(c);
  son[c] = static_cast<int16_t>(b);
  return l;
}

// Counts one at position c and at each of its ancestors up to the root.
// afterMove(c, l) runs after the contents of c and l changed places.
template <typename AfterMove>
inline void CountUpFrom(HuffModel& m, int c, AfterMove afterMove) {
  uint16_t* const freq = m.HuffFreq;
  do {
    const uint16_t k = ++freq[c];
    if (k > freq[c + 1]) {
      const int l = MoveUp(m, c, k);
      afterMove(c, l);
      c = l;
    }
    c = m.HuffParent[c];
  } while (c != 0);
}

inline void CountUpFrom(HuffModel& m, int c) {
  CountUpFrom(m, c, [](int, int) {});
}

// Counts one occurrence of symbol; run after the symbol's code was sent or
// read. Inline: it runs once per symbol, in the coders' inner loops.
inline void UpdateHuffModel(HuffModel& m, int symbol) {
  if (m.HuffFreq[kRoot] == kFreqLimit) RebuildHuffTree(m);
  CountUpFrom(m, m.HuffParent[symbol + kTreeSize]);
}

// The same count, keeping codes up to date. A move changes no code of the
// two positions themselves, only those of what now hangs below them; most
// moves exchange two leaves, and then no code changes at all.
inline void UpdateHuffModel(HuffModel& m, HuffCodes& codes, int symbol) {
  if (m.HuffFreq[kRoot] == kFreqLimit) {
    RebuildHuffTree(m);
    CodeAllPositions(m, codes);
  }
  CountUpFrom(m, m.HuffParent[symbol + kTreeSize], [&](int c, int l) {
    RecodeBelow(m, codes, c);
    RecodeBelow(m, codes, l);
  });
}

// The same count for a symbol whose leaf a walk from the root has just
// reached: path[0..depth-1] are the positions it passed, the leaf's last.
// Until the first move those are exactly the ancestors that the parent
// links would give, known without a chain of dependent loads.
inline void UpdateHuffModelAlong(HuffModel& m, int symbol, const int16_t* path, int depth) {
  if (m.HuffFreq[kRoot] == kFreqLimit) {
    UpdateHuffModel(m, symbol);  // the rebuild gives a new tree
    return;
  }
  uint16_t* const freq = m.HuffFreq;
  for (int i = depth - 1; i >= 0; --i) {
    const int c = path[i];
    const uint16_t k = ++freq[c];
    if (k > freq[c + 1]) {
      const int l = MoveUp(m, c, k);
      CountUpFrom(m, m.HuffParent[l]);
      return;
    }
  }
  ++freq[kRoot];  // the root is never moved: the sentinel follows it
}

}  // namespace pressor::lzh
