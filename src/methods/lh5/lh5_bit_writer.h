// The -lh5- bit writer: packs codes most significant bit first into bytes and
// hands each byte to the coding frame as soon as it is full.
#pragma once

#include <cstdint>

#include "frame/coding_frame.h"

namespace pressor::lh5 {

// Invariants, between calls:
//  - pending_ holds the stream bits that have been written but do not yet
//    fill a byte: the low pendingBits_ bits of pending_, the oldest bit the
//    most significant of them. Bits above them are garbage and never read.
//  - pendingBits_ is 0..7: a byte leaves through PutDestByte in the call that
//    completes it, so a call whose bits exactly fill the byte writes it at
//    once, and the frame sees the bytes in stream order and at the same
//    moments as a byte-at-a-time writer would hand them over.
//  - pending_ never needs more than 7 + 16 = 23 valid bits, so 32 are ample.
//  - Flush() pads the pending bits with zeros to one last byte; with no bit
//    pending it writes nothing. The stream has no other end mark.
class Lh5BitWriter {
 public:
  explicit Lh5BitWriter(CodingFrame& frame) : frame_(frame) {}

  // Writes the top n bits (n = 0..16) of the 16-bit value x; the bits of x
  // below them are 0, as in the left-aligned codes of the code tables.
  void Lh5PutBitsLeft(unsigned n, uint16_t x) {
    pending_ = (pending_ << n) | (static_cast<uint32_t>(x) >> (16 - n));
    pendingBits_ += n;
    while (pendingBits_ >= 8) {
      pendingBits_ -= 8;
      frame_.PutDestByte(static_cast<uint8_t>(pending_ >> pendingBits_));
    }
  }

  // Writes the low n bits (n = 1..16) of v, most significant first.
  void Lh5PutBits(unsigned n, unsigned v) {
    Lh5PutBitsLeft(n, static_cast<uint16_t>(v << (16 - n)));
  }

  // Pads the last partial byte with zero bits and writes it.
  void Flush() { Lh5PutBits(7, 0); }

 private:
  CodingFrame& frame_;
  uint32_t pending_ = 0;
  unsigned pendingBits_ = 0;
};

}  // namespace pressor::lh5
