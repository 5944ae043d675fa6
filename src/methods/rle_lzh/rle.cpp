// Run-length coding with the escape byte 0x94.
//
// Stream items: a plain byte (not 0x94); 0x94 0x00 for one 0x94; 0x94 n
// (n = 1..255) for n - 1 more copies of the previous item's first byte. The
// encoder forms runs of 3..255 only, right after the plain byte they repeat,
// and never runs of 0x94. The stream has no size: the decoder runs to the end
// of its input, and the frame's output limit bounds what it may write.
#include "methods/rle_lzh/rle.h"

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

void RleDecode(CodingFrame& frame) {
  uint8_t RlePrev = 0;
  for (;;) {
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
