// The bit input of the LZ decoders (LZH and LH5): stream bits, most
// significant first, held left-aligned in one 64-bit word, and what is known
// about bits taken past the end of the input.
//
// BitReader is the state between codes. Its bytes come one at a time from
// GetSourceByte, so the source is read, and progress and cancels happen, at
// the points each decoder's own rule of when to fetch gives; that rule stays
// in the decoder. WordBitReader serves the stretches where every code can be
// had from the chunk the frame already holds: it refills a word at a time
// from the look-ahead and hands the state back to the BitReader, with the
// bytes the byte calls would not yet have fetched given back to the frame.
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

 private:
  friend class WordBitReader;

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

// A BitReader's bits while a decoder runs on the frame's look-ahead alone.
// Meant to be a local of the decoding loop, so that its state stays in
// registers. Made only while the frame's input is not exhausted and its
// look-ahead holds at least kLoadBytes bytes.
class WordBitReader {
 public:
  // A refill loads one word: it needs that many bytes of look-ahead.
  static constexpr int kLoadBytes = 8;
  // Valid bits after a refill, at least; a refill advances by whole bytes,
  // at most kLoadBytes - 1, so one byte of its word always stays in the
  // look-ahead.
  static constexpr int kBitsAfterRefill = 56;

  WordBitReader(const BitReader& reader, const CodingFrame& frame)
      : bits_(reader.bits_),
        count_(reader.count_),
        start_(frame.SourceAhead()),
        in_(start_),
        last_(start_ + (frame.SourceAheadCount() - kLoadBytes)) {}

  // True while a refill finds a whole word in the look-ahead.
  bool CanRefill() const { return in_ <= last_; }

  // Tops the valid bits up to kBitsAfterRefill or more. The bits below the
  // valid ones may then hold the start of the next stream bytes (only whole
  // bytes count as taken): the next load ORs the same bits into them.
  void Refill() {
    uint64_t word;
    std::memcpy(&word, in_, kLoadBytes);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    bits_ |= word >> count_;
    in_ += (63 - count_) >> 3;
    count_ |= kBitsAfterRefill;
  }

  uint64_t Bits() const { return bits_; }
  int Count() const { return count_; }
  uint32_t Peek(int n) const { return static_cast<uint32_t>(bits_ >> (64 - n)); }
  void Consume(int n) {
    bits_ <<= n;
    count_ -= n;
  }

  // Back to the byte calls: the bytes loaded are taken from the frame, the
  // last unusedBytes of them handed back (the byte calls would not have
  // fetched them yet) and their bits dropped.
  void Finish(BitReader& reader, CodingFrame& frame, int unusedBytes) const {
    frame.TakeSource(static_cast<int32_t>(in_ - start_));
    frame.ReturnSource(unusedBytes);
    const int count = count_ - 8 * unusedBytes;
    reader.bits_ = count == 0 ? 0 : bits_ & (~uint64_t{0} << (64 - count));
    reader.count_ = count;
  }

 private:
  uint64_t bits_;
  int count_;
  const uint8_t* const start_;
  const uint8_t* in_;
  const uint8_t* const last_;
};

}  // namespace pressor
