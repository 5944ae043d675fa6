// The -lh5- encoder: a match finder over an 8192-byte window and the lazy
// choice between a literal and a match, feeding the block writer.
//
// The match finder is a compressed trie (Patricia tree) over the strings of up
// to 256 bytes that start at each window position. Children are found through
// doubly linked lists hashed by (parent, first byte); the position stored in
// an inner node is carried up to its ancestors lazily. Which earlier position
// wins a tie decides the output bytes, so the tree follows the classic -lh5-
// coder's rules exactly; only the memory layout is our own:
//  - the fields that a step up or down the tree reads sit together: a node's
//    parent, list predecessor, position, level and child count in one 8-byte
//    record;
//  - each inner node keeps the exclusive or of its children's numbers, so
//    that when a removal leaves it one child, that child is known without a
//    search of the child lists;
//  - the child lists are hashed more widely (see Head);
//  - byte comparisons run eight bytes at a time, over a text buffer with
//    slack behind it so that the wide loads stay inside it.
//
// All state of a run lives in two heap objects, released on every path: the
// block writer, and the encoder itself, whose tables start zero (see
// NewLh5Encoder).
#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "frame/coding_frame.h"
#include "methods/lh5/lh5.h"
#include "methods/lh5/lh5_constants.h"
#include "methods/lh5/lh5_huffman.h"

namespace pressor {

namespace {

using lh5::kDictSize;
using lh5::kMaxMatch;

// Text buffer: the cursor runs over 8192..16383 with 256 bytes of look-ahead
// behind it; entry 16640 is spare.
constexpr unsigned kTextSize = 2 * kDictSize + kMaxMatch + 1;  // 16641
constexpr unsigned kTextSlack = 15;                       // room for the 8-byte loads past a limit
constexpr unsigned kFirstCursor = kDictSize + kMaxMatch;  // 8448
constexpr unsigned kCursorEnd = 2 * kDictSize;            // 16384: slide here
constexpr unsigned kFillEnd = 2 * kDictSize + kMaxMatch;  // 16640, exclusive
constexpr uint8_t kFirstFillPad = 0x20;

// Node numbers: 0 none; 1..8191 inner nodes; 8192 + b the root of strings
// beginning with byte b; 8192..16383 leaves (leaf p is the string at p, taken
// modulo 8192 against the cursor). 16384.. are the heads of the child lists.
//
// A parent has at most one child per first byte, and the children of one
// parent never share a list (checked below), so which other parents' children
// share a list never changes what FindChild returns. The head is therefore a
// multiplicative hash of (parent, byte) into 2^15 lists, which keeps them
// about one element long; the classic q + 16c over 12528 heads gives lists
// twice as long and costs a quarter more time on text.
constexpr unsigned kRootBase = kDictSize;
constexpr unsigned kRootEnd = kRootBase + 256;  // 8448
constexpr unsigned kNodeEnd = 2 * kDictSize;    // 16384
constexpr unsigned kHeadBase = 2 * kDictSize;
constexpr unsigned kHeadBits = 15;
constexpr unsigned kLinkCount = kHeadBase + (1u << kHeadBits);
static_assert(kLinkCount - 1 <= 0xFFFF, "list heads are stored in 16-bit links");
constexpr uint32_t kHeadMultiplier = 0x9E3779B1u;

// Two bytes c1 != c2 of one parent q land in different lists when the keys'
// products differ by at least one list's span: their difference is
// (c1 - c2) * multiplier modulo 2^32 whatever q is.
constexpr bool ChildrenOfOneParentNeverShareAList() {
  for (uint32_t d = 1; d < 256; ++d) {
    const uint32_t diff = d * kHeadMultiplier;
    const uint32_t span = 1u << (32 - kHeadBits);
    if (diff < span || diff > 0u - span) return false;
  }
  return true;
}
static_assert(ChildrenOfOneParentNeverShareAList());
// The flag in an inner node's position: not yet carried to the parent.
constexpr uint16_t kPercolate = 0x8000;

// One record per node number, holding what a step through the tree reads
// together. Leaves use the list fields (parent, prev), inner nodes all of
// them, and the roots, which are in no list, only pos, level and children:
// so root 8192 + b and leaf 8192 + b share a record without meeting.
struct Node {
  uint16_t parent;   // 0 when the node is not in the tree
  uint16_t prev;     // list predecessor; the head for the first
  uint16_t pos;      // a position of a string through the node
  uint8_t level;     // length of the string that ends here (root: 1)
  uint8_t children;  // number of children, modulo 256
};
static_assert(sizeof(Node) == 8);

// Index of the first position where a and b differ in [from, limit), or limit.
inline unsigned MatchLength(const uint8_t* a, const uint8_t* b, unsigned from, unsigned limit) {
  if constexpr (std::endian::native == std::endian::little) {
    unsigned i = from;
    while (i < limit) {
      uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (const uint64_t d = x ^ y) {
        i += static_cast<unsigned>(std::countr_zero(d)) / 8;
        return i < limit ? i : limit;
      }
      i += 8;
    }
    return limit;
  } else {
    unsigned i = from;
    while (i < limit && a[i] == b[i]) ++i;
    return i;
  }
}

// The match finder and the text of one run. A plain struct without
// constructors or member initializers: NewLh5Encoder gets it zeroed from
// calloc (see there).
class Lh5Encoder {
 public:
  void Run(CodingFrame& frame, lh5::Lh5BlockWriter& writer);

 private:
  // The list that holds the child of q whose edge begins with byte c.
  static unsigned Head(unsigned q, unsigned c) {
    return kHeadBase + ((((q << 8) | c) * kHeadMultiplier) >> (32 - kHeadBits));
  }
  // A stored position (0..16383) as a text index below the cursor.
  unsigned BelowCursor(unsigned p) const { return p >= Cursor ? p - kDictSize : p; }

  void ResetSlideTree();
  unsigned FindChild(unsigned q, unsigned c);
  void AttachChild(unsigned q, unsigned c, unsigned r);
  void Unlink(unsigned r);
  void TakeListPlace(unsigned old, unsigned node);
  void SplitNode(unsigned old);
  void InsertCursor();
  unsigned StartBelowPreviousMatch();
  bool Descend(unsigned& r);
  void ReplaceLeaf(unsigned r);
  void RemoveCursor();
  void AdvanceCursor(CodingFrame& frame);
  void ClampFoundLen() {
    if (static_cast<int>(FoundLen) > Remaining) FoundLen = static_cast<unsigned>(Remaining);
  }

  unsigned Cursor;
  unsigned FoundPos;
  unsigned FoundLen;
  int Remaining;  // input bytes from the cursor to the end of what was read
  unsigned FreeNodes;

  Node nodes_[kNodeEnd];
  uint16_t Next_[kLinkCount];   // list successor of each node and head (0 ends a list)
  uint16_t ChildXor[kRootEnd];  // the exclusive or of the node numbers of a node's children
  uint8_t Lh5Text[kTextSize + kTextSlack];
};

struct FreeEncoder {
  void operator()(Lh5Encoder* encoder) const { std::free(encoder); }
};

// The encoder with every field zero: no leaf in the tree, every list empty,
// no root with a child. It is 263 KB, and calloc zeroes it without writing
// where the memory it hands out is zero already (a fresh mapping, which a
// block this large usually is), so a run over a short input touches only the
// pages it uses: short entries cost little, and so do the fuzzer's runs,
// for which AddressSanitizer maps every such block afresh. The struct has
// implicit lifetime, so calloc's block holds one, with the zero bytes as its
// values.
std::unique_ptr<Lh5Encoder, FreeEncoder> NewLh5Encoder() {
  static_assert(std::is_trivially_default_constructible_v<Lh5Encoder> &&
                std::is_trivially_destructible_v<Lh5Encoder>);
  static_assert(alignof(Lh5Encoder) <= alignof(std::max_align_t));
  auto* encoder = static_cast<Lh5Encoder*>(std::calloc(1, sizeof(Lh5Encoder)));
  if (encoder == nullptr) throw std::bad_alloc();
  return std::unique_ptr<Lh5Encoder, FreeEncoder>(encoder);
}

// The tables start zero (NewLh5Encoder). What is left is the roots' level
// and the free list of inner nodes 1..8191, in that order.
void Lh5Encoder::ResetSlideTree() {
  for (unsigned i = kRootBase; i < kRootEnd; ++i) nodes_[i].level = 1;
  FreeNodes = 1;
  for (unsigned i = 1; i < kDictSize - 1; ++i) Next_[i] = static_cast<uint16_t>(i + 1);
}

// The child of q whose edge begins with c, or 0. Node 0's parent is the stop
// mark of the scan.
unsigned Lh5Encoder::FindChild(unsigned q, unsigned c) {
  unsigned r = Next_[Head(q, c)];
  nodes_[0].parent = static_cast<uint16_t>(q);
  while (nodes_[r].parent != q) r = Next_[r];
  return r;
}

// Puts r at the front of the list of (q, c).
void Lh5Encoder::AttachChild(unsigned q, unsigned c, unsigned r) {
  const unsigned h = Head(q, c);
  const unsigned t = Next_[h];
  Next_[h] = static_cast<uint16_t>(r);
  Next_[r] = static_cast<uint16_t>(t);
  nodes_[t].prev = static_cast<uint16_t>(r);  // entry 0 when the list was empty
  nodes_[r].prev = static_cast<uint16_t>(h);
  nodes_[r].parent = static_cast<uint16_t>(q);
  ++nodes_[q].children;
  ChildXor[q] ^= static_cast<uint16_t>(r);
}

// Takes r out of its list.
void Lh5Encoder::Unlink(unsigned r) {
  const unsigned prev = nodes_[r].prev;
  const unsigned next = Next_[r];
  Next_[prev] = static_cast<uint16_t>(next);
  nodes_[next].prev = static_cast<uint16_t>(prev);
}

// Puts node where old is, in old's list and under old's parent; old keeps
// its own links.
void Lh5Encoder::TakeListPlace(unsigned old, unsigned node) {
  const unsigned prev = nodes_[old].prev;
  const unsigned next = Next_[old];
  nodes_[node].prev = static_cast<uint16_t>(prev);
  Next_[prev] = static_cast<uint16_t>(node);
  Next_[node] = static_cast<uint16_t>(next);
  nodes_[next].prev = static_cast<uint16_t>(node);
  const unsigned parent = nodes_[old].parent;
  nodes_[node].parent = static_cast<uint16_t>(parent);
  ChildXor[parent] ^= static_cast<uint16_t>(old ^ node);
}

// Inserts an inner node where the cursor's string leaves the edge to old,
// after FoundLen equal bytes.
void Lh5Encoder::SplitNode(unsigned old) {
  const unsigned node = FreeNodes;
  assert(node != 0 && node < kDictSize);
  FreeNodes = Next_[node];
  nodes_[node].children = 0;
  ChildXor[node] = 0;
  TakeListPlace(old, node);
  nodes_[node].level = static_cast<uint8_t>(FoundLen);
  nodes_[node].pos = static_cast<uint16_t>(Cursor);
  AttachChild(node, Lh5Text[FoundPos + FoundLen], old);
  AttachChild(node, Lh5Text[Cursor + FoundLen], Cursor);
}

// Puts the string at the cursor into the tree and leaves the longest match in
// FoundLen and FoundPos. On entry they hold the previous position's match.
void Lh5Encoder::InsertCursor() {
  unsigned r;
  if (FoundLen >= 4) {
    r = StartBelowPreviousMatch();
  } else {
    const unsigned q = kRootBase + Lh5Text[Cursor];
    const unsigned c = Lh5Text[Cursor + 1];
    r = FindChild(q, c);
    if (r == 0) {
      AttachChild(q, c, Cursor);
      FoundLen = 1;
      return;
    }
    FoundLen = 2;
  }
  if (Descend(r)) ReplaceLeaf(r);
}

// The cursor's string shares FoundLen - 1 bytes with the string after
// FoundPos: the walk starts below that string's node, which this returns,
// instead of at a root.
unsigned Lh5Encoder::StartBelowPreviousMatch() {
  --FoundLen;
  unsigned r = (FoundPos + 1) | kDictSize;
  unsigned q;
  while ((q = nodes_[r].parent) == 0) r = Next_[r];  // follow replaced leaves
  while (nodes_[q].level >= FoundLen) {
    r = q;
    q = nodes_[q].parent;
  }
  // The nodes above the start learn the cursor's position lazily.
  unsigned t = q;
  while (nodes_[t].pos & kPercolate) {
    nodes_[t].pos = static_cast<uint16_t>(Cursor);
    t = nodes_[t].parent;
  }
  if (t < kDictSize) nodes_[t].pos = static_cast<uint16_t>(Cursor | kPercolate);
  return r;
}

// Follows the cursor's string down the tree from node r, its first FoundLen
// bytes known to match, and leaves the longest match in FoundLen and
// FoundPos. Where the string leaves the tree it is attached (a new child, or
// a split edge) and the result is false; true means that it equals leaf r
// over all 256 bytes.
bool Lh5Encoder::Descend(unsigned& r) {
  const uint8_t* const cursorText = Lh5Text + Cursor;
  for (;;) {
    unsigned limit;
    if (r >= kDictSize) {
      limit = kMaxMatch;
      FoundPos = r;
    } else {
      limit = nodes_[r].level;
      FoundPos = nodes_[r].pos & ~kPercolate;
    }
    FoundPos = BelowCursor(FoundPos);
    if (FoundLen < limit) {
      const unsigned m = MatchLength(cursorText, Lh5Text + FoundPos, FoundLen, limit);
      if (m < limit) {
        FoundLen = m;
        SplitNode(r);
        return false;
      }
      FoundLen = limit;
    }
    if (FoundLen == static_cast<unsigned>(kMaxMatch)) return true;
    nodes_[r].pos = static_cast<uint16_t>(Cursor);
    const unsigned q = r;
    const unsigned c = cursorText[FoundLen];
    r = FindChild(q, c);
    if (r == 0) {
      AttachChild(q, c, Cursor);
      return false;
    }
    ++FoundLen;
  }
}

// The cursor's string equals leaf r over all 256 bytes: the cursor's leaf
// takes its place, and r points to its replacement.
void Lh5Encoder::ReplaceLeaf(unsigned r) {
  TakeListPlace(r, Cursor);
  nodes_[r].parent = 0;
  Next_[r] = static_cast<uint16_t>(Cursor);
}

// Removes the leaf numbered like the cursor: the string 8192 positions back.
void Lh5Encoder::RemoveCursor() {
  if (nodes_[Cursor].parent == 0) return;
  Unlink(Cursor);
  const unsigned r = nodes_[Cursor].parent;
  nodes_[Cursor].parent = 0;
  --nodes_[r].children;
  ChildXor[r] ^= static_cast<uint16_t>(Cursor);
  if (r >= kDictSize || nodes_[r].children > 1) return;

  // r is an inner node with one child left: take it out, first carrying its
  // newest position up to the ancestors that wait for one.
  const unsigned p = BelowCursor(nodes_[r].pos & ~kPercolate);
  unsigned best = p;
  unsigned q = nodes_[r].parent;
  unsigned u;
  while ((u = nodes_[q].pos) & kPercolate) {
    u = BelowCursor(u & ~kPercolate);
    if (u > best) best = u;
    nodes_[q].pos = static_cast<uint16_t>(best | kDictSize);
    q = nodes_[q].parent;
  }
  if (q < kDictSize) {
    u = BelowCursor(u);
    if (u > best) best = u;
    nodes_[q].pos = static_cast<uint16_t>(best | kDictSize | kPercolate);
  }

  // Its last child s takes its place.
  const unsigned s = ChildXor[r];
  Unlink(s);
  TakeListPlace(r, s);
  nodes_[r].parent = 0;
  Next_[r] = static_cast<uint16_t>(FreeNodes);
  FreeNodes = r;
}

void Lh5Encoder::AdvanceCursor(CodingFrame& frame) {
  --Remaining;
  ++Cursor;
  if (Cursor == kCursorEnd) {
    // Slide: the last 8192 positions and the look-ahead move down, and up to
    // 8192 new bytes follow them. The entry where the input ran out takes the
    // byte that came with the end; the entries after it keep old contents.
    // What the frame's chunk holds is copied whole; the byte call takes the
    // byte after it, refilling.
    std::memmove(Lh5Text, Lh5Text + kDictSize, kFillEnd - kDictSize);
    unsigned i = kFirstCursor;
    for (;;) {
      if (const auto n = std::min(static_cast<unsigned>(frame.SourceAheadCount()), kFillEnd - i);
          n != 0) {
        std::memcpy(Lh5Text + i, frame.SourceAhead(), n);
        frame.TakeSource(static_cast<int32_t>(n));
        i += n;
        if (i == kFillEnd) {
          Remaining += kDictSize;
          break;
        }
      }
      Lh5Text[i] = frame.GetSourceByte();
      if (frame.SourceExhausted()) {
        Remaining += static_cast<int>(i - kFirstCursor);
        break;
      }
      if (i == kFillEnd - 1) {
        Remaining += kDictSize;
        break;
      }
      ++i;
    }
    Cursor = kDictSize;
  }
  RemoveCursor();
  InsertCursor();
}

void Lh5Encoder::Run(CodingFrame& frame, lh5::Lh5BlockWriter& writer) {
  ResetSlideTree();

  // The first fill starts the cursor at 8448, so the first stretch of
  // positions is 256 shorter than the later ones. Past the end of the input
  // the text holds spaces.
  Cursor = kFirstCursor;
  Remaining = 0;
  for (unsigned i = kFirstCursor; i < kFillEnd; ++i) {
    const uint8_t b = frame.GetSourceByte();
    if (frame.SourceExhausted()) {
      std::memset(Lh5Text + i, kFirstFillPad, kFillEnd - i);
      break;
    }
    Lh5Text[i] = b;
    ++Remaining;
  }
  if (Remaining == 0) return;  // an empty source writes nothing at all

  FoundPos = 0;
  FoundLen = 0;
  InsertCursor();
  // Lazy by one position: a match is sent only if the match at the next
  // position is not longer; otherwise its first byte goes out as a literal.
  while (Remaining > 0) {
    const unsigned lastLen = FoundLen;
    const unsigned lastPos = FoundPos;
    AdvanceCursor(frame);
    ClampFoundLen();
    if (FoundLen > lastLen || lastLen < static_cast<unsigned>(lh5::kMinMatch)) {
      writer.QueueLh5Code(Lh5Text[Cursor - 1], 0);
    } else {
      // Distance Cursor - 1 - lastPos, modulo 8192 so that it stays right
      // across a slide.
      writer.QueueLh5Code(lastLen + lh5::kMatchSymbolBias, (Cursor - lastPos - 2) & lh5::kDictMask);
      for (unsigned k = 1; k < lastLen; ++k) AdvanceCursor(frame);
      ClampFoundLen();
    }
  }
  writer.SendLh5Block();
  writer.Flush();
}

}  // namespace

void Lh5Encode(CodingFrame& frame) {
  const auto writer = std::make_unique<lh5::Lh5BlockWriter>(frame);
  NewLh5Encoder()->Run(frame, *writer);
}

}  // namespace pressor
