/*
 * Moves bytes between the streams and a coding method through two buffers. Refill reads, sums and
 * unmasks a chunk; MakeRoom and Finish pass stored output to WriteBlock, which masks, sums and
 * writes it. The byte calls compare only pointers, so limits, cancels and the end of input all
 * take effect where a pointer meets its stop. The sums can be asked for at any time, because bytes
 * still in the buffers are accounted for separately.
 */
#include "frame/coding_frame.h"

#include <algorithm>
#include <cstring>

#include <pressor/frame/coding_errors.h>
#include <pressor/platform/stream.h>
#include "frame/byte_sum.h"

namespace pressor {

int32_t PercentDone(int32_t done, int32_t total) {
  // Dividing total first keeps done * 100 from overflowing on large inputs: 150000 of 200000 gives
  // 150000 / 2000 = 75. The total must not be 0.
  if (total > 100000) return done / (total / 100);
  return done * 100 / total;
}

CodingFrame::CodingFrame(Stream& dest, Stream& source, int32_t sourceSize, TCProcessMode mode,
                         int32_t key, bool keyedInput, TShowProgressEvent progress,
                         int32_t outputLimit, TDestsizeRule pastLimit)
    : dest_(dest),
      source_(source),
      mode_(mode),
      pastLimit_(pastLimit),
      progress_(std::move(progress)),
      inPos_(inBuf_),
      inEnd_(inBuf_),
      remainingSource_(sourceSize),
      maskInput_(mode == pmExpand && key != 0 && keyedInput),
      outPos_(outBuf_),
      maskOutput_(mode == pmCompress && key != 0) {
  limitAtBlockStart_ = outputLimit >= 0     ? outputLimit
                       : mode == pmCompress ? sourceSize
                                            : kNoOutputLimit;
  // A limit of 0 puts the stop at the buffer's start, so the very first store goes to MakeRoom and
  // is refused.
  outStop_ = outBuf_ + std::clamp(limitAtBlockStart_, 0, kBufferSize);
  const auto k = static_cast<uint32_t>(key);
  for (int i = 0; i < 4; ++i) keyBytes_[i] = static_cast<uint8_t>(k >> (8 * i));
}

void CodingFrame::MaskBytes(uint8_t* p, int32_t n) {
  // Byte i takes key byte (keyIndex_ + i) mod 4; eight bytes of that
  // repeating pattern go at once (8 is a multiple of 4, so the pattern
  // lines up again at every word).
  uint8_t pattern[8];
  // With keyIndex_ at 3 the pattern is key bytes 3, 0, 1, 2, 3, 0, 1, 2.
  for (unsigned j = 0; j < 8; ++j) pattern[j] = keyBytes_[(keyIndex_ + j) & 3];
  uint64_t word;
  std::memcpy(&word, pattern, 8);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    v ^= word;
    std::memcpy(p + i, &v, 8);
  }
  if (i < n) {  // fewer than 8 left, starting again at pattern[0]
    const auto rest = static_cast<size_t>(n - i);
    uint64_t v = 0;
    std::memcpy(&v, p + i, rest);
    v ^= word;
    std::memcpy(p + i, &v, rest);
  }
  keyIndex_ = (keyIndex_ + static_cast<unsigned>(n)) & 3;
}

void CodingFrame::MaskBytes(OutByte* p, int32_t n) {
  // unsigned char may access the bytes of any object.
  MaskBytes(reinterpret_cast<uint8_t*>(p), n);
}

uint8_t CodingFrame::Refill() {
  // Set in advance so that each early return below reports the end of input; only a delivered
  // chunk clears it.
  sourceExhausted_ = true;
  if (remainingSource_ <= 0) return 0;
  if (chunkSize_ > remainingSource_) chunkSize_ = remainingSource_;
  const auto n = static_cast<int32_t>(source_.Read(inBuf_, static_cast<size_t>(chunkSize_)));
  remainingSource_ -= n;
  if (n == 0) return 0;
  inPos_ = inBuf_;
  inEnd_ = inBuf_ + n;
  sourceSumFull_ += ByteSum(inBuf_, static_cast<size_t>(n));
  if (maskInput_) {
    // Saved before MaskBytes advances keyIndex_: SourceSum needs the phase to turn unread bytes
    // back into their raw values.
    chunkKeyPhase_ = keyIndex_;
    MaskBytes(inBuf_, n);
  }
  if (progress_) {
    bytesRead_ += n;
    int32_t percentage = PercentDone(bytesRead_, bytesRead_ + remainingSource_);
    progress_(percentage);
    if (percentage == -1) return 0;  // cancelled: the method sees the end of its input
  }
  sourceExhausted_ = false;
  return *inPos_++;
}

uint32_t CodingFrame::SourceSum() const {
  // Bytes of the last chunk that were never handed out do not count.
  uint32_t unread = 0;
  for (const uint8_t* p = inPos_; p < inEnd_; ++p) {
    uint8_t raw = *p;
    if (maskInput_) raw ^= keyBytes_[(chunkKeyPhase_ + static_cast<unsigned>(p - inBuf_)) & 3];
    unread += raw;
  }
  return sourceSumFull_ - unread;
}

void CodingFrame::InputOverrun() {
  throw EBadChecksum();
}

void CodingFrame::LimitPassed() const {
  if (mode_ == pmCompress) throw EUnableToCompress();
  if (pastLimit_ == dsPrefix) throw OutputComplete();
  throw EBadChecksum();  // the data hold more than the entry's size
}

void CodingFrame::MakeRoom() {
  const auto stored = static_cast<int32_t>(outPos_ - outBuf_);
  // limitAtBlockStart_ counts from the start of the buffer. With a limit of 10000, the first stop
  // is at 8192; the block is written, 1808 remain and the stop moves there, and the store after
  // those is refused. Testing before the write leaves a block that exactly reaches the limit in
  // the buffer.
  const int32_t limit = limitAtBlockStart_ - stored;
  if (limit <= 0) LimitPassed();
  if (stored == kBufferSize) {
    WriteBlock(kBufferSize);
    outPos_ = outBuf_;
    limitAtBlockStart_ = limit;
  }
  outStop_ = outPos_ + std::min(limitAtBlockStart_ - static_cast<int32_t>(outPos_ - outBuf_),
                                kBufferSize - static_cast<int32_t>(outPos_ - outBuf_));
}

void CodingFrame::PutDestBytes(const uint8_t* p, int32_t n) {
  while (n > 0) {
    if (outPos_ == outStop_) MakeRoom();
    const auto m = std::min(n, static_cast<int32_t>(outStop_ - outPos_));
    std::memcpy(outPos_, p, static_cast<size_t>(m));
    outPos_ += m;
    p += m;
    n -= m;
  }
}

void CodingFrame::WriteBlock(int32_t n) {
  // Masking comes before summing because the sum covers the bytes as written. It also changes the
  // buffer in place, so a block may pass through here only once.
  if (maskOutput_) MaskBytes(outBuf_, n);
  outputSum_ += ByteSum(reinterpret_cast<const uint8_t*>(outBuf_), static_cast<size_t>(n));
  flushedCount_ += n;
  dest_.Write(outBuf_, static_cast<size_t>(n));
}

void CodingFrame::Finish() {
  const auto stored = static_cast<int32_t>(outPos_ - outBuf_);
  if (stored == 0) return;
  limitAtBlockStart_ -= stored;
  WriteBlock(stored);
  // With both pointers at the start, the stored count is 0 and a further store would have to pass
  // MakeRoom first.
  outPos_ = outStop_ = outBuf_;
}

uint32_t CodingFrame::OutputSum() const {
  const auto stored = static_cast<int32_t>(outPos_ - outBuf_);
  uint32_t pending = 0;
  // A local copy of the index lets the pending bytes be masked as WriteBlock would do it, without
  // moving the run's own key position.
  unsigned index = keyIndex_;
  for (int32_t i = 0; i < stored; ++i) {
    auto b = static_cast<uint8_t>(outBuf_[i]);
    if (maskOutput_) {
      b ^= keyBytes_[index];
      index = (index + 1) & 3;
    }
    pending += b;
  }
  return outputSum_ + pending;
}

int32_t CodingFrame::OutputCount() const {
  return flushedCount_ + static_cast<int32_t>(outPos_ - outBuf_);
}

}  // namespace pressor
