// Code construction and block output of the -lh5- encoder. The tie rules of
// the heap, the depth cap and the order in which lengths are handed out fix
// the output byte for byte, so they follow the classic -lh5- encoder exactly.
#include "methods/lh5/lh5_huffman.h"

#include <cassert>

namespace pressor::lh5 {

unsigned Lh5CodeBuilder::BuildHuffmanCode(unsigned n, uint16_t* freq, uint8_t* lengths,
                                          uint16_t* codes) {
  assert(n <= static_cast<unsigned>(kSymbolCount));
  n_ = n;
  freq_ = freq;
  unsigned avail = n;
  heapSize_ = 0;
  heap_[1] = 0;
  for (unsigned i = 0; i < n; ++i) {
    lengths[i] = 0;
    if (freq[i] != 0) heap_[++heapSize_] = static_cast<uint16_t>(i);
  }
  if (heapSize_ < 2) {
    codes[heap_[1]] = 0;
    return heap_[1];
  }
  for (unsigned i = heapSize_ / 2; i >= 1; --i) SiftDown(i);

  extracted_ = 0;
  unsigned k;
  do {
    const unsigned i = heap_[1];
    if (i < n) extractionOrder_[extracted_++] = static_cast<uint16_t>(i);
    heap_[1] = heap_[heapSize_--];
    SiftDown(1);
    const unsigned j = heap_[1];
    if (j < n) extractionOrder_[extracted_++] = static_cast<uint16_t>(j);
    k = avail++;
    freq[k] = static_cast<uint16_t>(freq[i] + freq[j]);
    heap_[1] = static_cast<uint16_t>(k);  // k replaces j, which leaves the heap
    SiftDown(1);
    TreeLeft[k] = static_cast<uint16_t>(i);
    TreeRight[k] = static_cast<uint16_t>(j);
  } while (heapSize_ > 1);

  FitLengths(k, lengths);
  AssignCodes(n, lengths, codes);
  return k;
}

// Smallest freq at heap_[1]. On equal frequencies the left child wins, and an
// entry equal to its smaller child stays where it is.
void Lh5CodeBuilder::SiftDown(unsigned i) {
  const unsigned k = heap_[i];
  for (;;) {
    unsigned j = 2 * i;
    if (j > heapSize_) break;
    if (j < heapSize_ && freq_[heap_[j]] > freq_[heap_[j + 1]]) ++j;
    if (freq_[k] <= freq_[heap_[j]]) break;
    heap_[i] = heap_[j];
    i = j;
  }
  heap_[i] = static_cast<uint16_t>(k);
}

void Lh5CodeBuilder::TallyDepths(unsigned node) {
  if (node < n_) {
    ++lenCount_[TreeDepth < kMaxCodeLength ? TreeDepth : kMaxCodeLength];
  } else {
    ++TreeDepth;
    TallyDepths(TreeLeft[node]);
    TallyDepths(TreeRight[node]);
    --TreeDepth;
  }
}

// Counts the leaves per depth and, when leaves lie deeper than 16, moves
// leaves down from the longest lengths below 16 until the code is complete
// again within 16 bits. The leaves that left the heap first (the least
// frequent) get the longest codes.
void Lh5CodeBuilder::FitLengths(unsigned root, uint8_t* lengths) {
  for (unsigned& c : lenCount_) c = 0;
  TallyDepths(root);
  uint16_t cum = 0;
  for (unsigned L = 1; L <= kMaxCodeLength; ++L)
    cum = static_cast<uint16_t>(cum + (lenCount_[L] << (kMaxCodeLength - L)));
  if (cum != 0) {
    lenCount_[kMaxCodeLength] -= cum;
    for (unsigned t = cum; t > 0; --t) {
      for (unsigned L = kMaxCodeLength - 1; L >= 1; --L) {
        if (lenCount_[L] != 0) {
          --lenCount_[L];
          lenCount_[L + 1] += 2;
          break;
        }
      }
    }
  }
  unsigned next = 0;
  for (unsigned L = kMaxCodeLength; L >= 1; --L) {
    for (unsigned c = lenCount_[L]; c > 0; --c)
      lengths[extractionOrder_[next++]] = static_cast<uint8_t>(L);
  }
}

void Lh5CodeBuilder::AssignCodes(unsigned n, const uint8_t* lengths, uint16_t* codes) {
  uint16_t start[kMaxCodeLength + 1];
  uint16_t s = 0;
  for (unsigned L = 1; L <= kMaxCodeLength; ++L) {
    start[L] = s;
    s = static_cast<uint16_t>(s + (lenCount_[L] << (kMaxCodeLength - L)));
  }
  for (unsigned i = 0; i < n; ++i) {
    const unsigned L = lengths[i];
    if (L == 0) continue;
    codes[i] = start[L];
    start[L] = static_cast<uint16_t>(start[L] + (1u << (kMaxCodeLength - L)));
  }
}

// Counts the length codes that WriteSymbolLengths will send.
void Lh5BlockWriter::TallyLengthCodes() {
  for (int i = 0; i < kLengthCodeCount; ++i) LengthCodeFreq[i] = 0;
  unsigned n = kSymbolCount;
  while (n > 0 && SymbolLen[n - 1] == 0) --n;
  unsigned i = 0;
  while (i < n) {
    const unsigned k = SymbolLen[i++];
    if (k != 0) {
      ++LengthCodeFreq[k + kLengthCodeBias];
      continue;
    }
    unsigned count = 1;
    while (i < n && SymbolLen[i] == 0) {
      ++i;
      ++count;
    }
    if (count <= 2) {
      LengthCodeFreq[0] = static_cast<uint16_t>(LengthCodeFreq[0] + count);
    } else if (count <= 18) {
      ++LengthCodeFreq[kZeroRunShortCode];
    } else if (count == 19) {
      ++LengthCodeFreq[0];
      ++LengthCodeFreq[kZeroRunShortCode];
    } else {
      ++LengthCodeFreq[kZeroRunLongCode];
    }
  }
}

void Lh5BlockWriter::WriteSmallLengths(unsigned n, unsigned countBits, unsigned skipPoint) {
  while (n > 0 && SmallLen[n - 1] == 0) --n;
  bits_.Lh5PutBits(countBits, n);
  unsigned i = 0;
  while (i < n) {
    const unsigned k = SmallLen[i++];
    if (k < kSmallLengthEscape)
      bits_.Lh5PutBits(kSmallLengthBits, k);
    else
      bits_.Lh5PutBits(k - 3, 0xFFFE);  // k - 4 one-bits and a zero-bit
    if (i == skipPoint) {
      // The scan may pass n; it stops at 6, as the reader expects.
      while (i < 6 && SmallLen[i] == 0) ++i;
      bits_.Lh5PutBits(kLengthCodeSkipBits, i - kLengthCodeSkipPoint);
    }
  }
}

void Lh5BlockWriter::WriteSymbolLengths() {
  unsigned n = kSymbolCount;
  while (n > 0 && SymbolLen[n - 1] == 0) --n;
  bits_.Lh5PutBits(kSymbolCountBits, n);
  unsigned i = 0;
  while (i < n) {
    const unsigned k = SymbolLen[i++];
    if (k != 0) {
      SendLengthCode(k + kLengthCodeBias);
      continue;
    }
    unsigned count = 1;
    while (i < n && SymbolLen[i] == 0) {
      ++i;
      ++count;
    }
    if (count <= 2) {
      for (unsigned t = 0; t < count; ++t) SendLengthCode(0);
    } else if (count <= 18) {
      SendLengthCode(kZeroRunShortCode);
      bits_.Lh5PutBits(kZeroRunShortBits, count - kZeroRunShortBase);
    } else if (count == 19) {
      SendLengthCode(0);
      SendLengthCode(kZeroRunShortCode);
      bits_.Lh5PutBits(kZeroRunShortBits, 15);
    } else {
      SendLengthCode(kZeroRunLongCode);
      bits_.Lh5PutBits(kZeroRunLongBits, count - kZeroRunLongBase);
    }
  }
}

void Lh5BlockWriter::SendLh5Block() {
  const unsigned root = builder_.BuildHuffmanCode(kSymbolCount, SymbolFreq, SymbolLen, SymbolCode);
  // The number of codes in the block: the root's sum, or the count of the one
  // symbol that occurs.
  const unsigned size = SymbolFreq[root];
  bits_.Lh5PutBits(kBlockSizeBits, size);

  if (root >= static_cast<unsigned>(kSymbolCount)) {
    TallyLengthCodes();
    const unsigned r =
        builder_.BuildHuffmanCode(kLengthCodeCount, LengthCodeFreq, SmallLen, SmallCode);
    if (r >= static_cast<unsigned>(kLengthCodeCount)) {
      WriteSmallLengths(kLengthCodeCount, kLengthCodeCountBits, kLengthCodeSkipPoint);
    } else {
      bits_.Lh5PutBits(kLengthCodeCountBits, 0);
      bits_.Lh5PutBits(kLengthCodeCountBits, r);
    }
    WriteSymbolLengths();
  } else {
    // One distinct symbol: every code of the block takes no bits.
    bits_.Lh5PutBits(kLengthCodeCountBits, 0);
    bits_.Lh5PutBits(kLengthCodeCountBits, 0);
    bits_.Lh5PutBits(kSymbolCountBits, 0);
    bits_.Lh5PutBits(kSymbolCountBits, root);
  }

  const unsigned r = builder_.BuildHuffmanCode(kPositionCount, PositionFreq, SmallLen, SmallCode);
  if (r >= static_cast<unsigned>(kPositionCount)) {
    WriteSmallLengths(kPositionCount, kPositionCountBits, kNoSkipPoint);
  } else {
    bits_.Lh5PutBits(kPositionCountBits, 0);
    bits_.Lh5PutBits(kPositionCountBits, r);  // 0 when the block has no match
  }

  unsigned q = 0;
  unsigned flags = 0;
  for (unsigned i = 0; i < size; ++i) {
    if (i % 8 == 0)
      flags = CodeQueue[q++];
    else
      flags = (flags << 1) & 0xFF;
    if (flags & 0x80) {
      Lh5EmitSymbol(CodeQueue[q] + kLiteralCount);
      const unsigned p = (static_cast<unsigned>(CodeQueue[q + 1]) << 8) | CodeQueue[q + 2];
      q += 3;
      Lh5EmitPosition(p);
    } else {
      Lh5EmitSymbol(CodeQueue[q++]);
    }
  }

  for (int i = 0; i < kSymbolCount; ++i) SymbolFreq[i] = 0;
  for (int i = 0; i < kPositionCount; ++i) PositionFreq[i] = 0;
}

}  // namespace pressor::lh5
