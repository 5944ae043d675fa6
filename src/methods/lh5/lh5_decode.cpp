// The LH5 decoder: reads the -lh5- bitstream (LZ77 over an 8192-byte window,
// static canonical Huffman codes sent in front of every block) and produces
// expectedSize bytes. A last match that runs past them goes to the frame,
// whose output limit decides (the entry fails, or the output is cut there).
//
// The stream has no header, no end marker and no byte count: blocks follow
// each other until enough bytes are out. A stream that would need bits past
// the end of its input ends the run through CodingFrame::InputOverrun. Every table a block sends is
// checked for a complete code before it is used, so a decode never walks into a missing entry; a
// bad table raises ELZHBadDecodeTable.
//
// Speed: most codes are decoded in DecodeInRoom, which runs while a whole
// code fits in the frame's look-ahead and its output room: the bit buffer is
// filled a word at a time, literals and matches go straight into the output
// block, and matches of distance 8 or more (or 1) are copied a word at a
// time. Block headers and the codes at chunk and block ends go through the
// byte calls. A symbol is found with one lookup of the next 12 bits and a length
// code or position class with one lookup of the next 8 bits. A lookup entry
// packs the symbol with its code length, so consuming it is one shift. Codes
// longer than the lookup width continue in a small binary tree, one bit per
// step (rare by construction: such a code occurs at most once in 2^12 bits).
//
// All working storage of a run is one heap object owned by Lh5Decode, so
// runs on different threads never meet and a failure anywhere releases it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <pressor/frame/coding_errors.h>
#include "frame/bit_reader.h"
#include "frame/coding_frame.h"
#include "frame/ring_copy.h"
#include "methods/lh5/lh5.h"
#include "methods/lh5/lh5_constants.h"

namespace pressor {

namespace {

using namespace lh5;

// A lookup entry: bits 0..4 hold the symbol's code length, bits 5..14 the
// symbol, or a tree node number when the value is at or above the
// alphabet's size (then the length is 0). The length sits at the bottom so
// that consuming a code is a shift by the entry itself. A single-symbol
// table holds the symbol with length 0: it takes no bits.
constexpr int kEntryValueShift = 5;
constexpr uint16_t kEntryLengthMask = (1u << kEntryValueShift) - 1;
static_assert(kTreeNodeLimit <= (1 << (16 - kEntryValueShift)));
static_assert(kMaxCodeLength <= kEntryLengthMask);

constexpr uint16_t PackEntry(int symbol, int length) {
  return static_cast<uint16_t>((symbol << kEntryValueShift) | length);
}
constexpr int EntryValue(uint16_t e) {
  return e >> kEntryValueShift;
}
constexpr int EntryLength(uint16_t e) {
  return e & kEntryLengthMask;
}

// SmallLen: 5-bit length-code count (at most 31 lengths) plus the 2-bit skip
// can write index 30 at most; the position table writes at most index 14.
constexpr int kSmallLenEntries = 32;
static_assert(kSmallLenEntries >= (1 << kLengthCodeCountBits) &&
              kSmallLenEntries >= kMaxSmallCount);
// SymbolLen has one entry more than the alphabet: a 9-bit count can set the
// lengths of 511 entries, and a zero run may end exactly there.
constexpr int kSymbolLenEntries = kSymbolCount + 1;
static_assert(kSymbolLenEntries == (1 << kSymbolCountBits) - 1);

// A byte of the window. A store through uint8_t may change any object, so
// after every window store the compiler would reload the frame's output
// pointer (and the bit buffer) from memory; a byte type of its own cannot
// alias them, and the copy loop keeps them in registers.
enum class WindowByte : uint8_t {};

constexpr unsigned kRingSize = 2 * kDictSize;
constexpr unsigned kRingMask = kRingSize - 1;

// The working storage of one decoding run.
struct Lh5DecodeStorage {
  // The window ring, twice the window's size: a slot is read at most kDictSize
  // after it was written, so the fast copies may store a few bytes past a
  // match's end into slots that no later match reads before they are written.
  WindowByte Lh5Text[kRingSize];
  uint16_t SymbolTable[1 << kSymbolTableBits];
  uint16_t SmallTable[1 << kSmallTableBits];
  uint16_t TreeLeft[kTreeNodeLimit];
  uint16_t TreeRight[kTreeNodeLimit];
  uint8_t SymbolLen[kSymbolLenEntries];
  uint8_t SmallLen[kSmallLenEntries];
};

[[noreturn]] void BadTable() {
  throw ELZHBadDecodeTable();
}

// A match copy (distance 8192 reads the slot about to be written). A
// function of its own: inside the decoding loop the compiler keeps too many
// values live and spills the copy's own to the stack.
[[gnu::noinline]] unsigned CopyMatch(CodingFrame& frame, WindowByte* text, unsigned from,
                                     unsigned k, unsigned length) {
  return CopyInRing<kRingSize>(frame, text, from, k, length);
}

class Lh5Decoder {
 public:
  explicit Lh5Decoder(CodingFrame& frame)
      : frame_(frame), s_(std::make_unique<Lh5DecodeStorage>()), in_(frame) {}

  void Run(int32_t expectedSize);

 private:
  // Bit input, on the frame's bit reader (BitReader).
  //
  // After every consume 16 <= in_.Count() <= 23: the next 16 bits can
  // always be looked at (Peek16), and bytes are fetched only when a consume
  // would leave fewer than 16, one at a time. So after C bits consumed
  // exactly ceil((C + 16) / 8) bytes have been fetched, never more: the
  // source is read, and the progress event fires, at the same points as with
  // a 16-bit buffer and one spare byte. DecodeInRoom holds more bits while it
  // runs and restores this state when it returns. Past the end of the source
  // zero bits flow in, so that the next 16 bits can still be looked at.

  // Consumes n bits, n <= 17 (17 only for a damaged small length).
  // Consuming first and fetching after fetches the same bytes: the bit
  // beyond the valid ones that a damaged 17-bit length takes is the top bit
  // of the next byte, which the shift then drops.
  void Lh5FillBits(int n) {
    in_.Consume(n);
    while (in_.Count() < 16) in_.FetchByte();
  }

  uint32_t Peek16() const { return in_.Peek(16); }

  // Reads n bits, n 0..16; 0 reads nothing and returns 0.
  uint32_t Lh5ReadBits(int n) {
    const uint32_t v = n == 0 ? 0 : in_.Peek(n);
    Lh5FillBits(n);
    return v;
  }

  void BuildDecodeTable(int symbolCount, const uint8_t* lengths, int tableBits, uint16_t* table);
  void ReadSmallLengths(int symbolCount, int countBits, int skipPoint);
  void ReadSymbolLengths();
  void ReadBlockHeader();
  void DecodeInRoom(int64_t& countRef, unsigned& kRef, int32_t expectedSize);

  // Follows the tree from node j with the bits of `bits` (next bit on top)
  // until a symbol is reached. Node numbers only grow along a path, so the
  // walk ends; for a checked table it takes at most 16 - table width steps.
  int WalkTree(int j, uint64_t bits, int symbolCount) const {
    do {
      j = static_cast<int64_t>(bits) < 0 ? s_->TreeRight[j] : s_->TreeLeft[j];
      bits <<= 1;
    } while (j >= symbolCount);
    return j;
  }

  int Lh5DecodeSymbol() {
    if (blockLeft_ == 0) ReadBlockHeader();
    --blockLeft_;
    const uint16_t e = s_->SymbolTable[Peek16() >> (16 - kSymbolTableBits)];
    int j = EntryValue(e);
    if (j < kSymbolCount) [[likely]] {
      Lh5FillBits(EntryLength(e));
      return j;
    }
    j = WalkTree(j, in_.Bits() << kSymbolTableBits, kSymbolCount);
    Lh5FillBits(s_->SymbolLen[j]);
    return j;
  }

  // Returns the distance minus one, 0..8191.
  int Lh5DecodePosition() {
    const uint16_t e = s_->SmallTable[Peek16() >> (16 - kSmallTableBits)];
    int j = EntryValue(e);
    if (j < kPositionCount) [[likely]] {
      Lh5FillBits(EntryLength(e));
    } else {
      j = WalkTree(j, in_.Bits() << kSmallTableBits, kPositionCount);
      Lh5FillBits(s_->SmallLen[j]);
    }
    if (j != 0) j = (1 << (j - 1)) + static_cast<int>(Lh5ReadBits(j - 1));
    return j;
  }

  CodingFrame& frame_;
  std::unique_ptr<Lh5DecodeStorage> s_;
  BitReader in_;
  uint16_t blockLeft_ = 0;  // codes left in the block; 0: a block header is due
};

// Builds the lookup (and, for codes longer than tableBits, the tree) of a
// canonical code. Codes are handed out from 0 upward, shorter lengths first,
// within a length in symbol order; read as 16-bit numbers aligned to the left
// they must fill the code space exactly, or the table is bad.
void Lh5Decoder::BuildDecodeTable(int symbolCount, const uint8_t* lengths, int tableBits,
                                  uint16_t* table) {
  uint32_t count[kMaxCodeLength + 1] = {};
  for (int s = 0; s < symbolCount; ++s) {
    if (lengths[s] > kMaxCodeLength) BadTable();
    ++count[lengths[s]];
  }
  uint32_t start[kMaxCodeLength + 2];
  uint32_t weight[kMaxCodeLength + 1];
  start[1] = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len) {
    weight[len] = 1u << (kMaxCodeLength - len);
    start[len + 1] = start[len] + count[len] * weight[len];
  }
  if (start[kMaxCodeLength + 1] != (1u << kMaxCodeLength)) BadTable();

  const int m = kMaxCodeLength - tableBits;
  for (int len = 1; len <= tableBits; ++len) {
    start[len] >>= m;
    weight[len] >>= m;
  }
  const uint32_t tableSize = 1u << tableBits;
  // Entries from j on belong to longer codes: 0 there means "no node yet".
  const uint32_t j = start[tableBits + 1] >> m;
  if (j < tableSize) std::memset(table + j, 0, (tableSize - j) * sizeof(uint16_t));

  int avail = symbolCount;  // next free tree node
  for (int s = 0; s < symbolCount; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    const uint32_t next = start[len] + weight[len];
    if (len <= tableBits) {
      const uint16_t e = PackEntry(s, len);
      for (uint32_t i = start[len]; i < next; ++i) table[i] = e;
    } else {
      // The code's first tableBits bits pick the entry; the rest, aligned
      // to the left in k, pick the path below it.
      // A 0 entry or child means "no node yet".
      auto newNode = [&] {
        // Cannot fail for a complete code (it has symbolCount - 1 inner
        // nodes); the check keeps the arrays safe regardless.
        if (avail >= kTreeNodeLimit) BadTable();
        s_->TreeLeft[avail] = s_->TreeRight[avail] = 0;
        return static_cast<uint16_t>(avail++);
      };
      uint16_t& entry = table[start[len] >> m];
      if (entry == 0) entry = PackEntry(newNode(), 0);
      uint16_t node = static_cast<uint16_t>(EntryValue(entry));
      uint32_t k = (start[len] << tableBits) & 0xFFFF;
      for (int i = len - tableBits; i > 1; --i) {
        uint16_t& child = (k & 0x8000) ? s_->TreeRight[node] : s_->TreeLeft[node];
        if (child == 0) child = newNode();
        node = child;
        k = (k << 1) & 0xFFFF;
      }
      ((k & 0x8000) ? s_->TreeRight[node] : s_->TreeLeft[node]) = static_cast<uint16_t>(s);
    }
    start[len] = next;
  }
}

// Reads the length-code table (19, 5, 3) or the position table (14, 4, -1).
void Lh5Decoder::ReadSmallLengths(int symbolCount, int countBits, int skipPoint) {
  uint8_t* lens = s_->SmallLen;
  const int n = static_cast<int>(Lh5ReadBits(countBits));
  if (n == 0) {
    const int sym = static_cast<int>(Lh5ReadBits(countBits));
    if (sym >= symbolCount) BadTable();
    std::memset(lens, 0, static_cast<size_t>(symbolCount));
    const uint16_t e = PackEntry(sym, 0);
    for (auto& entry : s_->SmallTable) entry = e;
    return;
  }
  int i = 0;
  while (i < n) {
    // 0..6 in three bits; 7 and more as that many minus 4 one-bits and a
    // zero-bit. Only the 16 visible bits are scanned, so c stops at 20.
    int c = static_cast<int>(Peek16() >> 13);
    if (c == kSmallLengthEscape) {
      for (uint32_t mask = 1u << 12; mask != 0 && (Peek16() & mask); mask >>= 1) ++c;
    }
    Lh5FillBits(c < kSmallLengthEscape ? kSmallLengthBits : c - 3);
    lens[i++] = static_cast<uint8_t>(c);
    if (i == skipPoint) {
      // Zero lengths for the next k length codes: the lengths 1..3 that a
      // code often lacks. Present whenever n >= 3.
      for (int k = static_cast<int>(Lh5ReadBits(kLengthCodeSkipBits)); k > 0; --k) lens[i++] = 0;
    }
  }
  if (i < symbolCount) std::memset(lens + i, 0, static_cast<size_t>(symbolCount - i));
  BuildDecodeTable(symbolCount, lens, kSmallTableBits, s_->SmallTable);
}

// Reads the symbol table, sent in length codes of the current small table.
void Lh5Decoder::ReadSymbolLengths() {
  uint8_t* lens = s_->SymbolLen;
  const int n = static_cast<int>(Lh5ReadBits(kSymbolCountBits));
  if (n == 0) {
    const int sym = static_cast<int>(Lh5ReadBits(kSymbolCountBits));
    if (sym >= kSymbolCount) BadTable();
    std::memset(lens, 0, kSymbolCount);
    const uint16_t e = PackEntry(sym, 0);
    for (auto& entry : s_->SymbolTable) entry = e;
    return;
  }
  int i = 0;
  while (i < n) {
    const uint16_t e = s_->SmallTable[Peek16() >> (16 - kSmallTableBits)];
    int c = EntryValue(e);
    if (c >= kLengthCodeCount) c = WalkTree(c, in_.Bits() << kSmallTableBits, kLengthCodeCount);
    Lh5FillBits(s_->SmallLen[c]);
    if (c > kZeroRunLongCode) {
      lens[i++] = static_cast<uint8_t>(c - kLengthCodeBias);
      continue;
    }
    int run = 1;
    if (c == kZeroRunShortCode) {
      run = static_cast<int>(Lh5ReadBits(kZeroRunShortBits)) + kZeroRunShortBase;
    } else if (c == kZeroRunLongCode) {
      run = static_cast<int>(Lh5ReadBits(kZeroRunLongBits)) + kZeroRunLongBase;
    }
    if (i + run > kSymbolLenEntries) BadTable();
    std::memset(lens + i, 0, static_cast<size_t>(run));
    i += run;
  }
  if (i < kSymbolCount) std::memset(lens + i, 0, static_cast<size_t>(kSymbolCount - i));
  BuildDecodeTable(kSymbolCount, lens, kSymbolTableBits, s_->SymbolTable);
}

void Lh5Decoder::ReadBlockHeader() {
  blockLeft_ = static_cast<uint16_t>(Lh5ReadBits(kBlockSizeBits));
  ReadSmallLengths(kLengthCodeCount, kLengthCodeCountBits, kLengthCodeSkipPoint);
  ReadSymbolLengths();
  ReadSmallLengths(kPositionCount, kPositionCountBits, -1);
}

void Lh5Decoder::Run(int32_t expectedSize) {
  Lh5FillBits(0);  // the first two stream bytes
  WindowByte* const text = s_->Lh5Text;
  std::memset(text, kWindowFill, kRingSize);
  unsigned k = 0;     // write index in the ring
  int64_t count = 0;  // bytes produced; a last match may pass expectedSize
  while (count < expectedSize) {
    DecodeInRoom(count, k, expectedSize);
    if (count >= expectedSize) break;
    // One code through the byte calls: a block header is due, the chunk
    // ends or the output block ends.
    const int c = Lh5DecodeSymbol();
    if (c < kLiteralCount) {
      text[k] = static_cast<WindowByte>(c);
      k = (k + 1) & kRingMask;
      frame_.PutDestByte(static_cast<uint8_t>(c));
      ++count;
      continue;
    }
    const int length = c - kMatchSymbolBias;
    const unsigned d = static_cast<unsigned>(Lh5DecodePosition());
    count += length;
    k = CopyMatch(frame_, text, (k - d - 1) & kRingMask, k, static_cast<unsigned>(length));
  }
  in_.CheckWithinSource();
}

// Decodes codes for as long as every code can be had from the frame's
// look-ahead and stored within its output room: then no code can meet a
// refill, a block write or the output limit, and the bit buffer can be
// filled a word at a time. On return the bit buffer and the frame's input
// position are again exactly those of the byte calls; a match that does not
// fit the room is copied through the byte calls, which meet the block end
// or the limit where the byte calls alone would.
void Lh5Decoder::DecodeInRoom(int64_t& countRef, unsigned& kRef, int32_t expectedSize) {
  // A code takes at most 16 + 16 + 12 bits.
  static_assert(16 + 16 + 12 <= WordRefill::kBitsAfterRefill);
  if (blockLeft_ == 0 || frame_.SourceExhausted()) return;
  const int32_t ahead = frame_.SourceAheadCount();
  const int32_t room = frame_.DestRoom();
  if (ahead < WordRefill::kLoadBytes || room == 0) return;

  const uint8_t* const inStart = frame_.SourceAhead();
  const uint8_t* in = inStart;
  const uint8_t* const inLast = inStart + (ahead - WordRefill::kLoadBytes);
  CodingFrame::OutByte* const outStart = frame_.DestCursor();
  CodingFrame::OutByte* out = outStart;
  CodingFrame::OutByte* const outEnd = outStart + room;
  // Within the fast loop the bytes produced are the bytes stored; no code
  // starts once expectedSize bytes exist.
  CodingFrame::OutByte* const codeEnd =
      expectedSize - countRef < room ? outStart + (expectedSize - countRef) : outEnd;
  WindowByte* const text = s_->Lh5Text;
  const uint16_t* const symbolTable = s_->SymbolTable;
  const uint16_t* const smallTable = s_->SmallTable;
  unsigned k = kRef;
  unsigned left = blockLeft_;
  unsigned pendingFrom = 0, pendingLength = 0;  // a match left to the byte calls
  uint64_t bits = in_.Bits();
  int valid = in_.Count();
  auto consume = [&](int n) {
    bits <<= n;
    valid -= n;
  };

  while (out < codeEnd && left != 0 && in <= inLast) {
    RefillWord(in, bits, valid);
    --left;

    const uint16_t e = symbolTable[bits >> (64 - kSymbolTableBits)];
    int c = EntryValue(e);
    if (c < kSymbolCount) [[likely]] {
      consume(EntryLength(e));
    } else {
      c = WalkTree(c, bits << kSymbolTableBits, kSymbolCount);
      consume(s_->SymbolLen[c]);
    }
    if (c < kLiteralCount) {
      text[k] = static_cast<WindowByte>(c);
      k = (k + 1) & kRingMask;
      *out++ = static_cast<CodingFrame::OutByte>(c);
      // More literals from the same word while a code of 16 bits would
      // leave 16 valid, within the block's codes and the room.
      CodingFrame::OutByte* const first = out;
      CodingFrame::OutByte* const literalEnd =
          out + std::min(static_cast<ptrdiff_t>(left), codeEnd - out);
      while (out < literalEnd && valid >= 32) {
        const uint16_t next = symbolTable[bits >> (64 - kSymbolTableBits)];
        c = EntryValue(next);
        if (c >= kLiteralCount) break;
        consume(EntryLength(next));
        text[k] = static_cast<WindowByte>(c);
        k = (k + 1) & kRingMask;
        *out++ = static_cast<CodingFrame::OutByte>(c);
      }
      left -= static_cast<unsigned>(out - first);
      continue;
    }

    const unsigned length = static_cast<unsigned>(c - kMatchSymbolBias);
    const uint16_t pe = smallTable[bits >> (64 - kSmallTableBits)];
    int p = EntryValue(pe);
    if (p < kPositionCount) [[likely]] {
      consume(EntryLength(pe));
    } else {
      p = WalkTree(p, bits << kSmallTableBits, kPositionCount);
      consume(s_->SmallLen[p]);
    }
    unsigned d = static_cast<unsigned>(p != 0);
    if (p > 1) {
      d = (1u << (p - 1)) + static_cast<unsigned>(bits >> (64 - (p - 1)));
      consume(p - 1);
    }
    const unsigned from = (k - d - 1) & kRingMask;
    if (length > static_cast<unsigned>(outEnd - out)) {
      pendingFrom = from;
      pendingLength = length;
      break;
    }
    CopyMatchInRoom<kRingSize, false>(text, from, k, d + 1, length, out);
  }

  frame_.SetDestCursor(out);
  countRef += (out - outStart) + pendingLength;
  blockLeft_ = static_cast<uint16_t>(left);
  // Back to the state of the byte calls: they hold 16..23 bits, so bytes
  // beyond those go back to the frame, and a byte they would have fetched
  // already is fetched now (from the look-ahead: a refill leaves a byte of
  // its word there).
  in_.EndWords(inStart, in, bits, valid, std::max((valid - 16) >> 3, 0));
  Lh5FillBits(0);
  kRef = pendingLength == 0 ? k : CopyMatch(frame_, text, pendingFrom, k, pendingLength);
}

}  // namespace

void Lh5Decode(CodingFrame& frame, int32_t expectedSize) {
  if (expectedSize == 0) return;  // nothing allocated, nothing read
  Lh5Decoder(frame).Run(expectedSize);
}

}  // namespace pressor
