// A read-only stream over another through a buffer of its own, for reading
// an archive front to back with seeks between headers and data: a seek
// inside the buffer costs nothing, so a run of small entries comes from one
// read of the file instead of a seek and a read or two for each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <pressor/platform/stream.h>

namespace pressor {

class ReadAheadStream final : public Stream {
 public:
  // Reads base (which stays the caller's) bufferSize bytes at a time.
  ReadAheadStream(Stream& base, size_t bufferSize);
  // The same over a stream it takes.
  ReadAheadStream(std::unique_ptr<Stream> base, size_t bufferSize);

  size_t Read(void* buffer, size_t n) override;
  void Write(const void* buffer, size_t n) override;
  int64_t Position() const override { return position_; }
  int64_t Size() const override { return base_.Size(); }
  void Seek(int64_t position) override;
  bool ChangedSinceOpened() const override { return base_.ChangedSinceOpened(); }

 private:
  std::unique_ptr<Stream> own_;
  Stream& base_;
  std::vector<uint8_t> buffer_;
  int64_t start_ = 0;  // stream position of buffer_[0]
  size_t length_ = 0;  // bytes of buffer_ that hold data
  int64_t position_ = 0;
};

}  // namespace pressor
