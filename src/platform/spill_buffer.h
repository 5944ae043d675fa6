// Bytes held until they are known to be wanted: in memory up to a limit,
// beyond it in an unnamed scratch file that vanishes when the buffer goes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "platform/atomic_file.h"

namespace pressor {

// What an extraction to a consumer that must see nothing of a failed entry
// (extract -O, a host's checked read) holds in memory of one entry before
// the rest goes to the scratch file.
inline constexpr size_t kEntryHoldLimit = size_t{64} << 20;

class SpillBuffer final : public Stream {
 public:
  // folder: where the scratch file lives; empty means $TMPDIR or /tmp.
  // Writing past memoryLimit raises EFCreateError, naming the folder, when
  // the scratch file cannot be made.
  SpillBuffer(size_t memoryLimit, const std::string& folder)
      : memoryLimit_(memoryLimit), folder_(folder) {}

  size_t Read(void*, size_t) override { return 0; }
  void Write(const void* buffer, size_t n) override {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (!file_ && memory_.size() + n <= memoryLimit_) {
      memory_.insert(memory_.end(), bytes, bytes + n);
    } else {
      if (!file_) {
        file_ = std::make_unique<ScratchFileStream>(folder_);
        file_->Write(memory_.data(), memory_.size());
        std::vector<uint8_t>().swap(memory_);
      }
      file_->Write(bytes, n);
    }
    size_ += static_cast<int64_t>(n);
  }
  int64_t Position() const override { return size_; }
  int64_t Size() const override { return size_; }
  void Seek(int64_t) override { throw EReadError("Stream seek error: held data are append-only"); }

  // Writes everything held to out.
  void CopyTo(Stream& out) {
    if (!file_) {
      if (!memory_.empty()) out.Write(memory_.data(), memory_.size());
      return;
    }
    file_->Seek(0);
    out.CopyFrom(*file_, size_);
  }
  // Up to n held bytes from position on (0 at the end), for a consumer that
  // takes them piece by piece.
  size_t ReadAt(int64_t position, void* buffer, size_t n) {
    if (position < 0 || position >= size_) return 0;
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - position));
    if (!file_) {
      std::memcpy(buffer, memory_.data() + position, n);
      return n;
    }
    file_->Seek(position);
    file_->ReadExact(buffer, n);
    return n;
  }
  // Empties the buffer; the memory stays for the next bytes.
  void Clear() {
    memory_.clear();
    file_.reset();
    size_ = 0;
  }

 private:
  size_t memoryLimit_;
  std::string folder_;
  std::vector<uint8_t> memory_;
  std::unique_ptr<ScratchFileStream> file_;
  int64_t size_ = 0;
};

}  // namespace pressor
