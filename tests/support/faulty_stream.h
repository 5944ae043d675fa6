// Test helper: a stream over another that fails on request, for fault
// injection: a read error or an early end at a chosen byte position, reads
// that deliver only a few bytes at a time, and a write error at a chosen
// byte position. Positions count from the start of the stream.
#pragma once

#include <cstdint>

#include <pressor/platform/stream.h>

namespace pressor::test {

struct StreamFaults {
  int64_t readErrorAt = -1;   // a read that would deliver this byte throws EReadError
  int64_t endAt = -1;         // reads deliver nothing from here on (Size() still says more)
  size_t readChunk = 0;       // nonzero: a read delivers at most this many bytes
  int64_t writeErrorAt = -1;  // a write that would store this byte throws EWriteError
};

class FaultyStream final : public Stream {
 public:
  FaultyStream(Stream& base, StreamFaults faults) : base_(base), faults_(faults) {}

  size_t Read(void* buffer, size_t n) override;
  void Write(const void* buffer, size_t n) override;
  int64_t Position() const override { return base_.Position(); }
  int64_t Size() const override { return base_.Size(); }
  void Seek(int64_t position) override { base_.Seek(position); }

  // Number of Read calls that threw, and of Write calls that threw.
  int readErrors() const { return readErrors_; }
  int writeErrors() const { return writeErrors_; }

 private:
  Stream& base_;
  StreamFaults faults_;
  int readErrors_ = 0;
  int writeErrors_ = 0;
};

}  // namespace pressor::test
