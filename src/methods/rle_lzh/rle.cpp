// Run-length coding with the escape byte 0x94.
//
// Stream items: a plain byte (not 0x94); 0x94 0x00 for one 0x94; 0x94 n
// (n = 1..255) for n - 1 more copies of the previous item's first byte. The
// encoder forms runs of 3..255 only, right after the plain byte they repeat,
// and never runs of 0x94. The stream has no size: the decoder runs to the end
// of its input, and the frame's output limit bounds what it may write.
#include "methods/rle_lzh/rle.h"

#include <algorithm>
#include <cstring>

#include "frame/coding_frame.h"

namespace pressor {

namespace {

void RleWriteRun(CodingFrame& frame, uint16_t n, uint8_t b) {
  if (n == 0 || n > 2) {
    frame.PutDestByte(RleEscape);
    frame.PutDestByte(static_cast<uint8_t>(n));
  } else if (n == 2) {
    frame.PutDestByte(b);
  }
}

}  // namespace

void RleEncode(CodingFrame& frame) {
  uint8_t RlePrev = 0;
  uint16_t RleCount = 0;
  bool RleInRun = false;
  bool RleFirst = true;
  for (;;) {
    const uint8_t a = frame.GetSourceByte();
    if (frame.SourceExhausted()) {
      if (RleInRun) RleWriteRun(frame, RleCount, RlePrev);
      return;
    }
    if (RleInRun) {
      if (a == RlePrev && RleCount < 255) {
        ++RleCount;
      } else {
        // The run ends here; the byte that ended it is written as it is and
        // never starts a run on its own.
        RleWriteRun(frame, RleCount, RlePrev);
        RlePrev = a;
        if (a == RleEscape)
          RleWriteRun(frame, 0, a);
        else
          frame.PutDestByte(a);
        RleInRun = false;
      }
    } else {
      if (a == RleEscape) {
        RleWriteRun(frame, 0, a);
      } else if (a != RlePrev || RleFirst) {
        frame.PutDestByte(a);
      } else {
        RleCount = 2;
        RleInRun = true;
      }
      RlePrev = a;
    }
    RleFirst = false;
  }
}

namespace {

// Decodes the items that lie whole in the chunk the frame holds and whose
// bytes fit its output room: plain stretches are found with memchr and
// copied, runs filled. What is left (an escape whose count is in the next
// chunk, a run longer than the room) goes to the byte calls, which meet the
// refill, the block write or the limit where they alone would.
void DecodeInRoom(CodingFrame& frame, uint8_t& prev) {
  const int32_t ahead = frame.SourceAheadCount();
  const int32_t room = frame.DestRoom();
  if (ahead == 0 || room == 0) return;
  const uint8_t* const in = frame.SourceAhead();
  CodingFrame::OutByte* out = frame.DestCursor();
  CodingFrame::OutByte* const outEnd = out + room;
  int32_t i = 0;
  uint8_t p = prev;
  while (i < ahead && out < outEnd) {
    const auto span = static_cast<size_t>(std::min<ptrdiff_t>(ahead - i, outEnd - out));
    const auto* escape = static_cast<const uint8_t*>(std::memchr(in + i, RleEscape, span));
    const auto plain =
        static_cast<int32_t>(escape ? escape - (in + i) : static_cast<ptrdiff_t>(span));
    if (plain > 0) {
      std::memcpy(out, in + i, static_cast<size_t>(plain));
      out += plain;
      i += plain;
      p = in[i - 1];
    }
    if (!escape) continue;
    if (i + 1 >= ahead) break;  // its count lies beyond the chunk
    const uint8_t n = in[i + 1];
    if (n == 0) {
      *out++ = static_cast<CodingFrame::OutByte>(RleEscape);
    } else {
      if (n - 1 > outEnd - out) break;
      std::memset(out, p, static_cast<size_t>(n - 1));
      out += n - 1;
    }
    p = RleEscape;
    i += 2;
  }
  frame.TakeSource(i);
  frame.SetDestCursor(out);
  prev = p;
}

}  // namespace

void RleDecode(CodingFrame& frame) {
  uint8_t RlePrev = 0;
  for (;;) {
    DecodeInRoom(frame, RlePrev);
    const uint8_t a = frame.GetSourceByte();
    if (frame.SourceExhausted()) return;
    if (a != RleEscape) {
      frame.PutDestByte(a);
    } else {
      const uint8_t n = frame.GetSourceByte();
      // An escape must have its count: one past the end is not data.
      if (frame.SourceExhausted()) [[unlikely]]
        CodingFrame::InputOverrun();
      if (n == 0) {
        frame.PutDestByte(RleEscape);
      } else {
        for (int i = 1; i < n; ++i) frame.PutDestByte(RlePrev);
      }
    }
    RlePrev = a;
  }
}

}  // namespace pressor
