// The LZH encoder: at every position the longest earlier string (up to 60
// bytes, at most 4036 back) is found in the match tree; matches of 3 or more
// are sent as a length symbol and a position, anything shorter as a literal.
// The look-ahead of 60 bytes sits at r, and the byte at s = r - 4036 is
// replaced as each new byte comes in. Every position enters the tree; the
// ones inside a match go in without a search for their own match.
#include <cstring>
#include <memory>

#include "frame/coding_frame.h"
#include "methods/rle_lzh/lzh.h"
#include "methods/rle_lzh/lzh_match_tree.h"
#include "methods/rle_lzh/lzh_model.h"
#include "methods/rle_lzh/lzh_pos_code.h"

namespace pressor {

namespace {

using namespace lzh;

struct LzhEncoderState {
  HuffModel model;
  HuffCodes codes;
  MatchTree tree;
};

// Bit output, most significant bit first.
//
// OutBitBuf holds OutBitCount pending bits left-aligned at bit 31, zeros
// below them; between calls OutBitCount is 0..7. Every whole byte is written
// as soon as it is complete, so bytes reach the frame exactly when a 16-bit
// buffer would hand them over. FlushCode writes the last partial byte padded
// with zero bits.
class LzhBitOutput {
 public:
  explicit LzhBitOutput(CodingFrame& frame) : frame_(frame) {}

  // The top length (1..16) bits of code.
  void PutCode(int length, uint16_t code) {
    OutBitBuf |= (static_cast<uint32_t>(code) << 16) >> OutBitCount;
    OutBitCount += length;
    while (OutBitCount >= 8) {
      frame_.PutDestByte(static_cast<uint8_t>(OutBitBuf >> 24));
      OutBitBuf <<= 8;
      OutBitCount -= 8;
    }
  }

  void FlushCode() {
    if (OutBitCount != 0) frame_.PutDestByte(static_cast<uint8_t>(OutBitBuf >> 24));
  }

 private:
  CodingFrame& frame_;
  uint32_t OutBitBuf = 0;
  int OutBitCount = 0;
};

// Sends the current code of symbol, then counts it in the model. Codes
// longer than 16 bits go out in two parts.
inline void EncodeSymbol(HuffModel& model, HuffCodes& codes, LzhBitOutput& out, int symbol) {
  const int leaf = model.HuffParent[symbol + kTreeSize];
  const uint32_t code = codes.Bits[leaf];
  const int length = codes.Length[leaf];
  if (length > 16) {
    out.PutCode(16, static_cast<uint16_t>(code >> 16));
    out.PutCode(length - 16, static_cast<uint16_t>(code));
  } else {
    out.PutCode(length, static_cast<uint16_t>(code >> 16));
  }
  UpdateHuffModel(model, codes, symbol);
}

inline void EncodePosition(LzhBitOutput& out, int position) {
  const int upper = position >> 6;
  out.PutCode(PosCodeLen[upper], static_cast<uint16_t>(PosCode[upper] << 8));
  out.PutCode(6, static_cast<uint16_t>((position & 0x3F) << 10));
}

}  // namespace

void LzhEncode(CodingFrame& frame) {
  const auto state = std::make_unique<LzhEncoderState>();
  HuffModel& model = state->model;
  HuffCodes& codes = state->codes;
  MatchTree& tree = state->tree;
  InitHuffModel(model);
  CodeAllPositions(model, codes);
  tree.InitMatchTree();
  uint8_t* const ring = tree.RingBuf;
  // Bytes never written (the look-ahead behind short data, the mirror before
  // its first write) are compared like any other and must be 0.
  std::memset(ring, ' ', kFirstWritePos);
  std::memset(ring + kFirstWritePos, 0, sizeof tree.RingBuf - kFirstWritePos);

  int len = 0;
  while (len < kMaxMatch) {
    const uint8_t c = frame.GetSourceByte();
    if (frame.SourceExhausted()) break;
    ring[kFirstWritePos + len++] = c;
  }
  if (len == 0) return;

  LzhBitOutput out(frame);
  int s = 0;
  int r = kFirstWritePos;
  for (int i = 1; i <= kMaxMatch; ++i) tree.AddString(r - i);
  tree.InsertString(r);
  do {
    if (tree.MatchLength > len) tree.MatchLength = len;
    if (tree.MatchLength <= kThreshold) {
      tree.MatchLength = 1;
      EncodeSymbol(model, codes, out, ring[r]);
    } else {
      EncodeSymbol(model, codes, out, tree.MatchLength + kMatchSymbolBase);
      EncodePosition(out, tree.MatchPosition);
    }
    const int last = tree.MatchLength;
    // The string the match was found at: each later position of the match
    // shares the rest of it with the string as far on from there.
    const int from = (r - tree.MatchPosition - 1) & kWindowMask;
    int i = 0;
    for (; i < last; ++i) {
      const uint8_t c = frame.GetSourceByte();
      if (frame.SourceExhausted()) break;
      tree.RemoveString(s);
      ring[s] = c;
      if (s < kMaxMatch - 1) ring[s + kWindowSize] = c;
      s = (s + 1) & kWindowMask;
      r = (r + 1) & kWindowMask;
      if (i + 1 < last) {
        const int near = (from + i + 1) & kWindowMask;
        const int known = last - (i + 1);
        if (known >= 3 && tree.MatchParent[near] != MatchTree::NoNode)
          tree.AddStringNear(r, near, known);
        else
          tree.AddString(r);
      } else {
        tree.InsertString(r);
      }
    }
    // The data has ended: the rest of the step only moves over the look-ahead.
    for (; i < last; ++i) {
      tree.RemoveString(s);
      s = (s + 1) & kWindowMask;
      r = (r + 1) & kWindowMask;
      if (--len > 0) {
        if (i + 1 < last)
          tree.AddString(r);
        else
          tree.InsertString(r);
      }
    }
  } while (len > 0);
  out.FlushCode();
}

}  // namespace pressor
