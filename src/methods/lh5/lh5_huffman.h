// The writing half of the -lh5- bitstream: length-limited canonical Huffman
// codes built from the frequencies of one block, and the block output (size,
// the three code tables, the codes).
//
// Lh5CodeBuilder builds a code for one alphabet: a heap-driven Huffman tree,
// its depths capped at 16 bits, lengths handed out in the order in which the
// leaves left the heap, then left-aligned canonical codes. Lh5BlockWriter
// queues the codes of a block with their frequencies and writes the block
// when the queue is full or the input has ended. Both are parts of the
// encoder's per-run object; nothing here is shared between runs.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

#include "methods/lh5/lh5_bit_writer.h"
#include "methods/lh5/lh5_constants.h"

namespace pressor::lh5 {

// Frequency arrays need room for the sums of the inner nodes: 2n - 1 entries.
inline constexpr int kSymbolFreqSize = 2 * kSymbolCount;          // 1020
inline constexpr int kPositionFreqSize = 2 * kPositionCount;      // 28
inline constexpr int kLengthCodeFreqSize = 2 * kLengthCodeCount;  // 38

class Lh5CodeBuilder {
 public:
  // Builds the code of an alphabet of n symbols (kSymbolCount,
  // kLengthCodeCount or kPositionCount) from freq[0..n-1]; freq[n..2n-2]
  // receive the sums of the inner nodes. Returns the root: a node number of n
  // or more, or, when fewer than two symbols occur, the one symbol that does
  // (0 when none does); all lengths are then 0 and codes[root] is 0.
  unsigned BuildHuffmanCode(unsigned n, uint16_t* freq, uint8_t* lengths, uint16_t* codes);

 private:
  void SiftDown(unsigned i);
  void TallyDepths(unsigned node);
  void FitLengths(unsigned root, uint8_t* lengths);
  void AssignCodes(unsigned n, const uint8_t* lengths, uint16_t* codes);

  // Children of inner node k (k >= n) of the tree under construction.
  uint16_t TreeLeft[kTreeNodeLimit];
  uint16_t TreeRight[kTreeNodeLimit];
  // Min-heap of symbols and inner nodes ordered by freq, used from entry 1.
  uint16_t heap_[kSymbolCount + 1];
  unsigned heapSize_ = 0;
  // Leaves in the order they left the heap, least frequent first.
  uint16_t extractionOrder_[kSymbolCount];
  unsigned extracted_ = 0;
  // Number of leaves per code length; lengths of 16 and more count at 16.
  unsigned lenCount_[kMaxCodeLength + 1];
  unsigned TreeDepth = 0;  // depth during TallyDepths, 0 otherwise
  unsigned n_ = 0;
  const uint16_t* freq_ = nullptr;
};

class Lh5BlockWriter {
 public:
  explicit Lh5BlockWriter(CodingFrame& frame) : bits_(frame) {}

  // Queues one code in stream order: symbol 0..255 is a literal, 256..509 a
  // match of symbol - 253 bytes whose distance minus 1 is position (0..8191).
  void QueueLh5Code(unsigned symbol, unsigned position) {
    assert(symbol < static_cast<unsigned>(kSymbolCount) && position < lh5::kDictSize);
    QueueMask >>= 1;
    if (QueueMask == 0) {
      QueueMask = 0x80;
      if (QueuePos >= kQueueSendPoint) {
        SendLh5Block();
        QueuePos = 0;
      }
      QueueFlagPos = QueuePos;
      CodeQueue[QueuePos++] = 0;
    }
    CodeQueue[QueuePos++] = static_cast<uint8_t>(symbol);
    ++SymbolFreq[symbol];
    if (symbol >= kLiteralCount) {
      CodeQueue[QueueFlagPos] |= static_cast<uint8_t>(QueueMask);
      CodeQueue[QueuePos] = static_cast<uint8_t>(position >> 8);
      CodeQueue[QueuePos + 1] = static_cast<uint8_t>(position);
      QueuePos += 2;
      ++PositionFreq[std::bit_width(position)];
    }
  }

  // Writes the queued codes as one block and clears the frequencies.
  void SendLh5Block();

  // After the last block: pads the last byte.
  void Flush() { bits_.Flush(); }

 private:
  // A group of eight codes takes at most 1 + 8 * 3 bytes; a new group starts
  // only below this point, so the queue never passes kQueueSize bytes.
  static constexpr unsigned kQueueSize = 16384;
  static constexpr unsigned kQueueSendPoint = kQueueSize - 24;
  static_assert((kQueueSendPoint - 1) + 1 + 8 * 3 <= kQueueSize);

  static constexpr unsigned kNoSkipPoint = ~0u;

  void TallyLengthCodes();
  // skipPoint: after that many lengths comes the 2-bit count of zero lengths.
  void WriteSmallLengths(unsigned n, unsigned countBits, unsigned skipPoint);
  void WriteSymbolLengths();
  void SendLengthCode(unsigned c) { bits_.Lh5PutBitsLeft(SmallLen[c], SmallCode[c]); }
  void Lh5EmitSymbol(unsigned c) { bits_.Lh5PutBitsLeft(SymbolLen[c], SymbolCode[c]); }
  void Lh5EmitPosition(unsigned p) {
    const unsigned c = static_cast<unsigned>(std::bit_width(p));
    bits_.Lh5PutBitsLeft(SmallLen[c], SmallCode[c]);
    if (c > 1) bits_.Lh5PutBits(c - 1, p);
  }

  Lh5BitWriter bits_;
  Lh5CodeBuilder builder_;

  // Codes in groups of eight: a flag byte (bit 0x80 first, 1 = match), then
  // per code the literal byte, or length - 3 and the position's high and
  // low byte.
  uint8_t CodeQueue[kQueueSize]{};
  unsigned QueuePos = 0;
  unsigned QueueMask = 0;  // flag bit of the next code; 0 opens a new group
  unsigned QueueFlagPos = 0;

  uint16_t SymbolFreq[kSymbolFreqSize]{};
  uint16_t PositionFreq[kPositionFreqSize]{};
  uint16_t LengthCodeFreq[kLengthCodeFreqSize]{};

  // Lengths and left-aligned codes. SmallLen/SmallCode hold the length-code
  // code of a block first, then its position code.
  uint8_t SymbolLen[kSymbolCount]{};
  uint16_t SymbolCode[kSymbolCount]{};
  uint8_t SmallLen[kMaxSmallCount]{};
  uint16_t SmallCode[kMaxSmallCount]{};
};

}  // namespace pressor::lh5
