// Held bytes: appends while they are written, positioned reads (pread on
// the scratch file) afterwards, so that readers need no shared position.
#include "platform/held_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <pressor/platform/exception.h>

namespace pressor {

// expected is only a hint: 0 or less reserves nothing, and more bytes than promised still fit.
HeldBytes::HeldBytes(bool inMemory, const std::string& folder, int64_t expected) {
  if (!inMemory)
    file_ = std::make_unique<ScratchFileStream>(folder);
  else if (expected > 0)
    memory_.reserve(static_cast<size_t>(expected));
}

HeldBytes::~HeldBytes() = default;

void HeldBytes::Write(const void* buffer, size_t n) {
  if (file_) {
    file_->Write(buffer, n);
  } else {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    memory_.insert(memory_.end(), bytes, bytes + n);
  }
  // Counted only after the bytes are stored: a write that throws leaves size_ as it was, and
  // ReadAt goes by size_.
  size_ += static_cast<int64_t>(n);
}

void HeldBytes::Seek(int64_t) {
  throw EReadError("Stream seek error: held data are append-only");
}

size_t HeldBytes::ReadAt(int64_t offset, void* buffer, size_t n) const {
  if (offset < 0 || offset >= size_ || n == 0) return 0;
  // With 10 bytes held, offset 8 and n 5, this leaves 2.
  n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - offset));
  if (!file_) {
    std::memcpy(buffer, memory_.data() + offset, n);
    return n;
  }
  size_t done = 0;
  while (done < n) {
    // pread leaves the file's own position alone, so threads do not disturb each other; it may
    // give less than asked, hence the loop.
    const ssize_t got = ::pread(file_->Descriptor(), static_cast<char*>(buffer) + done, n - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EReadError(std::string("scratch file: ") + std::strerror(errno));
    // The file ends before size_ says: the caller gets the shorter count.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace pressor
