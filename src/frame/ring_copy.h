// The match copy that both LZ decoders share: length bytes from ring index
// from to ring index to, each also handed to the output, byte by byte, so
// that a distance shorter than the length repeats the bytes just written.
#pragma once

#include <cstdint>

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

}  // namespace pressor
