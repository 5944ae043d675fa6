// The LZH decoder: adaptive Huffman symbols, one tree step per bit, and
// matches copied from a 4096-byte window that starts as spaces.
// The stream has no size field and no end code: decoding goes on until the
// expected number of bytes exists. A last match that runs past
// them goes to the frame, whose output limit decides (the entry fails, or the
// output is cut there); a stream that would need bits past the end of its
// input ends the run through CodingFrame::InputOverrun.
#include <cstdint>
#include <cstring>
#include <memory>

#include "frame/bit_reader.h"
#include "frame/coding_frame.h"
#include "frame/ring_copy.h"
#include "methods/rle_lzh/lzh.h"
#include "methods/rle_lzh/lzh_model.h"
#include "methods/rle_lzh/lzh_pos_code.h"

namespace pressor {

namespace {

using namespace lzh;

// A byte of the window. A store through uint8_t may change any object, so
// after every window store the compiler would reload the bit buffer and the
// frame's output pointer from memory; a byte type of its own cannot alias
// them, and the loops keep them in registers.
enum class WindowByte : uint8_t {};

// Everything one decoding run needs besides the bit input.
// The ring is twice the window's size: a slot is read at most kWindowSize
// after it was written, so the fast copies may store a few bytes past a
// match's end into slots that no later match reads before they are written.
constexpr unsigned kRingSize = 2 * kWindowSize;
constexpr unsigned kRingMask = kRingSize - 1;

struct LzhDecoderState {
  HuffModel model;
  WindowByte RingBuf[kRingSize];
};

// Bit input, most significant bit first, on the frame's bit reader.
//
// InBitBuf holds InBitCount (0..16) valid bits left-aligned at bit 63. A
// step (one bit of a symbol, ReadCodeByte, ReadCodeBits) first fetches
// exactly one byte when 8 or fewer bits are valid, so the source is never
// read more than one byte ahead of the bits in use. Past the end of the
// input zero bytes come in; a step that took bits of them is caught by the
// reader (BitReader).
class LzhBitInput {
 public:
  explicit LzhBitInput(CodingFrame& frame) : reader_(frame) {}

  uint64_t InBitBuf() const { return reader_.Bits(); }
  int InBitCount() const { return reader_.Count(); }

  // One bit of a symbol code.
  unsigned TakeSymbolBit() {
    FetchForStep();
    const auto bit = static_cast<unsigned>(InBitBuf() >> 63);
    reader_.Consume(1);
    return bit;
  }

  unsigned ReadCodeByte() {
    FetchForStep();
    const unsigned value = reader_.Peek(8);
    reader_.Consume(8);
    return value;
  }

  // The next n bits, n = 0..6.
  unsigned ReadCodeBits(int n) {
    FetchForStep();
    if (n == 0) return 0;
    const unsigned value = reader_.Peek(n);
    reader_.Consume(n);
    return value;
  }

  // For DecodeInRoom, which takes the bits a word at a time and hands them back.
  BitReader& Reader() { return reader_; }

  void InputWithinSource() const { reader_.CheckWithinSource(); }

 private:
  void FetchForStep() {
    if (InBitCount() <= 8) reader_.FetchByte();
  }

  BitReader reader_;
};

// A symbol 0..313: walks from the root's children to a leaf, one bit per
// level, then counts the symbol in the model.
inline int DecodeSymbol(HuffModel& model, LzhBitInput& in) {
  const int16_t* const son = model.HuffSon;
  // The positions passed on the way down, for the count on the way up. A
  // walk passes each position at most once.
  int16_t path[kTreeSize];
  int depth = 0;
  unsigned c = static_cast<unsigned>(son[kRoot]);
  while (c < static_cast<unsigned>(kTreeSize)) {
    const unsigned p = c + in.TakeSymbolBit();
    path[depth++] = static_cast<int16_t>(p);
    c = static_cast<unsigned>(son[p]);
  }
  const int symbol = static_cast<int>(c) - kTreeSize;
  UpdateHuffModelAlong(model, symbol, path, depth);
  return symbol;
}

// A match position 0..4095: the prefix code of its upper 6 bits, read as one
// byte and completed with as many bits as that byte's code leaves out, then
// the lower 6 bits.
inline int DecodePosition(LzhBitInput& in) {
  const unsigned j = in.ReadCodeByte();
  const unsigned upper = PosDecode[j];
  const int n = PosDecodeLen[j] - 2;
  const unsigned low = ((j << n) | in.ReadCodeBits(n)) & 0x3F;
  return static_cast<int>(upper * 64 + low);
}

// Decodes codes for as long as every code can be had from the frame's
// look-ahead and stored within its output room: then no code can meet a
// refill, a block write or the output limit, and the bit buffer can be
// filled a word at a time. On return the bit buffer and the frame's input
// position are again exactly those of the byte calls.
//
// A code takes at most 21 + 8 + 6 bits: the model is a Huffman tree of
// frequencies that sum to at most kFreqLimit, and a leaf at depth d needs a
// sum of at least Fibonacci(d + 2) (Fibonacci(24) = 46368 > 0x8000).
void DecodeInRoom(CodingFrame& frame, LzhDecoderState& state, LzhBitInput& input, unsigned& rRef,
                  int64_t& countRef, int32_t destSize) {
  static_assert(21 + 8 + 6 <= WordRefill::kBitsAfterRefill);
  // A code stores at most kMaxMatch bytes in the room (and the word copies'
  // overrun into the frame's slack behind it).
  constexpr int kCodeRoom = kMaxMatch;
  if (frame.SourceExhausted()) return;
  const int32_t ahead = frame.SourceAheadCount();
  const int32_t room = frame.DestRoom();
  if (ahead < WordRefill::kLoadBytes || room < kCodeRoom) return;

  const uint8_t* const inStart = frame.SourceAhead();
  const uint8_t* in = inStart;
  const uint8_t* const inLast = inStart + (ahead - WordRefill::kLoadBytes);
  CodingFrame::OutByte* const outStart = frame.DestCursor();
  CodingFrame::OutByte* out = outStart;
  // No code starts past outLast; within the loop the bytes produced are the
  // bytes stored.
  CodingFrame::OutByte* const outLast = outStart + (room - kCodeRoom);
  CodingFrame::OutByte* const codeEnd =
      destSize - countRef <= room - kCodeRoom ? outStart + (destSize - countRef) : outLast + 1;
  HuffModel& model = state.model;
  WindowByte* const ring = state.RingBuf;
  uint64_t bits = input.Reader().Bits();
  int valid = input.Reader().Count();
  unsigned r = rRef;
  int lastStep = -1;  // bits of the last step of the byte calls; -1: no code yet

  while (out < codeEnd && in <= inLast) {
    RefillWord(in, bits, valid);

    const int16_t* const son = model.HuffSon;
    int16_t path[kTreeSize];
    int depth = 0;
    unsigned c = static_cast<unsigned>(son[kRoot]);
    while (c < static_cast<unsigned>(kTreeSize)) {
      const unsigned p = c + static_cast<unsigned>(bits >> 63);
      bits <<= 1;
      path[depth++] = static_cast<int16_t>(p);
      c = static_cast<unsigned>(son[p]);
    }
    valid -= depth;
    const int symbol = static_cast<int>(c) - kTreeSize;
    UpdateHuffModelAlong(model, symbol, path, depth);
    if (symbol < 256) {
      ring[r] = static_cast<WindowByte>(symbol);
      r = (r + 1) & kRingMask;
      *out++ = static_cast<CodingFrame::OutByte>(symbol);
      lastStep = 1;
      continue;
    }

    const auto j = static_cast<unsigned>(bits >> 56);
    bits <<= 8;
    const int n = PosDecodeLen[j] - 2;
    unsigned low = j << n;
    if (n > 0) {
      low |= static_cast<unsigned>(bits >> (64 - n));
      bits <<= n;
    }
    valid -= 8 + n;
    lastStep = n;
    const unsigned d = PosDecode[j] * 64u + (low & 0x3F);
    const auto length = static_cast<unsigned>(symbol - kMatchSymbolBase);
    CopyMatchInRoom<kRingSize, true>(ring, (r - d - 1) & kRingMask, r, d + 1, length, out);
  }
  if (lastStep < 0) return;

  frame.SetDestCursor(out);
  countRef += out - outStart;
  rRef = r;
  // Back to the state of the byte calls: each step fetches when 8 or fewer
  // bits are valid, so after a last step of s bits that began with C bits
  // consumed they had fetched floor(C / 8) + 2 bytes; the bytes past those
  // go back to the frame.
  input.Reader().EndWords(inStart, in, bits, valid, (valid + lastStep + 7) / 8 - 2);
}

}  // namespace

void LzhDecode(CodingFrame& frame, int32_t destSize) {
  if (destSize == 0) return;
  const auto state = std::make_unique<LzhDecoderState>();
  InitHuffModel(state->model);
  WindowByte* const ring = state->RingBuf;
  // The whole window starts as spaces, also the 60 positions from
  // kFirstWritePos on that the encoder never refers to: a stream that reads
  // them before writing them decodes as other LZH decoders decode it.
  std::memset(ring, ' ', kRingSize);

  LzhBitInput in(frame);
  unsigned r = kFirstWritePos;
  // 64 bits: a match that starts just below the limit may run past it.
  int64_t count = 0;
  while (count < destSize) {
    DecodeInRoom(frame, *state, in, r, count, destSize);
    if (count >= destSize) break;
    // One code through the byte calls: the chunk or the output block ends.
    const int symbol = DecodeSymbol(state->model, in);
    if (symbol < 256) {
      frame.PutDestByte(static_cast<uint8_t>(symbol));
      ring[r] = static_cast<WindowByte>(symbol);
      r = (r + 1) & kRingMask;
      ++count;
    } else {
      const unsigned position = static_cast<unsigned>(DecodePosition(in));
      unsigned from = (r - position - 1) & kRingMask;
      const int length = symbol - kMatchSymbolBase;
      r = CopyInRing<kRingSize>(frame, ring, from, r, static_cast<unsigned>(length));
      count += length;
    }
  }
  in.InputWithinSource();
}

}  // namespace pressor
