// The bit input of the LZ decoders (LZH and LH5): stream bits, most
// significant first, held left-aligned in one 64-bit word, and what is known
// about bits taken past the end of the input.
//
// BitReader is the state between codes. Its bytes come one at a time from
// GetSourceByte, so the source is read, and progress and cancels happen, at
// the points each decoder's own rule of when to fetch gives; that rule stays
// in the decoder. RefillWord serves the stretches where every code can be
// had from the chunk the frame already holds: it refills a word at a time
// from the look-ahead, and EndWords hands the state back to the BitReader,
// with the bytes the byte calls would not yet have fetched given back to the
// frame. In those stretches the bits, their count and the position in the
// look-ahead are the decoding loop's own locals: held in an object, GCC
// allocates the LH5 loop's registers worse (4% more instructions).
//
// Past the end of the input (the frame reports SourceExhausted: the end, or
// a cancelled refill) zero bytes flow in, so that a decoder can still look
// ahead; no more bytes are asked for, even if the frame still holds some.
// Those zero bits, the byte whose fetch met the end included, are counted:
// they are the lowest of the valid ones, and a decoder that took any of them
// has used bits that are not data. That is caught at the next fetch past the
// end (at most 8 bits later) and once more by CheckWithinSource when the run
// ends; either raises CodingFrame::InputOverrun.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "frame/coding_frame.h"

namespace pressor {

class BitReader {
 public:
  explicit BitReader(CodingFrame& frame) : frame_(frame) {}

  // The valid bits, left-aligned: the next stream bit is bit 63, and the
  // bits below the valid ones are 0.
  uint64_t Bits() const { return bits_; }
  int Count() const { return count_; }

  // The next n bits, n 1..32, without consuming them.
  uint32_t Peek(int n) const { return static_cast<uint32_t>(bits_ >> (64 - n)); }
  // Drops n bits, n 0..Count() (or one more: see the LH5 decoder's lengths).
  void Consume(int n) {
    bits_ <<= n;
    count_ -= n;
  }

  // Appends the next source byte below the valid bits (Count() <= 56), or
  // a zero byte past the end of the input.
  void FetchByte() {
    if (frame_.SourceExhausted()) [[unlikely]]
      return FetchPastEnd();
    Merge(frame_.GetSourceByte());  // 0 when it meets the end
  }

  // Raises CodingFrame::InputOverrun when the bits consumed so far reach
  // past the end of the input. Called when a run ends.
  void CheckWithinSource() const {
    const int pastEnd = pastEndBits_ == 0 && frame_.SourceExhausted() ? 8 : pastEndBits_;
    if (pastEnd > count_) CodingFrame::InputOverrun();
  }

  // Back from a stretch of word refills that took the look-ahead from start
  // up to in, with bits and count: those bytes are taken from the frame, the
  // last unusedBytes of them handed back (the byte calls would not have
  // fetched them yet) and their bits dropped.
  void EndWords(const uint8_t* start, const uint8_t* in, uint64_t bits, int count, int unusedBytes);

 private:
  void Merge(uint8_t b) {
    bits_ |= static_cast<uint64_t>(b) << (56 - count_);
    count_ += 8;
  }

  // Out of line: inlined, it costs the LZH symbol loop 2% more instructions.
  [[gnu::noinline]] void FetchPastEnd() {
    if (pastEndBits_ == 0) pastEndBits_ = 8;  // the fetch that met the end
    if (pastEndBits_ > count_) CodingFrame::InputOverrun();
    pastEndBits_ += 8;
    Merge(0);
  }

  CodingFrame& frame_;
  uint64_t bits_ = 0;
  int count_ = 0;
  int pastEndBits_ = 0;  // zero bits merged past the end of the input
};

// Word refills from the frame's look-ahead, for a stretch begun while the
// frame's input is not exhausted and its look-ahead holds at least
// kLoadBytes bytes (SourceAheadCount), with the reader's Bits() and Count().
struct WordRefill {
  // A refill loads one word: it needs that many bytes of look-ahead.
  static constexpr int kLoadBytes = 8;
  // Valid bits after a refill, at least. A refill advances by whole bytes,
  // at most kLoadBytes - 1, so one byte of its word always stays in the
  // look-ahead.
  static constexpr int kBitsAfterRefill = 56;
};

// Tops bits (count valid, left-aligned) up to WordRefill::kBitsAfterRefill
// or more from the look-ahead at in, which holds a whole word. The bits
// below the valid ones may then hold the start of the next stream bytes
// (only whole bytes count as taken): the next load ORs the same bits into
// them.
inline void RefillWord(const uint8_t*& in, uint64_t& bits, int& count) {
  uint64_t word;
  std::memcpy(&word, in, WordRefill::kLoadBytes);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  bits |= word >> count;
  in += (63 - count) >> 3;
  count |= WordRefill::kBitsAfterRefill;
}

inline void BitReader::EndWords(const uint8_t* start, const uint8_t* in, uint64_t bits, int count,
                                int unusedBytes) {
  frame_.TakeSource(static_cast<int32_t>(in - start));
  frame_.ReturnSource(unusedBytes);
  count -= 8 * unusedBytes;
  bits_ = count == 0 ? 0 : bits & (~uint64_t{0} << (64 - count));
  count_ = count;
}

}  // namespace pressor
