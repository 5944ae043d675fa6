/*
 * Passes reads and writes on to another stream and injects faults by that stream's position. The
 * checks come before the base reads or writes, so a call that throws moves no bytes.
 */
#include "support/faulty_stream.h"

#include <algorithm>

#include <pressor/platform/exception.h>

namespace pressor::test {

size_t FaultyStream::Read(void* buffer, size_t n) {
  const int64_t at = base_.Position();
  if (faults_.readChunk != 0) n = std::min(n, faults_.readChunk);
  if (faults_.endAt >= 0) {
    if (at >= faults_.endAt) return 0;
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), faults_.endAt - at));
  }
  // Tests the range left after the cuts above: with readErrorAt 10 and readChunk 4, a read at 4
  // covers 4 to 7 and passes, one at 8 throws.
  if (faults_.readErrorAt >= 0 && at <= faults_.readErrorAt &&
      faults_.readErrorAt < at + static_cast<int64_t>(n)) {
    ++readErrors_;
    throw EReadError("Stream read error: injected at byte " + std::to_string(faults_.readErrorAt));
  }
  return base_.Read(buffer, n);
}

void FaultyStream::Write(const void* buffer, size_t n) {
  const int64_t at = base_.Position();
  if (faults_.writeErrorAt >= 0 && at <= faults_.writeErrorAt &&
      faults_.writeErrorAt < at + static_cast<int64_t>(n)) {
    ++writeErrors_;
    throw EWriteError("Stream write error: injected at byte " +
                      std::to_string(faults_.writeErrorAt));
  }
  base_.Write(buffer, n);
}

}  // namespace pressor::test
