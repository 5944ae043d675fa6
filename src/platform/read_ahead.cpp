// The read-ahead buffer: a read outside it refills it from the position
// asked for (seeking the other stream first, so that whatever moved that
// stream meanwhile does not matter); a read as large as the buffer goes
// straight through.
#include "platform/read_ahead.h"

#include <algorithm>
#include <cstring>

#include <pressor/platform/exception.h>

namespace pressor {

ReadAheadStream::ReadAheadStream(Stream& base, size_t bufferSize)
    : base_(base), buffer_(std::max<size_t>(bufferSize, 1)) {
  position_ = base_.Position();
}

ReadAheadStream::ReadAheadStream(std::unique_ptr<Stream> base, size_t bufferSize)
    : own_(std::move(base)), base_(*own_), buffer_(std::max<size_t>(bufferSize, 1)) {
  position_ = base_.Position();
}

size_t ReadAheadStream::Read(void* buffer, size_t n) {
  if (n == 0) return 0;
  const int64_t end = start_ + static_cast<int64_t>(length_);
  if (position_ < start_ || position_ >= end) {
    if (base_.Position() != position_) base_.Seek(position_);
    if (n >= buffer_.size()) {
      const size_t got = base_.Read(buffer, n);
      position_ += static_cast<int64_t>(got);
      return got;
    }
    start_ = position_;
    length_ = 0;
    length_ = base_.Read(buffer_.data(), buffer_.size());
    if (length_ == 0) return 0;
  }
  const auto offset = static_cast<size_t>(position_ - start_);
  n = std::min(n, length_ - offset);
  std::memcpy(buffer, buffer_.data() + offset, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

void ReadAheadStream::Write(const void*, size_t) {
  throw EWriteError("Stream write error: the stream is read-only");
}

void ReadAheadStream::Seek(int64_t position) {
  if (position < 0) throw EReadError("Stream seek error: negative position");
  position_ = position;
}

}  // namespace pressor
