// The coding frame: the byte machinery that every method runs on.
//
// A method never touches a stream. It pulls input with GetSourceByte, learns
// of the end of its input from SourceExhausted, and pushes output with
// PutDestByte. The frame reads the source in chunks of 8192 bytes (never more
// than the entry's coded size), writes the destination in blocks of 8192
// bytes plus one final partial block, sums the bytes, bounds the output (to
// the source size when compressing, to the entry's size when expanding),
// applies the key mask and reports progress once per chunk.
//
// All state of a run lives in one CodingFrame object, so runs on different
// threads never meet. The per-byte functions are inline and touch only two
// pointers; sums and masks are applied per chunk and per block in the
// out-of-line refill and flush, which gives exactly the per-byte results:
//  - input:  a chunk is unmasked in place when it arrives (every byte of a
//            chunk is handed out in order before the next refill); the source
//            sum over the raw bytes handed out is settled in SourceSum().
//  - output: bytes are stored plain; a block is masked and summed just before
//            it is written. The key index counts masked bytes from 0 in a run.
//
// The output buffer holds OutByte, a byte type of its own. A store through
// uint8_t may change any object, the frame's own pointers included, so a
// loop of PutDestByte calls would reload outPos_ after every byte; a store of
// an OutByte cannot alias a pointer, so the compiler keeps outPos_ in a
// register across such a loop.
//
// Block calls serve methods that move many bytes at once: a look-ahead into
// the chunk the frame already holds (taking bytes from it, handing back those
// not used), and direct stores into the output buffer within the room the
// frame can prove. None of them reads or writes a stream or calls the
// progress handler: refills, block writes, the output limit and cancels all
// stay in GetSourceByte and PutDestByte, so a method that uses block calls
// only where they offer room gives exactly the results of its byte calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include <pressor/frame/coding_types.h>

namespace pressor {

class Stream;

class CodingFrame {
 public:
  enum class OutByte : uint8_t {};

  static constexpr int32_t kBufferSize = 8192;
  static constexpr int32_t kNoOutputLimit = 2147483647;
  static constexpr int32_t kDestSlack = 8;

  // Thrown by PutDestByte when an expanding run under dsPrefix would store
  // more than its output limit: the output is complete. CodeStream catches it;
  // it is no failure and never leaves the library.
  struct OutputComplete {};

  // progress may be empty; it is copied, so the handler assigned when the run
  // starts serves the whole run. The output limit is sourceSize when
  // compressing and kNoOutputLimit when expanding, unless outputLimit (>= 0)
  // says otherwise: the entry's size when expanding an entry, or no limit
  // for tests that want an encoder's whole output. What a byte past the
  // limit does: compressing, EUnableToCompress; expanding, EBadChecksum
  // under dsExact and OutputComplete under dsPrefix.
  CodingFrame(Stream& dest, Stream& source, int32_t sourceSize, TCProcessMode mode, int32_t key,
              bool keyedInput, TShowProgressEvent progress, int32_t outputLimit = -1,
              TDestsizeRule pastLimit = dsExact);
  CodingFrame(const CodingFrame&) = delete;
  CodingFrame& operator=(const CodingFrame&) = delete;

  // Next source byte (unmasked when input masking is on). Once no byte can be
  // had, returns 0 with SourceExhausted() true.
  uint8_t GetSourceByte() {
    if (inPos_ == inEnd_) [[unlikely]]
      return Refill();
    return *inPos_++;
  }

  // True from a refill that delivered nothing (or was cancelled) until the
  // next refill that delivers bytes.
  bool SourceExhausted() const { return sourceExhausted_; }

  // Called by a decoder that has consumed bits past the end of its input:
  // what it made of them is not data. Raises EBadChecksum.
  [[noreturn]] static void InputOverrun();

  // Appends one byte to the output. When compressing, raises
  // EUnableToCompress once the output would grow beyond the source size.
  void PutDestByte(uint8_t b) {
    if (outPos_ == outStop_) [[unlikely]]
      MakeRoom();
    *outPos_++ = static_cast<OutByte>(b);
  }

  // One mask step: b xor the current key byte, then the key index advances.
  uint8_t KeyByteMask(uint8_t b) {
    b ^= keyBytes_[keyIndex_];
    keyIndex_ = (keyIndex_ + 1) & 3;
    return b;
  }

  // Writes the final partial block. Called once after the method returns
  // normally; after a failure the partial block is dropped.
  void Finish();

  // Block calls.

  // The bytes of the current chunk not yet handed out (unmasked), as many
  // as SourceAheadCount() says. The count is 0 when the chunk is used up
  // (only GetSourceByte refills) and while SourceExhausted() holds: a
  // cancelled refill leaves its chunk in the buffer, but its bytes are not
  // input.
  const uint8_t* SourceAhead() const { return inPos_; }
  int32_t SourceAheadCount() const {
    return byteCallsOnly_ || sourceExhausted_ ? 0 : static_cast<int32_t>(inEnd_ - inPos_);
  }
  // Hands out the next n bytes of the look-ahead, as n GetSourceByte calls
  // would (n <= SourceAheadCount()).
  void TakeSource(int32_t n) { inPos_ += n; }
  // Hands back the last n bytes taken from the current chunk: they count as
  // not handed out, and GetSourceByte hands them out again.
  void ReturnSource(int32_t n) { inPos_ -= n; }

  // Bytes that can be stored from DestCursor() on with no check: the room
  // before the end of the block or the output limit, whichever is first.
  // kDestSlack bytes more may be stored behind the room as scratch (word
  // stores that run past their data): they are not output and the next
  // stores overwrite them.
  int32_t DestRoom() const { return byteCallsOnly_ ? 0 : static_cast<int32_t>(outStop_ - outPos_); }
  // Where the next output byte goes. A method may store up to DestRoom()
  // bytes from here, then hand the new end back with SetDestCursor.
  OutByte* DestCursor() const { return outPos_; }
  void SetDestCursor(OutByte* p) { outPos_ = p; }
  // A store of one byte that DestRoom() has shown room for.
  void PutDestByteInRoom(uint8_t b) { *outPos_++ = static_cast<OutByte>(b); }
  // Appends n bytes, exactly as n PutDestByte calls.
  void PutDestBytes(const uint8_t* p, int32_t n);

  // For tests: the block calls offer neither look-ahead nor room, so a method
  // runs on its byte calls alone (the results must not change).
  void UseByteCallsOnly() { byteCallsOnly_ = true; }

  TCProcessMode Mode() const { return mode_; }
  // Sum of the source bytes handed out, as read from the stream (before unmasking).
  uint32_t SourceSum() const;
  // Sum of the bytes stored into the output (after masking).
  uint32_t OutputSum() const;
  // Number of bytes stored into the output.
  int32_t OutputCount() const;

 private:
  uint8_t Refill();
  void MakeRoom();
  [[noreturn]] void LimitPassed() const;
  void WriteBlock(int32_t n);
  void MaskBytes(uint8_t* p, int32_t n);
  void MaskBytes(OutByte* p, int32_t n);

  Stream& dest_;
  Stream& source_;
  TCProcessMode mode_;
  TDestsizeRule pastLimit_;
  TShowProgressEvent progress_;

  // Input: [inPos_, inEnd_) still to hand out.
  uint8_t* inPos_;
  uint8_t* inEnd_;
  int32_t remainingSource_;
  int32_t chunkSize_ = kBufferSize;
  int32_t bytesRead_ = 0;
  bool sourceExhausted_ = false;
  bool maskInput_;
  uint32_t sourceSumFull_ = 0;  // raw sum of every chunk read so far

  // Output: [outBuf_, outPos_) stored, not yet written; outStop_ is where the
  // next store needs MakeRoom (buffer end or output limit, whichever is first).
  OutByte* outPos_;
  OutByte* outStop_;
  int32_t limitAtBlockStart_;
  int32_t flushedCount_ = 0;
  uint32_t outputSum_ = 0;
  bool maskOutput_;
  bool byteCallsOnly_ = false;

  uint8_t keyBytes_[4];
  unsigned keyIndex_ = 0;
  unsigned chunkKeyPhase_ = 0;  // key index at the first byte of the current chunk

  alignas(64) uint8_t inBuf_[kBufferSize];
  alignas(64) OutByte outBuf_[kBufferSize + kDestSlack];
};

// Integer percentage of done over total, as the progress event reports it.
int32_t PercentDone(int32_t done, int32_t total);

}  // namespace pressor
