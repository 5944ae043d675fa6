// The match copies that both LZ decoders share: length bytes from earlier in
// the window ring, written to the ring and handed to the output, so that a
// distance shorter than the length repeats the bytes just written.
//
// CopyInRing goes byte by byte through PutDestByte, which meets the output
// block's end and the output limit. CopyMatchInRoom stores straight into the
// frame's output room, a word at a time where it can; its margins are named
// here, once: a word copy stores up to kCopyOverrun bytes past the match's
// end, into the frame's slack behind the room (the next stores overwrite
// them) and into ring slots that no later match reads before they are
// written anew. That holds for a ring of twice the window's size: a slot is
// read at most a window's size after it was written.
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/coding_frame.h"

namespace pressor {

// Returns the new write index. Size is the ring's size, a power of two; Byte
// is the decoder's own window byte type.
template <unsigned Size, typename Byte>
inline unsigned CopyInRing(CodingFrame& frame, Byte* ring, unsigned from, unsigned to,
                           unsigned length) {
  static_assert((Size & (Size - 1)) == 0);
  constexpr unsigned kMask = Size - 1;
  if (from + length <= Size && to + length <= Size) {
    // Most matches wrap around neither end of the ring and need no masking.
    for (unsigned t = 0; t < length; ++t) {
      const Byte b = ring[from + t];
      ring[to + t] = b;
      frame.PutDestByte(static_cast<uint8_t>(b));
    }
    return (to + length) & kMask;
  }
  for (unsigned t = 0; t < length; ++t) {
    const Byte b = ring[from];
    ring[to] = b;
    frame.PutDestByte(static_cast<uint8_t>(b));
    from = (from + 1) & kMask;
    to = (to + 1) & kMask;
  }
  return to;
}

// The unit of the word copies.
inline constexpr unsigned kCopyWordBytes = 8;
// Bytes a word copy may store past the end of its match: it stores whole words.
inline constexpr unsigned kCopyOverrun = kCopyWordBytes - 1;
static_assert(CodingFrame::kDestSlack >= kCopyOverrun);

// Copies a match of length bytes from ring index from, distance 1..Size/2
// behind the write index to, into the ring and to out, which has room for
// length bytes (DestRoom) and the frame's slack behind it; advances to and
// out past the match.
//
// Always inlined, with to and out advanced in place: as an inline function
// that GCC inlines late, or one that returns the new index, the decoders'
// loops ran up to 5% more instructions (copy loops no longer vectorized,
// values spilled), and LH5 decoding measured 1-3% slower.
//
// WordCopyLikely marks the copy of whole words (distance of a word or more)
// as the likely case. It is a measured choice per decoder, not a fact of the
// data: the hint made LZH decoding about 2% faster and LH5 decoding about 1%
// slower, from how GCC then lays out each loop.
template <unsigned Size, bool WordCopyLikely, typename Byte>
[[gnu::always_inline]] inline void CopyMatchInRoom(Byte* ring, unsigned from, unsigned& to,
                                                   unsigned distance, unsigned length,
                                                   CodingFrame::OutByte*& out) {
  static_assert((Size & (Size - 1)) == 0);
  constexpr unsigned kMask = Size - 1;
  // Neither the match nor the overrun wraps around the ring's end.
  if (from + length + kCopyOverrun <= Size && to + length + kCopyOverrun <= Size) {
    const Byte* const src = ring + from;
    Byte* const dst = ring + to;
    const bool wordCopy = distance >= kCopyWordBytes;
    if (WordCopyLikely ? __builtin_expect(wordCopy, 1) : wordCopy) {
      // Each word reads only bytes written before it.
      for (unsigned t = 0; t < length; t += kCopyWordBytes) {
        uint64_t w;
        std::memcpy(&w, src + t, kCopyWordBytes);
        std::memcpy(dst + t, &w, kCopyWordBytes);
        std::memcpy(out + t, &w, kCopyWordBytes);
      }
    } else if (distance == 1) {
      const uint64_t w = 0x0101010101010101u * static_cast<uint8_t>(*src);
      for (unsigned t = 0; t < length; t += kCopyWordBytes) {
        std::memcpy(dst + t, &w, kCopyWordBytes);
        std::memcpy(out + t, &w, kCopyWordBytes);
      }
    } else {
      for (unsigned t = 0; t < length; ++t) {
        const Byte b = src[t];
        dst[t] = b;
        out[t] = static_cast<CodingFrame::OutByte>(b);
      }
    }
    out += length;
    to += length;
  } else {
    for (unsigned t = 0; t < length; ++t) {
      const Byte b = ring[(from + t) & kMask];
      ring[to] = b;
      to = (to + 1) & kMask;
      *out++ = static_cast<CodingFrame::OutByte>(b);
    }
  }
}

}  // namespace pressor
