// The LZH decoder: adaptive Huffman symbols, one tree step per bit, and
// matches copied byte by byte from a 4096-byte window that starts as spaces.
// The stream has no size field and no end code: decoding goes on until the
// expected number of bytes exists. A last match that runs past
// them goes to the frame, whose output limit decides (the entry fails, or the
// output is cut there); a stream that would need bits past the end of its
// input ends the run through CodingFrame::InputOverrun.
#include <algorithm>
#include <cstring>
#include <memory>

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

// Everything one decoding run needs besides the bit buffer.
struct LzhDecoderState {
  HuffModel model;
  WindowByte RingBuf[kWindowSize];
};

// Bit input, most significant bit first.
//
// InBitBuf holds InBitCount (0..16) valid bits left-aligned at bit 31; the
// bits below them are always zero, so a new byte is merged with OR. A step
// (one bit of a symbol, ReadCodeByte, ReadCodeBits) first fetches exactly
// one byte when 8 or fewer bits are valid, so the source is never read more
// than one byte ahead of the bits in use.
//
// Once the frame reports SourceExhausted (end of input, or a cancelled
// refill) no more bytes are asked for and zero bytes are merged instead.
// pastEndBits counts those bits, the byte whose fetch met the end included;
// they are the lowest pastEndBits of the valid ones. A step that has taken
// any of them (pastEndBits > InBitCount) has used bits that are not data: it
// is caught at the next fetch past the end, at most 8 bits later, and once
// more when the run ends (InputWithinSource).
class LzhBitInput {
 public:
  explicit LzhBitInput(CodingFrame& frame) : frame_(frame) {}

  // One bit of a symbol code.
  unsigned TakeSymbolBit() {
    if (InBitCount <= 8) Fetch();
    const unsigned bit = InBitBuf >> 31;
    InBitBuf <<= 1;
    --InBitCount;
    return bit;
  }

  unsigned ReadCodeByte() {
    if (InBitCount <= 8) Fetch();
    const unsigned value = InBitBuf >> 24;
    InBitBuf <<= 8;
    InBitCount -= 8;
    return value;
  }

  // The next n bits, n = 0..6.
  unsigned ReadCodeBits(int n) {
    if (InBitCount <= 8) Fetch();
    if (n == 0) return 0;
    const unsigned value = InBitBuf >> (32 - n);
    InBitBuf <<= n;
    InBitCount -= n;
    return value;
  }

  void InputWithinSource() const {
    const int pastEnd = pastEndBits == 0 && frame_.SourceExhausted() ? 8 : pastEndBits;
    if (pastEnd > InBitCount) CodingFrame::InputOverrun();
  }

 private:
  void Merge(uint8_t b) {
    InBitBuf |= static_cast<uint32_t>(b) << (24 - InBitCount);
    InBitCount += 8;
  }

  void Fetch() {
    if (frame_.SourceExhausted()) [[unlikely]]
      return FetchPastEnd();
    Merge(frame_.GetSourceByte());  // 0 when it meets the end
  }

  // Out of line: inlined, it costs the symbol loop 2% more instructions.
  [[gnu::noinline]] void FetchPastEnd() {
    if (pastEndBits == 0) pastEndBits = 8;  // the fetch that met the end
    if (pastEndBits > InBitCount) CodingFrame::InputOverrun();
    pastEndBits += 8;
    Merge(0);
  }

  CodingFrame& frame_;
  uint32_t InBitBuf = 0;
  int InBitCount = 0;
  int pastEndBits = 0;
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

}  // namespace

void LzhDecode(CodingFrame& frame, int32_t destSize) {
  if (destSize == 0) return;
  const auto state = std::make_unique<LzhDecoderState>();
  InitHuffModel(state->model);
  WindowByte* const ring = state->RingBuf;
  // The whole window starts as spaces, also the 60 positions from
  // kFirstWritePos on that the encoder never refers to: a stream that reads
  // them before writing them decodes as other LZH decoders decode it.
  std::memset(ring, ' ', kWindowSize);

  LzhBitInput in(frame);
  unsigned r = kFirstWritePos;
  // 64 bits: a match that starts just below the limit may run past it.
  int64_t count = 0;
  while (count < destSize) {
    const int symbol = DecodeSymbol(state->model, in);
    if (symbol < 256) {
      frame.PutDestByte(static_cast<uint8_t>(symbol));
      ring[r] = static_cast<WindowByte>(symbol);
      r = (r + 1) & kWindowMask;
      ++count;
    } else {
      const unsigned position = static_cast<unsigned>(DecodePosition(in));
      unsigned from = (r - position - 1) & kWindowMask;
      const int length = symbol - kMatchSymbolBase;
      r = CopyInRing<kWindowSize>(frame, ring, from, r, static_cast<unsigned>(length));
      count += length;
    }
  }
  in.InputWithinSource();
}

}  // namespace pressor
